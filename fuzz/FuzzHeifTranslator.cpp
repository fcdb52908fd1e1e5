/*
 * Fuzzes HEIF decoding; thumbnails are checked for shape, not against full-decode pixels.
 */
#include "platform/translation/HeifTranslator.h"

#include "fuzz/FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const HeifTranslator translator;
    return FuzzTranslator(translator, data, size);
}
