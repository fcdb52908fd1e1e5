// The view-accepting half of BBitmap: views that draw into a bitmap, in the calling thread.

#include "platform/display/PixelConvert.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/View.h"
#include "platform/interface/ViewHost.h"

#include <cstring>

// A copy of a reduced bitmap is reduced the same way, and so accepts no views whatever was asked.
BBitmap::BBitmap(const BBitmap* source, bool accepts, bool /*need_contiguous*/)
{
    if (source == nullptr || source->status != B_OK) {
        status = B_BAD_VALUE;
        return;
    }
    if (source->IsReduced())
        Init(source->bounds, source->space, false, source->width, source->height);
    else
        Init(source->bounds, source->space, accepts, 0, 0);
    if (status == B_OK)
        std::memcpy(bits.get(), source->bits.get(), size_t(bits_length));
}

ViewHost* BBitmap::Host()
{
    if (host != nullptr || !accepts_views || status != B_OK)
        return host.get();
    if (space == B_RGB32) {
        // Cairo draws straight into the bitmap: its bytes are Cairo's opaque layout.
        host = std::make_unique<ViewHost>(bits.get(), width, height, bytes_per_row);
    } else {
        // Other layouts are drawn on a surface of the host's own and copied over on each Sync.
        host = std::make_unique<ViewHost>(nullptr, bounds);
        if (ImageSurface* surface = host->Surface(); surface != nullptr) {
            surface->Flush();
            for (int32 y = 0; y < height; y++) {
                ConvertToNative(
                    bits.get() + size_t(y) * size_t(bytes_per_row), space,
                    reinterpret_cast<uint32_t*>(surface->Bits() + size_t(y) * size_t(surface->BytesPerRow())),
                    width);
            }
            surface->MarkDirty();
        }
    }
    host->bitmap = this;
    return host.get();
}

void BBitmap::TakeDrawing()
{
    if (host == nullptr || space == B_RGB32 || host->Surface() == nullptr)
        return;
    ImageSurface* surface = host->Surface();
    // Cairo keeps colour multiplied by alpha; the kits' layouts keep it straight.
    for (int32 y = 0; y < height; y++) {
        ConvertFromNative(
            reinterpret_cast<const uint32_t*>(surface->Bits() + size_t(y) * size_t(surface->BytesPerRow())),
            space, bits.get() + size_t(y) * size_t(bytes_per_row), width);
    }
}

void BBitmap::AddChild(BView* view)
{
    if (ViewHost* views = Host(); views != nullptr)
        views->Top()->AddChild(view);
}

bool BBitmap::RemoveChild(BView* view)
{
    return host != nullptr && host->Top()->RemoveChild(view);
}

int32 BBitmap::CountChildren() const
{
    return host != nullptr ? host->Top()->CountChildren() : 0;
}

BView* BBitmap::ChildAt(int32 index) const
{
    return host != nullptr ? host->Top()->ChildAt(index) : nullptr;
}

BView* BBitmap::FindView(const char* name) const
{
    return host != nullptr ? host->Find(name) : nullptr;
}

bool BBitmap::Lock()
{
    return locker.Lock();
}

void BBitmap::Unlock()
{
    locker.Unlock();
}
