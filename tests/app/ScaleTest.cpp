// The program on a private X server at a desktop's scale of 2, asked for through GDK_SCALE and through the
// X resource Xft.dpi, and without either: the windows have the device pixels of their units, a thumbnail
// the picture at those pixels, a label Pango's text at the device's size, and the picture at actual size
// one file pixel to a screen pixel.

#include "platform/display/ImageSurface.h"
#include "platform/display/Painter.h"
#include "platform/display/TextRenderer.h"
#include "platform/support/SupportDefs.h"

#include "tests/SolidBmp.h"
#include "tests/Stripes.h"
#include "tests/TempDir.h"
#include "tests/Xdotool.h"
#include "tests/app/PictavoProcess.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines None, which gtest also names.
#include "tests/X11Windows.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

bool HaveDisplay()
{
    return getenv("DISPLAY") != nullptr;
}

constexpr unsigned long kBubbleYellow = 0xf0f064;

// The program on a folder of one picture, started with GDK_SCALE at gdk_scale (or as the environment has
// it, when null) and followed until its scan has ended, with a connection to the X server to watch it.
class OnePicture {
public:
    OnePicture(const std::string& name, const std::vector<uint8>& bytes, const char* gdk_scale)
    {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (gdk_scale != nullptr)
            setenv("GDK_SCALE", gdk_scale, 1);
        program = std::make_unique<Process>(config.Path(), std::vector<std::string>{folder.Path()}, true,
                                            config / "stdout");
        if (gdk_scale != nullptr)
            unsetenv("GDK_SCALE");
        display = XOpenDisplay(nullptr);
        EXPECT_NE(display, nullptr);
        if (display == nullptr)
            return;
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        EXPECT_TRUE(Eventually(
            [&] { return ReadAll(config / "stdout").find("\nentry not found\n") != std::string::npos; },
            std::chrono::seconds(60)))
            << program->err;
        browser = FindWindowTitled(display, "Pictavo 3 (beta)");
        EXPECT_NE(browser, 0u) << program->err;
    }
    ~OnePicture()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }

    // Asks the browser window to close and expects the program to end well.
    void Close()
    {
        if (display == nullptr)
            return;
        if (browser != 0)
            SendCloseRequest(display, browser);
        EXPECT_EQ(program->Wait(), 0) << program->err;
    }

    // Where the window's top-left is on the screen.
    std::array<int, 2> OnScreen(Window window) const
    {
        int x = 0;
        int y = 0;
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return {x, y};
    }

    TempDir folder;
    TempDir config;
    std::unique_ptr<Process> program;
    Display* display = nullptr;
    Window browser = 0;
};

struct Scaled {
    unsigned width = 0; // the browser window's
    unsigned height = 0;
    int bubble_below = -1; // device pixels from the pointer down to the bubble's top edge
    unsigned preferences_width = 0;
    unsigned preferences_height = 0;
};

