/*
 * Runs the display on a thread of its own, which other threads reach through a queue of requests.
 * Begin spawns that thread; it makes the backend, then stays in Loop, taking requests and backend
 * events in turn, while Finish waits for the backend and publishes the server. Async queues a
 * function and Sync also waits for it; both run it at once on the server's thread. Window records
 * and listeners are used on that thread alone and need no lock. Positions and sizes are in
 * interface units outside and device pixels in the backend, with scale converting between them.
 */
#include "platform/display/DisplayServer.h"

#include "platform/display/DeviceScale.h"
#include "platform/display/DisplayBackend.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/display/SdlBackend.h"
#include "platform/display/TextRenderer.h"
#include "platform/display/X11Support.h"
#include "platform/kernel/OS.h"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

// A one-shot signal from the server's thread to a caller that waits.
struct DisplayServer::Completion {
    std::mutex lock;
    std::condition_variable signalled;
    bool done = false;

    // Notifies after the lock is released, so the waiter may already have returned by then. That
    // is why a Completion is shared by shared_ptr: one on the waiter's stack could be gone before
    // notify_all is done with it.
    void Signal()
    {
        {
            std::lock_guard guard(lock);
            done = true;
        }
        signalled.notify_all();
    }
    void Wait()
    {
        std::unique_lock guard(lock);
        // The predicate covers a signal that came before the wait as well as a spurious wake-up.
        signalled.wait(guard, [this] { return done; });
    }
};

// The running server. Start and Stop hold instance_lock, so two of them cannot race; Get() reads the pointer
// without it.
static std::mutex instance_lock;
static std::atomic<DisplayServer*> instance{nullptr};

DisplayServer* DisplayServer::Get()
{
    // Pairs with the release store in Finish: a thread that sees the pointer also sees the scale
    // and backend set up before it.
    return instance.load(std::memory_order_acquire);
}

// The backend SDL opens the desktop with. The desktop's scale comes from the X resources, read over a
// connection of their own while SDL opens its display; the server's thread starts that read as it starts,
// and takes the scale before it uses it.
DisplayServer::BackendMaker DisplayServer::SdlBackendMaker(DisplayServer* self)
{
    return [self](std::unique_ptr<DisplayBackend>* backend, std::string* why) {
        std::future<std::string> resources = std::async(std::launch::async, X11ResourceDatabase);
        status_t status = SdlBackend::Create(backend, why);
        // get() waits for the read to end. The scale is set before ServerThread reports the start,
        // so Finish can hand it to the text renderer.
        self->scale = DeviceScaleFrom(getenv("GDK_SCALE"), resources.get().c_str());
        return status;
    };
}

// The launch begun by BeginStart and not yet taken up by Start. It is an owning pointer, guarded
// by instance_lock.
DisplayServer::Launching* DisplayServer::early_launch = nullptr;

status_t DisplayServer::Start(const char* window_class, std::string* reason)
{
    {
        // This guard ends with its block because Launch, further down, takes the same
        // non-recursive mutex. The early launch has already prepared the environment, so
        // window_class is not used on that path.
        std::lock_guard guard(instance_lock);
        if (early_launch != nullptr) {
            std::unique_ptr<Launching> launching(early_launch);
            early_launch = nullptr;
            return Finish(std::move(launching), reason);
        }
    }
    // Before another thread starts: the environment is read from here on, never written.
    PrepareEnvironment(window_class);
    std::unique_ptr<DisplayServer> server(new DisplayServer());
    DisplayServer* self = server.get();
    return Launch(std::move(server), SdlBackendMaker(self), reason);
}

// Returns without waiting for the backend, so the caller can do other work while the display
// opens. Whether it worked is learned from the later call to Start.
void DisplayServer::BeginStart(const char* window_class)
{
    PrepareEnvironment(window_class);
    std::lock_guard guard(instance_lock);
    // With a server running or a launch already begun there is nothing to do; a second launch
    // would overwrite the pointer to the first.
    if (instance.load() != nullptr || early_launch != nullptr)
        return;
    std::unique_ptr<DisplayServer> server(new DisplayServer());
    DisplayServer* self = server.get();
    early_launch = Begin(std::move(server), SdlBackendMaker(self)).release();
}

