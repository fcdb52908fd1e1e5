#include "platform/display/Painter.h"

#include "platform/display/AreaAverage.h"
#include "platform/display/DisplayTypes.h"
#include "platform/display/ImageSurface.h"
#include "platform/display/PixelConvert.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

Painter::Painter(ImageSurface* surface)
    : surface(surface)
    , cr(cairo_create(surface->CairoSurface()))
{
}

Painter::~Painter()
{
    cairo_destroy(cr);
}

void Painter::SetOrigin(BPoint new_origin)
{
    origin = new_origin;
    cairo_identity_matrix(cr);
    cairo_translate(cr, origin.x, origin.y);
}

void Painter::SetClipping(const BRect* rects, int32 count)
{
    // The clip path is taken in user space, so set it with no translation: the rectangles are surface pixels.
    cairo_reset_clip(cr);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    for (int32 i = 0; i < count; i++) {
        PixelRect rect = PixelRectFromBRect(rects[i]);
        if (!rect.IsEmpty())
            cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    }
    // An empty path clips everything away, which is what an empty visible region means.
    cairo_clip(cr);
    cairo_translate(cr, origin.x, origin.y);
}

void Painter::ClearClipping()
{
    cairo_reset_clip(cr);
}

void Painter::SetSource(PaintColor color)
{
    const rgb_color& c = color == PaintColor::High ? high : low;
    cairo_set_source_rgb(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0);
}

void Painter::FillPixels(PixelRect rect)
{
    // Cairo's paths are 24.8 fixed point: a rectangle thousands of times the surface's size would wrap. Cut
    // it to the surface (a pixel of slack keeps edges exact) in drawing coordinates first.
    PixelRect reach = Reach();
    rect = rect.Intersect(reach);
    if (rect.IsEmpty())
        return;
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(cr);
}

PixelRect Painter::Reach() const
{
    int32 x = int32(std::floor(std::clamp(-origin.x, -1e8f, 1e8f))) - 1;
    int32 y = int32(std::floor(std::clamp(-origin.y, -1e8f, 1e8f))) - 1;
    return PixelRect{x, y, surface->Width() / surface->Scale() + 2, surface->Height() / surface->Scale() + 2};
}

void Painter::FillRect(BRect rect, PaintColor color)
{
    PixelRect pixels = PixelRectFromBRect(rect);
    if (pixels.IsEmpty())
        return;
    SetSource(color);
    FillPixels(pixels);
}

void Painter::StrokeRect(BRect rect, PaintColor color)
{
    PixelRect p = PixelRectFromBRect(rect);
    if (p.IsEmpty())
        return;
    SetSource(color);
    // Four runs of whole pixels rather than a stroked path: exact, whatever the antialiasing.
    FillPixels(PixelRect{p.x, p.y, p.width, 1});
    if (p.height > 1)
        FillPixels(PixelRect{p.x, p.y + p.height - 1, p.width, 1});
    if (p.height > 2) {
        FillPixels(PixelRect{p.x, p.y + 1, 1, p.height - 2});
        if (p.width > 1)
            FillPixels(PixelRect{p.x + p.width - 1, p.y + 1, 1, p.height - 2});
    }
}

void Painter::StrokeLine(BPoint from, BPoint to, PaintColor color)
{
    if (from.x == to.x || from.y == to.y) {
        FillRect(BRect(std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x),
                       std::max(from.y, to.y)),
                 color);
        return;
    }
    // From pixel centre to pixel centre, without antialiasing, like the classic look's lines: the pixels
    // whose centres the one-pixel stroke covers. Square caps take in the end pixels and nothing beyond them.
    SetSource(color);
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_move_to(cr, std::floor(from.x + 0.5) + 0.5, std::floor(from.y + 0.5) + 0.5);
    cairo_line_to(cr, std::floor(to.x + 0.5) + 0.5, std::floor(to.y + 0.5) + 0.5);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void Painter::DrawString(std::string_view bytes, BPoint baseline, const FontSpec& font)
{
    SetSource(PaintColor::High);
    TextRenderer::Draw(cr, font, bytes, baseline.x, baseline.y);
}

// True when the pixels can be given to Cairo as they are: B_RGB32 is Cairo's RGB24 layout.
static bool CairoCanBorrow(const BitmapPixels& bitmap)
{
    return bitmap.space == B_RGB32 && bitmap.bytes_per_row % 4 == 0
           && reinterpret_cast<uintptr_t>(bitmap.bits) % 4 == 0;
}

