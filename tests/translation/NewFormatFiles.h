#pragma once

// Helpers for the tests of the formats whose fixtures the tests make with the formats' own encoders
// (heif-enc, avifenc, cjxl) or write themselves (SVG text, DNG): running an encoder, and the hostile
// variants every translator must refuse without a crash.

#include "platform/interface/Bitmap.h"
#include "platform/translation/TranslationUtils.h"
#include "platform/translation/Translator.h"

#include "../SpawnArgs.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Runs a program found on PATH, its output written to a log in dir (never to a system file);
// true when it exits with 0.
inline bool RunTool(std::vector<std::string> args, const TempDir& dir)
{
    const std::string log = dir.Path("tool.log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<char*> argv = NullTerminated(args);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes a width x height PNG of a picture given per pixel (RGBA) with libpng's simplified API, as the
// encoders' input.
bool WritePng(const std::string& path, int32 width, int32 height, bool alpha,
              rgb_color (*pixel)(int32 x, int32 y, int32 width, int32 height));

// Whether two colours differ by at most tolerance in every channel, alpha included.
inline bool Near(rgb_color a, rgb_color b, int tolerance)
{
    auto close = [tolerance](int x, int y) { return x - y <= tolerance && y - x <= tolerance; };
    return close(a.red, b.red) && close(a.green, b.green) && close(a.blue, b.blue) && close(a.alpha, b.alpha);
}

inline ::testing::AssertionResult ColourNear(const BBitmap& bitmap, int32 x, int32 y, rgb_color expected,
                                             int tolerance)
{
    const rgb_color c = PixelAt(bitmap, x, y);
    if (Near(c, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is " << int(c.red) << "," << int(c.green) << ","
           << int(c.blue) << "," << int(c.alpha) << ", expected " << int(expected.red) << ","
           << int(expected.green) << "," << int(expected.blue) << "," << int(expected.alpha);
}

// The test picture of the orientation tests: four quadrants, red top left, green top right, blue bottom
// left, white bottom right, so that every turn and mirror shows.
inline const rgb_color kRed = make_color(255, 0, 0, 255);
inline const rgb_color kGreen = make_color(0, 255, 0, 255);
inline const rgb_color kBlue = make_color(0, 0, 255, 255);
inline const rgb_color kWhite = make_color(255, 255, 255, 255);

inline rgb_color Quadrants(int32 x, int32 y, int32 width, int32 height)
{
    const bool right = x >= width / 2;
    const bool bottom = y >= height / 2;
    if (!bottom)
        return right ? kGreen : kRed;
    return right ? kWhite : kBlue;
}

// Quadrants, with the right half's alpha at half.
inline rgb_color HalfTransparent(int32 x, int32 y, int32 width, int32 height)
{
    rgb_color c = Quadrants(x, y, width, height);
    c.alpha = x >= width / 2 ? 128 : 255;
    return c;
}

inline rgb_color Yellow(int32, int32, int32, int32)
{
    return make_color(255, 255, 0, 255);
}

// The colours at the centres of the four quadrants of an upright bitmap's store: TL, TR, BL, BR.
inline void ExpectQuadrants(const BBitmap& bitmap, rgb_color tl, rgb_color tr, rgb_color bl, rgb_color br,
                            const std::string& what)
{
    const int32 w = bitmap.StoredWidth();
    const int32 h = bitmap.StoredHeight();
    EXPECT_TRUE(ColourNear(bitmap, w / 4, h / 4, tl, 24)) << what;
    EXPECT_TRUE(ColourNear(bitmap, w * 3 / 4, h / 4, tr, 24)) << what;
    EXPECT_TRUE(ColourNear(bitmap, w / 4, h * 3 / 4, bl, 24)) << what;
    EXPECT_TRUE(ColourNear(bitmap, w * 3 / 4, h * 3 / 4, br, 24)) << what;
}

// The hostile classes every translator is tested with, made from a good file of its format: every cut of
// it (the whole file is tried at a few dozen lengths), the same length of zero bytes, and a FIFO with the
// format's file name beside it. Each gives no bitmap or one of the picture's size, without a crash and
// within seconds; the FIFO is never opened for reading.
inline void ExpectHostileVariantsRefused(const Translator& translator, const std::vector<uint8>& good,
                                         int32 width, int32 height, const std::string& extension)
{
    ASSERT_FALSE(good.empty());
    const size_t step = std::max<size_t>(1, good.size() / 40);
    for (size_t cut = 0; cut < good.size(); cut += step) {
        std::vector<uint8> part(good.begin(), good.begin() + long(cut));
        std::unique_ptr<BBitmap> bitmap;
        if (translator.Decode(part.data(), part.size(), &bitmap) == B_OK) {
            ASSERT_NE(bitmap, nullptr);
            EXPECT_EQ(BitmapWidth(*bitmap), width) << "cut at " << cut;
            EXPECT_EQ(BitmapHeight(*bitmap), height) << "cut at " << cut;
        }
        std::unique_ptr<BBitmap> thumbnail;
        if (translator.DecodeThumbnail(part.data(), part.size(), 16, 16, &thumbnail) == B_OK) {
            EXPECT_EQ(BitmapWidth(*thumbnail), width) << "cut at " << cut;
        }
    }
    const std::vector<uint8> zeros(good.size(), 0);
    std::unique_ptr<BBitmap> bitmap;
    EXPECT_NE(translator.Decode(zeros.data(), zeros.size(), &bitmap), B_OK);
    EXPECT_FALSE(translator.Sniff(zeros.data(), zeros.size()));

    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    const std::string fifo = dir.Path("fifo." + extension);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(std::unique_ptr<BBitmap>(BTranslationUtils::GetBitmapFile(fifo.c_str())), nullptr);
    EXPECT_EQ(std::unique_ptr<BBitmap>(BTranslationUtils::GetThumbnailBitmap(fifo.c_str(), 64, 64)), nullptr);
    EXPECT_LT(SecondsSince(start), 5.0); // a FIFO opened for reading would block for ever
}

// The HDR tests' picture, as 8-bit signals of PQ or of HLG: its left half the mid grey of HDR pictures (18%
// of the 203-nit reference white, about 36 nits in PQ; HLG's 38% signal, 26 nits on its nominal 1000-nit
// display), its right half reference white (203 nits; HLG's 75%).
inline rgb_color PqGreyAndWhite(int32 x, int32, int32 width, int32)
{
    const uint8 v = x < width / 2 ? 105 : 148;
    return make_color(v, v, v, 255);
}

inline rgb_color HlgGreyAndWhite(int32 x, int32, int32 width, int32)
{
    const uint8 v = x < width / 2 ? 97 : 191;
    return make_color(v, v, v, 255);
}

enum class HdrSignal { kPq, kHlg, kSdr };

// What a decoded GreyAndWhite picture shows, upright and unreduced. PQ and HLG are tone-mapped: the grey is
// its light in sRGB (36 nits of 203: sRGB's 118, its mid grey; 26 nits: 100), not the signal's code (105,
// 97), and reference white is near sRGB's white, not at the signal's 148 or 191. The same signals marked
// as SDR are shown as they are.
inline void ExpectGreyAndWhite(const BBitmap& bitmap, HdrSignal signal, bool pq_codes,
                               const std::string& what)
{
    const int32 w = bitmap.StoredWidth(), h = bitmap.StoredHeight();
    const auto grey = [](int v) { return make_color(uint8(v), uint8(v), uint8(v), 255); };
    switch (signal) {
    case HdrSignal::kPq:
        EXPECT_TRUE(ColourNear(bitmap, w / 4, h / 2, grey(118), 8)) << what;
        EXPECT_TRUE(ColourNear(bitmap, w * 3 / 4, h / 2, grey(237), 10)) << what;
        break;
    case HdrSignal::kHlg:
        EXPECT_TRUE(ColourNear(bitmap, w / 4, h / 2, grey(100), 8)) << what;
        EXPECT_TRUE(ColourNear(bitmap, w * 3 / 4, h / 2, grey(237), 10)) << what;
        break;
    case HdrSignal::kSdr:
        EXPECT_TRUE(ColourNear(bitmap, w / 4, h / 2, grey(pq_codes ? 105 : 97), 3)) << what;
        EXPECT_TRUE(ColourNear(bitmap, w * 3 / 4, h / 2, grey(pq_codes ? 148 : 191), 3)) << what;
        break;
    }
}
