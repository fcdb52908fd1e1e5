#pragma once

#include "platform/translation/Translator.h"

// SVG drawings through librsvg and Cairo, rendered straight at the size they are shown at: a thumbnail at
// its store's size, never at the drawing's own size first. Only the document itself is read: no external
// image, entity or stylesheet, and no network.
class SvgTranslator : public Translator {
public:
    const char* Name() const override;
    // A text format: looks past a byte-order mark, white space, the XML declaration, comments and an SVG
    // DOCTYPE for the <svg> root, within the first kSvgSniffBytes.
    bool Sniff(const uint8* data, size_t size) const override;
    status_t ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const override;
    status_t Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const override;
    // Rendered at the thumbnail store's size.
    status_t DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                             std::unique_ptr<BBitmap>* _bitmap) const override;
};

// How far into a file Sniff looks for the <svg> root.
constexpr size_t kSvgSniffBytes = 4096;
