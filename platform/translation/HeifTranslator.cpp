#include "platform/translation/HeifTranslator.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/ImageLimits.h"
#include "platform/translation/Reduce.h"
#include "platform/translation/ToneMap.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Limits, set in libheif's own terms before it decodes anything: no side longer than kMaxHeifSide (libheif
// checks every image's declared size against it while reading the file, grids and thumbnails included), and
// the picture within ImageLimits.h. libheif's built-in limits bound the rest of the container (boxes,
// children, the memory of one box). Its decode holds the picture as YCbCr planes of up to 16 bits and its
// RGBA conversion beside the bitmap, reserved as kHeifDecoderBytesPerPixel a pixel.
static constexpr int kMaxHeifSide = 16384;
static constexpr size_t kHeifDecoderBytesPerPixel = 12;
// An embedded thumbnail stands in for the picture only when its proportions are the picture's within this.
static constexpr double kThumbnailShapeTolerance = 0.02;

// Orientation: libheif applies irot and imir (and clap) while decoding, and a handle's size is the upright
// one, so nothing is left to do. An Exif orientation inside the file is ignored, as HEIF says it must be:
// the transformation properties are the ones that count.

namespace {

struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};

struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};

struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};

struct NclxDeleter {
    void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};

struct OptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;

struct HeifFile {
    std::unique_ptr<heif_context, ContextDeleter> context;
    Handle primary;
    int32 width = 0;
    int32 height = 0;
};

} // namespace

static status_t Status(const heif_error& error)
{
    switch (error.code) {
    case heif_error_Ok:
        return B_OK;
    case heif_error_Memory_allocation_error:
        return B_NO_MEMORY;
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
        return B_NO_TRANSLATOR;
    default:
        return error.subcode == heif_suberror_Security_limit_exceeded ? B_NO_MEMORY : B_ILLEGAL_DATA;
    }
}

// The ISO base media brands of HEIF stills and sequences coded with HEVC (AVIF's are AvifTranslator's).
static bool IsHeifBrand(const uint8* brand)
{
    static const char* const kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs"};
    for (const char* b : kBrands) {
        if (std::memcmp(brand, b, 4) == 0)
            return true;
    }
    return false;
}

bool HeifTranslator::Sniff(const uint8* data, size_t size) const
{
    // The file type box: its size, "ftyp", the major brand, a version, then compatible brands. A file whose
    // major brand is the generic "mif1" is HEIF when a compatible brand within the first 32 bytes says HEVC.
    if (size < 16 || std::memcmp(data + 4, "ftyp", 4) != 0)
        return false;
    if (IsHeifBrand(data + 8))
        return true;
    if (std::memcmp(data + 8, "mif1", 4) != 0 && std::memcmp(data + 8, "msf1", 4) != 0)
        return false;
    const size_t box = (size_t(data[0]) << 24) | (size_t(data[1]) << 16) | (size_t(data[2]) << 8) | data[3];
    for (size_t at = 16; at + 4 <= std::min({size, box, size_t(32)}); at += 4) {
        if (IsHeifBrand(data + at))
            return true;
    }
    return false;
}

// Whether the file's metadata box names an AV1 item ("av01"). Such items are AvifTranslator's: libheif would
// hand them to its AV1 decoder, which leaks on damaged data, and the HEVC brands this translator takes do
// not promise there are none. Walks the top-level boxes, each checked against the data.
static bool HoldsAv1Items(const uint8* data, size_t size)
{
    size_t at = 0;
    while (size - at >= 8) {
        uint64 box = (uint64(data[at]) << 24) | (uint64(data[at + 1]) << 16) | (uint64(data[at + 2]) << 8)
                     | data[at + 3];
        size_t header = 8;
        if (box == 1) { // the size follows as 64 bits
            if (size - at < 16)
                return false;
            box = 0;
            for (int i = 0; i < 8; i++)
                box = (box << 8) | data[at + 8 + i];
            header = 16;
        } else if (box == 0) { // to the end of the file
            box = size - at;
        }
        if (box < header || box > size - at)
            return false;
        if (std::memcmp(data + at + 4, "meta", 4) == 0)
            return memmem(data + at + header, size_t(box) - header, "av01", 4) != nullptr;
        at += size_t(box);
    }
    return false;
}

