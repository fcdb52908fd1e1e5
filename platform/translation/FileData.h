#pragma once

// Private to the translation kit: reading an image file's bytes, shared by the decoders' entry points and
// the thumbnail cache.

#include "platform/support/SupportDefs.h"

#include <sys/stat.h>

#include <cstddef>
#include <memory>

// Whether a stat result is a file the kit reads: a regular file, not empty, within kMaxFileBytes.
bool IsReadableImageFile(const struct stat& st);

// Reads the file at path into memory: all of it, or only its first max_bytes when that is not 0. The
// translators decode bytes, and a copy cannot change under them when the file is truncated or rewritten
// meanwhile (a mapping would fault instead). A file that shrinks gives the bytes that were there; one that
// grows gives the size it had when opened. Only regular files are read (IsReadableImageFile): a FIFO,
// socket or device is refused before it is opened, and one that takes the file's place in between is opened
// without blocking and refused after.
status_t ReadFileData(const char* path, size_t max_bytes, std::unique_ptr<uint8[]>* _data, size_t* _size);

// Reads up to size bytes from the open descriptor fd into a new buffer: all of them, or fewer when the file
// ends first (*_read says how many). Fails with B_ILLEGAL_DATA when not a byte could be read.
status_t ReadOpenFile(int fd, size_t size, std::unique_ptr<uint8[]>* _data, size_t* _read);

// Closes a descriptor however its scope is left.
struct FileCloser {
    int fd;
    ~FileCloser();
};
