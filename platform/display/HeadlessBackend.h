#pragma once

#include "platform/display/DisplayBackend.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

// What a test may want to know about a headless window.
struct HeadlessWindowInfo {
    std::string title;
    BRect frame;
    WindowKind kind = WindowKind::Normal;
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    int32 icon_width = 0; // 0 until an icon is set
    WindowId transient_for = 0; // the window it is a dialog of, or 0
};

// A display without a screen, for tests and benchmarks. One screen of a chosen size at (0, 0); every window
// has a framebuffer that Present() writes and ReadPixels() reads. A test injects input at screen points and
// the backend routes it the way a desktop does: pointer events go to the topmost visible window under the
// point (windows that stay on top first), and while a button is held to the window that got the press; a
// press on a normal window raises it and gives it the focus; keys go to the focused window; a drop goes to
// the window under its point. Input takes its place in the server's queue of requests (SetSequencer), so a
// test may show a window and inject at once, and WaitIdle covers the input as well.
//
// Threads: the DisplayBackend methods run in the display server's thread; the Inject* and query methods may
// be called from any thread. All state is guarded by one mutex.
class HeadlessBackend : public DisplayBackend {
public:
    HeadlessBackend(int32 screen_width, int32 screen_height);
    ~HeadlessBackend() override;

    status_t CreateWindow(WindowId id, const WindowSpec& spec) override;
    void DestroyWindow(WindowId id) override;
    void SetTitle(WindowId id, const std::string& title) override;
    void MoveTo(WindowId id, int32 x, int32 y) override;
    void ResizeTo(WindowId id, int32 width, int32 height) override;
    void SetMinimumSize(WindowId id, int32 width, int32 height) override;
    void Show(WindowId id) override;
    void Hide(WindowId id) override;
    void Activate(WindowId id) override;
    void Minimize(WindowId id) override;
    bool IsMinimized(WindowId id) override;
    void SetIcon(WindowId id, const uint32_t* argb, int32 width, int32 height) override;
    void SetTransientFor(WindowId id, WindowId owner) override;
    void Present(WindowId id, const std::vector<PresentTile>& tiles) override;
    bool ReadPixels(WindowId id, WindowPixels* pixels) override; // also from any thread
    BRect WindowFrame(WindowId id) override;
    BRect ScreenFrame(WindowId id) override;
    void GetPointer(BPoint* screen_where, uint32* buttons) override;
    bool ShowsPoint(WindowId id, BPoint screen_where) override; // the topmost window there, as input goes
    void SetClipboard(const std::string& text) override; // kept in memory
    std::string GetClipboard() override;
    void WaitForActivity() override;
    bool NextEvent(DisplayEvent* event) override;
    void Wake() override;

    // Input, any thread. A `when` of 0 means now; tests of timing pass their own times.
    void InjectMouseDown(BPoint screen_where, uint32 button, uint32 modifiers = 0, bigtime_t when = 0);
    void InjectMouseUp(BPoint screen_where, uint32 button, uint32 modifiers = 0, bigtime_t when = 0);
    void InjectMouseMoved(BPoint screen_where, uint32 modifiers = 0, bigtime_t when = 0);
    void InjectWheel(BPoint screen_where, float dx, float dy, uint32 modifiers = 0);
    // A press and release at the same point.
    void InjectClick(BPoint screen_where, uint32 button = kDisplayPrimaryButton, uint32 modifiers = 0,
                     bigtime_t when = 0);
    void InjectKeyDown(const std::string& bytes, int32 key = 0, uint32 modifiers = 0);
    void InjectKeyUp(const std::string& bytes, int32 key = 0, uint32 modifiers = 0);
    void InjectDrop(BPoint screen_where, std::vector<std::string> paths);
    // The window manager's actions: the close box, and moving or resizing the window to a new content frame.
    void InjectCloseRequest(WindowId id);
    void InjectFrame(WindowId id, BRect frame);

    // The server passes its request queue here, so that injected input takes its place among the requests:
    // a test that shows a window and then injects a click gets the click routed after the window is shown.
    // Without one, input is queued for the next NextEvent directly.
    void SetSequencer(std::function<void(std::function<void()>)> sequencer);

    // Queries, any thread.
    bool GetWindowInfo(WindowId id, HeadlessWindowInfo* info) const;
    WindowId WindowAt(BPoint screen_where) const;
    WindowId FocusedWindow() const;
    // The framebuffer's pixels in rect (cut to the window), row by row; cheap enough to poll for a frame.
    bool ReadPixels(WindowId id, PixelRect rect, std::vector<uint32>* pixels) const;

private:
    struct Window {
        HeadlessWindowInfo info;
        WindowPixels framebuffer;
        uint64 raise_serial = 0; // higher is nearer the top
        int32 min_width = 1;     // no resize, by the program or the "user", goes below these
        int32 min_height = 1;
    };

    // Everything below runs with `lock` held.
    Window* Find(WindowId id);
    const Window* Find(WindowId id) const;
    WindowId TopmostAt(BPoint screen_where) const;
    WindowId TopmostFocusable() const;
    void SetFocus(WindowId id);
    void Raise(Window* window);
    void Emit(DisplayEvent event);
    void Route(DisplayEvent input);
    void Enqueue(DisplayEvent input);
    void Resize(Window* window, int32 width, int32 height);

    mutable std::mutex lock;
    std::condition_variable activity;
    bool woken = false;
    BRect screen;
    std::map<WindowId, Window> windows;
    uint64 next_raise_serial = 1;
    WindowId focus = 0;
    WindowId pointer_window = 0; // the window the pointer is over, for PointerEntered and PointerLeft
    WindowId grab_window = 0;    // the window that got the press while buttons are held
    BPoint pointer;
    uint32 buttons = 0;
    std::string clipboard;
    std::function<void(std::function<void()>)> sequencer; // set before any input, then only read
    std::deque<DisplayEvent> input;                       // injected, not yet routed
    std::deque<DisplayEvent> output;                      // routed, for NextEvent
};
