// BMP variants built byte by byte: bit depths, headers, row orders, bit fields and run-length coding. The
// picture is 4 x 2; each case stores it its own way and expects the same colours back.

#include "platform/translation/BmpTranslator.h"

#include "platform/interface/Bitmap.h"

#include "BmpFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

constexpr rgb_color kBlack = make_color(0, 0, 0);
constexpr rgb_color kRed = make_color(255, 0, 0);
constexpr rgb_color kGreen = make_color(0, 255, 0);
constexpr rgb_color kBlue = make_color(0, 0, 255);
constexpr rgb_color kWhite = make_color(255, 255, 255);
constexpr rgb_color kClear = make_color(0, 0, 0, 0);

// Palette indices of the picture, top row first, and the palette.
const std::vector<rgb_color> kPalette = {kBlack, kRed, kGreen, kBlue, kWhite};
const uint8 kIndices[2][4] = {{1, 2, 3, 4}, {0, 4, 2, 1}};

rgb_color Expected(int x, int y)
{
    return kPalette[kIndices[y][x]];
}

// Stores the picture's rows bottom-up (or top-down), each through `pixel`, padded to 4 bytes.
std::vector<uint8> Rows(bool top_down, const std::function<void(std::vector<uint8>*, int, int)>& row_writer)
{
    std::vector<uint8> out;
    for (int r = 0; r < 2; r++) {
        const size_t start = out.size();
        row_writer(&out, top_down ? r : 1 - r, r);
        while ((out.size() - start) % 4 != 0)
            out.push_back(0);
    }
    return out;
}

std::vector<uint8> IndexRows(int bits)
{
    return Rows(false, [bits](std::vector<uint8>* out, int y, int) {
        uint32 acc = 0;
        int filled = 0;
        for (int x = 0; x < 4; x++) {
            acc = acc << bits | kIndices[y][x];
            filled += bits;
            if (filled == 8) {
                out->push_back(uint8(acc));
                acc = 0;
                filled = 0;
            }
        }
        if (filled > 0)
            out->push_back(uint8(acc << (8 - filled)));
    });
}

std::vector<uint8> DirectRows(int bits, bool top_down, const std::function<uint32(rgb_color)>& pack)
{
    return Rows(top_down, [bits, &pack](std::vector<uint8>* out, int y, int) {
        for (int x = 0; x < 4; x++) {
            const uint32 v = pack(Expected(x, y));
            for (int b = 0; b < bits / 8; b++)
                out->push_back(uint8(v >> (8 * b)));
        }
    });
}

uint32 Pack555(rgb_color c)
{
    return uint32(c.red >> 3) << 10 | uint32(c.green >> 3) << 5 | uint32(c.blue >> 3);
}
uint32 Pack565(rgb_color c)
{
    return uint32(c.red >> 3) << 11 | uint32(c.green >> 2) << 5 | uint32(c.blue >> 3);
}
uint32 Pack888(rgb_color c)
{
    return uint32(c.red) << 16 | uint32(c.green) << 8 | c.blue;
}

struct BmpCase {
    const char* name;
    BmpLayout layout;
};

BmpLayout Palette(uint32 header_size, uint16 bits)
{
    BmpLayout l;
    l.header_size = header_size;
    l.width = 4;
    l.height = 2;
    l.bits_per_pixel = bits;
    l.palette = kPalette;
    l.colors_used = header_size == 12 ? 0 : uint32(kPalette.size());
    if (header_size == 12) // a core header's palette has 2^bits entries
        l.palette.resize(size_t(1) << bits, kBlack);
    l.pixels = IndexRows(bits);
    return l;
}

BmpLayout Direct(uint32 header_size, uint16 bits, uint32 compression, bool top_down,
                 std::vector<uint32> masks, const std::function<uint32(rgb_color)>& pack)
{
    BmpLayout l;
    l.header_size = header_size;
    l.width = 4;
    l.height = top_down ? -2 : 2;
    l.bits_per_pixel = bits;
    l.compression = compression;
    l.masks = std::move(masks);
    l.pixels = DirectRows(bits, top_down, pack);
    return l;
}

