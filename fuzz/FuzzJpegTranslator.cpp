#include "fuzz/FuzzCommon.h"

#include "platform/translation/JpegTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const JpegTranslator translator;
    return FuzzTranslator(translator, data, size);
}
