#pragma once

#include "platform/interface/Control.h"

// A box with a label that the user ticks and clears, by a click or by Space while it has the
// focus. Each toggle sets the value (B_CONTROL_ON or B_CONTROL_OFF) and invokes the message.
class BCheckBox : public BControl {
public:
    BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
              uint32 resizing_mode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BCheckBox() override;

    void Draw(BRect update_rect) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* drag_message) override;
    void MouseUp(BPoint where) override;
    void KeyDown(const char* bytes, int32 num_bytes) override;
    void GetPreferredSize(float* width, float* height) override;

private:
    BRect BoxFrame() const;
    void Toggle();
};