void DisplayServer::PrepareEnvironment(const char* window_class)
{
    SdlBackend::PrepareEnvironment(window_class != nullptr ? window_class : "");
}

status_t DisplayServer::StartHeadless(int32 screen_width, int32 screen_height, int32 scale)
{
    // Dividing the limit keeps the test free of overflow. At scale 2 the limit is 32767 / 2 =
    // 16383 units, as 16384 would need 32768 device pixels.
    if (screen_width <= 0 || screen_height <= 0 || scale < 1 || scale > kMaxDeviceScale
        || screen_width > kMaxWindowSide / scale || screen_height > kMaxWindowSide / scale)
        return B_BAD_VALUE;
    std::string reason;
    std::unique_ptr<DisplayServer> server(new DisplayServer());
    server->scale = scale;
    return Launch(
        std::move(server),
        [screen_width, screen_height, scale](std::unique_ptr<DisplayBackend>* backend, std::string*) {
            *backend = std::make_unique<HeadlessBackend>(screen_width * scale, screen_height * scale);
            return B_OK;
        },
        &reason);
}

// What the server's thread needs from Launch until it has said whether the backend started.
struct DisplayServer::LaunchState {
    DisplayServer* self;
    std::function<status_t(std::unique_ptr<DisplayBackend>*, std::string*)>* make_backend;
    std::promise<status_t>* started;
    std::string* reason;
};

// A launch from its Begin to its Finish. The server's thread uses it until it sets `started`.
struct DisplayServer::Launching {
    Launching(std::unique_ptr<DisplayServer> server, BackendMaker make_backend)
        : server(std::move(server))
        , make_backend(std::move(make_backend))
    {
    }
    // Members are initialised in this order, and state takes the addresses of those above it. The
    // object must therefore stay where it was built; passing it by unique_ptr keeps it there.
    std::unique_ptr<DisplayServer> server;
    BackendMaker make_backend;
    std::promise<status_t> started;
    std::future<status_t> result = started.get_future();
    std::string reason;
    LaunchState state{server.get(), &make_backend, &started, &reason};
    status_t spawned = B_OK; // the thread's start, when it failed
};

status_t DisplayServer::ServerThread(void* data)
{
    LaunchState* state = static_cast<LaunchState*>(data);
    DisplayServer* self = state->self;
    // Set before anything is queued, since OnServerThread relies on it to choose between running a
    // request at once and queueing it.
    self->server_thread = std::this_thread::get_id();
    status_t status = (*state->make_backend)(&self->backend, state->reason);
    if (status == B_OK) {
        // Null for a backend of another kind. The headless one is given a way to run functions
        // through Async, in sequence with the server's other requests.
        self->headless = dynamic_cast<HeadlessBackend*>(self->backend.get());
        if (self->headless != nullptr)
            self->headless->SetSequencer([self](std::function<void()> run) { self->Async(std::move(run)); });
        // Starts GetMouse off with the real pointer, which would otherwise stay at its initial
        // value until the first pointer event.
        uint32 held = 0;
        BPoint where;
        self->backend->GetPointer(&where, &held);
        std::lock_guard pointer_guard(self->pointer_lock);
        self->pointer = self->UnitPoint(where);
        self->buttons = held;
    }
    // From here on the launch state is gone.
    state->started->set_value(status);
    if (status != B_OK)
        return status;
    self->Loop();
    // The backend is destroyed on the thread that made it, after Loop has destroyed the windows.
    self->backend.reset();
    return B_OK;
}

status_t DisplayServer::Launch(std::unique_ptr<DisplayServer> server, BackendMaker make_backend,
                               std::string* reason)
{
    // Held until Finish returns, so the check for a running server and the publishing of the new
    // one are a single step to other starts and stops.
    std::lock_guard guard(instance_lock);
    if (instance.load() != nullptr) {
        *reason = "a display server is already running";
        return B_NOT_ALLOWED;
    }
    return Finish(Begin(std::move(server), std::move(make_backend)), reason);
}

