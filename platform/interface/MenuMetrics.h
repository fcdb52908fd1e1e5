#pragma once

// The measures of a menu's items, shared by its layout (Menu.cpp) and its drawing
// (PopUpMenu.cpp), in pixels.

#include "platform/support/SupportDefs.h"

constexpr int32 kMenuBorder = 1;       // the dark frame around the items
constexpr int32 kMenuItemPadding = 3;  // above and below a label
constexpr int32 kMenuMarkMargin = 16;  // left of a label in a column, where a mark goes
constexpr int32 kMenuRightMargin = 12; // right of the widest label
constexpr int32 kMenuRowMargin = 8;    // either side of a label in a row
