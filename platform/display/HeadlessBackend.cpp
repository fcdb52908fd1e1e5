/*
 * Simulates a desktop in memory: requests change a map of windows, and injected input becomes the
 * events those windows would get. Input passes through Enqueue into the queue `input`; NextEvent
 * takes it out, Route decides by the window state of that moment which window it concerns, and
 * Emit puts the results into `output`. Stacking is a serial number per window, and focus, pointer
 * and button grab are window ids, with 0 for none. The public methods that touch this state take
 * the mutex, which is not recursive, while helpers such as Find, SetFocus, Resize and Route expect
 * it to be held already.
 */
#include "platform/display/HeadlessBackend.h"

#include <algorithm>

// BRect edges are inclusive, so a screen 800 pixels wide has its right edge at 799.
HeadlessBackend::HeadlessBackend(int32 screen_width, int32 screen_height)
    : screen(0, 0, float(screen_width) - 1, float(screen_height) - 1)
{
}

HeadlessBackend::~HeadlessBackend() = default;

HeadlessBackend::Window* HeadlessBackend::Find(WindowId id)
{
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : &it->second;
}

const HeadlessBackend::Window* HeadlessBackend::Find(WindowId id) const
{
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : &it->second;
}

// These kinds lie above all normal windows whatever the raise order, and neither Show, Activate
// nor a press gives them the focus.
static bool StaysOnTop(WindowKind kind)
{
    return kind != WindowKind::Normal;
}

// The frame's pixels are [left, right + 1) x [top, bottom + 1): the point (99.5, 0) is on the last pixel
// column of a frame whose right edge is 99.
static bool CoversPoint(const BRect& frame, BPoint where)
{
    return where.x >= frame.left && where.x < frame.right + 1 && where.y >= frame.top
           && where.y < frame.bottom + 1;
}

static bool ShownOnScreen(const HeadlessWindowInfo& info)
{
    return info.visible && !info.minimized;
}

// Finds the window with the greatest pair (stays on top, raise serial) among those shown at the
// point, or 0 over the bare screen. An on-top window with serial 2 therefore beats a normal one
// with serial 9.
WindowId HeadlessBackend::TopmostAt(BPoint where) const
{
    WindowId best = 0;
    bool best_on_top = false;
    uint64 best_serial = 0;
    for (const auto& [id, window] : windows) {
        if (!ShownOnScreen(window.info) || !CoversPoint(window.info.frame, where))
            continue;
        bool on_top = StaysOnTop(window.info.kind);
        // The layer is compared first and the serial only within the same layer. The test for 0
        // lets the first candidate in without comparing it to anything.
        if (best != 0
            && (on_top < best_on_top || (on_top == best_on_top && window.raise_serial < best_serial)))
            continue;
        best = id;
        best_on_top = on_top;
        best_serial = window.raise_serial;
    }
    return best;
}

// Picks the heir when the focused window is hidden, minimized or destroyed: the normal window
// raised last among those still shown, or 0 when there is none.
WindowId HeadlessBackend::TopmostFocusable() const
{
    WindowId best = 0;
    uint64 best_serial = 0;
    for (const auto& [id, window] : windows) {
        if (window.info.kind != WindowKind::Normal || !ShownOnScreen(window.info))
            continue;
        if (best == 0 || window.raise_serial > best_serial) {
            best = id;
            best_serial = window.raise_serial;
        }
    }
    return best;
}

// Stamps events that have no time yet and queues them. It need not signal `activity`, because
// WaitForActivity looks at `output` before it sleeps.
void HeadlessBackend::Emit(DisplayEvent event)
{
    if (event.when == 0)
        event.when = DisplayClockNow();
    output.push_back(std::move(event));
}

// Moves the focus and reports it, the loser first and then the winner. An id of 0 leaves no window
// focused, and repeating the current id sends nothing.
void HeadlessBackend::SetFocus(WindowId id)
{
    if (id == focus)
        return;
    // A window that was just destroyed is no longer in the map, and must not be sent a FocusLost.
    if (focus != 0 && Find(focus) != nullptr) {
        DisplayEvent lost;
        lost.type = DisplayEventType::FocusLost;
        lost.window = focus;
        Emit(lost);
    }
    focus = id;
    if (Find(id) != nullptr) {
        DisplayEvent gained;
        gained.type = DisplayEventType::FocusGained;
        gained.window = id;
        Emit(gained);
    }
    // Rewrites the flag in all windows, so that at most one has it set and it agrees with `focus`.
    for (auto& [other_id, window] : windows)
        window.info.focused = other_id == focus;
}

