#pragma once

#include "platform/app/Messenger.h"
#include "platform/interface/Window.h"
#include "platform/support/String.h"

class ImageView;

// A window that shows one image at full size: its only view is the full-size ImageView
// "myimage". When it quits it tells the thumbnail that opened it, which may then open it again.
class ImageWindow : public BWindow {
public:
    ImageWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspaces,
                const char* path, ImageView* view);
    ~ImageWindow() override;

    void MessageReceived(BMessage* message) override;
    void Quit() override;

private:
    // The thumbnail that opened the window, addressed through its window's looper: once the
    // thumbnail has been deleted (the grid was cleared, the program is quitting) the messenger
    // reaches nothing, and the window closes all the same.
    BMessenger owner_view;
    BString* path;
};
