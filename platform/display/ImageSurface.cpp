/*
 * Owns one Cairo image surface and caches its pointer, size and stride. Create and Wrap check
 * their arguments and hand Cairo's result to Adopt, the only place that constructs an
 * ImageSurface. Direct access to the pixels goes between Flush and MarkDirty.
 */
#include "platform/display/ImageSurface.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>

// Cairo's own limit is 32767 on each side; anything larger is refused before it reaches it.
static constexpr int32 kMaxSide = 32767;

ImageSurface::ImageSurface(cairo_surface_t* surface)
    : surface(surface)
    , bits(cairo_image_surface_get_data(surface))
    , width(cairo_image_surface_get_width(surface))
    , height(cairo_image_surface_get_height(surface))
    , bytes_per_row(cairo_image_surface_get_stride(surface))
{
}

ImageSurface::~ImageSurface()
{
    cairo_surface_destroy(surface);
}

status_t ImageSurface::Adopt(cairo_surface_t* cairo, std::unique_ptr<ImageSurface>* surface)
{
    // Cairo reports failure through a surface in an error state, not a null pointer, so the status
    // must be read before the constructor asks for data and size.
    cairo_status_t status = cairo_surface_status(cairo);
    if (status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(cairo);
        return status == CAIRO_STATUS_NO_MEMORY ? B_NO_MEMORY : B_BAD_VALUE;
    }
    surface->reset(new ImageSurface(cairo));
    return B_OK;
}

status_t ImageSurface::Create(int32 width, int32 height, std::unique_ptr<ImageSurface>* surface)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return B_BAD_VALUE;
    // Cairo clears a new image surface.
    return Adopt(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), surface);
}

status_t ImageSurface::Wrap(uint8* bits, int32 width, int32 height, int32 bytes_per_row,
                            std::unique_ptr<ImageSurface>* surface)
{
    // The stride is compared in pixels: at width 100 it must be at least 400 bytes. This also
    // refuses negative strides.
    if (bits == nullptr || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide
        || bytes_per_row % 4 != 0 || bytes_per_row / 4 < width || reinterpret_cast<uintptr_t>(bits) % 4 != 0)
        return B_BAD_VALUE;
    return Adopt(cairo_image_surface_create_for_data(bits, CAIRO_FORMAT_RGB24, width, height, bytes_per_row),
                 surface);
}

void ImageSurface::Flush()
{
    cairo_surface_flush(surface);
}

void ImageSurface::MarkDirty()
{
    cairo_surface_mark_dirty(surface);
}

void ImageSurface::SetScale(int32 new_scale)
{
    // Values below 1 become 1, so Painter can divide by the scale.
    scale = std::max<int32>(1, new_scale);
    cairo_surface_set_device_scale(surface, scale, scale);
}
