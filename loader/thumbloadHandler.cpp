#include "loader/thumbloadHandler.h"

#include "browser/GridGeometry.h"
#include "browser/PVStringView.h"
#include "browser/ThumbWindow.h"
#include "bubble/BubbleHelper.h"
#include "loader/DecodeAhead.h"
#include "settings/PrefData.h"
#include "viewer/ImageView.h"
#include "viewer/ThumbnailCopy.h"

#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/DisplayCopyStore.h"
#include "platform/interface/ScrollBar.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"
#include "platform/storage/Path.h"
#include "platform/support/Autolock.h"
#include "platform/support/List.h"
#include "platform/support/String.h"
#include "platform/translation/TranslationUtils.h"

#include <algorithm>
#include <cstdio>

ThumbWindow* window = nullptr;
BubbleHelper* help_obj = nullptr;

namespace {

// A window larger than this on either side is no window anyone can use, and its drawing surface
// could not be made; the preferences come from a file anyone can edit.
constexpr int64 kMaxWindowSide = 16384;

// The display copies kept in memory: at least this much, and at least this many screenfuls, so that
// scrolling back a few pages finds its copies and the visible ones never drop each other. A 100 x 100
// copy is 40 KiB: 64 MiB keep some 1,600 of them, 80 screenfuls of the default grid; at 400 x 300 the
// screenfuls count, 8 of 20 copies of 469 KiB. Boxes of thousands of pixels stop at the largest budget.
// At a desktop's scale of 2 a copy has four times the pixels: 64 MiB keep 20 screenfuls of the default
// grid, and a grid of 400 x 300 boxes counts its screenfuls at 1.8 MiB a copy.
constexpr size_t kMinDisplayBudget = size_t(64) << 20;
constexpr size_t kScreenfulsKept = 8;
constexpr size_t kMaxDisplayBudget = size_t(512) << 20;

// Cells that show a camera's embedded picture while their photo waits for its decode: each holds one
// finished display copy at most until the walk puts it in place. Past this many the walk waits for the
// earliest, so a folder of 100,000 photos never has them all queued.
constexpr size_t kMaxFirstPictures = 1024;

int32 Clamp(int64 value)
{
    return int32(std::clamp<int64>(value, 0, kMaxWindowSide));
}

// The browser window may quit, and delete itself, at any moment (the user closes it during a
// scan): everything the loader asks of it goes through its lock, which a window that has gone
// refuses. Holding the lock also keeps the window from going while it is asked.
void ClearStop()
{
    BAutolock lock(window);
    if (lock.IsLocked())
        window->SetStop(false);
}

bool ShouldStop()
{
    BAutolock lock(window);
    return !lock.IsLocked() || window->StopRequested();
}

} // namespace

status_t thumbload_func(void* data)
{
    window = static_cast<ThumbWindow*>(data);
    thumbloadHandler* handler = new thumbloadHandler("thumbload_handler");
    BMessage adopt('TLHA');
    adopt.AddPointer("handler", static_cast<BHandler*>(handler));
    be_app->PostMessage(&adopt);
    ClearStop();
    BLooper::AddPendingWork(-1); // the work the application counted when it started this thread
    return 0;
}

thumbloadHandler::thumbloadHandler(const char* name)
    : BHandler(name)
    , path_list(new BList(400))
    , display_copies(
          new DisplayCopyStore(kMinDisplayBudget, RemakeThumbnailCopy, DecodeAhead::AvailableProcessors()))
{
    thumb_count = 0;
    help_obj = new BubbleHelper();
}

thumbloadHandler::~thumbloadHandler() = default;

void thumbloadHandler::Setup()
{
    thumb_count = 0;
}

void thumbloadHandler::MessageReceived(BMessage* message)
{
    switch (message->what) {
    case 'HACK':
        return;
    case 'SDIR': {
        (void)message->FindRef("refs", 0, &dir_ref);
        void* entry = nullptr;
        (void)message->FindPointer("myentry", &entry);
        dir_entry = static_cast<BEntry*>(entry);
        Empty();
        ClearStop();
        process_dir(dir_entry, &dir_ref);
        return;
    }
    default:
        BHandler::MessageReceived(message);
        return;
    }
}

