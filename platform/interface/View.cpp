/*
 * Keeps a tree of views and links it to a host, which supplies the painter, the focus and the area
 * being updated. Children are held twice: by sequence number, which is their order from back to
 * front, and by the top of their frames, which makes finding those in a rectangle quick. Adding a
 * child hands the host down its subtree before the attach hooks run, and removing it undoes this.
 * Frame changes meet in SetFrame, which keeps the parent's index sorted and passes size changes
 * down. Drawing goes through BeginPaint and EndPaint, while unused keys and wheel turns climb
 * towards the window.
 */
#include "platform/interface/View.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/Painter.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/Region.h"
#include "platform/interface/ScrollBar.h"
#include "platform/interface/ViewHost.h"
#include "platform/interface/Window.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <utility>

const pattern B_SOLID_HIGH = {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
const pattern B_SOLID_LOW = {{0, 0, 0, 0, 0, 0, 0, 0}};

namespace {

// A pattern that equals B_SOLID_LOW byte for byte paints in the low colour. Any other, a mixed one
// included, counts as the high colour, so patterns come out solid.
bool IsLow(const pattern& p)
{
    return memcmp(p.data, B_SOLID_LOW.data, sizeof(p.data)) == 0;
}

// Adding a child gives it the next number, so the children's order is the order they came in.
// Shared by every window and bitmap, each in a thread of its own.
std::atomic<uint64> next_sequence{1};

} // namespace

// Views whose tops are equal compare as equivalent, so a lookup in the index can give several.
// RemoveChild and SetFrame therefore walk the equal range to find the one pointer they want. The
// two overloads that take a float let ChildrenIn search by a bare height, without a view to
// compare with.
bool BView::ByTop::operator()(const BView* a, const BView* b) const
{
    return a->frame.top < b->frame.top;
}

bool BView::ByTop::operator()(const BView* a, float top) const
{
    return a->frame.top < top;
}

bool BView::ByTop::operator()(float top, const BView* b) const
{
    return top < b->frame.top;
}

BView::BView(BRect frame, const char* name, uint32 resizing_mode, uint32 flags)
    : BHandler(name)
    , frame(frame)
    , resizing_mode(resizing_mode)
    , flags(flags)
    , font(be_plain_font)
{
}

// A view owns its children and deletes them. By now a subclass's own part is gone, so if this view
// is still attached, the DetachedFromWindow that runs for it is the empty one here. To have an
// override run, remove the view before deleting it.
BView::~BView()
{
    if (parent != nullptr)
        parent->RemoveChild(this);
    // The scroll bars are not deleted here, just told to forget this view, so that they keep no
    // pointer to it.
    if (vertical_bar != nullptr)
        vertical_bar->SetTarget(static_cast<BView*>(nullptr));
    if (horizontal_bar != nullptr)
        horizontal_bar->SetTarget(static_cast<BView*>(nullptr));
    // Unlinking the child first clears its parent pointer, so its destructor does not call
    // RemoveChild a second time. It also shrinks the map, which is what ends the loop.
    while (!children.empty()) {
        BView* child = children.begin()->second;
        RemoveChild(child);
        delete child;
    }
}

// Hooks

void BView::AttachedToWindow()
{
}

void BView::AllAttached()
{
}

void BView::DetachedFromWindow()
{
}

void BView::Draw(BRect)
{
}

void BView::MouseDown(BPoint)
{
}

void BView::MouseUp(BPoint)
{
}

void BView::MouseMoved(BPoint, uint32, const BMessage*)
{
}

void BView::KeyDown(const char* bytes, int32 num_bytes)
{
    // A key a view does not use goes up the handler chain: a scrolling key scrolls the nearest view
    // on the way that a scroll bar scrolls; any other goes on to the parent views and the window.
    if (ScrollWithKey(bytes, num_bytes))
        return;
    // The call is virtual, so a parent that overrides KeyDown can use the key before it climbs
    // further. The code below is reached just in a view without a parent.
    if (parent != nullptr) {
        parent->KeyDown(bytes, num_bytes);
        return;
    }
    BHandler* next = NextHandler();
    if (next == nullptr)
        return;
    BWindow* window = Window();
    // The message being handled is passed on whole when it is a key press, so that its other
    // fields, such as the modifiers, go along. A call made outside such a message gets a new one
    // that holds the bytes alone.
    BMessage* current = window != nullptr ? window->CurrentMessage() : nullptr;
    if (current != nullptr && current->what == B_KEY_DOWN) {
        next->MessageReceived(current);
        return;
    }
    BMessage key(B_KEY_DOWN);
    // The bytes come with a length and need no terminator, so they are copied into a string that
    // has one. A negative length counts as zero.
    key.AddString("bytes", std::string(bytes, size_t(std::max<int32>(0, num_bytes))).c_str());
    next->MessageReceived(&key);
}

// Returns true when the key is a scrolling key, even if the bar is already at its end, so the key
// does not go on to scroll an outer view. A view without a vertical bar leaves the key alone, as
// it does sequences longer than one byte.
bool BView::ScrollWithKey(const char* bytes, int32 num_bytes)
{
    if (vertical_bar == nullptr || num_bytes != 1)
        return false;
    int32 mods = 0;
    if (BWindow* window = Window(); window != nullptr && window->CurrentMessage() != nullptr)
        window->CurrentMessage()->FindInt32("modifiers", &mods);
    // With Command, Control or Option held a key is a shortcut's or a control's, never a scroll.
    if (uint32(mods) & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY))
        return false;
    float small_step;
    float large_step;
    vertical_bar->GetSteps(&small_step, &large_step);
    float min;
    float max;
    vertical_bar->GetRange(&min, &max);
    const float value = vertical_bar->Value();
    switch (bytes[0]) {
    case B_UP_ARROW:
        vertical_bar->SetValue(value - small_step);
        return true;
    case B_DOWN_ARROW:
        vertical_bar->SetValue(value + small_step);
        return true;
    case B_PAGE_UP:
        vertical_bar->SetValue(value - large_step);
        return true;
    case B_PAGE_DOWN:
        vertical_bar->SetValue(value + large_step);
        return true;
    case B_HOME:
        vertical_bar->SetValue(min);
        return true;
    case B_END:
        vertical_bar->SetValue(max);
        return true;
    default:
        return false;
    }
}

