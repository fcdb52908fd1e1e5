#include "platform/translation/RawTranslator.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/DecodeBudget.h"
#include "platform/translation/ImageLimits.h"
#include "platform/translation/JpegTranslator.h"
#include "platform/translation/Orientation.h"
#include "platform/translation/Reduce.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

// Limits, set before libraw reads anything: libraw's own cap on the raw data it allocates
// (max_raw_memory_mb), and the sensor's size within ImageLimits.h, checked once libraw has read the header
// and before it unpacks anything. A half-size demosaic holds the raw samples (two bytes a sensor pixel) and
// libraw's image of four 16-bit channels a half-size pixel beside its 8-bit output, reserved as such.
// libraw bounds a preview at 512 MiB itself; ours must also be a JPEG within ImageLimits.h.
static constexpr unsigned kMaxRawMemoryMb = 1024;
static constexpr size_t kRawHeaderBytes = size_t(4) << 20; // libraw's own tables and metadata

namespace {

struct RawDeleter {
    void operator()(libraw_data_t* raw) const { libraw_close(raw); }
};

struct ImageDeleter {
    void operator()(libraw_processed_image_t* image) const { libraw_dcraw_clear_mem(image); }
};

using Raw = std::unique_ptr<libraw_data_t, RawDeleter>;

// What a file shows: its JPEG preview when it has one, else its half-size demosaic, and the orientation
// that turns that upright.
struct RawFile {
    Raw raw;
    const uint8* preview = nullptr; // in libraw's memory
    size_t preview_size = 0;
    int orientation = 1; // Exif's
    int32 width = 0;     // upright, as shown
    int32 height = 0;
};

const JpegTranslator kJpeg;

} // namespace

