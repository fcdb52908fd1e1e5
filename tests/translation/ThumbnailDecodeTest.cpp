// Thumbnail decodes: the picture's full bounds over a store only as large as the box needs, and a
// thumbnail on screen as faithful as one made from the full picture.

#include "platform/interface/Bitmap.h"
#include "platform/interface/View.h"
#include "platform/translation/TranslationUtils.h"

#include "BmpFiles.h"
#include "PhotoFiles.h"
#include "TestSupport.h"
#include "ThumbnailQuality.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint8> EncodeWebp(int32 width, int32 height, bool with_alpha)
{
    const std::vector<uint8> bgra = PhotoPixels(width, height, with_alpha);
    uint8_t* out = nullptr;
    const size_t size = with_alpha ? WebPEncodeLosslessBGRA(bgra.data(), width, height, width * 4, &out)
                                   : WebPEncodeBGR(nullptr, 0, 0, 0, 0, &out); // replaced below
    if (!with_alpha) {
        WebPFree(out);
        std::vector<uint8> bgr(size_t(width) * size_t(height) * 3);
        for (size_t i = 0; i < size_t(width) * size_t(height); i++)
            std::memcpy(&bgr[i * 3], &bgra[i * 4], 3);
        const size_t lossy = WebPEncodeBGR(bgr.data(), width, height, width * 3, 92, &out);
        std::vector<uint8> file(out, out + lossy);
        WebPFree(out);
        return file;
    }
    std::vector<uint8> file(out, out + size);
    WebPFree(out);
    return file;
}

std::vector<uint8> EncodeBmp(int32 width, int32 height, bool with_alpha)
{
    const std::vector<uint8> bgra = PhotoPixels(width, height, with_alpha);
    BmpLayout l;
    l.header_size = 124;
    l.width = width;
    l.height = -height; // top-down: the rows as they are
    l.bits_per_pixel = 32;
    l.compression = 3; // bit fields
    l.masks = {0xff0000, 0xff00, 0xff, with_alpha ? 0xff000000u : 0};
    l.pixels = bgra;
    return MakeBmp(l);
}

struct Case {
    const char* name;
    std::vector<uint8> (*make)();
    int32 width; // upright
    int32 height;
    bool alpha;
};

const Case kCases[] = {
    {"Jpeg", [] { return EncodeJpeg(1600, 1200, 0); }, 1600, 1200, false},
    {"JpegTurnedByExif", [] { return EncodeJpeg(1600, 1200, 6); }, 1200, 1600, false},
    {"JpegPanorama", [] { return EncodeJpeg(4000, 400, 0); }, 4000, 400, false},
    {"WebpLossy", [] { return EncodeWebp(1200, 900, false); }, 1200, 900, false},
    {"WebpWithAlpha", [] { return EncodeWebp(1200, 900, true); }, 1200, 900, true},
    {"Bmp", [] { return EncodeBmp(1200, 900, false); }, 1200, 900, false},
    {"BmpWithAlpha", [] { return EncodeBmp(1200, 900, true); }, 1200, 900, true},
};

class ThumbnailDecodeTest : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.Valid());
        path = dir.Path("picture");
        WriteBytes(path, GetParam().make());
    }

    TempDir dir;
    std::string path;
};

} // namespace

// The store covers the size the picture is drawn at in the box, and not much more.
TEST_P(ThumbnailDecodeTest, FullBoundsOverAStoreTheBoxNeeds)
{
    const Case& c = GetParam();
    for (int32 box : {100, 200}) {
        SCOPED_TRACE(box);
        std::unique_ptr<BBitmap> thumbnail(BTranslationUtils::GetThumbnailBitmap(path.c_str(), box, box));
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_EQ(thumbnail->Bounds(), BRect(0, 0, float(c.width - 1), float(c.height - 1)));
        EXPECT_EQ(thumbnail->ColorSpace(), c.alpha ? B_RGBA32 : B_RGB32);
        EXPECT_TRUE(thumbnail->IsReduced());
        const double scale = std::min(double(box) / c.width, double(box) / c.height);
        EXPECT_GE(thumbnail->StoredWidth(), int32(scale * c.width));
        EXPECT_GE(thumbnail->StoredHeight(), int32(scale * c.height));
        // At most half as large again (a JPEG's DCT step is kept up to there): no full picture in disguise.
        EXPECT_LE(thumbnail->StoredWidth(), int32(1.5 * scale * c.width) + 2);
        EXPECT_LE(thumbnail->StoredHeight(), int32(1.5 * scale * c.height) + 2);
        EXPECT_EQ(thumbnail->BytesPerRow(), thumbnail->StoredWidth() * 4);
        EXPECT_EQ(thumbnail->BitsLength(), thumbnail->BytesPerRow() * thumbnail->StoredHeight());
    }
}

