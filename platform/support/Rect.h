/*
 * Stores a rectangle as its four edges and moves, shrinks, tests and combines it by plain
 * arithmetic on them. The setters and operations do not reorder or check the edges, so a result
 * can be invalid, and callers ask IsValid where that matters. The methods ending in Copy return a
 * new rectangle, while their namesakes change this one and return it for chaining.
 */
#pragma once

#include "platform/support/Point.h"

#include <algorithm>

// A rectangle in the kits' inclusive convention: (l, t, r, b) covers the pixels l..r and t..b, so
// BRect(0, 0, 99, 99) is 100 x 100 pixels and Width() is r - l, one less than the pixel count.
// A rectangle with right < left or bottom < top is invalid (empty).
class BRect {
public:
    float left = 0;
    float top = 0;
    // With left and top at 0, this makes a default rectangle invalid rather than one pixel in
    // size.
    float right = -1;
    float bottom = -1;

    constexpr BRect() = default;
    constexpr BRect(float l, float t, float r, float b)
        : left(l)
        , top(t)
        , right(r)
        , bottom(b)
    {
    }
    constexpr BRect(BPoint left_top, BPoint right_bottom)
        : left(left_top.x)
        , top(left_top.y)
        , right(right_bottom.x)
        , bottom(right_bottom.y)
    {
    }

    void Set(float l, float t, float r, float b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }

    constexpr float Width() const { return right - left; }
    constexpr float Height() const { return bottom - top; }
    // The cast drops the fraction: a width of 9.75 gives 9.
    constexpr int32_t IntegerWidth() const { return int32_t(right - left); }
    constexpr int32_t IntegerHeight() const { return int32_t(bottom - top); }
    constexpr bool IsValid() const { return left <= right && top <= bottom; }
    constexpr BPoint LeftTop() const { return BPoint(left, top); }
    constexpr BPoint RightBottom() const { return BPoint(right, bottom); }
    constexpr BPoint LeftBottom() const { return BPoint(left, bottom); }
    constexpr BPoint RightTop() const { return BPoint(right, top); }

    constexpr bool Contains(BPoint p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
    constexpr bool Contains(const BRect& r) const
    {
        return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
    }
    // Sharing an edge is enough, as edges are inclusive: (0, 0, 9, 9) meets (9, 0, 19, 9) in
    // column 9.
    constexpr bool Intersects(const BRect& r) const
    {
        return IsValid() && r.IsValid() && r.left <= right && r.right >= left && r.top <= bottom
               && r.bottom >= top;
    }

    BRect& OffsetBy(float dx, float dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    BRect& OffsetBy(BPoint d) { return OffsetBy(d.x, d.y); }
    // Moves all four edges by the same distance, so the size stays: (10, 10, 19, 19) moved to (0,
    // 0) is (0, 0, 9, 9).
    BRect& OffsetTo(float x, float y) { return OffsetBy(x - left, y - top); }
    BRect& OffsetTo(BPoint p) { return OffsetTo(p.x, p.y); }
    constexpr BRect OffsetByCopy(float dx, float dy) const { return BRect(left + dx, top + dy, right + dx, bottom + dy); }
    constexpr BRect OffsetToCopy(float x, float y) const { return OffsetByCopy(x - left, y - top); }
    // Both sides move, so the width falls by twice dx: (0, 0, 9, 9) inset by 2 is (2, 2, 7, 7).
    // Negative values grow it.
    BRect& InsetBy(float dx, float dy)
    {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    constexpr BRect InsetByCopy(float dx, float dy) const { return BRect(left + dx, top + dy, right - dx, bottom - dy); }

    // Intersection and union.
    constexpr BRect operator&(const BRect& r) const
    {
        // Rectangles that do not meet give an invalid result: (0, 0, 9, 9) and (20, 0, 29, 9) give
        // (20, 0, 9, 9).
        return BRect(std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
                     std::min(bottom, r.bottom));
    }
    constexpr BRect operator|(const BRect& r) const
    {
        return BRect(std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
                     std::max(bottom, r.bottom));
    }
    constexpr bool operator==(const BRect& r) const
    {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    constexpr bool operator!=(const BRect& r) const { return !(*this == r); }
};
