#include "settings/SettingsFile.h"

#include "platform/app/Application.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fields of more items than this are kept in the data only: their indexes would not fit the
// names the attributes are read back with.
constexpr int32 kMaxItems = 999999999;

// The types whose items are also stored as attributes.
bool IsPlainType(type_code type)
{
    switch (type) {
    case B_BOOL_TYPE:
    case B_POINT_TYPE:
    case B_INT8_TYPE:
    case B_CHAR_TYPE:
    case B_STRING_TYPE:
    case B_DOUBLE_TYPE:
    case B_FLOAT_TYPE:
    case B_INT64_TYPE:
    case B_INT32_TYPE:
    case B_MIME_TYPE:
    case B_OFF_T_TYPE:
    case B_RECT_TYPE:
    case B_RGB_COLOR_TYPE:
    case B_INT16_TYPE:
    case B_SIZE_T_TYPE:
    case B_SSIZE_T_TYPE:
    case B_TIME_TYPE:
    case B_UINT8_TYPE:
    case B_UINT64_TYPE:
    case B_UINT32_TYPE:
    case B_UINT16_TYPE:
        return true;
    default:
        return false;
    }
}

// Folders for settings derived from an application signature: "application/x-vnd.acme.viewer"
// gives "acme/viewer", "application/x-vnd.acme-viewer" also "acme/viewer".
status_t FoldersFromSignature(const char* signature, std::string* folders)
{
    static const char kVendorPrefix[] = "application/x-vnd.";
    static const char kAppPrefix[] = "application/";
    std::string rest;
    if (strncmp(signature, kVendorPrefix, sizeof(kVendorPrefix) - 1) == 0)
        rest = signature + sizeof(kVendorPrefix) - 1;
    else if (strncmp(signature, kAppPrefix, sizeof(kAppPrefix) - 1) == 0)
        rest = signature + sizeof(kAppPrefix) - 1;
    else
        return B_BAD_VALUE;
    if (rest.find('.') != std::string::npos) {
        for (char& c : rest) {
            if (c == '.')
                c = '/';
        }
    } else if (size_t dash = rest.find('-'); dash != std::string::npos) {
        rest[dash] = '/';
    }
    *folders = rest;
    return B_OK;
}

// Reads an item index the way strtol does. Returns false for an index the name cannot hold:
// no digits, an overflow, or more than the largest index an attribute is written with.
bool ReadIndex(const char* text, int32* index, char** end)
{
    errno = 0;
    long value = strtol(text, end, 10);
    if (*end == text || errno == ERANGE || value > kMaxItems)
        return false;
    *index = value < INT32_MIN ? INT32_MIN : int32(value);
    return true;
}

// The format of item names for a field of count items: the index padded with zeros to the
// number of digits of the last index, as in "%s%s::%02ld".
std::string IndexFormat(int32 count, bool nested)
{
    char last[16];
    snprintf(last, sizeof(last), "%ld", long(count - 1));
    char format[32];
    snprintf(format, sizeof(format), nested ? "%%s%%s::%%0%zuld:" : "%%s%%s::%%0%zuld", strlen(last));
    return format;
}

std::string ItemName(const std::string& format, const char* prefix, const char* name, int32 index)
{
    int length = snprintf(nullptr, 0, format.c_str(), prefix, name, long(index));
    std::string out(size_t(length) + 1, '\0');
    snprintf(out.data(), out.size(), format.c_str(), prefix, name, long(index));
    out.resize(size_t(length));
    return out;
}

// Where Save writes: a settings file that is a symbolic link (a dotfile kept elsewhere) is
// replaced at the link's target, so the link stays. The target need not exist yet. Every link on
// the way must be the user's own; the first one that is not is given back in *foreign.
std::string SaveTarget(const char* path, std::string* foreign)
{
    std::string current = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        if (st.st_uid != geteuid() && foreign->empty())
            *foreign = current;
        char target[PATH_MAX];
        ssize_t length = readlink(current.c_str(), target, sizeof(target) - 1);
        if (length <= 0)
            return current;
        target[length] = '\0';
        if (target[0] == '/') {
            current = target;
        } else {
            current = current.substr(0, current.find_last_of('/') + 1) + target;
        }
    }
    return path; // a loop: replace the link itself
}

