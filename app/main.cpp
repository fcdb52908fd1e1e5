#include "app/Pictavo.h"

#include <cstdio>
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

} // namespace

// The options are answered here, before the application opens a display, so --help and --version
// work without one. Every other argument is a folder, which the platform's launch hands to the
// application as B_REFS_RECEIVED, as it does for the folders a file manager opens with Pictavo;
// "--" ends the options, so "pictavo -- --help" opens a folder of that name.
int main(int argc, char** argv)
{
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
    BApplication::SetLaunchArguments(folders);

    Pictavo application;
    application.Run();
    return 0;
}
