#pragma once

#include "platform/support/SupportDefs.h"

#include <vector>

// A stream of bytes: Read and Write return the number of bytes moved or a negative status.
class BDataIO {
public:
    virtual ~BDataIO() = default;
    virtual ssize_t Read(void* buffer, size_t size) = 0;
    virtual ssize_t Write(const void* buffer, size_t size) = 0;

    // Reads or writes exactly size bytes; a short transfer is B_IO_ERROR (B_BAD_DATA for a read
    // that hits the end early).
    status_t ReadExactly(void* buffer, size_t size);
    status_t WriteExactly(const void* buffer, size_t size);
};

// A stream with a position and a size.
class BPositionIO : public BDataIO {
public:
    virtual ssize_t ReadAt(off_t position, void* buffer, size_t size) = 0;
    virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size) = 0;
    virtual off_t Seek(off_t position, uint32 seek_mode) = 0;
    virtual off_t Position() const = 0;
    virtual status_t SetSize(off_t size) = 0;
    virtual status_t GetSize(off_t* size) const = 0;
};

// A stream over a growing buffer in memory.
class BMallocIO : public BPositionIO {
public:
    ssize_t Read(void* buffer, size_t size) override;
    ssize_t Write(const void* buffer, size_t size) override;
    ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
    ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
    off_t Seek(off_t position, uint32 seek_mode) override;
    off_t Position() const override { return position; }
    status_t SetSize(off_t size) override;
    status_t GetSize(off_t* size) const override;

    const void* Buffer() const { return bytes.data(); }
    size_t BufferLength() const { return bytes.size(); }

private:
    std::vector<uint8> bytes;
    off_t position = 0;
};
