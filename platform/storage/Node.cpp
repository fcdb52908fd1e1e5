/*
 * Opens a file system node by path or entry_ref and reads, writes, removes and lists its typed
 * attributes through Linux extended attributes. Both SetTo overloads end in Open, which stores the
 * outcome in the status that the other operations check before they touch the descriptor. A read
 * goes through ReadValue, which fetches the raw bytes, and Decode, which separates the type header
 * from the data; a write builds the same layout in memory and stores it in one call. Listing works
 * on a snapshot of names kept in the object, so it needs RewindAttrs to see later changes.
 */
#include "platform/storage/Node.h"

#include "platform/storage/EntryRef.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr char kPrefix[] = "user.";
constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;
constexpr size_t kHeaderSize = sizeof(type_code);
// Linux limits one extended attribute's value to 64 KiB.
constexpr size_t kMaxValueSize = 65536;

// Decides whether the first four bytes of a stored value count as a header. The list is part of
// the on-disk format: if a code were taken out, values already stored with it would read as raw,
// with their four header bytes counted as data.
bool KnownType(type_code type)
{
    switch (type) {
    case B_BOOL_TYPE:
    case B_CHAR_TYPE:
    case B_DOUBLE_TYPE:
    case B_FLOAT_TYPE:
    case B_INT8_TYPE:
    case B_INT16_TYPE:
    case B_INT32_TYPE:
    case B_INT64_TYPE:
    case B_UINT8_TYPE:
    case B_UINT16_TYPE:
    case B_UINT32_TYPE:
    case B_UINT64_TYPE:
    case B_MESSAGE_TYPE:
    case B_MESSENGER_TYPE:
    case B_MIME_TYPE:
    case B_OFF_T_TYPE:
    case B_POINT_TYPE:
    case B_POINTER_TYPE:
    case B_RAW_TYPE:
    case B_RECT_TYPE:
    case B_REF_TYPE:
    case B_RGB_COLOR_TYPE:
    case B_SIZE_T_TYPE:
    case B_SSIZE_T_TYPE:
    case B_STRING_TYPE:
    case B_TIME_TYPE:
        return true;
    default:
        return false;
    }
}

// Splits a raw value into its type and the offset of its bytes.
void Decode(const std::vector<char>& value, type_code* type, size_t* start)
{
    // The header is copied out with memcpy because the vector's bytes have no alignment guarantee
    // for a type_code. A 3-byte value is too short to hold one, so it comes back as B_RAW_TYPE
    // with start 0 and all 3 bytes as data.
    type_code header = 0;
    if (value.size() >= kHeaderSize)
        memcpy(&header, value.data(), kHeaderSize);
    if (value.size() >= kHeaderSize && KnownType(header)) {
        *type = header;
        *start = kHeaderSize;
    } else {
        *type = B_RAW_TYPE;
        *start = 0;
    }
}

status_t XattrName(const char* name, std::string* out)
{
    if (name == nullptr || name[0] == '\0')
        return B_BAD_VALUE;
    size_t length = strlen(name);
    // The limit applies to the prefixed name: the 5 bytes of "user." and the terminating null must
    // fit in B_ATTR_NAME_LENGTH too. This is what lets GetNextAttrName use a buffer of that size.
    if (length + kPrefixLength >= B_ATTR_NAME_LENGTH)
        return B_NAME_TOO_LONG;
    *out = std::string(kPrefix) + name;
    return B_OK;
}

// Gives the errno values with a special meaning for extended attributes their own status, and
// leaves the rest to status_from_errno. ENODATA means that the node exists but the attribute does
// not.
status_t XattrError(int error)
{
    if (error == ENODATA)
        return B_ENTRY_NOT_FOUND;
    if (error == ENOTSUP)
        return B_UNSUPPORTED;
    if (error == E2BIG || error == ERANGE)
        return B_BAD_VALUE;
    return status_from_errno(error);
}

} // namespace

// The result of the open is only kept in status, so the caller learns of a failure from InitCheck.
BNode::BNode(const char* path)
{
    SetTo(path);
}

BNode::BNode(const entry_ref* ref)
{
    SetTo(ref);
}

// Inside a destructor the virtual call reaches BNode's own Unset, because the derived part is
// already gone. A derived class with more to release has to do so in its own destructor.
BNode::~BNode()
{
    Unset();
}

status_t BNode::Open(const char* path, int flags, mode_t mode)
{
    // The old node is given up before the new path is even checked, so a failed open leaves the
    // object closed, with fd at -1 and the error in status, and not on its former node.
    Unset();
    if (path == nullptr || path[0] == '\0')
        return status = B_BAD_VALUE;
    // O_CLOEXEC keeps the descriptor out of programs started later. An inherited copy would share
    // the flock and could keep it held after this object closes its own.
    fd = open(path, flags | O_CLOEXEC, mode);
    if (fd < 0)
        return status = status_from_errno(errno);
    return status = B_OK;
}

