#pragma once

// The plain values that pass between the display server, its backends and the interface kit above them:
// window descriptions, events, and the listener that receives events. Nothing here knows about messages or
// loopers; BWindow turns these into kit messages.

#include "platform/support/Point.h"
#include "platform/support/Rect.h"
#include "platform/support/SupportDefs.h"

#include <string>
#include <vector>

typedef int32 WindowId; // 0 is never a window

enum class WindowKind : uint8 {
    Normal,    // a decorated top-level window with a title bar and close box
    Tooltip,   // borderless, stays on top, never takes the focus (the help bubble)
    PopUpMenu, // borderless, stays on top, for menus that pop up under the pointer
};

struct WindowSpec {
    std::string title;
    BRect frame; // the content area in screen coordinates, inclusive: (0, 0, 99, 99) is 100 x 100
    WindowKind kind = WindowKind::Normal;
    bool resizable = true; // only for Normal windows; the others are never resizable by the user
};

// Modifier bits. They have the kit's values (B_SHIFT_KEY, B_COMMAND_KEY, ...), so BWindow copies them into
// messages unchanged. The Control key is reported as the command key: Ctrl+B is Command+B.
enum : uint32 {
    kDisplayShiftKey = 0x00000001,
    kDisplayCommandKey = 0x00000002,
    kDisplayControlKey = 0x00000004, // never set by the SDL backend: Control is the command key
    kDisplayCapsLock = 0x00000008,
    kDisplayNumLock = 0x00000020,
    kDisplayOptionKey = 0x00000040, // Alt
    kDisplayMenuKey = 0x00000080,   // the logo (Super) key
};

// Mouse button bits, the kit's values.
enum : uint32 {
    kDisplayPrimaryButton = 1,
    kDisplaySecondaryButton = 2,
    kDisplayTertiaryButton = 4,
};

enum class DisplayEventType : uint8 {
    MouseDown,
    MouseUp,
    MouseMoved,
    MouseWheel,
    PointerEntered, // the pointer came over the window
    PointerLeft,    // the pointer left the window
    KeyDown,
    KeyUp,
    CloseRequested, // the close box or the window manager asks the window to close
    FocusGained,
    FocusLost,
    Exposed,      // the desktop showed the window again; the backend has put back what was presented
    Moved,        // the window manager moved the window; frame holds the new frame
    Resized,      // the window manager resized the window; frame holds the new frame
    FilesDropped, // files dropped from the desktop; paths, where and screen_where are set
    Quit,         // the session asks the application to quit; delivered to the application listener
};

struct DisplayEvent {
    DisplayEventType type = DisplayEventType::MouseMoved;
    WindowId window = 0;
    bigtime_t when = 0;   // microseconds on the monotonic clock (steady_clock, CLOCK_MONOTONIC)
    BPoint where;         // pointer events and drops: the point in window coordinates
    BPoint screen_where;  // the same point in screen coordinates
    uint32 buttons = 0;   // pointer events: the buttons held after the event (a MouseUp has the rest)
    uint32 button = 0;    // MouseDown and MouseUp: the one button that went down or up
    int32 clicks = 0;     // MouseDown and MouseUp: 1 for a single click, 2 for a double click, ...
    uint32 modifiers = 0; // pointer and key events
    float wheel_dx = 0;   // MouseWheel: positive scrolls right
    float wheel_dy = 0;   // MouseWheel: positive scrolls down (toward the end of a document)
    std::string bytes;    // KeyDown and KeyUp: the UTF-8 bytes of the character, or one control byte
    int32 key = 0;        // KeyDown and KeyUp: the physical key (a USB HID usage, as SDL's scancodes)
    bool repeat = false;  // KeyDown: auto-repeat
    BRect frame;          // Moved and Resized: the window's new content frame in screen coordinates
    std::vector<std::string> paths; // FilesDropped: absolute paths, in the order the desktop gave them
};

// Receives the events of one window (or, registered as the application listener, the events that belong to no
// window). Called in the display server's thread, one event at a time: it must not block on a looper's lock
// (posting a message is fine) and must not wait for the display server's thread. It may call the server's
// methods, which then run at once.
class DisplayListener {
public:
    virtual ~DisplayListener();
    virtual void DisplayEventReceived(const DisplayEvent& event) = 0;
};

// A copy of a window's pixels as they were last presented: premultiplied ARGB32 words, row after row.
struct WindowPixels {
    int32 width = 0;
    int32 height = 0;
    std::vector<uint32> pixels;

    uint32 At(int32 x, int32 y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// A rectangle of whole pixels, half-open: it covers x .. x + width - 1 and y .. y + height - 1.
struct PixelRect {
    int32 x = 0;
    int32 y = 0;
    int32 width = 0;
    int32 height = 0;

    bool IsEmpty() const { return width <= 0 || height <= 0; }
    PixelRect Intersect(const PixelRect& other) const;
    bool operator==(const PixelRect& other) const = default;
};

// The pixels a BRect covers in the kits' convention: (l, t, r, b) is [l, r + 1) x [t, b + 1). Fractional
// edges are rounded to the nearest pixel edge. An invalid BRect gives an empty PixelRect.
PixelRect PixelRectFromBRect(const BRect& rect);
BRect BRectFromPixelRect(const PixelRect& rect);
// Microseconds on the clock DisplayEvent::when uses.
bigtime_t DisplayClockNow();
