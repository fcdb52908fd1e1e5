#pragma once

// This process's memory by its own count, from /proc/self, for the tests and the benchmarks.

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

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

// Caps this process's address space (the soft limit) a few MiB above what it has mapped, so that a new
// thread's stack no longer fits, for a test of what happens when a thread cannot start. Gives 0 when so
// capped, 2 when a thread still fits (the cap shows nothing), 3 when the limit cannot be read or set;
// *previous gets the limit as it was, to put back with RestoreAddressSpace.
inline int CapAddressSpaceBelowAThread(rlim_t* previous = nullptr)
{
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return 3;
    if (previous != nullptr)
        *previous = limit.rlim_cur;
    limit.rlim_cur = rlim_t(StatusKiB("VmSize:")) * 1024 + (rlim_t(4) << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        return 3;
    try {
        std::thread([] {}).join();
        return 2;
    } catch (const std::system_error&) {
    }
    return 0;
}

// Puts back the address-space limit CapAddressSpaceBelowAThread found; false when it cannot.
inline bool RestoreAddressSpace(rlim_t previous)
{
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = previous;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}
