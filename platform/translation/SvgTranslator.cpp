#include "platform/translation/SvgTranslator.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/ImageLimits.h"
#include "platform/translation/Reduce.h"

#include <cairo.h>

#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

// Limits, checked on the text before librsvg parses it. librsvg 2.54 stops by itself at a million loaded
// elements and at half a million elements referenced while rendering (so a tree of <use> that multiplies
// gives an error after a second or two, and a <use> of its own ancestor is refused at once), and libxml2
// refuses nesting deeper than 256 and entity expansion bombs. A million elements still costs librsvg about
// 1.7 GiB and five seconds before it gives up, so the text is refused before that:
// - more than kMaxSvgElements start tags, or more than kMaxSvgBytes of text;
// - an entity whose value holds markup: the only way the text's tag count could understate the tree.
// What librsvg holds while parsing and rendering grows with the elements; each is reserved at
// kSvgBytesPerElement beside the bitmap, with room for a group's or filter's intermediate surfaces.
static constexpr size_t kMaxSvgBytes = size_t(32) << 20;
static constexpr size_t kMaxSvgElements = 100000;
static constexpr size_t kSvgBytesPerElement = 2048;
// The longest side a drawing is shown at. A drawing's size is a declaration, not pixels stored anywhere: one
// that declares more is shown scaled down to this, its proportions kept, and the picture's size says so.
static constexpr double kMaxSvgSide = 8192;
// A drawing whose size is given in physical units (mm, in, pt) is sized at this resolution, librsvg's own.
static constexpr double kSvgDpi = 96;

// External files and the network: the handle is made from the bytes with no base file, and librsvg resolves
// an href (an image, a <use> of another document, a stylesheet) only against a base, so every reference
// but a data: URL inside the document fails. XML external entities are not loaded by librsvg at all.
// The handle's flags leave libxml2's safety limits on (no RSVG_HANDLE_FLAG_UNLIMITED).

namespace {

struct HandleDeleter {
    void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleDeleter>;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// A loaded drawing and the size it is shown at.
struct Drawing {
    Handle handle;
    int32 width = 0;
    int32 height = 0;
    size_t elements = 0;
};

} // namespace

static bool StartsWith(std::string_view text, size_t at, std::string_view prefix)
{
    return text.size() >= at + prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

// The start of the root element, past the prolog, or npos when the prolog is not an SVG document's.
static size_t RootStart(std::string_view text)
{
    size_t at = StartsWith(text, 0, "\xef\xbb\xbf") ? 3 : 0;
    for (;;) {
        while (at < text.size()
               && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            at++;
        size_t end;
        if (StartsWith(text, at, "<?"))
            end = text.find("?>", at);
        else if (StartsWith(text, at, "<!--"))
            end = text.find("-->", at);
        else if (StartsWith(text, at, "<!DOCTYPE svg") || StartsWith(text, at, "<!DOCTYPE SVG")) {
            // An internal subset in brackets may hold '>' of its own.
            const size_t bracket = text.find('[', at);
            const size_t close = text.find('>', at);
            end = bracket != std::string_view::npos && bracket < close ? text.find("]", bracket) : close;
        } else
            return at;
        if (end == std::string_view::npos)
            return std::string_view::npos;
        at = text.find('>', end);
        if (at == std::string_view::npos)
            return at;
        at++;
    }
}

bool SvgTranslator::Sniff(const uint8* data, size_t size) const
{
    const std::string_view text(reinterpret_cast<const char*>(data), std::min(size, kSvgSniffBytes));
    const size_t root = RootStart(text);
    if (root == std::string_view::npos || !StartsWith(text, root, "<svg") || text.size() < root + 5)
        return false;
    const char next = text[root + 4];
    return next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '>' || next == '/';
}

// Counts the start tags of the text (an upper bound of its elements); B_NO_MEMORY when over the limits, or
// when an entity could add elements the count does not see.
static status_t CheckText(const uint8* data, size_t size, size_t* _elements)
{
    if (size > kMaxSvgBytes)
        return B_NO_MEMORY;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t elements = 0;
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (at + 1 < size && text[at + 1] != '/' && text[at + 1] != '!' && text[at + 1] != '?')
            elements++;
        if (StartsWith(text, at, "<!ENTITY")) {
            const size_t end = text.find('>', at);
            if (end == std::string_view::npos
                || text.substr(at + 1, end - at - 1).find('<') != std::string_view::npos)
                return B_NOT_ALLOWED;
            // An entity's value may hold "&lt;" and other references that become markup when expanded.
            if (text.substr(at, end - at).find('&') != std::string_view::npos)
                return B_NOT_ALLOWED;
        }
    }
    if (elements > kMaxSvgElements)
        return B_NO_MEMORY;
    *_elements = elements;
    return B_OK;
}

// Parses the document and works out the size it is shown at: its width and height in pixels, or its
// viewBox's when it gives none (or percentages), scaled down to kMaxSvgSide.
static status_t LoadDrawing(const uint8* data, size_t size, Drawing* drawing)
{
    if (size == 0)
        return B_ILLEGAL_DATA;
    if (status_t s = CheckText(data, size, &drawing->elements); s != B_OK)
        return s;
    GInputStream* stream = g_memory_input_stream_new_from_data(data, gssize(size), nullptr);
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_stream_sync(stream, nullptr /* no base: nothing outside */,
                                                          RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    g_object_unref(stream);
    if (handle == nullptr) {
        g_clear_error(&error);
        return B_ILLEGAL_DATA;
    }
    drawing->handle.reset(handle);
    rsvg_handle_set_dpi(handle, kSvgDpi);
    double width = 0;
    double height = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
        gboolean has_width, has_height, has_viewbox;
        RsvgLength length_width, length_height;
        RsvgRectangle viewbox;
        rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &length_width, &has_height, &length_height,
                                             &has_viewbox, &viewbox);
        if (!has_viewbox)
            return B_ILLEGAL_DATA;
        width = viewbox.width;
        height = viewbox.height;
    }
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        return B_ILLEGAL_DATA;
    const double scale = std::min(1.0, kMaxSvgSide / std::max(width, height));
    drawing->width = int32(std::max(1.0, std::round(width * scale)));
    drawing->height = int32(std::max(1.0, std::round(height * scale)));
    return CheckBitmapSize(drawing->width, drawing->height);
}

// Renders the drawing over the bitmap's whole store, then turns Cairo's premultiplied pixels into the
// straight alpha of B_RGBA32.
static status_t Render(const Drawing& drawing, BBitmap* bitmap)
{
    const int32 width = bitmap->StoredWidth();
    const int32 height = bitmap->StoredHeight();
    if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) != bitmap->BytesPerRow())
        return B_ERROR;
    auto* pixels = static_cast<uint8*>(bitmap->Bits());
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_image_surface_create_for_data(
        pixels, CAIRO_FORMAT_ARGB32, width, height, bitmap->BytesPerRow()));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return B_NO_MEMORY;
    {
        std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
        const RsvgRectangle viewport = {0, 0, double(width), double(height)};
        GError* error = nullptr;
        const bool rendered = rsvg_handle_render_document(drawing.handle.get(), cr.get(), &viewport, &error);
        g_clear_error(&error);
        if (!rendered)
            return B_ILLEGAL_DATA;
    }
    cairo_surface_flush(surface.get());
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; i++) {
        uint8* p = pixels + i * 4;
        const uint32 alpha = p[3];
        if (alpha != 0 && alpha != 255) {
            for (int c = 0; c < 3; c++)
                p[c] = uint8(std::min<uint32>(255, (p[c] * 255 + alpha / 2) / alpha));
        }
    }
    return B_OK;
}

