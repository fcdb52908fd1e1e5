#pragma once

#include "platform/interface/Control.h"

// A push button in the classic look: bevelled, with a focus mark when it has the keyboard and a
// heavier frame when it is the window's default button. A click (press and release inside it),
// Enter or the space bar invokes it.
class BButton : public BControl {
public:
    BButton(BRect frame, const char* name, const char* label, BMessage* message,
            uint32 resizing_mode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BButton() override;

    void Draw(BRect update_rect) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* drag_message) override;
    void KeyDown(const char* bytes, int32 num_bytes) override;
    void GetPreferredSize(float* width, float* height) override;

    bool IsDefault() const;
    void MakeDefault(bool is_default);

};
