// bench_quality: how close a thumbnail made from a reduced decode is to one made from the full picture.
//
//   bench_quality [--box N]... FOLDER
//
// For every regular file of FOLDER that decodes, and each box of N x N pixels (default 100 and 400), makes
// the thumbnail's display copy twice, as the grid's thumbnail view makes it (the picture fitted into the box
// by its full size, drawn with DrawBitmap onto the box's grey): once from BTranslationUtils::GetBitmapFile,
// once from GetThumbnailBitmap. Prints the PSNR of the two copies over the box (8-bit RGB; identical copies
// count as 99 dB), the lowest and the mean per format, and the time each decode took; then the same for the
// thumbnail a second visit reads back from the cache (the revisit columns). --reference also
// prints, per file, how far each copy is from the exact area average of the full picture. The desktop's
// thumbnail cache goes to a temporary folder, emptied for each box, so thumbnails are always decoded.

#include "platform/interface/Bitmap.h"
#include "platform/interface/View.h"
#include "platform/kernel/OS.h"
#include "platform/translation/TranslationUtils.h"

#include "bench/BenchFiles.h"
#include "tests/translation/ThumbnailQuality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Score {
    double lowest = 1e9;
    double sum = 0;
    double revisit_lowest = 1e9;
    double revisit_sum = 0;
    int count = 0;
    bigtime_t full_time = 0;
    bigtime_t thumb_time = 0;
    std::string worst;
};

} // namespace

static std::string Extension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? "(none)" : name.substr(dot + 1);
}

int main(int argc, char** argv)
{
    std::vector<int32> boxes;
    std::string folder;
    bool reference = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--reference") == 0)
            reference = true;
        else if (std::strcmp(argv[i], "--box") == 0 && i + 1 < argc)
            boxes.push_back(std::atoi(argv[++i]));
        else
            folder = argv[i];
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: bench_quality [--box N]... FOLDER\n");
        return 2;
    }
    if (boxes.empty())
        boxes = {100, 400};
    // A cache of its own, emptied before each box, so every thumbnail is decoded rather than read back.
    char cache[] = "/tmp/bench-quality-XXXXXX";
    if (mkdtemp(cache) == nullptr)
        return 1;
    setenv("XDG_CACHE_HOME", cache, 1);
    const std::vector<std::string> files = ListFiles(folder);

    for (int32 box : boxes) {
        std::system((std::string("rm -rf '") + cache + "/thumbnails'").c_str());
        std::map<std::string, Score> scores;
        for (const std::string& path : files) {
            bigtime_t start = system_time();
            std::unique_ptr<BBitmap> full(BTranslationUtils::GetBitmapFile(path.c_str()));
            bigtime_t middle = system_time();
            std::unique_ptr<BBitmap> thumb(BTranslationUtils::GetThumbnailBitmap(path.c_str(), box, box));
            bigtime_t end = system_time();
            std::unique_ptr<BBitmap> cached(BTranslationUtils::GetThumbnailBitmap(path.c_str(), box, box));
            if (!full || !thumb || !cached)
                continue;
            const auto from_full = ThumbnailDisplayCopy(full.get(), box);
            const auto from_thumb = ThumbnailDisplayCopy(thumb.get(), box);
            const double psnr = Psnr(*from_full, *from_thumb);
            const double revisit = Psnr(*from_full, *ThumbnailDisplayCopy(cached.get(), box));
            if (reference && full->ColorSpace() == B_RGB32) {
                const auto exact = ExactDisplayCopy(full.get(), box);
                std::printf("  %s: full %.1f dB, reduced %.1f dB from the exact average\n", path.c_str(),
                            Psnr(*from_full, *exact), Psnr(*from_thumb, *exact));
            }
            Score& score = scores[Extension(path)];
            if (psnr < score.lowest) {
                score.lowest = psnr;
                score.worst = path.substr(path.rfind('/') + 1);
            }
            score.sum += psnr;
            score.revisit_lowest = std::min(score.revisit_lowest, revisit);
            score.revisit_sum += revisit;
            score.count++;
            score.full_time += middle - start;
            score.thumb_time += end - middle;
        }
        std::printf("box %d x %d\n", int(box), int(box));
        std::printf("  %-6s %6s %9s %9s %12s %12s %16s %13s  %s\n", "format", "files", "lowest", "mean",
                    "full ms", "thumb ms", "revisit lowest", "revisit mean", "lowest at");
        for (const auto& [format, score] : scores) {
            std::printf("  %-6s %6d %7.1f dB %6.1f dB %12.2f %12.2f %13.1f dB %10.1f dB  %s\n",
                        format.c_str(), score.count, score.lowest, score.sum / score.count,
                        score.full_time / 1000.0 / score.count, score.thumb_time / 1000.0 / score.count,
                        score.revisit_lowest, score.revisit_sum / score.count, score.worst.c_str());
        }
    }
    std::system((std::string("rm -rf '") + cache + "'").c_str());
    return 0;
}
