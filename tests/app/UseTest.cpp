// The program on a private X server, used as a user uses it: the wheel and the keys over a full grid, a
// quit signal in the middle of a long scan, the image window's Escape and its least size. Run without a
// window manager and with one (PICTAVO_TEST_WM says which).

#include "platform/interface/Bitmap.h"
#include "platform/support/Point.h"
#include "platform/translation/TranslationUtils.h"

#include "tests/FolderOrder.h"
#include "tests/SolidBmp.h"
#include "tests/TempDir.h"
#include "tests/app/PictavoProcess.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines None, which gtest also names.
#include "tests/X11Windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/xattr.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

bool HaveDisplay()
{
    return getenv("DISPLAY") != nullptr;
}

void WriteBmp(const std::string& path, int32 width, int32 height, uint8 r, uint8 g, uint8 b)
{
    const std::vector<uint8> data = SolidBmp(width, height, r, g, b);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// The colour every picture of grid row `row` has, as the screen shows it (0xRRGGBB).
unsigned long RowColour(int row)
{
    return (unsigned long)(20 + row * 18) << 16 | 0x70 << 8 | (unsigned long)(230 - row * 15);
}

// The content area's top-left of a window on the screen.
BPoint ContentOrigin(Display* display, Window window)
{
    int x = 0;
    int y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return BPoint(float(x), float(y));
}

bool IsShown(Display* display, Window window)
{
    XWindowAttributes attributes = {};
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// xdotool's arguments that move the pointer to the point, then do the rest.
std::vector<std::string> MoveTo(BPoint point, std::vector<std::string> then = {})
{
    std::vector<std::string> arguments = {"mousemove", std::to_string(int(point.x)),
                                          std::to_string(int(point.y))};
    arguments.insert(arguments.end(), then.begin(), then.end());
    return arguments;
}

// A running program showing a folder, with its browser window found on the screen.
class Browsing {
public:
    explicit Browsing(const std::string& folder)
        : program(config.Path(), {folder}, true, config / "stdout")
    {
        display = XOpenDisplay(nullptr);
        // A window may go between finding it and asking about it: such errors only mean "look again".
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~Browsing()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }

    // Waits for the scan's end status on standard output, then finds the browser window.
    bool ScanEnded()
    {
        const bool ended = Eventually(
            [&] { return ReadAll(config / "stdout").find("\nentry not found\n") != std::string::npos; },
            std::chrono::seconds(60));
        browser = FindWindowTitled(display, "Pictavo 3 (beta)");
        if (browser != 0)
            unmaps.emplace(display, browser);
        // The scan may end before the window manager has shown the window, and a click sent before
        // then goes to the desktop.
        const bool shown = browser != 0 && Eventually([&] { return IsShown(display, browser); });
        origin = ContentOrigin(display, browser);
        if (ended && shown)
            return true;
        // Why not: the program's state and what it said.
        int status = program.Wait();
        ADD_FAILURE() << (ended ? "" : "no end of the scan; ") << (browser != 0 ? "" : "no browser window; ")
                      << (browser == 0 || shown ? "" : "the browser window not shown; ")
                      << (status == -1 ? "still running" : "exited with " + std::to_string(status)) << "\n"
                      << program.err;
        return false;
    }
    // The first cell's thumbnail and label, in screen coordinates (the grid starts 40 below the top).
    BPoint Thumbnail() const { return origin + BPoint(50, 40 + 15 + 50); }
    BPoint Label() const { return origin + BPoint(50, 40 + 7); }

    // Double-clicks the first thumbnail, after ScanEnded. At start-up the program shows the browser window,
    // hides it and shows it again, and the scan can end before the hiding has reached the X server (the
    // window's requests go through the display server's thread, late on a loaded machine): clicks sent
    // while the window is hidden go to the desktop, and the one that comes after it is back is a single
    // click. So when the window was unmapped while they were sent, the clicks go again once it is shown.
    // Nothing else sends them again: a double click the program ignores still opens nothing.
    bool DoubleClickThumbnail()
    {
        for (int attempt = 0; attempt < 3; attempt++) {
            // Shown, and not unmapped since it was last seen shown.
            if (!Eventually([&] { return IsShown(display, browser) && !unmaps->Unmapped(); }))
                return false;
            origin = ContentOrigin(display, browser);
            if (Xdotool(MoveTo(Thumbnail(), {"click", "--repeat", "2", "--delay", "80", "1"})) != 0)
                return false;
            if (!unmaps->Unmapped())
                return true;
        }
        return false;
    }

    TempDir config;
    Process program;
    Display* display = nullptr;
    Window browser = 0;
    std::optional<UnmapWatch> unmaps; // the browser window's, from the moment it is found
    BPoint origin;
};

// A folder of full rows of five pictures, each row in its own colour, and a last row of three.
constexpr int kRows = 12;
constexpr int kPictures = (kRows - 1) * 5 + 3;

void MakeRows(const TempDir& folder)
{
    for (int i = 0; i < kPictures; i++)
        WriteBmp(folder / ("p" + std::to_string(i) + ".bmp"), 20, 20, 0, 0, 0);
    // Coloured by the place the scan gives each file: rewriting a file leaves the folder's order.
    std::vector<std::string> order = FolderOrder(folder.Path());
    for (size_t k = 0; k < order.size(); k++) {
        unsigned long colour = RowColour(int(k / 5));
        WriteBmp(folder / order[k], 20, 20, uint8(colour >> 16), uint8(colour >> 8), uint8(colour));
    }
}

TEST(Use, TheWheelAndTheKeysScrollTheGridByItsSteps)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no X server";
    TempDir folder;
    MakeRows(folder);
    Browsing browsing(folder.Path());
    ASSERT_TRUE(browsing.ScanEnded()) << browsing.program.err;
    // The row at the top of the grid, read from the screen: -1 for none of the rows' colours.
    auto top_row = [&] {
        unsigned long pixel =
            ScreenPixel(browsing.display, int(browsing.Thumbnail().x), int(browsing.Thumbnail().y));
        for (int row = 0; row < kRows; row++) {
            if (pixel == RowColour(row))
                return row;
        }
        return -1;
    };
    auto shows_row = [&](int row) { return Eventually([&] { return top_row() == row; }); };
    ASSERT_TRUE(shows_row(0));

    // One notch is one small step, a row: over a thumbnail, over a label, and back.
    ASSERT_EQ(Xdotool(MoveTo(browsing.Thumbnail(), {"click", "5"})), 0);
    EXPECT_TRUE(shows_row(1)) << top_row();
    ASSERT_EQ(Xdotool(MoveTo(browsing.Label(), {"click", "5"})), 0);
    EXPECT_TRUE(shows_row(2)) << top_row();
    ASSERT_EQ(Xdotool(MoveTo(browsing.Thumbnail(), {"click", "4"})), 0);
    EXPECT_TRUE(shows_row(1)) << top_row();

    // The keys, with the pointer off the grid and the keyboard on the window: Page Down is the large
    // step, a page of four rows; End the end of the range, which puts the last row at the top; Home the
    // top; the arrows a row.
    ASSERT_EQ(Xdotool(MoveTo(browsing.origin + BPoint(507, 300))), 0);
    ASSERT_EQ(Xdotool({"windowfocus", "--sync", std::to_string(browsing.browser)}), 0);
    const std::pair<const char*, int> keys[] = {{"Next", 5},  {"End", kRows - 1}, {"Home", 0}, {"Down", 1},
                                                {"Prior", 0}, {"Down", 1},        {"Up", 0}};
    for (const auto& [key, row] : keys) {
        ASSERT_EQ(Xdotool({"key", key}), 0);
        EXPECT_TRUE(shows_row(row)) << key << ": " << top_row();
    }

    SendCloseRequest(browsing.display, browsing.browser);
    EXPECT_EQ(browsing.program.Wait(), 0) << browsing.program.err;
}

// SIGTERM, SIGINT and SIGHUP in the middle of a scan of thousands of pictures: the program ends at once,
// with status 0, before the scan has reached the end of the folder.
TEST(Use, AQuitSignalDuringALongScanEndsTheProgramAtOnce)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no X server";
    constexpr int kMany = 4000;
    TempDir folder;
    for (int i = 0; i < kMany; i++)
        WriteBmp(folder / ("p" + std::to_string(i) + ".bmp"), 8, 8, uint8(i), 90, 160);
    struct Case {
        std::vector<int> signals;
    };
    const Case cases[] = {{{SIGTERM}}, {{SIGINT}}, {{SIGHUP}}, {{SIGTERM, SIGINT}}};
    for (const Case& c : cases) {
        TempDir config;
        std::string out = config / "stdout";
        Process program(config.Path(), {folder.Path()}, true, out);
        // Every thumbnail made says so on standard error: the fiftieth shows the scan under way.
        ASSERT_TRUE(program.WaitForError("name: thumb_view50\n")) << program.err;
        auto sent = std::chrono::steady_clock::now();
        for (int signal : c.signals)
            kill(program.Pid(), signal);
        int status = program.Wait(); // up to ten seconds
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        EXPECT_EQ(status, 0) << "signal " << c.signals[0] << "\n" << program.err;
        std::printf("signal %d%s: ended after %.3f s\n", c.signals[0],
                    c.signals.size() > 1 ? " and another" : "", seconds);
        RecordProperty("seconds_after_signal_" + std::to_string(c.signals[0]) + "_"
                           + std::to_string(c.signals.size()),
                       std::to_string(seconds));
        // The scan was still running: it never reached the folder's last picture or its end.
        EXPECT_EQ(program.err.find("name: thumb_view" + std::to_string(kMany - 1) + "\n"), std::string::npos);
        EXPECT_EQ(ReadAll(out).find("\nentry not found\n"), std::string::npos);
        // The settings written at start-up are whole.
        char value[8];
        std::string settings = config / "Pictavo/Pictavo.settings";
        EXPECT_EQ(access(settings.c_str(), R_OK), 0);
        ssize_t size = getxattr(settings.c_str(), "user.img_width", value, sizeof(value));
        if (size >= 0) {
            EXPECT_EQ(std::string(value, size_t(size)), std::string("GNOL\x64\0\0\0", 8));
        }
    }
}

