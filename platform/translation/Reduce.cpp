#include "platform/translation/Reduce.h"

#include "platform/display/ImageSurface.h"
#include "platform/display/Painter.h"
#include "platform/display/PixelConvert.h"
#include "platform/interface/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <new>

void ThumbnailStoreSize(int32 width, int32 height, int32 box_width, int32 box_height, int32* _stored_width,
                        int32* _stored_height)
{
    *_stored_width = width;
    *_stored_height = height;
    if (width < 1 || height < 1 || box_width < 1 || box_height < 1)
        return;
    // The scale a view fits the picture into the box with: the tighter of the two sides.
    const double scale = std::min(double(box_width) / width, double(box_height) / height);
    const double kept = scale * kThumbnailOversample;
    // A store of more than two thirds of the picture saves too little to resample it for; this is also
    // where ReduceForThumbnail keeps a store as it is.
    if (kept * 3 >= 2)
        return;
    *_stored_width = std::clamp(int32(std::ceil(width * kept)) + 1, int32(1), width);
    *_stored_height = std::clamp(int32(std::ceil(height * kept)) + 1, int32(1), height);
}

status_t ReduceBitmap(const BBitmap& picture, int32 stored_width, int32 stored_height,
                      std::unique_ptr<BBitmap>* _reduced)
{
    if (!picture.IsValid())
        return B_BAD_VALUE;
    const color_space space = picture.ColorSpace();
    std::unique_ptr<BBitmap> reduced(new (std::nothrow)
                                         BBitmap(picture.Bounds(), space, stored_width, stored_height));
    if (!reduced)
        return B_NO_MEMORY;
    if (status_t s = reduced->InitCheck(); s != B_OK)
        return s;

    BitmapPixels pixels;
    pixels.bits = static_cast<const uint8*>(picture.Bits());
    pixels.width = picture.StoredWidth();
    pixels.height = picture.StoredHeight();
    pixels.bytes_per_row = picture.BytesPerRow();
    pixels.space = space;
    const BRect from(0, 0, float(pixels.width - 1), float(pixels.height - 1));
    const BRect to(0, 0, float(stored_width - 1), float(stored_height - 1));

    // An opaque picture is drawn straight into the store, which is Cairo's own opaque layout; one with
    // alpha onto a transparent surface, whose premultiplied pixels are then turned back to straight alpha.
    std::unique_ptr<ImageSurface> surface;
    const bool direct = space == B_RGB32;
    status_t status = direct ? ImageSurface::Wrap(static_cast<uint8*>(reduced->Bits()), stored_width,
                                                  stored_height, reduced->BytesPerRow(), &surface)
                             : ImageSurface::Create(stored_width, stored_height, &surface);
    if (status != B_OK)
        return status;
    {
        Painter painter(surface.get());
        if (status = painter.DrawBitmap(pixels, from, to); status != B_OK)
            return status;
        painter.Flush();
    }
    if (!direct) {
        for (int32 y = 0; y < stored_height; y++) {
            const auto* row = reinterpret_cast<const uint32_t*>(surface->Bits()
                                                                + size_t(y) * size_t(surface->BytesPerRow()));
            ConvertFromNative(
                row, space, static_cast<uint8*>(reduced->Bits()) + size_t(y) * size_t(reduced->BytesPerRow()),
                stored_width);
        }
    }
    *_reduced = std::move(reduced);
    return B_OK;
}
