// bench_preview: the first thumbnails from the pictures cameras store inside their JPEGs against the
// thumbnails decoded from the photos themselves.
//
//   bench_preview [--box N] [--screen N] [--repeat N] FOLDER
//
// Over the regular files of FOLDER (make-corpus --camera makes OUTDIR/camera), in as many threads as the
// process may use cores (run it under taskset -c 0,1 for a two-core laptop), it times three passes: every
// file's embedded picture (GetEmbeddedThumbnailBitmap), every file decoded for the box with no thumbnail
// cache (GetThumbnailBitmap, a 4000 x 3000 photo at a DCT scale of 1/8 for the default box of 128), and the
// first N files (a screenful, default 20) each way. Each pass runs --repeat times (default 3) and the
// fastest is kept. Prints wall and processor time per pass and the decode's time divided by the
// preview's: the ratios, not the times, compare between machines.

#include "platform/interface/Bitmap.h"
#include "platform/translation/TranslationUtils.h"

#include "bench/BenchFiles.h"

#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Pass {
    double seconds = 1e30;
    double cpu_seconds = 0;
    int shown = 0;
};

double CpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs make over files[0, count) in threads, the fastest of repeat runs.
Pass Run(const std::vector<std::string>& files, size_t count, int threads, int repeat,
         const std::function<BBitmap*(const char*)>& make)
{
    Pass best;
    for (int r = 0; r < repeat; r++) {
        std::atomic<size_t> next{0};
        std::atomic<int> shown{0};
        const double cpu_start = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; t++) {
            pool.emplace_back([&] {
                for (size_t i; (i = next++) < count;) {
                    std::unique_ptr<BBitmap> bitmap(make(files[i].c_str()));
                    if (bitmap)
                        shown++;
                }
            });
        }
        for (std::thread& t : pool)
            t.join();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds < best.seconds)
            best = Pass{seconds, CpuSeconds() - cpu_start, shown.load()};
    }
    return best;
}

void Print(const char* name, const Pass& pass, size_t count)
{
    std::printf("%-22s %4d/%-4zu shown %9.1f ms wall %9.1f ms cpu %8.3f ms cpu/file\n", name, pass.shown,
                count, pass.seconds * 1e3, pass.cpu_seconds * 1e3, pass.cpu_seconds * 1e3 / double(count));
}

} // namespace

int main(int argc, char** argv)
{
    int32 box = 128;
    size_t screen = 20;
    int repeat = 3;
    const char* folder = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--box") == 0 && i + 1 < argc)
            box = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--screen") == 0 && i + 1 < argc)
            screen = size_t(std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
        else if (argv[i][0] != '-' && folder == nullptr)
            folder = argv[i];
        else
            folder = nullptr, i = argc;
    }
    if (folder == nullptr || box < 1 || repeat < 1) {
        std::fprintf(stderr, "usage: bench_preview [--box N] [--screen N] [--repeat N] FOLDER\n");
        return 2;
    }
    const std::vector<std::string> files = ListFiles(folder);
    if (files.empty()) {
        std::fprintf(stderr, "bench_preview: no files in %s\n", folder);
        return 1;
    }
    // A plain file as the cache's home: no cache can be made there, so every thumbnail is decoded.
    char no_cache[] = "/tmp/bench-preview-XXXXXX";
    const int fd = mkstemp(no_cache);
    if (fd < 0) {
        std::perror("bench_preview: mkstemp");
        return 1;
    }
    close(fd);
    setenv("XDG_CACHE_HOME", no_cache, 1);
    cpu_set_t cpus;
    const int threads = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    const uint64 bytes = WarmCache(files);
    screen = std::min(screen, files.size());
    std::printf("%zu files, %.1f MB, box %d, %d threads, best of %d\n", files.size(), double(bytes) / 1e6,
                box, threads, repeat);

    auto preview = [box](const char* path) {
        return BTranslationUtils::GetEmbeddedThumbnailBitmap(path, box, box);
    };
    auto decode = [box](const char* path) { return BTranslationUtils::GetThumbnailBitmap(path, box, box); };
    const Pass screen_preview = Run(files, screen, threads, repeat, preview);
    const Pass screen_decode = Run(files, screen, threads, repeat, decode);
    const Pass all_preview = Run(files, files.size(), threads, repeat, preview);
    const Pass all_decode = Run(files, files.size(), threads, repeat, decode);
    (void)unlink(no_cache);

    Print("screenful, embedded", screen_preview, screen);
    Print("screenful, decoded", screen_decode, screen);
    Print("folder, embedded", all_preview, files.size());
    Print("folder, decoded", all_decode, files.size());
    std::printf("decoded / embedded: screenful %.1f wall, folder %.1f wall, %.1f cpu\n",
                screen_decode.seconds / screen_preview.seconds, all_decode.seconds / all_preview.seconds,
                all_decode.cpu_seconds / all_preview.cpu_seconds);
    return 0;
}
