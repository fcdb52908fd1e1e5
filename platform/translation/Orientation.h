#pragma once

// Private to the translation kit: EXIF orientation, and writing a decoded strip of rows into an upright
// bitmap.

#include "platform/support/SupportDefs.h"

#include <cstddef>

// The value of the EXIF Orientation tag (1..8) in an APP1 payload that starts with "Exif\0\0", or 0 when it
// is absent, out of range or the payload is damaged.
//
// A reader of our own for the one tag rather than libexif: it is forty lines that check every offset against
// the payload, cost no dependency, and are fuzzed with the JPEG translator; libexif would parse every tag and
// maker note of every photo only for us to read one short.
int ReadExifOrientation(const uint8* data, size_t size);

// One entry of a TIFF directory: its type, count and where its four-byte value field sits.
struct TiffEntry {
    uint16 type;
    uint32 count;
    size_t value_offset; // from the start of the TIFF header
};

// A bounds-checked reader of the TIFF structure that EXIF (APP1, after "Exif\0\0") and MPF (APP2, after
// "MPF\0") both carry: a byte order, 42, and directories of 12-byte entries whose offsets count from the
// header's first byte. Every read checks its bytes against the payload; a damaged one reads as absent.
class TiffReader {
public:
    // False unless tiff starts with a valid TIFF header ("II" or "MM", then 42).
    bool SetTo(const uint8* tiff, size_t size);

    bool Read16(size_t offset, uint16* _value) const;
    bool Read32(size_t offset, uint32* _value) const;
    // The offset of the first directory, as the header gives it (unchecked).
    size_t FirstDirectory() const { return first; }
    // The first entry of the directory at ifd with this tag; false when there is none or the directory
    // runs past the payload before it.
    bool FindEntry(size_t ifd, uint16 tag, TiffEntry* _entry) const;
    // The offset of the directory after the one at ifd (0 for none); false when ifd is damaged.
    bool NextDirectory(size_t ifd, size_t* _next) const;

private:
    const uint8* data = nullptr;
    size_t size = 0;
    bool little = false;
    size_t first = 0;
};

// Orientations 5 to 8 turn the picture a quarter, so its upright width is the stored height.
inline bool SwapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// Writes rows [first_row, first_row + row_count) of a stored width x height picture of 32-bit pixels (src,
// one packed row after another) to their upright place in dst, a packed bitmap of the upright size.
// Orientation 0 or 1 copies; 2 to 8 mirror and turn as EXIF defines them.
void PlaceRows(const uint32* src, int32 width, int32 height, int32 first_row, int32 row_count,
               int orientation, uint32* dst);
