#include "platform/translation/AvifTranslator.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/ImageLimits.h"
#include "platform/translation/Orientation.h"
#include "platform/translation/ToneMap.h"

#include <avif/avif.h>

#include <cstring>
#include <memory>
#include <new>

// Limits, set on libavif's decoder before it parses the file: the picture's pixels (imageSizeLimit) and
// sides (imageDimensionLimit) within ImageLimits.h, and a sequence's frame count. Only the first frame is
// decoded. libavif holds the frame's YUV planes (up to 16 bits a sample, alpha included) and dav1d its
// reference frames beside the bitmap, reserved as kAvifDecoderBytesPerPixel a pixel; a turned picture takes
// a stored copy more.
static constexpr uint32 kMaxAvifSide = 16384;
static constexpr uint32 kMaxAvifFrames = 1 << 16;
static constexpr size_t kAvifDecoderBytesPerPixel = 16;

namespace {

struct DecoderDeleter {
    void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};

using Decoder = std::unique_ptr<avifDecoder, DecoderDeleter>;

} // namespace

static status_t Status(avifResult result)
{
    switch (result) {
    case AVIF_RESULT_OK:
        return B_OK;
    case AVIF_RESULT_OUT_OF_MEMORY:
        return B_NO_MEMORY;
    case AVIF_RESULT_NO_CODEC_AVAILABLE:
    case AVIF_RESULT_NOT_IMPLEMENTED:
        return B_NO_TRANSLATOR;
    default:
        return B_ILLEGAL_DATA;
    }
}

bool AvifTranslator::Sniff(const uint8* data, size_t size) const
{
    // The file type box: a major brand of AVIF still or sequence, or the generic mif1/msf1 with one of them
    // among the compatible brands within the first 32 bytes.
    if (size < 16 || std::memcmp(data + 4, "ftyp", 4) != 0)
        return false;
    auto avif = [](const uint8* brand) {
        return std::memcmp(brand, "avif", 4) == 0 || std::memcmp(brand, "avis", 4) == 0;
    };
    if (avif(data + 8))
        return true;
    if (std::memcmp(data + 8, "mif1", 4) != 0 && std::memcmp(data + 8, "msf1", 4) != 0)
        return false;
    const size_t box = (size_t(data[0]) << 24) | (size_t(data[1]) << 16) | (size_t(data[2]) << 8) | data[3];
    for (size_t at = 16; at + 4 <= size && at + 4 <= box && at + 4 <= 32; at += 4) {
        if (avif(data + at))
            return true;
    }
    return false;
}

// Parses the container (no pixels are decoded) with the limits set.
static status_t Parse(const uint8* data, size_t size, Decoder* _decoder)
{
    Decoder decoder(avifDecoderCreate());
    if (!decoder)
        return B_NO_MEMORY;
    decoder->maxThreads = 1; // every core decodes a picture of its own already
    decoder->imageSizeLimit = uint32(kMaxPixels);
    decoder->imageDimensionLimit = kMaxAvifSide;
    decoder->imageCountLimit = kMaxAvifFrames;
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    // Files that leave out a property the format requires (pixi, an alpha plane's ispe) are common and
    // harmless; the limits above are what matter.
    decoder->strictFlags = AVIF_STRICT_DISABLED;
    if (status_t s = Status(avifDecoderSetIOMemory(decoder.get(), data, size)); s != B_OK)
        return s;
    if (status_t s = Status(avifDecoderParse(decoder.get())); s != B_OK)
        return s;
    if (status_t s = CheckBitmapSize(decoder->image->width, decoder->image->height); s != B_OK)
        return s;
    *_decoder = std::move(decoder);
    return B_OK;
}

// The irot/imir properties as the Exif orientation that turns the stored picture upright: irot turns it
// anti-clockwise by quarters, then imir mirrors it top to bottom (mode 0) or left to right (mode 1).
static int Orientation(const avifImage* image)
{
    static const int kOrientations[4][3] = {{1, 4, 2}, {8, 5, 7}, {3, 2, 4}, {6, 7, 5}};
    const int angle = (image->transformFlags & AVIF_TRANSFORM_IROT) ? image->irot.angle & 3 : 0;
    const int mirror = (image->transformFlags & AVIF_TRANSFORM_IMIR) ? 1 + (image->imir.mode & 1) : 0;
    return kOrientations[angle][mirror];
}

// The part of the stored picture that is shown: the clean aperture (clap) when the file has one that makes
// sense (libavif checks that it lies within the picture and on its chroma samples' grid), else all of it.
// It is cut before the picture is turned, as irot and imir apply to the cropped picture.
static avifCropRect CleanAperture(const avifImage* image)
{
    const avifCropRect whole = {0, 0, image->width, image->height};
    if (!(image->transformFlags & AVIF_TRANSFORM_CLAP))
        return whole;
    avifCropRect rect;
    avifDiagnostics diagnostics;
    if (!avifCropRectConvertCleanApertureBox(&rect, &image->clap, image->width, image->height,
                                             image->yuvFormat, &diagnostics)
        || rect.width < 1 || rect.height < 1 || rect.x > image->width - rect.width
        || rect.y > image->height - rect.height)
        return whole;
    return rect;
}

