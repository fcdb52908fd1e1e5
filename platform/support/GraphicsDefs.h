#pragma once

#include <cstdint>

// A colour with 8 bits per channel.
struct rgb_color {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t alpha;

    constexpr bool operator==(const rgb_color& other) const
    {
        return red == other.red && green == other.green && blue == other.blue && alpha == other.alpha;
    }
    constexpr bool operator!=(const rgb_color& other) const { return !(*this == other); }
};

constexpr rgb_color make_color(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255)
{
    return rgb_color{red, green, blue, alpha};
}

// Pixel layouts of bitmaps. B_RGB32 and B_RGBA32 store the bytes B, G, R, A in memory;
// B_RGB32_BIG stores A, R, G, B. B_RGB32 ignores the alpha byte.
enum color_space : uint32_t {
    B_NO_COLOR_SPACE = 0,
    B_RGB32 = 0x0008,
    B_RGBA32 = 0x2008,
    B_RGB32_BIG = 0x1008,
    B_RGBA32_BIG = 0x3008,
};