// The counter only goes up, so no two raised windows share a serial and the stacking order has no
// ties.
void HeadlessBackend::Raise(Window* window)
{
    window->raise_serial = next_raise_serial++;
}

// Sets the size of the frame and the framebuffer together, with the top-left corner fixed; Present
// and ReadPixels depend on the two agreeing. It sends no event: Route does that for injected
// frames.
void HeadlessBackend::Resize(Window* window, int32 width, int32 height)
{
    // No real window is larger than X11's limit, and the framebuffer must stay allocatable.
    width = std::clamp<int32>(width, window->min_width, kMaxWindowSide);
    height = std::clamp<int32>(height, window->min_height, kMaxWindowSide);
    window->info.frame.right = window->info.frame.left + float(width) - 1;
    window->info.frame.bottom = window->info.frame.top + float(height) - 1;
    WindowPixels& fb = window->framebuffer;
    // With the size unchanged the pixels are already right, so no buffer is allocated and nothing
    // is copied.
    if (fb.width == width && fb.height == height)
        return;
    // Keep what overlaps, as a real window keeps its top-left content while it grows or shrinks.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0);
    int32 keep_width = std::min(width, fb.width);
    int32 keep_height = std::min(height, fb.height);
    for (int32 y = 0; y < keep_height; y++) {
        // Rows are copied one by one because the old and new row lengths differ. Growing from 4 x
        // 2 to 6 x 3 keeps 4 pixels in each of 2 rows, and the remaining pixels stay 0.
        std::copy_n(fb.pixels.begin() + ptrdiff_t(y) * fb.width, keep_width,
                    pixels.begin() + ptrdiff_t(y) * width);
    }
    fb.pixels = std::move(pixels);
    fb.width = width;
    fb.height = height;
}

// The size is checked before the map is touched, so a refused window leaves no entry behind. A new
// window is hidden and has no focus until Show.
status_t HeadlessBackend::CreateWindow(WindowId id, const WindowSpec& spec)
{
    PixelRect rect = PixelRectFromBRect(spec.frame);
    if (rect.IsEmpty() || rect.width > kMaxWindowSide || rect.height > kMaxWindowSide)
        return B_BAD_VALUE;
    std::lock_guard guard(lock);
    Window& window = windows[id];
    window.info.title = spec.title;
    window.info.kind = spec.kind;
    window.info.frame = BRectFromPixelRect(rect);
    Resize(&window, rect.width, rect.height);
    return B_OK;
}

// Removes the window and then every reference to it: grab, pointer, queued events and focus. Close
// requests and frames for it that are still in `input` are dropped later by Route, which no longer
// finds the id.
void HeadlessBackend::DestroyWindow(WindowId id)
{
    std::lock_guard guard(lock);
    if (windows.erase(id) == 0)
        return;
    // With the grab gone, the release of a button still held goes to whatever window is then under
    // the pointer.
    if (grab_window == id)
        grab_window = 0;
    if (pointer_window == id)
        pointer_window = 0;
    // Nothing may reach a destroyed window: the server drops its listener right after this.
    std::erase_if(output, [id](const DisplayEvent& event) { return event.window == id; });
    // This comes after the window has left the map, so it cannot be chosen again. The heir gets a
    // FocusGained, but nobody gets a FocusLost.
    if (focus == id) {
        focus = 0;
        SetFocus(TopmostFocusable());
    }
}

void HeadlessBackend::SetTitle(WindowId id, const std::string& title)
{
    std::lock_guard guard(lock);
    if (Window* window = Find(id); window != nullptr)
        window->info.title = title;
}

// Moves only the frame; the pixels are stored relative to the window and stay as they are. No
// Moved event results.
void HeadlessBackend::MoveTo(WindowId id, int32 x, int32 y)
{
    std::lock_guard guard(lock);
    if (Window* window = Find(id); window != nullptr)
        window->info.frame.OffsetTo(float(x), float(y));
}

