/*
 * Holds a label, an owned message and an optional target, and sends a copy of the message when the
 * item is invoked. The menu pointer is written by BMenu alone; here it serves to leave the list on
 * deletion and to report the item's index.
 */
#include "platform/interface/MenuItem.h"

#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/interface/Menu.h"
#include "platform/kernel/OS.h"

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers)
    : label(label != nullptr ? label : "")
    , message(message)
    , shortcut(shortcut)
    , modifiers(modifiers)
{
}

BMenuItem::~BMenuItem()
{
    // Deleting an item that is still in a menu takes it out first, so the list keeps no dangling
    // pointer.
    if (menu != nullptr)
        menu->RemoveItem(this);
}

void BMenuItem::SetLabel(const char* new_label)
{
    label = new_label != nullptr ? new_label : "";
}

void BMenuItem::SetMessage(BMessage* new_message)
{
    message.reset(new_message);
}

uint32 BMenuItem::Command() const
{
    return message != nullptr ? message->what : 0;
}

char BMenuItem::Shortcut(uint32* out_modifiers) const
{
    if (out_modifiers != nullptr)
        *out_modifiers = modifiers;
    return shortcut;
}

status_t BMenuItem::SetTarget(BHandler* handler, BLooper* looper)
{
    status_t status = B_OK;
    BMessenger messenger(handler, looper, &status);
    if (status != B_OK)
        return status;
    // Reached only with a valid messenger, so a failed call leaves the earlier target in force.
    target = messenger;
    has_target = true;
    return B_OK;
}

status_t BMenuItem::Invoke(BMessage* with)
{
    BMessage* source = with != nullptr ? with : message.get();
    if (source == nullptr)
        return B_BAD_VALUE;
    // The fields are added to a copy, so the item's own message, or the caller's, stays as it was
    // for the next call.
    BMessage copy(*source);
    copy.AddInt64("when", system_time());
    copy.AddInt32("index", menu != nullptr ? menu->IndexOf(this) : -1);
    return (has_target ? target : be_app_messenger).SendMessage(&copy);
}
