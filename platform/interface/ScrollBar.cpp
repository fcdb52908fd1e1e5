/*
 * Turns presses, knob drags and wheel turns into a value between min and max and scrolls the
 * target view to match. User input goes through SetValue, which stores the value, asks for a
 * redraw and calls ValueChanged to move the target; SetRange calls ValueChanged itself when it has
 * to move the value. Drawing and hit testing share ArrowSize and KnobFrame, so a press lands on
 * what is shown. Bar and target point at each other, and SetTarget keeps both ends in step.
 */
#include "platform/interface/ScrollBar.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/interface/Window.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr rgb_color kTrough = {200, 200, 200, 255};
constexpr rgb_color kKnob = {232, 232, 232, 255};
constexpr rgb_color kFrame = {96, 96, 96, 255};
constexpr rgb_color kLight = {255, 255, 255, 255};
constexpr rgb_color kShadow = {152, 152, 152, 255};
constexpr rgb_color kArrow = {0, 0, 0, 255};
constexpr rgb_color kDisabledArrow = {152, 152, 152, 255};
constexpr float kMinimumKnob = 15;

} // namespace

// Inside the initializer list min and max name the parameters, not the members. A max below min is
// raised to min, which leaves an empty range: no knob is drawn and presses do nothing.
BScrollBar::BScrollBar(BRect frame, const char* name, BView* target, float min, float max,
                       orientation direction)
    : BView(frame, name,
            direction == B_VERTICAL ? B_FOLLOW_RIGHT | B_FOLLOW_TOP_BOTTOM : B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM,
            B_WILL_DRAW | B_FRAME_EVENTS)
    , direction(direction)
    , min(min)
    , max(std::max(min, max))
    , value(min)
{
    SetViewColor(kTrough);
    SetTarget(target);
}

BScrollBar::~BScrollBar()
{
    // Clears the target's pointer to this bar. A bare nullptr would fit both overloads of
    // SetTarget, hence the cast.
    SetTarget(static_cast<BView*>(nullptr));
}

void BScrollBar::SetTarget(BView* new_target)
{
    // The old target is changed only if it still names this bar; another bar may have taken the
    // place since and must keep it.
    if (target != nullptr) {
        if (direction == B_VERTICAL && target->vertical_bar == this)
            target->vertical_bar = nullptr;
        if (direction == B_HORIZONTAL && target->horizontal_bar == this)
            target->horizontal_bar = nullptr;
    }
    target = new_target;
    if (target != nullptr) {
        if (direction == B_VERTICAL)
            target->vertical_bar = this;
        else
            target->horizontal_bar = this;
    }
}

void BScrollBar::SetTarget(const char* name)
{
    // Outside a window there is no view tree to search, so the call just detaches the bar.
    SetTarget(Window() != nullptr ? Window()->FindView(name) : nullptr);
}

void BScrollBar::SetValue(float new_value)
{
    // Rounding comes before clamping so that a fractional limit can be reached: with max 10.5, a
    // value of 10.7 rounds to 11 and ends at 10.5.
    new_value = std::clamp(std::round(new_value), min, max);
    if (new_value == value)
        return;
    // Stored before ValueChanged runs: should scrolling the target set this bar to the same value
    // again, that call stops at the check above.
    value = new_value;
    Invalidate();
    ValueChanged(value);
}

void BScrollBar::ValueChanged(float new_value)
{
    if (target == nullptr)
        return;
    // Only the bar's own axis is replaced; the other keeps the target's present position.
    BPoint where = target->Bounds().LeftTop();
    if (direction == B_VERTICAL)
        where.y = new_value;
    else
        where.x = new_value;
    target->ScrollTo(where);
}

void BScrollBar::SetRange(float new_min, float new_max)
{
    min = new_min;
    max = std::max(new_min, new_max);
    Invalidate();
    // The target scrolls only if the new range pushes the value. When 0 to 100 shrinks to 0 to 50,
    // a value of 80 becomes 50 and scrolls, while 30 stays put.
    float clamped = std::clamp(value, min, max);
    if (clamped != value) {
        value = clamped;
        ValueChanged(value);
    }
}

void BScrollBar::GetRange(float* out_min, float* out_max) const
{
    if (out_min != nullptr)
        *out_min = min;
    if (out_max != nullptr)
        *out_max = max;
}

void BScrollBar::SetSteps(float new_small, float new_large)
{
    small_step = new_small;
    large_step = new_large;
}

void BScrollBar::GetSteps(float* out_small, float* out_large) const
{
    if (out_small != nullptr)
        *out_small = small_step;
    if (out_large != nullptr)
        *out_large = large_step;
}

void BScrollBar::SetProportion(float new_proportion)
{
    // A result of 0 makes KnobFrame size the knob from the large step instead.
    proportion = std::clamp(new_proportion, 0.0f, 1.0f);
    Invalidate();
}

float BScrollBar::ArrowSize() const
{
    // The arrow buttons are squares as wide as the bar is thick. Bounds are inclusive, so a Width
    // of 14 means 15 pixels.
    return direction == B_VERTICAL ? Bounds().Width() + 1 : Bounds().Height() + 1;
}

float BScrollBar::Length() const
{
    // The track between the arrows: a bar 200 long and 15 thick leaves 170. One too short for both
    // arrows gets 0, not a negative length.
    float whole = direction == B_VERTICAL ? Bounds().Height() + 1 : Bounds().Width() + 1;
    return std::max(0.0f, whole - 2 * ArrowSize());
}

