// The bundled samples/ folder, drawn by scripts/make-samples: every picture in it decodes, and exactly the
// two files meant to be skipped give no bitmap.

#include "platform/interface/Bitmap.h"
#include "platform/translation/TranslationUtils.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace {

std::set<std::string> SampleNames()
{
    std::set<std::string> names;
    if (DIR* dir = opendir(PICTAVO_SAMPLES)) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.')
                names.insert(entry->d_name);
        }
        closedir(dir);
    }
    return names;
}

std::unique_ptr<BBitmap> DecodeSample(const std::string& name)
{
    return std::unique_ptr<BBitmap>(
        BTranslationUtils::GetBitmapFile((std::string(PICTAVO_SAMPLES) + "/" + name).c_str()));
}

TEST(SamplesTest, EveryPictureDecodesAndTheRestIsSkipped)
{
    const std::set<std::string> skipped = {"notes.txt", "damaged.jpg"};
    const std::set<std::string> names = SampleNames();
    ASSERT_GE(names.size(), 20u);
    for (const std::string& name : names) {
        std::unique_ptr<BBitmap> bitmap = DecodeSample(name);
        if (skipped.count(name) != 0) {
            EXPECT_EQ(bitmap, nullptr) << name;
            continue;
        }
        ASSERT_NE(bitmap, nullptr) << name;
        EXPECT_GT(bitmap->BitsLength(), 0) << name;
    }
}

TEST(SamplesTest, ShapesAndTransparency)
{
    struct Case {
        const char* name;
        int32 width;
        int32 height;
        color_space space;
    };
    const Case cases[] = {
        {"one_pixel.png", 1, 1, B_RGB32},
        {"panorama_1600x200.jpg", 1600, 200, B_RGB32},
        {"tall_100x800.jpg", 100, 800, B_RGB32},
        {"rotated_exif_6.jpg", 240, 320, B_RGB32}, // stored 320 x 240
        {"transparent.png", 256, 256, B_RGBA32},
        {"lossless_alpha.webp", 256, 256, B_RGBA32},
        {"transparent.gif", 160, 160, B_RGBA32},
        {"drawing.svg", 320, 240, B_RGBA32},
        {"photo_with_thumbnail.heic", 320, 240, B_RGB32},
        {"rotated_irot.avif", 240, 320, B_RGB32}, // stored 320 x 240
        {"alpha.avif", 256, 256, B_RGBA32},
        {"10bit.avif", 160, 120, B_RGB32},
        {"hdr_pq_10bit.avif", 160, 120, B_RGB32},
        {"animated.avif", 160, 120, B_RGBA32}, // avifenc gives its sequences an alpha plane
        {"photo.jxl", 320, 240, B_RGB32},
        {"lossless_alpha.jxl", 256, 256, B_RGBA32},
        {"camera.dng", 320, 240, B_RGB32},          // its preview's size
        {"camera_no_preview.dng", 48, 36, B_RGB32}, // half the sensor's
    };
    for (const Case& c : cases) {
        std::unique_ptr<BBitmap> bitmap = DecodeSample(c.name);
        ASSERT_NE(bitmap, nullptr) << c.name;
        EXPECT_EQ(BitmapWidth(*bitmap), c.width) << c.name;
        EXPECT_EQ(BitmapHeight(*bitmap), c.height) << c.name;
        EXPECT_EQ(bitmap->ColorSpace(), c.space) << c.name;
    }
    // The corners outside the circle are transparent.
    std::unique_ptr<BBitmap> png = DecodeSample("transparent.png");
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(PixelAt(*png, 0, 0).alpha, 0);
    EXPECT_EQ(PixelAt(*png, 128, 128).alpha, 255);
}

// The turned photos show their sky at the top once upright: a blue top and a sun at the top left.
TEST(SamplesTest, RotatedPhotoStandsUpright)
{
    for (const char* name : {"rotated_exif_6.jpg", "rotated_irot.avif"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<BBitmap> bitmap = DecodeSample(name);
        ASSERT_NE(bitmap, nullptr);
        const rgb_color top = PixelAt(*bitmap, 200, 5);
        const rgb_color bottom = PixelAt(*bitmap, 200, 314);
        const rgb_color sun = PixelAt(*bitmap, 45, 45);
        EXPECT_GT(top.blue, top.red) << "the sky's blue is at the top";
        EXPECT_GT(bottom.red, bottom.blue) << "the sand's yellow is at the bottom";
        EXPECT_GT(sun.red, 200);
        EXPECT_GT(sun.green, 180);
        EXPECT_LT(sun.blue, 80);
    }
}

// The seascape as a PQ picture, its light placed at reference white, looks like the SDR seascape once
// tone-mapped (a picture whose signal were only scaled would be dark and flat: its white at 148), and its
// 1000-nit sun patch is near white.
TEST(SamplesTest, HdrSeascapeLooksLikeTheSdrOne)
{
    std::unique_ptr<BBitmap> hdr = DecodeSample("hdr_pq_10bit.avif");
    std::unique_ptr<BBitmap> sdr = DecodeSample("seascape.png");
    ASSERT_NE(hdr, nullptr);
    ASSERT_NE(sdr, nullptr);
    ASSERT_EQ(hdr->Bounds(), sdr->Bounds());
    const int32 w = BitmapWidth(*sdr), h = BitmapHeight(*sdr);
    int64 difference = 0, counted = 0;
    for (int32 y = 0; y < h; y++) {
        for (int32 x = 0; x < w; x++) {
            const int32 dx = x - w * 3 / 4, dy = y - h / 5;
            if (dx * dx + dy * dy < (h / 10 + 2) * (h / 10 + 2))
                continue; // the sun patch and its edge
            const rgb_color a = PixelAt(*hdr, x, y), b = PixelAt(*sdr, x, y);
            difference += std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
            counted += 3;
        }
    }
    EXPECT_LT(double(difference) / double(counted), 14.0); // 9.7 with libavif 0.11
    const rgb_color sun = PixelAt(*hdr, w * 3 / 4, h / 5);
    EXPECT_GT(std::min({sun.red, sun.green, sun.blue}), 240);
}

} // namespace

namespace {

// The newer formats' decoders on two threads at once, each over its own set of samples: every decode gives
// what one thread alone gives (under ThreadSanitizer, the libraries' state must be per decode).
TEST(SamplesTest, NewerFormatsDecodeOnSeveralThreadsAtOnce)
{
    const char* files[2][4] = {
        {"photo_with_thumbnail.heic", "alpha.avif", "photo.jxl", "camera.dng"},
        {"drawing.svg", "animated.avif", "lossless_alpha.jxl", "camera_no_preview.dng"},
    };
    std::unique_ptr<BBitmap> reference[2][4];
    for (int t = 0; t < 2; t++) {
        for (int f = 0; f < 4; f++) {
            reference[t][f] = DecodeSample(files[t][f]);
            ASSERT_NE(reference[t][f], nullptr) << files[t][f];
        }
    }
    std::atomic<int> mismatches{0};
    auto work = [&](int t) {
        for (int round = 0; round < 5; round++) {
            for (int f = 0; f < 4; f++) {
                std::unique_ptr<BBitmap> bitmap = DecodeSample(files[t][f]);
                const BBitmap* want = reference[t][f].get();
                if (bitmap == nullptr || bitmap->Bounds() != want->Bounds()
                    || bitmap->BitsLength() != want->BitsLength()
                    || std::memcmp(bitmap->Bits(), want->Bits(), size_t(want->BitsLength())) != 0)
                    mismatches++;
            }
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
