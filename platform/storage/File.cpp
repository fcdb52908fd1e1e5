/*
 * Opens regular files on the descriptor kept by BNode, then reads, writes and resizes them. SetTo
 * turns the mode bits into open flags, opens, checks the file type and only then erases;
 * SetToTemporary makes a new file instead. The outcome stays in status, and each later operation
 * returns it at once if the open failed. Read, Write and Seek share the descriptor's position,
 * while ReadAt and WriteAt take their own.
 */
#include "platform/storage/File.h"

#include "platform/storage/Entry.h"
#include "platform/storage/EntryRef.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process's umask, read without changing it (umask(2) would, for a moment, for all threads).
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line looks like "Umask:", a tab and "0022". Six characters are skipped, strtoul
        // passes over the tab, and base 8 gives 022.
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(strtoul(line.c_str() + 6, nullptr, 8));
    }
    // Used when /proc cannot be read or has no such line.
    return 022;
}

} // namespace

BFile::BFile(const char* path, uint32 open_mode)
{
    SetTo(path, open_mode);
}

BFile::BFile(const entry_ref* ref, uint32 open_mode)
{
    SetTo(ref, open_mode);
}

BFile::BFile(const BEntry* entry, uint32 open_mode)
{
    SetTo(entry, open_mode);
}

BFile::~BFile() = default;

status_t BFile::CheckRegular()
{
    struct stat st;
    // Asks the open descriptor rather than the path, so the file checked is the file opened even
    // if the name has changed hands since.
    if (fstat(fd, &st) != 0) {
        status_t error = status_from_errno(errno);
        Unset();
        return status = error;
    }
    if (!S_ISREG(st.st_mode)) {
        // Worked out before Unset, which resets the object, and stored again after it so that the
        // caller sees the reason.
        status_t error = S_ISDIR(st.st_mode) ? B_IS_A_DIRECTORY : B_BAD_TYPE;
        Unset();
        return status = error;
    }
    // Opened without blocking so that a FIFO could not hang the open; a regular file reads
    // the same either way, but clear the flag all the same.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return B_OK;
}

status_t BFile::SetTo(const char* path, uint32 open_mode)
{
    int flags;
    // The access mode is a number in the low two bits, not a set of flags, so it is compared
    // whole.
    switch (open_mode & 0x3) {
    case B_WRITE_ONLY:
        flags = O_WRONLY;
        break;
    case B_READ_WRITE:
        flags = O_RDWR;
        break;
    default:
        flags = O_RDONLY;
        break;
    }
    if (open_mode & B_CREATE_FILE)
        flags |= O_CREAT;
    // O_EXCL has a defined meaning only together with O_CREAT, so this bit creates the file even
    // without B_CREATE_FILE.
    if (open_mode & B_FAIL_IF_EXISTS)
        flags |= O_CREAT | O_EXCL;
    // The kernel moves to the end before each Write, wherever Seek has left the position.
    if (open_mode & B_OPEN_AT_END)
        flags |= O_APPEND;
    mode = open_mode;
    // The file is emptied only once it is known to be a regular file.
    if (Open(path, flags | O_NONBLOCK, 0666) != B_OK) {
        // B_ENTRY_NOT_FOUND is thus kept for opening a missing file without asking to create it.
        if (status == B_ENTRY_NOT_FOUND && (flags & O_CREAT))
            status = B_BAD_VALUE; // the folder is missing
        return status;
    }
    if (status_t s = CheckRegular(); s != B_OK)
        return s;
    // ftruncate needs a writable descriptor, so the erase bit is ignored for a read-only open.
    if ((open_mode & B_ERASE_FILE) && (open_mode & 0x3) != B_READ_ONLY && ftruncate(fd, 0) != 0) {
        status_t error = status_from_errno(errno);
        Unset();
        return status = error;
    }
    return B_OK;
}

status_t BFile::SetTo(const entry_ref* ref, uint32 open_mode)
{
    if (ref == nullptr || !ref->IsSet()) {
        Unset();
        return status = B_BAD_VALUE;
    }
    return SetTo(ref->Path(), open_mode);
}

