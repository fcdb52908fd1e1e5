#pragma once

// What every translator's fuzz target does with an input: sniff it, read the header at any size, and decode
// it in full while that stays quick, and for a thumbnail box picked from the input's last byte. Thumbnails
// that reduce rows as they are decoded are cheap at any size, so they are decoded up to a larger size, under
// a decode budget small enough that a decode needing a full bitmap of that size is refused at once; where
// both decodes succeed, a streamed thumbnail must be the full decode reduced. Translators
// decode bytes, not paths, so no file is needed.

#include "platform/interface/Bitmap.h"
#include "platform/translation/DecodeBudget.h"
#include "platform/translation/Translator.h"

#include <cstdint>
#include <cstring>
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

// Whether two stores of the same size hold the same reduction, within the rounding of an interlaced
// picture's reduction, whose sums come in another order: alpha within 1, colour times alpha within 2.5
// (the colour of a nearly transparent pixel is stored divided by its alpha, so it alone may differ more).
inline bool SameReduction(const BBitmap& a, const BBitmap& b)
{
    if (a.ColorSpace() != b.ColorSpace() || a.StoredWidth() != b.StoredWidth()
        || a.StoredHeight() != b.StoredHeight() || a.BitsLength() != b.BitsLength())
        return false;
    const auto* p = static_cast<const uint8*>(a.Bits());
    const auto* q = static_cast<const uint8*>(b.Bits());
    for (int32 i = 0; i + 3 < a.BitsLength(); i += 4) {
        const int alpha_a = p[i + 3], alpha_b = q[i + 3];
        if (alpha_a - alpha_b > 1 || alpha_b - alpha_a > 1)
            return false;
        for (int c = 0; c < 3; c++) {
            const double d = (double(p[i + c]) * alpha_a - double(q[i + c]) * alpha_b) / 255;
            if (d > 2.5 || d < -2.5)
                return false;
        }
    }
    return true;
}

// How a translator's thumbnails relate to its full decodes.
enum class Thumbnails {
    Scaled,  // the decoder scales (JPEG's DCT, WebP's scaler): close to the reduction, not equal
    Reduced, // the full decode reduced, row by row or after it: ReduceForThumbnail's (SameReduction)
};

inline int FuzzTranslator(const Translator& translator, const uint8_t* data, size_t size,
                          Thumbnails thumbnails = Thumbnails::Scaled)
{
    // 64 MiB: every thumbnail that streams, and every full decode the 4-megapixel cap below lets through.
    static const bool budget_set = [] {
        SetDecodeBudgetBytes(size_t(64) << 20);
        return true;
    }();
    (void)budget_set;
    (void)translator.Sniff(data, size);
    int32 width = 0;
    int32 height = 0;
    if (translator.ReadSize(data, size, &width, &height) != B_OK)
        return 0;
    if (width <= 0 || height <= 0)
        __builtin_trap(); // ReadSize gave B_OK for a size the limits refuse
    const int64 pixels = int64(width) * height;
    const int32 box = 1 + (size > 0 ? data[size - 1] : 0);
    // Thumbnails up to 32 megapixels: a streamed one takes tens of milliseconds, one that needs the whole
    // picture is refused by the budget before it allocates.
    std::unique_ptr<BBitmap> thumbnail;
    if (pixels <= 32 * 1024 * 1024 && translator.DecodeThumbnail(data, size, box, box, &thumbnail) == B_OK) {
        // Full bounds whatever the store, and a store no larger than the picture.
        if (!thumbnail || thumbnail->Bounds() != BRect(0, 0, float(width - 1), float(height - 1))
            || thumbnail->StoredWidth() > width || thumbnail->StoredHeight() > height
            || thumbnail->BytesPerRow() != thumbnail->StoredWidth() * 4
            || thumbnail->BitsLength() != thumbnail->BytesPerRow() * thumbnail->StoredHeight())
            __builtin_trap();
        Touch(*thumbnail);
    }
    // Headers at any size; full decodes only below 4 megapixels, so each input takes milliseconds.
    if (pixels > 4 * 1024 * 1024)
        return 0;
    std::unique_ptr<BBitmap> bitmap;
    if (translator.Decode(data, size, &bitmap) == B_OK) {
        // The bitmap has the size the header promised, and every byte of it may be read.
        if (!bitmap || bitmap->Bounds() != BRect(0, 0, float(width - 1), float(height - 1))
            || bitmap->IsReduced())
            __builtin_trap();
        Touch(*bitmap);
        std::unique_ptr<BBitmap> reduced;
        if (thumbnails == Thumbnails::Reduced && thumbnail
            && ReduceForThumbnail(std::move(bitmap), box, box, &reduced) == B_OK
            && !SameReduction(*reduced, *thumbnail))
            __builtin_trap(); // the streamed reduction differs from the full decode's
    }
    return 0;
}
