#pragma once

#include "platform/support/GraphicsDefs.h"
#include "platform/support/Rect.h"
#include "platform/support/SupportDefs.h"

class BWindow;

// A screen by number. Only the main screen, the one the desktop calls primary, has one.
struct screen_id {
    int32 id;
};
inline constexpr screen_id B_MAIN_SCREEN_ID = {0};

// The screen that shows a window (or the primary screen), in screen coordinates, inclusive.
class BScreen {
public:
    explicit BScreen(const BWindow* window = nullptr);
    explicit BScreen(screen_id id); // invalid for any screen but the main one

    bool IsValid() const { return valid; }
    BRect Frame() const { return frame; }
    color_space ColorSpace() const { return B_RGB32; }

private:
    BRect frame;
    bool valid = false;
};
