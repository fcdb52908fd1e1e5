#pragma once

// Reducing a picture by exact area averaging: each output pixel is the mean of the source pixels it
// covers, each weighted by the part of it covered. This is the ideal a box filter approximates, and what
// a thumbnail should be: Cairo's GOOD filter samples large reductions more coarsely and is several times
// slower at them.

#include "platform/support/GraphicsDefs.h"
#include "platform/support/SupportDefs.h"

#include <cstdint>

// How the bytes of a pixel are to be read or written: B, G, R and A in memory, A as given.
enum class AlphaForm : uint8 {
    Opaque,        // A is ignored on reading and written as 255
    Straight,      // colour not multiplied by alpha (B_RGBA32)
    Premultiplied, // colour already multiplied by alpha (Cairo's ARGB32 on this machine)
};

// Reduces the source (width x height pixels of B, G, R, A bytes, rows bytes_per_row apart) to out_width x
// out_height pixels at out, rows out_bytes_per_row apart. Neither output side may exceed its source side.
// Averaging is done on premultiplied colour, so transparent pixels lend their neighbours no colour.
// Returns B_NO_MEMORY when the working rows cannot be allocated, B_BAD_VALUE for sizes that do not fit.
//
// Threads: re-entrant; any number of reductions may run at once.
status_t AreaAverage(const uint8* source, int32 width, int32 height, int32 bytes_per_row,
                     AlphaForm source_form, uint8* out, int32 out_width, int32 out_height,
                     int32 out_bytes_per_row, AlphaForm out_form);

// The same reduction shared among up to threads threads (the caller's among them), each making a band of
// the output's rows from the source rows it covers: byte for byte AreaAverage's result, in a fraction of
// its time for a large picture.
status_t AreaAverage(const uint8* source, int32 width, int32 height, int32 bytes_per_row,
                     AlphaForm source_form, uint8* out, int32 out_width, int32 out_height,
                     int32 out_bytes_per_row, AlphaForm out_form, int32 threads);

// The same reduction fed a source row at a time, top to bottom, as a decoder gives them: the source is
// never held whole. Each output row is written to out as soon as the last source row it covers arrives.
// The result is exactly AreaAverage's on the same rows. The working memory is a few rows of the output's
// width and the weights of both axes (WorkingBytes).
//
// Threads: one averager belongs to one thread.
class AreaAverager {
public:
    AreaAverager();
    ~AreaAverager();
    AreaAverager(const AreaAverager&) = delete;
    AreaAverager& operator=(const AreaAverager&) = delete;

    // Arguments as AreaAverage's, without the source. B_NO_MEMORY when the working rows cannot be
    // allocated, B_BAD_VALUE for sizes that do not fit.
    status_t Init(int32 width, int32 height, AlphaForm source_form, uint8* out, int32 out_width,
                  int32 out_height, int32 out_bytes_per_row, AlphaForm out_form);

    // The next source row, width pixels of B, G, R, A. Rows past the height are ignored.
    void AddRow(const uint8* row);
    // The next source row as transparent black (all bytes 0), without a row to read.
    void AddEmptyRow();
    // Completes the output: the source rows not added count as empty rows, as in a zeroed bitmap that a
    // damaged file filled only in part.
    void Finish();

    int32 RowsAdded() const;

    // About what Init allocates for a width x height source reduced to out_width x out_height: for a
    // decoder's reservation of memory.
    static size_t WorkingBytes(int32 width, int32 height, int32 out_width, int32 out_height);

private:
    friend status_t AreaAverage(const uint8*, int32, int32, int32, AlphaForm, uint8*, int32, int32, int32,
                                AlphaForm, int32);
    struct State;
    State* state;
};

// The same reduction for a source whose pixels come in any order: an interlaced picture's passes, each a
// grid of every so many pixels of every so many rows. Every output pixel's sum is kept until Finish, so the
// working memory is the output's size four floats a pixel, and the weights of both axes. The result is the
// area average within the rounding of its floats: pixels the source never gives count as transparent
// black.
//
// Threads: one averager belongs to one thread.
class ScatteredAreaAverager {
public:
    ScatteredAreaAverager();
    ~ScatteredAreaAverager();
    ScatteredAreaAverager(const ScatteredAreaAverager&) = delete;
    ScatteredAreaAverager& operator=(const ScatteredAreaAverager&) = delete;

    // Arguments as AreaAverage's, without the source.
    status_t Init(int32 width, int32 height, AlphaForm source_form, uint8* out, int32 out_width,
                  int32 out_height, int32 out_bytes_per_row, AlphaForm out_form);

    // count pixels of source row y (B, G, R, A, one after the other in pixels), at columns first, first +
    // step, ... Pixels outside the source are ignored.
    void AddPixels(int32 y, int32 first, int32 step, int32 count, const uint8* pixels);

    // Writes the output.
    void Finish();

    // About what Init allocates, for a decoder's reservation of memory.
    static size_t WorkingBytes(int32 width, int32 height, int32 out_width, int32 out_height);

private:
    struct State;
    State* state;
};
