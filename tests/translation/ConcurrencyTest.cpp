// Decoders run in several threads at once: what each thread decodes must equal what one thread alone
// decodes. Run under ThreadSanitizer (PICTAVO_TSAN) to catch shared state in our code or the libraries'
// use of it. std::thread rather than the kernel kit: this tests the translators, not the thread layer.

#include "platform/interface/Bitmap.h"
#include "platform/translation/TranslationUtils.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {

bool SamePixels(const BBitmap& a, const BBitmap& b)
{
    return a.Bounds() == b.Bounds() && a.ColorSpace() == b.ColorSpace() && a.BitsLength() == b.BitsLength()
           && std::memcmp(a.Bits(), b.Bits(), size_t(a.BitsLength())) == 0;
}

// Each thread decodes its own set of formats over and over; the libraries' state must be per decode.
TEST(ConcurrencyTest, ParallelDecodesEqualSerialOnes)
{
    const char* files[2][4] = {
        {"jpeg_orientation_6.jpg", "png_interlaced.png", "webp_alpha.webp", "tiff_lzw.tif"},
        {"jpeg_cmyk.jpg", "gif_transparent.gif", "webp_animated.webp", "bmp_rle.bmp"},
    };
    std::unique_ptr<BBitmap> reference[2][4];
    for (int t = 0; t < 2; t++) {
        for (int f = 0; f < 4; f++) {
            reference[t][f].reset(BTranslationUtils::GetBitmapFile(FixturePath(files[t][f]).c_str()));
            ASSERT_NE(reference[t][f], nullptr) << files[t][f];
        }
    }
    std::atomic<int> mismatches{0};
    auto work = [&](int t) {
        for (int round = 0; round < 50; round++) {
            for (int f = 0; f < 4; f++) {
                std::unique_ptr<BBitmap> bitmap(
                    BTranslationUtils::GetBitmapFile(FixturePath(files[t][f]).c_str()));
                if (bitmap == nullptr || !SamePixels(*bitmap, *reference[t][f]))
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

// The file is truncated, rewritten and replaced while another thread decodes it: every decode ends with no
// bitmap or with a whole one of the right size, never a crash or a read past the data.
TEST(ConcurrencyTest, FileChangingDuringDecode)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    const std::string path = dir.Path("changing.jpg");
    const std::string spare = dir.Path("spare.jpg");
    const std::vector<uint8> jpeg = ReadBytes(FixturePath("jpeg_progressive.jpg"));
    const std::vector<uint8> png = ReadBytes(FixturePath("png_rgb.png"));
    WriteBytes(path, jpeg);

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); i++) {
            switch (i % 4) {
            case 0:
                (void)truncate(path.c_str(), off_t(jpeg.size() / 3));
                break;
            case 1:
                WriteBytes(path, jpeg);
                break;
            case 2:
                WriteBytes(spare, png);
                (void)std::rename(spare.c_str(), path.c_str());
                break;
            case 3:
                (void)truncate(path.c_str(), 0);
                break;
            }
        }
    });
    int decoded = 0;
    int attempts = 0;
    bool sizes_ok = true;
    // A third of a second of decodes, so that the writer goes through its cycle many times meanwhile.
    const auto start = std::chrono::steady_clock::now();
    while (SecondsSince(start) < 0.3) {
        std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmapFile(path.c_str()));
        attempts++;
        if (bitmap == nullptr)
            continue;
        decoded++;
        sizes_ok = sizes_ok && bitmap->Bounds() == BRect(0, 0, 31, 15);
    }
    stop = true;
    writer.join();
    EXPECT_TRUE(sizes_ok);
    // Both outcomes happen, so the decodes did meet the file in its different states.
    EXPECT_GT(decoded, 0);
    EXPECT_LT(decoded, attempts);
}

} // namespace
