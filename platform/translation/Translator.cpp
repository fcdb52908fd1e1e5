#include "platform/translation/Translator.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/ImageLimits.h"

#include <new>

Translator::~Translator() = default;

status_t AllocateBitmap(int64 width, int64 height, color_space space, std::unique_ptr<BBitmap>* _bitmap)
{
    if (status_t s = CheckBitmapSize(width, height); s != B_OK)
        return s;
    std::unique_ptr<BBitmap> bitmap(new (std::nothrow)
                                        BBitmap(BRect(0, 0, float(width - 1), float(height - 1)), space));
    if (!bitmap)
        return B_NO_MEMORY;
    if (status_t s = bitmap->InitCheck(); s != B_OK)
        return s;
    // The translators write width pixels a row and height rows; the bitmap must hold exactly that.
    if (bitmap->BytesPerRow() != width * 4 || int64(bitmap->BitsLength()) != width * 4 * height)
        return B_ERROR;
    *_bitmap = std::move(bitmap);
    return B_OK;
}
