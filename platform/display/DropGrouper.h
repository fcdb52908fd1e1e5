#pragma once

#include "platform/display/DisplayTypes.h"

// Gathers the files of one desktop drop. SDL reports a drop as SDL_DROPBEGIN, one SDL_DROPFILE per file and
// SDL_DROPCOMPLETE; the kits deliver one message with every file, so the backend feeds the pieces in here and
// takes the whole drop at the end. A file without a begin starts a drop, as older SDL versions send no begin.
class DropGrouper {
public:
    void Begin(WindowId window);
    void AddFile(WindowId window, std::string path);
    // Ends the drop. True when it held files: *window is the window the drop went to (0 if SDL never said)
    // and *paths the files in order.
    bool Complete(WindowId* window, std::vector<std::string>* paths);

private:
    bool active = false;
    WindowId target = 0;
    std::vector<std::string> files;
};
