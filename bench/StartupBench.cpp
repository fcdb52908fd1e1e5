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

#include "tests/SpawnArgs.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

// The times from the start of the command until a top-level window is mapped and, when `frame` is given,
// until that window shows it; -1 for what does not come within 10 s. When `settle` is given, the window's
// pixels once they have not changed for half a second go there (the first frame later runs wait for).
Times TimeToMap(Display* display, const std::vector<std::string>& command,
                const std::vector<std::string>& env_extra, const std::string* frame = nullptr,
                std::string* settle = nullptr)
{
    std::vector<std::string> env_strings = env_extra;
    for (char** e = environ; *e != nullptr; e++)
        env_strings.push_back(*e);
    std::vector<char*> env = NullTerminated(env_strings);
    std::vector<std::string> args = command;
    std::vector<char*> argv = NullTerminated(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    XSync(display, True); // no map event of an earlier run is left
    const double start = Now();
    pid_t child;
    double seconds = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return Times{};
    }
    posix_spawn_file_actions_destroy(&actions);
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

std::string TempFolder(const char* name)
{
    std::string path = std::string("/tmp/bench-startup-") + name + "-XXXXXX";
    return mkdtemp(path.data()) != nullptr ? path : "";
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

void Run(Display* display, Program* program, const std::string& folder)
{
    Times times = TimeToMap(display, {program->binary, folder}, program->env, &program->first_frame);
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
    std::vector<std::string> folders;
    auto folder = [&folders](const char* name) { return folders.emplace_back(TempFolder(name)); };
    const std::string empty = folder("empty");
    Program ours{PICTAVO_BINARY,
                 {"XDG_CONFIG_HOME=" + folder("config"), "XDG_CACHE_HOME=" + folder("cache")}};
    Program peer{peer_binary,
                 {"XDG_CONFIG_HOME=" + folder("peer-config"), "XDG_CACHE_HOME=" + folder("peer-cache")}};
    std::vector<Program*> programs = {&ours};
    if (!peer_binary.empty())
        programs.push_back(&peer);
    // The first start writes the settings; its window's settled pixels are the first frame.
    for (Program* program : programs)
        program->first_map =
            TimeToMap(display, {program->binary, empty}, program->env, nullptr, &program->first_frame).map;
    std::vector<double> floor;
    for (int i = 0; i < runs; i++) { // interleaved, so all meet the same load
        for (Program* program : programs)
            Run(display, program, empty);
        floor.push_back(TimeToMap(display, {"/proc/self/exe", "--sdl-floor"}, ours.env).map);
    }
    const double floor_median = Median(floor);
    printf("window mapped after start, empty folder, median of %d (range):\n", runs);
    printf("  floor, an SDL2 window alone: %s\n", Summary(floor, floor_median).c_str());
    Print("Pictavo", ours, floor_median, runs);
    if (!peer_binary.empty()) {
        Print("peer", peer, floor_median, runs);
        printf("  Pictavo / peer, medians: window mapped %.2f, first frame %.2f\n",
               Median(ours.map) / Median(peer.map), Median(ours.frame) / Median(peer.frame));
    }
    for (const std::string& dir : folders)
        (void)std::system(("rm -rf '" + dir + "'").c_str());
    XCloseDisplay(display);
    return 0;
}
