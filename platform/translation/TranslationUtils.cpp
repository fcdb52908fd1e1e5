#include "platform/translation/TranslationUtils.h"

#include "platform/display/DisplayServer.h"
#include "platform/interface/Bitmap.h"
#include "platform/translation/DecodeBudget.h"
#include "platform/translation/EmbeddedPreview.h"
#include "platform/translation/FileData.h"
#include "platform/translation/RawTranslator.h"
#include "platform/translation/Sniffer.h"
#include "platform/translation/ThumbnailCache.h"
#include "platform/translation/Translator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

// Decodes the file at path in full (box 0 x 0) or for a thumbnail box. The status says why there is no
// bitmap; *_translator is the translator that claimed the file, nullptr when it could not be read or no
// translator knows its signature.
static status_t DecodeFile(const char* path, int32 box_width, int32 box_height,
                           std::unique_ptr<BBitmap>* _bitmap, const Translator** _translator = nullptr)
{
    if (path == nullptr)
        return B_BAD_VALUE;
    std::unique_ptr<uint8[]> data;
    size_t size = 0;
    if (status_t s = ReadFileData(path, 0, &data, &size); s != B_OK)
        return s;
    const Translator* translator = SniffTranslator(data.get(), size);
    if (translator == nullptr)
        return B_NO_TRANSLATOR;
    if (_translator != nullptr)
        *_translator = translator;
    CountTranslatorDecode();
    // The decode's share of the budget is held until it returns; the bitmap it gives is the caller's.
    DecodeScope scope;
    try {
        return box_width > 0 ? translator->DecodeThumbnail(data.get(), size, box_width, box_height, _bitmap)
                             : translator->Decode(data.get(), size, _bitmap);
    } catch (const std::bad_alloc&) {
        // A decoder or library that allocates with new: the picture is skipped for lack of memory, the
        // program goes on.
        _bitmap->reset();
        return B_NO_MEMORY;
    }
}

BBitmap* BTranslationUtils::GetBitmapFile(const char* path, BTranslatorRoster* /*roster: only the default*/)
{
    std::unique_ptr<BBitmap> bitmap;
    if (DecodeFile(path, 0, 0, &bitmap) != B_OK)
        return nullptr;
    return bitmap.release();
}

// A box counts in units; on a screen at a desktop's scale it covers scale x scale device pixels each, and
// a picture decoded for it keeps as many, so that it is drawn one pixel to one pixel.
static void ToDevicePixels(int32* box_width, int32* box_height)
{
    if (DisplayServer* server = DisplayServer::Get(); server != nullptr && server->Scale() > 1) {
        *box_width = int32(std::min<int64>(int64(*box_width) * server->Scale(), 32767));
        *box_height = int32(std::min<int64>(int64(*box_height) * server->Scale(), 32767));
    }
}

BBitmap* BTranslationUtils::GetReducedBitmap(const char* path, int32 box_width, int32 box_height)
{
    if (box_width < 1 || box_height < 1)
        return nullptr;
    ToDevicePixels(&box_width, &box_height);
    std::unique_ptr<BBitmap> bitmap;
    if (DecodeFile(path, box_width, box_height, &bitmap) != B_OK)
        return nullptr;
    return bitmap.release();
}

status_t BTranslationUtils::GetBitmapSize(const char* path, int32* _width, int32* _height)
{
    if (path == nullptr || _width == nullptr || _height == nullptr)
        return B_BAD_VALUE;
    // The header and what comes before the frame (a JPEG's EXIF block with its preview) fit in the
    // first bytes; a file whose header lies further in is read whole.
    constexpr size_t kHeaderBytes = 256 * 1024;
    for (size_t max_bytes : {kHeaderBytes, size_t(0)}) {
        std::unique_ptr<uint8[]> data;
        size_t size = 0;
        if (status_t s = ReadFileData(path, max_bytes, &data, &size); s != B_OK)
            return s;
        const Translator* translator = SniffTranslator(data.get(), size);
        if (translator == nullptr)
            return B_NO_TRANSLATOR;
        status_t status = translator->ReadSize(data.get(), size, _width, _height);
        if (status == B_OK || size < max_bytes || max_bytes == 0)
            return status;
    }
    return B_ERROR;
}

