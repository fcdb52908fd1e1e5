// bench_startup: how soon the program's window is mapped on the X server after it is started, on an
// empty folder, against the floor of a program that only opens an SDL2 window of the same size.
//
//   build/bench_startup [--runs N] [--peer PROGRAM]      (needs an X server: DISPLAY, e.g. under xvfb-run)
//
// Each run starts the program (settings and cache in fresh folders, so the first run writes the
// settings file as a first start does and the others read it) and waits for its top-level window's
// MapNotify on the root window, then for the window's first frame: its pixels as the first run's window
// showed them once they had settled. Then it kills the program. The floor is this benchmark itself started
// with --sdl-floor, which initialises SDL2's video and shows a 514 x 498 window (the default browser
// window) and nothing else. Prints the medians, the ranges and the ratios to the floor's median; the
// machines are shared, so compare ratios. --peer measures another build of the program (an earlier one, say)
// in the same interleaved runs, with settings and cache of its own.
//
// Every program, the floor too, starts as a user of a desktop does:
// - not as root: started by root, the runs are made as the user "nobody" (Xlib keeps no compiled compose
//   table for root, so root's every start compiles the locale's 512 KB compose file, which a user's start
//   maps from its cache);
// - with a home folder of its own in a temporary folder owned by that user (with ~/.compose-cache, where
//   Xlib keeps that table; an untimed first start of the floor fills it) and the XDG folders in it;
// - with a D-Bus session bus, when dbus-daemon is installed: a desktop session always has one, and without
//   one SDL forks to have D-Bus start a bus for it, which fails here after a few milliseconds;
// - on a quiet server: after each run, the next waits until the killed program is reaped and the X server
//   has dropped its windows (the root window has the children it had before the run), then 100 ms more,
//   so that no start pays for the teardown of the one before. This benchmark's own connection stays open
//   throughout, so the server never resets between runs, as it would when its last client leaves.

#include "tests/SpawnArgs.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

double Now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int SdlFloor()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_Window* window =
        SDL_CreateWindow("floor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 514, 498, 0);
    if (window == nullptr)
        return 1;
    for (;;) {
        SDL_Event event;
        if (SDL_WaitEvent(&event) && event.type == SDL_QUIT)
            break;
    }
    SDL_Quit();
    return 0;
}

// A window's pixels, empty when they cannot be read (the window went, or is not viewable).
std::string Pixels(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    std::string pixels(image->data, size_t(image->bytes_per_line) * size_t(image->height));
    XDestroyImage(image);
    return pixels;
}

struct Times {
    double map = -1;   // seconds from the start to the MapNotify
    double frame = -1; // to the first frame, when one was asked for and came
};

// Who the programs run as, and the folders they run in.
struct Sandbox {
    uid_t uid = getuid();
    gid_t gid = getgid();
    bool switch_user = false; // started by root: the programs run as uid and gid
    std::string root;         // the temporary folder everything is in
    std::string home;
    std::vector<std::string> env; // HOME, the XDG folders, the session bus, the X authority
    pid_t bus = -1;               // the session bus's daemon, when one was started

    // A folder of the sandbox that the user owns, its path empty when it cannot be made.
    std::string Folder(const std::string& name, mode_t mode = 0755) const
    {
        std::string path = root + "/" + name;
        if (mkdir(path.c_str(), mode) != 0 || (switch_user && chown(path.c_str(), uid, gid) != 0))
            return "";
        return path;
    }
};

