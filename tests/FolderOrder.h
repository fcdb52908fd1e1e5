#pragma once

#include <dirent.h>

#include <string>
#include <vector>

// The names of a folder in the order the file system gives them, without "." and "..": the order a scan
// walks it in.
inline std::vector<std::string> FolderOrder(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* item = readdir(dir)) {
        std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}
