/*
 * Allocates the bitmaps that decoders fill, and turns a decoded picture into one sized for a
 * thumbnail box. The default thumbnail path runs the subclass's Decode in full, then passes
 * ownership to ReduceForThumbnail, which returns the same bitmap or a reduced copy. AllocateBitmap
 * checks the size, then reserves memory, then allocates, so a refused picture costs no pixels. The
 * decode counter stands apart from both: decoding here does not advance it.
 */
#include "platform/translation/Translator.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/DecodeBudget.h"
#include "platform/translation/ImageLimits.h"
#include "platform/translation/Reduce.h"

#include <atomic>
#include <new>

Translator::~Translator() = default;

// Relaxed: a count read after the decodes it counts were joined, never a means to order anything.
static std::atomic<int64> decode_count{0};

int64 TranslatorDecodeCount()
{
    return decode_count.load(std::memory_order_relaxed);
}

void CountTranslatorDecode()
{
    decode_count.fetch_add(1, std::memory_order_relaxed);
}

status_t Translator::DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                                     std::unique_ptr<BBitmap>* _bitmap) const
{
    std::unique_ptr<BBitmap> picture;
    if (status_t s = Decode(data, size, &picture); s != B_OK)
        return s;
    return ReduceForThumbnail(std::move(picture), box_width, box_height, _bitmap);
}

status_t ReduceForThumbnail(std::unique_ptr<BBitmap> picture, int32 box_width, int32 box_height,
                            std::unique_ptr<BBitmap>* _bitmap)
{
    // Bounds are inclusive, so a right edge of 99 means 100 pixels.
    const int32 width = picture->Bounds().IntegerWidth() + 1;
    const int32 height = picture->Bounds().IntegerHeight() + 1;
    int32 stored_width, stored_height;
    ThumbnailStoreSize(width, height, box_width, box_height, &stored_width, &stored_height);
    // The target comes from the full bounds, but it is compared with the pixels actually stored,
    // which may be fewer.
    if (KeepsStore(picture->StoredWidth(), picture->StoredHeight(), stored_width, stored_height)) {
        *_bitmap = std::move(picture);
        return B_OK;
    }
    return ReduceBitmap(*picture, stored_width, stored_height, _bitmap);
}

status_t AllocateBitmap(int64 width, int64 height, color_space space, std::unique_ptr<BBitmap>* _bitmap,
                        int64 stored_width, int64 stored_height, size_t decoder_bytes)
{
    if (status_t s = CheckBitmapSize(width, height); s != B_OK)
        return s;
    if (stored_width > width || stored_height > height)
        return B_BAD_VALUE;
    // Zero for either stored side, as by default, means a full store, and so do sides equal to the
    // picture's. For 4000 x 3000 stored at 400 x 300 the pixels take 400 * 300 * 4 = 480000 bytes.
    const bool reduced =
        stored_width > 0 && stored_height > 0 && (stored_width < width || stored_height < height);
    // Both sides are within the limits, so the product cannot overflow; decoder_bytes is the caller's.
    size_t reserve = size_t(reduced ? stored_width : width) * size_t(reduced ? stored_height : height) * 4;
    // A sum that wrapped round would reserve far too little, so it counts as out of memory.
    if (__builtin_add_overflow(reserve, decoder_bytes, &reserve))
        return B_NO_MEMORY;
    if (status_t s = ReserveDecodeMemory(reserve); s != B_OK)
        return s;
    const BRect bounds(0, 0, float(width - 1), float(height - 1));
    std::unique_ptr<BBitmap> bitmap;
    if (reduced)
        bitmap.reset(new (std::nothrow) BBitmap(bounds, space, int32(stored_width), int32(stored_height)));
    else
        bitmap.reset(new (std::nothrow) BBitmap(bounds, space));
    if (!bitmap)
        return B_NO_MEMORY;
    if (status_t s = bitmap->InitCheck(); s != B_OK)
        return s;
    // The translators write a row of the stored width per row; the bitmap must hold exactly that.
    const int64 row_width = reduced ? stored_width : width;
    const int64 rows = reduced ? stored_height : height;
    if (bitmap->BytesPerRow() != row_width * 4 || int64(bitmap->BitsLength()) != row_width * 4 * rows)
        return B_ERROR;
    *_bitmap = std::move(bitmap);
    return B_OK;
}