void HeadlessBackend::ResizeTo(WindowId id, int32 width, int32 height)
{
    std::lock_guard guard(lock);
    if (Window* window = Find(id); window != nullptr)
        Resize(window, width, height);
}

// A window already smaller than the new minimum grows at once.
void HeadlessBackend::SetMinimumSize(WindowId id, int32 width, int32 height)
{
    std::lock_guard guard(lock);
    if (Window* window = Find(id); window != nullptr) {
        // The minimum is kept between 1 and kMaxWindowSide because Resize uses it as the lower
        // bound of std::clamp, which is undefined when the lower bound exceeds the upper.
        window->min_width = std::clamp<int32>(width, 1, kMaxWindowSide);
        window->min_height = std::clamp<int32>(height, 1, kMaxWindowSide);
        // Width() is right minus left, one less than the pixel count: a frame from 0 to 99 has a
        // Width() of 99 and is 100 pixels wide.
        Resize(window, int32(window->info.frame.Width()) + 1, int32(window->info.frame.Height()) + 1);
    }
}

// Showing a window that is already visible does nothing; it is not even raised. Activate does
// that.
void HeadlessBackend::Show(WindowId id)
{
    std::lock_guard guard(lock);
    Window* window = Find(id);
    if (window == nullptr || window->info.visible)
        return;
    window->info.visible = true;
    Raise(window);
    // A window manager gives a newly mapped normal window the focus; the others never take it.
    if (window->info.kind == WindowKind::Normal && !window->info.minimized)
        SetFocus(id);
}

// The flag is cleared before the heir is looked for, or TopmostFocusable could return this same
// window.
void HeadlessBackend::Hide(WindowId id)
{
    std::lock_guard guard(lock);
    Window* window = Find(id);
    if (window == nullptr || !window->info.visible)
        return;
    window->info.visible = false;
    if (focus == id)
        SetFocus(TopmostFocusable());
}

// Also restores a minimized window, but does not show a hidden one. Windows that stay on top are
// raised without taking the focus.
void HeadlessBackend::Activate(WindowId id)
{
    std::lock_guard guard(lock);
    Window* window = Find(id);
    if (window == nullptr || !window->info.visible)
        return;
    window->info.minimized = false;
    Raise(window);
    if (window->info.kind == WindowKind::Normal)
        SetFocus(id);
}

// Leaves `visible` set, so Activate can bring the window back. As in Hide, the flag has to change
// before the heir is chosen.
void HeadlessBackend::Minimize(WindowId id)
{
    std::lock_guard guard(lock);
    Window* window = Find(id);
    if (window == nullptr || window->info.minimized)
        return;
    window->info.minimized = true;
    if (focus == id)
        SetFocus(TopmostFocusable());
}

bool HeadlessBackend::IsMinimized(WindowId id)
{
    std::lock_guard guard(lock);
    const Window* window = Find(id);
    return window != nullptr && window->info.minimized;
}

// Only the width is recorded; the pixels and the height are ignored.
void HeadlessBackend::SetIcon(WindowId id, const uint32_t*, int32 width, int32)
{
    std::lock_guard guard(lock);
    if (Window* window = Find(id); window != nullptr)
        window->info.icon_width = width;
}

void HeadlessBackend::SetTransientFor(WindowId id, WindowId owner)
{
    std::lock_guard guard(lock);
    if (Window* window = Find(id); window != nullptr)
        window->info.transient_for = owner;
}

void HeadlessBackend::Present(WindowId id, const std::vector<PresentTile>& tiles)
{
    std::lock_guard guard(lock);
    Window* window = Find(id);
    if (window == nullptr)
        return;
    WindowPixels& fb = window->framebuffer;
    const PixelRect bounds{0, 0, fb.width, fb.height};
    for (const PresentTile& tile : tiles) {
        // A tile may be larger than the window when the window shrank after the tile was drawn.
        PixelRect part = tile.rect.Intersect(bounds);
        for (int32 y = part.y; y < part.y + part.height; y++) {
            // Source and target have different row lengths. For a tile 50 wide at (10, 20) in a
            // window 40 wide, row 21 starts at tile pixel 50, and 30 pixels go to framebuffer
            // index 21 * 40 + 10 = 850.
            const uint32_t* from = tile.pixels.data() + size_t(y - tile.rect.y) * size_t(tile.rect.width)
                                   + size_t(part.x - tile.rect.x);
            std::copy_n(from, part.width, fb.pixels.begin() + ptrdiff_t(y) * fb.width + part.x);
        }
    }
}

