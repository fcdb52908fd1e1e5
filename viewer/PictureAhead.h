#pragma once

#include "platform/app/Messenger.h"
#include "platform/support/Rect.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BBitmap;

// A picture made ready for an image window on a screen: decoded as large as the window shows it, and its
// display copy made at the device pixels of the frame the window will give it, in the display's own
// layout, so that the window's thread only has to draw it.
struct PreparedPicture {
    std::unique_ptr<BBitmap> copy;
    BRect bounds;          // the picture's own
    int32 stored_width = 0; // the pixels decoded
    int32 stored_height = 0;
    bool reduced = false;  // fewer pixels decoded than the picture has
    BRect screen;          // the screen it was fitted to
};

// An image window's pictures made ready on a thread of their own: the one it is to show now, first, and
// then the neighbours of that one, so that a step to one of them finds it ready.
class PictureAhead {
public:
    // window is sent kPictureReady when a picture asked for by Take() is ready.
    explicit PictureAhead(BMessenger window);
    ~PictureAhead(); // waits for the picture in progress

    // Sent with the string "path" once the picture Take() asked for is ready, or has failed. Until it is
    // sent, BLooper::WaitForIdle counts it as work under way.
    static constexpr uint32 kPictureReady = 'IMRD';

    enum class Outcome { Ready, Failed, Pending };
    // The picture prepared for path on the screen (the caller's from now on), or, when it is not ready,
    // Pending: it is prepared before anything wanted ahead, and kPictureReady follows. Only the latest
    // path asked for is followed by kPictureReady. Failed: it was prepared and could not be decoded.
    Outcome Take(const std::string& path, BRect screen, std::unique_ptr<PreparedPicture>* _picture);
    // The pictures wanted next on the screen; any other one prepared or queued is dropped.
    void Want(const std::vector<std::string>& paths, BRect screen);

    // The picture decoded and prepared for a window on the screen; none when it cannot be decoded.
    static std::unique_ptr<PreparedPicture> Prepare(const char* path, BRect screen);

private:
    struct Job {
        std::string path;
        BRect screen;
    };
    void Run();
    void Queue();                        // with the lock held

    BMessenger window;
    std::mutex lock;
    std::condition_variable changed;
    Job asked;         // the picture Take() is waiting for, path empty for none
    std::vector<Job> wanted;
    std::vector<Job> queue;
    std::string decoding;
    // Prepared pictures by path; nullptr for one that could not be decoded.
    std::map<std::string, std::unique_ptr<PreparedPicture>> ready;
    bool quitting = false;
    std::thread worker;
};
