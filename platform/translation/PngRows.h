#pragma once

// Private to the translation kit: what the PNG translator and the thumbnail cache, which reads its entries
// with libpng too, share.

#include <png.h>

#include <cstring>

// libpng's error handler for callers that call setjmp: jumps back to it, printing nothing (libpng's own
// handler would print first).
inline void PngJumpOnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// libpng's warning handler: the library must never print over the program's own lines.
inline void PngIgnoreWarning(png_structp, png_const_charp)
{
}

// libpng's input from bytes in memory; Session is the caller's state with data, size and offset. Running
// out of bytes is an error, as a truncated file is.
template <typename Session> void PngReadFromMemory(png_structp png, png_bytep out, size_t length)
{
    auto* s = static_cast<Session*>(png_get_io_ptr(png));
    if (s->offset > s->size || s->size - s->offset < length)
        png_error(png, "truncated");
    std::memcpy(out, s->data + s->offset, length);
    s->offset += length;
}

// Sets the transformations that turn every kind of PNG into rows of 8-bit B, G, R, A (the filler 255 for an
// opaque picture), after png_read_info and from inside the caller's setjmp, and updates the info. *_alpha
// says whether the picture has transparency (an alpha channel or a tRNS chunk), *_passes how many passes
// its interlacing takes. With whole_rows libpng gives every pass as whole rows, each pass's pixels written
// over the earlier passes' in the caller's row; without, it gives each pass's own pixels only, a row of the
// pass's width (PNG_PASS_COLS) for each of its rows (PNG_PASS_ROWS). False when a pixel would still not be
// four bytes.
inline bool SetBgraRows(png_structp png, png_infop info, bool* _alpha, int* _passes, bool whole_rows = true)
{
    png_uint_32 width;
    png_uint_32 height;
    int bit_depth;
    int color_type;
    int interlace;
    png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, &interlace, nullptr, nullptr);
    bool alpha = (color_type & PNG_COLOR_MASK_ALPHA) != 0;
    if (color_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
        alpha = true;
    }
    if (bit_depth == 16)
        png_set_scale_16(png);
    if ((color_type & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!alpha)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    if (whole_rows)
        *_passes = png_set_interlace_handling(png);
    else
        *_passes = interlace == PNG_INTERLACE_NONE ? 1 : PNG_INTERLACE_ADAM7_PASSES;
    png_read_update_info(png, info);
    *_alpha = alpha;
    return png_get_rowbytes(png, info) == size_t(width) * 4;
}
