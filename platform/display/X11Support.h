#pragma once

#include "platform/support/Point.h"
#include "platform/support/SupportDefs.h"

#include <string>

struct SDL_Window;

// What the SDL2 backend asks of Xlib directly, where SDL falls short. Kept apart from the backend because
// Xlib's headers define Window, Status, None and more as names of their own.

// The pointer as the X server has it at this moment, asked through the X connection of one of our SDL
// windows. SDL_GetGlobalMouseState answers from a cache that only the input events SDL itself sees refresh:
// while a file manager drags files over our window SDL sees none, and a drop's point would be wherever the
// pointer last was over us. False when the window is not on X11 (Wayland tells no program where the pointer
// is) or the query fails; the caller then falls back on SDL.
bool QueryX11Pointer(SDL_Window* window, BPoint* screen_where, uint32* buttons);

// Maps or unmaps a window that must never take the keyboard focus (the help bubble) with Xlib itself. SDL's
// own show gives a window the X input focus when no window manager runs, and hiding it then leaves no window
// with the focus. False when the window is not on X11; the caller then shows it through SDL.
bool MapX11WindowWithoutFocus(SDL_Window* window, bool map);

// Whether the window is the topmost one of the X server's at a point of the screen: the stacking of the root
// window's children decides, which holds our windows and every other program's (under a window manager, the
// frames it put them in). 1 or 0; -1 when the window is not on X11 or the X server cannot say.
int X11WindowShowsPoint(SDL_Window* window, BPoint screen_where);

// The descriptor of the X connection SDL made the window on, to wait for its events; -1 when the window is
// not on X11.
int X11ConnectionFd(SDL_Window* window);

// Sets (owner not null) or removes the window's WM_TRANSIENT_FOR. False when the window is not on X11.
bool SetX11TransientFor(SDL_Window* window, SDL_Window* owner);

// SDL wakes its waiting event loop from other threads by sending an event to one of our windows over a second
// X connection, and nothing keeps that window alive meanwhile: when it is destroyed at that moment, the X
// server answers the send with a BadWindow error, for which Xlib's default handler ends the program. The same
// holds for a question about a window that has gone meanwhile (a window manager's frame, another program's
// window). This puts a handler in front of SDL's that drops exactly those errors and passes every other one
// on. Call it both before and after SDL_Init, in the thread that runs SDL: SDL_Quit puts back the handler it
// found at SDL_Init and then closes its second connection, which is when a late error about a wake-up
// arrives, so the handler SDL found must be this one too.
void InstallX11ErrorFilter();

// The X resource database of the display DISPLAY names (the RESOURCE_MANAGER property of its first screen's
// root, which xrdb sets), read over a short connection of its own. Empty when there is no X display or no
// database.
std::string X11ResourceDatabase();
