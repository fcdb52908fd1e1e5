#pragma once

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
};

// The shared-mime-info type of the raw format whose first bytes are data ("image/x-adobe-dng",
// "image/x-nikon-nef", ...), told by the signatures and tags Sniff reads; "image/x-dcraw" for another
// camera's TIFF-structured raw file, nullptr for what Sniff does not take.
const char* RawMimeType(const uint8* data, size_t size);
