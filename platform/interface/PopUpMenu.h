#pragma once

#include "platform/interface/Menu.h"
#include "platform/support/Point.h"

// A menu that opens at a point, takes one choice, and closes.
//
// Go shows the menu as a pop-up menu window at a screen point, moved where needed so that it fits
// on the screen, and waits in the calling thread until an item is chosen or the menu is
// cancelled. The calling window stays locked meanwhile, as it is for any hook. While the menu is
// open it sees the pointer presses and the keys of every window of the program first:
//   - an item is chosen by releasing a button over it after the pointer has moved or a button
//     was pressed since the menu opened (a press that opened the menu and is released at once,
//     without moving, leaves it open), or by Enter on the item picked with the arrow keys;
//   - a press outside the menu, on any window or on the desktop, and Escape cancel it; so does a
//     release outside it after the pointer has moved.
// The presses and keys the menu takes do not reach the window under them.
class BPopUpMenu : public BMenu {
public:
    explicit BPopUpMenu(const char* name, bool radio_mode = true, bool label_from_marked = true,
                        menu_layout layout = B_ITEMS_IN_COLUMN);
    ~BPopUpMenu() override;

    // Returns the chosen item, or null when the menu was cancelled, had no items, or another menu
    // is open. With deliver, the chosen item is also invoked. The call always waits for the
    // choice: async is taken as a wish the kit does not grant, and open_anyway changes nothing,
    // since a quick click leaves the menu open either way.
    BMenuItem* Go(BPoint screen_where, bool deliver = false, bool open_anyway = false, bool async = false);
};
