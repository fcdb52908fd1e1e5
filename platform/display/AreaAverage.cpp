#include "platform/display/AreaAverage.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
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

// An output pixel's premultiplied sum written in the output's form.
static inline void StoreSum(Pixel p, AlphaForm out_form, uint8* to)
{
    if (out_form == AlphaForm::Opaque) {
        p[3] = 255;
    } else if (out_form == AlphaForm::Straight && p[3] > 0 && p[3] < 254.5f) {
        const float unmultiply = 255 / p[3];
        p *= Pixel{unmultiply, unmultiply, unmultiply, 1};
    }
    Store(p, to);
}

struct AreaAverager::State {
    int32 width = 0;
    int32 height = 0;
    AlphaForm source_form = AlphaForm::Opaque;
    uint8* out = nullptr;
    int32 out_width = 0;
    int32 out_height = 0;
    int32 out_bytes_per_row = 0;
    AlphaForm out_form = AlphaForm::Opaque;
    Spans across;
    Spans down;
    std::vector<Pixel> across_row;
    // The sums of the output rows still open, lines_open of them from out row next_out, each out_width
    // pixels at (y % lines_open) * out_width.
    std::vector<Pixel> lines;
    int32 lines_open = 0;
    int32 next_out = 0; // the first output row not written yet
    int32 out_end = 0;  // the output rows made are next_out .. out_end - 1: all, or a band of them
    int32 rows_added = 0;

    void AddReduced();
    void Emit(int32 y);
};

// Adds across_row, the source row rows_added averaged across, to every open output row it covers, and
// writes those it completes.
void AreaAverager::State::AddReduced()
{
    const int32 r = rows_added++;
    for (int32 y = next_out; y < out_end && down.first[size_t(y)] <= r; y++) {
        const int32 k = r - down.first[size_t(y)];
        if (k >= down.count[size_t(y)])
            continue;
        const float w = down.weights[size_t(down.offset[size_t(y)] + k)];
        Pixel* sum = &lines[size_t(y % lines_open) * size_t(out_width)];
        const Pixel* row = across_row.data();
        for (int32 x = 0; x < out_width; x++)
            sum[x] += w * row[x];
    }
    while (next_out < out_end && r + 1 >= down.first[size_t(next_out)] + down.count[size_t(next_out)])
        Emit(next_out++);
}

void AreaAverager::State::Emit(int32 y)
{
    Pixel* line = &lines[size_t(y % lines_open) * size_t(out_width)];
    uint8* to = out + size_t(y) * size_t(out_bytes_per_row);
    for (int32 x = 0; x < out_width; x++, to += 4) {
        StoreSum(line[x], out_form, to);
        line[x] = Pixel{0, 0, 0, 0}; // ready for the output row that takes this line next
    }
}

AreaAverager::AreaAverager()
    : state(nullptr)
{
}

AreaAverager::~AreaAverager()
{
    delete state;
}

