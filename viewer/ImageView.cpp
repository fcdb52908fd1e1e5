#include "viewer/ImageView.h"

#include "browser/DropView.h"
#include "browser/ThumbWindow.h"
#include "loader/thumbloadHandler.h"
#include "settings/PrefData.h"
#include "viewer/ImageWindow.h"
#include "viewer/ThumbnailCopy.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/app/Roster.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/PopUpMenu.h"
#include "platform/interface/Screen.h"
#include "platform/interface/Window.h"
#include "platform/storage/Entry.h"
#include "platform/support/Descriptors.h"
#include "platform/translation/TranslationUtils.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr rgb_color kBoxGrey = {210, 210, 210, 255};
// A full-size picture narrower or lower than an image window's least bounds is drawn at its own size.
constexpr float kSmallestDrawnSide = float(ImageWindow::kMinimumSide - 1);

// The line every image view writes on standard error as it is made, "name: " and its name, in one write
// of its own: there the moment it is made, whole between other threads' lines, and without stdio's
// lock and formatting, which cost a walk attaching thousands of thumbnails more than the write.
void WriteNameLine(const char* name)
{
    static constexpr char kPrefix[] = "name: ";
    const size_t length = strlen(name);
    char small[256];
    std::string large;
    char* line = small;
    const size_t size = sizeof(kPrefix) - 1 + length + 1;
    if (size > sizeof(small)) {
        large.resize(size);
        line = large.data();
    }
    memcpy(line, kPrefix, sizeof(kPrefix) - 1);
    memcpy(line + sizeof(kPrefix) - 1, name, length);
    line[size - 1] = '\n';
    // Standard error closed or full loses the line, as fprintf's would be lost.
    (void)WriteWhole(STDERR_FILENO, line, size);
}

} // namespace

ImageView::ImageView(BRect frame, const char* name, uint32 resizing_mode, uint32 flags, BBitmap* bitmap,
                     const char* path, bool thumbnail)
    : BView(frame, name, resizing_mode, flags)
    , is_thumbnail(thumbnail)
    , path(new BString(path))
{
    WriteNameLine(Name());
    // The display copy covers the whole view: nothing needs erasing before Draw.
    SetViewColor(B_TRANSPARENT_COLOR);
    source_bitmap = bitmap;
    if (bitmap != nullptr) {
        picture_width = int32(bitmap->Bounds().Width()) + 1;
        picture_height = int32(bitmap->Bounds().Height()) + 1;
        KeepSmallPictureOnGrey();
    }
    InitMenuAndBox();
}

ImageView::ImageView(BRect frame, const char* name, uint32 resizing_mode, uint32 flags,
                     std::unique_ptr<BBitmap> display_copy, int32 picture_width, int32 picture_height,
                     const char* path)
    : BView(frame, name, resizing_mode, flags)
    , display_bitmap(display_copy.release())
    , is_thumbnail(false)
    , path(new BString(path))
    , picture_width(picture_width)
    , picture_height(picture_height)
{
    WriteNameLine(Name());
    SetViewColor(B_TRANSPARENT_COLOR);
    KeepSmallPictureOnGrey();
    InitMenuAndBox();
}

void ImageView::KeepSmallPictureOnGrey()
{
    // A picture smaller than an image window can be sits in the middle, on the box's grey.
    if (!is_thumbnail && (picture_width - 1 < kSmallestDrawnSide || picture_height - 1 < kSmallestDrawnSide))
        SetViewColor(kBoxGrey);
}

ImageView::ImageView(BRect frame, const char* name, uint32 resizing_mode, uint32 flags,
                     DisplayCopyStore* store, DisplayCopyStore::Key key, int32 picture_width,
                     int32 picture_height, const char* path)
    : BView(frame, name, resizing_mode, flags)
    , is_thumbnail(true)
    , path(new BString(path))
    , store(store)
    , store_key(key)
    , picture_width(picture_width)
    , picture_height(picture_height)
{
    WriteNameLine(Name());
    // Draw covers the whole view, with the copy or the grid's grey.
    SetViewColor(B_TRANSPARENT_COLOR);
    InitMenuAndBox();
}

void ImageView::InitMenuAndBox()
{
    if (is_thumbnail) {
        popup_menu = new BPopUpMenu("mymenu", false, false, B_ITEMS_IN_COLUMN);
        popup_menu->AddItem(new BMenuItem("Load", new BMessage('LDIM')));
    } else {
        popup_menu = NewFullSizeMenu();
    }
    if (PrefData()->FindInt32("img_width", &img_width) != B_OK)
        img_width = 100;
    if (PrefData()->FindInt32("img_height", &img_height) != B_OK)
        img_height = 100;
}

