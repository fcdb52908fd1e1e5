/*
 * Sizes a thumbnail's store and fills it by area averaging, either from a finished bitmap or row
 * by row during decoding. Both routes use the same size rule and two-thirds threshold, so a caller
 * can ask ThumbnailReduces first and pass the size it gives to BeginRowReduction. Results reach
 * the caller's pointer only on success.
 */
#include "platform/translation/Reduce.h"

#include "platform/display/AreaAverage.h"
#include "platform/interface/Bitmap.h"
#include "platform/translation/Translator.h"

#include <algorithm>
#include <cmath>
#include <new>

void ThumbnailStoreSize(int32 width, int32 height, int32 box_width, int32 box_height, int32* _stored_width,
                        int32* _stored_height)
{
    *_stored_width = width;
    *_stored_height = height;
    // The outputs already hold the full size, so an empty picture or box gets it back unchanged,
    // and the divisions below never see a zero.
    if (width < 1 || height < 1 || box_width < 1 || box_height < 1)
        return;
    // The scale a view fits the picture into the box with: the tighter of the two sides.
    const double scale = std::min(double(box_width) / width, double(box_height) / height);
    // For 1024 x 512 in a 256 x 256 box the scale is min(0.25, 0.5) = 0.25, which gives a store of
    // 257 x 129.
    const double kept = scale * kThumbnailOversample;
    // A store of more than two thirds of the picture saves too little to resample it for; this is also
    // where ReduceForThumbnail keeps a store as it is.
    if (kept * 3 >= 2)
        return;
    *_stored_width = std::clamp(int32(std::ceil(width * kept)) + 1, int32(1), width);
    *_stored_height = std::clamp(int32(std::ceil(height * kept)) + 1, int32(1), height);
}

status_t ReduceBitmap(const BBitmap& picture, int32 stored_width, int32 stored_height,
                      std::unique_ptr<BBitmap>* _reduced)
{
    if (!picture.IsValid() || stored_width < 1 || stored_height < 1)
        return B_BAD_VALUE;
    const color_space space = picture.ColorSpace();
    if (space != B_RGB32 && space != B_RGBA32)
        return B_BAD_VALUE;
    std::unique_ptr<BBitmap> reduced(new (std::nothrow)
                                         BBitmap(picture.Bounds(), space, stored_width, stored_height));
    if (!reduced)
        return B_NO_MEMORY;
    if (status_t s = reduced->InitCheck(); s != B_OK)
        return s;
    const AlphaForm form = space == B_RGBA32 ? AlphaForm::Straight : AlphaForm::Opaque;
    // The source size is the stored one, not Bounds(), because the picture's own store may already
    // be smaller than its bounds.
    if (status_t s = AreaAverage(static_cast<const uint8*>(picture.Bits()), picture.StoredWidth(),
                                 picture.StoredHeight(), picture.BytesPerRow(), form,
                                 static_cast<uint8*>(reduced->Bits()), stored_width, stored_height,
                                 reduced->BytesPerRow(), form);
        s != B_OK)
        return s;
    *_reduced = std::move(reduced);
    return B_OK;
}

bool KeepsStore(int32 store_width, int32 store_height, int32 stored_width, int32 stored_height)
{
    // Both sides must be under one and a half times the wanted size: for 257 wanted, 385 is kept
    // (770 < 771) and 386 is reduced. The products are 64-bit so that large sides cannot overflow.
    return int64(store_width) * 2 < int64(stored_width) * 3
           && int64(store_height) * 2 < int64(stored_height) * 3;
}

bool ThumbnailReduces(int32 width, int32 height, int32 box_width, int32 box_height, int32* _stored_width,
                      int32* _stored_height)
{
    ThumbnailStoreSize(width, height, box_width, box_height, _stored_width, _stored_height);
    return !KeepsStore(width, height, *_stored_width, *_stored_height);
}

status_t BeginRowReduction(int32 width, int32 height, color_space space, int32 stored_width,
                           int32 stored_height, size_t decoder_bytes, std::unique_ptr<BBitmap>* _bitmap,
                           AreaAverager* averager)
{
    if (space != B_RGB32 && space != B_RGBA32)
        return B_BAD_VALUE;
    const size_t working = AreaAverager::WorkingBytes(width, height, stored_width, stored_height);
    std::unique_ptr<BBitmap> bitmap;
    if (status_t s = AllocateBitmap(width, height, space, &bitmap, stored_width, stored_height,
                                    working + decoder_bytes);
        s != B_OK)
        return s;
    const AlphaForm form = space == B_RGBA32 ? AlphaForm::Straight : AlphaForm::Opaque;
    // The averager holds a pointer into the bitmap's pixels. Moving the unique_ptr below leaves
    // them in place, but the caller must keep the bitmap alive until Finish() is done.
    if (status_t s =
            averager->Init(width, height, form, static_cast<uint8*>(bitmap->Bits()), bitmap->StoredWidth(),
                           bitmap->StoredHeight(), bitmap->BytesPerRow(), form);
        s != B_OK)
        return s;
    *_bitmap = std::move(bitmap);
    return B_OK;
}
