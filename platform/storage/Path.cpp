/*
 * Builds absolute paths as text and takes them apart at their slashes. The constructors go through
 * SetTo, which starts from Unset; a leaf is then joined on by Append, while a BEntry fills the
 * path itself through GetPath. Text is kept only while status is B_OK, so a failed step leaves an
 * empty path and the reason in status.
 */
#include "platform/storage/Path.h"

#include "platform/storage/Entry.h"

#include <filesystem>

namespace {

// Each component of a relative path must fit in a file name.
bool ComponentsFit(const std::string& relative)
{
    size_t start = 0;
    // The <= also visits the empty piece after a final slash. "a/bc" gives pieces of 1 and 2
    // bytes, then start is 5 and the loop ends.
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        if (end - start >= B_FILE_NAME_LENGTH)
            return false;
        start = end + 1;
    }
    return true;
}

// Works on the text alone, so a symbolic link before ".." is not followed: "/a/link/../b" becomes
// "/a/b". lexically_normal keeps a trailing slash; the loop strips it but leaves the root's.
std::string Normalized(const std::string& path)
{
    std::string text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

BPath::BPath(const char* dir, const char* leaf, bool normalize)
{
    SetTo(dir, leaf, normalize);
}

BPath::BPath(const BEntry* entry)
{
    SetTo(entry);
}

BPath::BPath(const entry_ref* ref)
{
    SetTo(ref);
}

status_t BPath::SetTo(const char* dir, const char* leaf, bool normalize)
{
    Unset();
    if (dir == nullptr || dir[0] != '/')
        return status = B_BAD_VALUE;
    std::string text(dir);
    // The limit counts the NUL, so 4095 bytes is the longest path taken.
    if (text.size() >= B_PATH_NAME_LENGTH)
        return status = B_NAME_TOO_LONG;
    if (normalize)
        text = Normalized(text);
    path = text;
    // Must be set before Append, which refuses to work on a path whose status is not B_OK.
    status = B_OK;
    if (leaf != nullptr)
        return Append(leaf, normalize);
    return B_OK;
}

status_t BPath::SetTo(const BEntry* entry)
{
    Unset();
    if (entry == nullptr)
        return status = B_BAD_VALUE;
    return entry->GetPath(this);
}

status_t BPath::SetTo(const entry_ref* ref)
{
    Unset();
    if (ref == nullptr || !ref->IsSet())
        return status = B_BAD_VALUE;
    return SetTo(ref->Path());
}

status_t BPath::Append(const char* relative, bool normalize)
{
    if (status != B_OK)
        return status;
    if (relative == nullptr || relative[0] == '/' || relative[0] == '\0') {
        Unset();
        return status = B_BAD_VALUE;
    }
    std::string component(relative);
    if (!ComponentsFit(component)) {
        Unset();
        return status = B_NAME_TOO_LONG;
    }
    std::string joined = path == "/" ? "/" + component : path + "/" + component;
    if (normalize)
        joined = Normalized(joined);
    if (joined.size() >= B_PATH_NAME_LENGTH) {
        Unset();
        return status = B_NAME_TOO_LONG;
    }
    path = joined;
    return B_OK;
}

void BPath::Unset()
{
    path.clear();
    status = B_NO_INIT;
}

const char* BPath::Leaf() const
{
    if (status != B_OK)
        return nullptr;
    size_t slash = path.find_last_of('/');
    if (path.size() == 1)
        return path.c_str() + 1; // the root has an empty leaf
    return path.c_str() + slash + 1;
}

status_t BPath::GetParent(BPath* parent) const
{
    if (parent == nullptr)
        return B_BAD_VALUE;
    if (status != B_OK) {
        parent->Unset();
        return status;
    }
    if (path == "/") {
        parent->Unset();
        return B_ENTRY_NOT_FOUND;
    }
    size_t slash = path.find_last_of('/');
    // "/a" gives "/", and "/a/b" gives "/a". substr makes a copy, so parent may be this very
    // object although SetTo clears it first.
    return parent->SetTo(slash == 0 ? "/" : path.substr(0, slash).c_str());
}
