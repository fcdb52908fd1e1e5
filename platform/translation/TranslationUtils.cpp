#include "platform/translation/TranslationUtils.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/ImageLimits.h"
#include "platform/translation/Sniffer.h"
#include "platform/translation/Translator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

namespace {

struct FileCloser {
    int fd;
    ~FileCloser() { close(fd); }
};

} // namespace

static bool Readable(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_size > 0 && uint64(st.st_size) <= kMaxFileBytes;
}

// Reads the whole file into memory: the translators decode bytes, and a copy cannot change under them when
// the file is truncated or rewritten meanwhile (a mapping would fault instead). A file that shrinks gives the
// bytes that were there; one that grows gives the size it had when opened.
static status_t ReadFile(const char* path, std::unique_ptr<uint8[]>* _data, size_t* _size)
{
    // stat before open: opening a device can have effects of its own (a tape rewinds, a watchdog starts),
    // and a FIFO would block. The descriptor is checked again below, since the entry may change in between.
    struct stat st;
    if (stat(path, &st) != 0)
        return status_from_errno(errno);
    if (!Readable(st))
        return B_BAD_VALUE;
    // O_NONBLOCK: should a FIFO take the file's place after the stat, the open still returns at once.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return status_from_errno(errno);
    FileCloser closer{fd};
    if (fstat(fd, &st) != 0)
        return status_from_errno(errno);
    if (!Readable(st))
        return B_BAD_VALUE;
    const size_t size = size_t(st.st_size);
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
    *_size = done;
    return B_OK;
}

// Decodes the file at path in full (box 0 x 0) or for a thumbnail box.
static BBitmap* DecodeFile(const char* path, int32 box_width, int32 box_height)
{
    if (path == nullptr)
        return nullptr;
    std::unique_ptr<uint8[]> data;
    size_t size = 0;
    if (ReadFile(path, &data, &size) != B_OK)
        return nullptr;
    const Translator* translator = SniffTranslator(data.get(), size);
    if (translator == nullptr)
        return nullptr;
    std::unique_ptr<BBitmap> bitmap;
    const status_t status =
        box_width > 0 ? translator->DecodeThumbnail(data.get(), size, box_width, box_height, &bitmap)
                      : translator->Decode(data.get(), size, &bitmap);
    if (status != B_OK)
        return nullptr;
    return bitmap.release();
}

BBitmap* BTranslationUtils::GetBitmapFile(const char* path, BTranslatorRoster* /*roster: only the default*/)
{
    return DecodeFile(path, 0, 0);
}

BBitmap* BTranslationUtils::GetThumbnailBitmap(const char* path, int32 box_width, int32 box_height)
{
    if (box_width < 1 || box_height < 1)
        return nullptr;
    return DecodeFile(path, box_width, box_height);
}
