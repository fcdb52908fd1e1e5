#include "viewer/ImageWindow.h"

#include "viewer/ImageView.h"

#include "platform/app/Message.h"

ImageWindow::ImageWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspaces,
                         const char* path, ImageView* view)
    : BWindow(frame, title, type, flags, workspaces)
    , owner_view(view)
    , path(new BString(path))
{
}

ImageWindow::~ImageWindow() = default;

void ImageWindow::MessageReceived(BMessage* message)
{
    if (message->what == 'CLIM') {
        Quit();
        return;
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
