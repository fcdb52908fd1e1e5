#pragma once

#include "platform/support/Rect.h"
#include "platform/support/SupportDefs.h"

#include <vector>

// An area made of rectangles that do not overlap, in the kits' inclusive convention.
class BRegion {
public:
    BRegion() = default;
    explicit BRegion(BRect rect) { Set(rect); }

    void Set(BRect rect);
    void MakeEmpty() { rects.clear(); }
    void Include(BRect rect);
    void Include(const BRegion* region);
    void Exclude(BRect rect);
    void IntersectWith(const BRegion* region);

    bool Contains(BPoint point) const;
    bool Intersects(BRect rect) const;
    BRect Frame() const;
    int32 CountRects() const { return int32(rects.size()); }
    BRect RectAt(int32 index) const;
    void OffsetBy(float dx, float dy);

private:
    std::vector<BRect> rects;
};
