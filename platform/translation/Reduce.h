#pragma once

// Private to the translation kit: the size a thumbnail's pixels are kept at, and reducing a decoded
// picture to it.

#include "platform/support/GraphicsDefs.h"
#include "platform/support/SupportDefs.h"

#include <memory>

class AreaAverager;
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

// Whether a store of store_width x store_height pixels is kept as the thumbnail store for one wanted at
// stored_width x stored_height: it is already near that size (a JPEG decoded at a DCT scale), and reducing
// it by a little would only blur it.
bool KeepsStore(int32 store_width, int32 store_height, int32 stored_width, int32 stored_height);

// Whether a thumbnail of a width x height picture for the box is stored reduced (the reduction of the
// full decode would not keep it), and at which size.
bool ThumbnailReduces(int32 width, int32 height, int32 box_width, int32 box_height, int32* _stored_width,
                      int32* _stored_height);

// Starts a thumbnail that a decoder reduces a row at a time as it decodes (AreaAverager), instead of
// decoding the whole picture first: allocates the stored_width x stored_height store behind the picture's
// full bounds (AllocateBitmap, with the averager's memory and decoder_bytes for the decoder's own rows in
// the decode's reservation) and sets up averager to write into it. The decoder then adds each row of the
// full width as it comes, top to bottom, and calls averager->Finish(); the pixels are exactly those the
// full decode's reduction (ReduceForThumbnail) gives.
status_t BeginRowReduction(int32 width, int32 height, color_space space, int32 stored_width,
                           int32 stored_height, size_t decoder_bytes, std::unique_ptr<BBitmap>* _bitmap,
                           AreaAverager* averager);
