/*
 * Draws a push button and turns clicks and key presses into Invoke(). The three mouse handlers
 * only pass events to the tracking calls inherited from BControl; Draw() reads the pressed state
 * back through IsPressed(). Which button is the default is kept by the window, not here, so a
 * button outside a window is never the default.
 */
#include "platform/interface/Button.h"

#include "platform/interface/Window.h"

#include <cmath>

namespace {

constexpr float kMinimumWidth = 75;
constexpr float kHorizontalPadding = 20;
constexpr float kVerticalPadding = 12;
constexpr rgb_color kButtonFace = {232, 232, 232, 255};
constexpr rgb_color kPressedFace = {176, 176, 176, 255};

} // namespace

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message, uint32 resizing_mode,
                 uint32 flags)
    : BControl(frame, name, label, message, resizing_mode, flags)
{
}

BButton::~BButton() = default;

bool BButton::IsDefault() const
{
    return Window() != nullptr && Window()->DefaultButton() == this;
}

void BButton::MakeDefault(bool is_default)
{
    if (Window() == nullptr)
        return;
    // Clearing touches the window only if this button holds the default, so another button's
    // default survives.
    if (is_default)
        Window()->SetDefaultButton(this);
    else if (IsDefault())
        Window()->SetDefaultButton(nullptr);
}

void BButton::GetPreferredSize(float* width, float* height)
{
    font_height fh;
    GetFontHeight(&fh);
    // Either pointer may be null. A label 60.5 wide gives 81; one 40 wide gives the minimum, 75.
    if (width != nullptr)
        *width = std::max(kMinimumWidth, std::ceil(StringWidth(Label()) + kHorizontalPadding));
    if (height != nullptr)
        *height = std::ceil(fh.ascent + fh.descent + fh.leading) + kVerticalPadding;
}

void BButton::Draw(BRect)
{
    BRect r = Bounds();
    bool down = IsPressed();
    if (IsDefault()) {
        // The default button: a dark outer ring around the usual frame.
        SetHighColor(kDarkShadow);
        StrokeRect(r);
        r.InsetBy(1, 1);
    }
    // Outer frame, then the bevel: light above and to the left, shadow below and to the right
    // (the other way round while pressed).
    SetHighColor(kDarkShadow);
    StrokeRect(r);
    r.InsetBy(1, 1);
    SetHighColor(down ? kShadow : kLight);
    StrokeLine(r.LeftBottom(), r.LeftTop());
    StrokeLine(r.LeftTop(), r.RightTop());
    SetHighColor(down ? kLight : kShadow);
    // Starts one pixel down, and the next line ends one pixel in, so both corners keep the first
    // bevel colour.
    StrokeLine(r.RightTop() + BPoint(0, 1), r.RightBottom());
    StrokeLine(r.RightBottom(), r.LeftBottom() + BPoint(1, 0));
    r.InsetBy(1, 1);
    SetHighColor(down ? kPressedFace : kButtonFace);
    FillRect(r);

    font_height fh;
    GetFontHeight(&fh);
    // Fresh bounds, since r has shrunk by a further pixel for a default button; the label must not
    // shift with it.
    BRect b = Bounds();
    float text_width = StringWidth(Label());
    // Width() is one less than the pixels covered: 74 with text 40 wide gives floor(35 / 2) = 17.
    float x = std::floor(b.left + (b.Width() + 1 - text_width) / 2);
    float y = std::floor(b.top + (b.Height() + 1 - (fh.ascent + fh.descent)) / 2 + fh.ascent);
    SetHighColor(IsEnabled() ? make_color(0, 0, 0) : kDisabledText);
    SetLowColor(down ? kPressedFace : kButtonFace);
    DrawString(Label(), BPoint(x, y));
    if (IsFocus() && Window() != nullptr && Window()->IsActive()) {
        // The focus mark: a line under the label.
        SetHighColor(kFocusMark);
        StrokeLine(BPoint(x, y + 2), BPoint(x + std::ceil(text_width) - 1, y + 2));
    }
}

void BButton::MouseDown(BPoint)
{
    BeginTracking();
}

void BButton::MouseMoved(BPoint where, uint32, const BMessage*)
{
    FollowTracking(where);
}

void BButton::MouseUp(BPoint where)
{
    if (EndTracking(where))
        Invoke();
}

void BButton::KeyDown(const char* bytes, int32 num_bytes)
{
    // A disabled button leaves even Enter and space to BControl.
    if (IsEnabled() && num_bytes == 1 && (bytes[0] == B_ENTER || bytes[0] == B_SPACE)) {
        Invoke();
        return;
    }
    BControl::KeyDown(bytes, num_bytes);
}