// Returns whether a bar took part of the turn. With a small step of 16, a vertical delta of -2
// changes the bar's value by -32. A sideways turn over a view that has just a vertical bar gives
// false, and so goes on up the chain.
bool BView::ScrollWithWheel(const BMessage* message)
{
    float dx = 0;
    float dy = 0;
    message->FindFloat("be:wheel_delta_x", &dx);
    message->FindFloat("be:wheel_delta_y", &dy);
    bool scrolled = false;
    // One notch moves by the bar's small step, within its range.
    const std::pair<BScrollBar*, float> bars[] = {{vertical_bar, dy}, {horizontal_bar, dx}};
    for (auto [bar, delta] : bars) {
        if (bar == nullptr || delta == 0)
            continue;
        float small_step;
        float large_step;
        bar->GetSteps(&small_step, &large_step);
        bar->SetValue(bar->Value() + delta * small_step);
        scrolled = true;
    }
    return scrolled;
}

void BView::KeyUp(const char*, int32)
{
}

void BView::FrameResized(float, float)
{
}

void BView::FrameMoved(BPoint)
{
}

void BView::WindowActivated(bool)
{
}

// The default is the present size, so ResizeToPreferred leaves a view that does not override this
// as it is. Either pointer may be null.
void BView::GetPreferredSize(float* width, float* height)
{
    if (width != nullptr)
        *width = frame.Width();
    if (height != nullptr)
        *height = frame.Height();
}

void BView::ResizeToPreferred()
{
    // These start without a value, so an override of GetPreferredSize has to set both.
    float width;
    float height;
    GetPreferredSize(&width, &height);
    ResizeTo(width, height);
}

// The focus is one pointer in the host, so one view at most has it. A detached view cannot take
// it, and giving up a focus the view does not have changes nothing.
void BView::MakeFocus(bool focus)
{
    if (host == nullptr)
        return;
    BView* old = host->focus;
    if (focus) {
        if (old == this)
            return;
        // The view that had the focus hears that it goes, before the new one takes it: a text
        // control commits its edit then.
        if (old != nullptr)
            old->MakeFocus(false);
        host->focus = this;
        Invalidate();
    } else if (old == this) {
        host->focus = nullptr;
        Invalidate();
    }
}

bool BView::IsFocus() const
{
    return host != nullptr && host->focus == this;
}