std::unique_ptr<DisplayServer::Launching> DisplayServer::Begin(std::unique_ptr<DisplayServer> server,
                                                               BackendMaker make_backend)
{
    // The backend is made in the server's thread: SDL's video calls, SDL_Init among them, must all come from
    // the thread that pumps its events. Finish waits for it, so everything it uses outlives its use there.
    DisplayServer* self = server.get();
    // The server moves into the launch here, so self was taken from it beforehand.
    auto launching = std::make_unique<Launching>(std::move(server), std::move(make_backend));
    self->thread = spawn_thread(ServerThread, "display server", B_DISPLAY_PRIORITY, &launching->state);
    if (self->thread < B_OK)
        launching->spawned = self->thread;
    else
        (void)resume_thread(self->thread);
    return launching;
}

// Ends a launch in success or failure; the caller must hold instance_lock. On success the server
// passes to instance, and on failure it is freed with the launch, after its thread has ended.
status_t DisplayServer::Finish(std::unique_ptr<Launching> launching, std::string* reason)
{
    DisplayServer* self = launching->server.get();
    // Checked before the future is read: without a thread nobody would set the promise, and the
    // wait would not end.
    if (launching->spawned != B_OK) {
        *reason = "cannot start the display server's thread";
        return launching->spawned;
    }
    // Once this returns, the thread no longer touches the launch state, so the reason can be moved
    // out.
    status_t status = launching->result.get();
    *reason = std::move(launching->reason);
    if (status == B_OK && instance.load() != nullptr) {
        // Another server came first (a start begun early, then one of another kind): this one goes.
        *reason = "a display server is already running";
        status = B_NOT_ALLOWED;
        std::lock_guard request_guard(self->request_lock);
        // The same shutdown as in Stop: this server's thread is already in Loop and must be told
        // to leave it.
        self->stopping = true;
        self->backend->Wake();
    }
    if (status != B_OK) {
        // The thread still uses the server until it ends, so it is waited for before the launch
        // goes out of scope and frees it.
        status_t ignored;
        (void)wait_for_thread(self->thread, &ignored);
        return status;
    }
    // Set before the server is published, so whoever gets it from Get() finds text at the matching
    // scale.
    TextRenderer::SetScale(self->scale);
    instance.store(launching->server.release(), std::memory_order_release);
    return B_OK;
}

static std::atomic<bool> exiting{false};

void DisplayServer::StopAtExit()
{
    // Set first, so that code running during the stop can already see it through Exiting.
    exiting = true;
    Stop();
}

bool DisplayServer::Exiting()
{
    return exiting;
}

void DisplayServer::Stop()
{
    std::lock_guard guard(instance_lock);
    DisplayServer* server = instance.load();
    if (server == nullptr)
        return;
    // The server's thread cannot wait for itself to end (a listener that calls exit() would get here).
    if (server->OnServerThread()) {
        fprintf(stderr, "display: the display server cannot be stopped from its own thread\n");
        return;
    }
    // From here Get() returns null, while the thread still works off the requests queued before
    // the stop.
    instance.store(nullptr);
    {
        // Wake under the lock: once the loop sees `stopping` it may end and destroy the backend.
        std::lock_guard request_guard(server->request_lock);
        server->stopping = true;
        server->backend->Wake();
    }
    status_t ignored;
    (void)wait_for_thread(server->thread, &ignored);
    // Ownership came from release() in Finish. No caller may still be using a pointer from Get()
    // at this point.
    delete server;
    TextRenderer::SetScale(1);
}

DisplayServer::~DisplayServer() = default;

