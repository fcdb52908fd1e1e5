/*
 * Wraps a vector of pointers in calls that take signed indices and check them, so a bad index
 * gives false or nullptr.
 */
#pragma once

#include "platform/support/SupportDefs.h"

#include <vector>

// An ordered list of untyped pointers; the list owns none of them.
class BList {
public:
    BList() = default;
    // Only reserves room; the list still starts empty.
    explicit BList(int32 block_size) { items.reserve(block_size > 0 ? size_t(block_size) : 0); }

    bool AddItem(void* item)
    {
        items.push_back(item);
        return true;
    }
    bool AddItem(void* item, int32 index);
    bool RemoveItem(void* item);
    void* RemoveItem(int32 index);
    void MakeEmpty() { items.clear(); }

    void* ItemAt(int32 index) const
    {
        // A stored null pointer looks the same as an index out of range; compare with CountItems
        // to tell them apart.
        return index >= 0 && size_t(index) < items.size() ? items[size_t(index)] : nullptr;
    }
    void* FirstItem() const { return ItemAt(0); }
    void* LastItem() const { return items.empty() ? nullptr : items.back(); }
    int32 IndexOf(void* item) const;
    bool HasItem(void* item) const { return IndexOf(item) >= 0; }
    int32 CountItems() const { return int32(items.size()); }
    bool IsEmpty() const { return items.empty(); }

private:
    std::vector<void*> items;
};
