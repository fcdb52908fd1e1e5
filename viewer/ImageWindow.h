#pragma once

#include "platform/app/Messenger.h"
#include "platform/interface/Window.h"
#include "platform/support/String.h"

#include <memory>

class BBitmap;
class ImageView;
class PictureAhead;
struct PreparedPicture;

// A window that shows one image at full size: its only view is the full-size ImageView
// "myimage". When it quits it tells the thumbnail that opened it, which may then open it again.
class ImageWindow : public BWindow {
public:
    ImageWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspaces,
                const char* path, ImageView* view);
    ~ImageWindow() override;

    void MessageReceived(BMessage* message) override;
    void Quit() override;
    void FrameResized(float width, float height) override;

    // Shows the decoded picture (owned from now on; none shows an empty window) in place of the one
    // shown so far, the window placed and sized as a picture opened from its thumbnail is: its content
    // area the picture's size at (15, 25), shrunk to the screen's frame when too large both ways. Called
    // with the window locked, or before it is first shown.
    void ShowPicture(BBitmap* bitmap, BRect screen);
    // The window's bounds for a picture of these bounds on the screen, by that rule.
    static BRect FittedBounds(BRect picture, BRect screen);
    // The frame of the picture's view in that window, which its display copy covers: the window's
    // bounds, but never larger than the picture.
    static BRect PictureFrame(BRect picture, BRect screen);
    // A picture to show stretched to the window's size (owned from now on) while the one at path is
    // decoded: the thumbnail's, for a window given a picture its decoder has not made ready. Called with
    // the window locked, or before it is first shown.
    void SetPreview(const char* path, BBitmap* preview);
    // Starts decoding the window's first picture for the screen while the window is being shown, before
    // its kShowPicture arrives. Called before the window is first shown.
    void StartDecoding(BRect screen);

    // Sent by the window to the thumbnail that owns it when a key asks for another picture of the grid:
    // "to" is one of the steps below, "window" the window's handler token.
    static constexpr uint32 kStepRequest = 'IMST';
    static constexpr int32 kNext = 'next';
    static constexpr int32 kPrevious = 'prev';
    static constexpr int32 kFirst = 'frst';
    static constexpr int32 kLast = 'last';
    // Sent by that thumbnail to the window once the window belongs to the step's target: "path" is the
    // picture to show, "owner" the messenger of its thumbnail, "ahead" the paths of its neighbours in the
    // grid, decoded ahead. A thread of the window's own decodes the picture, only as large as it shows it,
    // and makes its display copy, while the window shows the thumbnail's preview (SetPreview); a first
    // picture that cannot be decoded closes it.
    static constexpr uint32 kShowPicture = 'IMSH';
    // The picture at one picture pixel to one screen pixel (the key 1, the menu's "Actual Size"), and
    // back to fitted into the window (0, "Fit to Screen"). At actual size the arrow keys, dragging with
    // the primary button and the wheel move the picture, so Left and Right step only when fitted.
    static constexpr uint32 kActualSize = 'IMAS';
    static constexpr uint32 kFitToScreen = 'IMFS';

    // Whether the window waits for its decoder to make the picture it is to show ready; for tests and
    // benchmarks. Called with the window locked.
    bool IsDecoding() const { return decoding; }

    // No image window is smaller than this many pixels on a side, so a picture of a few pixels still
    // gives a window whose view can be reached for its menu; such a picture is drawn at its own size
    // in the middle.
    static constexpr int32 kMinimumSide = 64;

private:
    // Puts a new full-size view with the bitmap (owned from now on) in place of the one shown.
    ImageView* ReplacePicture(BBitmap* bitmap, BRect frame);
    ImageView* ReplacePicture(ImageView* full);
    // Places and sizes the window for a picture of these bounds; gives the frame of its view.
    BRect Place(BRect picture, BRect screen);
    // Shows a picture its decoder made ready: only its display copy is drawn here.
    void ShowPrepared(std::unique_ptr<PreparedPicture> picture);
    // Shows the picture of path when its decoder has it ready, or none when it could not be decoded;
    // else the window waits for it (decoding). False when the window has quit.
    bool ShowReady(BRect screen);
    // A picture smaller than the window is stretched to it.
    void StretchToWindow(ImageView* full, BRect frame);
    void ShowActualSize();
    void FitToWindow();

    // The thumbnail that opened the window, addressed through its window's looper: once the
    // thumbnail has been deleted (the grid was cleared, the program is quitting) the messenger
    // reaches nothing, and the window closes all the same.
    BMessenger owner_view;
    BString* path;
    // The pixels the shown picture was decoded with, and whether that is less than the picture has: a
    // window made larger than them decodes it again in full.
    int32 store_width = 0;
    int32 store_height = 0;
    bool reduced = false;
    bool placing = false; // ShowPicture is resizing the window
    bool placed = false;  // moved where the picture shown belongs
    bool actual_size = false;
    bool shown = false;      // a picture of its own (or none, when it failed) has been shown
    bool previewing = false; // the preview is shown while the picture is decoded
    bool decoding = false;   // the picture to show is not ready yet
    BString preview_path;
    std::unique_ptr<BBitmap> preview;
    std::unique_ptr<PictureAhead> ahead;
};
