/*
 * Reads a folder into one array sorted with visible entries first and hidden ones after, then
 * answers lookups with indexes into it. Read must succeed before the lookups find anything, and
 * they depend on the order and visible_count it leaves behind. It also records the folder's
 * device, inode and modification time, which IsCurrent compares with a fresh stat to tell whether
 * the array still holds.
 */
#include "platform/storage/FolderListing.h"

#include "platform/display/TextRenderer.h"
#include "platform/storage/EntryRef.h"
#include "platform/storage/FilePanel.h"
#include "platform/storage/Node.h"
#include "platform/storage/StorageDefs.h"
#include "platform/support/Errors.h"

#include <glib.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr char kFolderType[] = "application/x-vnd.Be-directory";
constexpr char kFileType[] = "application/octet-stream";

bool ShownBefore(const ListedEntry& a, const ListedEntry& b)
{
    if (a.hidden != b.hidden)
        return !a.hidden;
    if (int order = a.key.compare(b.key); order != 0)
        return order < 0;
    return a.name < b.name; // "Photos" and "photos" both exist: a fixed order between them
}

bool KeyBefore(const ListedEntry& entry, const std::string& key)
{
    return entry.key < key;
}

int64 ModificationNs(const struct stat& st)
{
    // Widened before multiplying so the product is 64-bit: 5 s and 20 ns give 5000000020.
    return int64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

// Sort keys and typed text both pass through here, so they compare alike whatever their case.
// Callers make the text valid UTF-8 first, as g_utf8_casefold requires.
std::string FolderListing::Fold(std::string_view utf8)
{
    // Plain ASCII, the common case, folds without GLib's allocation.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return uint8(c) < 0x80; })) {
        std::string folded(utf8);
        for (char& c : folded)
            c = char(g_ascii_tolower(c));
        return folded;
    }
    gchar* folded = g_utf8_casefold(utf8.data(), gssize(utf8.size()));
    std::string result = folded != nullptr ? folded : std::string(utf8);
    g_free(folded);
    return result;
}

status_t FolderListing::Read(const std::string& path, uint32 node_flavors, BRefFilter* filter)
{
    // Reset first, so that a failure at any later step leaves an empty listing that IsCurrent
    // rejects.
    entries.clear();
    visible_count = 0;
    read = false;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return status_from_errno(errno);
    // Taken before reading: a change while the folder is read makes the listing out of date.
    struct stat folder = {};
    if (fstat(fd, &folder) != 0) {
        // Saved because close may overwrite errno. The descriptor is closed by hand only until
        // fdopendir succeeds; from then on dir owns it.
        int error = errno;
        close(fd);
        return status_from_errno(error);
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        int error = errno;
        close(fd);
        return status_from_errno(error);
    }
    std::string prefix = path == "/" ? path : path + "/";
    status_t status = B_OK;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // Calls made for the previous entry may have set it, so it is cleared on each pass.
        errno = 0;
        struct dirent* d = readdir(dir);
        if (d == nullptr) {
            if (errno != 0)
                status = status_from_errno(errno);
            break;
        }
        const char* name = d->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        ListedEntry entry;
        struct stat st = {};
        bool have_stat = false;
        // The folder says what most entries are; a link (or a file system that says nothing)
        // needs a stat, which follows the link to what it names.
        if (d->d_type == DT_DIR) {
            entry.directory = true;
        } else if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
            if (fstatat(fd, name, &st, 0) != 0)
                continue; // a dangling link or a loop names nothing to show
            have_stat = true;
            entry.directory = S_ISDIR(st.st_mode);
        }
        // Folders stay in the listing whatever the flavours, so the user can still browse through
        // them.
        if (!entry.directory && !(node_flavors & B_FILE_NODE))
            continue;
        if (filter != nullptr) {
            // An entry whose type came from the folder has no stat yet, and the filter needs one.
            // An entry removed in the meantime is skipped.
            if (!have_stat && fstatat(fd, name, &st, 0) != 0)
                continue;
            entry_ref ref((prefix + name).c_str());
            BNode node(&ref);
            if (!filter->Filter(&ref, &node, &st, entry.directory ? kFolderType : kFileType))
                continue;
        }
        // Listing a folder takes read permission and reaching its entries takes search permission,
        // so both are checked, for the effective user.
        if (entry.directory)
            entry.readable = faccessat(fd, name, R_OK | X_OK, AT_EACCESS) == 0;
        // The name keeps the raw bytes for building paths, the label is valid text for display,
        // and the key is the folded label for sorting and searching.
        entry.name = name;
        entry.label = TextRenderer::ValidUtf8(entry.name);
        entry.key = Fold(entry.label);
        entry.hidden = name[0] == '.';
        entries.push_back(std::move(entry));
    }
    closedir(dir); // closes fd
    if (status != B_OK) {
        entries.clear();
        return status;
    }
    std::sort(entries.begin(), entries.end(), ShownBefore);
    read = true;
    device = uint64(folder.st_dev);
    inode = uint64(folder.st_ino);
    mtime_ns = ModificationNs(folder);
    // After the sort, the index of the first hidden entry is the number of visible ones: "a", "b",
    // ".c" gives 2, and with nothing hidden it is the full size.
    visible_count =
        int32(std::find_if(entries.begin(), entries.end(), [](const ListedEntry& e) { return e.hidden; })
              - entries.begin());
    return B_OK;
}

// Adding, removing or renaming an entry changes the folder's modification time; editing a file's
// contents does not. A different folder now at the same path shows up by its device or inode.
bool FolderListing::IsCurrent(const std::string& path) const
{
    struct stat st;
    if (!read || stat(path.c_str(), &st) != 0)
        return false;
    return uint64(st.st_dev) == device && uint64(st.st_ino) == inode && ModificationNs(st) == mtime_ns;
}

// With keys "docs", "music", "photos", typing "Mu" folds to "mu" and lands on "music", index 1;
// typing "n" lands on "photos", which does not begin with it, so the result is -1.
int32 FolderListing::FindPrefix(std::string_view typed, bool show_hidden) const
{
    if (typed.empty())
        return -1;
    std::string key = Fold(TextRenderer::ValidUtf8(typed));
    // Each part (the visible entries, then the hidden ones) is sorted by key: the first key not
    // below the typed text is the only candidate in that part.
    auto search = [&](auto begin, auto end) -> int32 {
        auto found = std::lower_bound(begin, end, key, KeyBefore);
        if (found != end && found->key.compare(0, key.size(), key) == 0)
            return int32(found - entries.begin());
        return -1;
    };
    // A visible match wins over a hidden one.
    int32 index = search(entries.begin(), entries.begin() + visible_count);
    if (index < 0 && show_hidden)
        index = search(entries.begin() + visible_count, entries.end());
    return index;
}

// Matches the exact bytes, so "Photos" does not find "photos". The scan is linear because the
// array is ordered by key, not by name.
int32 FolderListing::FindName(std::string_view name, bool show_hidden) const
{
    int32 count = CountShown(show_hidden);
    for (int32 i = 0; i < count; i++) {
        if (entries[size_t(i)].name == name)
            return i;
    }
    return -1;
}
