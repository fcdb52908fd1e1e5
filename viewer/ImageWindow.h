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

    // No image window is smaller than this many pixels on a side, so a picture of a few pixels still
    // gives a window whose view can be reached for its menu; such a picture is drawn at its own size
    // in the middle.
    static constexpr int32 kMinimumSide = 64;

private:
    // The thumbnail that opened the window, addressed through its window's looper: once the
    // thumbnail has been deleted (the grid was cleared, the program is quitting) the messenger
    // reaches nothing, and the window closes all the same.
    BMessenger owner_view;
    BString* path;
};
