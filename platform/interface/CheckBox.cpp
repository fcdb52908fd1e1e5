/*
 * Draws a small square with a label and flips a two-state value on a click or on Space. The mouse
 * handlers forward to the base class's press tracking, which repaints as the press changes and
 * decides at release whether the click counts. Both input paths meet in Toggle, which sets the
 * value and then sends the message.
 */
#include "platform/interface/CheckBox.h"

#include "platform/app/Message.h"
#include "platform/interface/Window.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kBoxSize = 12; // the box, frame included, in pixels a side
constexpr float kBoxLeft = 1;
constexpr float kLabelGap = 6; // between the box and the label
constexpr rgb_color kBoxFace = {255, 255, 255, 255};
constexpr rgb_color kPressedFace = {200, 200, 200, 255};
constexpr rgb_color kMark = {0, 0, 0, 255};

} // namespace

BCheckBox::BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
                     uint32 resizing_mode, uint32 flags)
    : BControl(frame, name, label, message, resizing_mode, flags)
{
}

BCheckBox::~BCheckBox() = default;

BRect BCheckBox::BoxFrame() const
{
    // The box sits at the left, in the middle of the line of text.
    font_height fh;
    GetFontHeight(&fh);
    float line = std::ceil(fh.ascent + fh.descent);
    BRect b = Bounds();
    // Bounds 16 pixels high from 0 and a 12-pixel line leave min(16, 16) - 12 = 4 spare pixels, so
    // top is 2 and the box covers rows 2 to 13. In a view lower than the box, the max below keeps
    // its top edge visible.
    float top = std::floor(b.top + (std::min(b.Height() + 1, line + 4) - kBoxSize) / 2);
    return BRect(kBoxLeft, std::max(top, b.top), kBoxLeft + kBoxSize - 1,
                 std::max(top, b.top) + kBoxSize - 1);
}

void BCheckBox::Draw(BRect)
{
    BRect box = BoxFrame();
    // Sunken like a text field: shadow above and to the left, light below and to the right.
    SetHighColor(kShadow);
    StrokeLine(box.LeftBottom(), box.LeftTop());
    StrokeLine(box.LeftTop(), box.RightTop());
    SetHighColor(kLight);
    // Starts a pixel down, and the next line stops a pixel short, so the corners shared with the
    // shadow keep its colour.
    StrokeLine(box.RightTop() + BPoint(0, 1), box.RightBottom());
    StrokeLine(box.RightBottom(), box.LeftBottom() + BPoint(1, 0));
    BRect inner = box.InsetByCopy(1, 1);
    SetHighColor(kDarkShadow);
    StrokeRect(inner);
    inner.InsetBy(1, 1);
    SetHighColor(IsPressed() ? kPressedFace : kBoxFace);
    FillRect(inner);
    if (Value() == B_CONTROL_ON) {
        // The tick: a cross two pixels thick.
        BRect m = inner.InsetByCopy(1, 1);
        SetHighColor(IsEnabled() ? kMark : kDisabledText);
        StrokeLine(m.LeftTop(), m.RightBottom());
        StrokeLine(m.LeftTop() + BPoint(1, 0), m.RightBottom() - BPoint(0, 1));
        StrokeLine(m.LeftBottom(), m.RightTop());
        StrokeLine(m.LeftBottom() + BPoint(1, 0), m.RightTop() + BPoint(0, 1));
    }

    font_height fh;
    GetFontHeight(&fh);
    float x = box.right + 1 + kLabelGap;
    // Centres the text on the box, then steps down to the baseline: top 2, ascent 9 and descent 3
    // give 2 + 0 + 9 = 11.
    float y = std::floor(box.top + (kBoxSize - (fh.ascent + fh.descent)) / 2 + fh.ascent);
    SetHighColor(IsEnabled() ? make_color(0, 0, 0) : kDisabledText);
    DrawString(Label(), BPoint(x, y));
    if (IsFocus() && Window() != nullptr && Window()->IsActive()) {
        // The focus mark: a line under the label.
        SetHighColor(kFocusMark);
        StrokeLine(BPoint(x, y + 2), BPoint(x + std::ceil(StringWidth(Label())) - 1, y + 2));
    }
}

void BCheckBox::MouseDown(BPoint)
{
    BeginTracking();
}

void BCheckBox::MouseMoved(BPoint where, uint32, const BMessage*)
{
    FollowTracking(where);
}

void BCheckBox::MouseUp(BPoint where)
{
    if (EndTracking(where))
        Toggle();
}

void BCheckBox::KeyDown(const char* bytes, int32 num_bytes)
{
    // Toggle does not test the enabled state, so the key path does it here; for the mouse,
    // BeginTracking does.
    if (IsEnabled() && num_bytes == 1 && bytes[0] == B_SPACE) {
        Toggle();
        return;
    }
    BControl::KeyDown(bytes, num_bytes);
}

void BCheckBox::Toggle()
{
    // The value must change first, because Invoke copies it into the message. The box stays
    // toggled even if Invoke fails, as it does with no message set.
    SetValue(Value() == B_CONTROL_ON ? B_CONTROL_OFF : B_CONTROL_ON);
    (void)Invoke();
}

void BCheckBox::GetPreferredSize(float* width, float* height)
{
    font_height fh;
    GetFontHeight(&fh);
    // Either pointer may be null. A label 40.3 pixels wide gives 1 + 12 + 6 + 41 + 1 = 61.
    if (width != nullptr)
        *width = kBoxLeft + kBoxSize + kLabelGap + std::ceil(StringWidth(Label())) + 1;
    if (height != nullptr)
        *height = std::max(kBoxSize, std::ceil(fh.ascent + fh.descent + fh.leading)) + 2;
}
