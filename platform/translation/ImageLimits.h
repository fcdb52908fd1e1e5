#pragma once

#include "platform/support/SupportDefs.h"

#include <cstddef>

// The limits every translator applies to a hostile or merely huge file, checked from the header before any
// pixel buffer exists.

// 256 megapixels (2^28) is the largest picture we decode: a 16384 x 16384 square, or a 50000 x 5000
// panorama. At four bytes a pixel it is exactly the byte limit below.
constexpr uint64 kMaxPixels = uint64(1) << 28;
// No single buffer a translator allocates, the bitmap or a decoder's working memory, may exceed 1 GiB.
constexpr size_t kMaxBitmapBytes = size_t(1) << 30;
// A side may be at most 2^24 pixels: BRect holds float edges, which count whole pixels exactly only up to
// there. Only the long side of a strip-shaped image can come near it.
constexpr int64 kMaxSide = int64(1) << 24;
// A compressed file cannot sensibly be larger than the largest bitmap; reading it would be the large
// allocation these limits are there to prevent.
constexpr size_t kMaxFileBytes = kMaxBitmapBytes;

// B_OK when a width x height bitmap of four bytes a pixel is within both limits; its byte size goes to
// *_bytes. B_BAD_VALUE for a zero or negative side, B_NO_MEMORY above a limit (kMaxSide included).
status_t CheckBitmapSize(int64 width, int64 height, size_t* _bytes = nullptr);

// *_product = a * b when it does not overflow and is within kMaxBitmapBytes; for a decoder's scratch rows
// and buffers.
status_t CheckBufferSize(size_t a, size_t b, size_t* _product);
