#pragma once

#include <string>

// Names an entry of the file system by its absolute path. The path is kept as bytes: names that
// are not UTF-8 pass through unchanged.
struct entry_ref {
    entry_ref() = default;
    explicit entry_ref(const char* path)
        : path(path != nullptr ? path : "")
    {
    }

    // The full path; empty for a ref that names nothing.
    const char* Path() const { return path.c_str(); }
    // The last component of the path ("/" for the root).
    const char* Name() const
    {
        size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || path.size() == 1)
            return path.c_str();
        return path.c_str() + slash + 1;
    }
    bool IsSet() const { return !path.empty(); }

    bool operator==(const entry_ref& other) const { return path == other.path; }
    bool operator!=(const entry_ref& other) const { return path != other.path; }

    std::string path;
};
