#pragma once

#include "platform/support/SupportDefs.h"

// The preferences' defaults, which every reader falls back to when a lookup fails.
constexpr int32 kDefaultImgWidth = 100;
constexpr int32 kDefaultImgHeight = 100;
constexpr int32 kDefaultImgsPerRow = 5;
constexpr int32 kDefaultNumOfRows = 4;

// The values the grid can be drawn with. A value edited by hand outside the preferences window's
// ranges is used as it is within these; the store treats any other as missing (see PPrefData::Load).
constexpr int32 kMinBoxSide = 1;
constexpr int32 kMaxBoxSide = 16384; // as large as a window may be
constexpr int32 kMinCount = 1;       // images per row and rows: any number from here up
