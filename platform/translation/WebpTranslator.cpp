#include "platform/translation/WebpTranslator.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/ImageLimits.h"
#include "platform/translation/Reduce.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>

// libwebp keeps its state per call and reports errors as return values: it prints nothing and is re-entrant.
// A still picture decodes straight into the bitmap, through the incremental decoder so that a file cut short
// gives the rows before the cut. An animation's first frame is found by the demuxer and decoded the same way
// into its place on the canvas (DecodeFirstFrame).

namespace {

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

struct IteratorReleaser {
    void operator()(WebPIterator* iterator) const { WebPDemuxReleaseIterator(iterator); }
};

struct IncrementalDeleter {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

} // namespace

// libwebp's own memory beside the output: for a thumbnail its scaler's rows, which grow with the picture's
// width; for a full decode a lossless picture's rows and colour cache. Estimates for the decode's
// reservation.
static constexpr size_t kDecoderBytes = size_t(4) << 20;

static size_t DecoderBytes(int width)
{
    return size_t(width) * 4 * 20 + kDecoderBytes;
}

static status_t ReadFeatures(const uint8* data, size_t size, WebPBitstreamFeatures* features)
{
    switch (WebPGetFeatures(data, size, features)) {
    case VP8_STATUS_OK:
        break;
    case VP8_STATUS_OUT_OF_MEMORY:
        return B_NO_MEMORY;
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return B_NO_TRANSLATOR;
    default:
        return B_ILLEGAL_DATA;
    }
    // For an animation (or any extended file) these are the canvas's sides.
    return CheckBitmapSize(features->width, features->height);
}

// Where a picture (a still, or an animation's frame) is decoded to: the top-left pixel of a rectangle in a
// bitmap's store, its rows stride bytes apart, and its size; scaled when that is not the picture's own.
struct Output {
    uint8* pixels;
    int stride;
    int width;
    int height;
    bool scaled;
    bool thumbnail;
};

static Output WholeStore(BBitmap* bitmap)
{
    return {static_cast<uint8*>(bitmap->Bits()), int(bitmap->BytesPerRow()), int(bitmap->StoredWidth()),
            int(bitmap->StoredHeight()),         bitmap->IsReduced(),        bitmap->IsReduced()};
}

// Decodes a still picture or a frame's payload into the output, scaled by libwebp where asked.
static status_t DecodeInto(const uint8* data, size_t size, const Output& output)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return B_ERROR;
    if (output.thumbnail) {
        // A thumbnail: the deblocking filter and the smooth chroma upsampling change nothing a reduction
        // by several times leaves visible, and skipping them saves a fifth of the decode.
        config.options.bypass_filtering = 1;
        config.options.no_fancy_upsampling = 1;
    }
    if (output.scaled) {
        config.options.use_scaling = 1;
        config.options.scaled_width = output.width;
        config.options.scaled_height = output.height;
    }
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = output.pixels;
    config.output.u.RGBA.stride = output.stride;
    config.output.u.RGBA.size = size_t(output.height - 1) * size_t(output.stride) + size_t(output.width) * 4;
    std::unique_ptr<WebPIDecoder, IncrementalDeleter> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder)
        return B_NO_MEMORY;
    switch (WebPIUpdate(decoder.get(), data, size)) {
    case VP8_STATUS_OK:
        return B_OK;
    case VP8_STATUS_SUSPENDED: { // the data ends early: keep the rows decoded so far, if any
        int last_row = 0;
        if (WebPIDecGetRGB(decoder.get(), &last_row, nullptr, nullptr, nullptr) == nullptr || last_row <= 0)
            return B_ILLEGAL_DATA;
        return B_OK;
    }
    case VP8_STATUS_OUT_OF_MEMORY:
        return B_NO_MEMORY;
    default:
        return B_ILLEGAL_DATA;
    }
}

