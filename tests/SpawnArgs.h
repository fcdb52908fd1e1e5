#pragma once

// The argument and environment arrays posix_spawn takes, for the tests and benchmarks that start other
// programs.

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
