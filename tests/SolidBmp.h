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

// The colour of pixel (x, y) of CoordinateBmp's picture, 0xffRRGGBB: red and green the low bits of x and y,
// blue their high bits, so that every pixel of a picture up to 4096 x 4096 names its own place.
inline uint32 CoordinateColour(int32 x, int32 y)
{
    return 0xff000000u | uint32(x % 256) << 16 | uint32(y % 256) << 8 | uint32((x / 256) * 16 + y / 256);
}

// A BMP whose every pixel has its CoordinateColour, for tests that find which part of a picture is shown.
inline std::vector<uint8> CoordinateBmp(int32 width, int32 height)
{
    std::vector<uint8> data = SolidBmp(width, height, 0, 0, 0);
    const size_t row = (size_t(width) * 3 + 3) & ~size_t(3);
    for (int32 y = 0; y < height; y++) {
        for (int32 x = 0; x < width; x++) {
            const uint32 c = CoordinateColour(x, y);
            uint8* at = &data[54 + size_t(height - 1 - y) * row + size_t(x) * 3]; // rows bottom-up
            at[0] = uint8(c), at[1] = uint8(c >> 8), at[2] = uint8(c >> 16);
        }
    }
    return data;
}
