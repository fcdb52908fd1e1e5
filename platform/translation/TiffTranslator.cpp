#include "platform/translation/TiffTranslator.h"

#include "platform/display/AreaAverage.h"
#include "platform/interface/Bitmap.h"
#include "platform/translation/ImageLimits.h"
#include "platform/translation/Reduce.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>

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

// What libtiff allocates beside the bitmap as it decodes: a strip or tile, decoded, and its raw bytes (at
// most the file's). An estimate for the decode's reservation.
static size_t LibraryBytes(TIFF* tiff)
{
    const uint64 block = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    return size_t(std::min<uint64>(block, uint64(kMaxLibraryAlloc))) + (size_t(1) << 20);
}

// Whether libtiff's RGBA reader converts this picture's rows one at a time: stored in strips of contiguous
// samples, top row first, and in none of the codings whose rows come in blocks (JPEG's subsampled colour).
static bool ConvertsRows(TIFF* tiff, const TIFFRGBAImage& image)
{
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    return !TIFFIsTiled(tiff) && image.isContig && image.put.contig != nullptr
           && orientation == ORIENTATION_TOPLEFT && image.photometric != PHOTOMETRIC_YCBCR
           && compression != COMPRESSION_JPEG && compression != COMPRESSION_OJPEG;
}

// Reads a picture's rows in order with TIFFReadScanline, which keeps the codec's state from row to row,
// converts each with the RGBA reader's own routine for its kind and hands it to the averager. A damaged
// row fails the decode, as it fails Decode.
static status_t ReduceRows(TIFF* tiff, TIFFRGBAImage* image, uint32 width, uint32 height, bool alpha,
                           AreaAverager* averager)
{
    const tmsize_t scanline = TIFFScanlineSize(tiff);
    if (scanline <= 0)
        return B_ILLEGAL_DATA;
    std::unique_ptr<uint8[]> raw(new (std::nothrow) uint8[size_t(scanline)]);
    std::unique_ptr<uint32_t[]> row(new (std::nothrow) uint32_t[width]);
    if (!raw || !row)
        return B_NO_MEMORY;
    for (uint32 y = 0; y < height; y++) {
        if (TIFFReadScanline(tiff, raw.get(), y, 0) < 0)
            return B_ILLEGAL_DATA;
        image->put.contig(image, row.get(), 0, y, width, 1, 0, 0, raw.get());
        ToBitmapOrder(reinterpret_cast<uint8*>(row.get()), width, alpha);
        averager->AddRow(reinterpret_cast<const uint8*>(row.get()));
    }
    return B_OK;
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
    status_t status =
        AllocateBitmap(width, height, alpha ? B_RGBA32 : B_RGB32, &bitmap, 0, 0, LibraryBytes(tiff.get()));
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

// Pictures in strips stream: each row is decoded, converted and reduced into the store in turn, so the
// decode holds the store, a row and the strip's raw bytes. Tiled pictures, those stored bottom-up or
// sideways and JPEG-coded ones are decoded in full first (their bitmap taken from the decode budget) and
// reduced after.
status_t TiffTranslator::DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                                         std::unique_ptr<BBitmap>* _bitmap) const
{
    if (box_width < 1 || box_height < 1)
        return B_BAD_VALUE;
    MemorySource source{data, size, 0};
    TiffPointer tiff;
    uint32 width, height;
    if (status_t s = Open(&source, &tiff, &width, &height); s != B_OK)
        return s;
    char message[1024];
    if (!TIFFRGBAImageOK(tiff.get(), message))
        return B_NO_TRANSLATOR;
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, tiff.get(), 1, message))
        return B_ILLEGAL_DATA;
    image.req_orientation = ORIENTATION_TOPLEFT;
    int32 stored_width, stored_height;
    if (!ConvertsRows(tiff.get(), image)
        || !ThumbnailReduces(int32(width), int32(height), box_width, box_height, &stored_width,
                             &stored_height)) {
        TIFFRGBAImageEnd(&image);
        tiff.reset();
        return Translator::DecodeThumbnail(data, size, box_width, box_height, _bitmap);
    }
    const bool alpha = image.alpha != 0;
    const uint64 raw_strip = TIFFIsTiled(tiff.get()) ? 0 : TIFFRawStripSize64(tiff.get(), 0);
    const size_t decoder_bytes =
        size_t(width) * 4 + size_t(std::min<uint64>(raw_strip, size)) * 2 + (size_t(1) << 20);
    std::unique_ptr<BBitmap> bitmap;
    AreaAverager averager;
    status_t status = BeginRowReduction(int32(width), int32(height), alpha ? B_RGBA32 : B_RGB32, stored_width,
                                        stored_height, decoder_bytes, &bitmap, &averager);
    if (status == B_OK)
        status = ReduceRows(tiff.get(), &image, width, height, alpha, &averager);
    TIFFRGBAImageEnd(&image);
    if (status != B_OK)
        return status;
    averager.Finish();
    *_bitmap = std::move(bitmap);
    return B_OK;
}
