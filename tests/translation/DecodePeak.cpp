// decode_peak [--full] [--threads N] [--budget BYTES] FILE...: decodes every file through the translation
// kit, thumbnails for a 100 x 100 box (GetThumbnailBitmap, as the loader's workers do) or full size with
// --full (GetBitmapFile, as the image window does), on N threads at once, each bitmap dropped once made.
// Prints "shown FILE" or "skipped FILE" for each, then "peak KIB start KIB": the process's peak resident
// memory (VmHWM) and its resident memory before the first decode, from its own /proc/self/status. The memory
// tests run it as a child so that its peak is that of the decodes alone, and under prlimit.

#include "platform/interface/Bitmap.h"
#include "platform/translation/DecodeBudget.h"
#include "platform/translation/TranslationUtils.h"

#include "tests/ProcessStatus.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    bool full = false;
    int threads = 1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--full") == 0)
            full = true;
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--budget") == 0 && i + 1 < argc)
            SetDecodeBudgetBytes(size_t(std::strtoull(argv[++i], nullptr, 10)));
        else
            files.push_back(argv[i]);
    }
    const long start = StatusKiB("VmRSS:");
    std::atomic<size_t> next{0};
    std::vector<int> shown(files.size(), 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < files.size(); i = next++) {
                std::unique_ptr<BBitmap> bitmap(
                    full ? BTranslationUtils::GetBitmapFile(files[i].c_str())
                         : BTranslationUtils::GetThumbnailBitmap(files[i].c_str(), 100, 100));
                shown[i] = bitmap != nullptr;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (size_t i = 0; i < files.size(); i++)
        std::printf("%s %s\n", shown[i] ? "shown" : "skipped", files[i].c_str());
    std::printf("peak %ld start %ld\n", StatusKiB("VmHWM:"), start);
    return 0;
}
