#include "viewer/ActualSizeView.h"

#include "viewer/ImageView.h"

#include "browser/DropView.h"
#include "browser/ThumbWindow.h"
#include "loader/thumbloadHandler.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/DisplayCopyStore.h"
#include "platform/interface/InterfaceDefs.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/PopUpMenu.h"
#include "platform/interface/Window.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr rgb_color kBoxGrey = {210, 210, 210, 255};
// How far one notch of the wheel moves the picture.
constexpr float kWheelStep = 40;

} // namespace

ActualSizeView::ActualSizeView(BRect frame, BBitmap* bitmap)
    : BView(frame, "myimage", B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_FRAME_EVENTS)
    , picture(bitmap)
    , popup_menu(ImageView::NewFullSizeMenu())
    , scale(float(DisplayCopyScale()))
{
    SetViewColor(B_TRANSPARENT_COLOR);
    const BRect p = picture->Bounds();
    offset = BPoint((p.Width() - Extent(frame.Width())) / 2, (p.Height() - Extent(frame.Height())) / 2);
    Clamp();
}

ActualSizeView::~ActualSizeView()
{
    delete popup_menu;
}

BBitmap* ActualSizeView::ReleasePicture()
{
    return picture.release();
}

void ActualSizeView::Clamp()
{
    const BRect p = picture != nullptr ? picture->Bounds() : BRect();
    const BRect b = Bounds();
    // Along a side the view is longer, the picture sits in the middle; else it stays within its edges.
    // Whole pixels: a window's side may be a fraction, its pixels are not.
    const float width = Extent(b.Width());
    const float height = Extent(b.Height());
    offset.x = p.Width() <= width ? std::round((p.Width() - width) / 2)
                                  : std::clamp(std::round(offset.x), 0.0f, std::round(p.Width() - width));
    offset.y = p.Height() <= height ? std::round((p.Height() - height) / 2)
                                    : std::clamp(std::round(offset.y), 0.0f, std::round(p.Height() - height));
}

float ActualSizeView::Extent(float side) const
{
    // At a desktop's scale, whole device pixels, so that a destination has exactly its source's pixels.
    return scale == 1 ? side : std::round((side + 1) * scale) - 1;
}

void ActualSizeView::Draw(BRect)
{
    if (picture == nullptr)
        return;
    const BRect b = Bounds();
    const BRect p = picture->Bounds();
    // The part of the picture in the view, one picture pixel to one device pixel (at a desktop's scale a
    // unit holds scale x scale of them, and the destination's edges may fall inside a unit); what the
    // picture does not cover is grey.
    const BRect source(std::max(offset.x, 0.0f), std::max(offset.y, 0.0f),
                       std::min(offset.x + Extent(b.Width()), p.right),
                       std::min(offset.y + Extent(b.Height()), p.bottom));
    const BRect destination =
        scale == 1
            ? source.OffsetByCopy(-offset.x, -offset.y)
            : BRect((source.left - offset.x) / scale, (source.top - offset.y) / scale,
                    (source.right + 1 - offset.x) / scale - 1, (source.bottom + 1 - offset.y) / scale - 1);
    if (destination != b) {
        SetHighColor(kBoxGrey);
        FillRect(b, B_SOLID_HIGH);
    }
    DrawBitmap(picture.get(), source, destination);
}

void ActualSizeView::Pan(float dx, float dy)
{
    const BPoint before = offset;
    offset += BPoint(dx, dy);
    Clamp();
    if (offset != before)
        Invalidate();
}

void ActualSizeView::MouseDown(BPoint where)
{
    Window()->Activate(true);
    int32 buttons = 0;
    if (BMessage* current = Window()->CurrentMessage(); current != nullptr)
        current->FindInt32("buttons", &buttons);
    if (buttons == B_PRIMARY_MOUSE_BUTTON) {
        dragging = true;
        drag_from = ConvertToScreen(where);
        return;
    }
    if (buttons == B_SECONDARY_MOUSE_BUTTON) {
        BMenuItem* chosen = popup_menu->Go(ConvertToScreen(where), false, false, false);
        if (chosen != nullptr && chosen->Message() != nullptr)
            Window()->PostMessage(chosen->Message());
    }
}

void ActualSizeView::MouseUp(BPoint)
{
    dragging = false;
}

void ActualSizeView::MouseMoved(BPoint where, uint32, const BMessage*)
{
    if (!dragging)
        return;
    uint32 buttons = 0;
    if (BMessage* current = Window()->CurrentMessage(); current != nullptr) {
        int32 held = 0;
        if (current->FindInt32("buttons", &held) == B_OK)
            buttons = uint32(held);
    }
    if (!(buttons & B_PRIMARY_MOUSE_BUTTON)) {
        dragging = false;
        return;
    }
    // The picture follows the pointer: measured on the screen, which the view's own moving does not change.
    // The pointer moves in units, the picture in its pixels, scale of them to a unit.
    const BPoint now = ConvertToScreen(where);
    Pan((drag_from.x - now.x) * scale, (drag_from.y - now.y) * scale);
    drag_from = now;
}

void ActualSizeView::FrameResized(float, float)
{
    Clamp();
    Invalidate();
}

void ActualSizeView::MessageReceived(BMessage* message)
{
    if (message->what == B_MOUSE_WHEEL_CHANGED) {
        float dx = 0;
        float dy = 0;
        message->FindFloat("be:wheel_delta_x", &dx);
        message->FindFloat("be:wheel_delta_y", &dy);
        Pan(dx * kWheelStep, dy * kWheelStep);
        return;
    }
    if (message->what == B_SIMPLE_DATA) {
        // A folder dropped here is shown in the browser window, as on the fitted picture.
        entry_ref ref;
        if (message->FindRef("refs", 0, &ref) == B_OK) {
            (void)ApplyFolderDrop(window, message);
            return;
        }
    }
    BView::MessageReceived(message);
}
