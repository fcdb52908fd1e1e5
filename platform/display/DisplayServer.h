#pragma once

#include "platform/display/ClickCounter.h"
#include "platform/display/DisplayBackend.h"
#include "platform/display/DisplayTypes.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class DisplayBackend;
class HeadlessBackend;

// The process's one display server. It owns the backend and runs it in a thread of its own, because SDL wants
// every video call made from one thread. The interface kit never calls the backend: it calls the methods
// below from any thread. They queue a request for the server's thread and return at once, except where a
// method says it waits. Requests run in the order they were queued.
//
// The server turns backend events into DisplayEvents (counting multiple clicks on the way) and hands each to
// the listener registered for its window, in the server's thread. It keeps the last pointer position and
// buttons, so GetMouse answers from any thread without asking the backend.
//
// Backends: Start() opens the desktop through SDL2 and fails with a reason when there is none; tests and
// benchmarks call StartHeadless() instead and reach the headless backend through Headless().
class DisplayServer {
public:
    // Before any window (one thread at a time, not necessarily the main one) and after the last. Both fail
    // with B_NOT_ALLOWED when a server runs; Start fails with B_ERROR and a one-line *reason when no display is available. window_class names the
    // application to the desktop (the X11 WM_CLASS and the Wayland app id, for its task list); SDL has one
    // for the whole process, so it is given here rather than per window.
    static status_t Start(const char* window_class, std::string* reason);
    // Begins a Start on the server's own thread and returns at once, so that the display opens while the
    // caller goes on; the next Start waits for that one and answers as it would have. Does nothing when a
    // server runs or a start has begun.
    static void BeginStart(const char* window_class);
    // What Start sets first in the process's environment for window_class (SDL and Xlib read it as the
    // display opens), set at once: for a Start on another thread, called while no thread but the caller
    // reads the environment. A second call changes nothing.
    static void PrepareEnvironment(const char* window_class);
    // The headless screen is screen_width x screen_height units, each scale x scale device pixels.
    static status_t StartHeadless(int32 screen_width, int32 screen_height, int32 scale = 1);
    // Destroys every window left and ends the server's thread. Nothing may call the server afterwards.
    static void Stop();
    // Stop, at the program's exit: the connection to the desktop is left for the process's end to
    // close. Closing it would report, through Xlib's default handler (which prints and exits with
    // status 1), the errors of SDL's wake-ups that met windows already gone.
    static void StopAtExit();
    static bool Exiting();
    // The running server, or nullptr.
    static DisplayServer* Get();

    // Device pixels per unit, on each axis: 1, or the desktop's scale (DeviceScale.h). Every frame, point and
    // size the server's methods and events carry is in units; the backend below works in device pixels. The
    // pixels a window presents and ReadPixels returns are device pixels: a window's backing store holds
    // Scale() x Scale() of them for each unit. Fixed while the server runs.
    int32 Scale() const { return scale; }

    // The headless backend when the server was started headless, otherwise nullptr.
    HeadlessBackend* Headless() const { return headless; }

    // Creates a hidden window and registers its listener (borrowed; it must outlive the window). The id is
    // given at once and the server's thread makes the window before any request that follows, without the
    // caller waiting for it (a program's start makes its windows while the first is being built). Should the
    // display refuse the window, every request for that id is ignored, as for a window that has gone.
    status_t CreateWindow(const WindowSpec& spec, DisplayListener* listener, WindowId* id);
    // Waits for the server's thread: once it returns, the window's listener is never called again.
    void DestroyWindow(WindowId id);
    // Receives the events that belong to no window (Quit). Waits, like DestroyWindow, so nullptr unregisters.
    void SetApplicationListener(DisplayListener* listener);

    void SetTitle(WindowId id, const std::string& title);
    void MoveTo(WindowId id, BPoint screen_left_top);
    void ResizeTo(WindowId id, int32 width, int32 height);       // content size in pixels
    void SetMinimumSize(WindowId id, int32 width, int32 height); // the least the user may resize it to
    void Show(WindowId id);
    void Hide(WindowId id);
    void Activate(WindowId id);
    void Minimize(WindowId id);
    // argb: width * height words 0xAARRGGBB with straight alpha; copied.
    void SetIcon(WindowId id, const uint32* argb, int32 width, int32 height);
    // The icon of every normal window that has none of its own: the windows made so far and those made
    // later. Same words as SetIcon; copied.
    void SetDefaultIcon(const uint32* argb, int32 width, int32 height);
    // Makes the window a dialog of owner for the window manager; 0 unties it.
    void SetTransientFor(WindowId id, WindowId owner);

    // Presents the dirty rectangles (window coordinates, the kits' inclusive convention) of a backing store
    // of premultiplied ARGB32 pixels (Cairo's CAIRO_FORMAT_ARGB32; flush the Cairo surface first). The pixels
    // of the rectangles are copied before it returns, so the caller may draw on at once.
    // The store is in device pixels (Scale() per unit), the rectangles in units.
    void Present(WindowId id, const uint8* pixels, int32 width, int32 height, int32 bytes_per_row,
                 const BRect* dirty, int32 dirty_count);

