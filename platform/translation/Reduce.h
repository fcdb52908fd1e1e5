#pragma once

// Private to the translation kit: the size a thumbnail's pixels are kept at, and reducing a decoded
// picture to it.

#include "platform/support/SupportDefs.h"

#include <memory>

class BBitmap;

// How much larger than the size it is drawn at a thumbnail's store is kept: drawing it then halves it, a
// clean reduction, where a store of the drawn size would be resampled by a fraction of a pixel and blur.
constexpr int32 kThumbnailOversample = 2;

// The stored size a width x height picture needs to fill a box_width x box_height box with its proportions
// kept: kThumbnailOversample times the size it is drawn at in the box, rounded up, plus a pixel; the full
// size (no reduction) when that would be more than two thirds of the picture.
void ThumbnailStoreSize(int32 width, int32 height, int32 box_width, int32 box_height, int32* _stored_width,
                        int32* _stored_height);

// A reduced copy of picture, stored at stored_width x stored_height with the filter views draw bitmaps with
// (an average of the pixels each stored pixel covers), its bounds the picture's full size. The picture may
// itself be reduced (a JPEG decoded at a DCT scale); its bounds carry over. B_RGBA32 stays straight alpha.
status_t ReduceBitmap(const BBitmap& picture, int32 stored_width, int32 stored_height,
                      std::unique_ptr<BBitmap>* _reduced);
