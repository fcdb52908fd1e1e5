#include "platform/display/PixelConvert.h"

#include <cstring>

bool IsDrawableColorSpace(color_space space)
{
    switch (space) {
    case B_RGB32:
    case B_RGBA32:
    case B_RGB32_BIG:
    case B_RGBA32_BIG:
        return true;
    case B_NO_COLOR_SPACE:
        return false;
    }
    return false;
}

bool HasAlpha(color_space space)
{
    return space == B_RGBA32 || space == B_RGBA32_BIG;
}

// (c * a) / 255, rounded, exact for all bytes.
static inline uint32_t Multiply(uint32_t c, uint32_t a)
{
    uint32_t t = c * a + 128;
    return (t + (t >> 8)) >> 8;
}

static inline uint32_t Pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

static inline uint32_t PackPremultiplied(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    if (a == 255)
        return Pack(a, r, g, b);
    return Pack(a, Multiply(r, a), Multiply(g, a), Multiply(b, a));
}

// A pixel's four bytes as the little-endian word they make, and back. Every layout is converted a word at
// a time: the kits' B_RGB32 and B_RGBA32 bytes already are Cairo's words, and the _BIG layouts are the
// same words byte-swapped.
static inline uint32_t LoadWord(const uint8* from)
{
    uint32_t word;
    std::memcpy(&word, from, sizeof(word));
    return word;
}

static inline void StoreWord(uint8* to, uint32_t word)
{
    std::memcpy(to, &word, sizeof(word));
}

// A straight-alpha word 0xAARRGGBB premultiplied.
static inline uint32_t PremultiplyWord(uint32_t word)
{
    uint32_t a = word >> 24;
    if (a == 255)
        return word;
    return Pack(a, Multiply((word >> 16) & 0xff, a), Multiply((word >> 8) & 0xff, a),
                Multiply(word & 0xff, a));
}

void ConvertToNative(const uint8* from, color_space space, uint32_t* to, int32 count)
{
    switch (space) {
    case B_RGB32:
        for (int32 i = 0; i < count; i++)
            to[i] = LoadWord(from + 4 * i) | 0xff000000u;
        return;
    case B_RGBA32:
        for (int32 i = 0; i < count; i++)
            to[i] = PremultiplyWord(LoadWord(from + 4 * i));
        return;
    case B_RGB32_BIG:
        for (int32 i = 0; i < count; i++)
            to[i] = __builtin_bswap32(LoadWord(from + 4 * i)) | 0xff000000u;
        return;
    case B_RGBA32_BIG:
        for (int32 i = 0; i < count; i++)
            to[i] = PremultiplyWord(__builtin_bswap32(LoadWord(from + 4 * i)));
        return;
    case B_NO_COLOR_SPACE:
        return;
    }
}

static inline uint8 Unpremultiply(uint32_t c, uint32_t a)
{
    if (a == 0)
        return 0;
    uint32_t value = (c * 255 + a / 2) / a;
    return uint8(value > 255 ? 255 : value);
}

// A premultiplied word with its colour made straight again.
static inline uint32_t UnpremultiplyWord(uint32_t word)
{
    uint32_t a = word >> 24;
    if (a == 255)
        return word;
    return Pack(a, Unpremultiply((word >> 16) & 0xff, a), Unpremultiply((word >> 8) & 0xff, a),
                Unpremultiply(word & 0xff, a));
}

void ConvertFromNative(const uint32_t* from, color_space space, uint8* to, int32 count)
{
    switch (space) {
    case B_RGB32:
        for (int32 i = 0; i < count; i++)
            StoreWord(to + 4 * i, from[i] | 0xff000000u);
        return;
    case B_RGBA32:
        for (int32 i = 0; i < count; i++)
            StoreWord(to + 4 * i, UnpremultiplyWord(from[i]));
        return;
    case B_RGB32_BIG:
        for (int32 i = 0; i < count; i++)
            StoreWord(to + 4 * i, __builtin_bswap32(from[i] | 0xff000000u));
        return;
    case B_RGBA32_BIG:
        for (int32 i = 0; i < count; i++)
            StoreWord(to + 4 * i, __builtin_bswap32(UnpremultiplyWord(from[i])));
        return;
    case B_NO_COLOR_SPACE:
        return;
    }
}

uint32_t PremultipliedFromColor(rgb_color color)
{
    return PackPremultiplied(color.alpha, color.red, color.green, color.blue);
}

rgb_color ColorFromPremultiplied(uint32_t pixel)
{
    uint32_t a = pixel >> 24;
    if (a == 255)
        return make_color(uint8(pixel >> 16), uint8(pixel >> 8), uint8(pixel), 255);
    return make_color(Unpremultiply((pixel >> 16) & 0xff, a), Unpremultiply((pixel >> 8) & 0xff, a),
                      Unpremultiply(pixel & 0xff, a), uint8(a));
}
