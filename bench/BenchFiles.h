#pragma once

// The benchmarks' view of a corpus folder.

#include "platform/support/SupportDefs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

// The regular files of folder (not its subfolders, not hidden files, not links), sorted by name.
inline std::vector<std::string> ListFiles(const std::string& folder)
{
    std::vector<std::string> files;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return files;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files.push_back(path);
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

// Reads every file once so that the timed passes do not measure the disk; gives the bytes read.
inline uint64 WarmCache(const std::vector<std::string>& files)
{
    uint64 total = 0;
    std::vector<char> buffer(1 << 20);
    for (const std::string& path : files) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ssize_t n;
        while ((n = read(fd, buffer.data(), buffer.size())) > 0)
            total += uint64(n);
        close(fd);
    }
    return total;
}
