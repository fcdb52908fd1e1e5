#pragma once

#include "platform/storage/Node.h"
#include "platform/support/DataIO.h"

class BDirectory;
class BEntry;

// A regular file opened for reading or writing. Only regular files open: a folder is
// B_IS_A_DIRECTORY, a FIFO, socket or device B_BAD_TYPE, and opening one never blocks.
// Creating a file in a folder that does not exist reports B_BAD_VALUE.
class BFile : public BNode, public BPositionIO {
public:
    BFile() = default;
    BFile(const char* path, uint32 open_mode);
    BFile(const entry_ref* ref, uint32 open_mode);
    BFile(const BEntry* entry, uint32 open_mode);
    ~BFile() override;

    status_t SetTo(const char* path, uint32 open_mode);
    status_t SetTo(const entry_ref* ref, uint32 open_mode);
    status_t SetTo(const BEntry* entry, uint32 open_mode);
    // Creates a new, empty file with a unique name beginning with prefix in the folder, open for
    // reading and writing; its path is given back. The file's mode is 0666 less the umask.
    status_t SetToTemporary(const char* folder, const char* prefix, std::string* path);

    bool IsReadable() const;
    bool IsWritable() const;

    ssize_t Read(void* buffer, size_t size) override;
    ssize_t Write(const void* buffer, size_t size) override;
    ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
    ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
    off_t Seek(off_t position, uint32 seek_mode) override;
    off_t Position() const override;
    status_t SetSize(off_t size) override;
    status_t GetSize(off_t* size) const override;

private:
    status_t CheckRegular();

    uint32 mode = 0;
};
