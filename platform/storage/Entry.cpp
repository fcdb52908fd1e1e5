/*
 * Keeps an absolute path and a status, and asks the file system afresh for each question about the
 * entry. The SetTo forms check their arguments and end in the path form, which decides whether the
 * path is valid and whether a link is followed. No descriptor is held, so an answer can be out of
 * date as soon as it is given. The queries use lstat, so they describe a link itself unless SetTo
 * has already resolved it.
 */
#include "platform/storage/Entry.h"

#include "platform/storage/Directory.h"
#include "platform/storage/Path.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

BEntry::BEntry(const char* path, bool traverse)
{
    SetTo(path, traverse);
}

BEntry::BEntry(const entry_ref* ref, bool traverse)
{
    SetTo(ref, traverse);
}

BEntry::BEntry(const BDirectory* dir, const char* name, bool traverse)
{
    SetTo(dir, name, traverse);
}

BEntry::~BEntry() = default;

// SetTo starts here, so after a failure the old path is gone and only the error remains.
void BEntry::Unset()
{
    path.clear();
    status = B_NO_INIT;
}

status_t BEntry::SetTo(const char* new_path, bool traverse)
{
    Unset();
    if (new_path == nullptr || new_path[0] != '/')
        return status = B_BAD_VALUE;
    // The limit counts the terminating zero, so a path of exactly B_PATH_NAME_LENGTH bytes is
    // already too long.
    if (strlen(new_path) >= B_PATH_NAME_LENGTH)
        return status = B_NAME_TOO_LONG;
    BPath normal(new_path, nullptr, true);
    if (normal.InitCheck() != B_OK)
        return status = normal.InitCheck();
    std::string text = normal.Path();

    struct stat st;
    // lstat succeeds on a dangling link too. With traverse, realpath then fails and its error is
    // returned, so such a link never reaches the case for entries that do not exist yet.
    if (lstat(text.c_str(), &st) == 0) {
        if (traverse && S_ISLNK(st.st_mode)) {
            char resolved[PATH_MAX];
            if (realpath(text.c_str(), resolved) == nullptr)
                return status = status_from_errno(errno);
            text = resolved;
        }
        path = text;
        return status = B_OK;
    }
    // Only ENOENT can mean a new entry; a folder that may not be searched, for example, is an
    // error.
    if (errno != ENOENT)
        return status = status_from_errno(errno);
    // Not there: still a valid entry if its folder exists.
    BPath parent;
    // With "/tmp" present and "/tmp/new" absent, "/tmp/new" is accepted; "/tmp/x/new" is refused
    // while "/tmp/x" is missing.
    if (normal.GetParent(&parent) != B_OK || stat(parent.Path(), &st) != 0 || !S_ISDIR(st.st_mode))
        return status = B_ENTRY_NOT_FOUND;
    path = text;
    return status = B_OK;
}

status_t BEntry::SetTo(const entry_ref* ref, bool traverse)
{
    if (ref == nullptr || !ref->IsSet()) {
        Unset();
        return status = B_BAD_VALUE;
    }
    return SetTo(ref->Path(), traverse);
}

status_t BEntry::SetTo(const BDirectory* dir, const char* name, bool traverse)
{
    if (dir == nullptr || dir->InitCheck() != B_OK || name == nullptr || name[0] == '\0') {
        Unset();
        return status = B_BAD_VALUE;
    }
    BPath joined(dir->Path(), name);
    if (joined.InitCheck() != B_OK) {
        Unset();
        return status = joined.InitCheck();
    }
    return SetTo(joined.Path(), traverse);
}

// A status of B_OK is not enough, because an entry that does not exist yet has it too. A dangling
// link counts as existing.
bool BEntry::Exists() const
{
    struct stat st;
    return status == B_OK && lstat(path.c_str(), &st) == 0;
}

