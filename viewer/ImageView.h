#pragma once

#include "platform/interface/DisplayCopyStore.h"
#include "platform/interface/View.h"
#include "platform/support/String.h"

#include <memory>

class BBitmap;
class BPopUpMenu;
class ImageWindow;

// The view that shows one image: as a thumbnail in the browser window's grid, scaled into the
// preferences' box with its proportions kept, or at full size in an image window. It renders its
// picture once, when attached, into a bitmap of its own size in device pixels (RenderDisplayCopy), and
// releases the decoded image.
//
// A thumbnail of a folder scan has its display copy in a store instead (DisplayCopyStore.h), which keeps
// only the copies near what the window shows: the view knows its key and its picture's size, draws the
// copy when the store has it and the grid's grey until then, and draws again when the store has made it.
//
// A thumbnail opens its image with a double click or its menu's "Load": in an image window of
// ours, or, with "system_viewer" on, in the desktop's preferred application. The window and the
// thumbnail live in different threads and either may go first: they reach each other only by
// message and by the looper table, never through a pointer to something that may be gone.
class ImageView : public BView {
public:
    ImageView(BRect frame, const char* name, uint32 resizing_mode, uint32 flags, BBitmap* bitmap,
              const char* path, bool thumbnail);
    // A thumbnail whose display copy is store's under key; picture_width x picture_height is the
    // picture's size.
    ImageView(BRect frame, const char* name, uint32 resizing_mode, uint32 flags, DisplayCopyStore* store,
              DisplayCopyStore::Key key, int32 picture_width, int32 picture_height, const char* path);
    // A full-size picture whose display copy, at the frame's device pixels, is made already (owned from
    // now on); picture_width x picture_height is the picture's size.
    ImageView(BRect frame, const char* name, uint32 resizing_mode, uint32 flags,
              std::unique_ptr<BBitmap> display_copy, int32 picture_width, int32 picture_height, const char* path);
    ~ImageView() override;

    void MessageReceived(BMessage* message) override;
    void AttachedToWindow() override;
    void Draw(BRect update_rect) override;
    void MouseDown(BPoint where) override;
    void FrameResized(float width, float height) override;

    void Load();
    void Reset();
    bool KillView();

    int32 PictureWidth() const { return picture_width; }
    int32 PictureHeight() const { return picture_height; }
    bool IsThumbnail() const { return is_thumbnail; }
    // The pop-up menu of a picture in an image window, "mymenu": "Close", then "Actual Size" and "Fit to
    // Screen", whose messages go to the window (ImageWindow::kActualSize, kFitToScreen).
    static BPopUpMenu* NewFullSizeMenu();
    // The thumbnail a step of an image window (ImageWindow::kNext ...) reaches from this one in the
    // grid's order, none at the grid's ends or outside a grid. Browser window's thread.
    ImageView* GridStep(int32 to);

    // Posted by an image window when it quits, to the thumbnail that opened it: "window" names the
    // window by its handler token, so a late notice from an older window changes nothing.
    static constexpr uint32 kImageWindowClosed = 'IMWQ';

private:
    void OpenInSystemViewer() const;
    // Shows and activates this thumbnail's own window; false when it has none.
    bool RaiseWindow();
    // A key in this thumbnail's image window asked for another picture of the grid
    // (ImageWindow::kStepRequest): the window shows it and passes to its thumbnail (ImageStepping.cpp).
    void StepWindow(const BMessage* request);
    // Shows the step's target in this thumbnail's window (handler token `token`) and hands it over.
    void StepFrom(int32 to, int32 token);
    // Adds the paths of this thumbnail's neighbours in the grid to a kShowPicture message as "ahead".
    void AddNeighbours(BMessage* show);
    // Where the picture is drawn in the view.
    BRect PictureFrame() const;
    // The part of this thumbnail's display copy that shows its picture, as a reduced bitmap of the
    // picture's size: an image window shows it enlarged until the picture is decoded. None when the
    // copy is not in memory or the picture is no larger than it.
    BBitmap* PreviewCopy();
    // A full-size picture narrower or lower than an image window's least bounds sits in the middle.
    void KeepSmallPictureOnGrey();
    void InitMenuAndBox();

    BBitmap* display_bitmap = nullptr;
    BBitmap* source_bitmap = nullptr;
    BView* offscreen_view = nullptr;
    bool is_thumbnail;
    bool window_open = false;
    BString* path;
    // Borrowed, and only ever locked (a window that has gone refuses the lock) or compared.
    ImageWindow* image_window = nullptr;
    int32 image_window_token = -1; // the window's handler token, to match its closing notice
    int32 img_width = 100;
    int32 img_height = 100;
    int32 last_buttons = 0;
    int32 click_count = 0;
    BPopUpMenu* popup_menu = nullptr;
    DisplayCopyStore* store = nullptr; // not owned; the copy's home when set
    DisplayCopyStore::Key store_key = 0;
    int32 picture_width = 0;
    int32 picture_height = 0;
};
