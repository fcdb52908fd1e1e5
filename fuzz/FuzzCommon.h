#pragma once

// What every translator's fuzz target does with an input: sniff it, read the header at any size, and decode
// it in full while that stays quick. Translators decode bytes, not paths, so no file is needed.

#include "platform/interface/Bitmap.h"
#include "platform/translation/Translator.h"

#include <cstdint>
#include <memory>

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
    if (translator.Decode(data, size, &bitmap) != B_OK)
        return 0;
    // The bitmap has the size the header promised, and every byte of it may be read.
    if (!bitmap || bitmap->Bounds() != BRect(0, 0, float(width - 1), float(height - 1)))
        __builtin_trap();
    const auto* bits = static_cast<const uint8*>(bitmap->Bits());
    uint32 sum = 0;
    for (int32 i = 0; i < bitmap->BitsLength(); i += 61)
        sum += bits[i];
    volatile uint32 sink = sum; // keeps the reads
    (void)sink;
    return 0;
}
