#pragma once

// Finding, reading and closing windows of our program on a real X server, as a window manager or
// a user would. For the end-to-end tests; include it after gtest (Xlib defines None).

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Whether the condition comes true within the timeout, looking every 20 ms: what another process
// shows on the X server cannot be waited for any other way.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::seconds timeout = std::chrono::seconds(5))
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// The colour of one pixel of the screen as 0xRRGGBB, or ~0 when it cannot be read.
inline unsigned long ScreenPixel(Display* display, int x, int y)
{
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return ~0ul;
    unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return value;
}

// The first viewable window among `parent`'s descendants whose title passes the test, searched breadth
// first: a reparenting window manager puts a program's top-level window inside a frame of its own.
inline Window FindViewableBelow(Display* display, Window parent,
                                const std::function<bool(const char* title)>& wanted)
{
    std::vector<Window> level = {parent};
    for (int depth = 0; depth < 4 && !level.empty(); depth++) {
        std::vector<Window> next;
        for (Window window : level) {
            Window root;
            Window up;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, window, &root, &up, &children, &count) == 0)
                continue;
            for (unsigned int i = 0; i < count; i++) {
                char* name = nullptr;
                XWindowAttributes attributes = {};
                bool found = XFetchName(display, children[i], &name) != 0 && name != nullptr && wanted(name)
                             && XGetWindowAttributes(display, children[i], &attributes) != 0
                             && attributes.map_state == IsViewable;
                if (name != nullptr)
                    XFree(name);
                if (found) {
                    Window match = children[i];
                    XFree(children);
                    return match;
                }
                next.push_back(children[i]);
            }
            if (children != nullptr)
                XFree(children);
        }
        level.swap(next);
    }
    return 0;
}

// The first viewable top-level window whose title passes the test, waiting up to ten seconds for
// it; 0 when none came. Windows may go while they are looked at: install an error handler that
// ignores errors first.
inline Window FindViewableWindow(Display* display, const std::function<bool(const char* title)>& wanted)
{
    for (int rounds = 0; rounds < 1000; rounds++) {
        if (Window found = FindViewableBelow(display, DefaultRootWindow(display), wanted); found != 0)
            return found;
        poll(nullptr, 0, 10);
    }
    return 0;
}

inline Window FindWindowTitled(Display* display, const char* title)
{
    return FindViewableWindow(display, [title](const char* name) { return strcmp(name, title) == 0; });
}

// The first viewable window whose title passes the test at any depth of the tree, waiting up to ten
// seconds for it; 0 when none came. A window manager puts our windows into frames of its own, so they
// are not the root's children then. Install an error handler that ignores errors first.
inline Window FindClientWindow(Display* display, const std::function<bool(const char* title)>& wanted)
{
    std::function<Window(Window)> search = [&](Window parent) -> Window {
        Window root, up;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, parent, &root, &up, &children, &count) == 0)
            return 0;
        Window found = 0;
        for (unsigned int i = 0; i < count && found == 0; i++) {
            char* name = nullptr;
            XWindowAttributes attributes = {};
            if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;
            if (XFetchName(display, children[i], &name) != 0 && name != nullptr && wanted(name))
                found = children[i];
            if (name != nullptr)
                XFree(name);
            if (found == 0)
                found = search(children[i]);
        }
        if (children != nullptr)
            XFree(children);
        return found;
    };
    Window found = 0;
    Eventually([&] { return (found = search(DefaultRootWindow(display))) != 0; }, std::chrono::seconds(10));
    return found;
}

// Tells whether a window was unmapped since it was last asked, from the X server's own notices, so that no
// hiding goes unseen however short it was. Input sent while a window is hidden meets whatever is under it.
class UnmapWatch {
public:
    // Made before the window is looked at: from here on, what happens to it is reported.
    UnmapWatch(Display* display, Window window)
        : display(display)
        , window(window)
    {
        XSelectInput(display, window, StructureNotifyMask);
    }
    UnmapWatch(const UnmapWatch&) = delete;
    UnmapWatch& operator=(const UnmapWatch&) = delete;

    // Whether the window was unmapped since the last call, or since the watch began, by the requests the
    // X server had handled when this was called (another client's requests before it exited among them).
    bool Unmapped()
    {
        XSync(display, False);
        bool unmapped = false;
        XEvent event;
        while (XCheckWindowEvent(display, window, StructureNotifyMask, &event))
            unmapped = unmapped || event.type == UnmapNotify;
        return unmapped;
    }

private:
    Display* display;
    Window window;
};

// What a window manager sends when the window's close box is clicked.
inline void SendCloseRequest(Display* display, Window window)
{
    XEvent close = {};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XFlush(display);
}
