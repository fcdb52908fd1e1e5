/*
 * Fuzzes BMP decoding; a thumbnail must match the reduced full decode within SameReduction's
 * rounding.
 */
#include "platform/translation/BmpTranslator.h"

#include "fuzz/FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const BmpTranslator translator;
    return FuzzTranslator(translator, data, size, Thumbnails::Reduced);
}
