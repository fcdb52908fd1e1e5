#include "platform/interface/ViewHost.h"

#include "platform/display/DisplayServer.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/View.h"
#include "platform/interface/Window.h"

#include <cmath>

namespace {

// Past this many separate areas to redraw, they are drawn as one: the bookkeeping would cost more
// than the pixels.
constexpr size_t kMaxAreas = 16;

void AddArea(std::vector<BRect>* areas, BRect rect)
{
    for (BRect& area : *areas) {
        if (area.Contains(rect))
            return;
        if (rect.Contains(area)) {
            area = rect;
            return;
        }
    }
    areas->push_back(rect);
    if (areas->size() > kMaxAreas) {
        BRect all = areas->front();
        for (const BRect& area : *areas)
            all = all | area;
        areas->assign(1, all);
    }
}

int32 PixelsFor(float length)
{
    return std::max(1, int32(std::lround(length)) + 1);
}

// Device pixels per unit of a window's store: the display's scale. A bitmap's store has the bitmap's pixels.
int32 StoreScale(const BWindow* window)
{
    DisplayServer* server = window != nullptr ? DisplayServer::Get() : nullptr;
    return server != nullptr ? server->Scale() : 1;
}

status_t CreateStore(int32 width, int32 height, int32 scale, std::unique_ptr<ImageSurface>* surface)
{
    if (width > 32767 / scale || height > 32767 / scale)
        return B_BAD_VALUE;
    if (status_t s = ImageSurface::Create(width * scale, height * scale, surface); s != B_OK)
        return s;
    if (scale != 1)
        (*surface)->SetScale(scale);
    return B_OK;
}

} // namespace

ViewHost::ViewHost(BWindow* window, BRect bounds)
    : window(window)
    , top(std::make_unique<BView>(bounds, "top view", B_FOLLOW_ALL_SIDES, 0))
{
    (void)CreateStore(PixelsFor(bounds.Width()), PixelsFor(bounds.Height()), StoreScale(window), &surface);
    if (surface != nullptr)
        painter = std::make_unique<Painter>(surface.get());
    top->Attach(this);           // the window's own background: the panel grey
    top->SetNextHandler(window); // what no view takes goes on to the window
}

ViewHost::ViewHost(uint8* bits, int32 width, int32 height, int32 bytes_per_row)
    : window(nullptr)
    , top(std::make_unique<BView>(BRect(0, 0, float(width - 1), float(height - 1)), "top view",
                                  B_FOLLOW_ALL_SIDES, 0))
{
    (void)ImageSurface::Wrap(bits, width, height, bytes_per_row, &surface);
    if (surface != nullptr)
        painter = std::make_unique<Painter>(surface.get());
    top->SetViewColor(B_TRANSPARENT_COLOR);
    top->Attach(this);
}

ViewHost::~ViewHost()
{
    // The views go first, while the surface they might draw on in their destructors still exists.
    top->Detach();
    top.reset();
    painter.reset();
    surface.reset();
}

status_t ViewHost::Resize(int32 width, int32 height)
{
    std::unique_ptr<ImageSurface> resized;
    int32 scale = surface != nullptr ? surface->Scale() : StoreScale(window);
    if (status_t s = CreateStore(width, height, scale, &resized); s != B_OK)
        return s;
    painter.reset();
    surface = std::move(resized);
    painter = std::make_unique<Painter>(surface.get());
    invalid.assign(1, BRect(0, 0, float(width - 1), float(height - 1)));
    return B_OK;
}

void ViewHost::Register(BView* view)
{
    names.emplace(view->Name(), view);
}

void ViewHost::Unregister(BView* view)
{
    auto [first, last] = names.equal_range(view->Name());
    for (auto it = first; it != last; ++it) {
        if (it->second == view) {
            names.erase(it);
            return;
        }
    }
}

BView* ViewHost::Find(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    auto [first, last] = names.equal_range(name);
    // Of several views with one name, the one attached first answers, as a walk of the tree
    // would find it in most trees.
    BView* found = nullptr;
    for (auto it = first; it != last; ++it) {
        if (found == nullptr || it->second->sequence < found->sequence)
            found = it->second;
    }
    return found;
}

void ViewHost::Invalidate(BRect rect)
{
    AddArea(&invalid, rect);
    if (window != nullptr)
        window->ScheduleUpdate();
}

void ViewHost::Painted(BRect rect)
{
    AddArea(&painted, rect);
    if (window != nullptr)
        window->ScheduleUpdate();
}

void ViewHost::Synced()
{
    if (surface != nullptr)
        surface->Flush();
    if (bitmap != nullptr)
        bitmap->TakeDrawing();
}
