#pragma once

#include "platform/storage/StorageDefs.h"

#include <string>

class BEntry;
struct entry_ref;

// An absolute path, built and taken apart by components. Its bytes are kept as given: a name
// need not be UTF-8.
class BPath {
public:
    BPath() = default;
    BPath(const char* dir, const char* leaf = nullptr, bool normalize = false);
    explicit BPath(const BEntry* entry);
    explicit BPath(const entry_ref* ref);
    BPath(const BPath& other) = default;
    BPath& operator=(const BPath& other) = default;

    status_t InitCheck() const { return status; }
    // dir must be absolute; a leaf, if given, is appended.
    status_t SetTo(const char* dir, const char* leaf = nullptr, bool normalize = false);
    status_t SetTo(const BEntry* entry);
    status_t SetTo(const entry_ref* ref);
    // Appends a relative path of one or more components. A failure unsets the path.
    status_t Append(const char* relative, bool normalize = false);
    void Unset();

    const char* Path() const { return status == B_OK ? path.c_str() : nullptr; }
    const char* Leaf() const;
    status_t GetParent(BPath* parent) const;

    bool operator==(const BPath& other) const { return status == other.status && path == other.path; }

private:
    std::string path;
    status_t status = B_NO_INIT;
};