BPopUpMenu* ImageView::NewFullSizeMenu()
{
    BPopUpMenu* menu = new BPopUpMenu("mymenu", false, false, B_ITEMS_IN_COLUMN);
    menu->AddItem(new BMenuItem("Close", new BMessage('CLIM')));
    menu->AddItem(new BMenuItem("Actual Size", new BMessage(ImageWindow::kActualSize)));
    menu->AddItem(new BMenuItem("Fit to Screen", new BMessage(ImageWindow::kFitToScreen)));
    return menu;
}

ImageView::~ImageView()
{
    delete display_bitmap;
    delete source_bitmap; // only when the view was never attached
    delete path;
    delete popup_menu;
    if (store != nullptr)
        store->Remove(store_key);
}

void ImageView::AttachedToWindow()
{
    if (display_bitmap != nullptr || source_bitmap == nullptr)
        return; // the display copy is made once
    // A full-size picture's copy is in the display's own layout, drawn as it is.
    display_bitmap = RenderDisplayCopy(source_bitmap, Bounds(), is_thumbnail, img_width, img_height,
                                       is_thumbnail ? B_RGB32_BIG : B_RGB32);
    delete source_bitmap;
    source_bitmap = nullptr;
}

void ImageView::Draw(BRect)
{
    if (store != nullptr) {
        // Held for as long as it is drawn, even if the store drops it meanwhile.
        if (std::shared_ptr<const BBitmap> copy = store->Use(store_key, BMessenger(this)); copy != nullptr) {
            DrawBitmap(copy.get(), Bounds());
        } else {
            SetHighColor(kBoxGrey);
            FillRect(Bounds(), B_SOLID_HIGH);
        }
        return;
    }
    if (display_bitmap != nullptr)
        DrawBitmap(display_bitmap, PictureFrame());
}

void ImageView::FrameResized(float, float)
{
    if (!is_thumbnail && display_bitmap != nullptr)
        DrawBitmap(display_bitmap, PictureFrame());
}

BRect ImageView::PictureFrame() const
{
    BRect frame = Bounds();
    if (is_thumbnail)
        return frame;
    // Stretched over the view, except along a side shorter than an image window's least: there the
    // picture keeps its own size, in the middle.
    if (picture_width - 1 < kSmallestDrawnSide) {
        frame.left = std::floor(frame.left + (frame.Width() - (picture_width - 1)) / 2);
        frame.right = frame.left + (picture_width - 1);
    }
    if (picture_height - 1 < kSmallestDrawnSide) {
        frame.top = std::floor(frame.top + (frame.Height() - (picture_height - 1)) / 2);
        frame.bottom = frame.top + (picture_height - 1);
    }
    return frame;
}

BBitmap* ImageView::PreviewCopy()
{
    std::shared_ptr<const BBitmap> held;
    const BBitmap* copy = display_bitmap;
    if (store != nullptr) {
        held = store->Use(store_key, BMessenger(this));
        copy = held.get();
    }
    if (copy == nullptr || picture_width < 2 || picture_height < 2)
        return nullptr;
    // The picture fills the copy's top-left, reaching its edge in the limiting dimension (ThumbnailCopy.h).
    const int32 copy_width = copy->StoredWidth();
    const int32 copy_height = copy->StoredHeight();
    const float factor = std::max(float(picture_width - 1) / float(copy_width),
                                  float(picture_height - 1) / float(copy_height));
    const int32 width = std::min(copy_width, int32(std::lround(float(picture_width - 1) / factor)) + 1);
    const int32 height = std::min(copy_height, int32(std::lround(float(picture_height - 1) / factor)) + 1);
    if (width > picture_width || height > picture_height)
        return nullptr; // an enlarged thumbnail: the picture itself is small, and soon decoded
    BBitmap* preview = new BBitmap(BRect(0, 0, float(picture_width - 1), float(picture_height - 1)),
                                   copy->ColorSpace(), width, height);
    if (!preview->IsValid()) {
        delete preview;
        return nullptr;
    }
    for (int32 y = 0; y < height; y++) {
        std::memcpy(static_cast<uint8*>(preview->Bits()) + size_t(y) * size_t(preview->BytesPerRow()),
                    static_cast<const uint8*>(copy->Bits()) + size_t(y) * size_t(copy->BytesPerRow()),
                    size_t(width) * 4);
    }
    return preview;
}

bool ImageView::KillView()
{
    delete display_bitmap;
    display_bitmap = nullptr;
    Invalidate();
    return true;
}