// The thumbnail from the reduced store is within 40 dB of the one drawn from the full picture, and of the
// exact area average of the full picture.
TEST_P(ThumbnailDecodeTest, LooksLikeTheFullPictureReduced)
{
    const Case& c = GetParam();
    std::unique_ptr<BBitmap> full(BTranslationUtils::GetBitmapFile(path.c_str()));
    ASSERT_NE(full, nullptr);
    for (int32 box : {100, 200}) {
        SCOPED_TRACE(box);
        std::unique_ptr<BBitmap> thumbnail(BTranslationUtils::GetThumbnailBitmap(path.c_str(), box, box));
        ASSERT_NE(thumbnail, nullptr);
        const auto from_thumbnail = ThumbnailDisplayCopy(thumbnail.get(), box);
        const auto from_full = ThumbnailDisplayCopy(full.get(), box);
        EXPECT_GE(Psnr(*from_thumbnail, *from_full), 40.0);
        if (!c.alpha) {
            EXPECT_GE(Psnr(*from_thumbnail, *ExactDisplayCopy(full.get(), box)), 40.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ThumbnailDecodeTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Straight alpha survives the reduction: the transparent quarter stays transparent, the rest opaque with
// its colour (not darkened by premultiplication).
TEST(ThumbnailDecodeAlphaTest, TransparencyAndColourSurvive)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    for (const auto& [name, bytes] :
         {std::pair{"a.webp", EncodeWebp(1200, 900, true)}, std::pair{"a.bmp", EncodeBmp(1200, 900, true)}}) {
        SCOPED_TRACE(name);
        const std::string path = dir.Path(name);
        WriteBytes(path, bytes);
        std::unique_ptr<BBitmap> full(BTranslationUtils::GetBitmapFile(path.c_str()));
        std::unique_ptr<BBitmap> thumbnail(BTranslationUtils::GetThumbnailBitmap(path.c_str(), 100, 100));
        ASSERT_NE(full, nullptr);
        ASSERT_NE(thumbnail, nullptr);
        ASSERT_TRUE(thumbnail->IsReduced());
        const int32 w = thumbnail->StoredWidth();
        const int32 h = thumbnail->StoredHeight();
        EXPECT_EQ(PixelAt(*thumbnail, 2, h / 2).alpha, 0);
        const rgb_color inside = PixelAt(*thumbnail, w * 3 / 4, h / 2);
        const rgb_color original = PixelAt(*full, 900, 450);
        EXPECT_EQ(inside.alpha, 255);
        EXPECT_NEAR(inside.green, original.green, 12);
        EXPECT_NEAR(inside.blue, original.blue, 20); // the stripes average out
    }
}

// A picture that fits its box is not reduced: the same pixels as a full decode, for every fixture format.
TEST(ThumbnailDecodeSmallTest, SmallPicturesKeepEveryPixel)
{
    for (const char* name :
         {"jpeg_baseline.jpg", "jpeg_orientation_6.jpg", "png_alpha.png", "gif_transparent.gif",
          "webp_lossy.webp", "webp_animated.webp", "tiff_rgb.tif", "bmp_rle.bmp"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<BBitmap> full(BTranslationUtils::GetBitmapFile(FixturePath(name).c_str()));
        std::unique_ptr<BBitmap> thumbnail(
            BTranslationUtils::GetThumbnailBitmap(FixturePath(name).c_str(), 100, 100));
        ASSERT_NE(full, nullptr);
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_FALSE(thumbnail->IsReduced());
        EXPECT_EQ(thumbnail->Bounds(), full->Bounds());
        ASSERT_EQ(thumbnail->BitsLength(), full->BitsLength());
        EXPECT_EQ(std::memcmp(thumbnail->Bits(), full->Bits(), size_t(full->BitsLength())), 0);
    }
}

// What GetBitmapFile refuses, GetThumbnailBitmap refuses too; a truncated photo gives its first rows.
TEST(ThumbnailDecodeFailureTest, BadInputAsForFullDecodes)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    EXPECT_EQ(BTranslationUtils::GetThumbnailBitmap(nullptr, 100, 100), nullptr);
    EXPECT_EQ(BTranslationUtils::GetThumbnailBitmap(dir.Path("").c_str(), 100, 100), nullptr);
    EXPECT_EQ(BTranslationUtils::GetThumbnailBitmap(dir.Path("missing.jpg").c_str(), 100, 100), nullptr);
    EXPECT_EQ(BTranslationUtils::GetThumbnailBitmap(FixturePath("jpeg_baseline.jpg").c_str(), 0, 100),
              nullptr);
    const std::string text = dir.Path("notes.jpg");
    WriteBytes(text, std::vector<uint8>{'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(BTranslationUtils::GetThumbnailBitmap(text.c_str(), 100, 100), nullptr);

    std::vector<uint8> photo = EncodeJpeg(1600, 1200, 0);
    photo.resize(photo.size() / 2);
    const std::string cut = dir.Path("cut.jpg");
    WriteBytes(cut, photo);
    std::unique_ptr<BBitmap> thumbnail(BTranslationUtils::GetThumbnailBitmap(cut.c_str(), 100, 100));
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->Bounds(), BRect(0, 0, 1599, 1199));
    EXPECT_NE(PixelAt(*thumbnail, 10, 2).alpha, 0); // the first rows are there
}