static status_t OpenFile(const uint8* data, size_t size, HeifFile* file)
{
    if (size < 16)
        return B_ILLEGAL_DATA;
    if (HoldsAv1Items(data, size))
        return B_NO_TRANSLATOR;
    // Loads the decoder plugins, once for the process; never undone, as decodes may run until exit.
    static const bool initialised = heif_init(nullptr).code == heif_error_Ok;
    if (!initialised)
        return B_NO_TRANSLATOR;
    file->context.reset(heif_context_alloc());
    if (!file->context)
        return B_NO_MEMORY;
    heif_context_set_maximum_image_size_limit(file->context.get(), kMaxHeifSide);
    // Decodes run on every core at once already; libheif's own threads for a grid's tiles would only add.
    heif_context_set_max_decoding_threads(file->context.get(), 0);
    if (status_t s =
            Status(heif_context_read_from_memory_without_copy(file->context.get(), data, size, nullptr));
        s != B_OK)
        return s;
    heif_image_handle* primary = nullptr;
    if (status_t s = Status(heif_context_get_primary_image_handle(file->context.get(), &primary)); s != B_OK)
        return s;
    file->primary.reset(primary);
    file->width = heif_image_handle_get_width(primary);
    file->height = heif_image_handle_get_height(primary);
    return CheckBitmapSize(file->width, file->height);
}

// The transfer of a handle's picture that calls for tone mapping: PQ or HLG in more than 8 bits, as its
// colour information (its colr box) says; kNone for every other picture.
static HdrTransfer HdrTransferOf(const heif_image_handle* handle, bool* _bt2020)
{
    if (heif_image_handle_get_luma_bits_per_pixel(handle) <= 8)
        return HdrTransfer::kNone;
    // libheif may hand out a profile with its error (values it does not know), so one is freed either way.
    heif_color_profile_nclx* nclx = nullptr;
    const bool read = heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok;
    std::unique_ptr<heif_color_profile_nclx, NclxDeleter> owned(nclx);
    if (!read || nclx == nullptr)
        return HdrTransfer::kNone;
    *_bt2020 = int(nclx->color_primaries) == kCicpPrimariesBt2020;
    return HdrTransferFromCicp(int(nclx->transfer_characteristics));
}

// Decodes a handle as RGBA, upright: 8 bits a sample, or for an HDR picture 16 (little-endian, at the
// picture's own depth).
static status_t DecodeHandle(const heif_image_handle* handle, bool hdr,
                             std::unique_ptr<heif_image, ImageDeleter>* _image)
{
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options)
        return B_NO_MEMORY;
    // 10- and 12-bit SDR pictures are scaled to 8 bits by libheif.
    options->convert_hdr_to_8bit = hdr ? 0 : 1;
    heif_image* image = nullptr;
    if (status_t s = Status(heif_decode_image(
            handle, &image, heif_colorspace_RGB,
            hdr ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA, options.get()));
        s != B_OK)
        return s;
    _image->reset(image);
    return B_OK;
}

// Makes premultiplied alpha straight in a row of the bitmap's B, G, R, A bytes.
static void UnpremultiplyRow(uint8* row, int32 width)
{
    for (int32 x = 0; x < width; x++, row += 4) {
        const int a = row[3];
        if (a == 0 || a == 255)
            continue;
        for (int c = 0; c < 3; c++)
            row[c] = uint8(std::min(255, (row[c] * 255 + a / 2) / a));
    }
}

