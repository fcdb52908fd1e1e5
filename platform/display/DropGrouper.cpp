/*
 * Gathers files reported one by one into a single list per drop.
 */
#include "platform/display/DropGrouper.h"

void DropGrouper::Begin(WindowId window)
{
    active = true;
    target = window;
    files.clear();
}

void DropGrouper::AddFile(WindowId window, std::string path)
{
    if (!active)
        Begin(window);
    // A drop begun with window 0 takes the first nonzero window a file brings.
    if (target == 0)
        target = window;
    files.push_back(std::move(path));
}

bool DropGrouper::Complete(WindowId* window, std::vector<std::string>* paths)
{
    bool had_files = active && !files.empty();
    // When nothing was gathered, the caller's outputs stay untouched.
    if (had_files) {
        *window = target;
        *paths = std::move(files);
    }
    active = false;
    target = 0;
    files.clear();
    return had_files;
}
