#pragma once

#include "platform/support/SupportDefs.h"

// The grid's fixed measures, shared by the window, the grid view and the loader.
constexpr int32 kLabelHeight = 15;    // the file-name strip above each thumbnail box
constexpr int32 kScrollBarWidth = 14; // the vertical scroll bar right of the grid
constexpr int32 kButtonBarHeight = 40; // the button bar above the grid; the grid starts here

// The preferences' defaults, which every reader falls back to when a lookup fails.
constexpr int32 kDefaultImgWidth = 100;
constexpr int32 kDefaultImgHeight = 100;
constexpr int32 kDefaultImgsPerRow = 5;
constexpr int32 kDefaultNumOfRows = 4;
