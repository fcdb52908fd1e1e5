#include "platform/display/X11Support.h"

#include "platform/display/DisplayTypes.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>

bool QueryX11Pointer(SDL_Window* window, BPoint* screen_where, uint32* buttons)
{
    if (window == nullptr)
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* display = info.info.x11.display;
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

// The handler that was in place before ours (SDL's, which restores the screen and passes on to Xlib's
// default). Xlib keeps one handler for the whole process, so this is process-wide too; it is written only
// while SDL is set up, before any window exists.
static XErrorHandler previous_handler = nullptr;

static int FilterErrors(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow) {
        switch (error->request_code) {
        case X_SendEvent:         // a wake-up sent to a window that has just gone
        case X_TranslateCoords:   // SDL placing a window that a window manager's frame change has just taken
        case X_GetGeometry:       // away; the question needs no answer any more
        case X_GetWindowAttributes:
        case X_QueryTree:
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
    if (previous != FilterErrors)
        previous_handler = previous;
}
