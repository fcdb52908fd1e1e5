#include "app/Pictavo.h"

#include <errno.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kUsage[] =
    "Usage: pictavo [--help | --version] [--] [FOLDER]...\n"
    "Show the images of FOLDER as a grid of thumbnails: of the first FOLDER when several are named;\n"
    "with none, the window opens empty, to choose a folder with Browse or drop one on it.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "  --         end the options: every argument after it is a folder\n"
    "\n"
    "Settings:   $XDG_CONFIG_HOME/Pictavo/Pictavo.settings (~/.config/... when unset)\n"
    "Thumbnails: $XDG_CACHE_HOME/thumbnails, the desktop's shared cache (~/.cache/... when unset)\n";

// What went to standard output reached it: a help text that could not be written is a failure.
int Flushed()
{
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// glibc gives threads that contend for malloc arenas of their own, up to eight per processor, and each
// arena reserves 64 MiB of address space: one for about every decoder, a gigabyte on 15 processors. Each
// thread's stack reserves 8 MiB more (the stack limit's size). Under an address-space limit (ulimit -v)
// that leaves too little for the threads started later, and Pango ends the program when it cannot start
// one. Under a limit the arenas may reserve an eighth of it (at least one arena), and threads get stacks
// of 2 MiB: the decoders' tests, hostile files included, pass with half that. Without one, glibc chooses.
void FitToAddressSpace()
{
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    constexpr rlim_t kArenaBytes = rlim_t(64) << 20;
    mallopt(M_ARENA_MAX, int(std::clamp<rlim_t>(limit.rlim_cur / 8 / kArenaBytes, 1, 64)));
    constexpr size_t kStackBytes = size_t(2) << 20;
    pthread_attr_t attributes;
    size_t stack = 0;
    if (pthread_getattr_default_np(&attributes) != 0)
        return;
    if (pthread_attr_getstacksize(&attributes, &stack) == 0 && stack > kStackBytes
        && pthread_attr_setstacksize(&attributes, kStackBytes) == 0)
        pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}

// The address space the program needs to open its windows, draw them and decode beside them. The decodes'
// budget may take a quarter of a limit (DecodeBudget.h); the other three quarters hold the rest: the
// libraries, the display's buffers and the windows' threads, 72 MiB (an empty folder takes 66), and a
// decoder's stack for each processor, since a decoder runs on each. Below that, under a limit that low
// (ulimit -v), an allocation or a thread that the drawing or the font library cannot do without would fail at
// some point of the run; the program says so at once instead.
rlim_t LeastAddressSpace()
{
    constexpr rlim_t kBaseBytes = rlim_t(72) << 20;
    constexpr rlim_t kDecoderBytes = rlim_t(2) << 20;
    cpu_set_t set;
    const int processors = sched_getaffinity(0, sizeof(set), &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
    return (kBaseBytes + kDecoderBytes * rlim_t(processors)) / 3 * 4;
}

// False, with one line on standard error, when the address space is limited below what the program needs.
bool AddressSpaceSuffices()
{
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    const rlim_t least = LeastAddressSpace();
    if (limit.rlim_cur >= least)
        return true;
    std::fprintf(stderr, "%s: an address space of %llu MiB (ulimit -v) is too small: it needs %llu MiB\n",
                 program_invocation_short_name,
                 static_cast<unsigned long long>(limit.rlim_cur >> 20),
                 static_cast<unsigned long long>((least + (rlim_t(1) << 20) - 1) >> 20));
    return false;
}

} // namespace

// The options are answered here, before the application opens a display, so --help and --version
// work without one. Every other argument is a folder, which the platform's launch hands to the
// application as B_REFS_RECEIVED, as it does for the folders a file manager opens with Pictavo;
// "--" ends the options, so "pictavo -- --help" opens a folder of that name.
int main(int argc, char** argv)
{
    FitToAddressSpace(); // before any thread starts
    std::vector<std::string> folders;
    bool options = true;
    for (int i = 1; i < argc; i++) {
        std::string_view argument = argv[i];
        if (options && argument == "--") {
            options = false;
        } else if (options && argument == "--help") {
            std::fputs(kUsage, stdout);
            return Flushed();
        } else if (options && argument == "--version") {
            std::printf("pictavo %s\n", PICTAVO_VERSION);
            return Flushed();
        } else {
            folders.emplace_back(argument);
        }
    }
    if (!AddressSpaceSuffices())
        return EXIT_FAILURE;
    BApplication::SetLaunchArguments(folders);

    Pictavo application;
    application.Run();
    return 0;
}