void BView::MessageReceived(BMessage* message)
{
    // The wheel scrolls the first view up the chain that a scroll bar scrolls.
    if (message->what == B_MOUSE_WHEEL_CHANGED && ScrollWithWheel(message))
        return;
    BHandler::MessageReceived(message);
}

// The tree

BWindow* BView::Window() const
{
    return host != nullptr ? host->Window() : nullptr;
}

// The parameter hides the member `index`. The position counts in the order of sequence numbers,
// and reaching it takes a walk through the map, so looping over children by position gets slow
// when there are many.
BView* BView::ChildAt(int32 index) const
{
    if (index < 0 || size_t(index) >= children.size())
        return nullptr;
    auto it = children.begin();
    std::advance(it, index);
    return it->second;
}

// Does nothing when the child is null, is this view or still has a parent: a view must be removed
// from its old parent first. If `before` is not a child of this view, the new child goes to the
// end.
void BView::AddChild(BView* child, BView* before)
{
    if (child == nullptr || child->parent != nullptr || child == this)
        return;
    if (before != nullptr && before->parent == this) {
        // Number the children again, leaving a gap before `before`.
        std::map<uint64, BView*> renumbered;
        // For example, with children numbered 4 and 7 and the next number 9, adding before the
        // second gives 9 to the first, 10 to the new child and 11 to the second. The map is built
        // afresh because the numbers are its keys.
        for (const auto& [sequence, view] : children) {
            if (view == before)
                renumbered[child->sequence = next_sequence++] = child;
            renumbered[view->sequence = next_sequence++] = view;
        }
        children.swap(renumbered);
    } else {
        // The newest number of all: the child goes at the end, where the hint puts it without a search.
        child->sequence = next_sequence++;
        children.emplace_hint(children.end(), child->sequence, child);
    }
    child->parent = this;
    child->SetNextHandler(this);
    // A grid fills row by row, each child as low as the lowest or lower: then it goes at the end without a
    // search too, and after the children of its height, as without the hint.
    index.insert(index.end(), child);
    // An upper bound on the children's heights, which ChildrenIn relies on. It grows here and in
    // SetFrame and goes back to zero when the last child leaves. Too large a value just lengthens
    // the search, but too small a one would make it miss children.
    tallest_child = std::max(tallest_child, child->frame.Height() + 1);
    // The whole subtree gets its host before the first hook runs, so an AttachedToWindow can
    // already reach the window and the views below it.
    if (host != nullptr) {
        child->Attach(host);
        child->NotifyAttached();
        child->Invalidate();
    }
}

// Unlinks the child without deleting it: from here on it belongs to the caller. Returns false for
// a null pointer or a view that is not a direct child.
bool BView::RemoveChild(BView* child)
{
    if (child == nullptr || child->parent != this)
        return false;
    // The area has to be marked while the child still has its host and parent, since its place is
    // worked out from them.
    if (host != nullptr) {
        child->Invalidate();
        child->Detach();
    }
    // The search goes by the child's present top, so the frame must not change without the index
    // being sorted again, as SetFrame does.
    auto [first, last] = index.equal_range(child);
    for (auto it = first; it != last; ++it) {
        if (*it == child) {
            index.erase(it);
            break;
        }
    }
    children.erase(child->sequence);
    child->parent = nullptr;
    child->SetNextHandler(nullptr);
    if (children.empty())
        tallest_child = 0;
    return true;
}

bool BView::RemoveSelf()
{
    return parent != nullptr && parent->RemoveChild(this);
}

// Looks at this view first, then goes depth first through the children in their order, so among
// equal names the first one met on that path wins.
BView* BView::FindView(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    if (strcmp(Name(), name) == 0)
        return const_cast<BView*>(this);
    for (const auto& [sequence, child] : children) {
        if (BView* found = child->FindView(name); found != nullptr)
            return found;
    }
    return nullptr;
}

// The host may have no window. The looper is then null, and Window() gives null although the view
// is attached.
void BView::Attach(ViewHost* new_host)
{
    host = new_host;
    host->Register(this);
    BHandler::looper = host->Window();
    for (const auto& [sequence, child] : children)
        child->Attach(new_host);
}

// AttachedToWindow runs from the top down and AllAttached from the bottom up. For a parent P with
// a child C the order is P attached, C attached, C all attached, P all attached.
void BView::NotifyAttached()
{
    AttachedToWindow();
    for (const auto& [sequence, child] : children)
        child->NotifyAttached();
    AllAttached();
}

