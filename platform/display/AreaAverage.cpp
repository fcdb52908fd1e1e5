#include "platform/display/AreaAverage.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The source pixels each output pixel covers along one axis, with the share of each. Output pixel i
// covers count[i] source pixels from first[i]; their shares, from offset[i] in weights, sum to 1.
struct Spans {
    std::vector<int32> first;
    std::vector<int32> count;
    std::vector<int32> offset;
    std::vector<float> weights;
};

Spans MakeSpans(int32 from, int32 to)
{
    Spans spans;
    spans.first.resize(size_t(to));
    spans.count.resize(size_t(to));
    spans.offset.resize(size_t(to));
    const double step = double(from) / to;
    for (int32 i = 0; i < to; i++) {
        const double start = i * step;
        const double end = std::min(double(from), (i + 1) * step);
        const size_t k = size_t(i);
        spans.first[k] = int32(start);
        spans.offset[k] = int32(spans.weights.size());
        for (int32 p = spans.first[k]; p < from && p < end; p++) {
            const double covered = std::min(end, p + 1.0) - std::max(start, double(p));
            spans.weights.push_back(float(covered / step));
        }
        spans.count[k] = int32(spans.weights.size()) - spans.offset[k];
    }
    return spans;
}

} // namespace

// B, G, R, A as four floats, one instruction for each step on all four.
typedef float Pixel __attribute__((vector_size(16)));

#if defined(__SSE2__)
static inline Pixel Load(const uint8* p)
{
    int32_t word;
    std::memcpy(&word, p, sizeof(word));
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    return Pixel(_mm_cvtepi32_ps(wide));
}

// Rounds to the nearest and saturates to 0..255.
static inline void Store(Pixel pixel, uint8* p)
{
    const __m128i words = _mm_cvtps_epi32(__m128(pixel));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(words, words), words);
    const int32_t word = _mm_cvtsi128_si32(bytes);
    std::memcpy(p, &word, sizeof(word));
}
#else
static inline Pixel Load(const uint8* p)
{
    return Pixel{float(p[0]), float(p[1]), float(p[2]), float(p[3])};
}

static inline void Store(Pixel pixel, uint8* p)
{
    for (int c = 0; c < 4; c++)
        p[c] = uint8(std::clamp(pixel[c] + 0.5f, 0.0f, 255.0f));
}
#endif

// A pixel's contribution to a premultiplied sum: its bytes as they are, or for straight alpha its colour
// times its alpha and its alpha times 255 (so every channel counts in 255ths).
static inline Pixel Weighted(const uint8* p, AlphaForm form)
{
    if (form != AlphaForm::Straight)
        return Load(p);
    const float a = p[3];
    return Load(p) * Pixel{a, a, a, 255} * (1.0f / 255);
}

#if defined(__SSE2__)
// The sum of count pixels from p, unweighted, as four 32-bit sums: what every whole pixel inside a span
// adds, so each takes an add or two and no conversion. Straight alpha sums colour times alpha and alpha
// times 255, as Weighted does before its division. At most 32768 pixels a call keep every sum below 2^31,
// where the conversion to float, which reads the sums as signed, still holds them.
static inline __m128i SumPixels(const uint8* p, int32 count, AlphaForm form)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
    if (form != AlphaForm::Straight) {
        for (int32 k = 0; k < count; k++, p += 4) {
            int32_t word;
            std::memcpy(&word, p, sizeof(word));
            const __m128i wide = _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero);
            sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(wide, zero));
        }
        return sum;
    }
    const __m128i keep_colour = _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1);
    const __m128i alpha_factor = _mm_set_epi16(0, 0, 0, 0, 255, 0, 0, 0);
    for (int32 k = 0; k < count; k++, p += 4) {
        int32_t word;
        std::memcpy(&word, p, sizeof(word));
        const __m128i wide = _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero);
        const __m128i alpha = _mm_shufflelo_epi16(wide, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128i factor = _mm_or_si128(_mm_and_si128(alpha, keep_colour), alpha_factor);
        // At most 255 x 255: the low 16 bits of the product are all of it.
        sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(_mm_mullo_epi16(wide, factor), zero));
    }
    return sum;
}

