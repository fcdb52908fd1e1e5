#pragma once

// The argument and environment arrays posix_spawn takes, for the tests and benchmarks that start other
// programs.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// The strings as the null-terminated array of pointers posix_spawn takes; it points into the strings, so
// keep them alive and unchanged while it is used.
inline std::vector<char*> NullTerminated(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// This process's environment, NAME=value, without the variables named.
inline std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& names)
{
    std::vector<std::string> kept;
    for (char** e = environ; *e != nullptr; e++) {
        const char* equals = std::strchr(*e, '=');
        const std::string name(*e, equals != nullptr ? size_t(equals - *e) : std::strlen(*e));
        if (std::find(names.begin(), names.end(), name) == names.end())
            kept.push_back(*e);
    }
    return kept;
}

// Runs this test program again with only the test named (Suite.Name), and the environment variable
// set to value for it to see; gives the status waitpid gives, or -1 when it could not start. For a test
// that needs a fresh process: no threads, and no memory freed by the tests before it.
inline int RunTestAlone(const std::string& test, const std::string& variable, const std::string& value)
{
    std::vector<std::string> env_strings = EnvironmentWithout({variable});
    env_strings.push_back(variable + "=" + value);
    std::vector<char*> env = NullTerminated(env_strings);
    std::vector<std::string> args_strings = {"/proc/self/exe", "--gtest_filter=" + test};
    std::vector<char*> args = NullTerminated(args_strings);
    pid_t child = -1;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, args.data(), env.data()) != 0)
        return -1;
    int status = 0;
    return waitpid(child, &status, 0) == child ? status : -1;
}
