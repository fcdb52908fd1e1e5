#pragma once

#include "platform/interface/View.h"

#include <memory>

class BBitmap;
class BPopUpMenu;

// The picture of an image window at actual size: one picture pixel to one screen pixel, the part the
// window has room for; at a desktop's scale, one to one device pixel, so a unit shows scale x scale of
// them. Dragging with the primary button, the arrow keys (through Pan) and the wheel move it, by the same
// device pixels whatever the scale; it never moves past the picture's edges, and a side shorter than the
// window sits in its middle.
// Named "myimage" as the fitted view it replaces, with the same pop-up menu.
class ActualSizeView : public BView {
public:
    // The picture decoded in full (owned); starts with the picture's middle in the middle of the view.
    ActualSizeView(BRect frame, BBitmap* picture);
    ~ActualSizeView() override;

    void Draw(BRect update_rect) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* drag_message) override;
    void FrameResized(float width, float height) override;
    void MessageReceived(BMessage* message) override;

    // Moves the picture by so many picture pixels (device pixels): positive dx shows more of its right.
    void Pan(float dx, float dy);
    // The picture's pixel shown at the view's top-left (negative along a side shorter than the view).
    BPoint Offset() const { return offset; }
    // Takes the picture back (the caller's from now on).
    BBitmap* ReleasePicture();

private:
    // Keeps the offset within the picture.
    void Clamp();
    // A side of the view (a width or height in units, as BRect measures them) in picture pixels, measured
    // the same way.
    float Extent(float side) const;

    std::unique_ptr<BBitmap> picture;
    BPoint offset;
    bool dragging = false;
    BPoint drag_from;
    BPopUpMenu* popup_menu;
    // Picture pixels to a unit: the display server's device pixels to a unit.
    float scale;
};
