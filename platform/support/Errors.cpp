/*
 * Translates the system's errno values into status codes, and status codes into English text for
 * people to read. Both directions are plain switches without state, so they can be called from any
 * thread. A value without a case of its own falls to a general answer in either switch, so a new
 * status code needs a case in both places to be told apart.
 */
#include "platform/support/Errors.h"

#include <cerrno>

// Takes the error as an argument, so the caller must pick up errno right after the failed call,
// before another call changes it. 0 becomes B_OK, so pass it only after a real failure.
int32_t status_from_errno(int error)
{
    switch (error) {
    case 0:
        return B_OK;
    case ENOENT:
        return B_ENTRY_NOT_FOUND;
    case EACCES:
    // Several errno values can share one status, so the original errno cannot be recovered from
    // the result.
    case EPERM:
        return B_PERMISSION_DENIED;
    case ENAMETOOLONG:
        return B_NAME_TOO_LONG;
    case ENOMEM:
        return B_NO_MEMORY;
    case EIO:
        return B_IO_ERROR;
    case EEXIST:
        return B_FILE_EXISTS;
    case ENOTDIR:
        return B_NOT_A_DIRECTORY;
    case EISDIR:
        return B_IS_A_DIRECTORY;
    case ENOTEMPTY:
        return B_DIRECTORY_NOT_EMPTY;
    case ENOSPC:
        return B_DEVICE_FULL;
    case EROFS:
        return B_READ_ONLY_DEVICE;
    case EMFILE:
    case ENFILE:
        return B_NO_MORE_FDS;
    case EXDEV:
        return B_CROSS_DEVICE_LINK;
    case ELOOP:
        return B_LINK_LIMIT;
    case EPIPE:
        return B_BUSTED_PIPE;
    case EINVAL:
        return B_BAD_VALUE;
    case EBUSY:
        return B_BUSY;
    // EWOULDBLOCK is the same number as EAGAIN on Linux; a case for it as well would not compile.
    case EAGAIN:
        return B_WOULD_BLOCK;
    case EINTR:
        return B_INTERRUPTED;
    case ETIMEDOUT:
        return B_TIMED_OUT;
    case EBADF:
        return B_FILE_ERROR;
    case ENOTSUP:
    case ENOSYS:
        return B_UNSUPPORTED;
    default:
        return B_ERROR;
    }
}

// Returns string literals: they live as long as the program and must not be freed or changed.
const char* strerror_status(int32_t status)
{
    switch (status) {
    case B_OK:
        return "No error";
    case B_NO_MEMORY:
        return "Out of memory";
    case B_IO_ERROR:
        return "I/O error";
    case B_PERMISSION_DENIED:
        return "Permission denied";
    case B_BAD_INDEX:
        return "Index not in range";
    case B_BAD_TYPE:
        return "Bad type";
    case B_BAD_VALUE:
        return "Invalid argument";
    case B_NAME_NOT_FOUND:
        return "Name not found";
    case B_TIMED_OUT:
        return "Timed out";
    case B_INTERRUPTED:
        return "Interrupted";
    case B_WOULD_BLOCK:
        return "Operation would block";
    case B_NO_INIT:
        return "Not initialised";
    case B_BUSY:
        return "Busy";
    case B_BAD_DATA:
        return "Bad data";
    case B_UNSUPPORTED:
    case B_NOT_SUPPORTED:
        return "Not supported";
    case B_BAD_THREAD_ID:
        return "No such thread";
    case B_BAD_HANDLER:
        return "Bad handler";
    case B_NOT_A_MESSAGE:
        return "Not a flattened message";
    case B_FILE_ERROR:
        return "File error";
    case B_FILE_EXISTS:
        return "File exists";
    case B_ENTRY_NOT_FOUND:
        return "No such file or directory";
    case B_NAME_TOO_LONG:
        return "File name too long";
    case B_NOT_A_DIRECTORY:
        return "Not a directory";
    case B_IS_A_DIRECTORY:
        return "Is a directory";
    case B_DEVICE_FULL:
        return "No space left on device";
    case B_READ_ONLY_DEVICE:
        return "Read-only file system";
    case B_LINK_LIMIT:
        return "Too many symbolic links";
    case B_NO_TRANSLATOR:
        return "No translator for this data";
    case B_ILLEGAL_DATA:
        return "Damaged data";
    default:
        return "General error";
    }
}
