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
