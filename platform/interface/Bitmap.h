#pragma once

#include "platform/support/GraphicsDefs.h"
#include "platform/support/Locker.h"
#include "platform/support/Rect.h"
#include "platform/support/SupportDefs.h"

#include <cstdlib>
#include <memory>

class BView;
class ViewHost;

// A rectangle of 32-bit pixels in memory. Every colour space this kit supports has four bytes per pixel:
// B_RGB32 and B_RGBA32 store B, G, R, A (B_RGB32 ignores A), B_RGB32_BIG stores A, R, G, B. B_RGBA32 is not
// premultiplied. Rows are packed (BytesPerRow() is four times the width), so a row is 4-byte aligned and the
// buffer can be handed to Cairo as it is.
//
// The pixels are zero when the bitmap is made, so a decoder that stops half-way leaves transparent black,
// never stale memory. A bitmap that fails to allocate reports it through InitCheck() and has no bits.
//
// A reduced bitmap stands for a picture of its bounds' size but stores fewer pixels: a thumbnail decoded at
// the size its box needs. Bounds() is the picture's full size, so arithmetic on sizes and the text that
// reports them stay those of the picture; Bits(), BytesPerRow() and the Stored sizes describe the store, and
// DrawBitmap maps the store onto its destination as if it were the full picture. A reduced bitmap never
// accepts views.
//
// A bitmap made to accept views takes child views that draw into it, synchronously, in the calling thread:
// lock the bitmap, add the view, draw, Sync() the view, remove it, unlock.
//
// Threads: a bitmap is a plain buffer without a lock. One thread writes it (a decoder), then it may be handed
// to another; const access from several threads at once is safe.
class BBitmap {
public:
    BBitmap(BRect bounds, color_space space, bool accepts_views = false, bool need_contiguous = false);
    // A reduced bitmap: bounds as above, stored_width x stored_height pixels in memory. Each stored side is
    // at least 1 and at most the bounds' side.
    BBitmap(BRect bounds, color_space space, int32 stored_width, int32 stored_height);
    BBitmap(const BBitmap& other); // an independent copy of the pixels
    // A copy of the source's pixels that accepts views or not, whatever the source did.
    explicit BBitmap(const BBitmap* source, bool accepts_views = false, bool need_contiguous = false);
    BBitmap& operator=(const BBitmap&) = delete;
    virtual ~BBitmap(); // out of line: one home for the vtable

    status_t InitCheck() const { return status; }
    bool IsValid() const { return status == B_OK; }

    // (0, 0, width - 1, height - 1), whatever the left-top of the rectangle the bitmap was made with.
    BRect Bounds() const { return bounds; }
    // The pixels in memory: StoredWidth() x StoredHeight(), which is the bounds' size unless reduced.
    int32 StoredWidth() const { return width; }
    int32 StoredHeight() const { return height; }
    bool IsReduced() const { return status == B_OK && (full_width != width || full_height != height); }
    void* Bits() const { return bits.get(); }
    int32 BitsLength() const { return bits_length; }
    int32 BytesPerRow() const { return bytes_per_row; }
    color_space ColorSpace() const { return space; }

    // Whether views may be attached to draw into this bitmap; the drawing itself belongs to the interface
    // kit.
    bool AcceptsViews() const { return accepts_views; }

    // Views that draw into the bitmap; only for a bitmap that accepts them.
    void AddChild(BView* view);
    bool RemoveChild(BView* view);
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    BView* FindView(const char* name) const;
    bool Lock();
    void Unlock();
    bool IsLocked() const { return locker.IsLocked(); }

private:
    struct FreeBits {
        void operator()(uint8* p) const { std::free(p); }
    };

    void Init(BRect bounds, color_space space, bool accepts_views, int32 stored_width, int32 stored_height);
    status_t Allocate();
    ViewHost* Host(); // made on first use
    // Copies what views drew into the bitmap's own layout, for colour spaces Cairo cannot draw in.
    void TakeDrawing();

    friend class ViewHost;

    status_t status = B_NO_INIT;
    BRect bounds;
    color_space space = B_NO_COLOR_SPACE;
    bool accepts_views = false;
    int32 width = 0; // stored
    int32 height = 0;
    int32 full_width = 0; // as the bounds give it
    int32 full_height = 0;
    int32 bytes_per_row = 0;
    int32 bits_length = 0;
    std::unique_ptr<uint8, FreeBits> bits;
    std::unique_ptr<ViewHost> host;
    BLocker locker;
};
