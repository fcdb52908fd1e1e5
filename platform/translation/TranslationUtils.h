#pragma once

#include "platform/support/SupportDefs.h"

class BBitmap;
// The set of installed translators. Ours are built in, so there is only the default roster and callers pass
// nullptr for it.
class BTranslatorRoster;

class BTranslationUtils {
public:
    // Decodes the file at path into a new bitmap owned by the caller, or returns nullptr when it is not a
    // regular file, cannot be read, is no image a translator knows, is damaged beyond reading or exceeds the
    // limits of ImageLimits.h. The format comes from the file's first bytes, not its name. Only regular files
    // are read: a FIFO, socket or device is refused before it is opened, and one that takes the file's place
    // in between is opened without blocking and refused after.
    //
    // Threads: safe to call from any number of threads at once.
    static BBitmap* GetBitmapFile(const char* path, BTranslatorRoster* roster = nullptr);

    // As GetBitmapFile, for a thumbnail that fills a box_width x box_height box (in units: on a screen at a
    // desktop's scale, the pixels kept are the device pixels the box covers): the bitmap's Bounds() are
    // the picture's full size, but its pixels are kept only as large as the box needs (BBitmap::IsReduced),
    // and the decoder does no more work than that size takes (a JPEG is decoded at a DCT scale). Draw it
    // with DrawBitmap as any bitmap; open the picture itself with GetBitmapFile.
    //
    // Threads: safe to call from any number of threads at once.
    static BBitmap* GetThumbnailBitmap(const char* path, int32 box_width, int32 box_height);

    // GetThumbnailBitmap's thumbnail when the shared thumbnail cache holds a current entry for it,
    // nullptr otherwise: never decodes the picture. Lets a caller show a cached thumbnail at once and an
    // embedded one (GetEmbeddedThumbnailBitmap) only where the cache has none.
    //
    // Threads: safe to call from any number of threads at once.
    static BBitmap* GetCachedThumbnailBitmap(const char* path, int32 box_width, int32 box_height);

    // Whether the shared thumbnail cache may hold an entry for GetThumbnailBitmap's thumbnail: a look at
    // its folders only, far cheaper than GetCachedThumbnailBitmap, which reads and checks the entry.
    //
    // Threads: safe to call from any number of threads at once.
    static bool MayHaveCachedThumbnail(const char* path, int32 box_width, int32 box_height);

    // A first thumbnail for the box from the small pictures a camera stores inside a JPEG (the EXIF
    // thumbnail, the MPF previews) or beside a RAW file's preview (RawTranslator::DecodeFirstThumbnail):
    // the smallest that covers the box and has the picture's shape, turned by the picture's orientation,
    // with the Bounds() of the picture's full size as GetThumbnailBitmap gives them. Costs a fraction of a
    // millisecond where decoding the photo costs tens. nullptr when the file has none that serves (not a
    // JPEG nor a RAW file, none stored, too small for the box, damaged, another shape, a RAW file's only
    // preview).
    //
    // The embedded picture may be outdated or another picture altogether: show it only until
    // GetThumbnailBitmap's thumbnail replaces it. It never reaches the thumbnail cache, and it does not
    // count as a decode (TranslatorDecodeCount).
    //
    // Threads: safe to call from any number of threads at once.
    static BBitmap* GetEmbeddedThumbnailBitmap(const char* path, int32 box_width, int32 box_height);

    // As GetBitmapFile, for a picture shown box_width x box_height large: the bitmap's Bounds() are the
    // picture's full size, its pixels kept and decoded only as large as the box needs, as for a thumbnail;
    // the thumbnail cache is neither asked nor filled. The box is in units: at a desktop's scale the pixels
    // kept are its device pixels, as for a thumbnail.
    //
    // Threads: safe to call from any number of threads at once.
    static BBitmap* GetReducedBitmap(const char* path, int32 box_width, int32 box_height);

    // The size GetBitmapFile would give the picture, read from the file's header only, without decoding;
    // fails where GetBitmapFile would find no image or one over the limits.
    //
    // Threads: safe to call from any number of threads at once.
    static status_t GetBitmapSize(const char* path, int32* _width, int32* _height);

    BTranslationUtils() = delete;
};
