#pragma once

// Private to the translation kit: the small pictures a camera stores inside a JPEG beside the photo itself,
// the EXIF thumbnail (APP1, the second directory's JPEGInterchangeFormat) and the MPF previews (APP2
// "MPF"), found and decoded as a first thumbnail of the photo while the photo itself is decoded.
//
// An embedded picture may be outdated (an editor changed the photo and kept the old thumbnail) or simply
// another picture, so it is only ever shown until the photo's own thumbnail replaces it: nothing decoded
// here goes into the thumbnail cache.

#include "platform/support/SupportDefs.h"

#include <functional>
#include <memory>
#include <vector>

class BBitmap;

// Where an embedded picture lies in the file.
struct EmbeddedPicture {
    uint64 offset;
    uint64 length;
};

// What a JPEG's markers up to its first scan say.
struct JpegOutline {
    int32 stored_width = 0; // the frame's size as stored, before the orientation; 0 without a frame header
    int32 stored_height = 0;
    int orientation = 0; // EXIF orientation, 0 (no tag) or 1..8
    // Pictures the file says it holds, each checked to lie inside the file; unchecked as to their content.
    std::vector<EmbeddedPicture> pictures;
};

// Reads the markers of the JPEG whose first head_size bytes are head and which is file_size bytes long in
// all (at least head_size). Stops at the first scan or where the head ends. False when head is no JPEG or
// holds no frame header.
bool ReadJpegOutline(const uint8* head, size_t head_size, uint64 file_size, JpegOutline* _outline);

// The bytes [offset, offset + length) of the file, which the function checks lie inside it: a pointer to
// them, kept alive by *_holder when they had to be read, or nullptr when they cannot be had.
using FetchFileBytes =
    std::function<const uint8*(uint64 offset, size_t length, std::unique_ptr<uint8[]>* _holder)>;

// A thumbnail of the picture that outline describes, for a box_width x box_height box, made from the
// smallest embedded picture that covers the box (its longer side at least the box's longer side) and has
// the picture's shape (the same aspect ratio within 2%): decoded at the DCT scale the box needs, turned by
// the picture's orientation and reduced to the box. Bounds() are the picture's full upright size, as
// DecodeThumbnail gives them. Letterboxed thumbnails (a 4:3 one with black bars for a 3:2 photo) are
// refused with every other shape that is not the picture's. An embedded picture that is damaged, no JPEG,
// larger than the picture, of another shape than the picture or that decodes to another size than its
// header says is passed over. B_NAME_NOT_FOUND when none serves.
status_t DecodeEmbeddedPreview(const JpegOutline& outline, const FetchFileBytes& fetch, int32 box_width,
                               int32 box_height, std::unique_ptr<BBitmap>* _bitmap);

// The same for a whole file in memory (tests, the fuzzer).
status_t DecodeEmbeddedPreview(const uint8* data, size_t size, int32 box_width, int32 box_height,
                               std::unique_ptr<BBitmap>* _bitmap);

// What a camera RAW file built as a TIFF (DNG, NEF, CR2, ARW, PEF) shows, as a JpegOutline of its largest
// JPEG preview, which RawTranslator decodes for the picture (libraw's choice, the largest): the preview's
// stored size and the orientation that turns it upright, the file's own (IFD0's) unless the preview
// carries one; and the pictures the file's directories name besides it (the first directories' chain and
// their SubIFDs, as JPEGInterchangeFormat or a JPEG-compressed single strip), within the first head_size
// bytes. fetch reads each picture's head. False when head is no such TIFF or names no JPEG that reads.
// A file whose only JPEG is that preview has no others: its thumbnail is the preview itself decoded at
// the box's scale, which a first thumbnail would only decode twice.
bool ReadRawOutline(const uint8* head, size_t head_size, uint64 file_size, const FetchFileBytes& fetch,
                    JpegOutline* _outline);
