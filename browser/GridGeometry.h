#pragma once

#include "settings/PrefLimits.h"

#include "platform/support/SupportDefs.h"

// The grid's fixed measures, shared by the window, the grid view and the loader.
constexpr int32 kLabelHeight = 15;    // the file-name strip above each thumbnail box
constexpr int32 kScrollBarWidth = 14; // the vertical scroll bar right of the grid
constexpr int32 kButtonBarHeight = 40; // the button bar above the grid; the grid starts here