const BmpCase kCases[] = {
    {"Palette4Bit", Palette(40, 4)},
    {"Palette8Bit", Palette(40, 8)},
    {"CoreHeader8Bit", Palette(12, 8)},
    {"Rgb555", Direct(40, 16, 0, false, {}, Pack555)},
    {"BitFields565", Direct(40, 16, 3, false, {0xf800, 0x07e0, 0x001f}, Pack565)},
    {"Rgb24BottomUp", Direct(40, 24, 0, false, {}, Pack888)},
    {"Rgb24TopDown", Direct(40, 24, 0, true, {}, Pack888)},
    {"CoreHeader24", Direct(12, 24, 0, false, {}, Pack888)},
    // The fourth byte of a plain 32-bit pixel is unused; ours holds 0x7f and must not become alpha.
    {"Rgb32", Direct(40, 32, 0, false, {}, [](rgb_color c) { return 0x7f000000u | Pack888(c); })},
    {"V4BitFields32TopDown", Direct(108, 32, 3, true, {0xff0000, 0xff00, 0xff, 0}, Pack888)},
    // Channels in another order and place: G in the top byte, then B, then R.
    {"BitFieldsOddOrder",
     Direct(56, 32, 3, false, {0x0000ff00, 0xff000000u, 0x00ff0000, 0},
            [](rgb_color c) { return uint32(c.green) << 24 | uint32(c.blue) << 16 | uint32(c.red) << 8; })},
};

class BmpVariantTest : public testing::TestWithParam<BmpCase> {};

TEST_P(BmpVariantTest, DecodesThePicture)
{
    const std::vector<uint8> file = MakeBmp(GetParam().layout);
    BmpTranslator translator;
    ASSERT_TRUE(translator.Sniff(file.data(), file.size()));
    std::unique_ptr<BBitmap> bitmap;
    ASSERT_EQ(translator.Decode(file.data(), file.size(), &bitmap), B_OK);
    ASSERT_EQ(bitmap->Bounds(), BRect(0, 0, 3, 1));
    EXPECT_EQ(bitmap->ColorSpace(), B_RGB32);
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(PixelAt(*bitmap, x, y), Expected(x, y)) << "pixel (" << x << ", " << y << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, BmpVariantTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BmpCase>& info) { return info.param.name; });

TEST(BmpTranslatorTest, OneBitPalette)
{
    BmpLayout l;
    l.width = 10; // more than a byte of pixels, with a partial last byte
    l.height = 1;
    l.bits_per_pixel = 1;
    l.palette = {kBlue, kWhite};
    l.pixels = {0b10110010, 0b01000000, 0, 0};
    const std::vector<uint8> file = MakeBmp(l);
    std::unique_ptr<BBitmap> bitmap;
    ASSERT_EQ(BmpTranslator().Decode(file.data(), file.size(), &bitmap), B_OK);
    const char* expected = "1011001001";
    for (int x = 0; x < 10; x++)
        EXPECT_EQ(PixelAt(*bitmap, x, 0), expected[x] == '1' ? kWhite : kBlue) << "pixel " << x;
}

TEST(BmpTranslatorTest, AlphaBitFields)
{
    BmpLayout l = Direct(124, 32, 3, false, {0xff0000, 0xff00, 0xff, 0xff000000u},
                         [](rgb_color c) { return (c == kRed ? 0x80000000u : 0xff000000u) | Pack888(c); });
    const std::vector<uint8> file = MakeBmp(l);
    std::unique_ptr<BBitmap> bitmap;
    ASSERT_EQ(BmpTranslator().Decode(file.data(), file.size(), &bitmap), B_OK);
    EXPECT_EQ(bitmap->ColorSpace(), B_RGBA32);
    EXPECT_EQ(PixelAt(*bitmap, 0, 0), make_color(255, 0, 0, 128));
    EXPECT_EQ(PixelAt(*bitmap, 1, 0), kGreen);
}

