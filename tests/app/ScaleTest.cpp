// The program on a private X server at a desktop's scale of 2, asked for through GDK_SCALE and through the
// X resource Xft.dpi, and without either: the windows have the device pixels of their units, and a
// thumbnail the picture at those pixels.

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
#include <string>
#include <vector>

namespace {

bool HaveDisplay()
{
    return getenv("DISPLAY") != nullptr;
}

constexpr unsigned long kBubbleYellow = 0xf0f064;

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
    TempDir folder;
    const std::vector<uint8> picture = SolidBmp(200, 200, 40, 120, 200);
    std::ofstream(folder / "picture.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
    TempDir config;
    Process program(config.Path(), {folder.Path()}, true, config / "stdout");
    Display* display = XOpenDisplay(nullptr);
    EXPECT_NE(display, nullptr);
    if (display == nullptr)
        return measured;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    EXPECT_TRUE(Eventually(
        [&] { return ReadAll(config / "stdout").find("\nentry not found\n") != std::string::npos; },
        std::chrono::seconds(60)))
        << program.err;
    Window browser = FindWindowTitled(display, "Pictavo 3 (beta)");
    EXPECT_NE(browser, 0u) << program.err;
    XWindowAttributes attributes = {};
    if (browser != 0 && XGetWindowAttributes(display, browser, &attributes) != 0) {
        measured.width = unsigned(attributes.width);
        measured.height = unsigned(attributes.height);
        int x = 0;
        int y = 0;
        Window child;
        XTranslateCoordinates(display, browser, DefaultRootWindow(display), 0, 0, &x, &y, &child);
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
        EXPECT_NE(preferences, 0u) << program.err;
        if (preferences != 0 && XGetWindowAttributes(display, preferences, &attributes) != 0) {
            measured.preferences_width = unsigned(attributes.width);
            measured.preferences_height = unsigned(attributes.height);
        }
        SendCloseRequest(display, browser);
    }
    EXPECT_EQ(program.Wait(), 0) << program.err;
    XCloseDisplay(display);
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
    setenv("GDK_SCALE", "2", 1);
    // Stripes of one to three pixels, which a reduction to 100 pixels averages away.
    const std::vector<double> columns = StripeColumns(256);
    TempDir folder;
    const std::vector<uint8> picture = StripesBmp(256, 192);
    std::ofstream(folder / "stripes.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
    TempDir config;
    Process program(config.Path(), {folder.Path()}, true, config / "stdout");
    unsetenv("GDK_SCALE");
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    EXPECT_TRUE(Eventually(
        [&] { return ReadAll(config / "stdout").find("\nentry not found\n") != std::string::npos; },
        std::chrono::seconds(60)))
        << program.err;
    Window browser = FindWindowTitled(display, "Pictavo 3 (beta)");
    ASSERT_NE(browser, 0u) << program.err;
    // The box's 200 device pixels across, a row in the middle of the picture (55 + 37 units down).
    std::vector<double> shown;
    EXPECT_TRUE(Eventually([&] {
        XImage* image = XGetImage(display, browser, 0, 2 * (55 + 37), 200, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        shown.clear();
        for (int x = 0; x < 200; x++)
            shown.push_back(double((XGetPixel(image, x, 0) >> 16) & 0xff));
        XDestroyImage(image);
        return std::any_of(shown.begin(), shown.end(), [](double red) { return red > 0; });
    })) << "no thumbnail";
    // The box's thumbnail is the picture fitted to 201 device pixels (the last cut off by the box); the
    // half box's is the 128-pixel cache entry fitted to 101.
    const std::vector<double> sharp = ReducedRow(columns, 201, 1);
    const std::vector<double> enlarged = ReducedRow(ReducedRow(columns, 128, 1), 101, 2);
    const double from_sharp = MeanRowDifference(shown, sharp);
    const double from_enlarged = MeanRowDifference(shown, enlarged);
    EXPECT_LT(from_sharp, 2.0) << "against the picture at 200 pixels";
    EXPECT_GT(from_enlarged, 10 * std::max(from_sharp, 1.0)) << "against the picture at 100 pixels enlarged";
    SendCloseRequest(display, browser);
    EXPECT_EQ(program.Wait(), 0) << program.err;
    XCloseDisplay(display);
}

} // namespace
