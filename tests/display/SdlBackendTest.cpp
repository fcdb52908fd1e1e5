// The SDL2 backend on a real X server (Xvfb, through run-under-xvfb.sh). What the test checks it asks the X
// server itself, over a connection of its own: the window's size, the pixels on the screen, and the close box
// (the WM_DELETE_WINDOW message a window manager sends).

#include "platform/display/DisplayServer.h"
#include "platform/display/ImageSurface.h"
#include "platform/display/Painter.h"

#include <gtest/gtest.h>

#include "tests/X11Windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const char kTitle[] = "pictavo display test";

class Recorder : public DisplayListener {
public:
    void DisplayEventReceived(const DisplayEvent& event) override
    {
        std::lock_guard guard(lock);
        events.push_back(event);
        changed.notify_all();
    }

    bool WaitFor(DisplayEventType type, std::chrono::milliseconds timeout)
    {
        return WaitFor(type, 1, timeout);
    }

    // Waits until `count` events of the type have come.
    bool WaitFor(DisplayEventType type, size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, timeout, [&] {
            return size_t(std::count_if(events.begin(), events.end(),
                                        [&](const DisplayEvent& e) { return e.type == type; }))
                   >= count;
        });
    }

    std::vector<DisplayEvent> Of(DisplayEventType type)
    {
        std::lock_guard guard(lock);
        std::vector<DisplayEvent> matching;
        std::copy_if(events.begin(), events.end(), std::back_inserter(matching),
                     [&](const DisplayEvent& e) { return e.type == type; });
        return matching;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<DisplayEvent> events;
};

Window FindByName(Display* display, Window parent, const char* name)
{
    Window root_return, parent_return;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; i++) {
        char* window_name = nullptr;
        if (XFetchName(display, children[i], &window_name) && window_name != nullptr) {
            if (std::strcmp(window_name, name) == 0)
                found = children[i];
            XFree(window_name);
        }
        if (found == 0)
            found = FindByName(display, children[i], name);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

class SdlBackendTest : public testing::Test {
protected:
    void SetUp() override
    {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || name[0] == '\0')
            GTEST_SKIP() << "no X display; run through tests/display/run-under-xvfb.sh";
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        std::string reason;
        ASSERT_EQ(DisplayServer::Start("pictavo-test", &reason), B_OK) << reason;
        server = DisplayServer::Get();
    }
    void TearDown() override
    {
        DisplayServer::Stop();
        if (display != nullptr)
            XCloseDisplay(display);
    }

    Display* display = nullptr;
    DisplayServer* server = nullptr;
};