status_t BNode::SetTo(const char* path)
{
    // O_PATH would do for a node, but extended attributes need a real descriptor; O_NONBLOCK keeps
    // a FIFO or a device from blocking the open.
    return Open(path, O_RDONLY | O_NONBLOCK, 0);
}

status_t BNode::SetTo(const entry_ref* ref)
{
    if (ref == nullptr || !ref->IsSet()) {
        Unset();
        return status = B_BAD_VALUE;
    }
    return SetTo(ref->Path());
}

void BNode::Unset()
{
    if (fd >= 0)
        close(fd); // also releases the flock
    fd = -1;
    locked = false;
    status = B_NO_INIT;
    attrs_listed = false;
    attr_names.clear();
    attr_cursor = 0;
}

// Waits until other holders let go. A second Lock on the same object gives B_BUSY, since flock
// itself would simply succeed again on a descriptor that already has the lock.
status_t BNode::Lock()
{
    if (status != B_OK)
        return status;
    if (locked)
        return B_BUSY;
    while (flock(fd, LOCK_EX) != 0) {
        // A signal can interrupt the wait without the lock being taken, so EINTR means try again;
        // other errors end the attempt with locked still false.
        if (errno != EINTR)
            return status_from_errno(errno);
    }
    locked = true;
    return B_OK;
}

status_t BNode::Unlock()
{
    if (status != B_OK)
        return status;
    if (!locked)
        return B_BAD_VALUE;
    flock(fd, LOCK_UN);
    locked = false;
    return B_OK;
}

status_t BNode::Sync()
{
    if (status != B_OK)
        return status;
    return fsync(fd) == 0 ? B_OK : status_from_errno(errno);
}

status_t BNode::GetStat(struct stat* st) const
{
    if (status != B_OK)
        return status;
    return fstat(fd, st) == 0 ? B_OK : status_from_errno(errno);
}

// Callers check status first, as this uses fd directly. Each attempt asks for the size, then reads
// into a buffer of that size. If the value grew in between, the read fails with ERANGE and the
// next attempt measures again; if it shrank, the buffer is cut to what arrived. After four
// attempts that did not fit, the result is B_BUSY.
status_t BNode::ReadValue(const char* name, std::vector<char>* value) const
{
    std::string xname;
    if (status_t s = XattrName(name, &xname); s != B_OK)
        return s;
    // The value may change between asking its size and reading it: ask again until it fits.
    for (int attempt = 0; attempt < 4; attempt++) {
        ssize_t size = fgetxattr(fd, xname.c_str(), nullptr, 0);
        if (size < 0)
            return XattrError(errno);
        value->resize(size_t(size));
        ssize_t got = fgetxattr(fd, xname.c_str(), value->data(), value->size());
        if (got >= 0) {
            value->resize(size_t(got));
            return B_OK;
        }
        if (errno != ERANGE)
            return XattrError(errno);
    }
    return B_BUSY;
}

ssize_t BNode::ReadAttr(const char* name, type_code type, off_t offset, void* buffer, size_t size) const
{
    (void)type; // the kit reads whatever is stored, as the original does
    if (status != B_OK)
        return status;
    if (offset < 0 || (buffer == nullptr && size > 0))
        return B_BAD_VALUE;
    std::vector<char> value;
    if (status_t s = ReadValue(name, &value); s != B_OK)
        return s;
    type_code stored;
    size_t start;
    Decode(value, &stored, &start);
    size_t length = value.size() - start;
    // An offset at or past the end reads 0 bytes and is no error. Otherwise the copy stops at the
    // end of the data: with 10 bytes stored, offset 8 and size 16 give 2. The check also keeps the
    // subtraction below from wrapping around.
    if (uint64(offset) >= length)
        return 0;
    size_t n = std::min(size, length - size_t(offset));
    memcpy(buffer, value.data() + start + offset, n);
    return ssize_t(n);
}