// A picture of one pixel opens a window of the least size, the picture in its middle on grey; Escape
// closes it.
TEST(Use, ATinyPictureOpensTheLeastWindowAndEscapeClosesIt)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no X server";
    TempDir folder;
    WriteBmp(folder / "dot.bmp", 1, 1, 0, 0, 255);
    Browsing browsing(folder.Path());
    ASSERT_TRUE(browsing.ScanEnded()) << browsing.program.err;
    ASSERT_TRUE(browsing.DoubleClickThumbnail());
    std::string title = folder / "dot.bmp";
    Window image = FindWindowTitled(browsing.display, title.c_str());
    ASSERT_NE(image, 0u) << browsing.program.err;
    XWindowAttributes attributes = {};
    ASSERT_NE(XGetWindowAttributes(browsing.display, image, &attributes), 0);
    EXPECT_EQ(attributes.width, 64);
    EXPECT_EQ(attributes.height, 64);
    // The window manager is told the least size too.
    XSizeHints hints = {};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(browsing.display, image, &hints, &supplied), 0);
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, 64);
    EXPECT_EQ(hints.min_height, 64);
    BPoint origin = ContentOrigin(browsing.display, image);
    EXPECT_TRUE(Eventually(
        [&] { return ScreenPixel(browsing.display, int(origin.x) + 31, int(origin.y) + 31) == 0x0000ff; }));
    EXPECT_EQ(ScreenPixel(browsing.display, int(origin.x) + 2, int(origin.y) + 2), 0xd2d2d2u);

    ASSERT_EQ(Xdotool(MoveTo(origin + BPoint(10, 10))), 0);
    ASSERT_EQ(Xdotool({"windowfocus", "--sync", std::to_string(image)}), 0);
    ASSERT_EQ(Xdotool({"key", "Escape"}), 0);
    EXPECT_TRUE(Eventually([&] { return !IsShown(browsing.display, image); })) << browsing.program.err;
    // The browser window stays.
    EXPECT_TRUE(IsShown(browsing.display, browsing.browser));

    SendCloseRequest(browsing.display, browsing.browser);
    EXPECT_EQ(browsing.program.Wait(), 0) << browsing.program.err;
}

