/*
 * Opens a folder and walks it through a DIR stream laid over the descriptor that BNode holds. The
 * ref and entry forms of SetTo end in the path form, which sets descriptor, stream and stored path
 * together. GetNextEntry, GetNextRef and CountEntries all draw on NextName, so they share one read
 * position. A failed SetTo leaves its error in status, which later calls check before they touch
 * the stream.
 */
#include "platform/storage/Directory.h"

#include "platform/storage/Entry.h"
#include "platform/storage/Path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

BDirectory::BDirectory(const char* path)
{
    SetTo(path);
}

BDirectory::BDirectory(const entry_ref* ref)
{
    SetTo(ref);
}

BDirectory::BDirectory(const BEntry* entry)
{
    SetTo(entry);
}

// Cannot be left to the base class: once BNode's destructor runs, dir is gone and a virtual call
// no longer reaches this Unset.
BDirectory::~BDirectory()
{
    Unset();
}

void BDirectory::Unset()
{
    if (dir != nullptr) {
        closedir(dir); // closes the descriptor BNode holds as well
        dir = nullptr;
        // Tells BNode::Unset that nothing is left to close; a second close could hit a number
        // another thread has just been given.
        fd = -1;
    }
    path.clear();
    BNode::Unset();
}

status_t BDirectory::SetTo(const char* new_path)
{
    Unset();
    if (new_path == nullptr || new_path[0] != '/')
        return status = B_BAD_VALUE;
    BPath normal(new_path, nullptr, true);
    if (normal.InitCheck() != B_OK)
        return status = normal.InitCheck();
    if (Open(normal.Path(), O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0) != B_OK)
        return status;
    dir = fdopendir(fd);
    if (dir == nullptr) {
        // Taken before the cleanup, which may change errno. Without a stream, the descriptor is
        // still BNode's to release.
        status_t error = status_from_errno(errno);
        BNode::Unset();
        return status = error;
    }
    path = normal.Path();
    return B_OK;
}

status_t BDirectory::SetTo(const entry_ref* ref)
{
    if (ref == nullptr || !ref->IsSet()) {
        Unset();
        return status = B_BAD_VALUE;
    }
    return SetTo(ref->Path());
}

status_t BDirectory::SetTo(const BEntry* entry)
{
    if (entry == nullptr || entry->InitCheck() != B_OK) {
        Unset();
        return status = B_BAD_VALUE;
    }
    return SetTo(entry->Path());
}

status_t BDirectory::NextName(std::string* name)
{
    if (status != B_OK)
        return status;
    for (;;) {
        // readdir gives null both at the end and on failure, and only errno tells them apart.
        errno = 0;
        dirent* item = readdir(dir);
        if (item == nullptr)
            return errno == 0 ? B_ENTRY_NOT_FOUND : status_from_errno(errno);
        if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0)
            continue;
        *name = item->d_name;
        return B_OK;
    }
}

status_t BDirectory::GetNextEntry(BEntry* entry, bool traverse)
{
    if (entry == nullptr)
        return B_BAD_VALUE;
    std::string name;
    if (status_t s = NextName(&name); s != B_OK) {
        entry->Unset();
        return s;
    }
    // The root already ends in a slash: "/" and "etc" give "/etc", while "/usr" and "bin" give
    // "/usr/bin".
    std::string full = path == "/" ? "/" + name : path + "/" + name;
    return entry->SetTo(full.c_str(), traverse);
}

status_t BDirectory::GetNextRef(entry_ref* ref)
{
    if (ref == nullptr)
        return B_BAD_VALUE;
    std::string name;
    if (status_t s = NextName(&name); s != B_OK)
        return s;
    ref->path = path == "/" ? "/" + name : path + "/" + name;
    return B_OK;
}

status_t BDirectory::Rewind()
{
    if (status != B_OK)
        return status;
    rewinddir(dir);
    return B_OK;
}

int32 BDirectory::CountEntries()
{
    if (status != B_OK)
        return status;
    // Counting moves the shared read position and ends with it at the start, so a walk in progress
    // begins again.
    Rewind();
    int32 count = 0;
    std::string name;
    while (NextName(&name) == B_OK)
        count++;
    Rewind();
    return count;
}

status_t BDirectory::GetEntry(BEntry* entry) const
{
    if (entry == nullptr)
        return B_BAD_VALUE;
    if (status != B_OK)
        return status;
    return entry->SetTo(path.c_str());
}

bool BDirectory::Contains(const char* name) const
{
    if (status != B_OK || name == nullptr)
        return false;
    struct stat st;
    return fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

status_t create_directory(const char* path, mode_t mode)
{
    if (path == nullptr || path[0] != '/')
        return B_BAD_VALUE;
    BPath normal(path, nullptr, true);
    if (normal.InitCheck() != B_OK)
        return normal.InitCheck();
    std::string text = normal.Path();
    // Make each level from the top down; one that exists already is fine if it is a folder.
    for (size_t at = 1; at <= text.size(); at++) {
        // Stops only at the end of a level. For "/a/b" that is at 2 ("/a") and at 4 ("/a/b");
        // starting at 1 skips the leading slash.
        if (at != text.size() && text[at] != '/')
            continue;
        std::string level = text.substr(0, at);
        if (mkdir(level.c_str(), mode) == 0)
            continue;
        if (errno != EEXIST)
            return status_from_errno(errno);
        struct stat st;
        // stat follows links, so a link to a folder is accepted as a level.
        if (stat(level.c_str(), &st) != 0)
            return status_from_errno(errno);
        if (!S_ISDIR(st.st_mode))
            return B_NOT_A_DIRECTORY;
    }
    return B_OK;
}
