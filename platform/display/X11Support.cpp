#include "platform/display/X11Support.h"

#include "platform/display/DisplayTypes.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>

#include <cstdlib>

// The X connection and window of an SDL window; false when it is not on X11.
static bool X11Of(SDL_Window* window, Display** display, Window* x_window)
{
    if (window == nullptr)
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    *display = info.info.x11.display;
    *x_window = info.info.x11.window;
    return true;
}

int X11ConnectionFd(SDL_Window* window)
{
    Display* display = nullptr;
    Window x_window = 0;
    return X11Of(window, &display, &x_window) ? ConnectionNumber(display) : -1;
}

bool QueryX11Pointer(SDL_Window* window, BPoint* screen_where, uint32* buttons)
{
    Display* display = nullptr;
    Window x_window = 0;
    if (!X11Of(window, &display, &x_window))
        return false;
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
    unsigned int mask = 0;
    // Root coordinates are the desktop's, across all its monitors.
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &window_x,
                       &window_y, &mask))
        return false;
    *screen_where = BPoint(float(root_x), float(root_y));
    *buttons = 0;
    if (mask & Button1Mask)
        *buttons |= kDisplayPrimaryButton;
    if (mask & Button3Mask)
        *buttons |= kDisplaySecondaryButton;
    if (mask & Button2Mask)
        *buttons |= kDisplayTertiaryButton;
    return true;
}

bool MapX11WindowWithoutFocus(SDL_Window* window, bool map)
{
    Display* display = nullptr;
    Window x_window = 0;
    if (!X11Of(window, &display, &x_window))
        return false;
    // SDL learns of the change from the MapNotify or UnmapNotify that follows, as of any other.
    if (map)
        XMapRaised(display, x_window);
    else
        XUnmapWindow(display, x_window);
    XFlush(display);
    return true;
}

int X11WindowShowsPoint(SDL_Window* window, BPoint screen_where)
{
    Display* display = nullptr;
    Window x_window = 0;
    if (!X11Of(window, &display, &x_window))
        return -1;
    // Our window's ancestor among the root's children: itself without a window manager, the frame the
    // manager put it in with one.
    Window root = DefaultRootWindow(display);
    Window top = x_window;
    for (;;) {
        Window tree_root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, top, &tree_root, &parent, &children, &count) == 0)
            return -1;
        if (children != nullptr)
            XFree(children);
        if (parent == root || parent == 0)
            break;
        top = parent;
    }
    Window tree_root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &tree_root, &parent, &children, &count) == 0)
        return -1;
    // The children come bottom first: the first from the top that is shown at the point covers it.
    const int x = int(screen_where.x);
    const int y = int(screen_where.y);
    int shows = 0;
    for (unsigned int i = count; i-- > 0;) {
        XWindowAttributes attributes = {};
        if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable
            || attributes.c_class == InputOnly)
            continue;
        const int border = attributes.border_width;
        if (x < attributes.x || y < attributes.y || x >= attributes.x + attributes.width + 2 * border
            || y >= attributes.y + attributes.height + 2 * border)
            continue;
        shows = children[i] == top ? 1 : 0;
        break;
    }
    if (children != nullptr)
        XFree(children);
    return shows;
}

bool SetX11TransientFor(SDL_Window* window, SDL_Window* owner)
{
    Display* display = nullptr;
    Window x_window = 0;
    if (!X11Of(window, &display, &x_window))
        return false;
    Display* owner_display = nullptr;
    Window x_owner = 0;
    if (owner != nullptr && X11Of(owner, &owner_display, &x_owner))
        XSetTransientForHint(display, x_window, x_owner);
    else
        XDeleteProperty(display, x_window, XInternAtom(display, "WM_TRANSIENT_FOR", False));
    XFlush(display);
    return true;
}

// The handler that was in place before ours was first installed (Xlib's default, which ends the program).
// SDL's own handler only reports and passes on to the handler it found at SDL_Init, which is ours, so
// passing to SDL's would come back here. Xlib keeps one handler for the whole process, so this is
// process-wide too; it is written only while SDL is set up, before any window exists.
static XErrorHandler previous_handler = nullptr;

static int FilterErrors(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow) {
        switch (error->request_code) {
        case X_SendEvent: // a wake-up sent to a window that has just gone
        // Questions about a window that has just gone: another program's, or the frame a window manager
        // had put ours in and takes away when it is hidden (SDL asks about the frame as it moves a window).
        // The call reports the failure to its caller, who goes on without the answer.
        case X_GetWindowAttributes:
        case X_GetGeometry:
        case X_QueryTree:
        case X_TranslateCoords:
            return 0;
        default:
            break;
        }
    }
    return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

void InstallX11ErrorFilter()
{
    XErrorHandler previous = XSetErrorHandler(FilterErrors);
    if (previous_handler == nullptr && previous != FilterErrors)
        previous_handler = previous;
}

std::string X11ResourceDatabase()
{
    const char* name = getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return {};
    Display* display = XOpenDisplay(name);
    if (display == nullptr)
        return {};
    // Xlib reads the property once, as the connection opens.
    const char* database = XResourceManagerString(display);
    std::string text = database != nullptr ? database : "";
    XCloseDisplay(display);
    return text;
}