std::string TitleOf(Display* display, Window window)
{
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) != 0 && name != nullptr)
        title = name;
    if (name != nullptr)
        XFree(name);
    return title;
}

// The keys step an image window through the grid: the same window shows each picture, with its title;
// a picture whose thumbnail has its own window has that one raised instead.
TEST(Use, TheKeysStepTheImageWindowThroughTheGrid)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no X server";
    TempDir folder;
    for (int i = 0; i < 5; i++)
        WriteBmp(folder / ("s" + std::to_string(i) + ".bmp"), 40, 40, 0, 0, 0);
    // Each picture in its own colour, by its place in the grid.
    const std::vector<std::string> order = FolderOrder(folder.Path());
    ASSERT_EQ(order.size(), 5u);
    for (size_t k = 0; k < order.size(); k++)
        WriteBmp(folder / order[k], 40, 40, uint8(40 * k), 0x70, uint8(200 - 40 * k));
    auto colour = [](size_t k) { return (unsigned long)(40 * k) << 16 | 0x70 << 8 | (unsigned long)(200 - 40 * k); };
    Browsing browsing(folder.Path());
    ASSERT_TRUE(browsing.ScanEnded()) << browsing.program.err;
    Display* display = browsing.display;
    ASSERT_TRUE(browsing.DoubleClickThumbnail());
    const std::string first = folder / order[0];
    Window image = FindWindowTitled(display, first.c_str());
    ASSERT_NE(image, 0u) << browsing.program.err;
    // The same window shows the picture that the keys ask for, by its title and its pixels.
    auto shows = [&](Window window, size_t k) {
        const std::string title = folder / order[k];
        bool titled = Eventually([&] { return TitleOf(display, window) == title; });
        BPoint at = ContentOrigin(display, window) + BPoint(20, 20);
        bool drawn = Eventually([&] { return ScreenPixel(display, int(at.x), int(at.y)) == colour(k); });
        return titled && drawn;
    };
    EXPECT_TRUE(shows(image, 0));
    ASSERT_EQ(Xdotool({"windowfocus", "--sync", std::to_string(image)}), 0);
    ASSERT_EQ(Xdotool({"key", "--delay", "100", "Right", "Right", "Right", "Left"}), 0);
    EXPECT_TRUE(shows(image, 2)) << TitleOf(display, image);
    ASSERT_EQ(Xdotool({"key", "End"}), 0);
    EXPECT_TRUE(shows(image, 4)) << TitleOf(display, image);
    ASSERT_EQ(Xdotool({"key", "Home"}), 0);
    EXPECT_TRUE(shows(image, 0)) << TitleOf(display, image);
    ASSERT_EQ(Xdotool({"key", "space"}), 0);
    EXPECT_TRUE(shows(image, 1)) << TitleOf(display, image);

    // The first thumbnail no longer owns a window: it opens a new one. Left in the stepped window then
    // raises that one, and the stepped window keeps its picture.
    ASSERT_TRUE(browsing.DoubleClickThumbnail());
    Window other = FindViewableWindow(display, [&](const char* title) { return title == first; });
    ASSERT_NE(other, 0u) << browsing.program.err;
    ASSERT_NE(other, image);
    ASSERT_EQ(Xdotool({"windowfocus", "--sync", std::to_string(image)}), 0);
    ASSERT_EQ(Xdotool({"key", "Left"}), 0);
    EXPECT_TRUE(Eventually([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus == other;
    })) << browsing.program.err;
    // The raised window covers the stepped one, which sits at the same place: only its title is seen.
    EXPECT_EQ(TitleOf(display, image), folder / order[1]);
    EXPECT_TRUE(shows(other, 0)) << TitleOf(display, other);

    SendCloseRequest(display, browsing.browser);
    EXPECT_EQ(browsing.program.Wait(), 0) << browsing.program.err;
}

