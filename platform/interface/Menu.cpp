/*
 * Keeps the ordered list of items that a menu owns, finds items in it and measures where each is
 * drawn. An item's back pointer and its place in the list change together: adding sets the
 * pointer, removing clears it, and adding refuses an item whose pointer is set, so an item is
 * never in two lists. Searches walk the list in order and return the first match. A subclass takes
 * its geometry from LayOutItems before showing and reports the choice to ItemChosen afterwards.
 */
#include "platform/interface/Menu.h"

#include "platform/interface/Font.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/MenuMetrics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

BMenu::BMenu(const char* name, menu_layout layout)
    : name(name != nullptr ? name : "")
    , layout(layout)
{
}

BMenu::~BMenu()
{
    for (BMenuItem* item : items) {
        item->menu = nullptr; // so the item does not take itself out of the list being emptied
        delete item;
    }
}

bool BMenu::AddItem(BMenuItem* item)
{
    return AddItem(item, CountItems());
}

bool BMenu::AddItem(BMenuItem* item, int32 index)
{
    // An index equal to the count appends, so three items accept 0 to 3. On false nothing has
    // changed and the menu has not taken ownership.
    if (item == nullptr || item->menu != nullptr || index < 0 || index > CountItems())
        return false;
    items.insert(items.begin() + index, item);
    item->menu = this;
    return true;
}

BMenuItem* BMenu::RemoveItem(int32 index)
{
    if (index < 0 || index >= CountItems())
        return nullptr;
    BMenuItem* item = items[size_t(index)];
    items.erase(items.begin() + index);
    // Once cleared, the item can join a menu again, and deleting it no longer reaches into this
    // one.
    item->menu = nullptr;
    return item;
}

bool BMenu::RemoveItem(BMenuItem* item)
{
    // An item that is not here gives index -1, which the other overload refuses, so the result is
    // false.
    return RemoveItem(IndexOf(item)) != nullptr;
}

BMenuItem* BMenu::ItemAt(int32 index) const
{
    return index >= 0 && index < CountItems() ? items[size_t(index)] : nullptr;
}

int32 BMenu::IndexOf(const BMenuItem* item) const
{
    auto found = std::find(items.begin(), items.end(), item);
    return found != items.end() ? int32(found - items.begin()) : -1;
}

BMenuItem* BMenu::FindItem(const char* label) const
{
    if (label == nullptr)
        return nullptr;
    for (BMenuItem* item : items) {
        if (strcmp(item->Label(), label) == 0)
            return item;
    }
    return nullptr;
}

BMenuItem* BMenu::FindItem(uint32 command) const
{
    for (BMenuItem* item : items) {
        // Command() is 0 without a message too, so the message is checked first: a search for 0
        // must not match such an item.
        if (item->Message() != nullptr && item->Command() == command)
            return item;
    }
    return nullptr;
}

BMenuItem* BMenu::FindMarked() const
{
    for (BMenuItem* item : items) {
        if (item->IsMarked())
            return item;
    }
    return nullptr;
}

void BMenu::ItemChosen(BMenuItem* chosen)
{
    if (!radio_mode || chosen == nullptr)
        return;
    for (BMenuItem* item : items)
        item->SetMarked(item == chosen);
}

void BMenu::LayOutItems(std::vector<BRect>* frames, int32* width, int32* height) const
{
    BFont font(be_plain_font);
    font_height metrics;
    font.GetHeight(&metrics);
    // Every item gets the same height. Metrics that add up to 13.2 give 14 + 2 * 3 = 20 pixels.
    const int32 row =
        int32(std::ceil(metrics.ascent + metrics.descent + metrics.leading)) + 2 * kMenuItemPadding;
    frames->clear();
    if (layout == B_ITEMS_IN_ROW) {
        int32 x = kMenuBorder;
        for (const BMenuItem* item : items) {
            // A label 40 pixels wide gives 8 + 40 + 8 = 56: the first frame covers 1 to 56 and the
            // next starts at 57.
            int32 w = kMenuRowMargin + int32(std::ceil(font.StringWidth(item->Label()))) + kMenuRowMargin;
            frames->push_back(
                BRect(float(x), float(kMenuBorder), float(x + w - 1), float(kMenuBorder + row - 1)));
            x += w;
        }
        *width = x + kMenuBorder;
        *height = kMenuBorder + row + kMenuBorder;
        return;
    }
    // All frames in a column share one right edge, so the widest label must be known before the
    // first frame is made. With 50 pixels the menu is 1 + 16 + 50 + 12 + 1 = 80 wide and frames
    // run from 1 to 78.
    int32 widest = 0;
    for (const BMenuItem* item : items)
        widest = std::max(widest, int32(std::ceil(font.StringWidth(item->Label()))));
    *width = kMenuBorder + kMenuMarkMargin + widest + kMenuRightMargin + kMenuBorder;
    int32 y = kMenuBorder;
    for (size_t i = 0; i < items.size(); i++, y += row)
        frames->push_back(
            BRect(float(kMenuBorder), float(y), float(*width - kMenuBorder - 1), float(y + row - 1)));
    *height = y + kMenuBorder;
}