// Each round takes all queued requests, runs them in order, then dispatches every event the
// backend has ready. It ends only when a stop was asked for and the queue is empty, so requests
// accepted by Queue are still run.
void DisplayServer::Loop()
{
    for (;;) {
        bool has_work;
        {
            std::lock_guard guard(request_lock);
            if (stopping && requests.empty())
                break;
            has_work = !requests.empty() || stopping;
        }
        // A request queued after the check has called Wake(), which makes the wait return at once.
        if (!has_work)
            backend->WaitForActivity();

        // The queue is swapped out and run without the lock, so other threads can go on queueing
        // while requests and listeners run.
        std::deque<Request> batch;
        {
            std::lock_guard guard(request_lock);
            batch.swap(requests);
        }
        // Barriers are held back until the events have been dispatched too, so WaitIdle returns
        // after the events that its batch's requests caused and the backend has ready.
        std::vector<std::shared_ptr<Completion>> barriers;
        for (Request& request : batch) {
            if (request.barrier != nullptr) {
                barriers.push_back(std::move(request.barrier));
                continue;
            }
            request.run();
            processed.fetch_add(1, std::memory_order_relaxed);
        }
        DisplayEvent event;
        while (backend->NextEvent(&event))
            Dispatch(event);
        for (const std::shared_ptr<Completion>& barrier : barriers)
            barrier->Signal();
    }
    // Windows their owners did not destroy are closed here, while the backend still exists.
    for (const auto& [id, record] : records)
        backend->DestroyWindow(id);
    records.clear();
}

// Returns false once the server is stopping; the request is then dropped without being run, and a
// caller must not wait for it.
bool DisplayServer::Queue(Request request)
{
    // Wake under the lock, so the loop cannot end and take the backend away in between.
    std::lock_guard guard(request_lock);
    if (stopping)
        return false;
    requests.push_back(std::move(request));
    backend->Wake();
    return true;
}

