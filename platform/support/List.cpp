/*
 * Keeps the pointers in a vector, where adding or removing in the middle shifts the later indices.
 */
#include "platform/support/List.h"

bool BList::AddItem(void* item, int32 index)
{
    // An index equal to the count is allowed and appends.
    if (index < 0 || size_t(index) > items.size())
        return false;
    items.insert(items.begin() + index, item);
    return true;
}

// Removes only the first match; a pointer added twice stays once.
bool BList::RemoveItem(void* item)
{
    int32 index = IndexOf(item);
    if (index < 0)
        return false;
    items.erase(items.begin() + index);
    return true;
}

void* BList::RemoveItem(int32 index)
{
    if (index < 0 || size_t(index) >= items.size())
        return nullptr;
    void* item = items[size_t(index)];
    items.erase(items.begin() + index);
    return item;
}

int32 BList::IndexOf(void* item) const
{
    for (size_t i = 0; i < items.size(); i++) {
        if (items[i] == item)
            return int32(i);
    }
    return -1;
}
