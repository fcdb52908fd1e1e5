#pragma once

#include "platform/storage/StorageDefs.h"

#include <string>
#include <vector>

struct entry_ref;
struct stat;

// An open file system node: its attributes and its lock.
//
// Attributes are the node's extended attributes in the "user." namespace: the attribute
// "img_width" is "user.img_width". Its value is the 4-byte type code in host byte order followed
// by the attribute's bytes, so the type survives; a value that does not start with a known type
// code reads as B_RAW_TYPE, all of it. On a file system without extended attributes the list is
// empty and writes fail with B_UNSUPPORTED.
//
// The lock is flock(2) on the open node: exclusive, and held until Unlock or until the node is
// closed.
class BNode {
public:
    BNode() = default;
    explicit BNode(const char* path);
    explicit BNode(const entry_ref* ref);
    BNode(const BNode&) = delete;
    BNode& operator=(const BNode&) = delete;
    virtual ~BNode();

    status_t InitCheck() const { return status; }
    status_t SetTo(const char* path);
    status_t SetTo(const entry_ref* ref);
    virtual void Unset();

    status_t Lock();
    status_t Unlock();
    status_t Sync();
    status_t GetStat(struct stat* st) const;

    ssize_t ReadAttr(const char* name, type_code type, off_t offset, void* buffer, size_t size) const;
    ssize_t WriteAttr(const char* name, type_code type, off_t offset, const void* buffer, size_t size);
    status_t RemoveAttr(const char* name);
    status_t GetAttrInfo(const char* name, attr_info* info) const;
    // Names of the node's attributes, one per call into a buffer of B_ATTR_NAME_LENGTH bytes;
    // B_ENTRY_NOT_FOUND after the last.
    status_t GetNextAttrName(char* buffer);
    status_t RewindAttrs();

    int FD() const { return fd; }

protected:
    status_t Open(const char* path, int flags, mode_t mode);

    int fd = -1;
    status_t status = B_NO_INIT;

private:
    // The raw value of an extended attribute: header and bytes.
    status_t ReadValue(const char* name, std::vector<char>* value) const;

    bool locked = false;
    bool attrs_listed = false;
    std::vector<std::string> attr_names;
    size_t attr_cursor = 0;
};
