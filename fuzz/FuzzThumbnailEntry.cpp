// The shared thumbnail cache's entries, which other programs write too: read as a lookup reads them, and,
// where the reader of plain entries takes one, by libpng alone as well, which must then find the same
// picture.

#include "platform/translation/ThumbnailCache.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The largest folder's side: xx-large.
    static constexpr int32 kMaxSide = 1024;
    int32 width = 0, height = 0;
    std::unique_ptr<uint8[]> pixels;
    std::string uri;
    if (DecodeThumbnailEntry(data, size, kMaxSide, false, &width, &height, &pixels, &uri) != B_OK)
        return 0;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !pixels)
        __builtin_trap();
    const size_t length = size_t(width) * size_t(height) * 4;
    volatile uint8 last = pixels[length - 1]; // the whole store is there
    (void)last;
    int32 png_width = 0, png_height = 0;
    std::unique_ptr<uint8[]> png_pixels;
    std::string png_uri;
    if (DecodeThumbnailEntry(data, size, kMaxSide, true, &png_width, &png_height, &png_pixels, &png_uri) != B_OK)
        return 0; // libpng is stricter about some chunks the plain reader skips
    if (png_width != width || png_height != height || std::memcmp(png_pixels.get(), pixels.get(), length) != 0)
        __builtin_trap();
    return 0;
}