TEST_F(SdlBackendTest, WindowShowsPresentedPixelsAndAnswersTheCloseBox)
{
    ASSERT_EQ(server->Headless(), nullptr) << "a real display";

    Recorder recorder;
    WindowSpec spec;
    spec.title = kTitle;
    spec.frame = BRect(40, 30, 239, 179); // 200 x 150
    WindowId id = 0;
    ASSERT_EQ(server->CreateWindow(spec, &recorder, &id), B_OK);
    server->Show(id);

    std::unique_ptr<ImageSurface> surface;
    ASSERT_EQ(ImageSurface::Create(200, 150, &surface), B_OK);
    Painter painter(surface.get());
    painter.SetHighColor(make_color(10, 200, 30));
    painter.FillRect(BRect(0, 0, 199, 149));
    painter.SetHighColor(make_color(200, 0, 100));
    painter.FillRect(BRect(150, 100, 199, 149));
    painter.Flush();
    const BRect all(0, 0, 199, 149);
    server->Present(id, surface->Bits(), 200, 150, surface->BytesPerRow(), &all, 1);
    server->WaitIdle();

    Window window = 0;
    ASSERT_TRUE(Eventually([&] {
        return (window = FindByName(display, DefaultRootWindow(display), kTitle)) != 0;
    })) << "the window never appeared on the X server";
    XWindowAttributes attributes;
    ASSERT_TRUE(Eventually([&] {
        return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    }));
    EXPECT_EQ(attributes.width, 200);
    EXPECT_EQ(attributes.height, 150);
    EXPECT_EQ(server->WindowFrame(id).IntegerWidth() + 1, 200);
    EXPECT_EQ(server->ScreenFrame(id), BRect(0, 0, 1279, 1023));

    // The pixels on the screen are the ones presented.
    auto pixel_at = [&](int x, int y) {
        XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0ul;
        unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return value;
    };
    EXPECT_TRUE(Eventually([&] { return pixel_at(10, 10) == 0x0ac81e; })) << std::hex << pixel_at(10, 10);
    EXPECT_EQ(pixel_at(175, 125), 0xc80064ul);
    WindowPixels shown;
    ASSERT_TRUE(server->ReadPixels(id, &shown));
    ASSERT_EQ(shown.width, 200);
    ASSERT_EQ(shown.height, 150);
    EXPECT_EQ(shown.At(10, 10), 0xff0ac81eu);
    EXPECT_EQ(shown.At(175, 125), 0xffc80064u);

    // The task list groups windows by their class.
    XClassHint class_hint{};
    ASSERT_TRUE(XGetClassHint(display, window, &class_hint));
    EXPECT_STREQ(class_hint.res_class, "pictavo-test");
    XFree(class_hint.res_name);
    XFree(class_hint.res_class);

    // The icon reaches the desktop as the window manager reads it: width, height, then 0xAARRGGBB pixels.
    const uint32 icon[4] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0x80ffffff};
    server->SetIcon(id, icon, 2, 2);
    Atom net_wm_icon = XInternAtom(display, "_NET_WM_ICON", False);
    std::vector<unsigned long> icon_property;
    EXPECT_TRUE(Eventually([&] {
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        icon_property.clear();
        if (XGetWindowProperty(display, window, net_wm_icon, 0, 64, False, AnyPropertyType, &type, &format,
                               &count, &after, &data)
                != Success
            || data == nullptr)
            return false;
        const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
        // Format-32 items come as longs; SDL writes them sign-extended, so only the low 32 bits count.
        for (unsigned long i = 0; i < count; i++)
            icon_property.push_back(values[i] & 0xffffffffu);
        XFree(data);
        return !icon_property.empty();
    }));
    EXPECT_EQ(icon_property,
              (std::vector<unsigned long>{2, 2, 0xffff0000, 0xff00ff00, 0xff0000ff, 0x80ffffff}));

    // A resize from the program reaches the X window.
    server->ResizeTo(id, 300, 120);
    EXPECT_TRUE(Eventually([&] {
        return XGetWindowAttributes(display, window, &attributes) && attributes.width == 300
               && attributes.height == 120;
    })) << attributes.width
        << " x " << attributes.height;

    // The close box: what a window manager sends when the user clicks it.
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = protocols;
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(delete_window);
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XFlush(display);
    EXPECT_TRUE(recorder.WaitFor(DisplayEventType::CloseRequested, std::chrono::seconds(5)));

    server->DestroyWindow(id);
    EXPECT_TRUE(Eventually([&] { return FindByName(display, DefaultRootWindow(display), kTitle) == 0; }))
        << "the window is gone from the X server";
}

