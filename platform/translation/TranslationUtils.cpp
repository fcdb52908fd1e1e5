#include "platform/translation/TranslationUtils.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/DecodeBudget.h"
#include "platform/translation/FileData.h"
#include "platform/translation/Sniffer.h"
#include "platform/translation/ThumbnailCache.h"
#include "platform/translation/Translator.h"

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

BBitmap* BTranslationUtils::GetReducedBitmap(const char* path, int32 box_width, int32 box_height)
{
    if (box_width < 1 || box_height < 1)
        return nullptr;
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