static inline Pixel SumWhole(const uint8* p, int32 count, AlphaForm form)
{
    Pixel sum = {0, 0, 0, 0};
    for (int32 done = 0; done < count; done += 32768) {
        const int32 chunk = std::min(count - done, int32(32768));
        sum += Pixel(_mm_cvtepi32_ps(SumPixels(p + size_t(done) * 4, chunk, form)));
    }
    return form == AlphaForm::Straight ? sum * (1.0f / 255) : sum;
}
#else
static inline Pixel SumWhole(const uint8* p, int32 count, AlphaForm form)
{
    Pixel sum = {0, 0, 0, 0};
    for (int32 k = 0; k < count; k++, p += 4)
        sum += Weighted(p, form);
    return sum;
}
#endif

// The source row averaged across into premultiplied floats, four a pixel. A span's first and last pixels
// may be partly covered and carry their own shares; the ones between are covered whole and share one.
static void ReduceRow(const uint8* in, AlphaForm form, const Spans& across, Pixel* to)
{
    const int32 out_width = int32(across.first.size());
    for (int32 x = 0; x < out_width; x++, to++) {
        const float* w = &across.weights[size_t(across.offset[size_t(x)])];
        const uint8* p = in + size_t(across.first[size_t(x)]) * 4;
        const int32 n = across.count[size_t(x)];
        Pixel sum = Weighted(p, form) * w[0];
        if (n > 1)
            sum += Weighted(p + size_t(n - 1) * 4, form) * w[n - 1];
        if (n > 2)
            sum += SumWhole(p + 4, n - 2, form) * w[1];
        if (form == AlphaForm::Opaque)
            sum[3] = 255;
        *to = sum;
    }
}

// Separable, one output row at a time: the source rows it covers are averaged across, then summed down
// with their shares. A source row on the border of two output rows is averaged across once, for both.
// The working memory is two rows of the output's width, whatever the picture's size.
status_t AreaAverage(const uint8* source, int32 width, int32 height, int32 bytes_per_row,
                     AlphaForm source_form, uint8* out, int32 out_width, int32 out_height,
                     int32 out_bytes_per_row, AlphaForm out_form)
{
    if (source == nullptr || out == nullptr || width < 1 || height < 1 || out_width < 1 || out_height < 1
        || out_width > width || out_height > height || bytes_per_row / 4 < width
        || out_bytes_per_row / 4 < out_width)
        return B_BAD_VALUE;
    std::vector<Pixel> across_row;
    std::vector<Pixel> line;
    Spans across;
    Spans down;
    try {
        across = MakeSpans(width, out_width);
        down = MakeSpans(height, out_height);
        across_row.resize(size_t(out_width));
        line.resize(size_t(out_width));
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }

    int32 reduced_row = -1; // the source row across_row holds
    for (int32 y = 0; y < out_height; y++) {
        std::fill(line.begin(), line.end(), Pixel{0, 0, 0, 0});
        const int32 first = down.first[size_t(y)];
        const float* weights = &down.weights[size_t(down.offset[size_t(y)])];
        for (int32 k = 0; k < down.count[size_t(y)]; k++) {
            if (first + k != reduced_row) {
                reduced_row = first + k;
                ReduceRow(source + size_t(reduced_row) * size_t(bytes_per_row), source_form, across,
                          across_row.data());
            }
            const float w = weights[k];
            Pixel* sum = line.data();
            const Pixel* row = across_row.data();
            for (int32 x = 0; x < out_width; x++)
                sum[x] += w * row[x];
        }
        uint8* to = out + size_t(y) * size_t(out_bytes_per_row);
        for (int32 x = 0; x < out_width; x++, to += 4) {
            Pixel p = line[size_t(x)];
            if (out_form == AlphaForm::Opaque) {
                p[3] = 255;
            } else if (out_form == AlphaForm::Straight && p[3] > 0 && p[3] < 254.5f) {
                const float unmultiply = 255 / p[3];
                p *= Pixel{unmultiply, unmultiply, unmultiply, 1};
            }
            Store(p, to);
        }
    }
    return B_OK;
}