// Real input through the X server's XTest extension (xdotool), as a user's mouse and keyboard make it.
// A window is made on the X server only as it is first shown (a dialog never opened costs the desktop
// nothing), with what it was given while it waited: its title, frame, least size and owner; an owner made
// after its dialog still gets it.
TEST_F(SdlBackendTest, AWindowIsMadeOnTheServerAsItIsFirstShown)
{
    Recorder recorder;
    auto create = [&](const char* title, BRect frame) {
        WindowSpec spec;
        spec.title = title;
        spec.frame = frame;
        WindowId id = 0;
        EXPECT_EQ(server->CreateWindow(spec, &recorder, &id), B_OK);
        return id;
    };
    const WindowId owner = create("pictavo owner test", BRect(0, 0, 99, 99));
    const WindowId dialog = create("pictavo dialog test", BRect(10, 10, 109, 109));
    server->SetTitle(dialog, "pictavo dialog retitled");
    server->MoveTo(dialog, BPoint(60, 50));
    server->ResizeTo(dialog, 160, 120);
    server->SetMinimumSize(dialog, 80, 70);
    server->SetTransientFor(dialog, owner);
    // The server has everything asked so far; the X server has neither window yet.
    EXPECT_EQ(server->WindowFrame(dialog), BRect(60, 50, 219, 169));
    const Window root = DefaultRootWindow(display);
    EXPECT_EQ(FindByName(display, root, "pictavo owner test"), 0u);
    EXPECT_EQ(FindByName(display, root, "pictavo dialog retitled"), 0u);
    EXPECT_EQ(FindByName(display, root, "pictavo dialog test"), 0u);

    server->Show(dialog);
    server->WaitIdle();
    Window window = 0;
    ASSERT_TRUE(Eventually([&] { return (window = FindByName(display, root, "pictavo dialog retitled")) != 0; }));
    XWindowAttributes attributes;
    ASSERT_TRUE(Eventually([&] {
        return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    }));
    EXPECT_EQ(attributes.width, 160);
    EXPECT_EQ(attributes.height, 120);
    XSizeHints hints = {};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(display, window, &hints, &supplied), 0);
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, 80);
    EXPECT_EQ(hints.min_height, 70);
    EXPECT_EQ(FindByName(display, root, "pictavo owner test"), 0u) << "the owner is not shown yet";

    server->Show(owner);
    server->WaitIdle();
    Window owner_window = 0;
    ASSERT_TRUE(Eventually([&] { return (owner_window = FindByName(display, root, "pictavo owner test")) != 0; }));
    Window transient_for = 0;
    EXPECT_TRUE(Eventually([&] {
        return XGetTransientForHint(display, window, &transient_for) != 0 && transient_for == owner_window;
    })) << "the dialog is not tied to its owner";
    server->DestroyWindow(dialog);
    server->DestroyWindow(owner);
    server->WaitIdle();
}

