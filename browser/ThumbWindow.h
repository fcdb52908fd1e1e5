#pragma once

#include "platform/interface/Window.h"

#include <atomic>

class BButton;
class BScrollBar;
class DropView;
class PVArrayView;

// The main window: the button bar (Browse, Stop, Prefs), the thumbnail grid with its scroll bar,
// and the stop flag through which the window interrupts a folder scan running in the
// application's thread.
class ThumbWindow : public BWindow {
public:
    ThumbWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace);
    ~ThumbWindow() override;

    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;
    virtual void MouseDown(BPoint where);

    // Locks and unlocks the window: the caller waits until the window's thread is between
    // messages. The text is shown nowhere.
    void SetStatus(char* text);

    // Any thread, without the window's lock.
    void SetStop(bool value) { stop.store(value); }
    bool StopRequested() const { return stop.load(); }

private:
    // Borrowed: the window's view tree owns every view. The preferences window is its own.
    BWindow* pref_window = nullptr;
    PVArrayView* thumbview = nullptr;
    BScrollBar* scrollthumb = nullptr;
    std::atomic<bool> stop{false};
    int32 img_height = 100;
    BButton* browse_button = nullptr;
    BButton* stop_button = nullptr;
    BButton* pref_button = nullptr;
    DropView* control_view = nullptr;
};
