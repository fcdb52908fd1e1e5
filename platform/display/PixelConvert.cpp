#include "platform/display/PixelConvert.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

static inline uint8 Unpremultiply(uint32_t c, uint32_t a)
{
    if (a == 0)
        return 0;
    uint32_t value = (c * 255 + a / 2) / a;
    return uint8(value > 255 ? 255 : value);
}

// What a conversion does to a word's alpha and colour.
enum class AlphaStep {
    SetOpaque,     // opaque layouts: alpha becomes 255
    Premultiply,   // straight to premultiplied
    Unpremultiply, // premultiplied to straight
};

template <AlphaStep kStep> static inline uint32_t StepWord(uint32_t word)
{
    if constexpr (kStep == AlphaStep::SetOpaque) {
        return word | 0xff000000u;
    } else {
        uint32_t a = word >> 24;
        if (a == 255)
            return word;
        if constexpr (kStep == AlphaStep::Premultiply)
            return Pack(a, Multiply((word >> 16) & 0xff, a), Multiply((word >> 8) & 0xff, a),
                        Multiply(word & 0xff, a));
        else
            return Pack(a, Unpremultiply((word >> 16) & 0xff, a), Unpremultiply((word >> 8) & 0xff, a),
                        Unpremultiply(word & 0xff, a));
    }
}

#if defined(__SSE2__)
// Byte-swaps each 32-bit lane: bytes within 16-bit halves, then the halves.
static inline __m128i Swap32(__m128i v)
{
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
}
#endif

// Converts count pixels, each a 32-bit word read from `from` and written to `to` (both of any
// alignment). The kits' B_RGB32 and B_RGBA32 bytes already are Cairo's words on this machine and the _BIG
// layouts are the same words byte-swapped, so a conversion is at most a swap and an alpha step: swap
// first when reading a _BIG layout (kSwapIn), last when writing one (kSwapOut). Four words go at a time;
// a group with a pixel that is not opaque takes the alpha step word by word.
template <bool kSwapIn, AlphaStep kStep, bool kSwapOut>
static void ConvertWords(const uint8* from, uint8* to, int32 count)
{
    int32 i = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(int32(0xff000000u));
    for (; i + 4 <= count; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * size_t(i)));
        if constexpr (kSwapIn)
            v = Swap32(v);
        if constexpr (kStep == AlphaStep::SetOpaque) {
            v = _mm_or_si128(v, alpha);
        } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, alpha), alpha)) != 0xffff) {
            alignas(16) uint32_t words[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(words), v);
            for (uint32_t& word : words)
                word = StepWord<kStep>(word);
            v = _mm_load_si128(reinterpret_cast<const __m128i*>(words));
        }
        if constexpr (kSwapOut)
            v = Swap32(v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * size_t(i)), v);
    }
#endif
    for (; i < count; i++) {
        uint32_t word;
        std::memcpy(&word, from + 4 * size_t(i), sizeof(word));
        if constexpr (kSwapIn)
            word = __builtin_bswap32(word);
        word = StepWord<kStep>(word);
        if constexpr (kSwapOut)
            word = __builtin_bswap32(word);
        std::memcpy(to + 4 * size_t(i), &word, sizeof(word));
    }
}

void ConvertToNative(const uint8* from, color_space space, uint32_t* to, int32 count)
{
    uint8* out = reinterpret_cast<uint8*>(to);
    switch (space) {
    case B_RGB32:
        return ConvertWords<false, AlphaStep::SetOpaque, false>(from, out, count);
    case B_RGBA32:
        return ConvertWords<false, AlphaStep::Premultiply, false>(from, out, count);
    case B_RGB32_BIG:
        return ConvertWords<true, AlphaStep::SetOpaque, false>(from, out, count);
    case B_RGBA32_BIG:
        return ConvertWords<true, AlphaStep::Premultiply, false>(from, out, count);
    case B_NO_COLOR_SPACE:
        return;
    }
}

void ConvertFromNative(const uint32_t* from, color_space space, uint8* to, int32 count)
{
    const uint8* in = reinterpret_cast<const uint8*>(from);
    switch (space) {
    case B_RGB32:
        return ConvertWords<false, AlphaStep::SetOpaque, false>(in, to, count);
    case B_RGBA32:
        return ConvertWords<false, AlphaStep::Unpremultiply, false>(in, to, count);
    case B_RGB32_BIG:
        return ConvertWords<false, AlphaStep::SetOpaque, true>(in, to, count);
    case B_RGBA32_BIG:
        return ConvertWords<false, AlphaStep::Unpremultiply, true>(in, to, count);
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
