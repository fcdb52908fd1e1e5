#include "platform/display/PixelConvert.h"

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

void ConvertToNative(const uint8* from, color_space space, uint32_t* to, int32 count)
{
    switch (space) {
    case B_RGB32:
        for (int32 i = 0; i < count; i++, from += 4)
            to[i] = Pack(255, from[2], from[1], from[0]);
        return;
    case B_RGBA32:
        for (int32 i = 0; i < count; i++, from += 4)
            to[i] = PackPremultiplied(from[3], from[2], from[1], from[0]);
        return;
    case B_RGB32_BIG:
        for (int32 i = 0; i < count; i++, from += 4)
            to[i] = Pack(255, from[1], from[2], from[3]);
        return;
    case B_RGBA32_BIG:
        for (int32 i = 0; i < count; i++, from += 4)
            to[i] = PackPremultiplied(from[0], from[1], from[2], from[3]);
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

void ConvertFromNative(const uint32_t* from, color_space space, uint8* to, int32 count)
{
    for (int32 i = 0; i < count; i++, to += 4) {
        uint32_t pixel = from[i];
        uint32_t a = pixel >> 24;
        uint32_t r = (pixel >> 16) & 0xff;
        uint32_t g = (pixel >> 8) & 0xff;
        uint32_t b = pixel & 0xff;
        bool alpha = HasAlpha(space);
        if (alpha && a != 255) {
            r = Unpremultiply(r, a);
            g = Unpremultiply(g, a);
            b = Unpremultiply(b, a);
        }
        uint8 out_a = alpha ? uint8(a) : 255;
        switch (space) {
        case B_RGB32:
        case B_RGBA32:
            to[0] = uint8(b);
            to[1] = uint8(g);
            to[2] = uint8(r);
            to[3] = out_a;
            break;
        case B_RGB32_BIG:
        case B_RGBA32_BIG:
            to[0] = out_a;
            to[1] = uint8(r);
            to[2] = uint8(g);
            to[3] = uint8(b);
            break;
        case B_NO_COLOR_SPACE:
            return;
        }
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