BBitmap* BTranslationUtils::GetThumbnailBitmap(const char* path, int32 box_width, int32 box_height)
{
    if (box_width < 1 || box_height < 1)
        return nullptr;
    ToDevicePixels(&box_width, &box_height);
    std::unique_ptr<BBitmap> bitmap;
    ThumbnailCacheEntry entry;
    if (entry.SetTo(path, box_width, box_height) != B_OK) {
        if (DecodeFile(path, box_width, box_height, &bitmap) != B_OK)
            return nullptr;
        return bitmap.release();
    }
    if (std::unique_ptr<BBitmap> cached = entry.Lookup())
        return cached.release();
    if (entry.HasFailed())
        return nullptr;
    const Translator* translator = nullptr;
    // Decoded for the entry, which serves every box its folder covers; Store makes the box's thumbnail.
    const status_t status = DecodeFile(path, entry.DecodeBox(), entry.DecodeBox(), &bitmap, &translator);
    if (status == B_OK)
        return entry.Store(std::move(bitmap), translator).release();
    // A failure is recorded only for a file a translator claimed and could not read; running out of memory
    // says nothing about the file.
    if (translator != nullptr && status != B_NO_MEMORY)
        entry.StoreFailure();
    return nullptr;
}

BBitmap* BTranslationUtils::GetCachedThumbnailBitmap(const char* path, int32 box_width, int32 box_height)
{
    ThumbnailCacheEntry entry;
    if (path == nullptr || box_width < 1 || box_height < 1
        || entry.SetTo(path, box_width, box_height) != B_OK)
        return nullptr;
    return entry.Lookup().release();
}

bool BTranslationUtils::MayHaveCachedThumbnail(const char* path, int32 box_width, int32 box_height)
{
    ThumbnailCacheEntry entry;
    return path != nullptr && box_width >= 1 && box_height >= 1
           && entry.SetTo(path, box_width, box_height) == B_OK && entry.MayHaveEntry();
}

// The EXIF thumbnail lies within the first 64 KiB; an MPF directory right after it.
static constexpr size_t kPreviewHeadBytes = 256 * 1024;

BBitmap* BTranslationUtils::GetEmbeddedThumbnailBitmap(const char* path, int32 box_width, int32 box_height)
{
    if (path == nullptr || box_width < 1 || box_height < 1)
        return nullptr;
    // Opened without blocking and checked after, as ReadFileData does: a FIFO in the file's place is refused.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    FileCloser closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0 || !IsReadableImageFile(st))
        return nullptr;
    const uint64 file_size = uint64(st.st_size);
    // Only a JPEG or a RAW file built as a TIFF carries these: any other file costs four bytes, not the head.
    uint8 magic[4];
    const ssize_t magic_size = pread(fd, magic, sizeof(magic), 0);
    const bool jpeg = magic_size >= 3 && magic[0] == 0xff && magic[1] == 0xd8 && magic[2] == 0xff;
    const bool tiff = magic_size == 4
                      && (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0);
    if (!jpeg && !tiff)
        return nullptr;
    std::unique_ptr<uint8[]> head;
    size_t head_size = 0;
    if (ReadOpenFile(fd, size_t(std::min<uint64>(file_size, kPreviewHeadBytes)), &head, &head_size) != B_OK)
        return nullptr;
    JpegOutline outline;
    if (jpeg && !ReadJpegOutline(head.get(), head_size, file_size, &outline))
        return nullptr;
    // An MPF preview follows the photo's own data, past the head: read as a piece of its own.
    auto fetch = [&](uint64 offset, size_t length, std::unique_ptr<uint8[]>* _holder) -> const uint8* {
        if (offset <= head_size && head_size - offset >= length)
            return head.get() + offset;
        size_t read = 0;
        if (lseek(fd, off_t(offset), SEEK_SET) != off_t(offset)
            || ReadOpenFile(fd, length, _holder, &read) != B_OK || read != length)
            return nullptr;
        return _holder->get();
    };
    std::unique_ptr<BBitmap> bitmap;
    // Under the process's decode budget, as every other decode.
    DecodeScope scope;
    try {
        static const RawTranslator raw;
        if ((jpeg ? DecodeEmbeddedPreview(outline, fetch, box_width, box_height, &bitmap)
                  : raw.DecodeFirstThumbnail(head.get(), head_size, file_size, fetch, box_width, box_height,
                                             &bitmap))
            != B_OK)
            return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return bitmap.release();
}
