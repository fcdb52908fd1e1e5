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
    bool out_of_memory = false; // libtiff reported an allocation that failed: no damage of the file's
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

// Says nothing either, but notes in the source when libtiff could not allocate, so that the decode fails for
// lack of memory rather than for damage. Its limit on a single allocation (kMaxLibraryAlloc) is a limit on
// the file, not a lack of memory.
static int ErrorHandler(TIFF*, void* source, const char*, const char* format, va_list)
{
    if (format != nullptr && std::strstr(format, "limit") == nullptr
        && (std::strstr(format, "Out of memory") != nullptr || std::strstr(format, "No space") != nullptr
            || std::strstr(format, "allocate") != nullptr))
        static_cast<MemorySource*>(source)->out_of_memory = true;
    return 1;
}

// A failure's status: lack of memory when libtiff's allocation failed, else the status itself.
static status_t Failure(const MemorySource& source, status_t status)
{
    return status == B_ILLEGAL_DATA && source.out_of_memory ? B_NO_MEMORY : status;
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
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), ErrorHandler, source);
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

// Whether libtiff's RGBA reader converts this picture's rows or tiles as they are stored: contiguous
// samples, top row first, and in none of the codings whose rows come in blocks (JPEG's subsampled colour).
static bool ConvertsInOrder(TIFF* tiff, const TIFFRGBAImage& image)
{
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    return image.isContig && image.put.contig != nullptr && orientation == ORIENTATION_TOPLEFT
           && image.photometric != PHOTOMETRIC_YCBCR && compression != COMPRESSION_JPEG
           && compression != COMPRESSION_OJPEG;
}

// Whether a row or tile of the file's own size fits the buffers we allocate for it: the file says how
// large they are, and libtiff's own limit on a single allocation holds for ours too.
static bool FitsLibraryLimit(tmsize_t bytes)
{
    return bytes > 0 && bytes <= kMaxLibraryAlloc;
}

// A tiled picture's rows, a row of tiles at a time: each tile read with TIFFReadTile and converted with
// the RGBA reader's routine into a band of the tiles' height across the picture, as the reader converts
// it into the whole picture, and the band's rows handed to the averager. A damaged tile fails the decode,
// as it fails Decode.
static status_t ReduceTiles(TIFF* tiff, TIFFRGBAImage* image, uint32 width, uint32 height, bool alpha,
                            AreaAverager* averager)
{
    uint32_t tile_width = 0, tile_height = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
    const tmsize_t tile_bytes = TIFFTileSize(tiff);
    const tmsize_t tile_row_bytes = TIFFTileRowSize(tiff);
    size_t band_pixels;
    if (tile_width == 0 || tile_height == 0 || !FitsLibraryLimit(tile_bytes) || tile_row_bytes <= 0
        || CheckBufferSize(size_t(width) * 4, std::min(tile_height, height), &band_pixels) != B_OK)
        return B_ILLEGAL_DATA;
    std::unique_ptr<uint8[]> tile(new (std::nothrow) uint8[size_t(tile_bytes)]);
    std::unique_ptr<uint32_t[]> band(new (std::nothrow) uint32_t[band_pixels / 4]);
    if (!tile || !band)
        return B_NO_MEMORY;
    for (uint32 row = 0; row < height; row += tile_height) {
        const uint32 rows = std::min(tile_height, height - row);
        for (uint32 column = 0; column < width; column += tile_width) {
            if (TIFFReadTile(tiff, tile.get(), column, row, 0, 0) < 0)
                return B_ILLEGAL_DATA;
            const uint32 pixels = std::min(tile_width, width - column);
            const int32 skipped = int32(tile_width - pixels);
            image->put.contig(image, band.get() + column, column, row, pixels, rows, skipped,
                              int32(width - pixels), tile.get());
        }
        for (uint32 y = 0; y < rows; y++) {
            uint8* line = reinterpret_cast<uint8*>(band.get() + size_t(y) * width);
            ToBitmapOrder(line, width, alpha);
            averager->AddRow(line);
        }
    }
    return B_OK;
}

