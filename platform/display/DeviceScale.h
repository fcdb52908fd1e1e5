#pragma once

#include "platform/support/SupportDefs.h"

#include <string_view>

// How many device pixels the desktop wants for one unit of the interface, read as GTK and Qt applications
// read it under X11 (XWayland included): GDK_SCALE, a whole number, when it is set to one; otherwise the X
// resource Xft.dpi divided by 96 and rounded to the nearest whole number, at least 1.
//
// A fractional desktop (Xft.dpi 120 or 144, a scale of 1.25 or 1.5) gets the nearest whole scale for
// everything, text included. Text at the exact dpi with the rest at a whole scale would set labels at a size
// the views around them were not laid out for: a label one and a half times its button's height, or a name
// that no longer fits its thumbnail's line. A whole scale keeps every line and edge on whole device pixels,
// so nothing is blurred by a compositor's resampling either.
//
// gdk_scale is the variable's value or null when it is unset; resources is the X resource database as the
// RESOURCE_MANAGER property holds it (lines "name:\tvalue"), or null.
int32 DeviceScaleFrom(const char* gdk_scale, const char* resources);

// The Xft.dpi resource's value in the database text, or 0 when it is missing or not a positive number.
double XftDpi(std::string_view resources);

// The largest scale taken; a larger one is taken as this.
constexpr int32 kMaxDeviceScale = 8;
