#pragma once

// Runs xdotool on the test's X server (DISPLAY), as a user's pointer and keyboard would act.

#include "tests/SpawnArgs.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

// xdotool's exit status, -1 when it could not be run.
inline int Xdotool(const std::vector<std::string>& arguments)
{
    std::vector<std::string> strings = {"xdotool"};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = NullTerminated(strings);
    pid_t child;
    if (posix_spawnp(&child, "xdotool", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
