// The view-accepting half of BBitmap: views that draw into a bitmap, in the calling thread.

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
                const uint8* in = bits.get() + size_t(y) * size_t(bytes_per_row);
                uint8* out = surface->Bits() + size_t(y) * size_t(surface->BytesPerRow());
                for (int32 x = 0; x < width; x++, in += 4, out += 4) {
                    uint8 a;
                    uint8 r;
                    uint8 g;
                    uint8 b;
                    if (space == B_RGB32_BIG || space == B_RGBA32_BIG) {
                        a = space == B_RGB32_BIG ? 255 : in[0];
                        r = in[1];
                        g = in[2];
                        b = in[3];
                    } else {
                        b = in[0];
                        g = in[1];
                        r = in[2];
                        a = in[3];
                    }
                    out[0] = uint8(b * a / 255);
                    out[1] = uint8(g * a / 255);
                    out[2] = uint8(r * a / 255);
                    out[3] = a;
                }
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
    for (int32 y = 0; y < height; y++) {
        const uint8* in = surface->Bits() + size_t(y) * size_t(surface->BytesPerRow());
        uint8* out = bits.get() + size_t(y) * size_t(bytes_per_row);
        for (int32 x = 0; x < width; x++, in += 4, out += 4) {
            uint8 a = in[3];
            // Cairo keeps colour multiplied by alpha; the kits' layouts keep it straight.
            auto straight = [a](uint8 c) { return a == 0 ? uint8(0) : uint8((c * 255 + a / 2) / a); };
            uint8 b = straight(in[0]);
            uint8 g = straight(in[1]);
            uint8 r = straight(in[2]);
            if (space == B_RGB32_BIG || space == B_RGBA32_BIG) {
                out[0] = space == B_RGB32_BIG ? 255 : a;
                out[1] = r;
                out[2] = g;
                out[3] = b;
            } else {
                out[0] = b;
                out[1] = g;
                out[2] = r;
                out[3] = a;
            }
        }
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