TEST_F(SdlBackendTest, PointerAndKeysArriveTranslated)
{
    if (std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
    Recorder recorder;
    WindowSpec spec;
    spec.title = "pictavo input test";
    spec.frame = BRect(100, 100, 299, 199);
    WindowId id = 0;
    ASSERT_EQ(server->CreateWindow(spec, &recorder, &id), B_OK);
    server->Show(id);
    server->Activate(id);
    ASSERT_TRUE(recorder.WaitFor(DisplayEventType::FocusGained, std::chrono::seconds(5)));

    ASSERT_EQ(std::system("xdotool mousemove --sync 150 130 click --repeat 2 --delay 120 1"), 0);
    ASSERT_TRUE(recorder.WaitFor(DisplayEventType::MouseUp, 2, std::chrono::seconds(5)));
    std::vector<DisplayEvent> downs = recorder.Of(DisplayEventType::MouseDown);
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].where, BPoint(50, 30));
    EXPECT_EQ(downs[0].screen_where, BPoint(150, 130));
    EXPECT_EQ(downs[0].button, kDisplayPrimaryButton);
    EXPECT_EQ(downs[0].buttons, kDisplayPrimaryButton);
    EXPECT_EQ(downs[0].clicks, 1);
    EXPECT_EQ(downs[1].clicks, 2) << "a double click";
    EXPECT_EQ(recorder.Of(DisplayEventType::MouseUp)[0].buttons, 0u);
    BPoint where;
    uint32 buttons = 1;
    server->GetMouse(&where, &buttons);
    EXPECT_EQ(where, BPoint(150, 130));
    EXPECT_EQ(buttons, 0u);

    ASSERT_EQ(std::system("xdotool click 5"), 0); // the wheel, toward the user
    ASSERT_TRUE(recorder.WaitFor(DisplayEventType::MouseWheel, std::chrono::seconds(5)));
    EXPECT_GT(recorder.Of(DisplayEventType::MouseWheel)[0].wheel_dy, 0) << "toward the end of the document";

    // A character, a key without one, and a command: Control+B is Command+B, with the bytes "b".
    ASSERT_EQ(std::system("xdotool key a Return ctrl+b"), 0);
    ASSERT_TRUE(recorder.WaitFor(DisplayEventType::KeyDown, 3, std::chrono::seconds(5)));
    std::vector<DisplayEvent> keys = recorder.Of(DisplayEventType::KeyDown);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].bytes, "a");
    EXPECT_EQ(keys[0].modifiers & kDisplayCommandKey, 0u);
    EXPECT_EQ(keys[1].bytes, "\n");
    EXPECT_EQ(keys[2].bytes, "b");
    EXPECT_NE(keys[2].modifiers & kDisplayCommandKey, 0u);
    EXPECT_EQ(keys[2].modifiers & kDisplayControlKey, 0u);
    EXPECT_NE(keys[0].key, 0) << "the physical key is reported too";

    // The keyboard layout decides the character: Shift gives a capital, and a character beyond ASCII comes as
    // its UTF-8 bytes (xdotool maps it onto a spare key for the moment).
    ASSERT_EQ(std::system("xdotool key shift+a && xdotool type --delay 50 'é'"), 0);
    ASSERT_TRUE(recorder.WaitFor(DisplayEventType::KeyDown, 5, std::chrono::seconds(5)));
    keys = recorder.Of(DisplayEventType::KeyDown);
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[3].bytes, "A");
    EXPECT_NE(keys[3].modifiers & kDisplayShiftKey, 0u);
    EXPECT_EQ(keys[4].bytes, "\xc3\xa9");

    server->DestroyWindow(id);
}

