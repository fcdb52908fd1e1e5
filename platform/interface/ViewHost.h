#pragma once

// What views are attached to: a window's or a bitmap's drawing surface, the index of its views by
// name, the keyboard focus and what needs drawing. Private to the interface kit.

#include "platform/display/ImageSurface.h"
#include "platform/display/Painter.h"
#include "platform/support/Rect.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class BBitmap;
class BView;
class BWindow;

class ViewHost {
public:
    // A host for a window (drawn by its thread and presented) or, with window null, for a bitmap's
    // memory (drawn at once, in the calling thread).
    ViewHost(BWindow* window, BRect bounds);
    ViewHost(uint8* bits, int32 width, int32 height, int32 bytes_per_row);
    ~ViewHost();

    BView* Top() const { return top.get(); }
    BWindow* Window() const { return window; }
    Painter* GetPainter() const { return painter.get(); }
    ImageSurface* Surface() const { return surface.get(); }
    status_t Resize(int32 width, int32 height);

    void Register(BView* view);
    void Unregister(BView* view);
    BView* Find(const char* name) const;

    BView* focus = nullptr;
    // For a bitmap's host: the bitmap, which takes what was drawn on each Sync.
    BBitmap* bitmap = nullptr;
    void Synced();

    // Areas (host coordinates) to redraw, and areas already painted that the display server has
    // not been given yet.
    std::vector<BRect> invalid;
    std::vector<BRect> painted;
    // While an update runs: the area it draws, which every drawing call is clipped to.
    bool updating = false;
    BRect update_area;

    void Invalidate(BRect rect);
    void Painted(BRect rect);

private:
    BWindow* window;
    std::unique_ptr<ImageSurface> surface;
    std::unique_ptr<Painter> painter;
    std::unique_ptr<BView> top;
    std::unordered_multimap<std::string, BView*> names;
};
