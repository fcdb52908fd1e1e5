// The embedded pictures of a JPEG (EXIF thumbnail, MPF previews) and of a RAW file built as a TIFF:
// finding them in a hostile file and decoding the one chosen for a box picked from the input's last byte.

#include "platform/translation/EmbeddedPreview.h"
#include "platform/translation/JpegTranslator.h"
#include "platform/translation/RawTranslator.h"

#include "fuzz/FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Boxes up to 160, which a camera's EXIF thumbnail covers.
    const int32 box = 1 + (size > 0 ? data[size - 1] % 160 : 0);
    std::unique_ptr<BBitmap> bitmap;
    if (DecodeEmbeddedPreview(data, size, box, box, &bitmap) != B_OK) {
        // As a RAW file's: the picture's size is its largest preview's, which libraw would read; the store
        // is no larger than that and packed.
        static const RawTranslator raw;
        auto fetch = [&](uint64 offset, size_t length, std::unique_ptr<uint8[]>*) -> const uint8* {
            return offset <= size && size - offset >= length ? data + offset : nullptr;
        };
        if (raw.DecodeFirstThumbnail(data, size, size, fetch, box, box, &bitmap) != B_OK)
            return 0;
        if (!bitmap || bitmap->StoredWidth() > bitmap->Bounds().IntegerWidth() + 1
            || bitmap->StoredHeight() > bitmap->Bounds().IntegerHeight() + 1
            || bitmap->BitsLength() != bitmap->StoredWidth() * 4 * bitmap->StoredHeight())
            __builtin_trap();
        Touch(*bitmap);
        return 0;
    }
    // The photo's own upright size as the bounds, a store no larger than they are, packed rows.
    static const JpegTranslator translator;
    int32 width = 0, height = 0;
    if (!bitmap || translator.ReadSize(data, size, &width, &height) != B_OK
        || bitmap->Bounds() != BRect(0, 0, float(width - 1), float(height - 1))
        || bitmap->StoredWidth() > width || bitmap->StoredHeight() > height
        || bitmap->BytesPerRow() != bitmap->StoredWidth() * 4
        || bitmap->BitsLength() != bitmap->BytesPerRow() * bitmap->StoredHeight())
        __builtin_trap();
    Touch(*bitmap);
    return 0;
}