// 1 shows the picture at actual size: the window's pixels are those of the file decoded in full, from
// the picture's middle; a drag with the primary button moves it with the pointer.
TEST(Use, ActualSizeShowsTheFilePixelForPixelAndADragMovesIt)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no X server";
    TempDir folder;
    const std::string file = folder / "grid.bmp";
    {
        const std::vector<uint8> data = CoordinateBmp(3000, 2400);
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    std::unique_ptr<BBitmap> decoded(BTranslationUtils::GetBitmapFile(file.c_str()));
    ASSERT_NE(decoded, nullptr);
    auto file_pixel = [&](int32 x, int32 y) {
        const uint8* row = static_cast<const uint8*>(decoded->Bits()) + size_t(y) * size_t(decoded->BytesPerRow());
        const uint8* p = row + size_t(x) * 4; // B, G, R, A
        return (unsigned long)p[2] << 16 | (unsigned long)p[1] << 8 | p[0];
    };
    Browsing browsing(folder.Path());
    ASSERT_TRUE(browsing.ScanEnded()) << browsing.program.err;
    Display* display = browsing.display;
    ASSERT_TRUE(browsing.DoubleClickThumbnail());
    Window image = FindWindowTitled(display, file.c_str());
    ASSERT_NE(image, 0u) << browsing.program.err;
    XWindowAttributes attributes = {};
    ASSERT_NE(XGetWindowAttributes(display, image, &attributes), 0);
    const int width = attributes.width;
    const int height = attributes.height;
    ASSERT_LT(width, 3000); // fitted to the screen
    const BPoint origin = ContentOrigin(display, image);
    // Whether the window shows the file from (x0, y0) on, pixel for pixel, on a grid of samples.
    auto shows_from = [&](int32 x0, int32 y0) {
        for (int y = 0; y < height; y += height / 9) {
            for (int x = 0; x < width; x += width / 9) {
                if (ScreenPixel(display, int(origin.x) + x, int(origin.y) + y) != file_pixel(x0 + x, y0 + y))
                    return false;
            }
        }
        return true;
    };
    ASSERT_EQ(Xdotool({"windowfocus", "--sync", std::to_string(image)}), 0);
    ASSERT_EQ(Xdotool({"key", "1"}), 0);
    // The middle: the top-left shows the picture pixel half the difference of the sides in.
    const int32 x0 = (3000 - width) / 2;
    const int32 y0 = (2400 - height) / 2;
    auto near_middle = [&](int32* _x, int32* _y) {
        // Rounding the window's fractional side may put the middle a pixel either way.
        for (int32 dy = -1; dy <= 1; dy++) {
            for (int32 dx = -1; dx <= 1; dx++) {
                if (shows_from(x0 + dx, y0 + dy)) {
                    *_x = x0 + dx;
                    *_y = y0 + dy;
                    return true;
                }
            }
        }
        return false;
    };
    int32 x = 0;
    int32 y = 0;
    // Once the file is decoded in full, which a loaded machine may take many seconds for.
    EXPECT_TRUE(Eventually([&] { return near_middle(&x, &y); }, std::chrono::seconds(30)))
        << browsing.program.err;

    const BPoint from = origin + BPoint(float(width / 2), float(height / 2));
    ASSERT_EQ(Xdotool(MoveTo(from, {"mousedown", "1", "mousemove", std::to_string(int(from.x) - 60),
                                    std::to_string(int(from.y) - 20), "mousemove", std::to_string(int(from.x) - 100),
                                    std::to_string(int(from.y) - 50), "mouseup", "1"})),
              0);
    EXPECT_TRUE(Eventually([&] { return shows_from(x + 100, y + 50); })) << browsing.program.err;
    // 0 fits it again: the whole picture in the window, its top-left pixel at the window's.
    ASSERT_EQ(Xdotool({"key", "0"}), 0);
    EXPECT_TRUE(Eventually([&] { return !shows_from(x + 100, y + 50); }));

    SendCloseRequest(display, browsing.browser);
    EXPECT_EQ(browsing.program.Wait(), 0) << browsing.program.err;
}

} // namespace