// Runs the program on a folder of one picture, with the environment as it is, and measures its browser
// window, the bubble over the thumbnail and the Preferences window. scale: the device pixels per unit the
// test expects, to find the thumbnail; expected_below: where the bubble's top edge should come.
Scaled Measure(int scale, int expected_below)
{
    Scaled measured;
    OnePicture one("picture.bmp", SolidBmp(200, 200, 40, 120, 200), nullptr);
    Display* display = one.display;
    Window browser = one.browser;
    XWindowAttributes attributes = {};
    if (display != nullptr && browser != 0 && XGetWindowAttributes(display, browser, &attributes) != 0) {
        measured.width = unsigned(attributes.width);
        measured.height = unsigned(attributes.height);
        const auto [x, y] = one.OnScreen(browser);
        // The middle of the first thumbnail, whose box is 100 units square, 55 below the content's top.
        const int pointer_x = x + 50 * scale;
        const int pointer_y = y + 105 * scale;
        EXPECT_EQ(Xdotool({"mousemove", std::to_string(pointer_x), std::to_string(pointer_y)}), 0);
        // The bubble's border is black, its inside yellow; above it the thumbnail's blue. A bubble that has
        // just been mapped may not be drawn whole yet: the test waits for its edge to come where it belongs,
        // and reports the last place it saw otherwise.
        const bool bubble = Eventually([&] {
            for (int below = 1; below < 60 * scale; below++) {
                if (ScreenPixel(display, pointer_x + 4 * scale, pointer_y + below) == kBubbleYellow) {
                    int top = below;
                    while (top > 0 && ScreenPixel(display, pointer_x + 4 * scale, pointer_y + top - 1) == 0)
                        top--;
                    measured.bubble_below = top;
                    return top == expected_below;
                }
            }
            return false;
        });
        EXPECT_TRUE(bubble) << "no bubble came up " << expected_below << " pixels below the pointer";

        EXPECT_EQ(Xdotool({"windowfocus", "--sync", std::to_string(browser)}), 0);
        EXPECT_EQ(Xdotool({"key", "ctrl+p"}), 0);
        Window preferences = FindWindowTitled(display, "Preferences");
        EXPECT_NE(preferences, 0u) << one.program->err;
        if (preferences != 0 && XGetWindowAttributes(display, preferences, &attributes) != 0) {
            measured.preferences_width = unsigned(attributes.width);
            measured.preferences_height = unsigned(attributes.height);
        }
    }
    one.Close();
    return measured;
}

// Merges the resources into the X server's database (xrdb -merge), or with an empty text removes Xft.dpi.
int Xrdb(const std::string& resources)
{
    TempDir dir;
    std::ofstream(dir / "resources") << resources;
    const std::string command = resources.empty() ? "xrdb -remove" : "xrdb -merge " + (dir / "resources");
    return system((command + " </dev/null").c_str());
}

// What a scale of 2 gives, however it was asked for: every unit two device pixels.
void ExpectTwiceTheUnits(const Scaled& measured)
{
    EXPECT_EQ(measured.width, 1030u);
    EXPECT_EQ(measured.height, 998u);
    EXPECT_EQ(measured.bubble_below, 40) << "20 units below the pointer";
    EXPECT_EQ(measured.preferences_width, 402u);
    EXPECT_EQ(measured.preferences_height, 302u);
}

TEST(Scale, GdkScaleTwoDoublesTheWindow)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no X server";
    setenv("GDK_SCALE", "2", 1);
    Scaled measured = Measure(2, 40);
    unsetenv("GDK_SCALE");
    ExpectTwiceTheUnits(measured);
}

TEST(Scale, XftDpi192DoesTheSame)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no X server";
    unsetenv("GDK_SCALE");
    ASSERT_EQ(Xrdb("Xft.dpi:\t192\n"), 0) << "xrdb (x11-xserver-utils) is needed";
    Scaled measured = Measure(2, 40);
    EXPECT_EQ(Xrdb(""), 0);
    ExpectTwiceTheUnits(measured);
}

TEST(Scale, WithNeitherTheWindowHasItsUnits)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no X server";
    unsetenv("GDK_SCALE");
    Scaled measured = Measure(1, 20);
    EXPECT_EQ(measured.width, 515u);
    EXPECT_EQ(measured.height, 499u);
    EXPECT_EQ(measured.bubble_below, 20);
    EXPECT_EQ(measured.preferences_width, 201u);
    EXPECT_EQ(measured.preferences_height, 151u);
}

