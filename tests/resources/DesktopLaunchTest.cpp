// Pictavo started the way a desktop starts it: GIO's launcher (what GNOME's and Xfce's file managers use for
// "Open With") reads the installed desktop entry and runs its Exec line on folders whose names have spaces.
// The staged install comes from check-install.sh, which ctest runs first.

#include "platform/interface/Bitmap.h"
#include "platform/translation/PngTranslator.h"

#include "tests/SpawnArgs.h"
#include "tests/TempDir.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines None, which gtest also names.
#include "tests/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kStaged = PICTAVO_STAGED_PREFIX; // the staged /usr
const std::string kDesktopEntry = kStaged + "/share/applications/com.corvane.Pictavo.desktop";

// The keys of the entry's [Desktop Entry] group. The launcher parses the Exec line itself; the test needs
// only plain values.
std::map<std::string, std::string> ReadDesktopEntry(const std::string& path)
{
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    std::string line;
    bool in_group = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            in_group = line == "[Desktop Entry]";
            continue;
        }
        size_t equals = line.find('=');
        if (in_group && equals != std::string::npos)
            keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

std::vector<std::string> CommandLine(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(in, argument, '\0'))
        arguments.push_back(argument);
    return arguments;
}

// Waits up to ten seconds for a child to end; its exit status, 128 + the signal that ended it, or -1 while it
// still runs.
int WaitForExit(pid_t pid)
{
    for (int rounds = 0; rounds < 1000; rounds++) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0)
            return -2;
        poll(nullptr, 0, 10);
    }
    return -1;
}

// A window property of 32-bit items, which Xlib hands over as longs.
std::vector<unsigned long> CardinalProperty(Display* display, Window window, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 20, False, XA_CARDINAL,
                           &type, &format, &count, &remaining, &data)
            == Success
        && format == 32 && data != nullptr) {
        const unsigned long* items = reinterpret_cast<const unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data != nullptr)
        XFree(data);
    return values;
}

// The launched program, and every process it leaves, become this process's children: the launcher starts
// Pictavo and exits, and only a parent learns a process's exit status.
class Launch {
public:
    explicit Launch(const std::string& config, const std::vector<std::string>& folders,
                    const std::string& log)
    {
        EXPECT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
        // No session bus: GIO would otherwise tell it of the launch, or start one.
        std::vector<std::string> env_strings =
            EnvironmentWithout({"PATH", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "DBUS_SESSION_BUS_ADDRESS"});
        const char* path = getenv("PATH");
        env_strings.push_back("PATH=" + kStaged + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin"));
        env_strings.push_back("XDG_CONFIG_HOME=" + config);
        // The thumbnails the program writes stay in the test's folder too.
        env_strings.push_back("XDG_CACHE_HOME=" + config + "/cache");
        std::vector<char*> env = NullTerminated(env_strings);

        std::vector<std::string> args_strings = {"gio", "launch", kDesktopEntry};
        args_strings.insert(args_strings.end(), folders.begin(), folders.end());
        std::vector<char*> args = NullTerminated(args_strings);

        // Output goes to a file: a pipe would stay open in Pictavo after the launcher is gone.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        int spawned = posix_spawnp(&launcher, "gio", &actions, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0) << "gio: " << strerror(spawned)
                              << " (libglib2.0-bin; scripts/setup installs it)";
        if (spawned != 0)
            launcher = -1;
    }
    ~Launch()
    {
        // Whatever is left of the launch goes with the test.
        for (pid_t pid : {program, launcher}) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
    }

    int WaitForLauncher()
    {
        int status = launcher > 0 ? WaitForExit(launcher) : -1;
        if (status >= 0)
            launcher = -1;
        return status;
    }

    int WaitForProgram()
    {
        int status = WaitForExit(program);
        if (status >= 0)
            program = -1;
        return status;
    }

    pid_t program = -1; // found through the window once it shows

private:
    pid_t launcher = -1;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DesktopLaunch, TheEntryOpensFoldersWithSpacesInAWindowWithTheInstalledIconAndClassThatClosesCleanly)
{
    if (getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X server";
    std::map<std::string, std::string> entry = ReadDesktopEntry(kDesktopEntry);
    ASSERT_EQ(entry["Exec"], "pictavo %F") << kDesktopEntry;

    TempDir home;
    const std::string first = home / "Holiday photos 2026";
    const std::string second = home / "more  photos, with spaces";
    ASSERT_EQ(mkdir(first.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(second.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((home / "config").c_str(), 0755), 0);
    const std::string log = home / "launch.log";

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // A window may go between finding it and asking about it: such errors only mean "look again".
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    Launch launch(home / "config", {first, second}, log);
    EXPECT_EQ(launch.WaitForLauncher(), 0) << ReadFile(log);

    Window window = FindWindowTitled(display, "Pictavo 3 (beta)");
    ASSERT_NE(window, 0u) << ReadFile(log);
    std::vector<unsigned long> pid = CardinalProperty(display, window, "_NET_WM_PID");
    ASSERT_EQ(pid.size(), 1u);
    launch.program = pid_t(pid[0]);

    // %F gave each folder as one argument, in order, spaces and all.
    std::vector<std::string> command = CommandLine(launch.program);
    ASSERT_EQ(command.size(), 3u);
    EXPECT_EQ(command[1], first);
    EXPECT_EQ(command[2], second);

    // The task list groups the window under the entry that launched it.
    XClassHint hint = {};
    ASSERT_NE(XGetClassHint(display, window, &hint), 0);
    EXPECT_EQ(std::string(hint.res_class), entry["StartupWMClass"]);
    XFree(hint.res_name);
    XFree(hint.res_class);

    // The window's icon is the installed 32 x 32 icon, pixel for pixel: width, height, then 0xAARRGGBB words.
    std::string png = ReadFile(kStaged + "/share/icons/hicolor/32x32/apps/" + entry["Icon"] + ".png");
    std::unique_ptr<BBitmap> expected;
    ASSERT_EQ(PngTranslator().Decode(reinterpret_cast<const uint8*>(png.data()), png.size(), &expected),
              B_OK);
    ASSERT_EQ(expected->ColorSpace(), B_RGBA32);
    std::vector<unsigned long> icon;
    for (int rounds = 0; rounds < 1000 && icon.empty(); rounds++) {
        icon = CardinalProperty(display, window, "_NET_WM_ICON");
        if (icon.empty())
            poll(nullptr, 0, 10);
    }
    ASSERT_EQ(icon.size(), 2u + 32 * 32) << "one 32 x 32 icon";
    EXPECT_EQ(icon[0], 32u);
    EXPECT_EQ(icon[1], 32u);
    const uint8* bytes = static_cast<const uint8*>(expected->Bits());
    int differing = 0;
    int opaque = 0;
    for (int i = 0; i < 32 * 32; i++) {
        const uint8* p = bytes + (i / 32) * expected->BytesPerRow() + (i % 32) * 4;
        uint32 want = uint32(p[3]) << 24 | uint32(p[2]) << 16 | uint32(p[1]) << 8 | p[0];
        if (uint32(icon[2 + i]) != want && differing++ == 0)
            ADD_FAILURE() << "pixel " << i % 32 << ", " << i / 32 << ": " << std::hex << icon[2 + i]
                          << " instead of " << want;
        opaque += p[3] == 255;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(opaque, 32 * 32 / 2) << "the icon is mostly drawn";

    SendCloseRequest(display, window);
    EXPECT_EQ(launch.WaitForProgram(), 0) << ReadFile(log);
    XCloseDisplay(display);
}

} // namespace