// Requests from one thread run in the order they were made. On the server's thread the function
// runs before Async returns, ahead of whatever is still queued, and this works even during a stop.
bool DisplayServer::Async(std::function<void()> run)
{
    if (OnServerThread()) {
        run();
        processed.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    return Queue(Request{std::move(run), nullptr});
}

void DisplayServer::Sync(std::function<void()> run)
{
    // Waiting here would block the very thread that has to run the request.
    if (OnServerThread()) {
        run();
        processed.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    auto done = std::make_shared<Completion>();
    // run is captured by reference, which holds because this call does not return before the
    // request has finished. If the queue refuses it, run is not called and the caller's results
    // keep their initial values.
    bool queued = Queue(Request{[&run, done] {
                                    run();
                                    done->Signal();
                                },
                                nullptr});
    if (queued)
        done->Wait();
}

// Waits with a barrier, a request without a function, and returns how many requests have been run
// so far. Barriers are not counted themselves. On the server's thread it returns the count at
// once.
uint64 DisplayServer::WaitIdle()
{
    if (!OnServerThread()) {
        auto done = std::make_shared<Completion>();
        if (Queue(Request{nullptr, done}))
            done->Wait();
    }
    return processed.load(std::memory_order_relaxed);
}

// Tells which events update the position GetMouse reports. Entering and leaving a window are not
// among them and leave it as it was.
static bool IsPointerEvent(DisplayEventType type)
{
    switch (type) {
    case DisplayEventType::MouseDown:
    case DisplayEventType::MouseUp:
    case DisplayEventType::MouseMoved:
    case DisplayEventType::MouseWheel:
    case DisplayEventType::FilesDropped:
        return true;
    case DisplayEventType::PointerEntered:
    case DisplayEventType::PointerLeft:
    case DisplayEventType::KeyDown:
    case DisplayEventType::KeyUp:
    case DisplayEventType::CloseRequested:
    case DisplayEventType::FocusGained:
    case DisplayEventType::FocusLost:
    case DisplayEventType::Exposed:
    case DisplayEventType::Moved:
    case DisplayEventType::Resized:
    case DisplayEventType::Quit:
        return false;
    }
    return false;
}

BRect DisplayServer::DeviceRect(const PixelRect& units) const
{
    return BRectFromPixelRect(
        PixelRect{units.x * scale, units.y * scale, units.width * scale, units.height * scale});
}

BRect DisplayServer::UnitRect(const BRect& device) const
{
    if (scale == 1 || !device.IsValid())
        return device;
    // A frame's edges fall on whole units when we placed it; one the window manager placed on an odd
    // pixel goes to the unit that holds its corner, with its size rounded.
    PixelRect pixels = PixelRectFromBRect(device);
    // Rounds towards minus infinity, where plain division would round towards zero. At scale 2, -3
    // gives -((3 + 1) / 2) = -2, the unit that covers pixels -4 and -3.
    auto down = [this](int32 v) { return v >= 0 ? v / scale : -((-v + scale - 1) / scale); };
    // Rounds to the nearest unit, halves up: 5 pixels at scale 2 make (5 + 1) / 2 = 3. At scale 3
    // a single pixel would make 0, so the size is kept at 1 or more.
    int32 width = std::max<int32>(1, (pixels.width + scale / 2) / scale);
    int32 height = std::max<int32>(1, (pixels.height + scale / 2) / scale);
    return BRectFromPixelRect(PixelRect{down(pixels.x), down(pixels.y), width, height});
}

BPoint DisplayServer::UnitPoint(BPoint device) const
{
    if (scale == 1)
        return device;
    // The unit that holds the pixel: whole units, so a point at a view's last pixel is inside the view.
    return BPoint(std::floor(device.x / float(scale)), std::floor(device.y / float(scale)));
}

// Gives the left-top pixel of a whole unit: 3 becomes 6 at scale 2, and UnitPoint turns 6 and 7
// back into 3.
BPoint DisplayServer::DevicePoint(BPoint units) const
{
    if (scale == 1)
        return units;
    return BPoint(units.x * float(scale), units.y * float(scale));
}

// Converts an event to units, updates the server's own state from it and passes it to the window's
// listener, all on the server's thread. The conversion comes first because the click counter and
// the records work in units.
void DisplayServer::Dispatch(DisplayEvent& event)
{
    if (scale != 1) {
        event.where = UnitPoint(event.where);
        event.screen_where = UnitPoint(event.screen_where);
        if (event.type == DisplayEventType::Moved || event.type == DisplayEventType::Resized)
            event.frame = UnitRect(event.frame);
    }
    // Done before the window is looked up, so the pointer stays current even when the event's
    // window is gone. A file drop updates the position but not the buttons.
    if (IsPointerEvent(event.type)) {
        std::lock_guard guard(pointer_lock);
        pointer = event.screen_where;
        if (event.type != DisplayEventType::FilesDropped)
            buttons = event.buttons;
    }
    if (event.type == DisplayEventType::Quit) {
        if (application_listener != nullptr)
            application_listener->DisplayEventReceived(event);
        return;
    }

    auto it = records.find(event.window);
    if (it == records.end())
        return; // a window that is gone, or input SDL could not place
    WindowRecord& record = it->second;

    switch (event.type) {
    case DisplayEventType::MouseDown:
        // Distances are compared in units here, so the allowed wander between clicks grows with
        // the scale in device pixels.
        event.clicks = click_counter.Press(event.window, event.button, event.screen_where, event.when);
        presses.fetch_add(1, std::memory_order_release);
        break;
    case DisplayEventType::MouseUp:
        // A release carries the count of the latest press, so the release of a double click also
        // says 2. Without any press before it, it says 1.
        event.clicks = std::max<int32>(click_counter.Count(), 1);
        break;
    // MoveTo and ResizeTo store the new frame in the record before they call the backend, so the
    // event that echoes them compares equal and stops here.
    case DisplayEventType::Moved:
        // The backend reports our own moves as well; only news reaches the window.
        if (event.frame.LeftTop() == record.frame.LeftTop())
            return;
        record.frame = event.frame;
        break;
    case DisplayEventType::Resized:
        if (event.frame.Width() == record.frame.Width() && event.frame.Height() == record.frame.Height())
            return;
        record.frame = event.frame;
        break;
    case DisplayEventType::MouseMoved:
    case DisplayEventType::MouseWheel:
    case DisplayEventType::PointerEntered:
    case DisplayEventType::PointerLeft:
    case DisplayEventType::KeyDown:
    case DisplayEventType::KeyUp:
    case DisplayEventType::CloseRequested:
    case DisplayEventType::FocusGained:
    case DisplayEventType::FocusLost:
    case DisplayEventType::Exposed:
    case DisplayEventType::FilesDropped:
    case DisplayEventType::Quit:
        break;
    }
    // The listener may call the server back, and such calls run at once. It may even destroy this
    // window and so its record, which is why the record is not used after this call.
    record.listener->DisplayEventReceived(event);
}

// Returns as soon as the request is queued, so B_OK does not mean the backend has made the window.
// If that fails later, no record exists for the id, and requests that look for one do nothing.
status_t DisplayServer::CreateWindow(const WindowSpec& spec, DisplayListener* listener, WindowId* id)
{
    if (listener == nullptr || id == nullptr)
        return B_BAD_VALUE;
    PixelRect rect = PixelRectFromBRect(spec.frame);
    if (rect.IsEmpty())
        return B_BAD_VALUE;
    // A window no display makes is refused here, as it is made without waiting for the backend.
    if (int64(rect.width) * scale > kMaxWindowSide || int64(rect.height) * scale > kMaxWindowSide)
        return B_BAD_VALUE;
    // The id is chosen on the caller's thread so that it can be returned at once; the atomic
    // counter keeps ids distinct between callers.
    const WindowId new_id = next_id.fetch_add(1, std::memory_order_relaxed);
    const bool queued = Async([this, new_id, spec, rect, listener] {
        WindowSpec device = spec;
        device.frame = DeviceRect(rect);
        if (backend->CreateWindow(new_id, device) != B_OK)
            return;
        // The record keeps the frame in units, while the backend was given device pixels. The
        // false says that the window has no icon of its own yet.
        records[new_id] = WindowRecord{listener, BRectFromPixelRect(rect), spec.kind, false};
        if (spec.kind == WindowKind::Normal && !default_icon.argb.empty())
            backend->SetIcon(new_id, default_icon.argb.data(), default_icon.width, default_icon.height);
    });
    if (!queued)
        return B_NO_INIT; // the server is stopping
    *id = new_id;
    return B_OK;
}

void DisplayServer::DestroyWindow(WindowId id)
{
    // Waits, because once the record is erased Dispatch finds no listener for later events, and
    // the caller can then let its listener go.
    Sync([this, id] {
        if (records.erase(id) != 0)
            backend->DestroyWindow(id);
    });
}

void DisplayServer::SetApplicationListener(DisplayListener* listener)
{
    Sync([this, listener] { application_listener = listener; });
}

void DisplayServer::SetTitle(WindowId id, const std::string& title)
{
    // The title is captured by value, as the caller's string may be gone when the request runs.
    Async([this, id, title] { backend->SetTitle(id, title); });
}

void DisplayServer::MoveTo(WindowId id, BPoint screen_left_top)
{
    // A point goes through the same conversion as a frame, so fractional positions become whole
    // units in the same way.
    PixelRect place = PixelRectFromBRect(BRect(screen_left_top, screen_left_top));
    Async([this, id, place] {
        auto it = records.find(id);
        if (it == records.end())
            return;
        it->second.frame.OffsetTo(float(place.x), float(place.y));
        backend->MoveTo(id, place.x * scale, place.y * scale);
    });
}

void DisplayServer::ResizeTo(WindowId id, int32 width, int32 height)
{
    if (width <= 0 || height <= 0)
        return;
    Async([this, id, width, height] {
        auto it = records.find(id);
        if (it == records.end())
            return;
        BRect& frame = it->second.frame;
        // BRect edges are inclusive: a width of 100 from left 10 puts right at 109.
        frame.right = frame.left + float(width) - 1;
        frame.bottom = frame.top + float(height) - 1;
        backend->ResizeTo(id, width * scale, height * scale);
    });
}

void DisplayServer::SetMinimumSize(WindowId id, int32 width, int32 height)
{
    Async([this, id, width, height] {
        // At least one unit, so a side of 0 at scale 2 asks for 2 device pixels.
        backend->SetMinimumSize(id, std::max(1, width) * scale, std::max(1, height) * scale);
    });
}

void DisplayServer::Show(WindowId id)
{
    Async([this, id] { backend->Show(id); });
}

void DisplayServer::Hide(WindowId id)
{
    Async([this, id] { backend->Hide(id); });
}

void DisplayServer::Activate(WindowId id)
{
    Async([this, id] { backend->Activate(id); });
}

void DisplayServer::Minimize(WindowId id)
{
    Async([this, id] { backend->Minimize(id); });
}

void DisplayServer::SetIcon(WindowId id, const uint32* argb, int32 width, int32 height)
{
    if (argb == nullptr || width <= 0 || height <= 0)
        return;
    // The caller's pixels are only good during this call, and the request may run later.
    std::vector<uint32_t> copy(argb, argb + size_t(width) * size_t(height));
    Async([this, id, copy = std::move(copy), width, height] {
        auto it = records.find(id);
        if (it == records.end())
            return;
        // Keeps a later SetDefaultIcon from replacing this icon.
        it->second.own_icon = true;
        backend->SetIcon(id, copy.data(), width, height);
    });
}

void DisplayServer::SetDefaultIcon(const uint32* argb, int32 width, int32 height)
{
    if (argb == nullptr || width <= 0 || height <= 0)
        return;
    Icon icon{std::vector<uint32_t>(argb, argb + size_t(width) * size_t(height)), width, height};
    Async([this, icon = std::move(icon)] {
        // Kept for the normal windows CreateWindow makes later; those already open without an icon
        // of their own get it now.
        default_icon = icon;
        for (const auto& [id, record] : records) {
            if (record.kind == WindowKind::Normal && !record.own_icon)
                backend->SetIcon(id, default_icon.argb.data(), default_icon.width, default_icon.height);
        }
    });
}

void DisplayServer::SetTransientFor(WindowId id, WindowId owner)
{
    Async([this, id, owner] {
        // An unknown owner leaves the present tie as it is; only an owner of 0 asks for untying.
        if (records.count(id) != 0 && (owner == 0 || records.count(owner) != 0))
            backend->SetTransientFor(id, owner);
    });
}

// Copies the changed parts of the caller's bitmap into tiles and leaves them for the server's
// thread, so the caller may draw again as soon as this returns. The bitmap is in device pixels,
// while the dirty rectangles are in units.
void DisplayServer::Present(WindowId id, const uint8* pixels, int32 width, int32 height, int32 bytes_per_row,
                            const BRect* dirty, int32 dirty_count)
{
    // Comparing bytes_per_row / 4 with the width tests that a row is long enough without a product
    // that could overflow.
    if (pixels == nullptr || width <= 0 || height <= 0 || bytes_per_row / 4 < width || dirty_count <= 0)
        return;
    const PixelRect bounds{0, 0, width, height};
    std::vector<PixelRect> rects;
    rects.reserve(size_t(dirty_count));
    // Counts overlapping parts twice, so it is the number of pixels that separate tiles would
    // copy. Two 10 x 10 rectangles 2 pixels apart sideways give 200, more than their 12 x 10 box,
    // so the box is cheaper.
    int64 area = 0;
    PixelRect box;
    for (int32 i = 0; i < dirty_count; i++) {
        PixelRect rect = PixelRectFromBRect(dirty[i]);
        rect = PixelRect{rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale}.Intersect(
            bounds);
        if (rect.IsEmpty())
            continue;
        area += int64(rect.width) * rect.height;
        // The first rectangle left after clipping becomes the box, and later ones only extend it.
        if (box.IsEmpty()) {
            box = rect;
        } else {
            int32 right = std::max(box.x + box.width, rect.x + rect.width);
            int32 bottom = std::max(box.y + box.height, rect.y + rect.height);
            box.x = std::min(box.x, rect.x);
            box.y = std::min(box.y, rect.y);
            box.width = right - box.x;
            box.height = bottom - box.y;
        }
        rects.push_back(rect);
    }
    if (rects.empty())
        return;
    // Overlapping rectangles that cover their bounding box anyway go as that one box, copied once.
    if (area >= int64(box.width) * box.height)
        rects.assign(1, box);

    std::vector<PresentTile> tiles(rects.size());
    for (size_t i = 0; i < rects.size(); i++) {
        const PixelRect& rect = rects[i];
        tiles[i].rect = rect;
        tiles[i].pixels.resize(size_t(rect.width) * size_t(rect.height));
        for (int32 row = 0; row < rect.height; row++) {
            // Source rows are bytes_per_row apart, but a tile's rows are packed, hence the copy
            // row by row.
            const uint8* from = pixels + size_t(rect.y + row) * size_t(bytes_per_row) + size_t(rect.x) * 4;
            std::memcpy(tiles[i].pixels.data() + size_t(row) * size_t(rect.width), from,
                        size_t(rect.width) * 4);
        }
    }
    // One request per window in the queue at a time: what is presented before it runs joins it.
    bool schedule;
    {
        std::lock_guard<std::mutex> lock(present_lock);
        // Tiles already waiting mean that a request is queued to take them, so only the first
        // caller to find the list empty schedules one.
        std::vector<PresentTile>& waiting = pending_presents[id];
        schedule = waiting.empty();
        for (PresentTile& tile : tiles)
            waiting.push_back(std::move(tile));
    }
    if (!schedule)
        return;
    // present_lock must be free here: on the server's thread Async runs this function at once, and
    // it takes the same lock.
    Async([this, id] {
        std::vector<PresentTile> waiting;
        {
            std::lock_guard<std::mutex> lock(present_lock);
            if (auto it = pending_presents.find(id); it != pending_presents.end()) {
                // Emptying the entry under the lock makes the next Present schedule a new request.
                // The backend is then called without the lock, so threads adding tiles do not wait
                // for it.
                waiting.swap(it->second);
                pending_presents.erase(it);
            }
        }
        // In the order presented, so newer pixels land over older ones.
        if (!waiting.empty() && records.count(id) != 0)
            backend->Present(id, waiting);
    });
}

bool DisplayServer::IsMinimized(WindowId id)
{
    // This is the answer for a window without a record, and also when the server is stopping and
    // refuses the request.
    bool minimized = false;
    Sync([&] { minimized = records.count(id) != 0 && backend->IsMinimized(id); });
    return minimized;
}

BRect DisplayServer::WindowFrame(WindowId id)
{
    BRect frame;
    Sync([&] {
        // A window that is gone leaves the frame as BRect's default, without asking the backend.
        if (records.count(id) != 0)
            frame = UnitRect(backend->WindowFrame(id));
    });
    return frame;
}

BRect DisplayServer::ScreenFrame(WindowId id)
{
    BRect frame;
    // An unknown window falls back to id 0, for which the backend gives the primary screen.
    Sync([&] { frame = UnitRect(backend->ScreenFrame(records.count(id) != 0 ? id : 0)); });
    return frame;
}

bool DisplayServer::ReadPixels(WindowId id, WindowPixels* pixels)
{
    bool read = false;
    // The pixels are passed on as the backend gives them, in device pixels and not converted to
    // units.
    Sync([&] { read = records.count(id) != 0 && backend->ReadPixels(id, pixels); });
    return read;
}

void DisplayServer::GetMouse(BPoint* screen_where, uint32* held) const
{
    // Returns what the last pointer event left, without waiting for the server's thread. Position
    // and buttons are read under one lock, so they belong together.
    std::lock_guard guard(pointer_lock);
    *screen_where = pointer;
    *held = buttons;
}

void DisplayServer::SetClipboard(const std::string& text)
{
    Async([this, text] { backend->SetClipboard(text); });
}

std::string DisplayServer::GetClipboard()
{
    std::string text;
    Sync([&] { text = backend->GetClipboard(); });
    return text;
}

bool DisplayServer::ShowsPoint(WindowId id, BPoint screen_where)
{
    bool shows = false;
    // The point is converted to the first device pixel of its unit, so that one pixel stands for
    // the whole unit.
    Sync([&] { shows = records.count(id) != 0 && backend->ShowsPoint(id, DevicePoint(screen_where)); });
    return shows;
}

// Asks the backend for the pointer as it is now and waits for the answer, where GetMouse gives the
// remembered one. The remembered position is not updated by this.
void DisplayServer::QueryPointer(BPoint* screen_where, uint32* held)
{
    BPoint where;
    uint32 now_held = 0;
    Sync([&] { backend->GetPointer(&where, &now_held); });
    *screen_where = UnitPoint(where);
    *held = now_held;
}