BRect BScrollBar::KnobFrame() const
{
    BRect b = Bounds();
    float arrow = ArrowSize();
    float length = Length();
    float range = max - min;
    // Without a proportion, the knob shows how much of the whole one large step is.
    float share = proportion > 0 ? proportion : (range > 0 ? large_step / (range + large_step) : 1);
    // The inner min keeps the lower limit from passing the upper one on a short track, which
    // std::clamp requires. With length 170, range 0 to 300, a large step of 100 and no proportion,
    // the share is 100 / 400 and the knob 42 pixels. At value 150 the offset is 128 * 150 / 300 =
    // 64.
    float knob = std::clamp(std::floor(length * share), std::min(kMinimumKnob, length), length);
    float offset = range > 0 ? std::floor((length - knob) * (value - min) / range) : 0;
    if (direction == B_VERTICAL)
        return BRect(b.left, b.top + arrow + offset, b.right, b.top + arrow + offset + knob - 1);
    return BRect(b.left + arrow + offset, b.top, b.left + arrow + offset + knob - 1, b.bottom);
}

void BScrollBar::Draw(BRect)
{
    BRect b = Bounds();
    SetHighColor(kFrame);
    StrokeRect(b);
    float arrow = ArrowSize();
    bool enabled = max > min;
    // The two arrow buttons.
    for (int end = 0; end < 2; end++) {
        BRect box = direction == B_VERTICAL
                        ? (end == 0 ? BRect(b.left, b.top, b.right, b.top + arrow - 1)
                                    : BRect(b.left, b.bottom - arrow + 1, b.right, b.bottom))
                        : (end == 0 ? BRect(b.left, b.top, b.left + arrow - 1, b.bottom)
                                    : BRect(b.right - arrow + 1, b.top, b.right, b.bottom));
        SetHighColor(kKnob);
        FillRect(box.InsetByCopy(1, 1));
        SetHighColor(kFrame);
        StrokeRect(box);
        SetHighColor(enabled ? kArrow : kDisabledArrow);
        float cx = std::floor((box.left + box.right) / 2);
        float cy = std::floor((box.top + box.bottom) / 2);
        // Four lines, 1, 3, 5 and 7 pixels long, build a triangle with its tip towards the bar's
        // end. For the first button along runs from -1.5 to 1.5; the second mirrors it.
        for (int i = 0; i < 4; i++) {
            float half = float(i);
            float along = (end == 0 ? -1.5f : 1.5f) + (end == 0 ? float(i) : -float(i));
            if (direction == B_VERTICAL)
                StrokeLine(BPoint(cx - half, cy + along), BPoint(cx + half, cy + along));
            else
                StrokeLine(BPoint(cx + along, cy - half), BPoint(cx + along, cy + half));
        }
    }
    // With nothing to scroll or no track left, only the arrows show.
    if (!enabled || Length() <= 0)
        return;
    BRect knob = KnobFrame();
    SetHighColor(kKnob);
    FillRect(knob);
    SetHighColor(kFrame);
    StrokeRect(knob);
    knob.InsetBy(1, 1);
    SetHighColor(kLight);
    StrokeLine(knob.LeftBottom(), knob.LeftTop());
    StrokeLine(knob.LeftTop(), knob.RightTop());
    SetHighColor(kShadow);
    StrokeLine(knob.RightTop(), knob.RightBottom());
    StrokeLine(knob.RightBottom(), knob.LeftBottom());
}

void BScrollBar::MouseDown(BPoint where)
{
    if (max <= min)
        return;
    float at = Along(where);
    float start = direction == B_VERTICAL ? Bounds().top : Bounds().left;
    float end = direction == B_VERTICAL ? Bounds().bottom : Bounds().right;
    float arrow = ArrowSize();
    BRect knob = KnobFrame();
    float knob_start = Along(knob.LeftTop());
    float knob_end = Along(knob.RightBottom());
    // On a bar from 0 to 199 with arrows of 15, the first arrow takes 0 to 14 and the second 185
    // to 199. Presses between them page towards the pointer, or start a drag on the knob.
    if (at < start + arrow) {
        SetValue(value - small_step);
    } else if (at > end - arrow) {
        SetValue(value + small_step);
    } else if (at < knob_start) {
        SetValue(value - large_step);
    } else if (at > knob_end) {
        SetValue(value + large_step);
    } else {
        dragging = true;
        // The drag is measured from the press, not from the last move, so SetValue's rounding does
        // not add up along the way.
        drag_start = at;
        drag_value = value;
    }
}

void BScrollBar::MouseMoved(BPoint where, uint32, const BMessage*)
{
    if (!dragging)
        return;
    // The pixels the knob can move. With a track of 170 and a knob of 42 that is 128, so 64 pixels
    // over a range of 300 change the value by 150. A knob that fills the track leaves 0, which
    // must not reach the division.
    float travel = Length() - (Along(KnobFrame().RightBottom()) - Along(KnobFrame().LeftTop()) + 1);
    if (travel <= 0)
        return;
    SetValue(drag_value + (Along(where) - drag_start) * (max - min) / travel);
}

void BScrollBar::MouseUp(BPoint)
{
    dragging = false;
}

void BScrollBar::MessageReceived(BMessage* message)
{
    // One unit of delta is one small step. A turn along this axis is used up even at the end of
    // the range; one without movement on it goes on to BView.
    if (message->what == B_MOUSE_WHEEL_CHANGED && target != nullptr) {
        float delta = 0;
        message->FindFloat(direction == B_VERTICAL ? "be:wheel_delta_y" : "be:wheel_delta_x", &delta);
        if (delta != 0) {
            SetValue(value + delta * small_step);
            return;
        }
    }
    BView::MessageReceived(message);
}
