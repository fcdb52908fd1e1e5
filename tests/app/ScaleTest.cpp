// The program on a private X server at a desktop's scale of 2, asked for through GDK_SCALE and through the
// X resource Xft.dpi, and without either: the windows have the device pixels of their units.

#include "platform/support/SupportDefs.h"

#include "tests/SolidBmp.h"
#include "tests/TempDir.h"
#include "tests/app/PictavoProcess.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines None, which gtest also names.
#include "tests/X11Windows.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool HaveDisplay()
{
    return getenv("DISPLAY") != nullptr;
}

struct Scaled {
    unsigned width = 0;
    unsigned height = 0;
};

// Runs the program on a folder of one picture, with the environment as it is, and measures its browser
// window.
Scaled Measure()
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

TEST(Scale, GdkScaleTwoDoublesTheWindow)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no X server";
    setenv("GDK_SCALE", "2", 1);
    Scaled measured = Measure();
    unsetenv("GDK_SCALE");
    EXPECT_EQ(measured.width, 1030u);
    EXPECT_EQ(measured.height, 998u);
}

TEST(Scale, XftDpi192DoesTheSame)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no X server";
    unsetenv("GDK_SCALE");
    ASSERT_EQ(Xrdb("Xft.dpi:\t192\n"), 0) << "xrdb (x11-xserver-utils) is needed";
    Scaled measured = Measure();
    EXPECT_EQ(Xrdb(""), 0);
    EXPECT_EQ(measured.width, 1030u);
    EXPECT_EQ(measured.height, 998u);
}

TEST(Scale, WithNeitherTheWindowHasItsUnits)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no X server";
    unsetenv("GDK_SCALE");
    Scaled measured = Measure();
    EXPECT_EQ(measured.width, 515u);
    EXPECT_EQ(measured.height, 499u);
}

} // namespace
