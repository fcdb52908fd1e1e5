/*
 * Fuzzes GIF decoding; thumbnail pixels straying from the reduced full decode trap.
 */
#include "platform/translation/GifTranslator.h"

#include "fuzz/FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const GifTranslator translator;
    return FuzzTranslator(translator, data, size, Thumbnails::Reduced);
}