void ImageView::MouseDown(BPoint where)
{
    Window()->Activate(true);
    int32 clicks = 0;
    int32 buttons = 0;
    if (BMessage* current = Window()->CurrentMessage(); current != nullptr) {
        current->FindInt32("clicks", &clicks);
        current->FindInt32("buttons", &buttons);
    }
    if (buttons == last_buttons && clicks > 1)
        click_count++;
    else
        click_count = 1;
    last_buttons = buttons;

    if (buttons == B_PRIMARY_MOUSE_BUTTON && click_count == 2) {
        Load();
        return;
    }
    if (buttons == B_SECONDARY_MOUSE_BUTTON) {
        BMenuItem* chosen = popup_menu->Go(ConvertToScreen(where), false, false, false);
        if (chosen == nullptr || chosen->Message() == nullptr)
            return;
        if (chosen->Message()->what == 'CLIM')
            Window()->Quit();
        else if (chosen->Message()->what == 'LDIM')
            Load();
        else if (!is_thumbnail)
            Window()->PostMessage(chosen->Message()); // the window's own: actual size, fit to screen
    }
}

// The desktop's preferred application for the picture opens it, on its own.
void ImageView::OpenInSystemViewer() const
{
    BEntry entry(path->String(), false);
    entry_ref ref;
    if (entry.GetRef(&ref) == B_OK)
        (void)be_roster->Launch(&ref);
}

void ImageView::Load()
{
    PrefData()->Load();
    bool system_viewer = false;
    if (PrefData()->FindBool("system_viewer", &system_viewer) == B_NAME_NOT_FOUND)
        system_viewer = false;
    if (!is_thumbnail)
        return;

    if (window_open) {
        if (system_viewer) {
            OpenInSystemViewer();
            return;
        }
        if (RaiseWindow())
            return;
        Reset();
    }

    window_open = true;
    if (system_viewer) {
        OpenInSystemViewer();
        return;
    }
    // Only the header is read here: the window decodes the picture in its own thread, as large as it
    // shows it, so the browser window goes on at once.
    int32 width = 0;
    int32 height = 0;
    if (BTranslationUtils::GetBitmapSize(path->String(), &width, &height) != B_OK)
        return;
    const BRect b(0, 0, float(width - 1), float(height - 1));
    const BRect screen = BScreen(Window()).Frame();
    BRect frame = ImageWindow::FittedBounds(b, screen);
    frame.OffsetBy(15, 25);
    image_window = new ImageWindow(frame, path->String(), B_TITLED_WINDOW, B_WILL_ACCEPT_FIRST_CLICK,
                                   B_CURRENT_WORKSPACE, path->String(), this);
    image_window->StartDecoding(screen);
    image_window_token = image_window->Token();
    BMessage show(ImageWindow::kShowPicture);
    show.AddString("path", path->String());
    show.AddMessenger("owner", BMessenger(this));
    AddNeighbours(&show);
    image_window->SetPreview(path->String(), PreviewCopy());
    (void)BMessenger(image_window).SendMessage(&show);
    image_window->Show();
}

bool ImageView::RaiseWindow()
{
    // Locking tells whether the window is still there: one that has quit refuses the lock.
    if (image_window == nullptr || !image_window->Lock())
        return false;
    if (image_window->IsHidden())
        image_window->Show();
    image_window->Activate(true);
    image_window->Unlock();
    return true;
}

void ImageView::Reset()
{
    window_open = false;
    image_window = nullptr;
    image_window_token = -1;
}

void ImageView::MessageReceived(BMessage* message)
{
    switch (message->what) {
    case B_SIMPLE_DATA: {
        entry_ref ref;
        if (message->FindRef("refs", 0, &ref) != B_OK) {
            BView::MessageReceived(message);
            return;
        }
        // In an image window the browser window is reached through the loader's global.
        ThumbWindow* browser = dynamic_cast<ThumbWindow*>(Window());
        (void)ApplyFolderDrop(browser != nullptr ? static_cast<BWindow*>(browser) : window, message);
        return;
    }
    case 'CLIM':
        Window()->Quit();
        return;
    case 'LDIM':
        Load();
        return;
    case DisplayCopyStore::kCopyReady:
        Invalidate();
        return;
    case ImageWindow::kStepRequest:
        StepWindow(message);
        return;
    case kImageWindowClosed: {
        int32 token = -1;
        message->FindInt32("window", &token);
        if (image_window != nullptr && image_window_token == token)
            Reset();
        return;
    }
    default:
        BHandler::MessageReceived(message);
        return;
    }
}
