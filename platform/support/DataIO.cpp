/*
 * Repeats partial transfers until a whole block has moved, and implements a stream over a vector
 * in memory. Read and Write go through ReadAt and WriteAt at the current position and advance it
 * by what was moved; the At calls leave it alone. Reading at or past the end gives 0.
 */
#include "platform/support/DataIO.h"

#include <algorithm>

#include <cstdio>
#include <cstring>

status_t BDataIO::ReadExactly(void* buffer, size_t size)
{
    uint8* out = static_cast<uint8*>(buffer);
    while (size > 0) {
        ssize_t got = Read(out, size);
        if (got < 0)
            return status_t(got);
        if (got == 0)
            return B_BAD_DATA;
        out += got;
        size -= size_t(got);
    }
    return B_OK;
}

status_t BDataIO::WriteExactly(const void* buffer, size_t size)
{
    const uint8* in = static_cast<const uint8*>(buffer);
    while (size > 0) {
        ssize_t put = Write(in, size);
        if (put < 0)
            return status_t(put);
        // A stream that takes nothing would otherwise keep this loop running for ever.
        if (put == 0)
            return B_IO_ERROR;
        in += put;
        size -= size_t(put);
    }
    return B_OK;
}

ssize_t BMallocIO::Read(void* buffer, size_t size)
{
    ssize_t got = ReadAt(position, buffer, size);
    if (got > 0)
        position += got;
    return got;
}

ssize_t BMallocIO::Write(const void* buffer, size_t size)
{
    ssize_t put = WriteAt(position, buffer, size);
    if (put > 0)
        position += put;
    return put;
}

ssize_t BMallocIO::ReadAt(off_t at, void* buffer, size_t size)
{
    if (at < 0)
        return B_BAD_VALUE;
    if (uint64(at) >= bytes.size())
        return 0;
    // Clips to what is left: 5 bytes asked for at offset 8 of 10 give 2.
    size_t n = std::min(size, bytes.size() - size_t(at));
    memcpy(buffer, bytes.data() + at, n);
    return ssize_t(n);
}

ssize_t BMallocIO::WriteAt(off_t at, const void* buffer, size_t size)
{
    if (at < 0)
        return B_BAD_VALUE;
    size_t end;
    if (__builtin_add_overflow(size_t(at), size, &end))
        return B_BAD_VALUE;
    // resize fills a gap with zeros: 2 bytes written at 6 into a 4-byte buffer make it 8 long. It
    // may move the storage, so fetch Buffer() again afterwards.
    if (end > bytes.size())
        bytes.resize(end);
    if (size > 0)
        memcpy(bytes.data() + at, buffer, size);
    return ssize_t(size);
}

off_t BMallocIO::Seek(off_t to, uint32 seek_mode)
{
    off_t base = seek_mode == SEEK_CUR ? position : seek_mode == SEEK_END ? off_t(bytes.size()) : 0;
    if (base + to < 0)
        return B_BAD_VALUE;
    // May lie past the end; only a later write grows the buffer.
    position = base + to;
    return position;
}

status_t BMallocIO::SetSize(off_t size)
{
    if (size < 0)
        return B_BAD_VALUE;
    bytes.resize(size_t(size));
    return B_OK;
}

status_t BMallocIO::GetSize(off_t* size) const
{
    *size = off_t(bytes.size());
    return B_OK;
}
