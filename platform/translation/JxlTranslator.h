#pragma once

#include "platform/translation/Translator.h"

// JPEG XL through libjxl: the first frame of an animation, upright as its orientation says, alpha straight,
// deeper than 8 bits scaled to 8, and a PQ or HLG picture tone-mapped (ToneMap.h). A thumbnail stops at the
// progressive pass that is enough for the box (the DC pass, an eighth of each side, for a lossy picture
// several times larger than the box) when the file has one; otherwise the picture is decoded in full and
// reduced.
class JxlTranslator : public Translator {
public:
    const char* Name() const override;
    bool Sniff(const uint8* data, size_t size) const override;
    status_t ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const override;
    status_t Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const override;
    status_t DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                             std::unique_ptr<BBitmap>* _bitmap) const override;
};
