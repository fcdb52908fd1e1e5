#pragma once

#include "platform/support/SupportDefs.h"

#include <vector>

// A 24-bit BMP of one colour, bottom-up as BMPs are, its rows padded to four bytes: the simplest picture a
// test can write that every part of the program decodes.
inline std::vector<uint8> SolidBmp(int32 width, int32 height, uint8 r, uint8 g, uint8 b)
{
    const uint32 row = (uint32(width) * 3 + 3) & ~3u;
    const uint32 size = 54 + row * uint32(height);
    std::vector<uint8> data(size, 0);
    auto put16 = [&](size_t at, uint32 v) { data[at] = uint8(v), data[at + 1] = uint8(v >> 8); };
    auto put32 = [&](size_t at, uint32 v) { put16(at, v), put16(at + 2, v >> 16); };
    data[0] = 'B', data[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32(width));
    put32(22, uint32(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, row * uint32(height));
    for (int32 y = 0; y < height; y++) {
        for (int32 x = 0; x < width; x++) {
            const size_t at = 54 + size_t(y) * row + size_t(x) * 3;
            data[at] = b, data[at + 1] = g, data[at + 2] = r;
        }
    }
    return data;
}
