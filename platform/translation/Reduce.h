#pragma once

// Private to the translation kit: the size a thumbnail's pixels are kept at, and reducing a decoded
// picture to it.

#include "platform/support/SupportDefs.h"

#include <memory>

class BBitmap;

// How many times the size it is drawn at a thumbnail's store is kept. Drawing averages the store onto the
// box's pixels exactly, so a store of the drawn size loses nothing a larger one would keep.
constexpr int32 kThumbnailOversample = 1;

// The stored size a width x height picture needs to fill a box_width x box_height box with its proportions
// kept: kThumbnailOversample times the size it is drawn at in the box, rounded up, plus a pixel for the
// rounding of the destination's edges; the full size (no reduction) when that would be more than two thirds
// of the picture.
void ThumbnailStoreSize(int32 width, int32 height, int32 box_width, int32 box_height, int32* _stored_width,
                        int32* _stored_height);

// A reduced copy of picture (B_RGB32 or B_RGBA32), stored at stored_width x stored_height, its bounds the
// picture's full size: each stored pixel is the exact area average of the pixels it covers
// (AreaAverage.h). The picture may itself be reduced (a JPEG decoded at a DCT scale); its bounds
// carry over. B_RGBA32 stays straight alpha.
status_t ReduceBitmap(const BBitmap& picture, int32 stored_width, int32 stored_height,
                      std::unique_ptr<BBitmap>* _reduced);
