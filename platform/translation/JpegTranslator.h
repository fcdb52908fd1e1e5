#pragma once

#include "platform/translation/Translator.h"

// JPEG through libjpeg-turbo, turned upright by its EXIF orientation. Baseline, progressive, greyscale and
// CMYK.
class JpegTranslator : public Translator {
public:
    const char* Name() const override;
    bool Sniff(const uint8* data, size_t size) const override;
    status_t ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const override;
    status_t Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const override;
    // With libjpeg-turbo's DCT scaling: only as large as the box needs, never the full picture in memory.
    // A progressive file is read only until the coefficients that scale uses are complete, so its later
    // scans, however many, cost nothing; the pixels are those decoding every scan gives.
    status_t DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                             std::unique_ptr<BBitmap>* _bitmap) const override;
    // As DecodeThumbnail, but fails where the decoder had to repair the picture (any warning: data cut
    // short or damaged, a frame header that does not match the data), which DecodeThumbnail shows as far as
    // it could read. For pictures that are only worth showing whole, such as a photo's embedded thumbnail.
    status_t DecodeSoundThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                                  std::unique_ptr<BBitmap>* _bitmap) const;
};