// At a desktop's scale a thumbnail's box is drawn at the device's pixels: its pixels are the picture
// reduced to 200 pixels across, one to one, not reduced to 100 and enlarged.
TEST(Scale, ThumbnailsHaveThePictureAtTheDevicePixels)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no X server";
    // Stripes of one to three pixels, which a reduction to 100 pixels averages away.
    const std::vector<double> columns = StripeColumns(256);
    OnePicture one("stripes.bmp", StripesBmp(256, 192), "2");
    Display* display = one.display;
    Window browser = one.browser;
    ASSERT_NE(display, nullptr);
    ASSERT_NE(browser, 0u);
    // The box's 200 device pixels across, a row in the middle of the picture (55 + 37 units down). The
    // cell may show the box's grey before its copy at the device's pixels is made: the picture, red
    // stripes on black, is there once no pixel of the row has any green.
    std::vector<double> shown;
    EXPECT_TRUE(Eventually([&] {
        XImage* image = XGetImage(display, browser, 0, 2 * (55 + 37), 200, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        shown.clear();
        bool picture = true;
        for (int x = 0; x < 200; x++) {
            const unsigned long pixel = XGetPixel(image, x, 0);
            shown.push_back(double((pixel >> 16) & 0xff));
            picture = picture && ((pixel >> 8) & 0xff) == 0;
        }
        XDestroyImage(image);
        return picture;
    })) << "no thumbnail";
    // The box's thumbnail is the picture fitted to 201 device pixels (the last cut off by the box); the
    // half box's is the 128-pixel cache entry fitted to 101.
    const std::vector<double> sharp = ReducedRow(columns, 201, 1);
    const std::vector<double> enlarged = ReducedRow(ReducedRow(columns, 128, 1), 101, 2);
    const double from_sharp = MeanRowDifference(shown, sharp);
    const double from_enlarged = MeanRowDifference(shown, enlarged);
    EXPECT_LT(from_sharp, 2.0) << "against the picture at 200 pixels";
    EXPECT_GT(from_enlarged, 10 * std::max(from_sharp, 1.0)) << "against the picture at 100 pixels enlarged";
    one.Close();
}

// Pixels as 0xRRGGBB, row by row: a part of a window read back from the X server, or text drawn here.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32> at;
    uint32 At(int x, int y) const { return at[size_t(y) * size_t(width) + size_t(x)]; }
};

// The part of the window from (x, y) of width x height, or nothing when it cannot be read.
Pixels Grab(Display* display, Window window, int x, int y, int width, int height)
{
    Pixels grabbed;
    XImage* image = XGetImage(display, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return grabbed;
    grabbed.width = width;
    grabbed.height = height;
    for (int row = 0; row < height; row++) {
        for (int column = 0; column < width; column++)
            grabbed.at.push_back(uint32(XGetPixel(image, column, row) & 0xffffff));
    }
    XDestroyImage(image);
    return grabbed;
}

// The pixel taken by most of the pixels: a label's background.
uint32 MostCommon(const Pixels& pixels)
{
    std::vector<uint32> sorted = pixels.at;
    std::sort(sorted.begin(), sorted.end());
    uint32 best = 0;
    size_t best_run = 0;
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i;
        while (j < sorted.size() && sorted[j] == sorted[i])
            j++;
        if (j - i > best_run) {
            best_run = j - i;
            best = sorted[i];
        }
        i = j;
    }
    return best;
}

// The text as Pango draws it here, black on the background, at size pixels, each pixel then enlarged to
// enlarge x enlarge; cut to the pixels the glyphs touch, with one of background around.
Pixels Text(const std::string& text, float size, int enlarge, uint32 background)
{
    const rgb_color back = make_color(uint8(background >> 16), uint8(background >> 8), uint8(background));
    const int width = 480 / enlarge;
    const int height = 80 / enlarge;
    std::unique_ptr<ImageSurface> surface;
    EXPECT_EQ(ImageSurface::Create(width, height, &surface), B_OK);
    if (surface == nullptr)
        return Pixels();
    {
        Painter painter(surface.get());
        painter.SetHighColor(back);
        painter.FillRect(BRect(0, 0, float(width - 1), float(height - 1)));
        painter.SetHighColor(make_color(0, 0, 0));
        FontSpec font;
        font.size = size;
        painter.DrawString(text, BPoint(float(8 / enlarge), float(56 / enlarge)), font);
        painter.Flush();
    }
    auto drawn = [&](int x, int y) {
        const uint32* row =
            reinterpret_cast<const uint32*>(surface->Bits() + size_t(y / enlarge) * surface->BytesPerRow());
        return row[x / enlarge] & 0xffffff;
    };
    int left = 480, top = 80, right = -1, bottom = -1;
    for (int y = 0; y < 80; y++) {
        for (int x = 0; x < 480; x++) {
            if (drawn(x, y) != background) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        }
    }
    Pixels cut;
    if (right < 0)
        return cut;
    left = std::max(0, left - 1);
    top = std::max(0, top - 1);
    right = std::min(479, right + 1);
    bottom = std::min(79, bottom + 1);
    cut.width = right - left + 1;
    cut.height = bottom - top + 1;
    for (int y = top; y <= bottom; y++) {
        for (int x = left; x <= right; x++)
            cut.at.push_back(drawn(x, y));
    }
    return cut;
}

