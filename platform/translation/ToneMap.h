#pragma once

// Private to the translation kit: showing high dynamic range pictures (10- and 12-bit HEIF, AVIF and
// JPEG XL whose colour information says PQ or HLG) as 8-bit sRGB.
//
// The picture's signal is turned into the light it stands for (PQ: absolute nits; HLG: the scene's light
// through the inverse OETF and the OOTF of a nominal 1000-nit display), the light is compressed into what
// an SDR screen shows with the roll-off of the BT.2390 EETF (from a 1000-nit source peak to a target peak
// at the 203-nit HDR reference white, which is SDR's white), BT.2020 primaries are brought to sRGB's, and
// the result is encoded with sRGB's curve. Below about 90 nits the light is kept as it is, so the mid grey
// of a PQ or HLG picture (18% of reference white) is sRGB's mid grey.

#include "platform/support/SupportDefs.h"

#include <memory>

// The transfer characteristics of a picture's colour information (the code points of CICP / nclx) that
// call for tone mapping.
enum class HdrTransfer { kNone, kPq, kHlg };

// kPq for 16 (SMPTE ST 2084), kHlg for 18 (ARIB STD-B67), kNone for any other.
HdrTransfer HdrTransferFromCicp(int transfer_characteristics);

// The colour primaries' code point for BT.2020 (and BT.2100), the ones HDR pictures use.
constexpr int kCicpPrimariesBt2020 = 9;

class ToneMapper {
public:
    // Prepares for samples of bits bits (9 to 16) in transfer, with BT.2020 primaries when bt2020 is set
    // (else they are taken to be sRGB's). False for kNone, a depth out of range, or no memory.
    bool SetTo(HdrTransfer transfer, int bits, bool bt2020);

    // Maps width pixels of 16-bit samples, RGB or RGBA as channels says (3 or 4), to the bitmap's 32-bit
    // pixels (0xAARRGGBB; alpha 255 without an alpha channel, else scaled to 8 bits, straight).
    void MapRow(const uint16* in, int channels, int32 width, uint32* out) const;

private:
    HdrTransfer transfer = HdrTransfer::kNone;
    int32 max_code = 0;
    bool bt2020 = false;
    // By code: PQ's light tone-mapped, relative to the target peak; HLG's scene light, 0 to 1.
    std::unique_ptr<float[]> signal;
};