// The command started with the sandbox's user and environment (the variables of `env` win over this
// process's), standard output and error to /dev/null, and with `fd_3`, when given, as its descriptor 3.
pid_t Start(const Sandbox& sandbox, const std::vector<std::string>& command,
            const std::vector<std::string>& env_extra, int fd_3 = -1)
{
    std::vector<std::string> names;
    std::vector<std::string> env_strings = sandbox.env;
    env_strings.insert(env_strings.end(), env_extra.begin(), env_extra.end());
    for (const std::string& variable : env_strings)
        names.push_back(variable.substr(0, variable.find('=')));
    for (std::string& variable : EnvironmentWithout(names))
        env_strings.push_back(std::move(variable));
    std::vector<char*> env = NullTerminated(env_strings);
    std::vector<std::string> args = command;
    std::vector<char*> argv = NullTerminated(args);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t child = fork();
    if (child == 0) { // only calls that are safe after a fork, up to the exec
        if (fd_3 >= 0)
            dup2(fd_3, 3);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (sandbox.switch_user
            && (setgroups(0, nullptr) != 0 || setresgid(sandbox.gid, sandbox.gid, sandbox.gid) != 0
                || setresuid(sandbox.uid, sandbox.uid, sandbox.uid) != 0))
            _exit(127);
        execve(argv[0], argv.data(), env.data());
        _exit(127);
    }
    close(null);
    return child;
}

std::vector<Window> RootChildren(Display* display)
{
    Window root_return;
    Window parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) == 0)
        return {};
    std::vector<Window> windows(children, children + count);
    XFree(children);
    std::sort(windows.begin(), windows.end());
    return windows;
}

// Waits, at most `seconds`, until the X server has the top-level windows `before` it had before a run (so
// it has dropped the last run's client), and then a moment more.
void Settle(Display* display, const std::vector<Window>& before, double seconds = 10)
{
    for (const double start = Now(); RootChildren(display) != before && Now() - start < seconds;)
        poll(nullptr, 0, 1);
    poll(nullptr, 0, 100);
}

