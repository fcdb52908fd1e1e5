#pragma once

// What every translator's fuzz target does with an input: sniff it, read the header at any size, and decode
// it in full while that stays quick, and for a thumbnail box picked from the input's last byte. Translators
// decode bytes, not paths, so no file is needed.

#include "platform/interface/Bitmap.h"
#include "platform/translation/Translator.h"

#include <cstdint>
#include <memory>

// Reads bytes all over the bitmap, so that a store smaller than its length says shows under the sanitizers.
inline void Touch(const BBitmap& bitmap)
{
    const auto* bits = static_cast<const uint8*>(bitmap.Bits());
    uint32 sum = 0;
    for (int32 i = 0; i < bitmap.BitsLength(); i += 61)
        sum += bits[i];
    if (bitmap.BitsLength() > 0)
        sum += bits[bitmap.BitsLength() - 1];
    volatile uint32 sink = sum; // keeps the reads
    (void)sink;
}

inline int FuzzTranslator(const Translator& translator, const uint8_t* data, size_t size)
{
    (void)translator.Sniff(data, size);
    int32 width = 0;
    int32 height = 0;
    if (translator.ReadSize(data, size, &width, &height) != B_OK)
        return 0;
    if (width <= 0 || height <= 0)
        __builtin_trap(); // ReadSize gave B_OK for a size the limits refuse
    // Headers at any size; full decodes only below 4 megapixels, so each input takes milliseconds.
    if (int64(width) * height > 4 * 1024 * 1024)
        return 0;
    std::unique_ptr<BBitmap> bitmap;
    if (translator.Decode(data, size, &bitmap) == B_OK) {
        // The bitmap has the size the header promised, and every byte of it may be read.
        if (!bitmap || bitmap->Bounds() != BRect(0, 0, float(width - 1), float(height - 1))
            || bitmap->IsReduced())
            __builtin_trap();
        Touch(*bitmap);
    }
    const int32 box = 1 + (size > 0 ? data[size - 1] : 0);
    std::unique_ptr<BBitmap> thumbnail;
    if (translator.DecodeThumbnail(data, size, box, box, &thumbnail) == B_OK) {
        // Full bounds whatever the store, and a store no larger than the picture.
        if (!thumbnail || thumbnail->Bounds() != BRect(0, 0, float(width - 1), float(height - 1))
            || thumbnail->StoredWidth() > width || thumbnail->StoredHeight() > height
            || thumbnail->BytesPerRow() != thumbnail->StoredWidth() * 4
            || thumbnail->BitsLength() != thumbnail->BytesPerRow() * thumbnail->StoredHeight())
            __builtin_trap();
        Touch(*thumbnail);
    }
    return 0;
}
