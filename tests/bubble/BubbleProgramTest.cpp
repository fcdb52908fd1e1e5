// The real program on a private X server, with no window manager and under openbox: the bubble, the
// keyboard focus and the secondary windows as a user meets them. The pointer and the keyboard are
// xdotool's (as a user's would act), what the program shows is read back from the X server.

#include "tests/SolidBmp.h"
#include "tests/SpawnArgs.h"
#include "tests/TempDir.h"
#include "tests/Xdotool.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines None, which gtest also names.
#include "tests/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using std::chrono::seconds;

constexpr unsigned long kBubbleYellow = 0xf0f064;
constexpr char kBrowserTitle[] = "Pictavo 3 (beta)";

// The program browsing a folder, its settings and thumbnails in a folder of the test's, its standard
// output in a file there.
class Program {
public:
    Program(const TempDir& config, const std::string& folder)
        : out(config / "stdout")
    {
        std::vector<std::string> env_strings = EnvironmentWithout({"XDG_CONFIG_HOME", "XDG_CACHE_HOME"});
        env_strings.push_back("XDG_CONFIG_HOME=" + config.Path());
        env_strings.push_back("XDG_CACHE_HOME=" + config / "cache");
        std::vector<char*> env = NullTerminated(env_strings);
        std::vector<std::string> args_strings = {PICTAVO_BINARY, folder};
        std::vector<char*> args = NullTerminated(args_strings);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(posix_spawn(&pid, PICTAVO_BINARY, &actions, nullptr, args.data(), env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Whether the scan has reached the folder's end: its end status on standard output.
    bool ScanEnded() const
    {
        std::ifstream in(out);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("\nentry not found\n") != std::string::npos;
    }

private:
    std::string out;
    pid_t pid = -1;
};

void MovePointer(int x, int y)
{
    ASSERT_EQ(Xdotool({"mousemove", std::to_string(x), std::to_string(y)}), 0);
}

struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// A window's area in screen coordinates.
Frame FrameOf(Display* display, Window window)
{
    Frame frame;
    XWindowAttributes attributes = {};
    Window child;
    if (XGetWindowAttributes(display, window, &attributes) != 0
        && XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &frame.x, &frame.y, &child)) {
        frame.width = attributes.width;
        frame.height = attributes.height;
    }
    return frame;
}

Window FindClient(Display* display, const char* title)
{
    return FindClientWindow(display, [title](const char* name) { return strcmp(name, title) == 0; });
}

Window Focus(Display* display)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

// The bubble while it shows: a viewable window that no window manager handles, yellow inside.
Window Bubble(Display* display)
{
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; i++) {
        XWindowAttributes attributes = {};
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
            && attributes.override_redirect
            && ScreenPixel(display, attributes.x + 2, attributes.y + 2) == kBubbleYellow)
            found = children[i];
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

Window TransientFor(Display* display, Window window)
{
    Window owner = 0;
    return XGetTransientForHint(display, window, &owner) != 0 ? owner : 0;
}

// The size of the first picture in the window's _NET_WM_ICON, 0 x 0 when it has none.
std::pair<long, long> IconSize(Display* display, Window window)
{
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::pair<long, long> size{0, 0};
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 2, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data != nullptr && count == 2) {
        const long* words = reinterpret_cast<const long*>(data);
        size = {words[0], words[1]};
    }
    if (data != nullptr)
        XFree(data);
    return size;
}

// Where a thumbnail's picture box is centred in the browser window: five columns of 100 pixels, rows
// of a 15-pixel label above a 100-pixel box, under the 40-pixel button bar.
int CellX(const Frame& browser, int column)
{
    return browser.x + column * 100 + 50;
}
int CellY(const Frame& browser, int row)
{
    return browser.y + 40 + row * 115 + 15 + 50;
}

void WriteBmp(const std::string& path, uint8 shade)
{
    std::vector<uint8> bmp = SolidBmp(3, 2, shade, 90, 200);
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fwrite(bmp.data(), 1, bmp.size(), file), bmp.size());
    fclose(file);
}