// Writers that leave the alpha channel at zero mean an opaque picture, not an invisible one.
TEST(BmpTranslatorTest, AllZeroAlphaIsOpaque)
{
    BmpLayout l = Direct(124, 32, 3, false, {0xff0000, 0xff00, 0xff, 0xff000000u}, Pack888);
    const std::vector<uint8> file = MakeBmp(l);
    std::unique_ptr<BBitmap> bitmap;
    ASSERT_EQ(BmpTranslator().Decode(file.data(), file.size(), &bitmap), B_OK);
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(PixelAt(*bitmap, x, y), Expected(x, y));
    }
}

// RLE8 with every kind of code: a run, a literal run, end of line, a move (whose pixels stay transparent)
// and end of picture. Rows are stored bottom-up.
TEST(BmpTranslatorTest, RunLengthEightBit)
{
    BmpLayout l;
    l.width = 4;
    l.height = 2;
    l.bits_per_pixel = 8;
    l.compression = 1;
    l.palette = kPalette;
    l.colors_used = 5;
    l.pixels = {
        2, 0,          // bottom row: two black
        0, 3, 4, 2, 1, // a literal run of three: white, green, red; padded to even
        0,             // (the pad byte)
        0, 0,          // end of line
        0, 2, 1, 0,    // move one right: (0, top) stays transparent
        3, 2,          // three green
        0, 1,          // end of picture
    };
    const std::vector<uint8> file = MakeBmp(l);
    std::unique_ptr<BBitmap> bitmap;
    ASSERT_EQ(BmpTranslator().Decode(file.data(), file.size(), &bitmap), B_OK);
    EXPECT_EQ(bitmap->ColorSpace(), B_RGBA32);
    const rgb_color expected[2][4] = {{kClear, kGreen, kGreen, kGreen}, {kBlack, kBlack, kWhite, kGreen}};
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(PixelAt(*bitmap, x, y), expected[y][x]) << "pixel (" << x << ", " << y << ")";
    }
}

TEST(BmpTranslatorTest, RunLengthFourBit)
{
    BmpLayout l;
    l.width = 4;
    l.height = 1;
    l.bits_per_pixel = 4;
    l.compression = 2;
    l.palette = kPalette;
    l.colors_used = 5;
    l.pixels = {
        3, 0x12, // red, green, red
        0, 0,    // end of line
        0, 1,    // end of picture
    };
    const std::vector<uint8> file = MakeBmp(l);
    std::unique_ptr<BBitmap> bitmap;
    ASSERT_EQ(BmpTranslator().Decode(file.data(), file.size(), &bitmap), B_OK);
    EXPECT_EQ(PixelAt(*bitmap, 0, 0), kRed);
    EXPECT_EQ(PixelAt(*bitmap, 1, 0), kGreen);
    EXPECT_EQ(PixelAt(*bitmap, 2, 0), kRed);
    EXPECT_EQ(PixelAt(*bitmap, 3, 0).alpha, 0);
}

// A file cut after its first stored row (the bottom one) gives that row and leaves the rest transparent.
TEST(BmpTranslatorTest, TruncatedFileKeepsTheRowsItHolds)
{
    std::vector<uint8> file = MakeBmp(Direct(40, 24, 0, false, {}, Pack888));
    file.erase(file.end() - 12, file.end()); // the top row, stored last
    std::unique_ptr<BBitmap> bitmap;
    ASSERT_EQ(BmpTranslator().Decode(file.data(), file.size(), &bitmap), B_OK);
    for (int x = 0; x < 4; x++) {
        EXPECT_EQ(PixelAt(*bitmap, x, 1), Expected(x, 1));
        EXPECT_EQ(PixelAt(*bitmap, x, 0), kClear);
    }
}

} // namespace
