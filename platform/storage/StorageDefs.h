#pragma once

#include "platform/support/SupportDefs.h"

constexpr size_t B_FILE_NAME_LENGTH = 256;  // a name of up to 255 bytes and its NUL
constexpr size_t B_PATH_NAME_LENGTH = 4096; // Linux's PATH_MAX
constexpr size_t B_ATTR_NAME_LENGTH = 256;

// Open modes of BFile.
enum : uint32 {
    B_READ_ONLY = 0x0000,
    B_WRITE_ONLY = 0x0001,
    B_READ_WRITE = 0x0002,
    B_FAIL_IF_EXISTS = 0x0100,
    B_CREATE_FILE = 0x0200,
    B_ERASE_FILE = 0x0400,
    B_OPEN_AT_END = 0x0800,
};

// Kinds of node, for choosers that take only some of them.
enum node_flavor : uint32 {
    B_FILE_NODE = 0x01,
    B_SYMLINK_NODE = 0x02,
    B_DIRECTORY_NODE = 0x04,
    B_ANY_NODE = 0x07,
};

struct attr_info {
    uint32 type;
    off_t size;
};
