// bench_startup: how soon the program's window is mapped on the X server after it is started, on an
// empty folder, against the floor of a program that only opens an SDL2 window of the same size.
//
//   build/bench_startup [--runs N]      (needs an X server: DISPLAY, e.g. under xvfb-run)
//
// Each run starts the program (settings and cache in fresh folders, so the first run writes the
// settings file as a first start does and the others read it) and waits for its top-level window's
// MapNotify on the root window, then for the window's first frame: its pixels as the first run's window
// showed them once they had settled. Then it kills the program. The floor is this benchmark itself started
// with --sdl-floor, which initialises SDL2's video and shows a 514 x 498 window (the default browser
// window) and nothing else. Prints the medians, the ranges and the ratios to the floor's median; the
// machines are shared, so compare ratios.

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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "--sdl-floor") == 0)
        return SdlFloor();
    int runs = 11;
    if (argc == 3 && strcmp(argv[1], "--runs") == 0)
        runs = std::max(1, atoi(argv[2]));
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        fprintf(stderr, "bench_startup: no X server (DISPLAY)\n");
        return 1;
    }
    // A window read as it goes answers with an error: that only means no pixels.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    const std::string config = TempFolder("config");
    const std::string cache = TempFolder("cache");
    const std::string empty = TempFolder("empty");
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config, "XDG_CACHE_HOME=" + cache};
    std::vector<double> map;
    std::vector<double> frame;
    std::vector<double> floor;
    std::string first_frame;
    // The first start writes the settings; its window's settled pixels are the first frame.
    const Times first = TimeToMap(display, {PICTAVO_BINARY, empty}, env, nullptr, &first_frame);
    for (int i = 0; i < runs; i++) { // interleaved, so both meet the same load
        Times ours = TimeToMap(display, {PICTAVO_BINARY, empty}, env, &first_frame);
        map.push_back(ours.map);
        if (ours.frame >= 0)
            frame.push_back(ours.frame);
        floor.push_back(TimeToMap(display, {"/proc/self/exe", "--sdl-floor"}, env).map);
    }
    const double floor_median = Median(floor);
    printf("window mapped after start, empty folder, median of %d (range):\n", runs);
    printf("  floor, an SDL2 window alone: %s\n", Summary(floor, floor_median).c_str());
    printf("  Pictavo, window mapped: %s\n", Summary(map, floor_median).c_str());
    printf("  Pictavo, first frame drawn: %s (%zu of %d runs showed it)\n",
           Summary(frame, floor_median).c_str(), frame.size(), runs);
    printf("  the first start, writing its settings: mapped at %.1f ms\n", first.map * 1000);
    for (const std::string& dir : {config, cache, empty})
        (void)std::system(("rm -rf '" + dir + "'").c_str());
    XCloseDisplay(display);
    return 0;
}