// Children go first, and each view's DetachedFromWindow runs while its host is still set, so the
// hook can still use the window.
void BView::Detach()
{
    for (const auto& [sequence, child] : children)
        child->Detach();
    DetachedFromWindow();
    // The host and window must not keep pointers to a view that may soon be deleted. The focus is
    // dropped directly, without a call to MakeFocus(false).
    if (host->focus == this)
        host->focus = nullptr;
    if (BWindow* window = host->Window(); window != nullptr) {
        if (window->mouse_view == this)
            window->mouse_view = nullptr;
        if (window->last_moved == this)
            window->last_moved = nullptr;
    }
    host->Unregister(this);
    host = nullptr;
    BHandler::looper = nullptr;
}

// Geometry

BRect BView::Bounds() const
{
    // Scrolling moves the bounds, not the frame: a view 200 wide and 100 high, scrolled to (0,
    // 30), has the bounds (0, 30, 200, 130).
    return BRect(scroll.x, scroll.y, scroll.x + frame.Width(), scroll.y + frame.Height());
}

// Gives the place of the view's own point (0, 0) in the host, which may lie outside the visible
// part. A child at (5, 40) in a parent at (10, 20) that is scrolled to (0, 30) has its origin at
// (15, 30).
BPoint BView::OriginInHost() const
{
    BPoint origin = frame.LeftTop() - scroll;
    for (const BView* up = parent; up != nullptr; up = up->parent)
        origin += up->frame.LeftTop() - up->scroll;
    return origin;
}

BRect BView::VisibleInHost() const
{
    BRect visible = frame;
    visible.OffsetTo(B_ORIGIN);
    // The origin already has the scroll taken off. Adding it back gives the frame's corner, which
    // stays put when the view scrolls its contents.
    visible.OffsetBy(OriginInHost() + scroll);
    // Cuts the frame by that of each ancestor in turn. A view scrolled out of sight ends with an
    // invalid rectangle, which callers have to test for. Hidden views and overlapping siblings are
    // not considered here.
    for (const BView *child = this, *up = parent; up != nullptr; child = up, up = up->parent) {
        BRect outer = up->frame;
        outer.OffsetTo(up->OriginInHost() + up->scroll);
        visible = visible & outer;
        (void)child;
    }
    return visible;
}

void BView::SetFrame(BRect new_frame)
{
    if (new_frame == frame)
        return;
    bool moved = new_frame.LeftTop() != frame.LeftTop();
    float dw = new_frame.Width() - frame.Width();
    float dh = new_frame.Height() - frame.Height();
    // Marks the old place while the old frame still stands; the second call further down marks the
    // new one.
    if (host != nullptr)
        Invalidate();
    if (parent != nullptr) {
        // The index is sorted by the frame's top, so the view must come out before the frame
        // changes and go in again after. Changing the frame in place would break the order that
        // the searches depend on.
        auto [first, last] = parent->index.equal_range(this);
        for (auto it = first; it != last; ++it) {
            if (*it == this) {
                parent->index.erase(it);
                break;
            }
        }
        frame = new_frame;
        parent->index.insert(this);
        parent->tallest_child = std::max(parent->tallest_child, frame.Height() + 1);
    } else {
        frame = new_frame;
    }
    if (host != nullptr)
        Invalidate();
    if (dw != 0 || dh != 0) {
        // Children get the change in size, not the new size, and may pass it on to their own.
        // Moving a child alters `index` but not `children`, so this loop's iterator stays valid.
        for (const auto& [sequence, child] : children)
            child->ApplyParentResize(dw, dh);
        if (flags & B_FRAME_EVENTS) {
            // The event is posted, not called, so it is handled after this call has put the frames
            // in order. Without a window nothing is sent.
            BMessage resized(B_VIEW_RESIZED);
            resized.AddFloat("width", frame.Width());
            resized.AddFloat("height", frame.Height());
            if (BWindow* window = Window(); window != nullptr)
                window->PostMessage(&resized, this);
        }
    }
    if (moved && (flags & B_FRAME_EVENTS)) {
        BMessage message(B_VIEW_MOVED);
        message.AddPoint("where", frame.LeftTop());
        if (BWindow* window = Window(); window != nullptr)
            window->PostMessage(&message, this);
    }
}

