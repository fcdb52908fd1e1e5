#pragma once

// Pictures the tests encode themselves, in every streaming format: ordinary ones to compare a row-by-row
// reduction with the full decode's, and tiny files of huge pictures (16384 x 16384 of one colour, or a
// canvas with a pixel on it) that unpack to a gigabyte.

#include "platform/support/SupportDefs.h"

#define TIFF_DISABLE_DEPRECATED
#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Fills one row of samples (as the format stores them) for row y.
using RowFiller = std::function<void(int32 y, uint8* row)>;

// A PNG of the given kind; rows as libpng takes them (before any transformation).
inline std::vector<uint8> MakePng(int32 width, int32 height, int color_type, int bit_depth, bool interlaced,
                                  const RowFiller& fill, int level = 6)
{
    std::vector<uint8> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep data, size_t length) {
            auto* out = static_cast<std::vector<uint8>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + length);
        },
        nullptr);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bit_depth, color_type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8> row(png_get_rowbytes(png, info));
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; pass++) {
        for (int32 y = 0; y < height; y++) {
            fill(y, row.data());
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

struct TiffLayout {
    int32 width = 0;
    int32 height = 0;
    uint16_t samples = 3;
    uint16_t bits = 8;
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t compression = COMPRESSION_NONE;
    uint32_t rows_per_strip = 0; // 0: one strip
    bool alpha = false;          // the last sample is unassociated alpha
    uint32_t tile = 0;           // the side of square tiles, a multiple of 16; 0: strips
};

// Writes a TIFF at path, its rows of samples from fill. False when libtiff refused.
inline bool WriteTiff(const std::string& path, const TiffLayout& l, const RowFiller& fill)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(l.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(l.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, l.compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (l.tile == 0)
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                     l.rows_per_strip != 0 ? l.rows_per_strip : uint32_t(l.height));
    if (l.alpha) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    bool ok = true;
    if (l.tile == 0) {
        std::vector<uint8> row(size_t(TIFFScanlineSize(tiff)));
        for (int32 y = 0; y < l.height && ok; y++) {
            fill(y, row.data());
            ok = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
        }
        TIFFClose(tiff);
        return ok;
    }
    // Tiles: the picture's rows of samples, cut into tiles padded at the right and bottom edges.
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, l.tile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, l.tile);
    const size_t row_bytes = (size_t(l.width) * l.samples * l.bits + 7) / 8;
    std::vector<uint8> picture(row_bytes * size_t(l.height));
    for (int32 y = 0; y < l.height; y++)
        fill(y, &picture[size_t(y) * row_bytes]);
    const size_t tile_row_bytes = size_t(TIFFTileRowSize(tiff));
    std::vector<uint8> tile(size_t(TIFFTileSize(tiff)));
    for (uint32_t row = 0; row < uint32_t(l.height) && ok; row += l.tile) {
        for (uint32_t column = 0; column < uint32_t(l.width) && ok; column += l.tile) {
            std::fill(tile.begin(), tile.end(), 0);
            const size_t offset = size_t(column) * l.samples * l.bits / 8;
            for (uint32_t y = 0; y < l.tile && row + y < uint32_t(l.height); y++)
                std::memcpy(&tile[y * tile_row_bytes], &picture[(row + y) * row_bytes + offset],
                            std::min(tile_row_bytes, row_bytes - offset));
            ok = TIFFWriteTile(tiff, tile.data(), column, row, 0, 0) > 0;
        }
    }
    TIFFClose(tiff);
    return ok;
}

// A GIF: a screen of screen_width x screen_height and one frame at (left, top) with the given palette
// indices (fill gives a row of frame_width bytes), transparent the colour index transparent (-1: none).
inline std::vector<uint8> MakeGif(int screen_width, int screen_height, int left, int top, int frame_width,
                                  int frame_height, int transparent, bool interlaced, const RowFiller& fill)
{
    std::vector<uint8> file;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &file,
        [](GifFileType* g, const GifByteType* data, int length) {
            auto* out = static_cast<std::vector<uint8>*>(g->UserData);
            out->insert(out->end(), data, data + length);
            return length;
        },
        &error);
    GifColorType colors[256];
    for (int i = 0; i < 256; i++)
        colors[i] = {GifByteType(i), GifByteType(255 - i), GifByteType(i * 7)};
    ColorMapObject* map = GifMakeMapObject(256, colors);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, screen_width, screen_height, 8, 0, map);
    if (transparent >= 0) {
        GraphicsControlBlock control{};
        control.TransparentColor = transparent;
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        GifByteType block[4];
        const size_t n = EGifGCBToExtension(&control, block);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), block);
    }
    EGifPutImageDesc(gif, left, top, frame_width, frame_height, interlaced, nullptr);
    std::vector<uint8> line(static_cast<size_t>(frame_width));
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < (interlaced ? 4 : 1); pass++) {
        for (int y = interlaced ? kStart[pass] : 0; y < frame_height; y += interlaced ? kStep[pass] : 1) {
            fill(y, line.data());
            EGifPutLine(gif, line.data(), frame_width);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return file;
}

inline void PutLe(std::vector<uint8>* out, uint32 value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out->push_back(uint8(value >> (8 * i)));
}

// An animated WebP: a canvas_width x canvas_height canvas and one frame of frame_width x frame_height
// pixels (B, G, R, A) at (left, top), which must be even. The frame is encoded lossless.
inline std::vector<uint8> MakeAnimatedWebp(int canvas_width, int canvas_height, int left, int top,
                                           int frame_width, int frame_height, const std::vector<uint8>& bgra)
{
    uint8_t* encoded = nullptr;
    const size_t encoded_size =
        WebPEncodeLosslessBGRA(bgra.data(), frame_width, frame_height, frame_width * 4, &encoded);
    // The still file is RIFF, size, WEBP, then the VP8L chunk: the frame's payload is that chunk.
    const std::vector<uint8> payload(encoded + 12, encoded + encoded_size);
    WebPFree(encoded);

    std::vector<uint8> body = {'W', 'E', 'B', 'P'};
    auto chunk = [&](const char* tag, const std::vector<uint8>& data) {
        body.insert(body.end(), tag, tag + 4);
        PutLe(&body, uint32(data.size()), 4);
        body.insert(body.end(), data.begin(), data.end());
        if (data.size() % 2 != 0)
            body.push_back(0);
    };
    std::vector<uint8> vp8x = {0x12, 0, 0, 0}; // animation and alpha
    PutLe(&vp8x, uint32(canvas_width - 1), 3);
    PutLe(&vp8x, uint32(canvas_height - 1), 3);
    chunk("VP8X", vp8x);
    std::vector<uint8> anim;
    PutLe(&anim, 0xff00ff00u, 4); // a green background, which decoders ignore
    PutLe(&anim, 0, 2);           // loop for ever
    chunk("ANIM", anim);
    std::vector<uint8> anmf;
    PutLe(&anmf, uint32(left / 2), 3);
    PutLe(&anmf, uint32(top / 2), 3);
    PutLe(&anmf, uint32(frame_width - 1), 3);
    PutLe(&anmf, uint32(frame_height - 1), 3);
    PutLe(&anmf, 100, 3); // duration
    anmf.push_back(0);    // blend, no disposal
    anmf.insert(anmf.end(), payload.begin(), payload.end());
    chunk("ANMF", anmf);
    std::vector<uint8> file = {'R', 'I', 'F', 'F'};
    PutLe(&file, uint32(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}
