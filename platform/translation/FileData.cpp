#include "platform/translation/FileData.h"

#include "platform/support/Errors.h"
#include "platform/translation/ImageLimits.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

FileCloser::~FileCloser()
{
    close(fd);
}

bool IsReadableImageFile(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_size > 0 && uint64(st.st_size) <= kMaxFileBytes;
}

status_t ReadFileData(const char* path, size_t max_bytes, std::unique_ptr<uint8[]>* _data, size_t* _size)
{
    // stat before open: opening a device can have effects of its own (a tape rewinds, a watchdog starts),
    // and a FIFO would block. The descriptor is checked again below, since the entry may change in between.
    struct stat st;
    if (stat(path, &st) != 0)
        return status_from_errno(errno);
    if (!IsReadableImageFile(st))
        return B_BAD_VALUE;
    // O_NONBLOCK: should a FIFO take the file's place after the stat, the open still returns at once.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return status_from_errno(errno);
    FileCloser closer{fd};
    if (fstat(fd, &st) != 0)
        return status_from_errno(errno);
    if (!IsReadableImageFile(st))
        return B_BAD_VALUE;
    size_t size = size_t(st.st_size);
    if (max_bytes > 0)
        size = std::min(size, max_bytes);
    return ReadOpenFile(fd, size, _data, _size);
}

status_t ReadOpenFile(int fd, size_t size, std::unique_ptr<uint8[]>* _data, size_t* _read)
{
    std::unique_ptr<uint8[]> data(new (std::nothrow) uint8[size]);
    if (!data)
        return B_NO_MEMORY;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, data.get() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return status_from_errno(errno);
        if (n == 0)
            break;
        done += size_t(n);
    }
    if (done == 0)
        return B_ILLEGAL_DATA;
    *_data = std::move(data);
    *_read = done;
    return B_OK;
}
