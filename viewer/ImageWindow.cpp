#include "viewer/ImageWindow.h"

#include "viewer/ActualSizeView.h"
#include "viewer/ImageView.h"
#include "viewer/PictureAhead.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/DisplayCopyStore.h"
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
    ahead = std::make_unique<PictureAhead>(BMessenger(this));
}

void ImageWindow::StartDecoding(BRect screen)
{
    // Its kShowPicture takes what this asks for.
    std::unique_ptr<PreparedPicture> none;
    (void)ahead->Take(path->String(), screen, &none);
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
        if (plain && bytes[0] != '\0' && bytes[1] == '\0') {
            switch (bytes[0]) {
            case '1':
                ShowActualSize();
                return;
            case '0':
                FitToWindow();
                return;
            default:
                break;
            }
            // At actual size the arrows move the picture.
            constexpr float kArrowStep = 40;
            if (ActualSizeView* actual = dynamic_cast<ActualSizeView*>(FindView("myimage"));
                actual != nullptr && actual_size) {
                switch (bytes[0]) {
                case B_LEFT_ARROW:
                    actual->Pan(-kArrowStep, 0);
                    return;
                case B_RIGHT_ARROW:
                    actual->Pan(kArrowStep, 0);
                    return;
                case B_UP_ARROW:
                    actual->Pan(0, -kArrowStep);
                    return;
                case B_DOWN_ARROW:
                    actual->Pan(0, kArrowStep);
                    return;
                default:
                    break;
                }
            }
        }
        if (int32 step = StepOfKey(bytes); step != 0 && plain) {
            BMessage request(kStepRequest);
            request.AddInt32("to", step);
            request.AddInt32("window", Token());
            (void)owner_view.SendMessage(&request);
            return;
        }
    }
    if (message->what == kActualSize) {
        ShowActualSize();
        return;
    }
    if (message->what == kFitToScreen) {
        FitToWindow();
        return;
    }
    if (message->what == kShowPicture) {
        const char* next_path = nullptr;
        BMessenger owner;
        if (message->FindString("path", &next_path) != B_OK || message->FindMessenger("owner", &owner) != B_OK)
            return;
        owner_view = owner;
        // The first picture's window was made where and as large as it belongs (ImageView::Load).
        placed = !shown && *path == next_path;
        *path = next_path;
        SetTitle(next_path);
        const BRect screen = BScreen(this).Frame();
        if (!ShowReady(screen))
            return; // the window has quit
        // Until its decoder is done the window shows the thumbnail enlarged, or what it showed.
        if (decoding && preview != nullptr && preview_path == next_path) {
            const bool had_shown = shown;
            ShowPicture(preview.release(), screen);
            shown = had_shown;
            previewing = true;
        }
        std::vector<std::string> neighbours;
        const char* neighbour = nullptr;
        for (int32 i = 0; message->FindString("ahead", i, &neighbour) == B_OK; i++)
            neighbours.push_back(neighbour);
        ahead->Want(neighbours, screen);
        return;
    }
    if (message->what == PictureAhead::kPictureReady) {
        const char* ready_path = nullptr;
        // Only the picture the window waits for counts; at actual size the whole picture is shown already.
        if (!decoding || message->FindString("path", &ready_path) != B_OK || path == nullptr
            || *path != ready_path || actual_size)
            return;
        (void)ShowReady(BScreen(this).Frame());
        return;
    }
    BHandler::MessageReceived(message);
}

BRect ImageWindow::FittedBounds(BRect picture, BRect screen)
{
    BRect bounds(0, 0, std::max(picture.Width(), float(kMinimumSide - 1)),
                 std::max(picture.Height(), float(kMinimumSide - 1)));
    // Too large in both dimensions: shrunk to the screen, keeping the proportions.
    if (picture.Width() + kScreenMargin >= screen.Width() && picture.Height() + kScreenMargin >= screen.Height()) {
        float factor = picture.Width() / (screen.right - kScreenMargin);
        if (picture.Height() / (screen.bottom - kScreenMargin) > factor)
            factor = picture.Height() / (screen.bottom - kScreenMargin);
        bounds = BRect(0, 0, picture.Width() / factor - picture.left, picture.Height() / factor - picture.top);
    }
    return bounds;
}

BRect ImageWindow::PictureFrame(BRect picture, BRect screen)
{
    const BRect bounds = FittedBounds(picture, screen);
    return BRect(0, 0, std::min(picture.Width(), bounds.Width()), std::min(picture.Height(), bounds.Height()));
}

void ImageWindow::SetPreview(const char* preview_for, BBitmap* bitmap)
{
    preview_path = preview_for;
    preview.reset(bitmap);
}

ImageView* ImageWindow::ReplacePicture(BBitmap* bitmap, BRect frame)
{
    return ReplacePicture(new ImageView(frame, "myimage", B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_FRAME_EVENTS,
                                        bitmap, path->String(), false));
}

ImageView* ImageWindow::ReplacePicture(ImageView* full)
{
    if (BView* shown = FindView("myimage"); shown != nullptr) {
        RemoveChild(shown);
        delete shown;
    }
    AddChild(full);
    actual_size = false;
    previewing = false;
    return full;
}

