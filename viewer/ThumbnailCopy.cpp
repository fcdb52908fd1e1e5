#include "viewer/ThumbnailCopy.h"

#include "platform/display/AreaAverage.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/View.h"
#include "platform/translation/TranslationUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

constexpr rgb_color kBoxGrey = {210, 210, 210, 255};

bool Stat(const char* path, DisplaySource* source)
{
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    source->device = uint64(st.st_dev);
    source->inode = uint64(st.st_ino);
    source->size = int64(st.st_size);
    source->mtime_ns = int64(st.st_mtim.tv_sec) * 1000000000 + int64(st.st_mtim.tv_nsec);
    return true;
}

bool SameFile(const DisplaySource& a, const DisplaySource& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtime_ns == b.mtime_ns;
}

// The pixels a display copy has along a side of its view (its width or height in units) at a desktop's
// scale: scale to a unit. A copy stretched over its view (the image window's picture) keeps no more than
// the picture's own pixels, nor fewer than one to a unit: the view is drawn at the device's resolution
// all the same, since drawing maps the copy onto the device pixels, and a picture enlarged in memory would
// only take scale x scale times the bytes.
float CopySide(float extent, int32 scale, bool fit, int32 picture_pixels)
{
    const int64 units = std::max<int64>(1, std::lround(extent) + 1);
    const int64 device = units * scale;
    if (fit)
        return float(device);
    return float(std::max(units, std::min<int64>(device, picture_pixels)));
}

// An opaque picture stretched over the whole of a copy no larger than its pixels, in the display's layout:
// the exact area average, as drawing it gives, written straight into the copy and shared among a few
// threads for a large picture. Drawing would average into a buffer of its own, copy that onto the
// offscreen bitmap and that into the copy. nullptr when the copy is larger than the picture's pixels.
BBitmap* ReducedCopy(const BBitmap* source, BRect bounds)
{
    auto copy = std::make_unique<BBitmap>(bounds, B_RGB32);
    if (!copy->IsValid() || copy->StoredWidth() > source->StoredWidth()
        || copy->StoredHeight() > source->StoredHeight())
        return nullptr;
    // Threads pay for themselves from about a million pixels; a few are enough to take the reduction
    // below the time the decode took.
    constexpr int64 kPixelsForThreads = int64(1) << 20;
    constexpr int32 kThreads = 4;
    const int64 pixels = int64(source->StoredWidth()) * source->StoredHeight();
    const int32 threads =
        pixels >= kPixelsForThreads ? int32(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, kThreads)) : 1;
    if (AreaAverage(static_cast<const uint8*>(source->Bits()), source->StoredWidth(), source->StoredHeight(),
                    source->BytesPerRow(), AlphaForm::Opaque, static_cast<uint8*>(copy->Bits()),
                    copy->StoredWidth(), copy->StoredHeight(), copy->BytesPerRow(), AlphaForm::Opaque, threads)
        != B_OK)
        return nullptr;
    return copy.release();
}

} // namespace

BBitmap* RenderDisplayCopy(const BBitmap* source, BRect bounds, bool fit, int32 box_width, int32 box_height,
                           color_space space)
{
    BRect b = bounds;
    float box_w = float(box_width);
    float box_h = float(box_height);
    if (const int32 scale = DisplayCopyScale(); scale > 1) {
        // The copy holds the device pixels of its view, so that it is drawn one pixel to one pixel: a
        // thumbnail decoded for the box in device pixels is fitted into the box in device pixels.
        b = BRect(0, 0, CopySide(bounds.Width(), scale, fit, source->StoredWidth()) - 1,
                  CopySide(bounds.Height(), scale, fit, source->StoredHeight()) - 1);
        box_w *= float(scale);
        box_h *= float(scale);
    }
    if (!fit && space == B_RGB32 && source->ColorSpace() == B_RGB32) {
        if (BBitmap* reduced = ReducedCopy(source, b); reduced != nullptr)
            return reduced;
    }
    BRect d = b;
    if (fit) {
        float w = source->Bounds().Width();
        float h = source->Bounds().Height();
        float factor = w / box_w;
        if (h / box_h > factor)
            factor = h / box_h;
        // A 1-pixel-wide or -high picture has a zero extent; it still gets a pixel of the box.
        if (factor > 0) {
            d.right = w / factor;
            d.bottom = h / factor;
        }
    }
    BView* offscreen_view = new BView(b, "offscreen", 0, 0);
    BBitmap* offscreen = new BBitmap(b, space, true, false);
    if (offscreen->Lock()) {
        offscreen->AddChild(offscreen_view);
        offscreen_view->SetViewColor(kBoxGrey);
        offscreen_view->SetHighColor(kBoxGrey);
        offscreen_view->FillRect(b, B_SOLID_HIGH);
        offscreen_view->DrawBitmap(source, d);
        offscreen_view->Sync();
        offscreen->RemoveChild(offscreen_view);
        offscreen->Unlock();
    }
    BBitmap* copy = new BBitmap(offscreen, false, false);
    delete offscreen;
    delete offscreen_view;
    if (!copy->IsValid()) {
        delete copy;
        return nullptr;
    }
    return copy;
}

