#pragma once

// Builds BMP files byte by byte, for the variants ImageMagick does not write and for damaged headers.

#include "platform/support/GraphicsDefs.h"
#include "platform/support/SupportDefs.h"

#include <vector>

struct BmpLayout {
    uint32 header_size = 40; // 12 (core), 40 (info), 56 (V3), 108 (V4), 124 (V5)
    int32 width = 0;
    int32 height = 0; // negative: top-down
    uint16 bits_per_pixel = 24;
    uint32 compression = 0;
    uint32 colors_used = 0;
    std::vector<uint32> masks;      // R, G, B[, A]: in the header from 56 bytes on, after it for 40
    std::vector<rgb_color> palette; // 4 bytes an entry, 3 for the core header
    std::vector<uint8> pixels;      // as stored: rows padded to 4 bytes, bottom-up unless height < 0
    int32 pixel_offset_adjust = 0;  // added to the correct offset, to point it elsewhere
};

inline void Put16(std::vector<uint8>* out, uint32 v)
{
    out->push_back(uint8(v));
    out->push_back(uint8(v >> 8));
}

inline void Put32(std::vector<uint8>* out, uint32 v)
{
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

inline std::vector<uint8> MakeBmp(const BmpLayout& l)
{
    std::vector<uint8> header;
    Put32(&header, l.header_size);
    if (l.header_size == 12) {
        Put16(&header, uint32(l.width));
        Put16(&header, uint32(l.height));
        Put16(&header, 1);
        Put16(&header, l.bits_per_pixel);
    } else {
        Put32(&header, uint32(l.width));
        Put32(&header, uint32(l.height));
        Put16(&header, 1);
        Put16(&header, l.bits_per_pixel);
        Put32(&header, l.compression);
        Put32(&header, uint32(l.pixels.size()));
        Put32(&header, 2835);
        Put32(&header, 2835);
        Put32(&header, l.colors_used);
        Put32(&header, 0);
        if (l.header_size > 40) {
            for (size_t i = 0; i < 4; i++)
                Put32(&header, i < l.masks.size() ? l.masks[i] : 0);
        }
        header.resize(l.header_size, 0);
        if (l.header_size == 40) {
            for (uint32 m : l.masks)
                Put32(&header, m);
        }
    }
    for (const rgb_color& c : l.palette) {
        header.push_back(c.blue);
        header.push_back(c.green);
        header.push_back(c.red);
        if (l.header_size != 12)
            header.push_back(0);
    }
    std::vector<uint8> file = {'B', 'M'};
    const uint32 offset = uint32(14 + header.size());
    Put32(&file, uint32(offset + l.pixels.size()));
    Put32(&file, 0);
    Put32(&file, uint32(int64(offset) + l.pixel_offset_adjust));
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), l.pixels.begin(), l.pixels.end());
    return file;
}
