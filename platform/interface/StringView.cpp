/*
 * Draws one line of text centred in the view's height and placed left, right or centre, with both
 * background colours taken from the parent when the view is attached. New text or a new alignment
 * only invalidates the view, and positions are worked out afresh at each draw.
 */
#include "platform/interface/StringView.h"

#include <cmath>

BStringView::BStringView(BRect frame, const char* name, const char* text, uint32 resizing_mode, uint32 flags)
    : BView(frame, name, resizing_mode, flags)
    , text(text != nullptr ? text : "")
{
}

BStringView::~BStringView() = default;

void BStringView::AttachedToWindow()
{
    if (Parent() != nullptr) {
        SetViewColor(Parent()->ViewColor());
        SetLowColor(Parent()->ViewColor());
    }
}

void BStringView::Draw(BRect)
{
    if (text.empty())
        return;
    font_height fh;
    GetFontHeight(&fh);
    BRect b = Bounds();
    float width = StringWidth(text.c_str());
    float x = b.left;
    // Bounds are inclusive, so the pixel width is Width() + 1. With bounds 0 to 99 and text 40
    // wide, right alignment starts at 60 and centring at 30.
    if (align == B_ALIGN_RIGHT)
        x = b.right + 1 - width;
    else if (align == B_ALIGN_CENTER)
        x = b.left + (b.Width() + 1 - width) / 2;
    // The line sits in the middle of the view's height.
    float y = std::floor(b.top + (b.Height() + 1 - (fh.ascent + fh.descent)) / 2 + fh.ascent);
    DrawString(text.c_str(), BPoint(std::floor(x), y));
}

void BStringView::GetPreferredSize(float* width, float* height)
{
    font_height fh;
    GetFontHeight(&fh);
    if (width != nullptr)
        *width = std::ceil(StringWidth(text.c_str()));
    if (height != nullptr)
        *height = std::ceil(fh.ascent + fh.descent + fh.leading);
}

void BStringView::SetText(const char* new_text)
{
    text = new_text != nullptr ? new_text : "";
    Invalidate();
}

void BStringView::SetAlignment(alignment flag)
{
    align = flag;
    Invalidate();
}
