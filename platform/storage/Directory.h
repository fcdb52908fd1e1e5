#pragma once

#include "platform/storage/Node.h"

#include <dirent.h>
#include <string>

class BEntry;

// A folder, walked entry by entry in the order the file system gives, without "." and "..".
class BDirectory : public BNode {
public:
    BDirectory() = default;
    explicit BDirectory(const char* path);
    explicit BDirectory(const entry_ref* ref);
    explicit BDirectory(const BEntry* entry);
    ~BDirectory() override;

    status_t SetTo(const char* path);
    status_t SetTo(const entry_ref* ref);
    status_t SetTo(const BEntry* entry);
    void Unset() override;

    // B_ENTRY_NOT_FOUND after the last entry; any other failure is an error of the walk.
    status_t GetNextEntry(BEntry* entry, bool traverse = false);
    status_t GetNextRef(entry_ref* ref);
    status_t Rewind();
    int32 CountEntries();
    status_t GetEntry(BEntry* entry) const;
    bool Contains(const char* name) const;

    const char* Path() const { return path.c_str(); }

private:
    status_t NextName(std::string* name);

    DIR* dir = nullptr;
    std::string path;
};

// Creates the folder and every missing folder above it with the mode (less the umask).
status_t create_directory(const char* path, mode_t mode);