class BubbleProgram : public testing::Test {
protected:
    void SetUp() override
    {
        if (getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X server; run through tests/display/run-under-xvfb.sh";
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        // A window may go between finding it and asking about it: such errors only mean "look again".
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override
    {
        program.reset();
        if (display != nullptr)
            XCloseDisplay(display);
    }

    // Starts the program on the folder and waits for the grid to be complete and the browser window to
    // have the focus.
    void Start(const std::string& folder)
    {
        program = std::make_unique<Program>(config, folder);
        ASSERT_TRUE(Eventually([&] { return program->ScanEnded(); }, seconds(30))) << "the scan never ended";
        browser = FindClient(display, kBrowserTitle);
        ASSERT_NE(browser, 0u);
        ASSERT_TRUE(Eventually([&] { return Focus(display) == browser; })) << "the browser never had the focus";
        browser_frame = FrameOf(display, browser);
    }

    TempDir config;
    TempDir pictures;
    Display* display = nullptr;
    std::unique_ptr<Program> program;
    Window browser = 0;
    Frame browser_frame;
};

TEST_F(BubbleProgram, AWideBubbleStaysOnScreenAShortClickHidesItAndTheFocusStaysWithTheBrowser)
{
    // The longest name a Linux file system allows: its bubble is wider than the screen.
    std::string name;
    while (name.size() < 251)
        name += "Holiday photo, the long beach walk ";
    name = name.substr(0, 251) + ".bmp";
    ASSERT_EQ(name.size(), 255u);
    WriteBmp(pictures / name, 40);
    Start(pictures.Path());
    const int screen_width = DisplayWidth(display, DefaultScreen(display));

    const int x = CellX(browser_frame, 0);
    const int y = CellY(browser_frame, 0);
    MovePointer(x, y);
    Window bubble = 0;
    ASSERT_TRUE(Eventually([&] { return (bubble = Bubble(display)) != 0; }, seconds(10))) << "no bubble";
    Frame frame = FrameOf(display, bubble);
    EXPECT_GE(frame.x, 0);
    EXPECT_LE(frame.x + frame.width, screen_width);
    EXPECT_GT(frame.width, screen_width * 9 / 10); // the name, cut to the screen, not a stub
    EXPECT_EQ(frame.y, y + 20);
    EXPECT_EQ(Focus(display), browser) << "the bubble took the focus";

    // Its lifetime is a poll per byte of its text, over 25 seconds: only the click can hide it in time.
    ASSERT_EQ(Xdotool({"mousedown", "1", "sleep", "0.02", "mouseup", "1"}), 0);
    EXPECT_TRUE(Eventually([&] { return Bubble(display) == 0; })) << "a 20 ms click left the bubble up";
    EXPECT_EQ(Focus(display), browser) << "hiding the bubble moved the focus";

    // The keyboard still reaches the browser window: Ctrl+B opens the chooser, which takes the focus.
    ASSERT_EQ(Xdotool({"key", "ctrl+b"}), 0);
    Window chooser = FindClient(display, "Select a Directory to Browse");
    ASSERT_NE(chooser, 0u) << "Ctrl+B did not reach the browser window";
    EXPECT_TRUE(Eventually([&] { return Focus(display) == chooser; })) << "the chooser did not take the focus";
    EXPECT_EQ(TransientFor(display, chooser), browser);
    EXPECT_EQ(IconSize(display, chooser), std::make_pair(32l, 32l));
    EXPECT_EQ(IconSize(display, browser), std::make_pair(32l, 32l));
}

TEST_F(BubbleProgram, NoBubbleComesThroughThePreferencesWindowAndTypingThereReachesItsField)
{
    for (int i = 0; i < 20; i++)
        WriteBmp(pictures / ("picture " + std::to_string(100 + i) + ".bmp"), uint8(10 * i));
    Start(pictures.Path());

    ASSERT_EQ(Xdotool({"key", "ctrl+p"}), 0);
    Window preferences = FindClient(display, "Preferences");
    ASSERT_NE(preferences, 0u) << "Ctrl+P did not reach the browser window";
    ASSERT_TRUE(Eventually([&] { return Focus(display) == preferences; }))
        << "the preferences window did not take the focus";
    EXPECT_EQ(TransientFor(display, preferences), browser);
    EXPECT_EQ(IconSize(display, preferences), std::make_pair(32l, 32l));
    // Tab, Tab: from the window's background to the height, then to the width field, all of it selected.
    ASSERT_EQ(Xdotool({"key", "Tab", "Tab"}), 0);

    // A thumbnail clear of the preferences window (and of its frame, under a window manager) has help.
    const Frame covering = FrameOf(display, preferences);
    Frame clear_of = covering;
    clear_of.x -= 30, clear_of.y -= 40, clear_of.width += 60, clear_of.height += 80;
    int free_x = -1, free_y = -1;
    for (int cell = 0; cell < 20 && free_x < 0; cell++) {
        int x = CellX(browser_frame, cell % 5), y = CellY(browser_frame, cell / 5);
        if (!clear_of.Contains(x, y) && !clear_of.Contains(x, y + 60))
            free_x = x, free_y = y;
    }
    ASSERT_GE(free_x, 0) << "the preferences window covers every thumbnail";
    MovePointer(free_x, free_y);
    ASSERT_TRUE(Eventually([&] { return Bubble(display) != 0; }, seconds(10))) << "no bubble";
    EXPECT_EQ(Focus(display), preferences) << "the bubble took the focus";

    // A point of the preferences window's plain background over a thumbnail's box: in the bottom strip,
    // below its controls, 15 pixels or more inside a box.
    int hidden_x = -1, hidden_y = -1;
    for (int y = covering.y + covering.height - 20; y < covering.y + covering.height - 5 && hidden_x < 0; y++) {
        for (int x = covering.x + 5; x < covering.x + covering.width - 5 && hidden_x < 0; x++) {
            int in_x = (x - browser_frame.x) % 100;
            int in_row = (y - browser_frame.y - 40) % 115;
            if (x > browser_frame.x && y > browser_frame.y + 40 && in_x >= 15 && in_x < 85 && in_row >= 30
                && in_row < 100 && x < browser_frame.x + 500 && y < browser_frame.y + 40 + 4 * 115)
                hidden_x = x, hidden_y = y;
        }
    }
    ASSERT_GE(hidden_x, 0) << "the preferences window is over no thumbnail";
    MovePointer(hidden_x, hidden_y);
    EXPECT_TRUE(Eventually([&] { return Bubble(display) == 0; })) << "the bubble stayed after a move";
    // A bubble would come up within a second of rest; three give it every chance.
    EXPECT_FALSE(Eventually([&] { return Bubble(display) != 0; }, seconds(3)))
        << "a bubble came up for a thumbnail under the preferences window";
    EXPECT_EQ(Focus(display), preferences) << "hiding the bubble moved the focus";

    // Typed after the bubble, the width reaches its field and, committed with Enter, the settings.
    ASSERT_EQ(Xdotool({"type", "333"}), 0);
    ASSERT_EQ(Xdotool({"key", "Return"}), 0);
    std::string settings = config / "Pictavo/Pictavo.settings";
    char value[8] = {};
    errno = 0;
    bool saved = Eventually([&] {
        return getxattr(settings.c_str(), "user.img_width", value, sizeof value) == 8
               && memcmp(value, "GNOL\x4d\x01\0\0", 8) == 0;
    });
    if (!saved && errno == ENOTSUP)
        GTEST_SKIP() << "the temporary folder keeps no extended attributes";
    EXPECT_TRUE(saved) << "the width typed into the preferences window never reached its field";

    // An image window carries the application's icon too.
    ASSERT_EQ(Xdotool({"mousemove", std::to_string(free_x), std::to_string(free_y), "click", "--repeat", "2",
                       "--delay", "80", "1"}),
              0);
    std::string prefix = pictures.Path() + "/picture ";
    Window image = FindClientWindow(
        display, [&](const char* title) { return strncmp(title, prefix.c_str(), prefix.size()) == 0; });
    ASSERT_NE(image, 0u) << "the double click opened no image window";
    EXPECT_EQ(IconSize(display, image), std::make_pair(32l, 32l));
}

} // namespace