BRect HeadlessBackend::WindowFrame(WindowId id)
{
    std::lock_guard guard(lock);
    const Window* window = Find(id);
    return window != nullptr ? window->info.frame : BRect();
}

// Needs no lock, as `screen` does not change after construction.
BRect HeadlessBackend::ScreenFrame(WindowId)
{
    return screen; // one screen, set at construction
}

// Reports the state after the last routed event; input still waiting in the queue does not count
// yet.
void HeadlessBackend::GetPointer(BPoint* screen_where, uint32* held)
{
    std::lock_guard guard(lock);
    *screen_where = pointer;
    *held = buttons;
}

void HeadlessBackend::SetClipboard(const std::string& text)
{
    std::lock_guard guard(lock);
    clipboard = text;
}

std::string HeadlessBackend::GetClipboard()
{
    std::lock_guard guard(lock);
    return clipboard;
}

// Sleeps until there is something to do, and takes nothing from the queues: while they hold
// events, it returns at once. `woken` remembers a Wake() that came before the wait, and is used up
// here.
void HeadlessBackend::WaitForActivity()
{
    std::unique_lock guard(lock);
    activity.wait(guard, [this] { return woken || !input.empty() || !output.empty(); });
    woken = false;
}

void HeadlessBackend::Wake()
{
    {
        std::lock_guard guard(lock);
        // Set under the lock, as otherwise the change could fall between the waiter's test and its
        // sleep, and the wakeup would be lost.
        woken = true;
    }
    activity.notify_one();
}

// Never blocks; false means that both queues are empty.
bool HeadlessBackend::NextEvent(DisplayEvent* event)
{
    std::lock_guard guard(lock);
    // Input is routed only once `output` has run dry, so requests the server makes in answer to
    // earlier events already count. It is a loop because some input yields no event, such as a key
    // with no window focused.
    while (output.empty() && !input.empty()) {
        DisplayEvent next = std::move(input.front());
        input.pop_front();
        Route(std::move(next));
    }
    if (output.empty())
        return false;
    *event = std::move(output.front());
    output.pop_front();
    return true;
}

