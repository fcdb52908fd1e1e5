#pragma once

// Conversions between the kits' bitmap layouts and the one Cairo draws with: 32-bit words 0xAARRGGBB with
// premultiplied alpha in native byte order (CAIRO_FORMAT_ARGB32; on this little-endian machine the bytes
// B, G, R, A, which is also B_RGB32's layout).

#include "platform/support/GraphicsDefs.h"
#include "platform/support/SupportDefs.h"

#include <cstdint>

// True for the colour spaces these functions take: B_RGB32, B_RGBA32, B_RGB32_BIG and B_RGBA32_BIG.
bool IsDrawableColorSpace(color_space space);
// True when the colour space carries alpha (B_RGBA32, B_RGBA32_BIG); the others are opaque.
bool HasAlpha(color_space space);

// count pixels in `space` to premultiplied native words. Opaque spaces get alpha 255; the straight alpha of
// B_RGBA32 and B_RGBA32_BIG is premultiplied.
void ConvertToNative(const uint8* from, color_space space, uint32_t* to, int32 count);
// The reverse: premultiplied native words to `space` (straight alpha for the alpha spaces, 255 for the
// others).
void ConvertFromNative(const uint32_t* from, color_space space, uint8* to, int32 count);

// One premultiplied native word from a colour, and back.
uint32_t PremultipliedFromColor(rgb_color color);
rgb_color ColorFromPremultiplied(uint32_t pixel);