status_t BFile::SetTo(const BEntry* entry, uint32 open_mode)
{
    if (entry == nullptr || entry->InitCheck() != B_OK) {
        Unset();
        return status = B_BAD_VALUE;
    }
    return SetTo(entry->Path(), open_mode);
}

status_t BFile::SetToTemporary(const char* folder, const char* prefix, std::string* path)
{
    Unset();
    if (folder == nullptr || prefix == nullptr || path == nullptr)
        return status = B_BAD_VALUE;
    // "/tmp" and "ab" give "/tmp/abXXXXXX"; mkostemp overwrites the six X in place, so pattern
    // then holds the real name.
    std::string pattern = std::string(folder) + "/" + prefix + "XXXXXX";
    if (pattern.size() >= B_PATH_NAME_LENGTH)
        return status = B_NAME_TOO_LONG;
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        // A missing folder gives the same error as in SetTo.
        status = errno == ENOENT ? B_BAD_VALUE : status_from_errno(errno);
        return status;
    }
    // mkstemp makes the file 0600; give it the mode an ordinary new file would have.
    fchmod(fd, 0666 & ~CurrentUmask());
    // mkostemp opens for both reading and writing. The file is not deleted by this class; the
    // caller gets its path for that.
    mode = B_READ_WRITE;
    *path = pattern;
    return status = B_OK;
}

bool BFile::IsReadable() const
{
    return status == B_OK && (mode & 0x3) != B_WRITE_ONLY;
}

bool BFile::IsWritable() const
{
    return status == B_OK && (mode & 0x3) != B_READ_ONLY;
}

ssize_t BFile::Read(void* buffer, size_t size)
{
    if (status != B_OK)
        return status;
    ssize_t got;
    // A signal can interrupt the call before any byte has moved, so repeating it loses nothing.
    // The result may be less than size, and 0 means the end of the file.
    while ((got = read(fd, buffer, size)) < 0 && errno == EINTR) {
    }
    return got < 0 ? status_from_errno(errno) : got;
}

ssize_t BFile::Write(const void* buffer, size_t size)
{
    if (status != B_OK)
        return status;
    ssize_t put;
    // May write fewer bytes than asked; the caller has to send the rest.
    while ((put = write(fd, buffer, size)) < 0 && errno == EINTR) {
    }
    return put < 0 ? status_from_errno(errno) : put;
}

ssize_t BFile::ReadAt(off_t position, void* buffer, size_t size)
{
    if (status != B_OK)
        return status;
    ssize_t got;
    // pread leaves the shared position alone, so a Read in progress elsewhere is not disturbed.
    while ((got = pread(fd, buffer, size, position)) < 0 && errno == EINTR) {
    }
    return got < 0 ? status_from_errno(errno) : got;
}

ssize_t BFile::WriteAt(off_t position, const void* buffer, size_t size)
{
    if (status != B_OK)
        return status;
    ssize_t put;
    while ((put = pwrite(fd, buffer, size, position)) < 0 && errno == EINTR) {
    }
    return put < 0 ? status_from_errno(errno) : put;
}

off_t BFile::Seek(off_t position, uint32 seek_mode)
{
    if (status != B_OK)
        return status;
    // seek_mode goes to lseek unchanged, so it must have the values of SEEK_SET, SEEK_CUR or
    // SEEK_END. Going past the end is allowed and does not make the file longer by itself.
    off_t at = lseek(fd, position, int(seek_mode));
    return at < 0 ? status_from_errno(errno) : at;
}

off_t BFile::Position() const
{
    if (status != B_OK)
        return status;
    // Moving by 0 from the current place reports the position without changing it.
    off_t at = lseek(fd, 0, SEEK_CUR);
    return at < 0 ? status_from_errno(errno) : at;
}

status_t BFile::SetSize(off_t size)
{
    if (status != B_OK)
        return status;
    // Growing fills the new part with zeros and shrinking drops the tail; the position stays, even
    // if it is now past the end.
    return ftruncate(fd, size) == 0 ? B_OK : status_from_errno(errno);
}

status_t BFile::GetSize(off_t* size) const
{
    if (status != B_OK)
        return status;
    struct stat st;
    // Works through the descriptor, so it still answers after the file was renamed or removed.
    if (fstat(fd, &st) != 0)
        return status_from_errno(errno);
    *size = st.st_size;
    return B_OK;
}