// Turns one injected event into the events a desktop would deliver for it.
void HeadlessBackend::Route(DisplayEvent event)
{
    switch (event.type) {
    case DisplayEventType::MouseDown:
    case DisplayEventType::MouseUp:
    case DisplayEventType::MouseMoved:
    case DisplayEventType::MouseWheel:
    case DisplayEventType::FilesDropped: {
        pointer = event.screen_where;
        WindowId under = TopmostAt(pointer);
        if (event.type == DisplayEventType::MouseDown)
            buttons |= event.button;
        else if (event.type == DisplayEventType::MouseUp)
            buttons &= ~event.button;
        // The state after this event: a press includes its own button, a release no longer does.
        event.buttons = buttons;

        // While a button is held the window that got the press keeps the pointer, as with an X pointer grab.
        WindowId target = grab_window != 0 ? grab_window : under;
        // Only the first press sets the grab. A second button pressed over another window still
        // goes to the first one.
        if (event.type == DisplayEventType::MouseDown && grab_window == 0)
            grab_window = under;
        // `target` was chosen above, so the last release still reaches the window that had the
        // grab.
        if (event.type == DisplayEventType::MouseUp && buttons == 0)
            grab_window = 0;

        // Crossings wait until the grab ends. Press in A, drag to B and release: the moves go to
        // A, then the release yields PointerLeft for A, PointerEntered for B and finally MouseUp
        // for A.
        if (grab_window == 0 && under != pointer_window && event.type != DisplayEventType::FilesDropped) {
            DisplayEvent transit;
            transit.when = event.when;
            transit.screen_where = pointer;
            transit.buttons = buttons;
            if (pointer_window != 0) {
                transit.type = DisplayEventType::PointerLeft;
                transit.window = pointer_window;
                Emit(transit);
            }
            if (under != 0) {
                transit.type = DisplayEventType::PointerEntered;
                transit.window = under;
                Emit(transit);
            }
            pointer_window = under;
        }

        // Over the bare screen the target is 0 and the event ends here, though pointer, buttons
        // and crossings have been brought up to date.
        Window* window = Find(target);
        if (window == nullptr)
            return;
        // Done before the press is emitted, so the window hears of its focus first.
        if (event.type == DisplayEventType::MouseDown && window->info.kind == WindowKind::Normal) {
            Raise(window);
            SetFocus(target);
        }
        event.window = target;
        // Relative to the window's top-left corner, and possibly outside it during a grab: with
        // the window at (100, 50), the point (90, 60) becomes (-10, 10).
        event.where = pointer - window->info.frame.LeftTop();
        Emit(std::move(event));
        return;
    }
    case DisplayEventType::KeyDown:
    case DisplayEventType::KeyUp:
        if (focus == 0)
            return;
        event.window = focus;
        Emit(std::move(event));
        return;
    case DisplayEventType::Moved:
    // Both types are handled alike: the frame is applied and then compared with the old one,
    // giving Moved, Resized, both or neither.
    case DisplayEventType::Resized: {
        Window* window = Find(event.window);
        if (window == nullptr)
            return;
        PixelRect rect = PixelRectFromBRect(event.frame);
        if (rect.IsEmpty())
            return;
        BRect old_frame = window->info.frame;
        window->info.frame.OffsetTo(float(rect.x), float(rect.y));
        Resize(window, rect.width, rect.height);
        // Resize may have clamped the size, so the events carry the frame now in force, not the
        // one asked for.
        event.frame = window->info.frame;
        if (old_frame.LeftTop() != event.frame.LeftTop()) {
            event.type = DisplayEventType::Moved;
            Emit(event);
        }
        if (old_frame.Width() != event.frame.Width() || old_frame.Height() != event.frame.Height()) {
            event.type = DisplayEventType::Resized;
            Emit(event);
        }
        return;
    }
    case DisplayEventType::CloseRequested:
        if (Find(event.window) != nullptr)
            Emit(std::move(event));
        return;
    case DisplayEventType::PointerEntered:
    case DisplayEventType::PointerLeft:
    case DisplayEventType::FocusGained:
    case DisplayEventType::FocusLost:
    case DisplayEventType::Exposed:
    case DisplayEventType::Quit:
        Emit(std::move(event));
        return;
    }
}

void HeadlessBackend::SetSequencer(std::function<void(std::function<void()>)> new_sequencer)
{
    sequencer = std::move(new_sequencer);
}

// Takes the lock itself when `add` runs, so the caller must not hold it. The sequencer may run
// `add` later, and the backend must still exist then.
void HeadlessBackend::Enqueue(DisplayEvent event)
{
    // Stamped at injection, so time spent waiting in a queue does not shift the event.
    if (event.when == 0)
        event.when = DisplayClockNow();
    auto add = [this, event = std::move(event)] {
        {
            std::lock_guard guard(lock);
            input.push_back(event);
        }
        activity.notify_one();
    };
    if (sequencer)
        sequencer(std::move(add));
    else
        add();
}

// Leaves the window unset: Route finds it from the screen point.
static DisplayEvent PointerEvent(DisplayEventType type, BPoint screen_where, uint32 button, uint32 modifiers,
                                 bigtime_t when)
{
    DisplayEvent event;
    event.type = type;
    event.screen_where = screen_where;
    event.button = button;
    event.modifiers = modifiers;
    event.when = when;
    return event;
}

void HeadlessBackend::InjectMouseDown(BPoint screen_where, uint32 button, uint32 modifiers, bigtime_t when)
{
    Enqueue(PointerEvent(DisplayEventType::MouseDown, screen_where, button, modifiers, when));
}

void HeadlessBackend::InjectMouseUp(BPoint screen_where, uint32 button, uint32 modifiers, bigtime_t when)
{
    Enqueue(PointerEvent(DisplayEventType::MouseUp, screen_where, button, modifiers, when));
}

void HeadlessBackend::InjectMouseMoved(BPoint screen_where, uint32 modifiers, bigtime_t when)
{
    Enqueue(PointerEvent(DisplayEventType::MouseMoved, screen_where, 0, modifiers, when));
}

