#pragma once

#include "platform/translation/Translator.h"

// HEIF pictures (a phone's HEIC, HEVC in HEIF) through libheif, which decodes HEVC with libde265: the primary
// image with its rotation and mirroring applied, deeper than 8 bits scaled to 8, or tone-mapped when its
// colr box says PQ or HLG (ToneMap.h; libheif does not read that from the HEVC stream). A thumbnail is the
// file's own embedded one when that covers the box. AVIF files go to AvifTranslator: libheif here decodes a
// still AVIF but not an AVIF sequence, and libavif reads both.
class HeifTranslator : public Translator {
public:
    const char* Name() const override;
    bool Sniff(const uint8* data, size_t size) const override;
    status_t ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const override;
    status_t Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const override;
    // The embedded thumbnail when it is at least the store's size, else the primary image reduced.
    status_t DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                             std::unique_ptr<BBitmap>* _bitmap) const override;
};
