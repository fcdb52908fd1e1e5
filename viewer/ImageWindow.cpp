#include "viewer/ImageWindow.h"

#include "viewer/ImageView.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/interface/InterfaceDefs.h"

#include <cstring>

ImageWindow::ImageWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspaces,
                         const char* path, ImageView* view)
    : BWindow(frame, title, type, flags, workspaces)
    , owner_view(view)
    , path(new BString(path))
{
    constexpr float kUnlimited = 1e9f;
    SetSizeLimits(kMinimumSide - 1, kUnlimited, kMinimumSide - 1, kUnlimited);
}

ImageWindow::~ImageWindow() = default;

void ImageWindow::MessageReceived(BMessage* message)
{
    if (message->what == 'CLIM') {
        Quit();
        return;
    }
    if (message->what == B_KEY_DOWN) {
        // Escape closes the window, as the view's "Close" does.
        const char* bytes = "";
        int32 modifiers = 0;
        message->FindString("bytes", &bytes);
        message->FindInt32("modifiers", &modifiers);
        if (strcmp(bytes, "\x1b") == 0 && !(modifiers & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY))) {
            Quit();
            return;
        }
    }
    BHandler::MessageReceived(message);
}

void ImageWindow::Quit()
{
    BMessage closed(ImageView::kImageWindowClosed);
    closed.AddInt32("window", Token());
    (void)owner_view.SendMessage(&closed);
    delete path;
    path = nullptr;
    BWindow::Quit();
}