    // These wait for the server's thread.
    bool IsMinimized(WindowId id);
    BRect WindowFrame(WindowId id);     // the content frame in screen coordinates
    BRect ScreenFrame(WindowId id = 0); // the screen that shows the window; 0: the primary screen
    // What the window shows, as premultiplied ARGB32 words (a screenshot). False for an unknown window or one
    // that has shown nothing yet.
    bool ReadPixels(WindowId id, WindowPixels* pixels);

    // The pointer's last known position in screen coordinates and the buttons held, as the last pointer event
    // over one of our windows left them. Any thread, never waits.
    void GetMouse(BPoint* screen_where, uint32* buttons) const;
    // The same, asked of the desktop now, so it also knows about the pointer outside our windows (a menu that
    // tracks the pointer needs this). Waits for the server's thread; on X11 it is a round trip to the X
    // server.
    void QueryPointer(BPoint* screen_where, uint32* buttons);
    // How many times a mouse button has gone down over our windows since the server started. A press and
    // release that both fall between two looks at QueryPointer show here. Any thread, never waits.
    uint64 PressCount() const { return presses.load(std::memory_order_acquire); }
    // Whether the window shows that point of the screen, covered there by no other window of ours or of
    // another program. On Wayland, which does not tell, every point of a shown window's frame counts.
    // Waits for the server's thread; on X11 a few round trips to the X server.
    bool ShowsPoint(WindowId id, BPoint screen_where);

    // The desktop's clipboard as UTF-8 text. SetClipboard queues the text; GetClipboard waits for the
    // server's thread, since SDL reads the clipboard there.
    void SetClipboard(const std::string& text);
    std::string GetClipboard();

    // Returns once every request queued before the call has run, and every event the backend had by then
    // (injected headless input included) has been handed to its listener. The result counts the requests the
    // server has run so far, so a caller that waits for loopers too can loop until the count stands still.
    // From the server's own thread it cannot wait and only returns the count.
    uint64 WaitIdle();

    ~DisplayServer();

private:
    struct Completion;
    struct Request {
        std::function<void()> run;
        std::shared_ptr<Completion> barrier; // set for WaitIdle: completed after the events of its batch
    };
    struct WindowRecord {
        DisplayListener* listener = nullptr; // borrowed from the window
        BRect frame;                         // what the server last asked for or heard of
        WindowKind kind = WindowKind::Normal;
        bool own_icon = false; // given an icon of its own, which the default does not replace
    };
    struct Icon {
        std::vector<uint32_t> argb;
        int32 width = 0;
        int32 height = 0;
    };

    struct LaunchState;
    struct Launching;
    using BackendMaker = std::function<status_t(std::unique_ptr<DisplayBackend>*, std::string*)>;

    DisplayServer() = default;
    static status_t ServerThread(void* data);
    // Launch is Begin and Finish; both under instance_lock. Begin starts the server's thread, which makes
    // the backend; Finish waits for it and makes the server the running one.
    static status_t Launch(std::unique_ptr<DisplayServer> server, BackendMaker make_backend, std::string* reason);
    static std::unique_ptr<Launching> Begin(std::unique_ptr<DisplayServer> server, BackendMaker make_backend);
    static status_t Finish(std::unique_ptr<Launching> launching, std::string* reason);
    static BackendMaker SdlBackendMaker(DisplayServer* self);
    static Launching* early_launch; // begun by BeginStart, for the next Start to finish; under instance_lock
    void Loop();
    bool Queue(Request request);
    bool Async(std::function<void()> run); // false when the server is stopping and the request is dropped
    void Sync(std::function<void()> run);
    bool OnServerThread() const { return std::this_thread::get_id() == server_thread; }
    void Dispatch(DisplayEvent& event);
    // Between units and the backend's device pixels.
    BRect DeviceRect(const PixelRect& units) const;
    BRect UnitRect(const BRect& device) const;
    BPoint UnitPoint(BPoint device) const;
    BPoint DevicePoint(BPoint units) const;

    // Owned, created and destroyed in the server's thread. headless aliases it when it is a HeadlessBackend.
    std::unique_ptr<DisplayBackend> backend;
    HeadlessBackend* headless = nullptr;
    int32 scale = 1;
    int32 thread = -1;             // the kernel kit's thread_id, to wait for the thread's end
    std::thread::id server_thread; // the same thread, for OnServerThread

    // The server's thread alone touches these.
    std::map<WindowId, WindowRecord> records;
    DisplayListener* application_listener = nullptr;
    ClickCounter click_counter;
    Icon default_icon; // empty until SetDefaultIcon

    std::mutex request_lock;
    std::deque<Request> requests; // guarded by request_lock
    bool stopping = false;        // guarded by request_lock
    std::atomic<uint64> processed{0};
    std::atomic<WindowId> next_id{1};
    std::atomic<uint64> presses{0};

    // Presents not yet shown, per window, oldest first: a window that presents faster than the display
    // takes them is shown its latest pixels in one go rather than each frame in turn.
    std::mutex present_lock;
    std::map<WindowId, std::vector<PresentTile>> pending_presents; // guarded by present_lock

    mutable std::mutex pointer_lock;
    BPoint pointer;     // guarded by pointer_lock
    uint32 buttons = 0; // guarded by pointer_lock
};
