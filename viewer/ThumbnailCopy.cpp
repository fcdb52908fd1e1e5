#include "viewer/ThumbnailCopy.h"

#include "platform/interface/Bitmap.h"
#include "platform/interface/View.h"
#include "platform/translation/TranslationUtils.h"

#include <sys/stat.h>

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

} // namespace

BBitmap* RenderDisplayCopy(const BBitmap* source, BRect bounds, bool fit, int32 box_width, int32 box_height)
{
    BRect b = bounds;
    BRect d = b;
    if (fit) {
        float w = source->Bounds().Width();
        float h = source->Bounds().Height();
        float factor = w / float(box_width);
        if (h / float(box_height) > factor)
            factor = h / float(box_height);
        // A 1-pixel-wide or -high picture has a zero extent; it still gets a pixel of the box.
        if (factor > 0) {
            d.right = w / factor;
            d.bottom = h / factor;
        }
    }
    BView* offscreen_view = new BView(b, "offscreen", 0, 0);
    BBitmap* offscreen = new BBitmap(b, B_RGB32_BIG, true, false);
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
