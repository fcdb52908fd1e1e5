// Every format and variant the translators read, decoded from the files tests/fixtures/make-fixtures draws:
// the same 32 x 16 asymmetric picture, so one table of expected colours checks them all.

#include "platform/interface/Bitmap.h"
#include "platform/translation/Sniffer.h"
#include "platform/translation/TranslationUtils.h"
#include "platform/translation/Translator.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr rgb_color kRed = make_color(255, 0, 0);
constexpr rgb_color kGreen = make_color(0, 255, 0);
constexpr rgb_color kBlue = make_color(0, 0, 255);
constexpr rgb_color kWhite = make_color(255, 255, 255);
constexpr rgb_color kClear = make_color(0, 0, 0, 0);

struct Quad {
    rgb_color top_left, top_right, bottom_left, bottom_right;
};

constexpr Quad kColour = {kRed, kGreen, kBlue, kWhite};
constexpr Quad kGrey = {make_color(0, 0, 0), make_color(85, 85, 85), make_color(170, 170, 170), kWhite};
// Top-right half transparent, bottom-right fully.
constexpr Quad kAlpha = {kRed, make_color(0, 255, 0, 128), kBlue, kClear};
constexpr Quad kGreyAlpha = {make_color(0, 0, 0), make_color(85, 85, 85, 128), make_color(170, 170, 170),
                             kClear};
// Thresholded at 50%: the two darker quadrants black, the two lighter white.
constexpr Quad kBilevel = {make_color(0, 0, 0), make_color(0, 0, 0), kWhite, kWhite};
// GIF and ImageMagick's PNG8 have binary transparency only: the 50% quadrant becomes opaque.
constexpr Quad kBinaryAlpha = {kRed, kGreen, kBlue, kClear};

struct FixtureCase {
    const char* file;
    const char* format; // the translator's Name()
    color_space space;
    int tolerance; // per channel: lossy formats and colour conversions round differently
    Quad quad;
    int32 width = 32;
    int32 height = 16;
};

const FixtureCase kFixtures[] = {
    {"jpeg_baseline.jpg", "JPEG", B_RGB32, 6, kColour},
    {"jpeg_progressive.jpg", "JPEG", B_RGB32, 6, kColour},
    {"jpeg_grey.jpg", "JPEG", B_RGB32, 4, kGrey},
    {"jpeg_cmyk.jpg", "JPEG", B_RGB32, 8, kColour},
    {"jpeg_420.jpg", "JPEG", B_RGB32, 10, kColour, 64, 32},
    {"png_rgb.png", "PNG", B_RGB32, 0, kColour},
    {"png_rgb16.png", "PNG", B_RGB32, 0, kColour},
    {"png_palette.png", "PNG", B_RGB32, 0, kColour},
    {"png_grey.png", "PNG", B_RGB32, 0, kGrey},
    {"png_alpha.png", "PNG", B_RGBA32, 0, kAlpha},
    {"png_alpha_palette.png", "PNG", B_RGBA32, 0, kBinaryAlpha},
    {"png_rgba16.png", "PNG", B_RGBA32, 1, kAlpha},
    {"png_grey_alpha.png", "PNG", B_RGBA32, 0, kGreyAlpha},
    {"png_interlaced.png", "PNG", B_RGB32, 0, kColour},
    {"gif_quad.gif", "GIF", B_RGB32, 0, kColour},
    {"gif_interlaced.gif", "GIF", B_RGB32, 0, kColour},
    {"gif_transparent.gif", "GIF", B_RGBA32, 0, kBinaryAlpha},
    {"gif_animated.gif", "GIF", B_RGB32, 0, kColour}, // the first frame; the second is its negative
    {"webp_lossy.webp", "WebP", B_RGB32, 24, kColour},
    {"webp_lossless.webp", "WebP", B_RGB32, 0, kColour},
    {"webp_alpha.webp", "WebP", B_RGBA32, 0, kAlpha},
    {"webp_lossy_alpha.webp", "WebP", B_RGBA32, 24, kAlpha},
    {"webp_animated.webp", "WebP", B_RGBA32, 0, kColour},
    {"tiff_rgb.tif", "TIFF", B_RGB32, 0, kColour},
    {"tiff_rgb16.tif", "TIFF", B_RGB32, 0, kColour},
    {"tiff_lzw.tif", "TIFF", B_RGB32, 0, kColour},
    {"tiff_grey.tif", "TIFF", B_RGB32, 0, kGrey},
    {"tiff_bilevel_g4.tif", "TIFF", B_RGB32, 0, kBilevel}, // white is zero, fax coding
    {"tiff_palette.tif", "TIFF", B_RGB32, 0, kColour},
    {"tiff_alpha.tif", "TIFF", B_RGBA32, 1, kAlpha}, // un-premultiplying 50% alpha rounds
    {"tiff_cmyk.tif", "TIFF", B_RGB32, 0, kColour},
    {"bmp_rgb24.bmp", "BMP", B_RGB32, 0, kColour},
    {"bmp_palette4.bmp", "BMP", B_RGB32, 0, kColour},
    {"bmp_rle.bmp", "BMP", B_RGBA32, 0, kColour},
    {"bmp_core.bmp", "BMP", B_RGB32, 0, kColour},
    {"bmp_alpha_v5.bmp", "BMP", B_RGBA32, 0, kAlpha},
};

