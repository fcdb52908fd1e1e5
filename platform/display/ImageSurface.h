#pragma once

#include "platform/support/SupportDefs.h"

#include <memory>

typedef struct _cairo_surface cairo_surface_t;

// A Cairo image surface of 32-bit pixels: a window's backing store (premultiplied ARGB32), or a view of a
// bitmap's memory so that a view can draw into it. Not thread-safe: one thread draws into it at a time (the
// window's thread, with the window locked).
class ImageSurface {
public:
    // A new surface of its own, cleared to transparent black.
    static status_t Create(int32 width, int32 height, std::unique_ptr<ImageSurface>* surface);
    // A surface over a B_RGB32 bitmap's memory (bytes B, G, R and one that is ignored), which the caller owns
    // and keeps alive: rows bytes_per_row apart (a multiple of 4), the pointer 4-byte aligned. Cairo takes it
    // as opaque (its RGB24), so whatever the fourth byte holds, drawing blends onto the colours as they are.
    // Bitmaps of the other colour spaces are drawn through a surface of their own and ConvertFromNative().
    static status_t Wrap(uint8* bits, int32 width, int32 height, int32 bytes_per_row,
                         std::unique_ptr<ImageSurface>* surface);
    ~ImageSurface();

    ImageSurface(const ImageSurface&) = delete;
    ImageSurface& operator=(const ImageSurface&) = delete;

    // Makes the surface's drawing units scale x scale of its pixels (cairo_surface_set_device_scale): a
    // window's store at a desktop's scale is drawn on in units and holds device pixels.
    void SetScale(int32 scale);
    int32 Scale() const { return scale; }
    // In pixels, whatever the scale.
    int32 Width() const { return width; }
    int32 Height() const { return height; }
    int32 BytesPerRow() const { return bytes_per_row; }
    // Call Flush() before reading the bits and MarkDirty() after writing them directly.
    uint8* Bits() const { return bits; }
    void Flush();
    void MarkDirty();
    cairo_surface_t* CairoSurface() const { return surface; }

private:
    explicit ImageSurface(cairo_surface_t* surface);
    // Takes the reference; fails, destroying it, when Cairo could not make the surface.
    static status_t Adopt(cairo_surface_t* cairo, std::unique_ptr<ImageSurface>* surface);

    cairo_surface_t* surface; // owned reference
    uint8* bits;
    int32 width;
    int32 height;
    int32 bytes_per_row;
    int32 scale = 1;
};
