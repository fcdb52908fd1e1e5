#include "platform/display/DisplayTypes.h"

#include <algorithm>
#include <chrono>
#include <cmath>

DisplayListener::~DisplayListener() = default;

PixelRect PixelRect::Intersect(const PixelRect& other) const
{
    // In 64 bits: x + width may exceed int32 for rectangles near the limits.
    int64 left = std::max<int64>(x, other.x);
    int64 top = std::max<int64>(y, other.y);
    int64 right = std::min<int64>(int64(x) + width, int64(other.x) + other.width);
    int64 bottom = std::min<int64>(int64(y) + height, int64(other.y) + other.height);
    if (right <= left || bottom <= top)
        return PixelRect{};
    return PixelRect{int32(left), int32(top), int32(right - left), int32(bottom - top)};
}

// Coordinates beyond this are clamped: no screen or surface is that large, and the clamp keeps the
// conversion to int32 defined for any float, infinities and NaN included.
static constexpr float kCoordinateLimit = float(1 << 28);

static int32 RoundEdge(float value)
{
    if (!(value > -kCoordinateLimit)) // also catches NaN
        return -int32(kCoordinateLimit);
    if (value > kCoordinateLimit)
        return int32(kCoordinateLimit);
    return int32(std::floor(value + 0.5f));
}

PixelRect PixelRectFromBRect(const BRect& rect)
{
    if (!rect.IsValid())
        return PixelRect{};
    int32 left = RoundEdge(rect.left);
    int32 top = RoundEdge(rect.top);
    int32 right = RoundEdge(rect.right + 1);
    int32 bottom = RoundEdge(rect.bottom + 1);
    if (right <= left || bottom <= top)
        return PixelRect{};
    return PixelRect{left, top, right - left, bottom - top};
}

BRect BRectFromPixelRect(const PixelRect& rect)
{
    return BRect(float(rect.x), float(rect.y), float(rect.x) + float(rect.width) - 1,
                 float(rect.y) + float(rect.height) - 1);
}

bigtime_t DisplayClockNow()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
