#include "viewer/PictureAhead.h"

#include "viewer/ImageWindow.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/TranslationUtils.h"

#include <algorithm>
#include <cmath>

PictureAhead::PictureAhead()
    : worker([this] { Run(); })
{
}

PictureAhead::~PictureAhead()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        quitting = true;
    }
    changed.notify_all();
    worker.join();
}

BBitmap* PictureAhead::DecodeFitted(const char* path, BRect screen)
{
    int32 width = 0;
    int32 height = 0;
    if (BTranslationUtils::GetBitmapSize(path, &width, &height) != B_OK)
        return nullptr;
    const BRect shown = ImageWindow::FittedBounds(BRect(0, 0, float(width - 1), float(height - 1)), screen);
    return BTranslationUtils::GetReducedBitmap(path, int32(std::ceil(shown.Width())) + 1,
                                               int32(std::ceil(shown.Height())) + 1);
}

void PictureAhead::Want(const std::vector<std::string>& paths, BRect on_screen)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        screen = on_screen;
        wanted = paths;
        for (auto it = ready.begin(); it != ready.end();) {
            if (std::find(paths.begin(), paths.end(), it->first) == paths.end())
                it = ready.erase(it);
            else
                ++it;
        }
        queue.clear();
        for (const std::string& path : paths) {
            if (ready.count(path) == 0 && path != decoding)
                queue.push_back(path);
        }
    }
    changed.notify_all();
}

BBitmap* PictureAhead::Take(const std::string& path)
{
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return decoding != path; });
    auto it = ready.find(path);
    if (it == ready.end())
        return nullptr;
    BBitmap* bitmap = it->second.release();
    ready.erase(it);
    return bitmap;
}

void PictureAhead::Run()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        changed.wait(guard, [&] { return quitting || !queue.empty(); });
        if (quitting)
            return;
        decoding = queue.front();
        queue.erase(queue.begin());
        const std::string path = decoding;
        const BRect on_screen = screen;
        guard.unlock();
        std::unique_ptr<BBitmap> bitmap(DecodeFitted(path.c_str(), on_screen));
        guard.lock();
        decoding.clear();
        // Kept only while still wanted: a step meanwhile may have asked for others.
        if (bitmap != nullptr && std::find(wanted.begin(), wanted.end(), path) != wanted.end())
            ready[path] = std::move(bitmap);
        changed.notify_all();
    }
}
