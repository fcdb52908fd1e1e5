#pragma once

#include "platform/app/Messenger.h"
#include "platform/support/SupportDefs.h"

#include <memory>
#include <string>

class BHandler;
class BLooper;
class BMenu;
class BMessage;

// One entry of a menu: a label and the message it stands for. The item owns its message; a menu
// owns its items.
class BMenuItem {
public:
    // Takes the message (which may be null). The shortcut is kept for the caller; a pop-up menu
    // does not draw it.
    BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
    virtual ~BMenuItem();

    void SetLabel(const char* label);
    const char* Label() const { return label.c_str(); }
    void SetMessage(BMessage* message); // takes it
    BMessage* Message() const { return message.get(); }
    uint32 Command() const; // the message's code, 0 without a message
    char Shortcut(uint32* modifiers = nullptr) const;
    void SetEnabled(bool enabled) { this->enabled = enabled; }
    bool IsEnabled() const { return enabled; }
    void SetMarked(bool marked) { this->marked = marked; }
    bool IsMarked() const { return marked; }
    BMenu* Menu() const { return menu; }

    // Where Invoke posts the message; without a target it goes to the application.
    status_t SetTarget(BHandler* handler, BLooper* looper = nullptr);
    BMessenger Messenger() const { return target; }
    // Posts a copy of the message (or of the given one) with "when" and "index" added.
    virtual status_t Invoke(BMessage* message = nullptr);

private:
    friend class BMenu;

    std::string label;
    std::unique_ptr<BMessage> message;
    char shortcut;
    uint32 modifiers;
    bool enabled = true;
    bool marked = false;
    BMenu* menu = nullptr; // the menu that holds the item, which owns it
    BMessenger target;
    bool has_target = false;
};
