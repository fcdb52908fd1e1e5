/*
 * Fills a packed 8-bit RGB or RGBA buffer from a per-pixel callback and has libpng write it as a
 * PNG file.
 */
#include "NewFormatFiles.h"

#include <png.h>

bool WritePng(const std::string& path, int32 width, int32 height, bool alpha,
              rgb_color (*pixel)(int32 x, int32 y, int32 width, int32 height))
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    const int channels = alpha ? 4 : 3;
    std::vector<uint8> rows(size_t(width) * size_t(height) * size_t(channels));
    for (int32 y = 0; y < height; y++) {
        for (int32 x = 0; x < width; x++) {
            const rgb_color c = pixel(x, y, width, height);
            uint8* p = rows.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(channels);
            p[0] = c.red;
            p[1] = c.green;
            p[2] = c.blue;
            if (alpha)
                p[3] = c.alpha;
        }
    }
    // A row stride of 0 tells libpng that rows follow each other without padding, as the offsets
    // above lay them out; it returns 0 on failure.
    return png_image_write_to_file(&image, path.c_str(), 0, rows.data(), 0, nullptr) != 0;
}
