// The whole program on a headless screen of two device pixels to a unit: a thumbnail's 100-unit box has
// 200 device pixels, and the thumbnail fills them with the picture reduced to 200 pixels, one to one, not
// with a 100-pixel copy enlarged; an image window draws its fitted picture at the device's pixels too.

#include "app/Pictavo.h"
#include "browser/ThumbWindow.h"
#include "loader/thumbloadHandler.h"
#include "settings/SettingsFile.h"
#include "viewer/ImageWindow.h"

#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/View.h"
#include "platform/support/Autolock.h"
#include "platform/translation/TranslationUtils.h"

#include "tests/AppThread.h"
#include "tests/HeadlessEnvironment.h"
#include "tests/Stripes.h"
#include "tests/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32 kScale = 2;
constexpr bigtime_t kIdle = 60000000;
// The first box's top-left in the window, in units: the grid starts 40 below the window's top, and the
// box 15 below that, under its label.
constexpr int32 kBoxTop = 55;

class Environment : public HeadlessEnvironment {
public:
    Environment()
        : HeadlessEnvironment(1024, 768, kScale)
    {
    }
    void SetUp() override
    {
        HeadlessEnvironment::SetUp();
        SettingsFile settings("Pictavo.settings", "Pictavo", B_USER_SETTINGS_DIRECTORY);
        settings.AddInt32("img_width", 100);
        settings.AddInt32("img_height", 100);
        settings.AddInt32("imgs_per_row", 5);
        settings.AddInt32("num_of_rows", 4);
        ASSERT_EQ(settings.Save(), B_OK);
        BApplication::SetLaunchArguments({});
        runner = std::make_unique<AppThread<Pictavo>>();
        ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
        ASSERT_NE(window, nullptr); // the loader thread has run
    }
    void TearDown() override
    {
        runner.reset(); // quits the application and waits for it
        HeadlessEnvironment::TearDown();
    }

    std::unique_ptr<AppThread<Pictavo>> runner;
};

testing::Environment* const environment = testing::AddGlobalTestEnvironment(new Environment);

void Show(const std::string& folder)
{
    BMessage request('SDIR');
    entry_ref ref(folder.c_str());
    request.AddRef("refs", &ref);
    be_app->PostMessage(&request);
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
}

// A stored pixel of a thumbnail bitmap as the screen reads it back, 0xAARRGGBB.
uint32 StoredPixel(const BBitmap& bitmap, int32 x, int32 y)
{
    const uint8* p =
        static_cast<const uint8*>(bitmap.Bits()) + size_t(y) * size_t(bitmap.BytesPerRow()) + size_t(x) * 4;
    return 0xff000000u | uint32(p[2]) << 16 | uint32(p[1]) << 8 | p[0];
}

// The mean difference of the colour channels between the screen's device pixels of the picture's part
// of the first box (width x height from the box's top-left) and expected(x, y).
double MeanDifference(const WindowPixels& screen, int32 width, int32 height,
                      const std::function<uint32(int32, int32)>& expected)
{
    double sum = 0;
    for (int32 y = 0; y < height; y++) {
        for (int32 x = 0; x < width; x++) {
            const uint32 p = screen.At(x, kBoxTop * kScale + y);
            const uint32 q = expected(x, y);
            for (int shift = 0; shift < 24; shift += 8)
                sum += std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff));
        }
    }
    return sum / (3.0 * width * height);
}

