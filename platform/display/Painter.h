#pragma once

#include "platform/display/DisplayTypes.h"
#include "platform/display/TextRenderer.h"
#include "platform/support/GraphicsDefs.h"
#include "platform/support/Point.h"
#include "platform/support/Rect.h"
#include "platform/support/SupportDefs.h"

#include <string_view>

class ImageSurface;
typedef struct _cairo cairo_t;

// Which of the two current colours a shape is painted with (the kits' B_SOLID_HIGH and B_SOLID_LOW).
enum class PaintColor : uint8 { High, Low };

// Pixels to draw from: a bitmap's memory as the kits lay it out.
struct BitmapPixels {
    const uint8* bits = nullptr;
    int32 width = 0;
    int32 height = 0;
    int32 bytes_per_row = 0;
    color_space space = B_RGB32; // B_RGB32, B_RGBA32 (straight alpha), B_RGB32_BIG or B_RGBA32_BIG
};

// Draws on an ImageSurface in the kits' coordinates. A BRect covers the pixels l..r and t..b inclusive:
// FillRect(BRect(0, 0, 9, 9)) fills 10 x 10 pixels and StrokeRect of the same rectangle paints that area's
// outer ring of pixels. Edges that are not whole numbers are rounded to the nearest pixel edge.
//
// The origin is where the coordinates' (0, 0) falls on the surface (a view's position, less its scrolling);
// the clipping is a list of rectangles in surface pixels, independent of the origin. Colours paint opaque, as
// the kits' default copy mode does; bitmaps blend by their alpha, so the background shows through
// transparency.
//
// One thread uses a painter at a time; painters on different surfaces may draw in parallel.
class Painter {
public:
    explicit Painter(ImageSurface* surface); // borrowed: the surface must outlive the painter
    ~Painter();

    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    void SetOrigin(BPoint origin);
    BPoint Origin() const { return origin; }
    // Only the given rectangles (surface coordinates, inclusive) are drawn on from now on; none means
    // nothing.
    void SetClipping(const BRect* rects, int32 count);
    void ClearClipping();

    void SetHighColor(rgb_color color) { high = color; }
    void SetLowColor(rgb_color color) { low = color; }
    rgb_color HighColor() const { return high; }
    rgb_color LowColor() const { return low; }

    void FillRect(BRect rect, PaintColor color = PaintColor::High);
    void StrokeRect(BRect rect, PaintColor color = PaintColor::High);
    // A one-pixel line from the pixel at `from` to the pixel at `to`, both included.
    void StrokeLine(BPoint from, BPoint to, PaintColor color = PaintColor::High);
    // Text in the high colour with its baseline's left end at `baseline`.
    void DrawString(std::string_view bytes, BPoint baseline, const FontSpec& font);
    // Maps the source rectangle of the bitmap (its pixel coordinates, inclusive) onto the destination,
    // scaling with a filter that averages when it reduces. Fails with B_BAD_VALUE for an unknown colour space
    // or pixels that do not fit their description, drawing nothing.
    status_t DrawBitmap(const BitmapPixels& bitmap, BRect source, BRect destination);

    // Finishes drawing, so that the surface's bits may be read (for a present).
    void Flush();

private:
    void SetSource(PaintColor color);
    void FillPixels(PixelRect rect);
    PixelRect Reach() const; // the surface in drawing coordinates, a pixel larger on each side

    ImageSurface* surface; // borrowed
    cairo_t* cr;           // owned
    BPoint origin;
    rgb_color high = make_color(0, 0, 0);
    rgb_color low = make_color(255, 255, 255);
};
