#include "platform/translation/Sniffer.h"

#include "platform/translation/AvifTranslator.h"
#include "platform/translation/BmpTranslator.h"
#include "platform/translation/GifTranslator.h"
#include "platform/translation/HeifTranslator.h"
#include "platform/translation/JpegTranslator.h"
#include "platform/translation/JxlTranslator.h"
#include "platform/translation/PngTranslator.h"
#include "platform/translation/RawTranslator.h"
#include "platform/translation/SvgTranslator.h"
#include "platform/translation/TiffTranslator.h"
#include "platform/translation/WebpTranslator.h"

const Translator* const* AllTranslators()
{
    // Function-local statics: built on first use (thread-safe in C++11 and later), so start-up order never
    // matters. The signatures do not overlap, so the order only matters for speed: the common formats first;
    // only RAW must come before TIFF, whose signature a camera's TIFF-structured RAW file shares.
    static const JpegTranslator jpeg;
    static const PngTranslator png;
    static const GifTranslator gif;
    static const WebpTranslator webp;
    static const RawTranslator raw; // before TIFF: most camera RAW files are TIFF-structured
    static const TiffTranslator tiff;
    static const BmpTranslator bmp;
    static const HeifTranslator heif;
    static const AvifTranslator avif;
    static const JxlTranslator jxl;
    static const SvgTranslator svg;
    static const Translator* const all[] = {&jpeg, &png,  &gif,  &webp, &raw, &tiff,
                                            &bmp,  &heif, &avif, &jxl,  &svg, nullptr};
    return all;
}

const Translator* SniffTranslator(const uint8* data, size_t size)
{
    if (data == nullptr)
        return nullptr;
    for (const Translator* const* t = AllTranslators(); *t != nullptr; t++) {
        if ((*t)->Sniff(data, size))
            return *t;
    }
    return nullptr;
}