status_t AreaAverager::Init(int32 width, int32 height, AlphaForm source_form, uint8* out, int32 out_width,
                            int32 out_height, int32 out_bytes_per_row, AlphaForm out_form)
{
    if (out == nullptr || width < 1 || height < 1 || out_width < 1 || out_height < 1 || out_width > width
        || out_height > height || out_bytes_per_row / 4 < out_width)
        return B_BAD_VALUE;
    delete state;
    state = nullptr;
    try {
        std::unique_ptr<State> s(new State);
        s->width = width;
        s->height = height;
        s->source_form = source_form;
        s->out = out;
        s->out_width = out_width;
        s->out_height = out_height;
        s->out_end = out_height;
        s->out_bytes_per_row = out_bytes_per_row;
        s->out_form = out_form;
        s->across = MakeSpans(width, out_width);
        s->down = MakeSpans(height, out_height);
        // How many output rows are open at once: a row stays open from its first source row to its last,
        // and the rows after it that start before its last are open with it.
        int32 open = 1;
        for (int32 y = 0, z = 0; y < out_height; y++) {
            const int32 last = s->down.first[size_t(y)] + s->down.count[size_t(y)] - 1;
            z = std::max(z, y);
            while (z + 1 < out_height && s->down.first[size_t(z + 1)] <= last)
                z++;
            open = std::max(open, z - y + 1);
        }
        s->lines_open = open;
        s->across_row.resize(size_t(out_width));
        s->lines.assign(size_t(out_width) * size_t(open), Pixel{0, 0, 0, 0});
        state = s.release();
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    return B_OK;
}

void AreaAverager::AddRow(const uint8* row)
{
    if (state == nullptr || state->rows_added >= state->height)
        return;
    ReduceRow(row, state->source_form, state->across, state->across_row.data());
    state->AddReduced();
}

void AreaAverager::AddEmptyRow()
{
    if (state == nullptr || state->rows_added >= state->height)
        return;
    // What ReduceRow gives for a row of zero bytes.
    const float alpha = state->source_form == AlphaForm::Opaque ? 255 : 0;
    std::fill(state->across_row.begin(), state->across_row.end(), Pixel{0, 0, 0, alpha});
    state->AddReduced();
}

void AreaAverager::Finish()
{
    while (state != nullptr && state->rows_added < state->height)
        AddEmptyRow();
}

int32 AreaAverager::RowsAdded() const
{
    return state != nullptr ? state->rows_added : 0;
}

size_t AreaAverager::WorkingBytes(int32 width, int32 height, int32 out_width, int32 out_height)
{
    // The spans hold three ints an output pixel and at most two weights a source pixel, per axis; the
    // lines a few rows of the output.
    const size_t spans = (size_t(out_width) + size_t(out_height)) * 12 + (size_t(width) + size_t(height)) * 8;
    return spans + size_t(out_width) * sizeof(Pixel) * 4 + sizeof(State);
}

// Where each source pixel along one axis goes: the output pixel whose span it starts in, its share there,
// and its share of the next output pixel when it lies on their border (else 0).
struct Shares {
    std::vector<int32> to;
    std::vector<float> first;
    std::vector<float> second;
};

static Shares MakeShares(const Spans& spans, int32 from)
{
    Shares shares;
    shares.to.assign(size_t(from), -1);
    shares.first.assign(size_t(from), 0);
    shares.second.assign(size_t(from), 0);
    const int32 to = int32(spans.first.size());
    for (int32 i = 0; i < to; i++) {
        for (int32 k = 0; k < spans.count[size_t(i)]; k++) {
            const size_t p = size_t(spans.first[size_t(i)] + k);
            const float w = spans.weights[size_t(spans.offset[size_t(i)] + k)];
            if (shares.to[p] < 0) {
                shares.to[p] = i;
                shares.first[p] = w;
            } else {
                shares.second[p] += w; // spans overlap only on a shared border pixel, with the next one
            }
        }
    }
    return shares;
}

struct ScatteredAreaAverager::State {
    int32 width = 0;
    int32 height = 0;
    AlphaForm source_form = AlphaForm::Opaque;
    uint8* out = nullptr;
    int32 out_width = 0;
    int32 out_height = 0;
    int32 out_bytes_per_row = 0;
    AlphaForm out_form = AlphaForm::Opaque;
    Shares across;
    Shares down;
    std::vector<Pixel> row;  // one source row's pixels averaged across, out_width
    std::vector<Pixel> sums; // out_height rows of out_width
};

ScatteredAreaAverager::ScatteredAreaAverager()
    : state(nullptr)
{
}

ScatteredAreaAverager::~ScatteredAreaAverager()
{
    delete state;
}

status_t ScatteredAreaAverager::Init(int32 width, int32 height, AlphaForm source_form, uint8* out,
                                     int32 out_width, int32 out_height, int32 out_bytes_per_row,
                                     AlphaForm out_form)
{
    if (out == nullptr || width < 1 || height < 1 || out_width < 1 || out_height < 1 || out_width > width
        || out_height > height || out_bytes_per_row / 4 < out_width)
        return B_BAD_VALUE;
    delete state;
    state = nullptr;
    try {
        std::unique_ptr<State> s(new State);
        s->width = width;
        s->height = height;
        s->source_form = source_form;
        s->out = out;
        s->out_width = out_width;
        s->out_height = out_height;
        s->out_bytes_per_row = out_bytes_per_row;
        s->out_form = out_form;
        s->across = MakeShares(MakeSpans(width, out_width), width);
        s->down = MakeShares(MakeSpans(height, out_height), height);
        s->row.assign(size_t(out_width), Pixel{0, 0, 0, 0});
        s->sums.assign(size_t(out_width) * size_t(out_height), Pixel{0, 0, 0, 0});
        state = s.release();
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    return B_OK;
}

void ScatteredAreaAverager::AddPixels(int32 y, int32 first, int32 step, int32 count, const uint8* pixels)
{
    State* s = state;
    if (s == nullptr || y < 0 || y >= s->height || first < 0 || step < 1)
        return;
    std::fill(s->row.begin(), s->row.end(), Pixel{0, 0, 0, 0});
    int32 low = s->out_width;
    int32 high = -1;
    for (int64 i = 0, x = first; i < count && x < s->width; i++, x += step, pixels += 4) {
        const Pixel p = Weighted(pixels, s->source_form);
        const int32 to = s->across.to[size_t(x)];
        s->row[size_t(to)] += p * s->across.first[size_t(x)];
        low = std::min(low, to);
        high = std::max(high, to);
        if (s->across.second[size_t(x)] > 0 && to + 1 < s->out_width) {
            s->row[size_t(to + 1)] += p * s->across.second[size_t(x)];
            high = std::max(high, to + 1);
        }
    }
    const int32 to = s->down.to[size_t(y)];
    for (int32 k = 0; k < 2; k++) {
        const float w = k == 0 ? s->down.first[size_t(y)] : s->down.second[size_t(y)];
        if (w <= 0 || to + k >= s->out_height)
            continue;
        Pixel* sum = &s->sums[size_t(to + k) * size_t(s->out_width)];
        for (int32 x = low; x <= high; x++)
            sum[x] += w * s->row[size_t(x)];
    }
}

void ScatteredAreaAverager::Finish()
{
    State* s = state;
    if (s == nullptr)
        return;
    for (int32 y = 0; y < s->out_height; y++) {
        const Pixel* line = &s->sums[size_t(y) * size_t(s->out_width)];
        uint8* to = s->out + size_t(y) * size_t(s->out_bytes_per_row);
        for (int32 x = 0; x < s->out_width; x++, to += 4)
            StoreSum(line[x], s->out_form, to);
    }
}

size_t ScatteredAreaAverager::WorkingBytes(int32 width, int32 height, int32 out_width, int32 out_height)
{
    const size_t spans =
        (size_t(out_width) + size_t(out_height)) * 12 + (size_t(width) + size_t(height)) * 20;
    return spans + (size_t(out_width) * size_t(out_height) + size_t(out_width)) * sizeof(Pixel)
           + sizeof(State);
}

// Separable, one output row at a time: the source rows it covers are averaged across, then summed down
// with their shares. A source row on the border of two output rows is averaged across once, for both.
// The working memory is a few rows of the output's width, whatever the picture's size.
status_t AreaAverage(const uint8* source, int32 width, int32 height, int32 bytes_per_row,
                     AlphaForm source_form, uint8* out, int32 out_width, int32 out_height,
                     int32 out_bytes_per_row, AlphaForm out_form)
{
    if (source == nullptr || bytes_per_row / 4 < width)
        return B_BAD_VALUE;
    AreaAverager averager;
    if (status_t s = averager.Init(width, height, source_form, out, out_width, out_height, out_bytes_per_row,
                                   out_form);
        s != B_OK)
        return s;
    for (int32 y = 0; y < height; y++)
        averager.AddRow(source + size_t(y) * size_t(bytes_per_row));
    return B_OK;
}

status_t AreaAverage(const uint8* source, int32 width, int32 height, int32 bytes_per_row,
                     AlphaForm source_form, uint8* out, int32 out_width, int32 out_height,
                     int32 out_bytes_per_row, AlphaForm out_form, int32 threads)
{
    threads = std::clamp(threads, 1, std::max(1, out_height));
    if (threads == 1)
        return AreaAverage(source, width, height, bytes_per_row, source_form, out, out_width, out_height,
                           out_bytes_per_row, out_form);
    if (source == nullptr || bytes_per_row / 4 < width)
        return B_BAD_VALUE;
    AreaAverager whole;
    if (status_t s = whole.Init(width, height, source_form, out, out_width, out_height, out_bytes_per_row,
                                out_form);
        s != B_OK)
        return s;
    // Each band is made as the whole reduction makes those rows: from the source rows they cover, in
    // order, with the same shares, so the bytes are the same.
    std::vector<AreaAverager::State> bands;
    try {
        bands.assign(size_t(threads), *whole.state);
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    auto reduce = [&](int32 band) {
        AreaAverager::State& b = bands[size_t(band)];
        b.next_out = int32(int64(out_height) * band / threads);
        b.out_end = int32(int64(out_height) * (band + 1) / threads);
        b.rows_added = b.down.first[size_t(b.next_out)];
        const int32 last = b.down.first[size_t(b.out_end - 1)] + b.down.count[size_t(b.out_end - 1)];
        for (int32 y = b.rows_added; y < last; y++) {
            ReduceRow(source + size_t(y) * size_t(bytes_per_row), source_form, b.across, b.across_row.data());
            b.AddReduced();
        }
    };
    std::vector<std::thread> helpers;
    for (int32 band = 1; band < threads; band++) {
        try {
            helpers.emplace_back(reduce, band);
        } catch (const std::system_error&) {
            reduce(band); // no thread to be had: this one does the band
        }
    }
    reduce(0);
    for (std::thread& helper : helpers)
        helper.join();
    return B_OK;
}
