#pragma once

#include "platform/support/Point.h"
#include "platform/support/SupportDefs.h"

struct SDL_Window;

// The pointer as the X server has it at this moment, asked through the X connection of one of our SDL
// windows. SDL_GetGlobalMouseState answers from a cache that only the input events SDL itself sees refresh:
// while a file manager drags files over our window SDL sees none, and a drop's point would be wherever the
// pointer last was over us. False when the window is not on X11 (Wayland tells no program where the pointer
// is) or the query fails; the caller then falls back on SDL. Kept apart from the SDL backend because Xlib's
// headers define Window, Status, None and more as names of their own.
bool QueryX11Pointer(SDL_Window* window, BPoint* screen_where, uint32* buttons);
