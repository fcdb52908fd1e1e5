#pragma once

#include "platform/app/Handler.h"
#include "platform/interface/Font.h"
#include "platform/interface/InterfaceDefs.h"
#include "platform/support/Rect.h"

#include <memory>
#include <map>
#include <set>
#include <string>
#include <vector>

class BBitmap;
class BMessage;
class BRegion;
class BScrollBar;
class BWindow;
class Painter;
class ViewHost;

// A rectangle of a window (or of a bitmap that accepts views) that draws itself and takes the
// pointer and the keyboard. Views form a tree; a view's frame is in its parent's coordinates and
// its bounds in its own, moved by scrolling.
//
// Hooks (Draw, MouseDown, KeyDown, FrameResized, ...) run in the window's thread with the window
// locked. Any other thread that touches a view locks its window first.
//
// Children are kept in an index by their frames, so drawing and hit-testing cost what lies under
// the area concerned, not the number of children: a grid of 200,000 thumbnails draws and finds
// the one under the pointer as fast as one of twenty.
class BView : public BHandler {
public:
    BView(BRect frame, const char* name, uint32 resizing_mode, uint32 flags);
    ~BView() override;

    // Hooks.
    virtual void AttachedToWindow();
    virtual void AllAttached();
    virtual void DetachedFromWindow();
    virtual void Draw(BRect update_rect);
    virtual void MouseDown(BPoint where);
    virtual void MouseUp(BPoint where);
    virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* drag_message);
    virtual void KeyDown(const char* bytes, int32 num_bytes);
    virtual void KeyUp(const char* bytes, int32 num_bytes);
    virtual void FrameResized(float new_width, float new_height);
    virtual void FrameMoved(BPoint new_position);
    virtual void MakeFocus(bool focus = true);
    virtual void WindowActivated(bool active);
    virtual void ScrollTo(BPoint where);
    virtual void GetPreferredSize(float* width, float* height);
    virtual void ResizeToPreferred();
    // A message a view does not handle goes to its next handler: the view's parent, and from the
    // window's top view the window. The wheel scrolls through the scroll bar that targets the
    // view, the first such view on the way up.
    void MessageReceived(BMessage* message) override;

    // The tree.
    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    bool RemoveSelf();
    int32 CountChildren() const { return int32(children.size()); }
    BView* ChildAt(int32 index) const;
    BView* Parent() const { return parent; }
    BWindow* Window() const;
    BView* FindView(const char* name) const; // in this view's subtree

    // Geometry.
    BRect Frame() const { return frame; }
    BRect Bounds() const;
    void MoveTo(BPoint where);
    void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
    void MoveBy(float dx, float dy);
    void ResizeTo(float width, float height);
    void ResizeBy(float dw, float dh);
    void ScrollTo(float x, float y) { ScrollTo(BPoint(x, y)); }
    void ScrollBy(float dx, float dy);
    BPoint ConvertToParent(BPoint point) const;
    BPoint ConvertFromParent(BPoint point) const;
    BRect ConvertToParent(BRect rect) const;
    BPoint ConvertToScreen(BPoint point) const;
    void ConvertToScreen(BPoint* point) const { *point = ConvertToScreen(*point); }
    BRect ConvertToScreen(BRect rect) const;
    void ConvertToScreen(BRect* rect) const { *rect = ConvertToScreen(*rect); }
    BPoint ConvertFromScreen(BPoint point) const;
    void ConvertFromScreen(BPoint* point) const { *point = ConvertFromScreen(*point); }
    BPoint ConvertToWindow(BPoint point) const;
    BRect ConvertToWindow(BRect rect) const;
    BPoint ConvertFromWindow(BPoint point) const;

    uint32 Flags() const { return flags; }
    void SetFlags(uint32 new_flags) { flags = new_flags; }
    uint32 ResizingMode() const { return resizing_mode; }
    void SetResizingMode(uint32 mode) { resizing_mode = mode; }
    const char* Name() const { return BHandler::Name(); }
    void Hide();
    void Show();
    bool IsHidden() const;
    bool IsFocus() const;

    // State.
    void SetViewColor(rgb_color color);
    void SetViewColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { SetViewColor(make_color(r, g, b, a)); }
    rgb_color ViewColor() const { return view_color; }
    void SetHighColor(rgb_color color) { high_color = color; }
    void SetHighColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { high_color = make_color(r, g, b, a); }
    rgb_color HighColor() const { return high_color; }
    void SetLowColor(rgb_color color) { low_color = color; }
    void SetLowColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { low_color = make_color(r, g, b, a); }
    rgb_color LowColor() const { return low_color; }
    void SetFont(const BFont* new_font) { font = BFont(new_font); }
    void SetFontSize(float size) { font.SetSize(size); }
    void GetFont(BFont* out) const { *out = font; }
    float StringWidth(const char* text) const { return font.StringWidth(text); }
    void GetFontHeight(font_height* height) const { font.GetHeight(height); }
    void MovePenTo(BPoint where) { pen = where; }
    void MovePenTo(float x, float y) { pen = BPoint(x, y); }
    BPoint PenLocation() const { return pen; }

    // Drawing. Inside Draw it paints what the update covers; elsewhere it paints at once, within
    // the view's visible part, and the window shows it at the end of the message in hand (or at
    // Flush or Sync).
    void FillRect(BRect rect, pattern p = B_SOLID_HIGH);
    void StrokeRect(BRect rect, pattern p = B_SOLID_HIGH);
    void StrokeLine(BPoint from, BPoint to, pattern p = B_SOLID_HIGH);
    void StrokeLine(BPoint to, pattern p = B_SOLID_HIGH) { StrokeLine(pen, to, p); }
    void DrawString(const char* text, BPoint where);
    void DrawString(const char* text, int32 length, BPoint where);
    void DrawString(const char* text);
    void DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination);
    void DrawBitmap(const BBitmap* bitmap, BRect destination);
    void DrawBitmap(const BBitmap* bitmap, BPoint where);
    void DrawBitmap(const BBitmap* bitmap) { DrawBitmap(bitmap, B_ORIGIN); }
    void Invalidate(BRect rect);
    void Invalidate();
    void Flush() const;
    void Sync() const;

    void GetMouse(BPoint* location, uint32* buttons, bool check_message_queue = true);
    // The part of the view that its parents and its window leave visible, in the view's own
    // coordinates; empty for a hidden view or one that is not attached.
    void GetClippingRegion(BRegion* region) const;
    // The scroll bar that targets this view, if any.
    BScrollBar* ScrollBar(orientation which) const;