// Copies a decoded image into a bitmap's store of the same size: RGBA to the bitmap's BGRA (16-bit HDR
// samples tone-mapped), premultiplied alpha made straight.
static status_t CopyImage(const heif_image* image, bool premultiplied, HdrTransfer transfer, bool bt2020,
                          BBitmap* bitmap)
{
    int stride = 0;
    const uint8* pixels = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int32 width = bitmap->StoredWidth();
    const int32 height = bitmap->StoredHeight();
    const int bits = heif_image_get_bits_per_pixel_range(image, heif_channel_interleaved);
    const bool hdr = transfer != HdrTransfer::kNone;
    ToneMapper tone_map;
    if (pixels == nullptr || heif_image_get_width(image, heif_channel_interleaved) != width
        || heif_image_get_height(image, heif_channel_interleaved) != height
        || (hdr ? !tone_map.SetTo(transfer, bits, bt2020) : bits != 8))
        return B_ILLEGAL_DATA;
    const bool alpha = bitmap->ColorSpace() == B_RGBA32;
    // A row of 16-bit samples, in the byte order asked for, which is the machine's (Translator.h).
    std::vector<uint16> row(hdr ? size_t(width) * 4 : 0);
    for (int32 y = 0; y < height; y++) {
        const uint8* in = pixels + size_t(y) * size_t(stride);
        uint8* out = static_cast<uint8*>(bitmap->Bits()) + size_t(y) * size_t(bitmap->BytesPerRow());
        if (hdr) {
            std::memcpy(row.data(), in, row.size() * 2);
            tone_map.MapRow(row.data(), 4, width, reinterpret_cast<uint32*>(out));
            if (!alpha) {
                for (int32 x = 0; x < width; x++)
                    out[size_t(x) * 4 + 3] = 255;
            } else if (premultiplied) {
                UnpremultiplyRow(out, width);
            }
            continue;
        }
        for (int32 x = 0; x < width; x++, in += 4, out += 4) {
            const uint8 a = alpha ? in[3] : 255;
            if (premultiplied && a != 0 && a != 255) {
                out[0] = uint8(std::min(255, (in[2] * 255 + a / 2) / a));
                out[1] = uint8(std::min(255, (in[1] * 255 + a / 2) / a));
                out[2] = uint8(std::min(255, (in[0] * 255 + a / 2) / a));
            } else {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
            out[3] = a;
        }
    }
    return B_OK;
}

// Decodes handle into a bitmap with the given bounds, stored at the handle's own size (which is the bounds'
// for the primary image, smaller for a thumbnail).
static status_t DecodeToBitmap(const heif_image_handle* handle, int32 width, int32 height,
                               std::unique_ptr<BBitmap>* _bitmap)
{
    const int32 stored_width = heif_image_handle_get_width(handle);
    const int32 stored_height = heif_image_handle_get_height(handle);
    if (stored_width < 1 || stored_height < 1 || stored_width > width || stored_height > height)
        return B_ILLEGAL_DATA;
    const bool alpha = heif_image_handle_has_alpha_channel(handle);
    bool bt2020 = false;
    const HdrTransfer transfer = HdrTransferOf(handle, &bt2020);
    // An HDR picture's RGBA comes at 16 bits a sample, 4 bytes a pixel more.
    const size_t bytes_per_pixel = kHeifDecoderBytesPerPixel + (transfer != HdrTransfer::kNone ? 4 : 0);
    std::unique_ptr<BBitmap> bitmap;
    if (status_t s =
            AllocateBitmap(width, height, alpha ? B_RGBA32 : B_RGB32, &bitmap, stored_width, stored_height,
                           size_t(stored_width) * size_t(stored_height) * bytes_per_pixel);
        s != B_OK)
        return s;
    std::unique_ptr<heif_image, ImageDeleter> image;
    if (status_t s = DecodeHandle(handle, transfer != HdrTransfer::kNone, &image); s != B_OK)
        return s;
    if (status_t s = CopyImage(image.get(), heif_image_handle_is_premultiplied_alpha(handle), transfer,
                               bt2020, bitmap.get());
        s != B_OK)
        return s;
    *_bitmap = std::move(bitmap);
    return B_OK;
}

const char* HeifTranslator::Name() const
{
    return "HEIF";
}

status_t HeifTranslator::ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const
{
    HeifFile file;
    if (status_t s = OpenFile(data, size, &file); s != B_OK)
        return s;
    *_width = file.width;
    *_height = file.height;
    return B_OK;
}

status_t HeifTranslator::Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const
{
    HeifFile file;
    if (status_t s = OpenFile(data, size, &file); s != B_OK)
        return s;
    return DecodeToBitmap(file.primary.get(), file.width, file.height, _bitmap);
}

// The smallest embedded thumbnail that is at least the store's size and of the picture's shape, or none.
static Handle CoveringThumbnail(const HeifFile& file, int32 stored_width, int32 stored_height)
{
    const int count = heif_image_handle_get_number_of_thumbnails(file.primary.get());
    if (count <= 0 || count > 16)
        return nullptr;
    heif_item_id ids[16];
    const int listed = heif_image_handle_get_list_of_thumbnail_IDs(file.primary.get(), ids, count);
    Handle best;
    int64 best_pixels = 0;
    for (int i = 0; i < listed; i++) {
        heif_image_handle* thumbnail = nullptr;
        if (heif_image_handle_get_thumbnail(file.primary.get(), ids[i], &thumbnail).code != heif_error_Ok)
            continue;
        Handle candidate(thumbnail);
        const int32 w = heif_image_handle_get_width(thumbnail);
        const int32 h = heif_image_handle_get_height(thumbnail);
        const double shape = double(w) * file.height / (double(h > 0 ? h : 1) * file.width);
        if (w < stored_width || h < stored_height || w > file.width || h > file.height
            || shape < 1 - kThumbnailShapeTolerance || shape > 1 + kThumbnailShapeTolerance)
            continue;
        if (!best || int64(w) * h < best_pixels) {
            best_pixels = int64(w) * h;
            best = std::move(candidate);
        }
    }
    return best;
}

status_t HeifTranslator::DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                                         std::unique_ptr<BBitmap>* _bitmap) const
{
    if (box_width < 1 || box_height < 1)
        return B_BAD_VALUE;
    HeifFile file;
    if (status_t s = OpenFile(data, size, &file); s != B_OK)
        return s;
    int32 stored_width, stored_height;
    ThumbnailStoreSize(file.width, file.height, box_width, box_height, &stored_width, &stored_height);
    std::unique_ptr<BBitmap> picture;
    if (Handle thumbnail = CoveringThumbnail(file, stored_width, stored_height);
        !thumbnail || DecodeToBitmap(thumbnail.get(), file.width, file.height, &picture) != B_OK) {
        // No thumbnail that will do, or a damaged one: the picture itself.
        if (status_t s = DecodeToBitmap(file.primary.get(), file.width, file.height, &picture); s != B_OK)
            return s;
    }
    return ReduceForThumbnail(std::move(picture), box_width, box_height, _bitmap);
}