// The low four bits choose the horizontal rule and the next four the vertical one. If the parent
// grows by 40 in width, a child following the right edge moves by 40, one following both edges
// widens by 40, and a centred one moves by 20. Other values keep the left or top edge and the
// size.
void BView::ApplyParentResize(float dw, float dh)
{
    BRect f = frame;
    switch (resizing_mode & 0x0f) {
    case B_FOLLOW_RIGHT:
        f.OffsetBy(dw, 0);
        break;
    case B_FOLLOW_LEFT_RIGHT:
        f.right += dw;
        break;
    case B_FOLLOW_H_CENTER:
        f.OffsetBy(dw / 2, 0);
        break;
    default:
        break;
    }
    switch (resizing_mode & 0xf0) {
    case B_FOLLOW_BOTTOM:
        f.OffsetBy(0, dh);
        break;
    case B_FOLLOW_TOP_BOTTOM:
        f.bottom += dh;
        break;
    case B_FOLLOW_V_CENTER:
        f.OffsetBy(0, dh / 2);
        break;
    default:
        break;
    }
    SetFrame(f);
}

void BView::MoveTo(BPoint where)
{
    SetFrame(frame.OffsetToCopy(where.x, where.y));
}

void BView::MoveBy(float dx, float dy)
{
    SetFrame(frame.OffsetByCopy(dx, dy));
}

// Width and height are differences between edges that both belong to the rectangle, so a width of
// 99 covers 100 pixels.
void BView::ResizeTo(float width, float height)
{
    SetFrame(BRect(frame.left, frame.top, frame.left + width, frame.top + height));
}

void BView::ResizeBy(float dw, float dh)
{
    ResizeTo(frame.Width() + dw, frame.Height() + dh);
}

void BView::ScrollTo(BPoint where)
{
    if (where == scroll)
        return;
    // Set before the bars hear of it, so that if a bar answers by scrolling the view to the same
    // point, the test above ends the round. The point is not held to a range here.
    scroll = where;
    Invalidate();
    // The bars follow a scroll made some other way (the view itself, the keyboard).
    if (vertical_bar != nullptr && vertical_bar->Value() != where.y)
        vertical_bar->SetValue(where.y);
    if (horizontal_bar != nullptr && horizontal_bar->Value() != where.x)
        horizontal_bar->SetValue(where.x);
}

void BView::ScrollBy(float dx, float dy)
{
    ScrollTo(BPoint(scroll.x + dx, scroll.y + dy));
}

// With the frame at (10, 20) and a scroll of (0, 30), the view's point (5, 35) becomes (15, 25) in
// the parent. ConvertFromParent does the same steps backwards.
BPoint BView::ConvertToParent(BPoint point) const
{
    return point - scroll + frame.LeftTop();
}

BPoint BView::ConvertFromParent(BPoint point) const
{
    return point - frame.LeftTop() + scroll;
}

BRect BView::ConvertToParent(BRect rect) const
{
    return BRect(ConvertToParent(rect.LeftTop()), ConvertToParent(rect.RightBottom()));
}

BPoint BView::ConvertToWindow(BPoint point) const
{
    return point + OriginInHost();
}

BRect BView::ConvertToWindow(BRect rect) const
{
    BPoint origin = OriginInHost();
    return rect.OffsetByCopy(origin.x, origin.y);
}

BPoint BView::ConvertFromWindow(BPoint point) const
{
    return point - OriginInHost();
}

// Without a window the result stays in the host's coordinates, and ConvertFromScreen takes its
// point the same way.
BPoint BView::ConvertToScreen(BPoint point) const
{
    BWindow* window = Window();
    BPoint in_window = ConvertToWindow(point);
    return window != nullptr ? window->ConvertToScreen(in_window) : in_window;
}

BRect BView::ConvertToScreen(BRect rect) const
{
    return BRect(ConvertToScreen(rect.LeftTop()), ConvertToScreen(rect.RightBottom()));
}

BPoint BView::ConvertFromScreen(BPoint point) const
{
    BWindow* window = Window();
    return ConvertFromWindow(window != nullptr ? window->ConvertFromScreen(point) : point);
}

