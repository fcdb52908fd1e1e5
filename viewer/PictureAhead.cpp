/*
 * Decodes pictures on one worker thread so that the window's thread finds them finished. Take()
 * and Want() record what is needed under the lock, Queue() turns that into an ordered job list,
 * and Run() works through it, storing results in ready by path. A picture not ready when taken is
 * announced by a message, after which the window calls Take() again to collect it.
 */
#include "viewer/PictureAhead.h"

#include "viewer/ImageWindow.h"
#include "viewer/ThumbnailCopy.h"

#include "platform/app/Looper.h"
#include "platform/app/Message.h"
#include "platform/interface/Bitmap.h"
#include "platform/translation/TranslationUtils.h"

#include <algorithm>
#include <cmath>

// worker is declared last in the class, so the lock, the condition and the queue exist before the
// thread starts using them.
PictureAhead::PictureAhead(BMessenger window)
    : window(window)
    , worker([this] { Run(); })
{
}

PictureAhead::~PictureAhead()
{
    {
        // Set under the lock, so the worker cannot check the flag, miss the notification and then
        // sleep for good.
        std::lock_guard<std::mutex> guard(lock);
        quitting = true;
    }
    changed.notify_all();
    // Once joined, no other thread changes asked, so it is read below without the lock.
    worker.join();
    // No message follows any more for the picture asked for last.
    if (!asked.path.empty())
        BLooper::AddPendingWork(-1);
}

std::unique_ptr<PreparedPicture> PictureAhead::Prepare(const char* path, BRect screen)
{
    int32 width = 0;
    int32 height = 0;
    if (BTranslationUtils::GetBitmapSize(path, &width, &height) != B_OK)
        return nullptr;
    const BRect shown = ImageWindow::FittedBounds(BRect(0, 0, float(width - 1), float(height - 1)), screen);
    // A BRect's width is one less than its pixel count: a shown width of 799 asks for 800 pixels,
    // and 799.5 is rounded up to ask for 801.
    std::unique_ptr<BBitmap> decoded(BTranslationUtils::GetReducedBitmap(
        path, int32(std::ceil(shown.Width())) + 1, int32(std::ceil(shown.Height())) + 1));
    if (decoded == nullptr)
        return nullptr;
    auto prepared = std::make_unique<PreparedPicture>();
    prepared->bounds = decoded->Bounds();
    prepared->stored_width = decoded->StoredWidth();
    prepared->stored_height = decoded->StoredHeight();
    prepared->reduced = decoded->IsReduced();
    prepared->screen = screen;
    // The frame the window gives the picture's view, and so the copy's size: drawing it is then a copy.
    prepared->copy.reset(
        RenderDisplayCopy(decoded.get(), ImageWindow::PictureFrame(prepared->bounds, screen), false, 0, 0, B_RGB32));
    if (prepared->copy == nullptr)
        return nullptr;
    return prepared;
}

// Rebuilds the list from asked and wanted, so stale jobs vanish by themselves. The path being
// decoded is left out; Run() calls this again afterwards in case it is still needed.
void PictureAhead::Queue()
{
    // A null entry counts as ready for any screen, so a picture that failed is not decoded over
    // and over.
    auto is_ready = [&](const Job& job) {
        auto it = ready.find(job.path);
        return it != ready.end() && (it->second == nullptr || it->second->screen == job.screen);
    };
    queue.clear();
    if (!asked.path.empty() && asked.path != decoding && !is_ready(asked))
        queue.push_back(asked);
    for (const Job& job : wanted) {
        if (job.path != decoding && job.path != asked.path && !is_ready(job))
            queue.push_back(job);
    }
}

PictureAhead::Outcome PictureAhead::Take(const std::string& path, BRect screen,
                                         std::unique_ptr<PreparedPicture>* _picture)
{
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = ready.find(path);
        it != ready.end() && (it->second == nullptr || it->second->screen == screen)) {
        // Read before the move, which leaves the entry null even for a good picture.
        const bool failed = it->second == nullptr;
        *_picture = std::move(it->second);
        ready.erase(it);
        // A picture asked for before this one is not waited for any more.
        if (!asked.path.empty()) {
            asked = Job();
            BLooper::AddPendingWork(-1);
            Queue();
        }
        return failed ? Outcome::Failed : Outcome::Ready;
    }
    // Counted once however many requests replace each other: a second Take() while one is pending
    // only changes asked.
    if (asked.path.empty())
        BLooper::AddPendingWork(1);
    asked = Job{path, screen};
    Queue();
    changed.notify_all();
    return Outcome::Pending;
}

void PictureAhead::Want(const std::vector<std::string>& paths, BRect screen)
{
    std::lock_guard<std::mutex> guard(lock);
    wanted.clear();
    for (const std::string& path : paths)
        wanted.push_back(Job{path, screen});
    // The picture asked for stays even when it is not among paths, since its message may already
    // be on the way.
    for (auto it = ready.begin(); it != ready.end();) {
        const bool keep = it->first == asked.path
                          || std::find(paths.begin(), paths.end(), it->first) != paths.end();
        it = keep ? std::next(it) : ready.erase(it);
    }
    Queue();
    changed.notify_all();
}

void PictureAhead::Run()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        changed.wait(guard, [&] { return quitting || !queue.empty(); });
        if (quitting)
            return;
        const Job job = queue.front();
        queue.erase(queue.begin());
        decoding = job.path;
        // Decoding runs unlocked, so Take() and Want() never wait for it; both may change asked
        // and wanted meanwhile.
        guard.unlock();
        std::unique_ptr<PreparedPicture> prepared = Prepare(job.path.c_str(), job.screen);
        guard.lock();
        decoding.clear();
        const auto same = [&](const Job& other) {
            return other.path == job.path && other.screen == job.screen;
        };
        const bool is_asked = same(asked);
        // Kept only while still asked for or wanted: a step meanwhile may have asked for others.
        if (is_asked || std::any_of(wanted.begin(), wanted.end(), same))
            ready[job.path] = std::move(prepared);
        // The result is already in ready when the message goes out, and the work count drops only
        // after sending, so idleness is not reported too early.
        if (is_asked) {
            asked = Job();
            BMessage done(kPictureReady);
            done.AddString("path", job.path.c_str());
            (void)window.SendMessage(&done);
            BLooper::AddPendingWork(-1);
        }
        // Asked for on another screen meanwhile, or for a picture whose decode was under way: again.
        Queue();
    }
}