static uint32 Read(const uint8* p, bool big, int bytes)
{
    uint32 v = 0;
    for (int i = 0; i < bytes; i++)
        v |= uint32(p[big ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
    return v;
}

static const char* const kMakers[] = {"NIKON", "SONY",    "PENTAX",     "RICOH",
                                      "Canon", "OLYMPUS", "FUJIFILM",   "Panasonic",
                                      "LEICA", "SAMSUNG", "Hasselblad", "Phase One"};

// What the first directory of a classic TIFF within data says: whether it has a DNGVersion tag, and the
// camera maker its Make names (an index into kMakers, -1 for none) when it also has SubIFDs.
struct TiffRawTags {
    bool dng = false;
    int maker = -1;
};

static TiffRawTags ReadTiffRawTags(const uint8* data, size_t size)
{
    TiffRawTags tags;
    const bool big = data[0] == 'M';
    const uint32 ifd = Read(data + 4, big, 4);
    if (ifd < 8 || size < 2 || ifd > size - 2)
        return tags;
    const uint32 count = Read(data + ifd, big, 2);
    bool sub_ifds = false;
    int maker = -1;
    for (uint32 i = 0; i < count && size_t(ifd) + 2 + (i + 1) * 12 <= size; i++) {
        const uint8* entry = data + ifd + 2 + i * 12;
        const uint32 tag = Read(entry, big, 2);
        if (tag == 0xc612) // DNGVersion
            tags.dng = true;
        if (tag == 0x14a) // SubIFDs
            sub_ifds = true;
        if (tag == 0x10f) { // Make, an ASCII string
            const uint32 length = Read(entry + 4, big, 4);
            const uint32 at = length <= 4 ? uint32(entry + 8 - data) : Read(entry + 8, big, 4);
            for (int m = 0; m < int(std::size(kMakers)); m++) {
                const size_t n = std::strlen(kMakers[m]);
                if (length >= n && at <= size && size - at >= n && std::memcmp(data + at, kMakers[m], n) == 0)
                    maker = m;
            }
        }
    }
    if (sub_ifds)
        tags.maker = maker;
    return tags;
}

// The formats Sniff tells apart, in the order it tries them.
enum class RawKind { kNone, kCr3, kRaf, kOrf, kRw2, kCr2, kDng, kTiffRaw };

static RawKind SniffKind(const uint8* data, size_t size, int* _maker)
{
    if (size >= 12 && std::memcmp(data + 4, "ftypcrx ", 8) == 0)
        return RawKind::kCr3;
    if (size >= 16 && std::memcmp(data, "FUJIFILMCCD-RAW", 15) == 0)
        return RawKind::kRaf;
    if (size >= 4
        && (std::memcmp(data, "IIRO", 4) == 0 || std::memcmp(data, "IIRS", 4) == 0
            || std::memcmp(data, "MMOR", 4) == 0))
        return RawKind::kOrf;
    if (size >= 4 && std::memcmp(data, "IIU\0", 4) == 0)
        return RawKind::kRw2;
    const bool tiff = size >= 8 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0);
    if (!tiff)
        return RawKind::kNone;
    if (size >= 10 && data[8] == 'C' && data[9] == 'R')
        return RawKind::kCr2;
    const TiffRawTags tags = ReadTiffRawTags(data, size);
    *_maker = tags.maker;
    if (tags.dng)
        return RawKind::kDng;
    return tags.maker >= 0 ? RawKind::kTiffRaw : RawKind::kNone;
}

bool RawTranslator::Sniff(const uint8* data, size_t size) const
{
    int maker;
    return SniffKind(data, size, &maker) != RawKind::kNone;
}

const char* RawMimeType(const uint8* data, size_t size)
{
    int maker = -1;
    switch (SniffKind(data, size, &maker)) {
    case RawKind::kNone:
        return nullptr;
    case RawKind::kCr3:
        return "image/x-canon-cr3";
    case RawKind::kRaf:
        return "image/x-fuji-raf";
    case RawKind::kOrf:
        return "image/x-olympus-orf";
    case RawKind::kRw2:
        return "image/x-panasonic-rw2";
    case RawKind::kCr2:
        return "image/x-canon-cr2";
    case RawKind::kDng:
        return "image/x-adobe-dng";
    case RawKind::kTiffRaw:
        break;
    }
    const std::string_view name = kMakers[maker];
    if (name == "NIKON")
        return "image/x-nikon-nef";
    if (name == "SONY")
        return "image/x-sony-arw";
    if (name == "PENTAX" || name == "RICOH")
        return "image/x-pentax-pef";
    return "image/x-dcraw"; // the type every camera's raw format derives from
}

// libraw's flip (dcraw's: 3 turned half, 5 a quarter anti-clockwise, 6 a quarter clockwise) as the Exif
// orientation that turns the picture upright.
static int FlipOrientation(int flip)
{
    switch (flip) {
    case 3:
        return 3;
    case 5:
        return 8;
    case 6:
        return 6;
    default:
        return 1;
    }
}

// Whether a JPEG carries an Exif orientation of its own (JpegTranslator applies it, so the file's flip
// must not be applied again).
static bool JpegHasOrientation(const uint8* data, size_t size)
{
    size_t at = 2;
    while (at + 4 <= size && data[at] == 0xff) {
        const uint8 marker = data[at + 1];
        const size_t length = (size_t(data[at + 2]) << 8) | data[at + 3];
        if (marker == 0xda || length < 2 || at + 2 + length > size)
            return false;
        if (marker == 0xe1 && ReadExifOrientation(data + at + 4, length - 2) != 0)
            return true;
        at += 2 + length;
    }
    return false;
}

static status_t Open(const uint8* data, size_t size, RawFile* file)
{
    file->raw.reset(libraw_init(LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK));
    libraw_data_t* raw = file->raw.get();
    if (raw == nullptr)
        return B_NO_MEMORY;
    raw->params.max_raw_memory_mb = kMaxRawMemoryMb;
    // libraw_open_buffer takes a pointer to mutable memory but only reads it.
    if (libraw_open_buffer(raw, const_cast<uint8*>(data), size) != LIBRAW_SUCCESS)
        return B_ILLEGAL_DATA;
    if (status_t s = CheckBitmapSize(raw->sizes.raw_width, raw->sizes.raw_height); s != B_OK)
        return s;
    if (libraw_unpack_thumb(raw) == LIBRAW_SUCCESS && raw->thumbnail.tformat == LIBRAW_THUMBNAIL_JPEG
        && raw->thumbnail.thumb != nullptr && raw->thumbnail.tlength > 0) {
        const auto* preview = reinterpret_cast<const uint8*>(raw->thumbnail.thumb);
        int32 width, height;
        if (kJpeg.ReadSize(preview, raw->thumbnail.tlength, &width, &height) == B_OK) {
            file->preview = preview;
            file->preview_size = raw->thumbnail.tlength;
            file->orientation =
                JpegHasOrientation(preview, file->preview_size) ? 1 : FlipOrientation(raw->sizes.flip);
            const bool swaps = SwapsSides(file->orientation);
            file->width = swaps ? height : width;
            file->height = swaps ? width : height;
            return B_OK;
        }
    }
    // No preview that can be read: the half-size demosaic, which libraw turns upright itself.
    const int32 half_width = std::max(1, raw->sizes.width / 2);
    const int32 half_height = std::max(1, raw->sizes.height / 2);
    const bool swaps = (raw->sizes.flip & 4) != 0;
    file->width = swaps ? half_height : half_width;
    file->height = swaps ? half_width : half_height;
    return CheckBitmapSize(file->width, file->height);
}

// Turns a decoded bitmap's store upright, keeping its being reduced: the bounds' sides swap with the store's.
static status_t TurnUpright(std::unique_ptr<BBitmap>* bitmap, int orientation)
{
    if (orientation == 1)
        return B_OK;
    const BBitmap& in = **bitmap;
    const bool swaps = SwapsSides(orientation);
    const int32 width = in.Bounds().IntegerWidth() + 1;
    const int32 height = in.Bounds().IntegerHeight() + 1;
    const int32 stored_width = in.StoredWidth();
    const int32 stored_height = in.StoredHeight();
    std::unique_ptr<BBitmap> out;
    if (status_t s = AllocateBitmap(swaps ? height : width, swaps ? width : height, in.ColorSpace(), &out,
                                    in.IsReduced() ? (swaps ? stored_height : stored_width) : 0,
                                    in.IsReduced() ? (swaps ? stored_width : stored_height) : 0);
        s != B_OK)
        return s;
    PlaceRows(static_cast<const uint32*>(in.Bits()), stored_width, stored_height, 0, stored_height,
              orientation, static_cast<uint32*>(out->Bits()));
    *bitmap = std::move(out);
    return B_OK;
}

// libraw demosaics in OpenMP teams of one thread per processor. The decoders already run one to a
// processor, so a team each would put that many threads on every processor, and OpenMP's busy waiting
// between the steps then turns a demosaic of a fraction of a second into tens of seconds under load. A
// demosaic here runs on its caller's thread alone (RawOpenMpThreads, LazyLibraries.cpp).
void RawOpenMpThreads(int count);

// The half-size demosaic, upright, into a new bitmap of the file's size.
static status_t Demosaic(RawFile* file, std::unique_ptr<BBitmap>* _bitmap)
{
    libraw_data_t* raw = file->raw.get();
    const size_t sensor = size_t(raw->sizes.raw_width) * size_t(raw->sizes.raw_height);
    const size_t half = size_t(file->width) * size_t(file->height);
    std::unique_ptr<BBitmap> bitmap;
    if (status_t s = AllocateBitmap(file->width, file->height, B_RGB32, &bitmap, 0, 0,
                                    kRawHeaderBytes + sensor * 2 + half * (8 + 3));
        s != B_OK)
        return s;
    raw->params.half_size = 1;
    raw->params.use_camera_wb = 1;
    raw->params.output_bps = 8;
    RawOpenMpThreads(1);
    if (libraw_unpack(raw) != LIBRAW_SUCCESS || libraw_dcraw_process(raw) != LIBRAW_SUCCESS)
        return B_ILLEGAL_DATA;
    int error = 0;
    std::unique_ptr<libraw_processed_image_t, ImageDeleter> image(libraw_dcraw_make_mem_image(raw, &error));
    if (!image || image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 || image->colors != 3
        || image->width != file->width || image->height != file->height)
        return B_ILLEGAL_DATA;
    const uint8* in = image->data;
    auto* out = static_cast<uint8*>(bitmap->Bits());
    for (size_t i = 0; i < half; i++, in += 3, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 255;
    }
    *_bitmap = std::move(bitmap);
    return B_OK;
}

const char* RawTranslator::Name() const
{
    return "RAW";
}

status_t RawTranslator::ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const
{
    RawFile file;
    if (status_t s = Open(data, size, &file); s != B_OK)
        return s;
    *_width = file.width;
    *_height = file.height;
    return B_OK;
}

status_t RawTranslator::Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const
{
    RawFile file;
    if (status_t s = Open(data, size, &file); s != B_OK)
        return s;
    if (file.preview == nullptr)
        return Demosaic(&file, _bitmap);
    std::unique_ptr<BBitmap> bitmap;
    if (status_t s = kJpeg.Decode(file.preview, file.preview_size, &bitmap); s != B_OK)
        return s;
    if (status_t s = TurnUpright(&bitmap, file.orientation); s != B_OK)
        return s;
    *_bitmap = std::move(bitmap);
    return B_OK;
}

status_t RawTranslator::DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                                        std::unique_ptr<BBitmap>* _bitmap) const
{
    if (box_width < 1 || box_height < 1)
        return B_BAD_VALUE;
    RawFile file;
    if (status_t s = Open(data, size, &file); s != B_OK)
        return s;
    std::unique_ptr<BBitmap> bitmap;
    if (file.preview == nullptr) {
        if (status_t s = Demosaic(&file, &bitmap); s != B_OK)
            return s;
        return ReduceForThumbnail(std::move(bitmap), box_width, box_height, _bitmap);
    }
    // The preview at the DCT scale for the box as it will stand: a turned picture's box is turned too.
    const bool swaps = SwapsSides(file.orientation);
    if (status_t s = kJpeg.DecodeThumbnail(file.preview, file.preview_size, swaps ? box_height : box_width,
                                           swaps ? box_width : box_height, &bitmap);
        s != B_OK)
        return s;
    if (status_t s = TurnUpright(&bitmap, file.orientation); s != B_OK)
        return s;
    *_bitmap = std::move(bitmap);
    return B_OK;
}

status_t RawTranslator::DecodeFirstThumbnail(const uint8* head, size_t head_size, uint64 file_size,
                                             const FetchFileBytes& fetch, int32 box_width, int32 box_height,
                                             std::unique_ptr<BBitmap>* _bitmap) const
{
    JpegOutline outline;
    if (!Sniff(head, head_size) || !ReadRawOutline(head, head_size, file_size, fetch, &outline))
        return B_NAME_NOT_FOUND;
    return DecodeEmbeddedPreview(outline, fetch, box_width, box_height, _bitmap);
}
