#pragma once

#include "platform/support/SupportDefs.h"

#include <string>
#include <string_view>
#include <vector>

class BRefFilter;

// One entry of a listed folder.
struct ListedEntry {
    std::string name;  // the bytes on disk, which need not be UTF-8
    std::string label; // the name as valid UTF-8, for drawing: bad bytes become U+FFFD
    std::string key;   // the label case-folded: the sort order and what typing a name matches
    bool directory = false;
    bool hidden = false;  // the name starts with a dot
    bool readable = true; // a folder the program may list and enter
};

// The entries of one folder as a chooser shows them: read once, sorted once, by name without
// regard to case, the hidden ones after all the others. Reading 10,000 entries costs one pass
// over the folder and, for entries whose kind the folder does not record (links), one stat each.
//
// Not thread-safe; the file panel's window keeps one under its lock.
class FolderListing {
public:
    // Lists the folder at the absolute path: folders always, other entries when the flavours
    // include B_FILE_NODE, links by what they point at. A filter, when given, has the last word
    // on each entry. A folder that cannot be read gives its status and leaves the listing empty.
    status_t Read(const std::string& path, uint32 node_flavors, BRefFilter* filter = nullptr);

    const std::vector<ListedEntry>& Entries() const { return entries; }
    // The entries to show: the hidden ones sit at the end, so showing fewer is a shorter count.
    int32 CountShown(bool show_hidden) const { return show_hidden ? int32(entries.size()) : visible_count; }
    // The first shown entry whose name starts with the typed text, case aside, or -1.
    int32 FindPrefix(std::string_view typed, bool show_hidden) const;
    // The shown entry with exactly this name (bytes), or -1.
    int32 FindName(std::string_view name, bool show_hidden) const;

    // Whether the folder at the path is still the one read, with the same entries: the same node,
    // not modified since. Cheap: one stat.
    bool IsCurrent(const std::string& path) const;

    // Text folded for comparing names without regard to case.
    static std::string Fold(std::string_view utf8);

private:
    std::vector<ListedEntry> entries;
    int32 visible_count = 0;
    // The folder as it was when read: adding, removing or renaming an entry changes its mtime.
    bool read = false;
    uint64 device = 0;
    uint64 inode = 0;
    int64 mtime_ns = 0;
};
