#pragma once

#include "platform/support/Rect.h"
#include "platform/support/SupportDefs.h"

#include <string>
#include <vector>

class BMenuItem;

enum menu_layout { B_ITEMS_IN_ROW = 0, B_ITEMS_IN_COLUMN, B_ITEMS_IN_MATRIX };

// A list of items that a pop-up menu shows. The menu owns its items and deletes them with
// itself. Items are laid out in a column; B_ITEMS_IN_ROW puts them side by side, and
// B_ITEMS_IN_MATRIX, which needs frames of the caller's, is laid out as a column.
//
// Not thread-safe: the thread that owns the menu (the window of the view that holds it) changes
// it and opens it.
class BMenu {
public:
    explicit BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
    virtual ~BMenu();

    const char* Name() const { return name.c_str(); }
    menu_layout Layout() const { return layout; }

    // Takes the item; false if it is null or already in a menu.
    bool AddItem(BMenuItem* item);
    bool AddItem(BMenuItem* item, int32 index);
    // Gives the item back to the caller.
    BMenuItem* RemoveItem(int32 index);
    bool RemoveItem(BMenuItem* item);
    int32 CountItems() const { return int32(items.size()); }
    BMenuItem* ItemAt(int32 index) const;
    int32 IndexOf(const BMenuItem* item) const;
    BMenuItem* FindItem(const char* label) const;
    BMenuItem* FindItem(uint32 command) const;
    BMenuItem* FindMarked() const;

    // In radio mode, choosing an item marks it and unmarks the others.
    void SetRadioMode(bool on) { radio_mode = on; }
    bool IsRadioMode() const { return radio_mode; }
    // Whether a field that shows the menu takes the marked item's label; kept for such a field.
    void SetLabelFromMarked(bool on) { label_from_marked = on; }
    bool IsLabelFromMarked() const { return label_from_marked; }

protected:
    // The items' frames in the menu's own coordinates and the menu's size in pixels, measured
    // with the plain font.
    void LayOutItems(std::vector<BRect>* frames, int32* width, int32* height) const;
    // What choosing an item does to the marks.
    void ItemChosen(BMenuItem* item);

private:
    std::string name;
    menu_layout layout;
    std::vector<BMenuItem*> items; // owned
    bool radio_mode = false;
    bool label_from_marked = false;
};
