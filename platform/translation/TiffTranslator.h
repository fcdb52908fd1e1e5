#pragma once

#include "platform/translation/Translator.h"

// TIFF through libtiff: the first page, in any photometric kind libtiff's RGBA reader knows.
class TiffTranslator : public Translator {
public:
    const char* Name() const override;
    bool Sniff(const uint8* data, size_t size) const override;
    status_t ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const override;
    status_t Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const override;
    status_t DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                             std::unique_ptr<BBitmap>* _bitmap) const override;
};
