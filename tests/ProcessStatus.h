#pragma once

// This process's memory by its own count, from /proc/self, for the tests and the benchmarks.

#include <cstdio>
#include <cstdlib>
#include <cstring>

// A size from /proc/self/status in KiB: "VmHWM:" (the peak resident size), "VmRSS:" (the resident size),
// "VmSize:" (the address space); -1 when the line is not there.
inline long StatusKiB(const char* key)
{
    long kib = -1;
    const size_t length = std::strlen(key);
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof(line), f) != nullptr) {
            if (std::strncmp(line, key, length) == 0)
                kib = std::strtol(line + length, nullptr, 10);
        }
        std::fclose(f);
    }
    return kib;
}

// Starts the peak resident size (VmHWM) again from the present one: Linux does when "5" is written to
// the process's clear_refs.
inline void ResetPeakMemory()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}
