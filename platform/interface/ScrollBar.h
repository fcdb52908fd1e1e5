#pragma once

#include "platform/interface/View.h"

constexpr float B_V_SCROLL_BAR_WIDTH = 14;
constexpr float B_H_SCROLL_BAR_HEIGHT = 14;

// A scroll bar that scrolls its target view: a vertical bar's value is the target's top, a
// horizontal one's its left. Arrows move by the small step, the trough by the large one, and the
// knob drags; its length shows the proportion of the whole that is visible.
class BScrollBar : public BView {
public:
    BScrollBar(BRect frame, const char* name, BView* target, float min, float max, orientation direction);
    ~BScrollBar() override;

    void Draw(BRect update_rect) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* drag_message) override;
    // The wheel over the bar scrolls its target.
    void MessageReceived(BMessage* message) override;
    virtual void ValueChanged(float new_value);

    void SetValue(float value);
    float Value() const { return value; }
    void SetRange(float min, float max);
    void GetRange(float* min, float* max) const;
    void SetSteps(float small_step, float large_step);
    void GetSteps(float* small_step, float* large_step) const;
    void SetProportion(float proportion);
    float Proportion() const { return proportion; }
    void SetTarget(BView* target);
    void SetTarget(const char* name);
    BView* Target() const { return target; }
    orientation Orientation() const { return direction; }

private:
    float Length() const;     // along the bar, between the arrows
    float ArrowSize() const;
    BRect KnobFrame() const;
    float Along(BPoint point) const { return direction == B_VERTICAL ? point.y : point.x; }

    BView* target = nullptr; // borrowed; the target tells the bar when it goes
    orientation direction;
    float min;
    float max;
    float value;
    float small_step = 1;
    float large_step = 10;
    float proportion = 0;
    // While the knob is dragged: where it was taken, and the value then.
    bool dragging = false;
    float drag_start = 0;
    float drag_value = 0;
};