static status_t RenderAt(const uint8* data, size_t size, int32 box_width, int32 box_height,
                         std::unique_ptr<BBitmap>* _bitmap)
{
    Drawing drawing;
    if (status_t s = LoadDrawing(data, size, &drawing); s != B_OK)
        return s;
    int32 stored_width = 0;
    int32 stored_height = 0;
    if (box_width > 0)
        ThumbnailStoreSize(drawing.width, drawing.height, box_width, box_height, &stored_width,
                           &stored_height);
    const int64 shown =
        box_width > 0 ? int64(stored_width) * stored_height : int64(drawing.width) * drawing.height;
    // librsvg's tree, and up to two intermediate surfaces of the output's size for groups and filters.
    const size_t decoder_bytes = drawing.elements * kSvgBytesPerElement + size * 4 + size_t(shown) * 8;
    std::unique_ptr<BBitmap> bitmap;
    if (status_t s = AllocateBitmap(drawing.width, drawing.height, B_RGBA32, &bitmap, stored_width,
                                    stored_height, decoder_bytes);
        s != B_OK)
        return s;
    if (status_t s = Render(drawing, bitmap.get()); s != B_OK)
        return s;
    *_bitmap = std::move(bitmap);
    return B_OK;
}

const char* SvgTranslator::Name() const
{
    return "SVG";
}

status_t SvgTranslator::ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const
{
    Drawing drawing;
    if (status_t s = LoadDrawing(data, size, &drawing); s != B_OK)
        return s;
    *_width = drawing.width;
    *_height = drawing.height;
    return B_OK;
}

status_t SvgTranslator::Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const
{
    return RenderAt(data, size, 0, 0, _bitmap);
}

status_t SvgTranslator::DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                                        std::unique_ptr<BBitmap>* _bitmap) const
{
    if (box_width < 1 || box_height < 1)
        return B_BAD_VALUE;
    return RenderAt(data, size, box_width, box_height, _bitmap);
}