// Takes the rectangle in this view's coordinates, in which the children's frames are given. Hidden
// children are found too, so callers must sort them out. With a rectangle from 100 down and a
// tallest child of 20, the search starts at tops of 80.
void BView::ChildrenIn(BRect rect, std::vector<BView*>* found) const
{
    found->clear();
    if (!rect.IsValid() || index.empty())
        return;
    // Children sorted by their tops: any that meets the rect starts above its bottom and no
    // higher than the tallest child reaches.
    for (auto it = index.lower_bound(rect.top - tallest_child);
         it != index.end() && (*it)->frame.top <= rect.bottom; ++it) {
        if ((*it)->frame.Intersects(rect))
            found->push_back(*it);
    }
    // The index gave them by height on the view; callers need them from back to front.
    std::sort(found->begin(), found->end(),
              [](const BView* a, const BView* b) { return a->sequence < b->sequence; });
}

// Looks at direct children alone. A hidden one is passed over, so the child beneath it can be
// found.
BView* BView::ChildAt(BPoint point) const
{
    std::vector<BView*> found;
    ChildrenIn(BRect(point, point), &found);
    // The child added last is drawn on top, so it takes the pointer.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        if ((*it)->hidden == 0)
            return *it;
    }
    return nullptr;
}

// Hiding is counted: after two calls to Hide it takes two to Show before the view returns. Just
// the first Hide and the last Show mark the area for redrawing, and a Show too many is ignored.
void BView::Hide()
{
    if (hidden++ == 0 && host != nullptr)
        Invalidate();
}

void BView::Show()
{
    if (hidden > 0 && --hidden == 0 && host != nullptr)
        Invalidate();
}

// A view counts as hidden when it, an ancestor or the window is.
bool BView::IsHidden() const
{
    for (const BView* view = this; view != nullptr; view = view->parent) {
        if (view->hidden > 0)
            return true;
    }
    return Window() != nullptr && Window()->IsHidden();
}

BScrollBar* BView::ScrollBar(orientation which) const
{
    return which == B_VERTICAL ? vertical_bar : horizontal_bar;
}

void BView::SetViewColor(rgb_color color)
{
    view_color = color;
    if (host != nullptr)
        Invalidate();
}

// Drawing

Painter* BView::BeginPaint(pattern p)
{
    // Null means there is nothing to draw on or nothing in sight, and callers then skip both the
    // drawing and EndPaint.
    if (host == nullptr || host->GetPainter() == nullptr)
        return nullptr;
    BRect clip = VisibleInHost();
    // During an update, drawing stays within the area that is to be presented at its end.
    if (host->updating)
        clip = clip & host->update_area;
    if (!clip.IsValid())
        return nullptr;
    Painter* painter = host->GetPainter();
    // The views of a host share its painter, so origin, clipping and colours are set anew for
    // every drawing call. With the origin set, callers pass the view's own coordinates.
    painter->SetOrigin(OriginInHost());
    painter->SetClipping(&clip, 1);
    painter->SetHighColor(IsLow(p) ? low_color : high_color);
    painter->SetLowColor(low_color);
    return painter;
}

void BView::EndPaint(BRect painted_in_view)
{
    if (host == nullptr || host->updating)
        return; // an update presents its whole area at the end
    // Outside an update the host learns of the drawing from this rectangle alone, so it must cover
    // what was painted.
    BRect area = ConvertToWindow(painted_in_view) & VisibleInHost();
    if (area.IsValid())
        host->Painted(area);
}

void BView::FillRect(BRect rect, pattern p)
{
    if (Painter* painter = BeginPaint(p); painter != nullptr) {
        painter->FillRect(rect);
        EndPaint(rect);
    }
}

void BView::StrokeRect(BRect rect, pattern p)
{
    if (Painter* painter = BeginPaint(p); painter != nullptr) {
        painter->StrokeRect(rect);
        EndPaint(rect);
    }
}

void BView::StrokeLine(BPoint from, BPoint to, pattern p)
{
    if (Painter* painter = BeginPaint(p); painter != nullptr) {
        painter->StrokeLine(from, to);
        // A line may run leftwards or upwards. Its ends are put in order here, because a rectangle
        // with its edges swapped is invalid and would not be reported.
        EndPaint(BRect(std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x),
                       std::max(from.y, to.y)));
    }
    // The pen moves even when nothing could be drawn, so a chain of calls ends at the same place
    // whether or not the view is in sight.
    pen = to;
}

void BView::DrawString(const char* text, BPoint where)
{
    if (text != nullptr)
        DrawString(text, int32(strlen(text)), where);
}

void BView::DrawString(const char* text)
{
    DrawString(text, pen);
}

