#pragma once

// Private to the translation kit: the desktop's shared thumbnail cache, as the freedesktop Thumbnail
// Managing Standard (0.9) lays it out, so that a folder seen before, by us or by the file manager, is shown
// without decoding its pictures again, and the thumbnails we make serve the file manager too.
//
// Layout. The root is $XDG_CACHE_HOME/thumbnails ($HOME/.cache/thumbnails when the variable is unset, empty
// or not absolute, as the base directory rules say; no cache at all without an absolute $HOME). A thumbnail
// is a PNG in the size folder normal (at most 128 x 128), large (256), x-large (512) or xx-large (1024),
// named by the lowercase hex MD5 of the file's URI. Its text chunks say what it stands for: Thumb::URI and
// Thumb::MTime (whole seconds, decimal) must match the file for the entry to count; Thumb::Image::Width and
// Height give the picture's upright size, which the thumbnail's bounds need.
//
// The URI is the one the file manager computes, g_filename_to_uri of the path as the user sees it: the
// folders' symbolic links are resolved (a folder reached two ways is one set of entries), the leaf's is not
// (a link to a picture is an entry of its own, as the file manager lists it; its mtime is the target's,
// which is what a stat of the link gives). Bytes are escaped as GLib escapes a path: every byte but ASCII
// letters, digits and !$&'()*+,-./:=@_~ as %XX in capitals, bytes of names that are not UTF-8 included.
//
// Which size folder: the smallest whose square covers the store the box needs (kThumbnailOversample times the
// box, Reduce.h), so a 100-pixel box reads normal and a 200-pixel one large. An entry missing there is looked
// for in the larger folders, whose entries cover the box too (the file manager may have shown the folder
// with large previews only); a miss is written to the smallest. A box too large for xx-large uses no cache.
//
// An entry we write has its folder's size, as the standard has the file manager and other viewers read
// it: the picture fitted into the folder's square, its longer side the square's (a picture smaller than the
// square at its own size, never enlarged). A miss decodes for a box of about the folder's side (a JPEG at the
// DCT scale that covers the entry), reduces that to the entry by exact area averaging and writes it; a hit
// reads it. Either way the thumbnail returned is made from the entry in memory, reduced to the store the
// box takes (ThumbnailStoreSize) by exact area averaging as well, so a first visit shows the pixels a
// second one does. An entry smaller than its folder's size while the picture is larger (written by the
// earlier sizing, for the box alone, or by another program) is stale, and written anew. Averaged twice, a
// thumbnail for a box below the folder's side is a little softer than one average of the picture would
// make it (bench_quality: camera photos in a 100-pixel box about 41 dB from that average, where entries of
// the box's own size were 55 dB); that is the price of entries every other program can read.
//
// Writing never shows an error: a read-only or missing cache folder, a full disk, a file inside the cache
// itself or one we cannot read leave no entry and change nothing else. An entry is written to a temporary
// name in its folder and renamed over the final one, so readers, in this process or another, see the old
// entry or the new one whole. Folders are made 0700 and entries 0600: thumbnails show private pictures.
//
// Trust. Another user who could plant or change an entry would choose what a picture's thumbnail shows, and
// could read what ours show. So a cache folder (the root, a size folder, the failure folders) is read and
// written only when this process's user owns it, and an entry is read only when it is a regular file that
// user owns, opened without following a link; group and others lose their bits on what is ours (folders
// 0700, entries 0600, as the standard asks). An entry that fails this is not there; a root that fails it
// turns the cache off, and the pictures are decoded as with no cache at all.
//
// Failures. A file a translator claimed by its signature but could not decode is recorded in
// fail/pictavo-3.0.0/ (a 1 x 1 PNG with the URI and mtime keys), and not decoded again until its mtime
// changes. Files no translator claims get no record: a folder scan offers every entry, and the cache must not
// fill with records of text files.
//
// Threads: an entry object belongs to one thread; any number of threads may use entries at once, for the
// same file too (the last rename wins, and both wrote the same thumbnail).

#include "platform/support/SupportDefs.h"

#include <memory>
#include <string>

class BBitmap;
class Translator;

class ThumbnailCacheEntry {
public:
    // Finds the file's place in the cache for a thumbnail in a box_width x box_height box. Fails when the
    // cache does not apply: no cache folder, a box too large, a file that is no readable regular file, one
    // inside the cache. Stats the file before anything reads it, so the mtime recorded is never newer than
    // the bytes decoded.
    status_t SetTo(const char* path, int32 box_width, int32 box_height);

    // The box to decode the file for on a miss, so that the decode covers the entry of the folder it is
    // written to: a pixel under the folder's side, since a translator's store adds a pixel for the rounding
    // of the box's edges (ThumbnailStoreSize). The store's longer side is then the entry's, and reducing it
    // to the entry takes at most a pixel off the shorter side; from a store a pixel larger each way, the
    // reduction would blur the whole entry a little (about a decibel of its box's thumbnails).
    int32 DecodeBox() const { return side - 1; }

    // The cached thumbnail when an entry is current, whole and of its folder's size, in the folder that
    // covers the box or a larger one: the picture's full upright size as its bounds over the entry reduced
    // to the box's store. nullptr otherwise.
    std::unique_ptr<BBitmap> Lookup() const;

    // Whether a folder Lookup reads holds a regular file of the user's under the entry's name: a look at
    // the folders only, without reading the entry or asking whether it is current.
    bool MayHaveEntry() const;

    // Whether a current failure record says the file cannot be decoded.
    bool HasFailed() const;

    // Writes the entry from decoded, the translator's thumbnail store for a DecodeBox() square, and
    // returns the thumbnail to show: the entry reduced to the box's store, over the picture's bounds. A
    // stale failure record goes.
    std::unique_ptr<BBitmap> Store(std::unique_ptr<BBitmap> decoded, const Translator* translator) const;

    // Records that the file could not be decoded.
    void StoreFailure() const;

private:
    std::unique_ptr<BBitmap> LookupIn(const char* size_folder, int32 folder_side) const;

    std::string path; // as given: the file is read by it
    std::string uri;
    std::string name; // <md5>.png
    std::string root; // .../thumbnails
    const char* folder = nullptr;
    int32 side = 0; // the folder's square
    int32 box_width = 0;
    int32 box_height = 0;
    int64 mtime = 0;
    int64 file_size = 0;
};

// The file:// URI of an absolute, canonical path, escaped as g_filename_to_uri escapes it.
std::string FileUri(const std::string& absolute_path);

// The lowercase hex MD5 of text.
std::string Md5Hex(const std::string& text);

// An entry file's bytes read as a lookup reads them, at most max_side a side: its size, its B, G, R, A
// pixels (rows packed) and its Thumb::URI. Plain entries (8-bit RGB or RGBA, not interlaced, tEXt keys) are
// read by a reader of their own and every other PNG by libpng, or every entry by libpng when libpng_only.
// Other programs write entries too, so these bytes are outside input; the fuzzer reads them both ways.
status_t DecodeThumbnailEntry(const uint8* data, size_t size, int32 max_side, bool libpng_only, int32* width,
                              int32* height, std::unique_ptr<uint8[]>* pixels, std::string* uri);
