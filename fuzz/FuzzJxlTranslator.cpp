/*
 * Fuzzes JPEG XL decoding; the default, Scaled, leaves thumbnail pixels uncompared.
 */
#include "platform/translation/JxlTranslator.h"

#include "fuzz/FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const JxlTranslator translator;
    return FuzzTranslator(translator, data, size);
}
