#pragma once

#include "platform/support/Point.h"
#include "platform/support/SupportDefs.h"

struct SDL_Window;

// What the SDL2 backend asks of Xlib directly, where SDL falls short. Kept apart from the backend because
// Xlib's headers define Window, Status, None and more as names of their own.

// The pointer as the X server has it at this moment, asked through the X connection of one of our SDL
// windows. SDL_GetGlobalMouseState answers from a cache that only the input events SDL itself sees refresh:
// while a file manager drags files over our window SDL sees none, and a drop's point would be wherever the
// pointer last was over us. False when the window is not on X11 (Wayland tells no program where the pointer
// is) or the query fails; the caller then falls back on SDL.
bool QueryX11Pointer(SDL_Window* window, BPoint* screen_where, uint32* buttons);

// SDL wakes its waiting event loop from other threads by sending an event to one of our windows over a second
// X connection, and nothing keeps that window alive meanwhile: when it is destroyed at that moment, the X
// server answers the send with a BadWindow error, for which Xlib's default handler ends the program. So can
// the questions SDL asks about a window's place (XTranslateCoordinates and the like) while a window manager
// reframes or destroys it. This puts a handler in front of SDL's that drops exactly those errors and passes
// every other one on. Call it after SDL_Init, in the thread that runs SDL.
void InstallX11ErrorFilter();
