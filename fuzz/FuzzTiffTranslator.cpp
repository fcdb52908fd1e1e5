#include "platform/translation/TiffTranslator.h"

#include "fuzz/FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const TiffTranslator translator;
    // Scanline reads of a damaged strip may differ from libtiff's whole-strip reads (its fax decoder mends
    // a bad row differently), so the thumbnail is compared only for its shape here; the tests compare the
    // pixels of valid files.
    return FuzzTranslator(translator, data, size);
}
