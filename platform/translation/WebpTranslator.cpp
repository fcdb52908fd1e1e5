#include "platform/translation/WebpTranslator.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/ImageLimits.h"
#include "platform/translation/Reduce.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

// libwebp keeps its state per call and reports errors as return values: it prints nothing and is re-entrant.
// A still picture decodes straight into the bitmap, through the incremental decoder so that a file cut short
// gives the rows before the cut. An animation goes through the demuxer's animation decoder, which composes
// the first frame onto the canvas (a frame may be smaller than the canvas, or blend).

namespace {

struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

struct IncrementalDeleter {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

} // namespace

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

// Decodes a still picture into the bitmap's store, scaled by libwebp when the store is reduced.
static status_t DecodeStill(const uint8* data, size_t size, BBitmap* bitmap)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return B_ERROR;
    if (bitmap->IsReduced()) {
        // A thumbnail: the deblocking filter and the smooth chroma upsampling change nothing a reduction
        // by several times leaves visible, and skipping them saves a fifth of the decode.
        config.options.bypass_filtering = 1;
        config.options.no_fancy_upsampling = 1;
        config.options.use_scaling = 1;
        config.options.scaled_width = bitmap->StoredWidth();
        config.options.scaled_height = bitmap->StoredHeight();
    }
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = static_cast<uint8_t*>(bitmap->Bits());
    config.output.u.RGBA.stride = bitmap->BytesPerRow();
    config.output.u.RGBA.size = size_t(bitmap->BitsLength());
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

static status_t DecodeFirstFrame(const uint8* data, size_t size, BBitmap* bitmap)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return B_ERROR;
    options.color_mode = MODE_BGRA;
    options.use_threads = 0; // we decode many files at once; one thread each is the better use of the cores
    const WebPData webp_data = {data, size};
    std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&webp_data, &options));
    if (!decoder)
        return B_ILLEGAL_DATA;
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info))
        return B_ILLEGAL_DATA;
    const BRect bounds = bitmap->Bounds();
    if (int64(info.canvas_width) != int64(bounds.IntegerWidth()) + 1
        || int64(info.canvas_height) != int64(bounds.IntegerHeight()) + 1)
        return B_ILLEGAL_DATA;
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || canvas == nullptr)
        return B_ILLEGAL_DATA;
    std::memcpy(bitmap->Bits(), canvas, size_t(bitmap->BitsLength()));
    return B_OK;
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
    if (status_t s = AllocateBitmap(features.width, features.height, alpha ? B_RGBA32 : B_RGB32, &bitmap);
        s != B_OK)
        return s;
    const status_t status = features.has_animation ? DecodeFirstFrame(data, size, bitmap.get())
                                                   : DecodeStill(data, size, bitmap.get());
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
    // An animation's first frame is composed on the canvas at full size; the scaler only serves stills.
    if (features.has_animation || (stored_width == features.width && stored_height == features.height))
        return Translator::DecodeThumbnail(data, size, box_width, box_height, _bitmap);
    std::unique_ptr<BBitmap> bitmap;
    if (status_t s = AllocateBitmap(features.width, features.height, features.has_alpha ? B_RGBA32 : B_RGB32,
                                    &bitmap, stored_width, stored_height);
        s != B_OK)
        return s;
    if (status_t s = DecodeStill(data, size, bitmap.get()); s != B_OK)
        return s;
    *_bitmap = std::move(bitmap);
    return B_OK;
}
