#pragma once

#include "platform/storage/EntryRef.h"
#include "platform/storage/StorageDefs.h"

#include <string>

class BDirectory;
class BPath;

// An entry of the file system named by its absolute path. With traverse, a symbolic link is
// resolved to what it points at (a loop is B_LINK_LIMIT, a dangling link B_ENTRY_NOT_FOUND).
// An entry that does not exist yet is valid when its folder exists ("abstract"): Exists()
// tells which.
class BEntry {
public:
    BEntry() = default;
    BEntry(const char* path, bool traverse = false);
    BEntry(const entry_ref* ref, bool traverse = false);
    BEntry(const BDirectory* dir, const char* name, bool traverse = false);
    BEntry(const BEntry& other) = default;
    BEntry& operator=(const BEntry& other) = default;
    virtual ~BEntry();

    status_t InitCheck() const { return status; }
    status_t SetTo(const char* path, bool traverse = false);
    status_t SetTo(const entry_ref* ref, bool traverse = false);
    status_t SetTo(const BDirectory* dir, const char* name, bool traverse = false);
    void Unset();

    bool Exists() const;
    bool IsFile() const;
    bool IsDirectory() const;
    bool IsSymLink() const;

    status_t GetRef(entry_ref* ref) const;
    status_t GetPath(BPath* path) const;
    status_t GetName(char* buffer) const; // buffer of B_FILE_NAME_LENGTH bytes
    status_t GetParent(BEntry* parent) const;
    status_t GetSize(off_t* size) const;
    status_t GetModificationTime(time_t* mtime) const;

    // Moves the entry to a new absolute path (or a name in its own folder); with clobber an
    // entry already there is replaced atomically.
    status_t Rename(const char* path, bool clobber = false);
    status_t Remove();

    const char* Path() const { return path.c_str(); }

private:
    std::string path;
    status_t status = B_NO_INIT;
};

// Uses the ref's path as it is, for a folder given in a message.
status_t get_ref_for_path(const char* path, entry_ref* ref);
