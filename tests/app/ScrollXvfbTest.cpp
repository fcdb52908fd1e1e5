// The real program on a real X server with a grid of thousands of thumbnails: scrolled to the end and
// back with the scroll bar, as a user's pointer does, every cell it shows is drawn once the scroll
// settles, although most of the display copies were dropped on the way.

#include "tests/SolidBmp.h"
#include "tests/SpawnArgs.h"
#include "tests/TempDir.h"
#include "tests/app/PictavoProcess.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines None, which gtest also names.
#include "tests/X11Windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

// 600 full rows and 3 more: more copies than the program keeps. The range ends with the last full row at
// the top, so the grid's end shows the 3 of the last row.
constexpr int kThumbnails = 3003;
constexpr int kBox = 100;         // the default preferences: 100 x 100, 5 per row, 4 rows
constexpr int kCell = kBox + 15;
constexpr int kGridTop = 40;
constexpr int kBarX = 5 * kBox + 7; // the middle of the scroll bar right of the grid
constexpr int kArrow = 15;
constexpr unsigned long kGridGrey = 0xd2d2d2;

// Of the first `cells` cells the grid shows, a row at its top, in reading order, those that are the grid's
// grey a quarter into their box, where every picture of the folder is blue: the cells not drawn.
int GreyCells(Display* display, int window_x, int window_y, int cells = 20)
{
    XImage* image = XGetImage(display, DefaultRootWindow(display), window_x, window_y + kGridTop, 5 * kBox,
                              4 * kCell, AllPlanes, ZPixmap);
    if (image == nullptr)
        return -1;
    int grey = 0;
    for (int row = 0; row < 4; row++) {
        for (int column = 0; column < 5 && row * 5 + column < cells; column++)
            grey += (XGetPixel(image, column * kBox + kBox / 4, row * kCell + 15 + kBox / 4) & 0xffffff)
                    == kGridGrey;
    }
    XDestroyImage(image);
    return grey;
}

TEST(Scroll, AGridOfThousandsScrolledToTheEndAndBackIsDrawnWhereItStops)
{
    if (getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X server";
    TempDir home;
    TempDir folder;
    const std::vector<uint8> picture = SolidBmp(8, 8, 0, 0, 255);
    for (int i = 0; i < kThumbnails; i++) {
        std::ofstream(folder / ("p" + std::to_string(i) + ".bmp"), std::ios::binary)
            .write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
    }

    // The program, its settings and thumbnails in the test's folder, its output in files.
    const std::string out = home / "stdout";
    std::vector<std::string> env_strings = EnvironmentWithout({"XDG_CONFIG_HOME", "XDG_CACHE_HOME"});
    env_strings.push_back("XDG_CONFIG_HOME=" + home.Path());
    env_strings.push_back("XDG_CACHE_HOME=" + home / "cache");
    std::vector<char*> env = NullTerminated(env_strings);
    std::vector<std::string> args_strings = {PICTAVO_BINARY, folder.Path()};
    std::vector<char*> args = NullTerminated(args_strings);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (home / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, PICTAVO_BINARY, &actions, nullptr, args.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    struct Reaper {
        pid_t pid;
        ~Reaper()
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaper{pid};

    // The scan's end status says the grid is complete.
    ASSERT_TRUE(Eventually([&] { return ReadAll(out).find("\nentry not found\n") != std::string::npos; },
                           std::chrono::seconds(120)));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window browser = FindWindowTitled(display, "Pictavo 3 (beta)");
    ASSERT_NE(browser, 0u);
    int x = 0;
    int y = 0;
    Window child;
    XTranslateCoordinates(display, browser, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    ASSERT_TRUE(Eventually([&] { return GreyCells(display, x, y) == 0; })) << "the first screenful";

    // Drag the knob from the top of the bar to the bottom of its trough, which is further than the knob
    // can travel: the grid's end, where the last row's three thumbnails show at the top. The button goes
    // up over the bar, as the trough clicks after it need.
    const auto at = [&](int wx, int wy) {
        return std::vector<std::string>{std::to_string(x + wx), std::to_string(y + wy)};
    };
    std::vector<std::string> drag = {"mousemove"};
    for (const std::string& s : at(kBarX, kGridTop + kArrow + 3))
        drag.push_back(s);
    drag.insert(drag.end(), {"mousedown", "1", "mousemove"});
    for (const std::string& s : at(kBarX, kGridTop + 4 * kCell - kArrow - 3))
        drag.push_back(s);
    drag.insert(drag.end(), {"mouseup", "1"});
    ASSERT_EQ(Xdotool(drag), 0);
    EXPECT_TRUE(Eventually([&] { return GreyCells(display, x, y, kThumbnails % 5) == 0; },
                           std::chrono::seconds(60)))
        << "the last row: " << GreyCells(display, x, y, kThumbnails % 5) << " cells not drawn";

    // Back to the top with clicks in the trough above the knob, a page each, until they land on the
    // knob itself at the top: the first rows, whose copies went long ago, are drawn again.
    std::vector<std::string> pages = {"mousemove"};
    for (const std::string& s : at(kBarX, kGridTop + kArrow + 5))
        pages.push_back(s);
    pages.insert(pages.end(),
                 {"click", "--repeat", std::to_string(kThumbnails / 5 / 4 + 10), "--delay", "10", "1"});
    ASSERT_EQ(Xdotool(pages), 0);
    EXPECT_TRUE(Eventually([&] { return GreyCells(display, x, y) == 0; }, std::chrono::seconds(60)))
        << "the first four rows: " << GreyCells(display, x, y) << " cells not drawn";
    XCloseDisplay(display);
}

} // namespace