void BView::DrawString(const char* text, int32 length, BPoint where)
{
    if (text == nullptr || length <= 0)
        return;
    // Measured before asking for the painter, since the pen has to advance by it even if the text
    // is out of sight.
    float width = font.StringWidth(text, length);
    if (Painter* painter = BeginPaint(B_SOLID_HIGH); painter != nullptr) {
        FontSpec spec;
        spec.family = font.Family();
        spec.size = font.Size();
        spec.bold = (font.Face() & B_BOLD_FACE) != 0;
        painter->DrawString(std::string_view(text, size_t(length)), where, spec);
        font_height height;
        font.GetHeight(&height);
        // The point is on the baseline, with a pixel added around the text except at its left. At
        // (10, 50), with a width of 30, an ascent of 9 and a descent of 3, the area is (10, 40,
        // 41, 54).
        EndPaint(
            BRect(where.x, where.y - height.ascent - 1, where.x + width + 1, where.y + height.descent + 1));
    }
    pen = BPoint(where.x + width, where.y);
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination)
{
    if (bitmap == nullptr || !bitmap->IsValid())
        return;
    if (Painter* painter = BeginPaint(B_SOLID_HIGH); painter != nullptr) {
        BitmapPixels pixels;
        pixels.bits = static_cast<const uint8*>(bitmap->Bits());
        pixels.width = bitmap->StoredWidth();
        pixels.height = bitmap->StoredHeight();
        pixels.bytes_per_row = bitmap->BytesPerRow();
        pixels.space = bitmap->ColorSpace();
        if (bitmap->IsReduced()) {
            // source is in the picture's coordinates: the same part of the smaller store.
            const float sx = float(pixels.width) / (bitmap->Bounds().Width() + 1);
            const float sy = float(pixels.height) / (bitmap->Bounds().Height() + 1);
            // The right and bottom edges are inclusive, hence the one added before scaling and
            // taken off after. For a picture 200 wide stored 100 wide, the columns 100 to 199
            // become 50 to 99.
            source = BRect(source.left * sx, source.top * sy, (source.right + 1) * sx - 1,
                           (source.bottom + 1) * sy - 1);
        }
        (void)painter->DrawBitmap(pixels, source, destination);
        EndPaint(destination);
    }
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect destination)
{
    if (bitmap != nullptr)
        DrawBitmap(bitmap, bitmap->Bounds(), destination);
}

void BView::DrawBitmap(const BBitmap* bitmap, BPoint where)
{
    if (bitmap != nullptr)
        DrawBitmap(bitmap, bitmap->Bounds(), bitmap->Bounds().OffsetToCopy(where.x, where.y));
}

// The part out of sight is cut off first, so a view scrolled away or detached asks for no
// redrawing.
void BView::Invalidate(BRect rect)
{
    if (host == nullptr)
        return;
    BRect area = ConvertToWindow(rect) & VisibleInHost();
    if (area.IsValid())
        host->Invalidate(area);
}

void BView::Invalidate()
{
    Invalidate(Bounds());
}

// A host without a window has no queue of its own to flush here, so it is told directly; Sync does
// likewise.
void BView::Flush() const
{
    if (BWindow* window = Window(); window != nullptr)
        window->Flush();
    else if (host != nullptr)
        host->Synced();
}

void BView::Sync() const
{
    if (BWindow* window = Window(); window != nullptr)
        window->Sync();
    else if (host != nullptr)
        host->Synced();
}

// Gives the visible rectangle in the view's own coordinates, without cutting out children or
// siblings that cover it. The region is left empty when the view is detached, hidden or out of
// sight.
void BView::GetClippingRegion(BRegion* region) const
{
    if (region == nullptr)
        return;
    region->MakeEmpty();
    if (host == nullptr || IsHidden())
        return;
    BRect visible = VisibleInHost();
    if (!visible.IsValid())
        return;
    BPoint origin = OriginInHost();
    region->Set(visible.OffsetByCopy(-origin.x, -origin.y));
}

// Asks the display server for the present state instead of reading the message being handled, so
// the two can differ. The last parameter is ignored, either pointer may be null, and without a
// server no buttons are reported.
void BView::GetMouse(BPoint* location, uint32* buttons, bool)
{
    BPoint screen;
    uint32 held = 0;
    if (DisplayServer* server = DisplayServer::Get(); server != nullptr)
        server->GetMouse(&screen, &held);
    if (location != nullptr)
        *location = ConvertFromScreen(screen);
    if (buttons != nullptr)
        *buttons = held;
}
