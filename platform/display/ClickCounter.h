#pragma once

#include "platform/display/DisplayTypes.h"

// Counts multiple clicks: a press of the same button in the same window within kInterval of the previous
// press and within kDistance pixels of it (on each axis) counts one more; any other press starts again at 1.
// Used by the display server's thread only.
class ClickCounter {
public:
    static constexpr bigtime_t kInterval = 500000; // microseconds: the desktop's usual double-click time
    static constexpr float kDistance = 4;          // pixels the pointer may wander between the clicks

    // The click count of this press: 1, 2, 3, ...
    int32 Press(WindowId window, uint32 button, BPoint screen_where, bigtime_t when);
    int32 Count() const { return count; }

private:
    WindowId last_window = 0;
    uint32 last_button = 0;
    BPoint last_where;
    bigtime_t last_when = 0;
    int32 count = 0;
};
