/*
 * Keeps an area as a list of rectangles that share no pixel, for whole-pixel coordinates. Include
 * and Exclude both rest on Subtract, which cuts one rectangle around another: Include cuts the new
 * rectangle by those already held, Exclude cuts those held by the given one. The queries walk the
 * list and depend on no order in it.
 */
#include "platform/interface/Region.h"

namespace {

// The parts of `from` outside `hole`: at most four rectangles, above, below, left and right.
void Subtract(BRect from, BRect hole, std::vector<BRect>* out)
{
    // The pieces above and below take the full width, those at the sides only the rows of the cut,
    // so none overlap. From 0,0-9,9 with the hole 3,3-5,5 come 0,0-9,2 above, 0,6-9,9 below,
    // 0,3-2,5 left and 6,3-9,5 right.
    BRect cut = from & hole;
    if (!cut.IsValid()) {
        out->push_back(from);
        return;
    }
    // Whole pixels: the inclusive edges of the pieces sit one pixel off the hole's.
    if (from.top < cut.top)
        out->push_back(BRect(from.left, from.top, from.right, cut.top - 1));
    if (cut.bottom < from.bottom)
        out->push_back(BRect(from.left, cut.bottom + 1, from.right, from.bottom));
    if (from.left < cut.left)
        out->push_back(BRect(from.left, cut.top, cut.left - 1, cut.bottom));
    if (cut.right < from.right)
        out->push_back(BRect(cut.right + 1, cut.top, from.right, cut.bottom));
}

} // namespace

void BRegion::Set(BRect rect)
{
    rects.clear();
    if (rect.IsValid())
        rects.push_back(rect);
}

void BRegion::Include(BRect rect)
{
    if (!rect.IsValid())
        return;
    // Keep the rectangles apart: add only the parts of the new one not covered yet.
    std::vector<BRect> pieces{rect};
    // Each rectangle held trims what the earlier ones left over. A new rectangle that is wholly
    // covered ends with no pieces, and the list stays as it is.
    for (const BRect& have : rects) {
        std::vector<BRect> rest;
        for (const BRect& piece : pieces)
            Subtract(piece, have, &rest);
        pieces.swap(rest);
    }
    rects.insert(rects.end(), pieces.begin(), pieces.end());
}

void BRegion::Include(const BRegion* region)
{
    if (region == nullptr)
        return;
    for (const BRect& rect : region->rects)
        Include(rect);
}

void BRegion::Exclude(BRect rect)
{
    std::vector<BRect> rest;
    for (const BRect& have : rects)
        Subtract(have, rect, &rest);
    rects.swap(rest);
}

void BRegion::IntersectWith(const BRegion* region)
{
    // A null region counts as empty and so empties this one. Neither list overlaps itself, so the
    // pairwise intersections do not overlap either.
    std::vector<BRect> both;
    if (region != nullptr) {
        for (const BRect& a : rects) {
            for (const BRect& b : region->rects) {
                if (BRect cut = a & b; cut.IsValid())
                    both.push_back(cut);
            }
        }
    }
    rects.swap(both);
}

bool BRegion::Contains(BPoint point) const
{
    for (const BRect& rect : rects) {
        if (rect.Contains(point))
            return true;
    }
    return false;
}

bool BRegion::Intersects(BRect rect) const
{
    for (const BRect& have : rects) {
        if (have.Intersects(rect))
            return true;
    }
    return false;
}

BRect BRegion::Frame() const
{
    // The union below starts from the first rectangle, which an empty region lacks.
    if (rects.empty())
        return BRect();
    BRect all = rects.front();
    for (const BRect& rect : rects)
        all = all | rect;
    return all;
}

BRect BRegion::RectAt(int32 index) const
{
    // Include and Exclude may split or reorder the rectangles, so an index holds only until the
    // next change.
    return index >= 0 && size_t(index) < rects.size() ? rects[size_t(index)] : BRect();
}

void BRegion::OffsetBy(float dx, float dy)
{
    for (BRect& rect : rects)
        rect.OffsetBy(dx, dy);
}