static status_t ReduceRows(TIFF* tiff, TIFFRGBAImage* image, uint32 width, uint32 height, bool alpha,
                           AreaAverager* averager)
{
    const tmsize_t scanline = TIFFScanlineSize(tiff);
    if (!FitsLibraryLimit(scanline))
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

static status_t DecodeFrom(MemorySource* source, std::unique_ptr<BBitmap>* _bitmap)
{
    TiffPointer tiff;
    uint32 width, height;
    if (status_t s = Open(source, &tiff, &width, &height); s != B_OK)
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

// Thumbnails stream: in strips, each row is decoded, converted and reduced into the store in turn, so the
// decode holds the store, a row and the strip's raw bytes; in tiles, a row of tiles at a time. Pictures
// stored bottom-up or sideways and JPEG-coded ones are decoded in full first (their bitmap taken from the
// decode budget) and reduced after.
static status_t ThumbnailFrom(const TiffTranslator& translator, MemorySource* source, int32 box_width,
                              int32 box_height, std::unique_ptr<BBitmap>* _bitmap)
{
    const uint8* data = source->data;
    const size_t size = source->size;
    TiffPointer tiff;
    uint32 width, height;
    if (status_t s = Open(source, &tiff, &width, &height); s != B_OK)
        return s;
    char message[1024];
    if (!TIFFRGBAImageOK(tiff.get(), message))
        return B_NO_TRANSLATOR;
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, tiff.get(), 1, message))
        return B_ILLEGAL_DATA;
    image.req_orientation = ORIENTATION_TOPLEFT;
    int32 stored_width, stored_height;
    if (!ConvertsInOrder(tiff.get(), image)
        || !ThumbnailReduces(int32(width), int32(height), box_width, box_height, &stored_width,
                             &stored_height)) {
        TIFFRGBAImageEnd(&image);
        tiff.reset();
        return translator.Translator::DecodeThumbnail(data, size, box_width, box_height, _bitmap);
    }
    const bool alpha = image.alpha != 0;
    const bool tiled = TIFFIsTiled(tiff.get());
    // A row, or a band of tiles across the picture and a tile; and the raw bytes libtiff reads of a strip
    // or tile: no more than the file, and seldom more than the strip or tile decoded.
    const uint64 block = tiled ? TIFFTileSize64(tiff.get()) : TIFFStripSize64(tiff.get());
    size_t decoder_bytes = size_t(width) * 4 + size_t(std::min<uint64>(block, size)) + (size_t(1) << 20);
    if (!tiled)
        decoder_bytes += size_t(std::clamp<tmsize_t>(TIFFScanlineSize(tiff.get()), 0, kMaxLibraryAlloc));
    if (tiled) {
        uint32_t tile_height = 0;
        TIFFGetField(tiff.get(), TIFFTAG_TILELENGTH, &tile_height);
        decoder_bytes += size_t(width) * 4 * std::min(tile_height, height)
                         + size_t(std::min<uint64>(TIFFTileSize64(tiff.get()), kMaxLibraryAlloc));
    }
    std::unique_ptr<BBitmap> bitmap;
    AreaAverager averager;
    status_t status = BeginRowReduction(int32(width), int32(height), alpha ? B_RGBA32 : B_RGB32, stored_width,
                                        stored_height, decoder_bytes, &bitmap, &averager);
    if (status == B_OK)
        status = tiled ? ReduceTiles(tiff.get(), &image, width, height, alpha, &averager)
                       : ReduceRows(tiff.get(), &image, width, height, alpha, &averager);
    TIFFRGBAImageEnd(&image);
    if (status != B_OK)
        return status;
    averager.Finish();
    *_bitmap = std::move(bitmap);
    return B_OK;
}

status_t TiffTranslator::Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const
{
    MemorySource source{data, size, 0};
    return Failure(source, DecodeFrom(&source, _bitmap));
}

status_t TiffTranslator::DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                                         std::unique_ptr<BBitmap>* _bitmap) const
{
    if (box_width < 1 || box_height < 1)
        return B_BAD_VALUE;
    MemorySource source{data, size, 0};
    return Failure(source, ThumbnailFrom(*this, &source, box_width, box_height, _bitmap));
}
