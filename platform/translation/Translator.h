#pragma once

#include "platform/support/GraphicsDefs.h"
#include "platform/support/SupportDefs.h"

#include <bit>
#include <cstddef>
#include <memory>

class BBitmap;

// Translators write a pixel as the uint32 0xAARRGGBB, which is the bitmap's B, G, R, A in memory only on a
// little-endian machine.
static_assert(std::endian::native == std::endian::little, "translators assume little-endian pixels");

// One image format's decoder. A translator works on bytes already in memory, never on a path, so it can be
// fed by a file, a test or a fuzzer alike.
//
// Threads: every method is const and a translator holds no state, so one instance is shared by every thread
// and several decodes may run at once. Each decode keeps its library state on its own stack.
class Translator {
public:
    virtual ~Translator(); // out of line: one home for the vtable

    // A short name for diagnostics and benchmarks: "JPEG", "PNG", ...
    virtual const char* Name() const = 0;

    // Whether the first bytes are this format's signature. Looks at no more than the first 32 bytes.
    virtual bool Sniff(const uint8* data, size_t size) const = 0;

    // The size of the picture as it will be decoded (for a JPEG the upright size after its EXIF
    // orientation), read from the header alone. Fails for a header that is damaged or over the limits of
    // ImageLimits.h, so a caller can refuse a file before decoding it.
    virtual status_t ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const = 0;

    // Decodes the picture into a new bitmap: B_RGBA32 when it may have transparent pixels, B_RGB32 (alpha
    // 255) otherwise. Animated formats give their first frame. A damaged file the decoder could partly read
    // gives the rows it read, the rest left transparent black; one it cannot read gives a failure status and
    // leaves *_bitmap empty.
    virtual status_t Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const = 0;

    // Decodes the picture for a thumbnail that fills a box_width x box_height box with its proportions kept.
    // The bitmap's Bounds() are the picture's full size, as Decode gives them, but its pixels may be stored
    // reduced (BBitmap::IsReduced()), at about the size the picture is drawn at in the box; a picture not
    // much larger than that keeps its full store. The pixels are those Decode gives, reduced with the
    // filter views draw with. The default decodes in full and reduces at once; a format whose decoder can
    // decode at a smaller size overrides it. Fails as Decode does.
    virtual status_t DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                                     std::unique_ptr<BBitmap>* _bitmap) const;
};

// A zeroed bitmap of the given size after checking it against the limits of ImageLimits.h; the one place a
// translator allocates its output.
// With stored_width and stored_height (at most the full sides) the bitmap is reduced: the picture's bounds,
// that many pixels stored.
// This is also where a decode takes its share of the process's decode budget (DecodeBudget.h): the bytes
// stored and decoder_bytes more for the decoder's own buffers, in one reservation held until the decode
// returns. A translator calls it once a decode, before its other large allocations; B_NO_MEMORY when the
// budget can never hold that much.
status_t AllocateBitmap(int64 width, int64 height, color_space space, std::unique_ptr<BBitmap>* _bitmap,
                        int64 stored_width = 0, int64 stored_height = 0, size_t decoder_bytes = 0);

// The thumbnail store of a decoded picture for a box_width x box_height box (see DecodeThumbnail): the
// picture itself when its store is already about that size, a reduced copy otherwise.
status_t ReduceForThumbnail(std::unique_ptr<BBitmap> picture, int32 box_width, int32 box_height,
                            std::unique_ptr<BBitmap>* _bitmap);

// How many decodes the translators have run in this process, full or for a thumbnail, successful or not:
// lets tests and benchmarks tell a thumbnail read from the cache from one decoded again.
int64 TranslatorDecodeCount();
// Counts one decode; called where the kit hands bytes to a translator.
void CountTranslatorDecode();
