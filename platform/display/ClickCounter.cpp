#include "platform/display/ClickCounter.h"

#include <cmath>

int32 ClickCounter::Press(WindowId window, uint32 button, BPoint screen_where, bigtime_t when)
{
    // when < last_when would be a clock going backwards; treat it as a fresh click rather than a long series.
    bool continues = count > 0 && window == last_window && button == last_button && when >= last_when
                     && when - last_when <= kInterval && std::fabs(screen_where.x - last_where.x) <= kDistance
                     && std::fabs(screen_where.y - last_where.y) <= kDistance;
    count = continues ? count + 1 : 1;
    last_window = window;
    last_button = button;
    last_where = screen_where;
    last_when = when;
    return count;
}