::testing::AssertionResult Near(const rgb_color& actual, const rgb_color& expected, int tolerance, bool alpha)
{
    auto off = [&](int a, int e) { return std::abs(a - e) > tolerance; };
    if (off(actual.red, expected.red) || off(actual.green, expected.green) || off(actual.blue, expected.blue)
        || (alpha && off(actual.alpha, expected.alpha))) {
        return ::testing::AssertionFailure()
               << "got (" << int(actual.red) << ", " << int(actual.green) << ", " << int(actual.blue) << ", "
               << int(actual.alpha) << "), expected (" << int(expected.red) << ", " << int(expected.green)
               << ", " << int(expected.blue) << ", " << int(expected.alpha) << ") within " << tolerance;
    }
    return ::testing::AssertionSuccess();
}

// A fully transparent pixel's colour means nothing; only its alpha is compared.
void ExpectQuadrant(const BBitmap& bitmap, int32 x, int32 y, const rgb_color& expected, int tolerance,
                    const char* where)
{
    const rgb_color actual = PixelAt(bitmap, x, y);
    const bool alpha = bitmap.ColorSpace() == B_RGBA32;
    if (alpha && expected.alpha == 0) {
        EXPECT_EQ(actual.alpha, 0) << where;
        return;
    }
    EXPECT_TRUE(Near(actual, expected, tolerance, alpha)) << where << " at (" << x << ", " << y << ")";
    if (!alpha) { // braces: a gtest macro in a bare if draws -Wdangling-else from GCC
        EXPECT_EQ(actual.alpha, 255) << where << ": an opaque bitmap's alpha byte";
    }
}

// Samples each quadrant at its centre, away from the edges where lossy formats blur.
void ExpectQuad(const BBitmap& bitmap, const Quad& quad, int tolerance)
{
    const int32 w = BitmapWidth(bitmap);
    const int32 h = BitmapHeight(bitmap);
    ExpectQuadrant(bitmap, w / 4, h / 4, quad.top_left, tolerance, "top left");
    ExpectQuadrant(bitmap, w * 3 / 4, h / 4, quad.top_right, tolerance, "top right");
    ExpectQuadrant(bitmap, w / 4, h * 3 / 4, quad.bottom_left, tolerance, "bottom left");
    ExpectQuadrant(bitmap, w * 3 / 4, h * 3 / 4, quad.bottom_right, tolerance, "bottom right");
}

class FixtureDecodeTest : public testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureDecodeTest, DecodesSizeColoursAndTransparency)
{
    const FixtureCase& c = GetParam();
    const std::vector<uint8> bytes = ReadBytes(FixturePath(c.file));
    ASSERT_FALSE(bytes.empty()) << "missing fixture " << c.file;

    const Translator* translator = SniffTranslator(bytes.data(), bytes.size());
    ASSERT_NE(translator, nullptr);
    EXPECT_STREQ(translator->Name(), c.format);
    int32 width = 0;
    int32 height = 0;
    ASSERT_EQ(translator->ReadSize(bytes.data(), bytes.size(), &width, &height), B_OK);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);

    std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmapFile(FixturePath(c.file).c_str()));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Bounds(), BRect(0, 0, float(c.width - 1), float(c.height - 1)));
    EXPECT_EQ(bitmap->ColorSpace(), c.space);
    ExpectQuad(*bitmap, c.quad, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Formats, FixtureDecodeTest, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<FixtureCase>& info) {
                             std::string name = info.param.file;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(FixtureDecodeTest, OnePixelImage)
{
    std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmapFile(FixturePath("png_1x1.png").c_str()));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Bounds(), BRect(0, 0, 0, 0));
    EXPECT_EQ(PixelAt(*bitmap, 0, 0), make_color(0x12, 0x34, 0x56));
}

