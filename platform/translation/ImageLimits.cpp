/*
 * Checks picture and buffer sizes against the fixed limits with overflow-checked arithmetic, and
 * writes a result only on success.
 */
#include "platform/translation/ImageLimits.h"

status_t CheckBitmapSize(int64 width, int64 height, size_t* _bytes)
{
    if (width <= 0 || height <= 0)
        return B_BAD_VALUE;
    // Each side is checked first, so the pixel product below cannot overflow an int64.
    if (width > kMaxSide || height > kMaxSide || uint64(width) * uint64(height) > kMaxPixels)
        return B_NO_MEMORY;
    size_t bytes_per_row;
    size_t bytes;
    // A 16384 x 16384 picture takes 65536 bytes a row, exactly 2^30 in all, and still passes.
    if (__builtin_mul_overflow(size_t(width), size_t(4), &bytes_per_row)
        || __builtin_mul_overflow(bytes_per_row, size_t(height), &bytes) || bytes > kMaxBitmapBytes)
        return B_NO_MEMORY;
    if (_bytes != nullptr)
        *_bytes = bytes;
    return B_OK;
}

status_t CheckBufferSize(size_t a, size_t b, size_t* _product)
{
    size_t product;
    // A zero factor passes with product 0, unlike a zero side in CheckBitmapSize.
    if (__builtin_mul_overflow(a, b, &product) || product > kMaxBitmapBytes)
        return B_NO_MEMORY;
    *_product = product;
    return B_OK;
}
