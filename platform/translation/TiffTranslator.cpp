#include "platform/translation/TiffTranslator.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/ImageLimits.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

// libtiff would otherwise declare its own deprecated uint8, uint32, ... beside the kits' ones.
#define TIFF_DISABLE_DEPRECATED
#include <tiffio.h>

// libtiff reads from our memory buffer through client procedures and reports errors to handlers we give each
// open file (TIFFOpenOptions, libtiff 4.5), which say nothing. Its process-wide handlers, which print, are
// switched off once as well: a few of its paths still report without a file handle. It decodes every
// photometric kind through its RGBA reader, which also applies the file's orientation tag.

namespace {

struct MemorySource {
    const uint8* data;
    size_t size;
    uint64 offset;
};

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

using TiffPointer = std::unique_ptr<TIFF, TiffCloser>;

} // namespace

// The largest buffer libtiff may allocate for itself (a strip or tile, a tag's values), below our bitmap
// limit: 256 MiB holds one strip of any reasonably written picture; only a huge image stored as a single
// uncompressed strip needs more, and that is refused.
static constexpr tmsize_t kMaxLibraryAlloc = tmsize_t(256) * 1024 * 1024;

static tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t length)
{
    auto* source = static_cast<MemorySource*>(handle);
    if (length <= 0 || source->offset >= source->size)
        return 0;
    const size_t n = std::min<uint64>(uint64(length), source->size - source->offset);
    std::memcpy(buffer, source->data + source->offset, n);
    source->offset += n;
    return tmsize_t(n);
}

static tmsize_t WriteProc(thandle_t, void*, tmsize_t)
{
    return 0; // opened for reading only
}

static toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* source = static_cast<MemorySource*>(handle);
    uint64 base;
    switch (whence) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = source->offset;
        break;
    case SEEK_END:
        base = source->size;
        break;
    default:
        return toff_t(-1);
    }
    uint64 target;
    if (__builtin_add_overflow(base, uint64(offset), &target))
        return toff_t(-1);
    // Seeking past the end is allowed, as for a file; the next read there gives nothing.
    source->offset = target;
    return target;
}

static int CloseProc(thandle_t)
{
    return 0;
}

static toff_t SizeProc(thandle_t handle)
{
    return static_cast<MemorySource*>(handle)->size;
}

// No mapping: libtiff would then read strips straight from our buffer and could reverse their bits in place.
static int MapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

static void UnmapProc(thandle_t, void*, toff_t)
{
}

static int QuietHandler(TIFF*, void*, const char*, const char*, va_list)
{
    return 1; // handled: libtiff then calls no process-wide handler
}

static void SilenceProcessWideHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

static status_t Open(MemorySource* source, TiffPointer* _tiff, uint32* _width, uint32* _height)
{
    SilenceProcessWideHandlers();
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options)
        return B_NO_MEMORY;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibraryAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), QuietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), QuietHandler, nullptr);
    // "m": no memory mapping (see MapProc).
    TiffPointer tiff(TIFFClientOpenExt("image", "rm", source, ReadProc, WriteProc, SeekProc, CloseProc,
                                       SizeProc, MapProc, UnmapProc, options.get()));
    if (!tiff)
        return B_ILLEGAL_DATA;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width)
        || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        return B_ILLEGAL_DATA;
    if (status_t s = CheckBitmapSize(width, height); s != B_OK)
        return s;
    *_tiff = std::move(tiff);
    *_width = width;
    *_height = height;
    return B_OK;
}

// libtiff's RGBA reader gives premultiplied R, G, B, A bytes; the bitmap wants straight B, G, R, A.
static void ToBitmapOrder(uint8* pixels, size_t count, bool alpha)
{
    for (size_t i = 0; i < count; i++, pixels += 4) {
        uint8 r = pixels[0];
        uint8 b = pixels[2];
        if (alpha && pixels[3] != 255) {
            const uint32 a = pixels[3];
            if (a == 0) {
                pixels[0] = pixels[1] = pixels[2] = 0;
                continue;
            }
            r = uint8(std::min<uint32>(255, (r * 255u + a / 2) / a));
            b = uint8(std::min<uint32>(255, (b * 255u + a / 2) / a));
            pixels[1] = uint8(std::min<uint32>(255, (pixels[1] * 255u + a / 2) / a));
        }
        pixels[0] = b;
        pixels[2] = r;
    }
}

const char* TiffTranslator::Name() const
{
    return "TIFF";
}

bool TiffTranslator::Sniff(const uint8* data, size_t size) const
{
    if (size < 4)
        return false;
    // Classic TIFF has version 42, BigTIFF 43, in the byte order its first two bytes name.
    return (data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0)
           || (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43));
}

status_t TiffTranslator::ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const
{
    MemorySource source{data, size, 0};
    TiffPointer tiff;
    uint32 width, height;
    if (status_t s = Open(&source, &tiff, &width, &height); s != B_OK)
        return s;
    *_width = int32(width);
    *_height = int32(height);
    return B_OK;
}

status_t TiffTranslator::Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const
{
    MemorySource source{data, size, 0};
    TiffPointer tiff;
    uint32 width, height;
    if (status_t s = Open(&source, &tiff, &width, &height); s != B_OK)
        return s;
    char message[1024];
    if (!TIFFRGBAImageOK(tiff.get(), message))
        return B_NO_TRANSLATOR;
    TIFFRGBAImage image;
    // Stop at the first damaged strip: going on would copy a strip buffer libtiff never filled.
    if (!TIFFRGBAImageBegin(&image, tiff.get(), 1, message))
        return B_ILLEGAL_DATA;
    image.req_orientation = ORIENTATION_TOPLEFT;
    const bool alpha = image.alpha != 0;
    std::unique_ptr<BBitmap> bitmap;
    status_t status = AllocateBitmap(width, height, alpha ? B_RGBA32 : B_RGB32, &bitmap);
    if (status == B_OK
        && !TIFFRGBAImageGet(&image, static_cast<uint32_t*>(bitmap->Bits()), image.width, image.height))
        status = B_ILLEGAL_DATA;
    TIFFRGBAImageEnd(&image);
    if (status != B_OK)
        return status;
    ToBitmapOrder(static_cast<uint8*>(bitmap->Bits()), size_t(width) * height, alpha);
    *_bitmap = std::move(bitmap);
    return B_OK;
}