static void UprightSize(const avifImage* image, int32* _width, int32* _height)
{
    const avifCropRect shown = CleanAperture(image);
    const bool swaps = SwapsSides(Orientation(image));
    *_width = int32(swaps ? shown.height : shown.width);
    *_height = int32(swaps ? shown.width : shown.height);
}

const char* AvifTranslator::Name() const
{
    return "AVIF";
}

status_t AvifTranslator::ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const
{
    Decoder decoder;
    if (status_t s = Parse(data, size, &decoder); s != B_OK)
        return s;
    UprightSize(decoder->image, _width, _height);
    return B_OK;
}

namespace {

struct ImageDeleter {
    void operator()(avifImage* image) const { avifImageDestroy(image); }
};

} // namespace

// Converts a decoded picture's YUV to 32-bit pixels (width x height, packed): an HDR picture (PQ or HLG in
// more than 8 bits) at its own depth and tone-mapped, any other scaled to 8 bits by libavif.
static status_t ConvertToPixels(const avifImage* image, uint32* pixels)
{
    const int32 width = int32(image->width);
    const int32 height = int32(image->height);
    ToneMapper tone_map;
    const bool hdr = image->depth > 8
                     && tone_map.SetTo(HdrTransferFromCicp(image->transferCharacteristics), int(image->depth),
                                       image->colorPrimaries == kCicpPrimariesBt2020);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.alphaPremultiplied = AVIF_FALSE;
    if (!hdr) {
        rgb.format = AVIF_RGB_FORMAT_BGRA;
        rgb.depth = 8;
        rgb.pixels = reinterpret_cast<uint8*>(pixels);
        rgb.rowBytes = uint32(width) * 4;
        return Status(avifImageYUVToRGB(image, &rgb));
    }
    std::unique_ptr<uint16[]> samples(new (std::nothrow) uint16[size_t(width) * size_t(height) * 4]);
    if (!samples)
        return B_NO_MEMORY;
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = image->depth;
    rgb.pixels = reinterpret_cast<uint8*>(samples.get());
    rgb.rowBytes = uint32(width) * 8;
    if (status_t s = Status(avifImageYUVToRGB(image, &rgb)); s != B_OK)
        return s;
    for (int32 y = 0; y < height; y++)
        tone_map.MapRow(samples.get() + size_t(y) * size_t(width) * 4, 4, width,
                        pixels + size_t(y) * size_t(width));
    return B_OK;
}

status_t AvifTranslator::Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const
{
    Decoder decoder;
    if (status_t s = Parse(data, size, &decoder); s != B_OK)
        return s;
    const avifImage* header = decoder->image;
    const int orientation = Orientation(header);
    const avifCropRect shown = CleanAperture(header);
    int32 width, height;
    UprightSize(header, &width, &height);
    const int32 stored_width = int32(shown.width);
    const int32 stored_height = int32(shown.height);
    const size_t pixels = size_t(stored_width) * size_t(stored_height);
    // Beside libavif's and dav1d's buffers: a turned picture's stored copy, an HDR picture's 16-bit RGBA.
    const size_t decoder_bytes = size_t(header->width) * size_t(header->height) * kAvifDecoderBytesPerPixel
                                 + pixels * ((orientation != 1 ? 4 : 0) + (header->depth > 8 ? 8 : 0));
    std::unique_ptr<BBitmap> bitmap;
    if (status_t s = AllocateBitmap(width, height, decoder->alphaPresent ? B_RGBA32 : B_RGB32, &bitmap, 0, 0,
                                    decoder_bytes);
        s != B_OK)
        return s;
    const uint32 full_width = header->width;
    const uint32 full_height = header->height;
    // The first frame of a sequence, the primary image of a still.
    if (status_t s = Status(avifDecoderNextImage(decoder.get())); s != B_OK)
        return s;
    const avifImage* image = decoder->image;
    if (image->width != full_width || image->height != full_height)
        return B_ILLEGAL_DATA;
    // The clean aperture as a view of the decoded planes, converted as a picture of its own.
    std::unique_ptr<avifImage, ImageDeleter> view(avifImageCreateEmpty());
    if (!view)
        return B_NO_MEMORY;
    if (status_t s = Status(avifImageSetViewRect(view.get(), image, &shown)); s != B_OK)
        return s;
    // An upright picture is converted straight into the bitmap, a turned one into a stored copy first.
    std::unique_ptr<uint32[]> stored;
    if (orientation != 1) {
        stored.reset(new (std::nothrow) uint32[pixels]);
        if (!stored)
            return B_NO_MEMORY;
    }
    if (status_t s =
            ConvertToPixels(view.get(), stored ? stored.get() : static_cast<uint32*>(bitmap->Bits()));
        s != B_OK)
        return s;
    if (stored)
        PlaceRows(stored.get(), stored_width, stored_height, 0, stored_height, orientation,
                  static_cast<uint32*>(bitmap->Bits()));
    *_bitmap = std::move(bitmap);
    return B_OK;
}