// The least mean difference of the colour channels between the text and the part of the shot it covers,
// over every place in the shot the text fits.
double BestMatch(const Pixels& shot, const Pixels& text)
{
    double best = std::numeric_limits<double>::infinity();
    for (int y0 = 0; y0 + text.height <= shot.height; y0++) {
        for (int x0 = 0; x0 + text.width <= shot.width; x0++) {
            double sum = 0;
            for (int y = 0; y < text.height; y++) {
                for (int x = 0; x < text.width; x++) {
                    const uint32 p = shot.At(x0 + x, y0 + y);
                    const uint32 q = text.At(x, y);
                    for (int shift = 0; shift < 24; shift += 8)
                        sum += std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff));
                }
            }
            best = std::min(best, sum / (3.0 * text.width * text.height));
        }
    }
    return best;
}

// A thumbnail's 9-unit name, read back from the screen at a scale of 2, is Pango's text at 18 pixels, not
// its text at 9 pixels with every pixel doubled.
TEST(Scale, LabelsAreTheTextAtTheDeviceSize)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no X server";
    // Away from the names, so that no bubble covers one.
    EXPECT_EQ(Xdotool({"mousemove", "2550", "2040"}), 0);
    const std::string name = "glyphs_Way.bmp"; // descenders, ascenders, round and slanted strokes
    OnePicture one(name, SolidBmp(200, 200, 40, 120, 200), "2");
    Display* display = one.display;
    ASSERT_NE(display, nullptr);
    ASSERT_NE(one.browser, 0u);
    // The name's strip above the first thumbnail's box: 100 units across, from 40 to 55 units down. The name
    // may not be drawn at once: the test waits for the screen to show it as Pango draws it at 18 pixels,
    // and reports the last it saw otherwise.
    double from_sharp = -1;
    double from_enlarged = -1;
    auto fits = [](const Pixels& text, const Pixels& shot) {
        return !text.at.empty() && text.width <= shot.width && text.height <= shot.height;
    };
    EXPECT_TRUE(Eventually([&] {
        const Pixels shot = Grab(display, one.browser, 0, 2 * 40, 2 * 100, 2 * 16);
        if (shot.at.empty() || std::count(shot.at.begin(), shot.at.end(), 0u) < 20)
            return false;
        const uint32 background = MostCommon(shot);
        const Pixels sharp = Text(name, 18, 1, background);
        const Pixels enlarged = Text(name, 9, 2, background);
        if (!fits(sharp, shot) || !fits(enlarged, shot))
            return false;
        from_sharp = BestMatch(shot, sharp);
        from_enlarged = BestMatch(shot, enlarged);
        return from_sharp < 1.0;
    })) << "against the name at 18 pixels: a difference of "
        << from_sharp;
    EXPECT_GT(from_enlarged, 5 * std::max(from_sharp, 1.0)) << "against the name at 9 pixels enlarged";
    one.Close();
}