void thumbloadHandler::process_dir(BEntry* entry, entry_ref* ref)
{
    entry->SetTo(ref, false);
    BDirectory dir(entry);
    status_t status = B_OK;

    delete path_list; // its strings went with the last clearing
    path_list = new BList(400);

    PrefData()->Load();
    if (PrefData()->FindInt32("img_width", &img_width) != B_OK)
        img_width = kDefaultImgWidth;
    if (PrefData()->FindInt32("img_height", &img_height) != B_OK)
        img_height = kDefaultImgHeight;
    if (PrefData()->FindInt32("imgs_per_row", &imgs_per_row) != B_OK)
        imgs_per_row = kDefaultImgsPerRow;
    if (PrefData()->FindInt32("num_of_rows", &num_of_rows) == B_NAME_NOT_FOUND)
        num_of_rows = kDefaultNumOfRows;

    // In 64 bits: no product of hand-edited values may wrap.
    win_width = Clamp(int64(img_width) * imgs_per_row + kScrollBarWidth);
    win_height = Clamp((int64(img_height) + kLabelHeight) * num_of_rows + 38);
    if (window->Lock()) {
        window->ResizeTo(float(win_width), float(win_height));
        window->Unlock();
    }

    // A screenful is at most the window's area, which stops at the largest side a window may have, in
    // the device pixels the copies hold: four times the bytes at a desktop's scale of 2.
    const size_t scale = size_t(DisplayCopyScale());
    const size_t screenful = size_t(win_width) * size_t(win_height) * 4 * scale * scale;
    display_copies->SetBudget(std::clamp(kScreenfulsKept * screenful, kMinDisplayBudget, kMaxDisplayBudget));

    start_rect = BRect(0.0f, float(kLabelHeight), float(int64(img_width) - 1), float(int64(img_height) + 14));
    thumb_rect = start_rect;
    window->SetStatus(const_cast<char*>("Loading images"));

    // The entries come from the folder in its order as before; behind them the next ones are already
    // being decoded on every core, and AddFile takes each picture in turn.
    DecodeAhead ahead(&dir, img_width, img_height, 0, true);
    decode_ahead = &ahead;
    while (status == B_OK) {
        if (ShouldStop())
            break;
        if (window->Lock()) {
            window->UpdateIfNeeded();
            FollowVisibleRows();
            window->Unlock();
        }
        status = ahead.GetNextEntry(entry);
        if (status == B_OK)
            AddFile(entry);
        ReplaceFirstPictures(false);
    }
    ReplaceFirstPictures(true);
    ReplaceFirstPictures(false); // a walk that stopped still puts in place what was decoded
    // A walk that stopped leaves cells whose decode never came: they drop their first picture and have
    // their own made when they are drawn.
    for (const int64 key : ahead.DropDeferred())
        display_copies->Replace(key, nullptr);
    decode_ahead = nullptr;
    window->SetStatus(const_cast<char*>("Drop folders to browse"));

    switch (status) {
    case B_FILE_ERROR:
        printf("\nencountered a file error\n");
        break;
    case B_ENTRY_NOT_FOUND:
        printf("\nentry not found\n");
        break;
    case B_LINK_LIMIT:
        printf("\n link limit\n");
        break;
    case B_BAD_VALUE:
        printf("\n bad value\n");
        break;
    case B_NO_MEMORY:
        printf("\n no memory\n");
        break;
    case B_NAME_TOO_LONG:
        printf("\nname too long\n");
        break;
    default:
        break;
    }
}

void thumbloadHandler::AddFile(BEntry* entry)
{
    BPath path(entry);
    entry->Unset();
    if (path.InitCheck() != B_OK)
        return;

    BView* grid = nullptr;
    if (window->Lock()) {
        grid = window->FindView("thumbview");
        window->Unlock();
    }

    // Decoded only as large as the box needs, and made into the display copy, by the workers; the
    // picture's size is its full size, which the help text reports.
    //
    // A photo whose decode has not finished and that the cache does not hold shows the picture the camera
    // stored inside it (only a JPEG whose header reads has one) at once; the decode goes on behind the
    // walk and its copy replaces the first one in place (ReplaceFirstPictures).
    ThumbnailCopy made;
    bool image = false;
    bool first_picture = false;
    if (decode_ahead != nullptr && !decode_ahead->CurrentDone(path.Path()))
        image = first_picture = MakeFirstThumbnailCopy(path.Path(), img_width, img_height, &made);
    if (!image)
        image = decode_ahead != nullptr ? decode_ahead->TakeThumbnail(path.Path(), &made)
                                        : MakeThumbnailCopy(path.Path(), img_width, img_height, &made);
    if (!image)
        return;

    name_rect = thumb_rect;
    name_rect.top = thumb_rect.top - kLabelHeight;
    name_rect.bottom = name_rect.top + kLabelHeight;

    char number[32];
    snprintf(number, sizeof(number), "%ld", long(thumb_count));
    BString label_name("name_view");
    label_name << number;
    BString thumb_name("thumb_view");
    thumb_name << number;

    PVStringView* label = new PVStringView(name_rect, label_name.String(), path.Leaf());
    BFont font;
    label->GetFont(&font);
    font.SetSize(kLabelFontSize);
    label->SetFont(&font);

    const int32 width = made.width;
    const int32 height = made.height;
    const DisplayCopyStore::Key key = display_copies->Add(std::move(made.copy), std::move(made.source));
    if (first_picture)
        decode_ahead->DeferCurrent(key, int64((thumb_rect.top - start_rect.top) / CellHeight()));
    ImageView* thumb = new ImageView(thumb_rect, thumb_name.String(), B_FOLLOW_NONE, B_WILL_DRAW,
                                     display_copies, key, width, height, path.Path());

    // A 255-byte name, the line break and two numbers of up to 11 characters each, with room over.
    char help[B_FILE_NAME_LENGTH + 32];
    snprintf(help, sizeof(help), "%s\n%d x %d", path.Leaf(), int(width), int(height));

    if (grid != nullptr && window->Lock()) {
        grid->AddChild(label);
        grid->AddChild(thumb);
        help_obj->SetHelp(label, help);
        help_obj->SetHelp(thumb, help);
        window->Unlock();
    } else {
        // The window is closing: the views were never attached and nobody else owns them.
        delete label;
        delete thumb;
    }

    path_list->AddItem(new BString(path.Path()), thumb_count);
    thumb_count++;

    thumb_rect.left += float(img_width);
    thumb_rect.right += float(img_width);
    const float cell_height = CellHeight();
    if (thumb_rect.left > float(int64(win_width) - img_width)) {
        thumb_rect.left = 0;
        thumb_rect.right = float(int64(img_width) - 1);
        thumb_rect.top += cell_height;
        thumb_rect.bottom += cell_height;
        if (grid != nullptr && window->Lock()) {
            if (BScrollBar* bar = grid->ScrollBar(B_VERTICAL); bar != nullptr) {
                float min;
                float max;
                bar->GetRange(&min, &max);
                bar->SetRange(min, max + cell_height);
                bar->SetSteps(cell_height, grid->Bounds().Height());
            }
            window->Unlock();
        }
    }
}

