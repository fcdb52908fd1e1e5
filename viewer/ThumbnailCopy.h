#pragma once

#include "platform/interface/DisplayCopyStore.h"
#include "platform/support/GraphicsDefs.h"
#include "platform/support/Rect.h"
#include "platform/support/SupportDefs.h"

#include <memory>

class BBitmap;

// A thumbnail's display copy: the picture scaled into the top-left of a box-sized bitmap, its
// proportions kept, the rest of the box the grid's grey. The bitmap has the box's device pixels
// (DisplayCopyScale() to a unit), so the view draws it one pixel to one pixel. The image view makes it
// from the picture it is given when it is attached; a folder scan's workers make it for the views the
// scan adds, and the store of display copies has it made again when a view needs it back.

// The display copy of source over bounds (the view's): fitted into box_width x box_height when fit,
// stretched over bounds otherwise. Bounds and box are in units; the copy has their device pixels, except
// that a stretched copy keeps no more pixels than source has. nullptr when no bitmap could be made. The
// copy's layout is space: B_RGB32, the display's own, is drawn without a conversion.
BBitmap* RenderDisplayCopy(const BBitmap* source, BRect bounds, bool fit, int32 box_width, int32 box_height,
                           color_space space = B_RGB32_BIG);

// What a worker makes of one file for a thumbnail of the box's size.
struct ThumbnailCopy {
    std::unique_ptr<BBitmap> copy;
    int32 width = 0; // the picture's, as decoded
    int32 height = 0;
    DisplaySource source;
};

// Decodes the file for the box (the thumbnail cache first) and makes its display copy; false when it is
// no image or cannot be read.
//
// Threads: safe to call from any number of threads at once.
bool MakeThumbnailCopy(const char* path, int32 box_width, int32 box_height, ThumbnailCopy* _thumbnail);

// A display copy to show at once while the file is decoded for the box elsewhere: from a picture the camera
// stored inside the file, which may be outdated or another picture, to be replaced by the decoded one.
// False when the file has none, or when the thumbnail cache may hold its thumbnail, which the decode
// reads at once. Never decodes the photo itself, and never writes the cache.
//
// Threads: safe to call from any number of threads at once.
bool MakeFirstThumbnailCopy(const char* path, int32 box_width, int32 box_height, ThumbnailCopy* _thumbnail);

// The display copy of source made again: nullptr when the file has gone or changed since source was
// taken (its device, inode, size or modification time differ), so that a view never shows another
// picture than the one it showed, or when it no longer decodes. The store's maker.
//
// Threads: safe to call from any number of threads at once.
std::unique_ptr<BBitmap> RemakeThumbnailCopy(const DisplaySource& source);
