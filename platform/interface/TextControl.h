#pragma once

#include "platform/interface/Control.h"

#include <memory>

class BTextView;
class TextControlEditor;

// A labelled one-line text field. The label sits left of the divider, the field (an inner
// BTextView) right of it. The control takes its height from its font, whatever height its frame
// was given.
//
// It invokes its message when the user commits an edit: on Enter, and when the field loses the
// focus after the text was changed. The modification message, when set, is invoked on every
// change the user makes. Changes made with SetText are not edits.
//
// Used in its window's thread with the window locked.
class BTextControl : public BControl {
public:
    BTextControl(BRect frame, const char* name, const char* label, const char* initial_text,
                 BMessage* message, uint32 resizing_mode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
                 uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BTextControl() override;

    void AttachedToWindow() override;
    void Draw(BRect update_rect) override;
    void MouseDown(BPoint where) override;
    // Focusing the control focuses its field with the whole text selected.
    void MakeFocus(bool focus = true) override;
    void FrameResized(float new_width, float new_height) override;
    void SetEnabled(bool enabled) override;
    void GetPreferredSize(float* width, float* height) override;

    void SetText(const char* text);
    const char* Text() const;
    BTextView* TextView() const;

    // The x of the line between label and field, in the control's coordinates.
    void SetDivider(float x);
    float Divider() const { return divider; }

    // Takes the message.
    void SetModificationMessage(BMessage* message);
    BMessage* ModificationMessage() const { return modification_message.get(); }

private:
    friend class TextControlEditor;

    BRect FieldFrame() const;
    void LayOutField();
    void Edited();
    void Commit();

    TextControlEditor* editor; // owned by the view tree, as the control's child
    float divider;
    bool modified = false; // changed by the user since the last commit
    std::unique_ptr<BMessage> modification_message;
};