TEST(ScaledThumbnail, HasThePictureReducedToTheDevicePixelsOneToOne)
{
    // Squares in red of two pixels at 200 pixels, a pixel at 100, which the reductions of a 100-pixel
    // thumbnail average away, over gradients in green and blue that any reduction keeps.
    struct PictureCase {
        int32 width;
        int32 height;
    };
    const PictureCase cases[] = {{800, 600}, {600, 800}, {1000, 500}};
    for (const PictureCase& c : cases) {
        TempDir folder;
        const std::string file = folder / "checkers.bmp";
        const int32 square = std::max(c.width, c.height) / 100;
        const std::vector<uint8> bmp = PatternBmp(c.width, c.height, [&](int32 x, int32 y) {
            return std::array<uint8, 3>{uint8((x / square + y / square) % 2 != 0 ? 255 : 0),
                                        uint8(x * 255 / (c.width - 1)), uint8(y * 255 / (c.height - 1))};
        });
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
        Show(folder.Path());
        WindowPixels screen;
        ASSERT_TRUE(Screen()->ReadPixels(window->WindowId(), &screen));
        ASSERT_GE(screen.width, 200);

        // The translation kit's thumbnails for the box at this scale (200 pixels) and for a box of half
        // its units (100 pixels), each stored a pixel larger than it is drawn.
        std::unique_ptr<BBitmap> sharp(BTranslationUtils::GetThumbnailBitmap(file.c_str(), 100, 100));
        std::unique_ptr<BBitmap> half(BTranslationUtils::GetThumbnailBitmap(file.c_str(), 50, 50));
        ASSERT_NE(sharp, nullptr);
        ASSERT_NE(half, nullptr);
        ASSERT_TRUE(sharp->ColorSpace() == B_RGB32 || sharp->ColorSpace() == B_RGBA32);
        ASSERT_TRUE(half->ColorSpace() == B_RGB32 || half->ColorSpace() == B_RGBA32);
        // The part of the box the picture fills, in device pixels.
        const int32 width = std::min(200, sharp->StoredWidth() - 1);
        const int32 height = std::min(200, sharp->StoredHeight() - 1);
        ASSERT_GE(std::min(width, height), 60) << c.width << " x " << c.height;

        const double from_sharp = MeanDifference(screen, width, height,
                                                 [&](int32 x, int32 y) { return StoredPixel(*sharp, x, y); });
        const double from_enlarged = MeanDifference(
            screen, width, height, [&](int32 x, int32 y) { return StoredPixel(*half, x / 2, y / 2); });
        EXPECT_LT(from_sharp, 0.5) << c.width << " x " << c.height << ": against the picture at 200 pixels";
        EXPECT_GT(from_enlarged, 8) << c.width << " x " << c.height
                                    << ": against the picture at 100 pixels enlarged";
        // The grid's grey past the picture, on the box's last device pixels.
        EXPECT_EQ(screen.At(199, (kBoxTop + 100) * kScale - 1), 0xffd2d2d2u) << c.width << " x " << c.height;
    }
}

// An image window fits a large picture to the screen in units and draws it at the device's pixels: its
// pixels are the picture reduced to twice the window's units, not to the units and enlarged.
TEST(ScaledImageWindow, DrawsAFittedPictureAtTheDevicePixels)
{
    TempDir folder;
    const std::string file = folder / "stripes.bmp";
    const std::vector<uint8> bmp = StripesBmp(2000, 1600);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
    Show(folder.Path());
    BPoint thumb;
    {
        BAutolock lock(window);
        BView* view = window->FindView("thumb_view0");
        ASSERT_NE(view, nullptr);
        thumb = view->Parent()->ConvertToScreen(view->Frame().LeftTop() + BPoint(50, 50));
    }
    // A double click, in device pixels.
    const bigtime_t t = DisplayClockNow();
    Screen()->InjectClick(BPoint(thumb.x * kScale, thumb.y * kScale), kDisplayPrimaryButton, 0, t);
    Screen()->InjectClick(BPoint(thumb.x * kScale, thumb.y * kScale), kDisplayPrimaryButton, 0, t + 100000);
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    ImageWindow* image = nullptr;
    for (BLooper* looper : BLooper::AllLoopers()) {
        if (ImageWindow* found = dynamic_cast<ImageWindow*>(looper); found != nullptr)
            image = found;
    }
    ASSERT_NE(image, nullptr);
    float width = 0;
    {
        BAutolock lock(image);
        width = image->FindView("myimage")->Bounds().Width();
    }
    // Fitted to 1024 x 768 units, less the margins: some 896 units across.
    ASSERT_LT(width, 1000);
    WindowPixels screen;
    ASSERT_TRUE(Screen()->ReadPixels(image->WindowId(), &screen));
    const int32 units = int32(std::lround(width)) + 1;
    ASSERT_GE(screen.width, units * kScale);
    std::vector<double> shown;
    for (int32 x = 0; x < units * kScale; x++)
        shown.push_back(double((screen.At(x, screen.height / 2) >> 16) & 0xff));
    const std::vector<double> columns = StripeColumns(2000);
    const double from_sharp = MeanRowDifference(shown, ReducedRow(columns, units * kScale, 1));
    const double from_enlarged = MeanRowDifference(shown, ReducedRow(columns, units, kScale));
    EXPECT_LT(from_sharp, 2.0) << "against the picture at " << units * kScale << " pixels";
    EXPECT_GT(from_enlarged, 10 * std::max(from_sharp, 1.0))
        << "against the picture at " << units << " pixels enlarged";
    Screen()->InjectCloseRequest(image->WindowId());
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
}

} // namespace
