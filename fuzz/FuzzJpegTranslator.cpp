#include "platform/translation/JpegTranslator.h"

#include "fuzz/FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const JpegTranslator translator;
    return FuzzTranslator(translator, data, size);
}
