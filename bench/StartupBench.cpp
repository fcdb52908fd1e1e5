// bench_startup: how soon the program's window is mapped on the X server after it is started, on an
// empty folder, against the floor of a program that only opens an SDL2 window of the same size.
//
//   build/bench_startup [--runs N]      (needs an X server: DISPLAY, e.g. under xvfb-run)
//
// Each run starts the program (settings and cache in fresh folders, so the first run writes the
// settings file as a first start does and the others read it) and waits for its top-level window's
// MapNotify on the root window; then kills it. The floor is this benchmark itself started with
// --sdl-floor, which initialises SDL2's video and shows a 514 x 498 window (the default browser window)
// and nothing else. Prints the medians and their ratio; the machines are shared, so compare ratios.

#include "tests/SpawnArgs.h"

#include <SDL.h>
#include <X11/Xlib.h>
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

// Seconds from the start of the command until a top-level window is mapped; -1 when none is within 10 s.
double TimeToMap(Display* display, const std::vector<std::string>& command,
                 const std::vector<std::string>& env_extra)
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
        return -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    const int fd = ConnectionNumber(display);
    while (seconds < 0 && Now() - start < 10) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect && seconds < 0)
                seconds = Now() - start;
        }
        pollfd p = {fd, POLLIN, 0};
        poll(&p, 1, 1);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return seconds;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    const std::string config = TempFolder("config");
    const std::string cache = TempFolder("cache");
    const std::string empty = TempFolder("empty");
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config, "XDG_CACHE_HOME=" + cache};
    std::vector<double> ours;
    std::vector<double> floor;
    const double first = TimeToMap(display, {PICTAVO_BINARY, empty}, env); // writes the settings
    for (int i = 0; i < runs; i++) { // interleaved, so both meet the same load
        ours.push_back(TimeToMap(display, {PICTAVO_BINARY, empty}, env));
        floor.push_back(TimeToMap(display, {"/proc/self/exe", "--sdl-floor"}, env));
    }
    printf("window mapped after start, empty folder, median of %d:\n", runs);
    printf("  Pictavo %.1f ms (the first start, writing its settings: %.1f ms)\n", Median(ours) * 1000,
           first * 1000);
    printf("  floor, an SDL2 window alone: %.1f ms; Pictavo / floor: %.2f\n", Median(floor) * 1000,
           Median(ours) / Median(floor));
    for (const std::string& dir : {config, cache, empty})
        (void)std::system(("rm -rf '" + dir + "'").c_str());
    XCloseDisplay(display);
    return 0;
}
