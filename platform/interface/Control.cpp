/*
 * Holds the state controls share (label, value, enabled flag, message and target) and repaints
 * when what is shown changes. Invoke posts a stamped copy of the message, finding the receiver
 * anew on each call. The tracking methods form a sequence: BeginTracking arms it, FollowTracking
 * updates the pressed look, and EndTracking disarms it and reports whether to act.
 */
#include "platform/interface/Control.h"

#include "platform/app/Looper.h"
#include "platform/app/Message.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"

BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message, uint32 resizing_mode,
                   uint32 flags)
    : BView(frame, name, resizing_mode, flags)
    , label(label != nullptr ? label : "")
    , message(message)
{
    SetViewColor(kPanelColor);
    SetLowColor(kPanelColor);
}

BControl::~BControl() = default;

void BControl::AttachedToWindow()
{
    // Controls sit on their parent's panel: take its colour as the background.
    if (Parent() != nullptr && Parent()->ViewColor() != B_TRANSPARENT_COLOR) {
        SetViewColor(Parent()->ViewColor());
        SetLowColor(Parent()->ViewColor());
    }
}

void BControl::MakeFocus(bool focus)
{
    // Only gaining the focus needs B_NAVIGABLE; giving it up always goes through.
    if (focus && !(Flags() & B_NAVIGABLE))
        return;
    BView::MakeFocus(focus);
}

void BControl::SetLabel(const char* new_label)
{
    label = new_label != nullptr ? new_label : "";
    Invalidate();
}

void BControl::SetValue(int32 new_value)
{
    // An unchanged value costs no repaint. Setting a value does not send the message; callers do
    // that through Invoke.
    if (new_value == value)
        return;
    value = new_value;
    Invalidate();
}

void BControl::SetEnabled(bool new_enabled)
{
    if (new_enabled == enabled)
        return;
    enabled = new_enabled;
    Invalidate();
}

void BControl::SetMessage(BMessage* new_message)
{
    // Deletes the message held before, so a pointer got earlier from Message() must not be used
    // after this.
    message.reset(new_message);
}

uint32 BControl::Command() const
{
    return message != nullptr ? message->what : 0;
}

status_t BControl::SetTarget(BHandler* handler, BLooper* looper)
{
    if (handler == nullptr && looper == nullptr) {
        target_token = -1;
        return B_OK;
    }
    // A token is kept, not a pointer, and is looked up at each use. With both arguments given, the
    // handler wins.
    target_token = handler != nullptr ? handler->Token() : looper->Token();
    return B_OK;
}

BHandler* BControl::Target() const
{
    if (target_token < 0)
        return Window();
    return BHandler::FromToken(target_token);
}

status_t BControl::Invoke(BMessage* with)
{
    BMessage* source = with != nullptr ? with : message.get();
    if (source == nullptr)
        return B_BAD_VALUE;
    // The fields go into a copy, so they do not pile up in the stored message over repeated calls,
    // and a message passed in stays the caller's.
    BMessage copy(*source);
    copy.AddInt64("when", system_time());
    copy.AddPointer("source", this);
    copy.AddInt32("be:value", value);
    if (target_token < 0) {
        BWindow* window = Window();
        return window != nullptr ? window->PostMessage(&copy) : B_BAD_VALUE;
    }
    BHandler* target = BHandler::FromToken(target_token);
    if (target == nullptr)
        return B_BAD_HANDLER;
    // A looper is posted to directly; another handler is reached through the looper it belongs to,
    // and without one there is no queue to post to.
    if (BLooper* looper = dynamic_cast<BLooper*>(target); looper != nullptr)
        return looper->PostMessage(&copy);
    if (target->Looper() == nullptr)
        return B_BAD_HANDLER;
    return target->Looper()->PostMessage(&copy, target);
}

void BControl::BeginTracking()
{
    if (!IsEnabled())
        return;
    tracking = true;
    pressed = true;
    Invalidate();
}

void BControl::FollowTracking(BPoint where)
{
    if (!tracking)
        return;
    bool inside = Bounds().Contains(where);
    // Repaints only when the pointer crosses the edge, not on every move.
    if (inside != pressed) {
        pressed = inside;
        Invalidate();
    }
}

bool BControl::EndTracking(BPoint where)
{
    // No press was begun here, for example because the control was disabled at the time, so the
    // release must not act.
    if (!tracking)
        return false;
    tracking = false;
    pressed = false;
    Invalidate();
    return Bounds().Contains(where);
}
