#pragma once

#include "platform/support/Rect.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BBitmap;

// An image window's pictures decoded ahead: the neighbours of the one shown, decoded on a thread of
// their own as large as the window will show them, so that a step to one of them finds it ready.
class PictureAhead {
public:
    PictureAhead();
    ~PictureAhead(); // waits for the decode in progress

    // The pictures wanted next, each decoded for a window on the given screen; any other kept or queued
    // picture is dropped.
    void Want(const std::vector<std::string>& paths, BRect screen);
    // The picture decoded ahead for the path (the caller's from now on), waiting for it when its decode
    // is under way; none when it was not wanted or could not be decoded.
    BBitmap* Take(const std::string& path);

    // The picture decoded as large as an image window on the screen shows it; none when it cannot be.
    static BBitmap* DecodeFitted(const char* path, BRect screen);

private:
    void Run();

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> wanted;
    std::vector<std::string> queue;
    std::string decoding;
    std::map<std::string, std::unique_ptr<BBitmap>> ready;
    BRect screen;
    bool quitting = false;
    std::thread worker;
};