void thumbloadHandler::ReplaceFirstPictures(bool wait)
{
    if (decode_ahead == nullptr)
        return;
    for (;;) {
        const bool must_wait = wait || decode_ahead->DeferredCount() >= kMaxFirstPictures;
        if (must_wait && ShouldStop())
            return;
        if (must_wait && window->Lock()) {
            FollowVisibleRows();
            window->Unlock();
        }
        int64 key = 0;
        ThumbnailCopy decoded;
        bool is_image = false;
        if (!decode_ahead->TakeDeferred(must_wait, &key, &decoded, &is_image)) {
            // A wait that saw none finish looks at the scrolling again and waits on.
            if (must_wait && decode_ahead->DeferredCount() > 0)
                continue;
            return;
        }
        // A photo that does not decode after all keeps its cell, which the header had promised, and
        // loses the first picture: drawn again, the cell tries once more and then shows the box's grey.
        display_copies->Replace(key, is_image ? std::move(decoded.copy) : nullptr);
        if (wait && window->Lock()) {
            window->UpdateIfNeeded();
            window->Unlock();
        }
    }
}

float thumbloadHandler::CellHeight() const
{
    return float(int64(img_height) + kLabelHeight);
}

void thumbloadHandler::FollowVisibleRows()
{
    BView* grid = window->FindView("thumbview");
    if (decode_ahead == nullptr || grid == nullptr)
        return;
    // The grid is a row's pixel taller than the window shows of it.
    const BRect shown = grid->Bounds();
    const float bottom = std::min(shown.bottom, grid->ConvertFromWindow(BPoint(0, window->Bounds().bottom)).y);
    decode_ahead->SetVisibleRows(int64(std::max(0.0f, shown.top) / CellHeight()),
                                 int64(std::max(0.0f, bottom) / CellHeight()));
}

void thumbloadHandler::Empty()
{
    if (thumb_count <= 0)
        return;
    for (int32 i = 0; i < thumb_count; i++) {
        char number[32];
        snprintf(number, sizeof(number), "%ld", long(i));
        BString thumb_name("thumb_view");
        thumb_name << number;
        BString label_name("name_view");
        label_name << number;
        BView* thumb = nullptr;
        BView* label = nullptr;
        if (window->Lock()) {
            thumb = window->FindView(thumb_name.String());
            label = window->FindView(label_name.String());
            if (thumb != nullptr)
                thumb->RemoveSelf();
            else
                printf("\nERROR - cannot find view\b");
            if (label != nullptr)
                label->RemoveSelf();
            else
                printf("\nERROR - cannot find nm_view\b");
            // Their help goes with them, before the addresses can be used again.
            if (help_obj != nullptr) {
                if (thumb != nullptr)
                    help_obj->SetHelp(thumb, nullptr);
                if (label != nullptr)
                    help_obj->SetHelp(label, nullptr);
            }
            window->Unlock();
        }
        delete thumb;
        delete label;
        delete static_cast<BString*>(path_list->ItemAt(i));
    }
    fflush(stdout); // the error texts end without a newline
    if (window->Lock()) {
        if (BView* grid = window->FindView("thumbview"); grid != nullptr) {
            grid->FillRect(window->Frame(), B_SOLID_HIGH);
            if (BScrollBar* bar = grid->ScrollBar(B_VERTICAL); bar != nullptr)
                bar->SetRange(0, 0);
        }
        window->Unlock();
    }
    thumb_count = 0;
    thumb_rect = start_rect;
    name_rect = start_rect;
}