// The format comes from the content: a PNG named .jpg, and a JPEG with no extension, decode as what they are.
TEST(FixtureDecodeTest, FormatComesFromContentNotName)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    WriteBytes(dir.Path("really_a_png.jpg"), ReadBytes(FixturePath("png_alpha.png")));
    WriteBytes(dir.Path("no_extension"), ReadBytes(FixturePath("jpeg_baseline.jpg")));
    std::unique_ptr<BBitmap> png(BTranslationUtils::GetBitmapFile(dir.Path("really_a_png.jpg").c_str()));
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->ColorSpace(), B_RGBA32);
    ExpectQuad(*png, kAlpha, 0);
    std::unique_ptr<BBitmap> jpeg(BTranslationUtils::GetBitmapFile(dir.Path("no_extension").c_str()));
    ASSERT_NE(jpeg, nullptr);
    ExpectQuad(*jpeg, kColour, 6);
}

// The turned and mirrored pictures of EXIF orientations 1 to 8, stored as the same 32 x 16 quad: the upright
// size swaps for 5 to 8, and the corners land where the orientation puts them.
struct OrientationCase {
    int orientation;
    Quad upright;
};

const OrientationCase kOrientations[] = {
    {1, {kRed, kGreen, kBlue, kWhite}}, {2, {kGreen, kRed, kWhite, kBlue}}, // mirrored left to right
    {3, {kWhite, kBlue, kGreen, kRed}},                                     // half a turn
    {4, {kBlue, kWhite, kRed, kGreen}},                                     // mirrored top to bottom
    {5, {kRed, kBlue, kGreen, kWhite}}, // mirrored along the main diagonal
    {6, {kBlue, kRed, kWhite, kGreen}}, // a quarter turn clockwise
    {7, {kWhite, kGreen, kBlue, kRed}}, // mirrored along the other diagonal
    {8, {kGreen, kWhite, kRed, kBlue}}, // a quarter turn counter-clockwise
};

class OrientationTest : public testing::TestWithParam<OrientationCase> {};

TEST_P(OrientationTest, StandsUpright)
{
    const OrientationCase& c = GetParam();
    const std::string path = FixturePath("jpeg_orientation_" + std::to_string(c.orientation) + ".jpg");
    const bool turned = c.orientation >= 5;
    const int32 upright_width = turned ? 16 : 32;
    const int32 upright_height = turned ? 32 : 16;

    const std::vector<uint8> bytes = ReadBytes(path);
    const Translator* translator = SniffTranslator(bytes.data(), bytes.size());
    ASSERT_NE(translator, nullptr);
    int32 width = 0;
    int32 height = 0;
    ASSERT_EQ(translator->ReadSize(bytes.data(), bytes.size(), &width, &height), B_OK);
    EXPECT_EQ(width, upright_width);
    EXPECT_EQ(height, upright_height);

    std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmapFile(path.c_str()));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(BitmapWidth(*bitmap), upright_width);
    EXPECT_EQ(BitmapHeight(*bitmap), upright_height);
    ExpectQuad(*bitmap, c.upright, 6);
}

INSTANTIATE_TEST_SUITE_P(Exif, OrientationTest, testing::ValuesIn(kOrientations),
                         [](const testing::TestParamInfo<OrientationCase>& info) {
                             return "Orientation" + std::to_string(info.param.orientation);
                         });

} // namespace

namespace {

// A still WebP cut short gives the rows before the cut, like the other formats; the rest stays clear.
TEST(FixtureDecodeTest, TruncatedWebpKeepsItsTopRows)
{
    std::vector<uint8> bytes = ReadBytes(std::string(PICTAVO_SAMPLES) + "/lossy.webp");
    ASSERT_GT(bytes.size(), 1000u);
    bytes.resize(bytes.size() * 2 / 3);
    const Translator* translator = SniffTranslator(bytes.data(), bytes.size());
    ASSERT_NE(translator, nullptr);
    std::unique_ptr<BBitmap> bitmap;
    ASSERT_EQ(translator->Decode(bytes.data(), bytes.size(), &bitmap), B_OK);
    ASSERT_EQ(bitmap->Bounds(), BRect(0, 0, 319, 239));
    EXPECT_EQ(PixelAt(*bitmap, 160, 0).alpha, 255);
    EXPECT_EQ(PixelAt(*bitmap, 160, 239), kClear);
}

} // namespace
