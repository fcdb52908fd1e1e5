/*
 * Repeats write until every byte is out; an interrupted call wrote nothing, so it is tried again
 * from the same offset.
 */
#include "platform/support/Descriptors.h"

#include <unistd.h>

#include <cerrno>

bool WriteWhole(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}