// An animation's first frame, composed as the animation decoder composes it, without its canvases: the
// canvas starts transparent (the background colour is only a hint, which browsers ignore too), and the
// first frame, blended or not, lands on it as it is, at its offset. So the frame is decoded straight into
// its rectangle of the bitmap's store, scaled with the store when that is reduced, and the rest stays
// transparent. The demuxer only reads the chunks' headers; it allocates nothing the size of the canvas.
static status_t DecodeFirstFrame(const uint8* data, size_t size, BBitmap* bitmap)
{
    const WebPData webp_data = {data, size};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&webp_data));
    if (!demux)
        return B_ILLEGAL_DATA;
    const int64 canvas_width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const int64 canvas_height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    const BRect bounds = bitmap->Bounds();
    if (canvas_width != int64(bounds.IntegerWidth()) + 1
        || canvas_height != int64(bounds.IntegerHeight()) + 1)
        return B_ILLEGAL_DATA;
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame))
        return B_ILLEGAL_DATA;
    std::unique_ptr<WebPIterator, IteratorReleaser> release(&frame);
    if (frame.width <= 0 || frame.height <= 0 || frame.x_offset < 0 || frame.y_offset < 0
        || int64(frame.x_offset) + frame.width > canvas_width
        || int64(frame.y_offset) + frame.height > canvas_height)
        return B_ILLEGAL_DATA;
    // The frame's rectangle in the store: its edges scaled as the canvas is, at least a pixel.
    const int64 stored_width = bitmap->StoredWidth();
    const int64 stored_height = bitmap->StoredHeight();
    auto scale = [](int64 at, int64 from, int64 to) { return (at * to * 2 + from) / (from * 2); };
    const int64 left = std::min(scale(frame.x_offset, canvas_width, stored_width), stored_width - 1);
    const int64 top = std::min(scale(frame.y_offset, canvas_height, stored_height), stored_height - 1);
    const int64 right = std::clamp(scale(int64(frame.x_offset) + frame.width, canvas_width, stored_width),
                                   left + 1, stored_width);
    const int64 bottom = std::clamp(scale(int64(frame.y_offset) + frame.height, canvas_height, stored_height),
                                    top + 1, stored_height);
    Output output = WholeStore(bitmap);
    output.pixels += size_t(top) * size_t(output.stride) + size_t(left) * 4;
    output.width = int(right - left);
    output.height = int(bottom - top);
    output.scaled = output.width != frame.width || output.height != frame.height;
    return DecodeInto(frame.fragment.bytes, frame.fragment.size, output);
}

const char* WebpTranslator::Name() const
{
    return "WebP";
}

bool WebpTranslator::Sniff(const uint8* data, size_t size) const
{
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

status_t WebpTranslator::ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const
{
    WebPBitstreamFeatures features;
    if (status_t s = ReadFeatures(data, size, &features); s != B_OK)
        return s;
    *_width = features.width;
    *_height = features.height;
    return B_OK;
}

status_t WebpTranslator::Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const
{
    WebPBitstreamFeatures features;
    if (status_t s = ReadFeatures(data, size, &features); s != B_OK)
        return s;
    // An animation's frames may leave parts of the canvas transparent even when none has an alpha channel.
    const bool alpha = features.has_alpha || features.has_animation;
    std::unique_ptr<BBitmap> bitmap;
    if (status_t s = AllocateBitmap(features.width, features.height, alpha ? B_RGBA32 : B_RGB32, &bitmap, 0,
                                    0, DecoderBytes(features.width));
        s != B_OK)
        return s;
    const status_t status = features.has_animation ? DecodeFirstFrame(data, size, bitmap.get())
                                                   : DecodeInto(data, size, WholeStore(bitmap.get()));
    if (status != B_OK)
        return status;
    *_bitmap = std::move(bitmap);
    return B_OK;
}

status_t WebpTranslator::DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                                         std::unique_ptr<BBitmap>* _bitmap) const
{
    if (box_width < 1 || box_height < 1)
        return B_BAD_VALUE;
    WebPBitstreamFeatures features;
    if (status_t s = ReadFeatures(data, size, &features); s != B_OK)
        return s;
    int32 stored_width, stored_height;
    ThumbnailStoreSize(features.width, features.height, box_width, box_height, &stored_width, &stored_height);
    if (stored_width == features.width && stored_height == features.height)
        return Translator::DecodeThumbnail(data, size, box_width, box_height, _bitmap);
    const bool alpha = features.has_alpha || features.has_animation;
    std::unique_ptr<BBitmap> bitmap;
    if (status_t s = AllocateBitmap(features.width, features.height, alpha ? B_RGBA32 : B_RGB32, &bitmap,
                                    stored_width, stored_height, DecoderBytes(features.width));
        s != B_OK)
        return s;
    const status_t status = features.has_animation ? DecodeFirstFrame(data, size, bitmap.get())
                                                   : DecodeInto(data, size, WholeStore(bitmap.get()));
    if (status != B_OK)
        return status;
    *_bitmap = std::move(bitmap);
    return B_OK;
}
