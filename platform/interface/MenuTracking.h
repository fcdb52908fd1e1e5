#pragma once

// How an open pop-up menu hears of input meant for other windows. Private to the interface kit.

struct DisplayEvent;

// Called by every window's display listener, in the display server's thread, before it turns an
// event into a message: true when an open pop-up menu took the event, which the window then
// drops. Never blocks on a looper.
bool MenuTakesEvent(const DisplayEvent& event);