// At a scale of 2, actual size shows one file pixel to a device pixel (not to a unit's 2 x 2), from the
// picture's middle; a drag and the arrow keys move it by the device pixels they would move it by at a
// scale of 1.
TEST(Scale, ActualSizeIsOneFilePixelToADevicePixel)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no X server";
    OnePicture one("grid.bmp", CoordinateBmp(3000, 2400), "2");
    const std::string file = one.folder / "grid.bmp";
    Display* display = one.display;
    ASSERT_NE(display, nullptr);
    ASSERT_NE(one.browser, 0u);
    const std::array<int, 2> grid = one.OnScreen(one.browser);
    // The middle of the first thumbnail, in device pixels.
    ASSERT_EQ(Xdotool({"mousemove", std::to_string(grid[0] + 2 * 50), std::to_string(grid[1] + 2 * 105),
                       "click", "--repeat", "2", "--delay", "80", "1"}),
              0);
    Window image = 0;
    EXPECT_TRUE(Eventually([&] { return (image = FindWindowTitled(display, file.c_str())) != 0; },
                           std::chrono::seconds(30)));
    ASSERT_NE(image, 0u) << one.program->err;
    XWindowAttributes attributes = {};
    ASSERT_NE(XGetWindowAttributes(display, image, &attributes), 0);
    const int width = attributes.width;
    const int height = attributes.height;
    ASSERT_LT(width, 3000); // fitted to the screen
    ASSERT_LT(height, 2400);
    const std::array<int, 2> origin = one.OnScreen(image);
    // Whether the window shows the file from (x0, y0) on, one pixel to one, on a grid of 10 x 10 samples.
    auto shows_from = [&](int32 x0, int32 y0) {
        for (int y = 0; y < height; y += height / 9 + 1) {
            for (int x = 0; x < width; x += width / 9 + 1) {
                if (ScreenPixel(display, origin[0] + x, origin[1] + y)
                    != (CoordinateColour(x0 + x, y0 + y) & 0xffffff))
                    return false;
            }
        }
        return true;
    };
    ASSERT_EQ(Xdotool({"windowfocus", "--sync", std::to_string(image)}), 0);
    ASSERT_EQ(Xdotool({"key", "1"}), 0);
    // The middle, a pixel either way for the rounding of the sides, once the file is decoded in full.
    int32 x = 0;
    int32 y = 0;
    EXPECT_TRUE(Eventually(
        [&] {
            for (int32 dy = -1; dy <= 1; dy++) {
                for (int32 dx = -1; dx <= 1; dx++) {
                    if (shows_from((3000 - width) / 2 + dx, (2400 - height) / 2 + dy)) {
                        x = (3000 - width) / 2 + dx;
                        y = (2400 - height) / 2 + dy;
                        return true;
                    }
                }
            }
            return false;
        },
        std::chrono::seconds(30)))
        << "not the file's middle, pixel for pixel\n"
        << one.program->err;

    // A drag of 100 x 50 device pixels (50 x 25 units) moves the picture with the pointer.
    const int from_x = origin[0] + width / 2;
    const int from_y = origin[1] + height / 2;
    ASSERT_EQ(Xdotool({"mousemove", std::to_string(from_x), std::to_string(from_y), "mousedown", "1",
                       "mousemove", std::to_string(from_x - 60), std::to_string(from_y - 20), "mousemove",
                       std::to_string(from_x - 100), std::to_string(from_y - 50), "mouseup", "1"}),
              0);
    EXPECT_TRUE(Eventually([&] { return shows_from(x + 100, y + 50); })) << "after the drag";
    // The arrows move it 40 device pixels, as at a scale of 1.
    ASSERT_EQ(Xdotool({"key", "Right"}), 0);
    EXPECT_TRUE(Eventually([&] { return shows_from(x + 140, y + 50); })) << "after the right arrow";
    ASSERT_EQ(Xdotool({"key", "Down"}), 0);
    EXPECT_TRUE(Eventually([&] { return shows_from(x + 140, y + 90); })) << "after the down arrow";

    one.Close();
}

} // namespace
