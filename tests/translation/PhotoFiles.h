#pragma once

// Photo-like pictures encoded by the tests themselves, large enough for thumbnails to be reduced.

#include "platform/support/SupportDefs.h"

// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cmath>
#include <cstdlib>
#include <vector>

// A picture with what photos have: smooth shading, edges and fine detail. B, G, R, A rows.
inline std::vector<uint8> PhotoPixels(int32 width, int32 height, bool with_alpha)
{
    std::vector<uint8> pixels(size_t(width) * size_t(height) * 4);
    for (int32 y = 0; y < height; y++) {
        for (int32 x = 0; x < width; x++) {
            uint8* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
            const double u = double(x) / width, v = double(y) / height;
            const bool stripe = ((x / 3) + (y / 3)) % 2 == 0; // detail finer than any thumbnail shows
            p[0] = uint8(40 + 170 * v + (stripe ? 30 : 0));
            p[1] = uint8(128 + 100 * std::sin(u * 9) * std::cos(v * 7));
            p[2] = uint8(u < 0.5 ? 230 * u * 2 : 20); // a hard edge down the middle
            p[3] = with_alpha ? uint8(x < width / 4 ? 0 : 255) : 255;
        }
    }
    return pixels;
}

// After jpeg_start_compress: the EXIF orientation (1..8) as APP1, nothing for 0.
inline void WriteExifOrientation(jpeg_compress_struct* cinfo, int orientation)
{
    if (orientation == 0)
        return;
    // APP1 "Exif": a little-endian TIFF header and one IFD entry, Orientation (0x0112), SHORT, 1.
    const uint8 exif[] = {'E', 'x',  'i',  'f', 0,
                          0,   'I',  'I',  42,  0,
                          8,   0,    0,    0,   1,
                          0,   0x12, 0x01, 3,   0,
                          1,   0,    0,    0,   uint8(orientation),
                          0,   0,    0,    0,   0,
                          0,   0};
    jpeg_write_marker(cinfo, JPEG_APP0 + 1, exif, sizeof(exif));
}

// A JPEG of width x height BGRA pixels at the quality, with the EXIF orientation (1..8) when not 0.
inline std::vector<uint8> EncodeBgraJpeg(const std::vector<uint8>& bgra, int32 width, int32 height, int quality,
                                         int orientation)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRA;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    WriteExifOrientation(&cinfo, orientation);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8*>(&bgra[size_t(cinfo.next_scanline) * size_t(width) * 4]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8> file(out, out + out_size);
    free(out);
    return file;
}

inline std::vector<uint8> EncodeJpeg(int32 width, int32 height, int orientation)
{
    return EncodeBgraJpeg(PhotoPixels(width, height, false), width, height, 92, orientation);
}
