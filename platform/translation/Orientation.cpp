#include "platform/translation/Orientation.h"

#include <cstring>

int ReadExifOrientation(const uint8* data, size_t size)
{
    static constexpr uint8 kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (data == nullptr || size < sizeof(kExifHeader)
        || std::memcmp(data, kExifHeader, sizeof(kExifHeader)) != 0)
        return 0;
    // Offsets inside EXIF count from the start of its TIFF header.
    const uint8* tiff = data + sizeof(kExifHeader);
    const size_t n = size - sizeof(kExifHeader);
    if (n < 8)
        return 0;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        little = false;
    else
        return 0;
    // Callers check that [offset, offset + 2) or [offset, offset + 4) lies inside the payload.
    auto u16 = [&](size_t offset) {
        return little ? uint16(tiff[offset] | tiff[offset + 1] << 8)
                      : uint16(tiff[offset] << 8 | tiff[offset + 1]);
    };
    auto u32 = [&](size_t offset) {
        return little ? uint32(u16(offset)) | uint32(u16(offset + 2)) << 16
                      : uint32(u16(offset)) << 16 | uint32(u16(offset + 2));
    };
    if (u16(2) != 42)
        return 0;
    const size_t ifd = u32(4);
    if (ifd > n || n - ifd < 2)
        return 0;
    const size_t count = u16(ifd);
    constexpr size_t kEntrySize = 12;
    constexpr uint16 kOrientationTag = 0x0112;
    constexpr uint16 kShortType = 3;
    for (size_t i = 0; i < count; i++) {
        const size_t entry = ifd + 2 + i * kEntrySize; // at most 2^32 + 2 + 65535 * 12: no overflow
        if (entry > n || n - entry < kEntrySize)
            return 0;
        if (u16(entry) != kOrientationTag)
            continue;
        if (u16(entry + 2) != kShortType || u32(entry + 4) < 1)
            return 0;
        const int value = u16(entry + 8); // a SHORT with a count of one sits in the entry itself
        return value >= 1 && value <= 8 ? value : 0;
    }
    return 0;
}

void PlaceRows(const uint32* src, int32 width, int32 height, int32 first_row, int32 row_count,
               int orientation, uint32* dst)
{
    // The stored pixel (x, y) lands at dst[origin + x * step_x + y * step_y]; W and H are the upright sides.
    const ptrdiff_t w = width;
    const ptrdiff_t h = height;
    const ptrdiff_t up_w = SwapsSides(orientation) ? h : w;
    const ptrdiff_t up_h = SwapsSides(orientation) ? w : h;
    ptrdiff_t origin = 0;
    ptrdiff_t step_x = 1;
    ptrdiff_t step_y = up_w;
    switch (orientation) {
    case 2: // mirrored left to right
        origin = up_w - 1;
        step_x = -1;
        step_y = up_w;
        break;
    case 3: // turned half a turn
        origin = (up_h - 1) * up_w + up_w - 1;
        step_x = -1;
        step_y = -up_w;
        break;
    case 4: // mirrored top to bottom
        origin = (up_h - 1) * up_w;
        step_x = 1;
        step_y = -up_w;
        break;
    case 5: // mirrored along the main diagonal
        origin = 0;
        step_x = up_w;
        step_y = 1;
        break;
    case 6: // shown turned a quarter clockwise
        origin = up_w - 1;
        step_x = up_w;
        step_y = -1;
        break;
    case 7: // mirrored along the other diagonal
        origin = (up_h - 1) * up_w + up_w - 1;
        step_x = -up_w;
        step_y = -1;
        break;
    case 8: // shown turned a quarter counter-clockwise
        origin = (up_h - 1) * up_w;
        step_x = -up_w;
        step_y = 1;
        break;
    default: // 0 (no tag) and 1: as stored
        std::memcpy(dst + first_row * w, src, size_t(row_count) * size_t(width) * sizeof(uint32));
        return;
    }
    for (ptrdiff_t r = 0; r < row_count; r++) {
        const uint32* row = src + r * w;
        uint32* out = dst + origin + (first_row + r) * step_y;
        for (ptrdiff_t x = 0; x < w; x++)
            out[x * step_x] = row[x];
    }
}