// Replaces the whole stored value, type included. At offset 0 the old bytes are dropped, so a
// shorter write also shortens the attribute. At a later offset the old bytes are loaded first and
// overlaid: "abcdef" with "XY" written at 2 becomes "abXYef".
ssize_t BNode::WriteAttr(const char* name, type_code type, off_t offset, const void* buffer, size_t size)
{
    if (status != B_OK)
        return status;
    if (offset < 0 || (buffer == nullptr && size > 0))
        return B_BAD_VALUE;
    std::string xname;
    if (status_t s = XattrName(name, &xname); s != B_OK)
        return s;
    std::vector<char> value(kHeaderSize);
    memcpy(value.data(), &type, kHeaderSize);
    if (offset > 0) {
        // Writing past the start keeps the bytes before the offset.
        std::vector<char> old;
        type_code stored;
        size_t start;
        if (ReadValue(name, &old) == B_OK) {
            Decode(old, &stored, &start);
            value.insert(value.end(), old.begin() + ptrdiff_t(start), old.end());
        }
    }
    size_t end;
    // The end is computed with an overflow check, then held to 65536 - 4 = 65532 data bytes, as
    // the header uses up part of the limit. Offset 65530 with size 2 passes; with size 3 it is
    // refused before anything is stored.
    if (__builtin_add_overflow(size_t(offset), size, &end) || end > kMaxValueSize - kHeaderSize)
        return B_BAD_VALUE;
    // Only grows the value, so old bytes beyond the written range survive. A gap is filled with
    // zeros: 6 old bytes and 2 bytes written at offset 10 give 12 data bytes, with 6 to 9 zero.
    if (value.size() < kHeaderSize + end)
        value.resize(kHeaderSize + end);
    if (size > 0)
        memcpy(value.data() + kHeaderSize + offset, buffer, size);
    if (fsetxattr(fd, xname.c_str(), value.data(), value.size(), 0) != 0)
        return XattrError(errno);
    return ssize_t(size);
}

status_t BNode::RemoveAttr(const char* name)
{
    if (status != B_OK)
        return status;
    std::string xname;
    if (status_t s = XattrName(name, &xname); s != B_OK)
        return s;
    return fremovexattr(fd, xname.c_str()) == 0 ? B_OK : XattrError(errno);
}

status_t BNode::GetAttrInfo(const char* name, attr_info* info) const
{
    if (status != B_OK)
        return status;
    if (info == nullptr)
        return B_BAD_VALUE;
    std::vector<char> value;
    if (status_t s = ReadValue(name, &value); s != B_OK)
        return s;
    size_t start;
    // Type and size both depend on whether the header is recognised, so the whole value is read
    // even though only its length is reported. The size leaves out the header and so matches what
    // ReadAttr can return.
    Decode(value, &info->type, &start);
    info->size = off_t(value.size() - start);
    return B_OK;
}

status_t BNode::RewindAttrs()
{
    if (status != B_OK)
        return status;
    // Dropping the snapshot, and not just resetting the cursor, makes the next GetNextAttrName ask
    // the file system again.
    attrs_listed = false;
    attr_names.clear();
    attr_cursor = 0;
    return B_OK;
}

status_t BNode::GetNextAttrName(char* buffer)
{
    if (status != B_OK)
        return status;
    if (buffer == nullptr)
        return B_BAD_VALUE;
    if (!attrs_listed) {
        std::vector<char> list;
        for (;;) {
            ssize_t size = flistxattr(fd, nullptr, 0);
            if (size < 0) {
                if (errno == ENOTSUP)
                    break; // no extended attributes here: an empty list
                return status_from_errno(errno);
            }
            list.resize(size_t(size));
            ssize_t got = flistxattr(fd, list.data(), list.size());
            if (got >= 0) {
                list.resize(size_t(got));
                break;
            }
            // ERANGE means that the list grew after its size was asked, so the loop measures
            // again.
            if (errno != ERANGE)
                return status_from_errno(errno);
        }
        // The list is a run of null-terminated names. From "user.a" and "security.b", the first
        // has length 6 and yields "a", the cursor moves on 7 bytes, and the second is skipped for
        // its namespace. A bare "user." is skipped too, as nothing would be left of it.
        for (size_t at = 0; at < list.size();) {
            const char* name = list.data() + at;
            size_t length = strnlen(name, list.size() - at);
            if (length > kPrefixLength && strncmp(name, kPrefix, kPrefixLength) == 0)
                attr_names.emplace_back(name + kPrefixLength, length - kPrefixLength);
            at += length + 1;
        }
        attrs_listed = true;
    }
    if (attr_cursor >= attr_names.size()) {
        buffer[0] = '\0';
        return B_ENTRY_NOT_FOUND;
    }
    const std::string& name = attr_names[attr_cursor++];
    // Linux names are at most 255 bytes with the prefix, so every name fits the buffer.
    memcpy(buffer, name.c_str(), std::min(name.size() + 1, B_ATTR_NAME_LENGTH));
    buffer[B_ATTR_NAME_LENGTH - 1] = '\0';
    return B_OK;
}
