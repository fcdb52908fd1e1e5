// Tone mapping of PQ and HLG signals to 8-bit sRGB over every code of a grey ramp: black stays black, the
// brightest signal reaches white, and brighter signals never come out darker, at each depth and with either
// primaries.

#include "platform/translation/ToneMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(ToneMapTest, GreyRampsRiseFromBlackToWhite)
{
    EXPECT_EQ(HdrTransferFromCicp(16), HdrTransfer::kPq);
    EXPECT_EQ(HdrTransferFromCicp(18), HdrTransfer::kHlg);
    for (int sdr : {1, 2, 6, 8, 13, 14, 15})
        EXPECT_EQ(HdrTransferFromCicp(sdr), HdrTransfer::kNone) << sdr;

    ToneMapper refused;
    EXPECT_FALSE(refused.SetTo(HdrTransfer::kNone, 10, true));
    EXPECT_FALSE(refused.SetTo(HdrTransfer::kPq, 8, true));
    EXPECT_FALSE(refused.SetTo(HdrTransfer::kPq, 17, true));

    for (HdrTransfer transfer : {HdrTransfer::kPq, HdrTransfer::kHlg}) {
        for (int bits : {10, 12, 16}) {
            for (bool bt2020 : {false, true}) {
                const std::string what = std::string(transfer == HdrTransfer::kPq ? "PQ" : "HLG") + ", "
                                         + std::to_string(bits) + " bits" + (bt2020 ? ", BT.2020" : "");
                ToneMapper tone_map;
                ASSERT_TRUE(tone_map.SetTo(transfer, bits, bt2020)) << what;
                const int32 codes = 1 << bits;
                // Grey pixels, RGBA, with alpha at the code too.
                std::vector<uint16> ramp;
                for (int32 code = 0; code < codes; code++)
                    ramp.insert(ramp.end(), {uint16(code), uint16(code), uint16(code), uint16(code)});
                std::vector<uint32> out(size_t(codes), 0);
                tone_map.MapRow(ramp.data(), 4, codes, out.data());
                EXPECT_EQ(out.front(), 0x00000000u) << what;
                EXPECT_EQ(out.back(), 0xffffffffu) << what;
                for (int32 code = 1; code < codes; code++) {
                    const uint32 previous = out[size_t(code - 1)] & 0xff, level = out[size_t(code)] & 0xff;
                    ASSERT_GE(level, previous) << what << ", code " << code;
                    // Grey stays grey: the primaries' conversion keeps white's balance.
                    const uint32 red = (out[size_t(code)] >> 16) & 0xff,
                                 green = (out[size_t(code)] >> 8) & 0xff;
                    ASSERT_LE(std::max({red, green, level}) - std::min({red, green, level}), 1u)
                        << what << ", code " << code;
                }
            }
        }
    }
}

} // namespace
