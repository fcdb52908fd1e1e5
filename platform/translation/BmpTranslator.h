#pragma once

#include "platform/translation/Translator.h"

// BMP, read by our own code: the core, info, V4 and V5 headers; 1, 4, 8, 16, 24 and 32 bits a pixel, RLE4
// and RLE8, bit fields, bottom-up and top-down rows. Every offset and size is checked against the file.
class BmpTranslator : public Translator {
public:
    const char* Name() const override;
    bool Sniff(const uint8* data, size_t size) const override;
    status_t ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const override;
    status_t Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const override;
    status_t DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                             std::unique_ptr<BBitmap>* _bitmap) const override;
};