void HeadlessBackend::InjectWheel(BPoint screen_where, float dx, float dy, uint32 modifiers)
{
    DisplayEvent event = PointerEvent(DisplayEventType::MouseWheel, screen_where, 0, modifiers, 0);
    event.wheel_dx = dx;
    event.wheel_dy = dy;
    Enqueue(std::move(event));
}

void HeadlessBackend::InjectClick(BPoint screen_where, uint32 button, uint32 modifiers, bigtime_t when)
{
    // Settled once for both halves. If 0 were passed on, the release would get the time 0 + 1,
    // which is no longer taken as "now", and would lie far before the press.
    if (when == 0)
        when = DisplayClockNow();
    InjectMouseDown(screen_where, button, modifiers, when);
    InjectMouseUp(screen_where, button, modifiers, when + 1);
}

static DisplayEvent KeyEvent(DisplayEventType type, const std::string& bytes, int32 key, uint32 modifiers)
{
    DisplayEvent event;
    event.type = type;
    event.bytes = bytes;
    event.key = key;
    event.modifiers = modifiers;
    return event;
}

void HeadlessBackend::InjectKeyDown(const std::string& bytes, int32 key, uint32 modifiers)
{
    Enqueue(KeyEvent(DisplayEventType::KeyDown, bytes, key, modifiers));
}

void HeadlessBackend::InjectKeyUp(const std::string& bytes, int32 key, uint32 modifiers)
{
    Enqueue(KeyEvent(DisplayEventType::KeyUp, bytes, key, modifiers));
}

void HeadlessBackend::InjectDrop(BPoint screen_where, std::vector<std::string> paths)
{
    DisplayEvent event = PointerEvent(DisplayEventType::FilesDropped, screen_where, 0, 0, 0);
    event.paths = std::move(paths);
    Enqueue(std::move(event));
}

static DisplayEvent WindowEvent(DisplayEventType type, WindowId id)
{
    DisplayEvent event;
    event.type = type;
    event.window = id;
    return event;
}

void HeadlessBackend::InjectCloseRequest(WindowId id)
{
    Enqueue(WindowEvent(DisplayEventType::CloseRequested, id));
}

// Sent as Resized even for a pure move; Route works out which events really apply.
void HeadlessBackend::InjectFrame(WindowId id, BRect frame)
{
    DisplayEvent event = WindowEvent(DisplayEventType::Resized, id);
    event.frame = frame;
    Enqueue(std::move(event));
}

bool HeadlessBackend::ReadPixels(WindowId id, WindowPixels* pixels)
{
    std::lock_guard guard(lock);
    const Window* window = Find(id);
    if (window == nullptr)
        return false;
    *pixels = window->framebuffer;
    return true;
}

// Replaces the contents of *pixels, or leaves them alone when the window is unknown. The result
// may be smaller than asked for: 20 columns from x = 90 in a window 100 wide give 10 a row.
bool HeadlessBackend::ReadPixels(WindowId id, PixelRect rect, std::vector<uint32>* pixels) const
{
    std::lock_guard guard(lock);
    const Window* window = Find(id);
    if (window == nullptr)
        return false;
    const WindowPixels& fb = window->framebuffer;
    const PixelRect part = rect.Intersect(PixelRect{0, 0, fb.width, fb.height});
    pixels->clear();
    for (int32 y = part.y; y < part.y + part.height; y++) {
        const auto row = fb.pixels.begin() + ptrdiff_t(y) * fb.width + part.x;
        pixels->insert(pixels->end(), row, row + part.width);
    }
    return true;
}

bool HeadlessBackend::GetWindowInfo(WindowId id, HeadlessWindowInfo* info) const
{
    std::lock_guard guard(lock);
    const Window* window = Find(id);
    if (window == nullptr)
        return false;
    *info = window->info;
    return true;
}

bool HeadlessBackend::ShowsPoint(WindowId id, BPoint screen_where)
{
    std::lock_guard guard(lock);
    // TopmostAt gives 0 for the bare screen, which would otherwise count as a match for an id of
    // 0.
    return id != 0 && TopmostAt(screen_where) == id;
}

WindowId HeadlessBackend::WindowAt(BPoint screen_where) const
{
    std::lock_guard guard(lock);
    return TopmostAt(screen_where);
}

// A press that is injected but not yet routed has not moved the focus.
WindowId HeadlessBackend::FocusedWindow() const
{
    std::lock_guard guard(lock);
    return focus;
}
