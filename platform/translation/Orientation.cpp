/*
 * Reads the EXIF orientation out of a TIFF structure and moves stored pixels to their upright
 * place. SetTo fixes the byte order and the first directory's offset, which the other reads depend
 * on, so it must succeed before they are used. FindEntry and NextDirectory then walk directories
 * through Read16 and Read32, which do the bounds checks. PlaceRows is separate: it takes the
 * orientation number and turns it into a start index and two strides.
 */
#include "platform/translation/Orientation.h"

#include <cstring>

bool TiffReader::SetTo(const uint8* tiff, size_t tiff_size)
{
    data = tiff;
    size = tiff_size;
    if (tiff == nullptr || tiff_size < 8)
        return false;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        little = false;
    else
        return false;
    uint16 magic;
    uint32 ifd;
    // The byte order has to be set by now, since both reads use it.
    if (!Read16(2, &magic) || magic != 42 || !Read32(4, &ifd))
        return false;
    first = ifd;
    return true;
}

bool TiffReader::Read16(size_t offset, uint16* _value) const
{
    // The offset is compared first so that the subtraction cannot wrap: with size 10, offset 9
    // leaves 1 byte and fails, and offset 11 never reaches the subtraction.
    if (offset > size || size - offset < 2)
        return false;
    const uint8* p = data + offset;
    *_value = little ? uint16(p[0] | p[1] << 8) : uint16(p[0] << 8 | p[1]);
    return true;
}

bool TiffReader::Read32(size_t offset, uint32* _value) const
{
    uint16 a, b;
    // Two halves joined in byte order: 01 02 03 04 read as little-endian gives a = 0x0201, b =
    // 0x0403 and the value 0x04030201.
    if (!Read16(offset, &a) || !Read16(offset + 2, &b))
        return false;
    *_value = little ? uint32(a) | uint32(b) << 16 : uint32(a) << 16 | uint32(b);
    return true;
}

static constexpr size_t kEntrySize = 12;

bool TiffReader::FindEntry(size_t ifd, uint16 tag, TiffEntry* _entry) const
{
    uint16 count;
    if (!Read16(ifd, &count))
        return false;
    for (size_t i = 0; i < count; i++) {
        const size_t entry = ifd + 2 + i * kEntrySize; // at most 2^32 + 2 + 65535 * 12: no overflow
        uint16 entry_tag = 0, type = 0;
        uint32 value_count = 0;
        // Checked per entry, not for the whole directory, so a tag ahead of a cut is still found.
        // It also covers the three reads below, whose results are therefore ignored.
        if (entry > size || size - entry < kEntrySize)
            return false;
        Read16(entry, &entry_tag);
        if (entry_tag != tag)
            continue;
        Read16(entry + 2, &type);
        Read32(entry + 4, &value_count);
        *_entry = TiffEntry{type, value_count, entry + 8};
        return true;
    }
    return false;
}

bool TiffReader::NextDirectory(size_t ifd, size_t* _next) const
{
    uint16 count;
    uint32 next;
    // The link follows the last entry: a directory at 8 with 2 entries has it at 8 + 2 + 24 = 34.
    if (!Read16(ifd, &count) || !Read32(ifd + 2 + size_t(count) * kEntrySize, &next))
        return false;
    *_next = next;
    return true;
}

int ReadExifOrientation(const uint8* data, size_t size)
{
    static constexpr uint8 kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (data == nullptr || size < sizeof(kExifHeader)
        || std::memcmp(data, kExifHeader, sizeof(kExifHeader)) != 0)
        return 0;
    // Offsets inside EXIF count from the start of its TIFF header.
    TiffReader tiff;
    if (!tiff.SetTo(data + sizeof(kExifHeader), size - sizeof(kExifHeader)))
        return 0;
    constexpr uint16 kOrientationTag = 0x0112;
    constexpr uint16 kShortType = 3;
    TiffEntry entry;
    if (!tiff.FindEntry(tiff.FirstDirectory(), kOrientationTag, &entry))
        return 0;
    uint16 value;
    if (entry.type != kShortType || entry.count < 1 || !tiff.Read16(entry.value_offset, &value))
        return 0; // a SHORT with a count of one sits in the entry itself
    return value >= 1 && value <= 8 ? value : 0;
}

// src starts at the strip's own first row, while dst is the whole bitmap, so strips can be placed
// in any order.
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
        // A stored 3 x 2 picture becomes 2 x 3: origin 1, step_x 2, step_y -1. Pixel (0, 0) lands
        // at 1, the top right, and (2, 1) at 1 + 4 - 1 = 4, the bottom left.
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
        // Rows keep their width here, so the strip is one contiguous block.
        std::memcpy(dst + first_row * w, src, size_t(row_count) * size_t(width) * sizeof(uint32));
        return;
    }
    for (ptrdiff_t r = 0; r < row_count; r++) {
        const uint32* row = src + r * w;
        // Signed arithmetic throughout, because the steps may be negative.
        uint32* out = dst + origin + (first_row + r) * step_y;
        for (ptrdiff_t x = 0; x < w; x++)
            out[x * step_x] = row[x];
    }
}
