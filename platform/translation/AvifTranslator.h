#pragma once

#include "platform/translation/Translator.h"

// AVIF pictures and sequences through libavif, which decodes AV1 with dav1d: the primary image, or a
// sequence's first frame, cut to its clean aperture (clap) and then turned by its rotation and mirroring;
// deeper than 8 bits scaled to 8, or tone-mapped when its colour information says PQ or HLG (ToneMap.h).
// libavif rather than libheif, which decodes a still AVIF here but refuses a sequence.
class AvifTranslator : public Translator {
public:
    const char* Name() const override;
    bool Sniff(const uint8* data, size_t size) const override;
    status_t ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const override;
    status_t Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const override;
};
