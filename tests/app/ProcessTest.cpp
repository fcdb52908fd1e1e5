#include "tests/TempDir.h"
#include "tests/app/PictavoProcess.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines None, which gtest also names.
#include "tests/X11Windows.h"

#include <fstream>
#include <iterator>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

bool HaveDisplay()
{
    return getenv("DISPLAY") != nullptr;
}

TEST(Process, WithoutADisplayItSaysSoInOneLineAndFails)
{
    TempDir config;
    Process program(config.Path(), {}, false);
    int status = program.Wait();
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1) << "still running";
    std::string last = program.err.substr(program.err.rfind('\n', program.err.size() - 2) + 1);
    EXPECT_NE(last.find("no display"), std::string::npos) << program.err;
}

// The newer formats' libraries and those of TIFF, WebP and GIF (and the codecs they bring along) are opened
// when a file of theirs is first decoded, not at start, where loading them took more than half of the time
// to the first window; Pango and GLib (with HarfBuzz and FriBidi) when the fonts are set up, beside the
// display's opening; libjpeg, libdeflate and Nettle by the first JPEG and cache entry.
TEST(Process, TheNewerFormatsLibrariesAreNotLoadedAtStart)
{
    TempDir config;
    const std::string listing = config / "libraries";
    // The dynamic loader lists what it loads at start, and ends there.
    setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
    Process program(config.Path(), {}, false, listing);
    unsetenv("LD_TRACE_LOADED_OBJECTS");
    ASSERT_EQ(program.Wait(), 0) << program.err;
    const std::string libraries = ReadAll(listing);
    ASSERT_NE(libraries.find("libSDL2"), std::string::npos) << libraries;
    for (const char* name :
         {"libheif", "libavif", "libjxl", "libraw", "librsvg", "libde265", "libdav1d", "libhwy", "libtiff", "libLerc",
          "libjbig", "libwebp", "libgif", "libpango", "libharfbuzz", "libfribidi", "libglib", "libgobject",
          "libgio", "libjpeg", "libdeflate", "libnettle"})
        EXPECT_EQ(libraries.find(name), std::string::npos) << name << " is loaded at start:\n" << libraries;
}

TEST(Process, TheWindowHasThePreferredSizeAndClosingItEndsTheProgram)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no X server";
    TempDir config;
    Process program(config.Path(), {});
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // A window may go between finding it and asking about it: such errors only mean "look again".
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window window = FindWindowTitled(display, "Pictavo 3 (beta)");
    ASSERT_NE(window, 0u) << program.err;
    XWindowAttributes attributes = {};
    ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
    // With the default preferences: 100 x 5 + 14 wide, (100 + 15) x 4 + 38 high, inclusive.
    EXPECT_EQ(attributes.width, 515);
    EXPECT_EQ(attributes.height, 499);

    SendCloseRequest(display, window);
    EXPECT_EQ(program.Wait(), 0) << program.err;
    XCloseDisplay(display);
}

TEST(Process, FirstStartCreatesTheSettingsAndASecondStartKeepsThem)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no X server";
    TempDir config;
    std::string file = config / "Pictavo/Pictavo.settings";
    {
        // The ready line only a launch folder that is missing prints marks the end of start-up.
        Process first(config.Path(), {config / "not there"});
        ASSERT_TRUE(first.WaitForError("not there: No such file or directory")) << first.err;
        EXPECT_EQ(first.err.find(" \nseems it's resetting things\t-> 100\n \nseems it's resetting things\n"), 0u);
        EXPECT_EQ(first.Terminate(), 0);
    }
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    char value[16];
    ssize_t size = getxattr(file.c_str(), "user.img_width", value, sizeof(value));
    if (size >= 0) {
        ASSERT_EQ(size, 8);
        EXPECT_EQ(memcmp(value, "GNOL\x64\0\0\0", 8), 0);
        // Changed from a shell: the next start takes it.
        ASSERT_EQ(setxattr(file.c_str(), "user.img_width", "GNOL\x78\0\0\0", 8, 0), 0);
    }
    {
        Process second(config.Path(), {config / "not there"});
        ASSERT_TRUE(second.WaitForError("not there: No such file or directory"));
        EXPECT_EQ(second.err.find("resetting"), std::string::npos);
        EXPECT_EQ(second.Terminate(), 0);
    }
    if (size >= 0) {
        ASSERT_EQ(getxattr(file.c_str(), "user.img_width", value, sizeof(value)), 8);
        EXPECT_EQ(memcmp(value, "GNOL\x78\0\0\0", 8), 0);
    }
}

} // namespace

TEST(Process, BrowsesTheSamplesAndOpensAnImage)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no X server";
    TempDir config;
    std::string out = config / "stdout";
    std::string samples = std::string(PICTAVO_SOURCE_DIR) + "/samples";
    Process program(config.Path(), {samples}, true, out);
    // The scan's end status on standard output says the grid is complete.
    for (int i = 0; i < 3000 && ReadAll(out).find("\nentry not found\n") == std::string::npos; i++)
        poll(nullptr, 0, 10);
    ASSERT_NE(ReadAll(out).find("\nentry not found\n"), std::string::npos) << program.err;

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window browser = FindWindowTitled(display, "Pictavo 3 (beta)");
    ASSERT_NE(browser, 0u);
    int x = 0;
    int y = 0;
    Window child;
    XTranslateCoordinates(display, browser, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    // The first cell's picture is no longer the grid's plain grey.
    XImage* image = nullptr;
    int coloured = 0;
    for (int i = 0; i < 500 && coloured == 0; i++) {
        image = XGetImage(display, DefaultRootWindow(display), x, y + 55, 100, 100, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        for (int py = 0; py < 100; py += 5) {
            for (int px = 0; px < 100; px += 5)
                coloured += (XGetPixel(image, px, py) & 0xffffff) != 0xd2d2d2;
        }
        XDestroyImage(image);
        if (coloured == 0)
            poll(nullptr, 0, 10);
    }
    EXPECT_GT(coloured, 0);

    // A double click on the first thumbnail opens its image in a window titled with its path.
    ASSERT_EQ(Xdotool({"mousemove", std::to_string(x + 50), std::to_string(y + 100), "click", "--repeat", "2",
                       "--delay", "80", "1"}),
              0);
    std::string first_image = samples + "/";
    Window image_window = FindViewableWindow(display, [&](const char* title) {
        return strncmp(title, first_image.c_str(), first_image.size()) == 0;
    });
    ASSERT_NE(image_window, 0u) << program.err;

    // Closing the browser window quits the program with its image windows.
    SendCloseRequest(display, browser);
    EXPECT_EQ(program.Wait(), 0) << program.err;
    XCloseDisplay(display);
}