bool MakeThumbnailCopy(const char* path, int32 box_width, int32 box_height, ThumbnailCopy* _thumbnail)
{
    ThumbnailCopy thumbnail;
    thumbnail.source.path = path;
    thumbnail.source.box_width = box_width;
    thumbnail.source.box_height = box_height;
    // Taken before the file is read, so a change made while it is decoded counts as a change.
    if (!Stat(path, &thumbnail.source))
        return false;
    std::unique_ptr<BBitmap> picture(BTranslationUtils::GetThumbnailBitmap(path, box_width, box_height));
    if (picture == nullptr)
        return false;
    thumbnail.width = int32(picture->Bounds().Width()) + 1;
    thumbnail.height = int32(picture->Bounds().Height()) + 1;
    thumbnail.copy.reset(RenderDisplayCopy(picture.get(),
                                           BRect(0, 0, float(box_width - 1), float(box_height - 1)), true,
                                           box_width, box_height));
    *_thumbnail = std::move(thumbnail);
    return true;
}

std::unique_ptr<BBitmap> RemakeThumbnailCopy(const DisplaySource& source)
{
    DisplaySource now;
    if (!Stat(source.path.c_str(), &now) || !SameFile(source, now))
        return nullptr;
    std::unique_ptr<BBitmap> picture(
        BTranslationUtils::GetThumbnailBitmap(source.path.c_str(), source.box_width, source.box_height));
    // The file may have been replaced while it was read: what was decoded counts only if it is still the
    // file the view showed.
    if (picture == nullptr || !Stat(source.path.c_str(), &now) || !SameFile(source, now))
        return nullptr;
    return std::unique_ptr<BBitmap>(RenderDisplayCopy(
        picture.get(), BRect(0, 0, float(source.box_width - 1), float(source.box_height - 1)), true,
        source.box_width, source.box_height));
}

bool MakeFirstThumbnailCopy(const char* path, int32 box_width, int32 box_height, ThumbnailCopy* _thumbnail)
{
    ThumbnailCopy thumbnail;
    thumbnail.source.path = path;
    thumbnail.source.box_width = box_width;
    thumbnail.source.box_height = box_height;
    if (!Stat(path, &thumbnail.source))
        return false;
    // A photo the cache holds is the decode-ahead's to read, in a worker, and soon: reading the entry here
    // too would do that work twice on the walk's thread.
    if (BTranslationUtils::MayHaveCachedThumbnail(path, box_width, box_height))
        return false;
    std::unique_ptr<BBitmap> picture(
        BTranslationUtils::GetEmbeddedThumbnailBitmap(path, box_width, box_height));
    if (picture == nullptr)
        return false;
    thumbnail.width = int32(picture->Bounds().Width()) + 1;
    thumbnail.height = int32(picture->Bounds().Height()) + 1;
    thumbnail.copy.reset(RenderDisplayCopy(picture.get(),
                                           BRect(0, 0, float(box_width - 1), float(box_height - 1)), true,
                                           box_width, box_height));
    if (thumbnail.copy == nullptr)
        return false;
    *_thumbnail = std::move(thumbnail);
    return true;
}