// Why the file at target may not be replaced by a save, or null when it may: only a regular file
// of the user's is replaced (or a missing one made, or a loop of the user's links replaced by a
// file). The rename would put the settings in place of anything at all, a device node or a FIFO
// in another folder or another user's file alike.
const char* RefusalOf(const std::string& target)
{
    struct stat st;
    if (lstat(target.c_str(), &st) != 0)
        return nullptr; // missing: the save makes it, or reports why it cannot
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "is a device";
    if (S_ISFIFO(st.st_mode))
        return "is a FIFO";
    if (S_ISSOCK(st.st_mode))
        return "is a socket";
    if (S_ISDIR(st.st_mode))
        return "is a folder";
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return "is no regular file";
    if (st.st_uid != geteuid())
        return "belongs to another user";
    return nullptr;
}

} // namespace

SettingsFile::SettingsFile(const char* leaf, const char* folder, directory_which base)
{
    if (int(base) == -1) {
        status = path.SetTo("/");
    } else {
        status = find_directory(base, &path, false, nullptr);
    }
    if (status != B_OK)
        return;

    if (folder != nullptr) {
        status = path.Append(folder);
    } else {
        app_info info;
        status = be_app != nullptr ? be_app->GetAppInfo(&info) : B_NO_INIT;
        if (status != B_OK)
            return;
        std::string folders;
        status = FoldersFromSignature(info.signature, &folders);
        if (status != B_OK)
            return;
        status = path.Append(folders.c_str());
    }
    if (status != B_OK)
        return;
    status = path.Append(leaf != nullptr ? leaf : "Settings");
}

SettingsFile::~SettingsFile() = default;

status_t SettingsFile::Load()
{
    BFile file(path.Path(), B_READ_ONLY);
    if (status_t s = file.InitCheck(); s != B_OK)
        return s;
    if (status_t s = file.Lock(); s != B_OK)
        return s;
    status_t unflattened = Unflatten(&file);
    off_t size = 0;
    // The file holds one message and nothing after it; anything else is not a file we wrote.
    if (unflattened == B_OK && (file.GetSize(&size) != B_OK || file.Position() != size))
        unflattened = B_BAD_DATA;
    if (unflattened != B_OK) {
        file.Unlock();
        MakeEmpty();
        return unflattened;
    }
    if (status_t s = file.RewindAttrs(); s != B_OK) {
        file.Unlock();
        MakeEmpty();
        return s;
    }
    char name[B_ATTR_NAME_LENGTH];
    for (;;) {
        status_t s = file.GetNextAttrName(name);
        if (s == B_ENTRY_NOT_FOUND)
            break;
        if (s != B_OK) {
            file.Unlock();
            return s;
        }
        attr_info info;
        if (s = file.GetAttrInfo(name, &info); s != B_OK) {
            file.Unlock();
            return s;
        }
        if (!IsPlainType(info.type))
            continue;
        std::unique_ptr<char, decltype(&free)> copy(strdup(name), free);
        if (copy == nullptr) {
            file.Unlock();
            return B_NO_MEMORY;
        }
        if (s = _ExtractAttribute(this, &file, name, copy.get(), &info); s != B_OK) {
            file.Unlock();
            return s;
        }
    }
    file.Unlock();
    return B_OK;
}

status_t SettingsFile::_ExtractAttribute(BMessage* message, BFile* file, const char* attribute_name, char* name,
                                         attr_info* info)
{
    char* colon = strchr(name, ':');
    auto replace_item = [&](const char* field, int32 index) -> status_t {
        if (!message->HasData(field, info->type, index))
            return B_OK;
        // One byte at least, so an empty attribute still has a buffer to read into.
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[size_t(info->size) + 1]);
        if (buffer == nullptr)
            return B_NO_MEMORY;
        ssize_t got = file->ReadAttr(attribute_name, info->type, 0, buffer.get(), size_t(info->size));
        if (got != ssize_t(info->size))
            return B_IO_ERROR;
        return message->ReplaceData(field, info->type, index, buffer.get(), ssize_t(info->size));
    };
    auto descend = [&](const char* field, int32 index, char* rest) -> status_t {
        if (!message->HasMessage(field, index))
            return B_OK;
        BMessage nested;
        if (status_t s = message->FindMessage(field, index, &nested); s != B_OK)
            return s;
        if (status_t s = _ExtractAttribute(&nested, file, attribute_name, rest, info); s != B_OK)
            return s;
        return message->ReplaceMessage(field, index, &nested);
    };

    if (colon == nullptr)
        return replace_item(name, 0);
    *colon = '\0';
    if (colon[1] != ':')
        return descend(name, 0, colon + 1);

    int32 index;
    char* end;
    if (!ReadIndex(colon + 2, &index, &end))
        return B_OK; // not an index any save writes: the attribute is ignored
    if (*end == '\0')
        return replace_item(name, index);
    if (*end == ':')
        return descend(name, index, end + 1);
    return B_OK;
}

