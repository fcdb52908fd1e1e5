#pragma once

#include "platform/interface/View.h"

#include <memory>
#include <string>

class BLooper;

// The values of a two-state control such as a check box.
enum : int32 {
    B_CONTROL_OFF = 0,
    B_CONTROL_ON = 1,
};

// A view that invokes a message when the user acts on it: posted to its target, or to its window
// when it has none.
class BControl : public BView {
public:
    BControl(BRect frame, const char* name, const char* label, BMessage* message, uint32 resizing_mode,
             uint32 flags);
    ~BControl() override;

    void AttachedToWindow() override;
    void MakeFocus(bool focus = true) override;

    virtual void SetLabel(const char* label);
    const char* Label() const { return label.c_str(); }
    virtual void SetValue(int32 value);
    int32 Value() const { return value; }
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return enabled; }

    // Takes the message.
    void SetMessage(BMessage* message);
    BMessage* Message() const { return message.get(); }
    uint32 Command() const;
    status_t SetTarget(BHandler* handler, BLooper* looper = nullptr);
    BHandler* Target() const;
    virtual status_t Invoke(BMessage* message = nullptr);

protected:
    // Press-and-release tracking, for controls that act when the button goes up over them: call
    // these from MouseDown, MouseMoved and MouseUp. EndTracking says whether the release was over
    // the control (and so whether to act).
    void BeginTracking();
    void FollowTracking(BPoint where);
    bool EndTracking(BPoint where);
    // The button went down on the control, is still held, and the pointer is over it.
    bool IsPressed() const { return tracking && pressed; }

    // The classic look's shades.
    static constexpr rgb_color kLight = {255, 255, 255, 255};
    static constexpr rgb_color kShadow = {152, 152, 152, 255};
    static constexpr rgb_color kDarkShadow = {96, 96, 96, 255};
    static constexpr rgb_color kFocusMark = {0, 0, 229, 255};
    static constexpr rgb_color kDisabledText = {152, 152, 152, 255};

private:
    std::string label;
    std::unique_ptr<BMessage> message;
    int32 target_token = -1; // -1: the window
    int32 value = 0;
    bool enabled = true;
    bool tracking = false;
    bool pressed = false;
};
