#include "platform/interface/Bitmap.h"

#include "platform/interface/ViewHost.h"

#include <cmath>
#include <cstring>

// BitsLength() is an int32, so no bitmap may hold more than INT32_MAX bytes. The translators refuse much
// smaller images long before this; the check here protects every other caller.
static bool PixelCount(float low, float high, int32* count)
{
    if (!std::isfinite(low) || !std::isfinite(high) || high < low)
        return false;
    // The kits' inclusive convention: (0, 99) covers 100 pixels. Round as the kits do for fractional edges.
    double pixels = std::floor(double(high) + 0.5) - std::floor(double(low) + 0.5) + 1;
    if (pixels < 1 || pixels > double(INT32_MAX))
        return false;
    *count = int32(pixels);
    return true;
}

static bool SupportedSpace(color_space space)
{
    return space == B_RGB32 || space == B_RGBA32 || space == B_RGB32_BIG;
}

// need_contiguous asks for physically contiguous memory, which only mattered to drivers on the original
// platform; ordinary process memory serves every use here.
BBitmap::BBitmap(BRect frame, color_space depth, bool accepts, bool /*need_contiguous*/)
{
    Init(frame, depth, accepts, 0, 0);
}

BBitmap::BBitmap(BRect frame, color_space depth, int32 stored_width, int32 stored_height)
{
    if (stored_width < 1 || stored_height < 1) {
        status = B_BAD_VALUE;
        return;
    }
    Init(frame, depth, false, stored_width, stored_height);
}

// stored_width and stored_height 0 store the full size.
void BBitmap::Init(BRect frame, color_space depth, bool accepts, int32 stored_width, int32 stored_height)
{
    space = depth;
    accepts_views = accepts;
    if (!SupportedSpace(space) || !PixelCount(frame.left, frame.right, &full_width)
        || !PixelCount(frame.top, frame.bottom, &full_height) || stored_width > full_width
        || stored_height > full_height) {
        status = B_BAD_VALUE;
        return;
    }
    width = stored_width > 0 ? stored_width : full_width;
    height = stored_height > 0 ? stored_height : full_height;
    bounds = BRect(0, 0, float(full_width - 1), float(full_height - 1));
    status = Allocate();
}

BBitmap::BBitmap(const BBitmap& other)
    : status(other.status)
    , bounds(other.bounds)
    , space(other.space)
    , accepts_views(other.accepts_views)
    , width(other.width)
    , height(other.height)
    , full_width(other.full_width)
    , full_height(other.full_height)
{
    if (status != B_OK)
        return;
    status = Allocate();
    if (status == B_OK)
        std::memcpy(bits.get(), other.bits.get(), size_t(bits_length));
}

BBitmap::~BBitmap() = default;

status_t BBitmap::Allocate()
{
    int32 row;
    int32 length;
    if (__builtin_mul_overflow(width, int32(4), &row) || __builtin_mul_overflow(row, height, &length))
        return B_NO_MEMORY;
    // calloc rather than new[]: large blocks come straight from mmap already zeroed, so a 48 MB photo does
    // not pay for clearing memory the decoder overwrites at once.
    bits.reset(static_cast<uint8*>(std::calloc(size_t(length), 1)));
    if (!bits)
        return B_NO_MEMORY;
    bytes_per_row = row;
    bits_length = length;
    return B_OK;
}