// False for a link to a file when the entry was set without traverse.
bool BEntry::IsFile() const
{
    struct stat st;
    return status == B_OK && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool BEntry::IsDirectory() const
{
    struct stat st;
    return status == B_OK && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool BEntry::IsSymLink() const
{
    struct stat st;
    return status == B_OK && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

status_t BEntry::GetRef(entry_ref* ref) const
{
    if (ref == nullptr)
        return B_BAD_VALUE;
    if (status != B_OK)
        return status;
    ref->path = path;
    return B_OK;
}

status_t BEntry::GetPath(BPath* out) const
{
    if (out == nullptr)
        return B_BAD_VALUE;
    if (status != B_OK) {
        out->Unset();
        return status;
    }
    return out->SetTo(path.c_str());
}

status_t BEntry::GetName(char* buffer) const
{
    if (buffer == nullptr)
        return B_BAD_VALUE;
    if (status != B_OK)
        return status;
    size_t slash = path.find_last_of('/');
    // For "/a/b.txt" the last slash is at 2 and the name starts at 3. The root has no name after
    // its slash, so it gives "/".
    std::string name = path.size() == 1 ? path : path.substr(slash + 1);
    // A name that does not fit is cut, and the buffer still ends in a zero.
    snprintf(buffer, B_FILE_NAME_LENGTH, "%s", name.c_str());
    return B_OK;
}

status_t BEntry::GetParent(BEntry* parent) const
{
    if (parent == nullptr)
        return B_BAD_VALUE;
    if (status != B_OK)
        return status;
    BPath self(path.c_str());
    BPath up;
    // On failure the caller's entry is left as it was.
    if (status_t s = self.GetParent(&up); s != B_OK)
        return s;
    return parent->SetTo(up.Path());
}

status_t BEntry::GetSize(off_t* size) const
{
    struct stat st;
    if (status != B_OK)
        return status;
    // For a link this is the size of the link, not of the file it points at.
    if (lstat(path.c_str(), &st) != 0)
        return status_from_errno(errno);
    *size = st.st_size;
    return B_OK;
}

status_t BEntry::GetModificationTime(time_t* mtime) const
{
    struct stat st;
    if (status != B_OK)
        return status;
    if (lstat(path.c_str(), &st) != 0)
        return status_from_errno(errno);
    *mtime = st.st_mtime;
    return B_OK;
}

status_t BEntry::Rename(const char* new_path, bool clobber)
{
    if (status != B_OK)
        return status;
    if (new_path == nullptr || new_path[0] == '\0')
        return B_BAD_VALUE;
    std::string target = new_path;
    // A bare name stays in the entry's own folder: "/a/b" renamed to "c" becomes "/a/c".
    if (target[0] != '/') {
        BPath self(path.c_str());
        BPath up;
        self.GetParent(&up);
        BPath joined(up.Path(), new_path);
        if (joined.InitCheck() != B_OK)
            return joined.InitCheck();
        target = joined.Path();
    }
    // Either way both names must be on the same file system; nothing here copies data.
    if (clobber) {
        if (rename(path.c_str(), target.c_str()) != 0)
            return status_from_errno(errno);
    } else {
        // link + unlink refuses to replace an existing entry, where rename would not.
        if (link(path.c_str(), target.c_str()) != 0)
            return status_from_errno(errno);
        unlink(path.c_str());
    }
    // The object follows the entry to its new name; after an error return it still holds the old
    // one.
    path = target;
    return B_OK;
}

status_t BEntry::Remove()
{
    if (status != B_OK)
        return status;
    // IsDirectory does not follow links, so a link to a folder is unlinked and the folder stays.
    // rmdir refuses a folder that is not empty. Path and status are kept, so afterwards Exists is
    // false but the entry can still be used to create something there.
    if ((IsDirectory() ? rmdir(path.c_str()) : unlink(path.c_str())) != 0)
        return status_from_errno(errno);
    return B_OK;
}

status_t get_ref_for_path(const char* path, entry_ref* ref)
{
    // The path need not exist, as long as its folder does. If the entry is not valid, ref is left
    // untouched.
    BEntry entry(path);
    return entry.GetRef(ref);
}