status_t Painter::DrawBitmap(const BitmapPixels& bitmap, BRect source, BRect destination)
{
    if (bitmap.bits == nullptr || bitmap.width <= 0 || bitmap.height <= 0
        || !IsDrawableColorSpace(bitmap.space) || bitmap.bytes_per_row / 4 < bitmap.width)
        return B_BAD_VALUE;
    PixelRect from = PixelRectFromBRect(source).Intersect(PixelRect{0, 0, bitmap.width, bitmap.height});
    // The destination in device pixels. On a store at a desktop's scale its edges are rounded to units, as
    // at a scale of 1, unless the bitmap is drawn one pixel to one device pixel: then to device pixels, so
    // that such a picture keeps its pixels when it starts or ends inside a unit.
    const int64 scale = surface->Scale();
    const float fscale = float(scale);
    auto device_size = [&](float from_edge, float to_edge) { return (to_edge + 1 - from_edge) * fscale; };
    const bool one_to_one =
        scale > 1 && from.width > 0 && from.height > 0
        && std::fabs(device_size(destination.left, destination.right) - float(from.width)) < 1e-3f
        && std::fabs(device_size(destination.top, destination.bottom) - float(from.height)) < 1e-3f;
    // Units to device pixels, within what the fixed-point paths below can take.
    auto in_device_pixels = [scale](const PixelRect& r) {
        auto times = [scale](int32 v) {
            return int32(std::clamp<int64>(int64(v) * scale, -(int64(1) << 30), int64(1) << 30));
        };
        return PixelRect{times(r.x), times(r.y), times(r.width), times(r.height)};
    };
    const PixelRect to = one_to_one
                             ? PixelRectFromBRect(BRect(destination.left * fscale, destination.top * fscale,
                                                        (destination.right + 1) * fscale - 1,
                                                        (destination.bottom + 1) * fscale - 1))
                             : in_device_pixels(PixelRectFromBRect(destination));
    if (from.IsEmpty() || to.IsEmpty())
        return B_OK;

    // The clip is cut to the surface (paths are fixed point and would wrap); the mapping uses the whole
    // rectangle.
    PixelRect visible = to.Intersect(in_device_pixels(Reach()));
    if (visible.IsEmpty())
        return B_OK;

    const uint8* first = bitmap.bits + size_t(from.y) * size_t(bitmap.bytes_per_row) + size_t(from.x) * 4;
    cairo_surface_t* image;
    // Converted pixels live here until Cairo is done with them; per thread, so repeated draws reuse it.
    thread_local std::vector<uint32_t> converted;
    thread_local std::vector<uint32_t> reduced;
    // The source rectangle in Cairo's premultiplied native words.
    auto convert = [&] {
        converted.resize(size_t(from.width) * size_t(from.height));
        for (int32 y = 0; y < from.height; y++) {
            ConvertToNative(first + size_t(y) * size_t(bitmap.bytes_per_row), bitmap.space,
                            converted.data() + size_t(y) * size_t(from.width), from.width);
        }
    };
    // A reduction is averaged here, exactly, to the destination's pixels, and then copied one to one:
    // Cairo's GOOD filter samples large reductions coarsely and takes several times as long.
    // The destination is in device pixels (scale x scale of them a unit on a store at a desktop's scale):
    // the reduction is to those, so a picture of the device size is drawn one pixel to one pixel.
    const int64 device_width = to.width;
    const int64 device_height = to.height;
    const bool reduce = device_width <= from.width && device_height <= from.height
                        && (device_width < from.width || device_height < from.height);
    const cairo_format_t format = HasAlpha(bitmap.space) ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    if (reduce) {
        const uint8* pixels = first;
        int32 stride = bitmap.bytes_per_row;
        AlphaForm form = bitmap.space == B_RGB32 ? AlphaForm::Opaque : AlphaForm::Straight;
        if (bitmap.space != B_RGB32 && bitmap.space != B_RGBA32) { // the big-endian layouts
            convert();
            pixels = reinterpret_cast<const uint8*>(converted.data());
            stride = from.width * 4;
            form = AlphaForm::Premultiplied;
        }
        const int32 width = int32(device_width);
        const int32 height = int32(device_height);
        reduced.resize(size_t(width) * size_t(height));
        if (status_t s = AreaAverage(pixels, from.width, from.height, stride, form,
                                     reinterpret_cast<uint8*>(reduced.data()), width, height, width * 4,
                                     AlphaForm::Premultiplied);
            s != B_OK)
            return s;
        image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(reduced.data()), format,
                                                    width, height, width * 4);
    } else if (CairoCanBorrow(bitmap)) {
        image = cairo_image_surface_create_for_data(const_cast<uint8*>(first), CAIRO_FORMAT_RGB24, from.width,
                                                    from.height, bitmap.bytes_per_row);
    } else {
        convert();
        image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(converted.data()),
                                                    format, from.width, from.height, from.width * 4);
    }
    if (cairo_status_t status = cairo_surface_status(image); status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        // Cairo takes no image wider or taller than 32767 pixels.
        return status == CAIRO_STATUS_NO_MEMORY ? B_NO_MEMORY : B_BAD_VALUE;
    }

    // From here on in units again: the device pixels' edges are multiples of 1 / scale.
    const double unit = 1.0 / double(scale);
    cairo_save(cr);
    cairo_rectangle(cr, visible.x * unit, visible.y * unit, visible.width * unit, visible.height * unit);
    cairo_clip(cr);
    cairo_translate(cr, to.x * unit, to.y * unit);
    if (!reduce)
        cairo_scale(cr, double(to.width) * unit / from.width, double(to.height) * unit / from.height);
    else if (scale != 1)
        cairo_scale(cr, unit, unit);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    // GOOD interpolates when enlarging (a reduction is already at the destination's size, and copies).
    // PAD keeps the edges from fading into transparent black outside the source rectangle.
    cairo_pattern_set_filter(pattern, reduce ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
    // Drawing is synchronous for image surfaces, but Cairo may keep a reference to the source in a snapshot;
    // finishing the surface detaches it from the pixels, which may change or go once this returns.
    cairo_surface_finish(image);
    cairo_surface_destroy(image);
    // A thread that once converted a whole photo should not hold on to its size for ever.
    constexpr size_t kKeptPixels = 1 << 20;
    if (converted.capacity() > kKeptPixels)
        std::vector<uint32_t>().swap(converted);
    if (reduced.capacity() > kKeptPixels)
        std::vector<uint32_t>().swap(reduced);
    return B_OK;
}

void Painter::Flush()
{
    surface->Flush();
}