status_t SettingsFile::Save() const
{
    if (path.Path() == nullptr)
        return path.InitCheck() == B_OK ? B_NO_INIT : path.InitCheck();
    std::string foreign;
    const std::string target = SaveTarget(path.Path(), &foreign);
    const char* refusal = foreign.empty() ? RefusalOf(target) : "belongs to another user";
    if (refusal != nullptr) {
        fprintf(stderr, "%s: settings not saved: %s %s\n", path.Path(),
                (foreign.empty() ? target : foreign).c_str(), refusal);
        return B_NOT_ALLOWED;
    }
    BPath target_path(target.c_str());
    BPath folder;
    if (status_t s = target_path.GetParent(&folder); s != B_OK)
        return s;
    const std::string prefix = std::string(".") + target_path.Leaf() + ".";

    BFile file;
    std::string temporary;
    status_t opened = file.SetToTemporary(folder.Path(), prefix.c_str(), &temporary);
    if (opened == B_BAD_VALUE) {
        // The folder is missing: make it, with every missing level above it, and try again.
        if (status_t s = create_directory(folder.Path(), 0777); s != B_OK)
            return s;
        opened = file.SetToTemporary(folder.Path(), prefix.c_str(), &temporary);
    }
    if (opened != B_OK)
        return opened;

    // Savers take turns on the folder, so the last rename is the last save.
    BDirectory directory(folder.Path());
    if (status_t s = directory.Lock(); s != B_OK) {
        unlink(temporary.c_str());
        return s;
    }
    auto abandon = [&](status_t s) {
        unlink(temporary.c_str());
        directory.Unlock();
        return s;
    };
    if (status_t s = Flatten(&file); s != B_OK)
        return abandon(s);
    // A file system without extended attributes still gets the data, which holds every value;
    // the failure to write an attribute is then the result of the save.
    status_t attributes = _StoreAttributes(this, &file, "");
    if (status_t s = file.Sync(); s != B_OK)
        return abandon(s);
    if (rename(temporary.c_str(), target.c_str()) != 0)
        return abandon(status_from_errno(errno));
    (void)directory.Sync();
    directory.Unlock();
    return attributes;
}

status_t SettingsFile::_StoreAttributes(const BMessage* message, BFile* file, const char* prefix)
{
    const int32 field_count = message->CountNames(B_ANY_TYPE);
    for (int32 i = 0; i < field_count; i++) {
        const char* name;
        type_code type;
        int32 count;
        if (status_t s = message->GetInfo(B_ANY_TYPE, i, &name, &type, &count); s != B_OK)
            return s;
        // A colon in a field name cannot be told apart from the nesting in attribute names: this
        // field and the rest of this message stay in the data only.
        if (strchr(name, ':') != nullptr)
            return B_OK;
        if (count > kMaxItems)
            continue;

        if (IsPlainType(type)) {
            std::string format = count > 1 ? IndexFormat(count, false) : std::string("%s%s");
            for (int32 index = 0; index < count; index++) {
                std::string attribute = count > 1 ? ItemName(format, prefix, name, index)
                                                  : std::string(prefix) + name;
                const void* data;
                ssize_t size;
                if (status_t s = message->FindData(name, type, index, &data, &size); s != B_OK)
                    return s;
                ssize_t written = file->WriteAttr(attribute.c_str(), type, 0, data, size_t(size));
                if (written < 0)
                    return status_t(written);
            }
        } else if (type == B_MESSAGE_TYPE) {
            std::string format = count > 1 ? IndexFormat(count, true) : std::string("%s%s:");
            for (int32 index = 0; index < count; index++) {
                std::string nested_prefix = count > 1 ? ItemName(format, prefix, name, index)
                                                      : std::string(prefix) + name + ":";
                BMessage nested;
                if (status_t s = message->FindMessage(name, index, &nested); s != B_OK)
                    return s;
                if (status_t s = _StoreAttributes(&nested, file, nested_prefix.c_str()); s != B_OK)
                    return s;
            }
        }
    }
    return B_OK;
}