// Windows that come and go while other threads keep queueing requests: each request wakes the server's thread
// through SDL, which on X11 sends its wake-up to a window from a second connection and can race with that
// window's destruction. The X error that follows must not end the program.
TEST_F(SdlBackendTest, WindowsComeAndGoWhileOtherThreadsQueueRequests)
{
    std::atomic<bool> done{false};
    std::vector<std::thread> wakers;
    for (int i = 0; i < 4; i++) {
        wakers.emplace_back([&] {
            // A request for no window: only the wake-up matters. The pause lets the server's thread go back
            // to waiting, which is when SDL aims its wake-up at a window.
            while (!done.load()) {
                server->SetTitle(0, "nobody");
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    Recorder recorder;
    for (int round = 0; round < 300; round++) {
        WindowSpec spec;
        spec.title = "pictavo churn test";
        spec.frame = BRect(10, 10, 109, 109);
        WindowId id = 0;
        ASSERT_EQ(server->CreateWindow(spec, &recorder, &id), B_OK);
        server->Show(id);
        server->WaitIdle();
        server->DestroyWindow(id);
    }
    done = true;
    for (std::thread& waker : wakers)
        waker.join();
    server->WaitIdle();
}

// A file manager's drop, played by the test over the XDND protocol: the test owns the selection, enters the
// window, drops, and hands over a text/uri-list when SDL asks for it. The files of the drop arrive as one
// event, at the pointer's position.
class XdndSource {
public:
    explicit XdndSource(Display* display)
        : display(display)
        , window(XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0))
        , selection(XInternAtom(display, "XdndSelection", False))
        , uri_list(XInternAtom(display, "text/uri-list", False))
    {
    }
    ~XdndSource() { XDestroyWindow(display, window); }

    // Drops `uris` (one per line, as a file manager writes them) on `target` at the root point (x, y).
    bool Drop(Window target, int x, int y, const std::string& uris)
    {
        XSetSelectionOwner(display, selection, window, CurrentTime);
        // A real move, as a drag makes (through XTest): SDL's global pointer position follows input events,
        // and a warp is none.
        std::string move = "xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y);
        if (std::system(move.c_str()) != 0)
            return false;
        Send(target, "XdndEnter", long(window), 5l << 24, long(uri_list), 0, 0);
        Send(target, "XdndPosition", long(window), 0, (long(x) << 16) | long(y), CurrentTime,
             long(XInternAtom(display, "XdndActionCopy", False)));
        if (!WaitFor(ClientMessage, "XdndStatus"))
            return false;
        Send(target, "XdndDrop", long(window), 0, CurrentTime, 0, 0);
        // SDL converts the selection; answer with the list.
        XEvent event;
        if (!WaitFor(SelectionRequest, nullptr, &event))
            return false;
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uris.data()), int(uris.size()));
        XEvent notify{};
        notify.xselection.type = SelectionNotify;
        notify.xselection.requestor = request.requestor;
        notify.xselection.selection = request.selection;
        notify.xselection.target = request.target;
        notify.xselection.property = request.property;
        notify.xselection.time = request.time;
        XSendEvent(display, request.requestor, False, NoEventMask, &notify);
        XFlush(display);
        return WaitFor(ClientMessage, "XdndFinished");
    }

private:
    void Send(Window target, const char* type, long l0, long l1, long l2, long l3, long l4)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = XInternAtom(display, type, False);
        event.xclient.format = 32;
        long data[5] = {l0, l1, l2, l3, l4};
        for (int i = 0; i < 5; i++)
            event.xclient.data.l[i] = data[i];
        XSendEvent(display, target, False, NoEventMask, &event);
        XFlush(display);
    }

    // Waits up to five seconds for an event of the type (and, for client messages, of the message type).
    bool WaitFor(int type, const char* message, XEvent* found = nullptr)
    {
        Atom message_type = message != nullptr ? XInternAtom(display, message, False) : None;
        return Eventually([&] {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type != type)
                    continue;
                if (type == ClientMessage && event.xclient.message_type != message_type)
                    continue;
                if (found != nullptr)
                    *found = event;
                return true;
            }
            return false;
        });
    }

    Display* display;
    Window window;
    Atom selection;
    Atom uri_list;
};

TEST_F(SdlBackendTest, DesktopDropIsOneEventAtThePointer)
{
    Recorder recorder;
    WindowSpec spec;
    spec.title = "pictavo drop test";
    spec.frame = BRect(200, 100, 499, 299);
    WindowId id = 0;
    ASSERT_EQ(server->CreateWindow(spec, &recorder, &id), B_OK);
    server->Show(id);
    server->WaitIdle();
    Window target = 0;
    XWindowAttributes attributes;
    ASSERT_TRUE(Eventually([&] {
        target = FindByName(display, DefaultRootWindow(display), spec.title.c_str());
        return target != 0 && XGetWindowAttributes(display, target, &attributes)
               && attributes.map_state == IsViewable;
    }));

    XdndSource source(display);
    ASSERT_TRUE(source.Drop(target, 260, 150, "file:///tmp/Pictures\r\nfile:///tmp/a%20b.jpg\r\n"))
        << "the XDND exchange did not finish";
    ASSERT_TRUE(recorder.WaitFor(DisplayEventType::FilesDropped, std::chrono::seconds(5)));
    std::vector<DisplayEvent> drops = recorder.Of(DisplayEventType::FilesDropped);
    ASSERT_EQ(drops.size(), 1u) << "one event for the whole drop";
    EXPECT_EQ(drops[0].paths, (std::vector<std::string>{"/tmp/Pictures", "/tmp/a b.jpg"}));
    EXPECT_EQ(drops[0].screen_where, BPoint(260, 150));
    EXPECT_EQ(drops[0].where, BPoint(60, 50));
    server->DestroyWindow(id);
}

} // namespace