// The times from the start of the command until a top-level window is mapped and, when `frame` is given,
// until that window shows it; -1 for what does not come within 10 s. When `settle` is given, the window's
// pixels once they have not changed for half a second go there (the first frame later runs wait for).
Times TimeToMap(Display* display, const Sandbox& sandbox, const std::vector<std::string>& command,
                const std::vector<std::string>& env_extra, const std::string* frame = nullptr,
                std::string* settle = nullptr)
{
    XSync(display, True); // no map event of an earlier run is left
    const std::vector<Window> before = RootChildren(display);
    const double start = Now();
    double seconds = -1;
    const pid_t child = Start(sandbox, command, env_extra);
    if (child < 0)
        return Times{};
    const int fd = ConnectionNumber(display);
    Window mapped = 0;
    while (seconds < 0 && Now() - start < 10) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect && seconds < 0) {
                seconds = Now() - start;
                mapped = event.xmap.window;
            }
        }
        pollfd p = {fd, POLLIN, 0};
        poll(&p, 1, 1);
    }
    Times times{seconds, -1};
    if (mapped != 0 && frame != nullptr && !frame->empty()) {
        while (times.frame < 0 && Now() - start < 10) {
            if (Pixels(display, mapped) == *frame)
                times.frame = Now() - start;
            else
                poll(nullptr, 0, 1);
        }
    }
    if (mapped != 0 && settle != nullptr) {
        std::string last = Pixels(display, mapped);
        for (double since = Now(); Now() - since < 0.5 && Now() - start < 10;) {
            poll(nullptr, 0, 20);
            std::string now = Pixels(display, mapped);
            if (now != last) {
                last = std::move(now);
                since = Now();
            }
        }
        *settle = last;
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    Settle(display, before);
    return times;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// "median ms (min-max)", and the median's ratio to the floor's.
std::string Summary(const std::vector<double>& values, double floor)
{
    if (values.empty())
        return "none";
    auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[128];
    snprintf(text, sizeof(text), "%.1f ms (%.1f-%.1f), %.2f x the floor", Median(values) * 1000, *low * 1000,
             *high * 1000, Median(values) / floor);
    return text;
}

// The path of a program found in PATH, empty when there is none.
std::string FindInPath(const char* name)
{
    const char* path = getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t begin = 0; begin <= folders.size();) {
        size_t end = std::min(folders.find(':', begin), folders.size());
        std::string candidate = folders.substr(begin, end - begin) + "/" + name;
        if (end > begin && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        begin = end + 1;
    }
    return "";
}

// Starts a session bus for the sandbox's user, listening in its runtime folder, and names it in the
// sandbox's environment; the bus's daemon says its address when it is ready. False when there is none.
bool StartSessionBus(Sandbox* sandbox, const std::string& runtime)
{
    const std::string daemon = FindInPath("dbus-daemon");
    int pipe_fds[2];
    if (daemon.empty() || pipe2(pipe_fds, O_CLOEXEC) != 0)
        return false;
    const pid_t bus = Start(*sandbox,
                            {daemon, "--session", "--nofork", "--nopidfile", "--print-address=3",
                             "--address=unix:path=" + runtime + "/bus"},
                            {}, pipe_fds[1]);
    close(pipe_fds[1]);
    std::string address;
    char c;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n')
        address += c;
    close(pipe_fds[0]);
    if (bus < 0 || address.empty()) {
        if (bus > 0) {
            kill(bus, SIGTERM);
            waitpid(bus, nullptr, 0);
        }
        return false;
    }
    sandbox->bus = bus;
    sandbox->env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
    return true;
}

// The sandbox: a temporary folder owned by the user the programs run as (nobody when this runs as root),
// with a home, a runtime folder and, when it can be had, a session bus. Empty root when it cannot be made.
Sandbox MakeSandbox()
{
    Sandbox sandbox;
    if (getuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        sandbox.uid = nobody != nullptr ? nobody->pw_uid : 65534;
        sandbox.gid = nobody != nullptr ? nobody->pw_gid : 65534;
        sandbox.switch_user = true;
    }
    std::string root = "/tmp/bench-startup-XXXXXX";
    if (mkdtemp(root.data()) == nullptr || chmod(root.c_str(), 0755) != 0
        || (sandbox.switch_user && chown(root.c_str(), sandbox.uid, sandbox.gid) != 0))
        return Sandbox{};
    sandbox.root = root;
    sandbox.home = sandbox.Folder("home", 0700);
    const std::string runtime = sandbox.Folder("runtime", 0700);
    sandbox.env = {"HOME=" + sandbox.home, "XDG_RUNTIME_DIR=" + runtime,
                   "XDG_DATA_HOME=" + sandbox.home + "/.local/share", "USER=nobody", "LOGNAME=nobody"};
    if (!sandbox.switch_user) {
        const passwd* self = getpwuid(getuid());
        sandbox.env.resize(3);
        if (self != nullptr) {
            sandbox.env.push_back(std::string("USER=") + self->pw_name);
            sandbox.env.push_back(std::string("LOGNAME=") + self->pw_name);
        }
    }
    if (sandbox.home.empty() || runtime.empty() || sandbox.Folder("home/.compose-cache", 0700).empty())
        return Sandbox{};
    // An X authority file the user may not read is copied into its home.
    if (const char* authority = getenv("XAUTHORITY"); authority != nullptr && sandbox.switch_user) {
        const std::string copy = sandbox.home + "/.Xauthority";
        if (std::system(("cp '" + std::string(authority) + "' '" + copy + "'").c_str()) == 0
            && chown(copy.c_str(), sandbox.uid, sandbox.gid) == 0)
            sandbox.env.push_back("XAUTHORITY=" + copy);
    }
    StartSessionBus(&sandbox, runtime);
    return sandbox;
}

// One program's runs: its times and the first frame its own first start showed.
struct Program {
    Program(std::string binary, std::vector<std::string> env)
        : binary(std::move(binary))
        , env(std::move(env))
    {
    }
    std::string binary;
    std::vector<std::string> env;
    std::string first_frame;
    double first_map = -1;
    std::vector<double> map;
    std::vector<double> frame;
};

void Run(Display* display, const Sandbox& sandbox, Program* program, const std::string& folder)
{
    Times times =
        TimeToMap(display, sandbox, {program->binary, folder}, program->env, &program->first_frame);
    program->map.push_back(times.map);
    if (times.frame >= 0)
        program->frame.push_back(times.frame);
}

void Print(const char* name, const Program& program, double floor, int runs)
{
    printf("  %s, window mapped: %s\n", name, Summary(program.map, floor).c_str());
    printf("  %s, first frame drawn: %s (%zu of %d runs showed it)\n", name,
           Summary(program.frame, floor).c_str(), program.frame.size(), runs);
    printf("  %s, the first start, writing its settings: mapped at %.1f ms\n", name,
           program.first_map * 1000);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "--sdl-floor") == 0)
        return SdlFloor();
    int runs = 11;
    std::string peer_binary;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, atoi(argv[i + 1]));
        } else if (strcmp(argv[i], "--peer") == 0) {
            peer_binary = argv[i + 1];
        } else {
            fprintf(stderr, "usage: bench_startup [--runs N] [--peer PROGRAM]\n");
            return 2;
        }
    }
    if (!peer_binary.empty() && access(peer_binary.c_str(), X_OK) != 0) {
        fprintf(stderr, "bench_startup: the peer %s cannot be run: %s\n", peer_binary.c_str(), strerror(errno));
        return 1;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        fprintf(stderr, "bench_startup: no X server (DISPLAY)\n");
        return 1;
    }
    // A window read as it goes answers with an error: that only means no pixels.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    Sandbox sandbox = MakeSandbox();
    if (sandbox.root.empty()) {
        fprintf(stderr, "bench_startup: cannot make the programs' folders in /tmp: %s\n", strerror(errno));
        return 1;
    }
    const std::string empty = sandbox.Folder("empty");
    Program ours{PICTAVO_BINARY,
                 {"XDG_CONFIG_HOME=" + sandbox.Folder("config"), "XDG_CACHE_HOME=" + sandbox.Folder("cache")}};
    Program peer{peer_binary, {"XDG_CONFIG_HOME=" + sandbox.Folder("peer-config"),
                               "XDG_CACHE_HOME=" + sandbox.Folder("peer-cache")}};
    std::vector<Program*> programs = {&ours};
    if (!peer_binary.empty())
        programs.push_back(&peer);
    const std::vector<std::string> floor_command = {"/proc/self/exe", "--sdl-floor"};
    // An untimed floor start first fills the caches all of them share (Xlib's compiled compose table), so
    // that the first program to start does not pay for them. Each program's first start writes its settings;
    // its window's settled pixels are the first frame.
    (void)TimeToMap(display, sandbox, floor_command, ours.env);
    for (Program* program : programs)
        program->first_map =
            TimeToMap(display, sandbox, {program->binary, empty}, program->env, nullptr, &program->first_frame)
                .map;
    std::vector<double> floor;
    for (int i = 0; i < runs; i++) { // interleaved, so all meet the same load
        for (Program* program : programs)
            Run(display, sandbox, program, empty);
        floor.push_back(TimeToMap(display, sandbox, floor_command, ours.env).map);
    }
    const double floor_median = Median(floor);
    printf("window mapped after start, empty folder, median of %d (range); as %s, %s session bus:\n", runs,
           sandbox.switch_user ? "nobody" : "this user", sandbox.bus > 0 ? "with a" : "without a");
    printf("  floor, an SDL2 window alone: %s\n", Summary(floor, floor_median).c_str());
    Print("Pictavo", ours, floor_median, runs);
    if (!peer_binary.empty()) {
        Print("peer", peer, floor_median, runs);
        printf("  Pictavo / peer, medians: window mapped %.2f, first frame %.2f\n",
               Median(ours.map) / Median(peer.map), Median(ours.frame) / Median(peer.frame));
        printf("  the first frames of Pictavo and the peer are %s\n",
               ours.first_frame == peer.first_frame ? "the same, pixel for pixel" : "DIFFERENT");
    }
    if (sandbox.bus > 0) {
        kill(sandbox.bus, SIGTERM);
        waitpid(sandbox.bus, nullptr, 0);
    }
    (void)std::system(("rm -rf '" + sandbox.root + "'").c_str());
    XCloseDisplay(display);
    return 0;
}
