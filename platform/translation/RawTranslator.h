#pragma once

#include "platform/translation/EmbeddedPreview.h"
#include "platform/translation/Translator.h"

// Camera RAW files (DNG, CR2, CR3, NEF, ARW, ORF, RAF, RW2, PEF) through libraw. What is shown is the
// camera's own rendering: the embedded JPEG preview (libraw picks the largest), decoded by JpegTranslator,
// at the box's DCT scale for a thumbnail, turned upright by the file's flip. Only a file with no preview
// is demosaiced, at half size. The picture's size is the size shown: the preview's, or the half-size
// demosaic's, upright.
class RawTranslator : public Translator {
public:
    const char* Name() const override;
    // The signatures of the formats with one of their own (CR3, RAF, ORF, RW2, CR2); a TIFF-structured file
    // (DNG, NEF, ARW, PEF) is RAW when its first directory, within the bytes given, has a DNGVersion tag, or
    // a camera maker's Make together with the SubIFDs of its raw data. An ordinary TIFF is TiffTranslator's.
    bool Sniff(const uint8* data, size_t size) const override;
    status_t ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const override;
    status_t Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const override;
    status_t DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                             std::unique_ptr<BBitmap>* _bitmap) const override;

    // A first thumbnail for the box, shown while DecodeThumbnail's is made: from the smallest of the
    // other JPEG pictures a TIFF-structured RAW file stores beside its preview (a camera's 160 x 120
    // thumbnail, a screen-sized preview) that covers the box and has the preview's shape, turned as the
    // preview is, its Bounds() the picture's as ReadSize gives them (ReadRawOutline, DecodeEmbeddedPreview).
    // head is the file's first head_size bytes, fetch reads any others. Without libraw: it costs the
    // small picture's decode, not the file's read. B_NAME_NOT_FOUND when none serves, among them a file
    // whose only JPEG is its preview: DecodeThumbnail decodes that same preview at the box's scale, so a
    // first thumbnail would be the same work done twice, and the walk waits for the one decode instead.
    status_t DecodeFirstThumbnail(const uint8* head, size_t head_size, uint64 file_size,
                                  const FetchFileBytes& fetch, int32 box_width, int32 box_height,
                                  std::unique_ptr<BBitmap>* _bitmap) const;
};

// The shared-mime-info type of the raw format whose first bytes are data ("image/x-adobe-dng",
// "image/x-nikon-nef", ...), told by the signatures and tags Sniff reads; "image/x-dcraw" for another
// camera's TIFF-structured raw file, nullptr for what Sniff does not take.
const char* RawMimeType(const uint8* data, size_t size);
