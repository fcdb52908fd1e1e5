#include "viewer/ImageWindow.h"

#include "viewer/ImageView.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/InterfaceDefs.h"
#include "platform/interface/Screen.h"
#include "platform/translation/TranslationUtils.h"

#include <algorithm>
#include <cstring>

namespace {

// Room left around an image that is fitted to the screen.
constexpr float kScreenMargin = 50;

// The step of the grid a key asks for, 0 for none.
int32 StepOfKey(const char* bytes)
{
    if (bytes[0] == '\0' || bytes[1] != '\0')
        return 0;
    switch (bytes[0]) {
    case B_RIGHT_ARROW:
    case B_SPACE:
    case B_PAGE_DOWN:
        return ImageWindow::kNext;
    case B_LEFT_ARROW:
    case B_BACKSPACE:
    case B_PAGE_UP:
        return ImageWindow::kPrevious;
    case B_HOME:
        return ImageWindow::kFirst;
    case B_END:
        return ImageWindow::kLast;
    default:
        return 0;
    }
}

} // namespace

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
        const bool plain = !(modifiers & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY));
        if (strcmp(bytes, "\x1b") == 0 && plain) {
            Quit();
            return;
        }
        // The thumbnail that owns the window knows the grid: it answers with the picture to show, or
        // nothing at the grid's ends. Once the grid has been cleared it is gone, and so is the answer.
        if (int32 step = StepOfKey(bytes); step != 0 && plain) {
            BMessage request(kStepRequest);
            request.AddInt32("to", step);
            request.AddInt32("window", Token());
            (void)owner_view.SendMessage(&request);
            return;
        }
    }
    if (message->what == kShowPicture) {
        const char* next_path = nullptr;
        BMessenger owner;
        if (message->FindString("path", &next_path) != B_OK || message->FindMessenger("owner", &owner) != B_OK)
            return;
        owner_view = owner;
        *path = next_path;
        SetTitle(next_path);
        ShowPicture(BTranslationUtils::GetBitmapFile(next_path, nullptr), BScreen(this).Frame());
        return;
    }
    BHandler::MessageReceived(message);
}

void ImageWindow::ShowPicture(BBitmap* bitmap, BRect screen)
{
    if (BView* shown = FindView("myimage"); shown != nullptr) {
        RemoveChild(shown);
        delete shown;
    }
    const BRect b = bitmap != nullptr ? bitmap->Bounds() : BRect(0, 0, kMinimumSide - 1, kMinimumSide - 1);
    // The window first takes the picture's size, so that the view added at that size follows the
    // window when it is shrunk to the screen.
    MoveTo(15, 25);
    ResizeTo(b.Width(), b.Height());
    ImageView* full = new ImageView(b, "myimage", B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_FRAME_EVENTS, bitmap,
                                    path->String(), false);
    AddChild(full);
    // The window may be larger than a small picture: the view fills it all the same.
    if (BRect inside = Bounds(); inside.Width() > b.Width() || inside.Height() > b.Height())
        full->ResizeTo(std::max(inside.Width(), b.Width()), std::max(inside.Height(), b.Height()));

    // Too large in both dimensions: shrink the window to the screen, keeping the proportions.
    if (b.Width() + kScreenMargin >= screen.Width() && b.Height() + kScreenMargin >= screen.Height()) {
        float factor = b.Width() / (screen.right - kScreenMargin);
        if (b.Height() / (screen.bottom - kScreenMargin) > factor)
            factor = b.Height() / (screen.bottom - kScreenMargin);
        ResizeTo(b.Width() / factor - b.left, b.Height() / factor - b.top);
    }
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
