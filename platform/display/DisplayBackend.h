#pragma once

#include "platform/display/DisplayTypes.h"

#include <cstdint>
#include <vector>

// No display makes a window side longer than X11's 16-bit sides, which are Cairo's limit on a surface too, in
// device pixels.
constexpr int32 kMaxWindowSide = 32767;

// The pixels of one dirty rectangle, copied out of a window's backing store: premultiplied ARGB32 words
// (Cairo's CAIRO_FORMAT_ARGB32), rect.width * rect.height of them, rows packed without padding.
struct PresentTile {
    PixelRect rect; // in window coordinates
    std::vector<uint32_t> pixels;
};

// The layer below the display server: one implementation per kind of display (SDL2 for a real desktop,
// headless for tests and benchmarks). The server calls every method from its own thread, except Wake(), which
// any thread may call. Window ids are chosen by the server; the backend only keeps them.
class DisplayBackend {
public:
    virtual ~DisplayBackend();

    virtual status_t CreateWindow(WindowId id, const WindowSpec& spec) = 0; // created hidden
    virtual void DestroyWindow(WindowId id) = 0;
    virtual void SetTitle(WindowId id, const std::string& title) = 0;
    virtual void MoveTo(WindowId id, int32 x, int32 y) = 0;            // content's left-top on the screen
    virtual void ResizeTo(WindowId id, int32 width, int32 height) = 0; // content size in pixels
    // The smallest content size the user may resize the window to, in pixels.
    virtual void SetMinimumSize(WindowId id, int32 width, int32 height) = 0;
    virtual void Show(WindowId id) = 0;
    virtual void Hide(WindowId id) = 0;
    virtual void Activate(WindowId id) = 0; // raise, restore if minimized, and give it the focus
    virtual void Minimize(WindowId id) = 0;
    virtual bool IsMinimized(WindowId id) = 0;
    // argb: width * height words 0xAARRGGBB, straight alpha.
    virtual void SetIcon(WindowId id, const uint32_t* argb, int32 width, int32 height) = 0;
    // Makes a window a dialog of another one (X11's WM_TRANSIENT_FOR): the window manager keeps it
    // above its owner, places it over it and groups the two. An owner of 0 unties it.
    virtual void SetTransientFor(WindowId id, WindowId owner) = 0;
    virtual void Present(WindowId id, const std::vector<PresentTile>& tiles) = 0;
    // What the window shows; false for a window that is gone or has shown nothing yet.
    virtual bool ReadPixels(WindowId id, WindowPixels* pixels) = 0;

    virtual BRect WindowFrame(WindowId id) = 0; // the content frame in screen coordinates
    // The frame of the screen that shows most of the window; with id 0, the primary screen.
    virtual BRect ScreenFrame(WindowId id) = 0;
    virtual void GetPointer(BPoint* screen_where, uint32* buttons) = 0;
    // Whether the window shows that point of the screen: inside its frame and covered there by no
    // other window, of ours or of another program. Where the desktop does not tell (Wayland), a
    // shown window is taken to show every point of its frame.
    virtual bool ShowsPoint(WindowId id, BPoint screen_where) = 0;
    // The desktop's clipboard, as UTF-8 text.
    virtual void SetClipboard(const std::string& text) = 0;
    virtual std::string GetClipboard() = 0;

    // Blocks until an event may be pending or Wake() was called. May return early.
    virtual void WaitForActivity() = 0;
    // The next event, without blocking; false when there is none.
    virtual bool NextEvent(DisplayEvent* event) = 0;
    // Any thread: makes WaitForActivity return.
    virtual void Wake() = 0;
};