void ImageWindow::ShowActualSize()
{
    if (actual_size || path == nullptr)
        return;
    BBitmap* bitmap = BTranslationUtils::GetBitmapFile(path->String(), nullptr);
    if (bitmap == nullptr)
        return;
    if (BView* shown = FindView("myimage"); shown != nullptr) {
        RemoveChild(shown);
        delete shown;
    }
    AddChild(new ActualSizeView(Bounds(), bitmap));
    actual_size = true;
    decoding = false; // the whole picture is shown: what the decoder makes is not needed
    shown = true;
}

void ImageWindow::FitToWindow()
{
    ActualSizeView* actual = dynamic_cast<ActualSizeView*>(FindView("myimage"));
    if (!actual_size || actual == nullptr)
        return;
    // The picture decoded for actual size is the whole of it: no later decode is needed.
    BBitmap* bitmap = actual->ReleasePicture();
    reduced = false;
    store_width = bitmap->StoredWidth();
    store_height = bitmap->StoredHeight();
    const BRect b = bitmap->Bounds();
    const BRect inside = Bounds();
    ReplacePicture(bitmap, BRect(0, 0, std::min(b.Width(), inside.Width()), std::min(b.Height(), inside.Height())))
        ->ResizeTo(inside.Width(), inside.Height());
}

BRect ImageWindow::Place(BRect picture, BRect screen)
{
    const BRect bounds = FittedBounds(picture, screen);
    placing = true;
    // Once placed for its picture the window stays where it is, so that the picture replacing the
    // preview does not move a window that the window manager has placed meanwhile.
    if (!placed)
        MoveTo(15, 25);
    placed = true;
    ResizeTo(bounds.Width(), bounds.Height());
    placing = false;
    return PictureFrame(picture, screen);
}

void ImageWindow::ShowPicture(BBitmap* bitmap, BRect screen)
{
    const BRect b = bitmap != nullptr ? bitmap->Bounds() : BRect(0, 0, kMinimumSide - 1, kMinimumSide - 1);
    store_width = bitmap != nullptr ? bitmap->StoredWidth() : 0;
    store_height = bitmap != nullptr ? bitmap->StoredHeight() : 0;
    reduced = bitmap != nullptr && bitmap->IsReduced();
    shown = true;
    // The display copy is made at the size the picture is shown, never larger than the picture: a
    // window larger than a small picture has the view stretched to it afterwards.
    const BRect frame = Place(b, screen);
    StretchToWindow(ReplacePicture(bitmap, frame), frame);
}

void ImageWindow::StretchToWindow(ImageView* full, BRect frame)
{
    if (BRect inside = Bounds(); inside.Width() > frame.Width() || inside.Height() > frame.Height())
        full->ResizeTo(std::max(inside.Width(), frame.Width()), std::max(inside.Height(), frame.Height()));
}

void ImageWindow::ShowPrepared(std::unique_ptr<PreparedPicture> picture)
{
    store_width = picture->stored_width;
    store_height = picture->stored_height;
    reduced = picture->reduced;
    shown = true;
    preview.reset();
    const BRect frame = Place(picture->bounds, picture->screen);
    StretchToWindow(ReplacePicture(new ImageView(frame, "myimage", B_FOLLOW_ALL_SIDES,
                                                 B_WILL_DRAW | B_FRAME_EVENTS, std::move(picture->copy),
                                                 int32(picture->bounds.Width()) + 1,
                                                 int32(picture->bounds.Height()) + 1, path->String())),
                    frame);
}

bool ImageWindow::ShowReady(BRect screen)
{
    std::unique_ptr<PreparedPicture> picture;
    const PictureAhead::Outcome outcome = ahead->Take(path->String(), screen, &picture);
    // Pending: the picture is decoded, or decoded again for another screen; kPictureReady follows.
    decoding = outcome == PictureAhead::Outcome::Pending;
    if (outcome == PictureAhead::Outcome::Ready) {
        ShowPrepared(std::move(picture));
    } else if (outcome == PictureAhead::Outcome::Failed) {
        // A window that showed no picture of its own yet closes; another shows none.
        if (!shown) {
            Quit();
            return false;
        }
        ShowPicture(nullptr, screen);
    }
    return true;
}

void ImageWindow::FrameResized(float width, float height)
{
    BWindow::FrameResized(width, height);
    // Made larger than the pixels decoded (the device pixels of the size decoded for, at a desktop's
    // scale): the picture is decoded again in full, and its display copy made at the window's new size (at
    // most the picture's own).
    constexpr float kSlack = 2;
    const float scale = float(DisplayCopyScale());
    if (placing || actual_size || previewing || !reduced
        || ((width + 1) * scale <= store_width + kSlack && (height + 1) * scale <= store_height + kSlack))
        return;
    BBitmap* bitmap = BTranslationUtils::GetBitmapFile(path->String(), nullptr);
    if (bitmap == nullptr)
        return;
    reduced = false;
    store_width = bitmap->StoredWidth();
    store_height = bitmap->StoredHeight();
    const BRect b = bitmap->Bounds();
    ReplacePicture(bitmap, BRect(0, 0, std::min(b.Width(), width), std::min(b.Height(), height)))
        ->ResizeTo(width, height);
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
