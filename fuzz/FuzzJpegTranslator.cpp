#include "platform/translation/JpegTranslator.h"

#include "fuzz/FuzzCommon.h"

// Besides what every translator gets: a thumbnail for a 1 x 1 box, which takes the 1/8 scale and so, for a
// progressive file, the decode that stops once the DC is complete and skips the scans it does not read,
// for pictures up to 16 megapixels (its cost is the coefficients, not the scans).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const JpegTranslator translator;
    FuzzTranslator(translator, data, size);
    int32 width = 0;
    int32 height = 0;
    if (translator.ReadSize(data, size, &width, &height) != B_OK || int64(width) * height > 16 * 1024 * 1024)
        return 0;
    std::unique_ptr<BBitmap> thumbnail;
    if (translator.DecodeThumbnail(data, size, 1, 1, &thumbnail) == B_OK) {
        if (!thumbnail || thumbnail->Bounds() != BRect(0, 0, float(width - 1), float(height - 1))
            || thumbnail->StoredWidth() > width || thumbnail->StoredHeight() > height
            || thumbnail->BitsLength() != thumbnail->BytesPerRow() * thumbnail->StoredHeight())
            __builtin_trap();
        Touch(*thumbnail);
    }
    return 0;
}
