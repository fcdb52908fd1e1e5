#pragma once

#include "platform/support/GraphicsDefs.h"
#include "platform/support/Rect.h"

class BWindow;

// The screen that shows a window (or the primary screen), in screen coordinates, inclusive.
class BScreen {
public:
    explicit BScreen(const BWindow* window = nullptr);

    bool IsValid() const { return valid; }
    BRect Frame() const { return frame; }
    color_space ColorSpace() const { return B_RGB32; }

private:
    BRect frame;
    bool valid = false;
};