private:
    friend class BWindow;
    friend class ViewHost;
    friend class BScrollBar;

    struct ByTop {
        using is_transparent = void;
        bool operator()(const BView* a, const BView* b) const;
        bool operator()(const BView* a, float top) const;
        bool operator()(float top, const BView* b) const;
    };

    void Attach(ViewHost* new_host);
    void Detach();
    void NotifyAttached();
    void ApplyParentResize(float dw, float dh);
    void SetFrame(BRect new_frame);
    // The view's visible part in host (window or bitmap) coordinates, with its ancestors' clipping.
    BRect VisibleInHost() const;
    BPoint OriginInHost() const;
    // Children whose frames meet the rect (this view's coordinates), in the order they were added.
    void ChildrenIn(BRect rect, std::vector<BView*>* found) const;
    BView* ChildAt(BPoint point) const;
    // Page Up and Down, the arrows up and down, Home and End move the vertical scroll bar that
    // targets the view, by its large or small step or to an end of its range; false when the view
    // has no such bar or the key is no scrolling key.
    bool ScrollWithKey(const char* bytes, int32 num_bytes);
    // A wheel message moves the bars that target the view by their small step per notch.
    bool ScrollWithWheel(const BMessage* message);
    Painter* BeginPaint(pattern p);
    void EndPaint(BRect painted_in_view);

    ViewHost* host = nullptr; // the window or bitmap the view is attached to; borrowed
    BView* parent = nullptr;
    std::map<uint64, BView*> children;    // owned, in the order they were added (by sequence)
    std::multiset<BView*, ByTop> index; // the children again, by the top of their frames
    float tallest_child = 0;             // the index's search reaches this far above a rect
    uint64 sequence = 0;                 // the order among its siblings

    BRect frame;
    BPoint scroll; // the bounds' left-top
    uint32 resizing_mode;
    uint32 flags;
    int32 hidden = 0;
    // A view that sets no colours sits on the classic light grey panel.
    rgb_color view_color = kPanelColor;
    rgb_color high_color = make_color(0, 0, 0);
    rgb_color low_color = kPanelColor;
    BFont font;
    BPoint pen;
    BScrollBar* vertical_bar = nullptr;   // borrowed: the bar tells the view when it goes
    BScrollBar* horizontal_bar = nullptr;
};
