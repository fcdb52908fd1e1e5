// bench_decode: how fast the translation kit turns a folder of image files into bitmaps.
//
//   bench_decode [--threads N] [--thumbnails] [--box WxH] [--compare] [--djpeg] FOLDER
//
// Decodes every regular file of FOLDER (not its subfolders) with BTranslationUtils::GetBitmapFile, first in
// one thread, then in N threads (default: every core), and prints images per second and the peak resident
// memory of each pass. The files are read once before timing, so both passes find them in the page cache.
//
// --thumbnails decodes with GetThumbnailBitmap for the default 100 x 100 box instead, as the folder scan
// does, with no thumbnail cache (its home is made a plain file), so every file is decoded: the decoders'
// own cost per image. --box WxH gives another box (the preferences allow 60 to 400 a side).
//
// --compare runs vipsthumbnail, libvips' thumbnailer, over the same files in the same way (one process with
// one thread, then one single-threaded process per core) and prints our rate divided by its rate. It makes
// 128-pixel thumbnails and so may shrink JPEGs while decoding them; we decode every picture at full size.
// The ratio is therefore the cost of full-size decoding against the fastest common peer, not like for like.
//
// --djpeg runs `djpeg -scale 1/8` over the same files, one process per file, first one at a time, then one
// per thread at once, and prints our rate divided by its rate. With --thumbnails over camera-sized JPEGs
// that is like for like: both decode at 1/8 (djpeg then writes a small PPM, we reduce to the box). djpeg
// decodes every scan of a progressive file; a folder of the same photos baseline gives the floor to
// compare the progressive folder's ratio with.
//
// It then compares each format that has a command-line decoder of its own, over the folder's files of that
// format (by name: .heic, .avif, .jxl, .svg, .dng), with that decoder run once per file, one process at a
// time and then one per core: heif-convert, avifdec and djxl decode the full picture to PNG, rsvg-convert
// renders at the thumbnails' 100-pixel width, and simple_dcraw -e extracts a RAW file's embedded preview
// (the JPEG is not decoded). Our side decodes as the first passes do (thumbnails with --thumbnails). A peer
// pays a process start and, but for simple_dcraw, a PNG encode per file, which we do not.

#include "platform/interface/Bitmap.h"
#include "platform/kernel/OS.h"
#include "platform/translation/TranslationUtils.h"

#include "bench/BenchFiles.h"
#include "tests/ProcessStatus.h"
#include "tests/SpawnArgs.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Pass {
    double seconds = 0;
    int decoded = 0;
    long peak_kib = 0;      // peak resident memory during the pass
    double cpu_seconds = 0; // our own passes: the processor time all threads took (user and system)
};

struct Work {
    const std::vector<std::string>* files;
    int32 next;    // index of the next file to take, shared by the threads
    int32 decoded; // files that gave a bitmap
};

} // namespace

// The processor time this process has taken so far, all threads, user and system.
static double CpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

static bool thumbnails = false;
static int32 box_width = 100;
static int32 box_height = 100;

static status_t DecodeWorker(void* data)
{
    auto* work = static_cast<Work*>(data);
    const int32 count = int32(work->files->size());
    for (;;) {
        const int32 i = atomic_add(&work->next, 1);
        if (i >= count)
            break;
        const char* path = (*work->files)[size_t(i)].c_str();
        std::unique_ptr<BBitmap> bitmap(
            thumbnails ? BTranslationUtils::GetThumbnailBitmap(path, box_width, box_height)
                       : BTranslationUtils::GetBitmapFile(path));
        if (bitmap != nullptr)
            atomic_add(&work->decoded, 1);
    }
    return B_OK;
}

static Pass DecodeAll(const std::vector<std::string>& files, int threads)
{
    Work work{&files, 0, 0};
    ResetPeakMemory();
    const double cpu_start = CpuSeconds();
    const bigtime_t start = system_time();
    std::vector<thread_id> ids;
    for (int t = 0; t < threads; t++) {
        const thread_id id = spawn_thread(DecodeWorker, "decoder", B_NORMAL_PRIORITY, &work);
        if (id < 0)
            break;
        ids.push_back(id);
        resume_thread(id);
    }
    for (thread_id id : ids) {
        status_t result;
        wait_for_thread(id, &result);
    }
    Pass pass;
    pass.seconds = double(system_time() - start) / 1e6;
    pass.decoded = atomic_get(&work.decoded);
    pass.peak_kib = StatusKiB("VmHWM:");
    pass.cpu_seconds = CpuSeconds() - cpu_start;
    return pass;
}

// Runs vipsthumbnail over the files split into `processes` single-threaded processes at once, thumbnails
// going to out_dir. Gives the wall time and the largest peak memory of one process.
static bool RunVips(const std::vector<std::string>& files, int processes, const std::string& out_dir,
                    Pass* pass)
{
    const std::string output = "--output=" + out_dir + "/%s.jpg";
    // A spawned child shares our memory until it runs vipsthumbnail, and the kernel starts its peak from
    // ours then: give back what the decoding passes left and restart our peak, so the child's is its own
    // (plus the few MiB we keep).
    malloc_trim(0);
    ResetPeakMemory();
    std::vector<pid_t> children;
    const bigtime_t start = system_time();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // vipsthumbnail reports each file it cannot read; the text files and damaged images are expected.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env_strings = EnvironmentWithout({"VIPS_CONCURRENCY"});
    env_strings.push_back("VIPS_CONCURRENCY=1");
    std::vector<char*> env = NullTerminated(env_strings);
    for (int p = 0; p < processes; p++) {
        std::vector<std::string> args = {"vipsthumbnail", output};
        for (size_t i = size_t(p); i < files.size(); i += size_t(processes))
            args.push_back(files[i]);
        if (args.size() == 2)
            continue;
        std::vector<char*> argv = NullTerminated(args);
        pid_t pid;
        if (posix_spawnp(&pid, "vipsthumbnail", &actions, nullptr, argv.data(), env.data()) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return false;
        }
        children.push_back(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    long peak = 0;
    for (pid_t pid : children) {
        int status;
        struct rusage usage;
        if (wait4(pid, &status, 0, &usage) == pid)
            peak = std::max(peak, usage.ru_maxrss);
    }
    pass->seconds = double(system_time() - start) / 1e6;
    pass->peak_kib = peak;
    pass->decoded = 0;
    if (DIR* dir = opendir(out_dir.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                pass->decoded++;
                (void)unlink((out_dir + "/" + entry->d_name).c_str());
            }
        }
        closedir(dir);
    }
    return true;
}

// A format's own command-line decoder: the file name endings it is compared on, and its command for an
// input and an output path in a private folder.
struct Peer {
    const char* format;
    std::vector<std::string> endings;
    const char* tool;
    std::vector<std::string> (*command)(const std::string& in, const std::string& out);
};

static const Peer kPeers[] = {
    {"HEIF",
     {".heic", ".heif"},
     "heif-convert",
     [](const std::string& in, const std::string& out) -> std::vector<std::string> {
         return {"heif-convert", in, out + ".png"};
     }},
    {"AVIF",
     {".avif"},
     "avifdec",
     [](const std::string& in, const std::string& out) -> std::vector<std::string> {
         return {"avifdec", "-j", "1", in, out + ".png"};
     }},
    {"JPEG XL",
     {".jxl"},
     "djxl",
     [](const std::string& in, const std::string& out) -> std::vector<std::string> {
         return {"djxl", in, out + ".png", "--num_threads=0"};
     }},
    {"SVG",
     {".svg"},
     "rsvg-convert",
     [](const std::string& in, const std::string& out) -> std::vector<std::string> {
         return {"rsvg-convert", "-w", "100", in, "-o", out + ".png"};
     }},
    // simple_dcraw writes the preview beside its input (libraw 0.20.2's dcraw_emu has no -e): the input is a
    // link in the private folder.
    {"RAW",
     {".dng", ".cr2", ".cr3", ".nef", ".arw", ".orf", ".raf", ".rw2", ".pef"},
     "simple_dcraw",
     [](const std::string& in, const std::string& out) -> std::vector<std::string> {
         return symlink(in.c_str(), out.c_str()) == 0 ? std::vector<std::string>{"simple_dcraw", "-e", out}
                                                      : std::vector<std::string>{};
     }},
};

static bool EndsWithAny(const std::string& name, const std::vector<std::string>& endings)
{
    for (const std::string& e : endings) {
        if (name.size() >= e.size()) {
            std::string tail = name.substr(name.size() - e.size());
            std::transform(tail.begin(), tail.end(), tail.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            if (tail == e)
                return true;
        }
    }
    return false;
}

// Runs the peer once per file, at most `processes` at a time, output in out_dir (emptied after). Gives the
// wall time, how many runs succeeded (exit status 0; djpeg's 2 is a warning, a damaged file) and the largest
// peak memory of one process.
static bool RunPeer(const Peer& peer, const std::vector<std::string>& files, int processes,
                    const std::string& out_dir, Pass* pass)
{
    malloc_trim(0); // as for vipsthumbnail: the children's peaks are their own
    ResetPeakMemory();
    *pass = Pass();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int running = 0;
    bool spawned_all = true;
    auto reap = [&] {
        int status;
        struct rusage usage;
        if (wait4(-1, &status, 0, &usage) > 0) {
            running--;
            pass->peak_kib = std::max(pass->peak_kib, usage.ru_maxrss);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                pass->decoded++;
        }
    };
    const bigtime_t start = system_time();
    for (size_t i = 0; i < files.size(); i++) {
        std::vector<std::string> args = peer.command(files[i], out_dir + "/" + std::to_string(i));
        if (args.empty())
            continue;
        while (running >= processes)
            reap();
        std::vector<char*> argv = NullTerminated(args);
        pid_t pid;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            spawned_all = false;
            break;
        }
        running++;
    }
    while (running > 0)
        reap();
    pass->seconds = double(system_time() - start) / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    if (DIR* dir = opendir(out_dir.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.')
                (void)unlink((out_dir + "/" + entry->d_name).c_str());
        }
        closedir(dir);
    }
    return spawned_all;
}

// The floor for JPEG thumbnails: `djpeg -scale 1/8`, one process a file, as RunPeer runs the others.
static const Peer kDjpeg = {"JPEG", {}, "djpeg", [](const std::string& in, const std::string& out) {
                                return std::vector<std::string>{"djpeg",    "-scale",     "1/8",
                                                                "-outfile", out + ".ppm", in};
                            }};

static void Print(const char* who, const char* how, size_t files, const Pass& pass)
{
    std::printf("%-14s %-12s %6d of %zu decoded  %8.3f s  %8.1f images/s  peak %7.1f MiB", who, how,
                pass.decoded, files, pass.seconds, pass.decoded / std::max(pass.seconds, 1e-9),
                double(pass.peak_kib) / 1024.0);
    // Processor time, which a busy machine inflates less than the wall time.
    if (pass.cpu_seconds > 0)
        std::printf("  cpu %7.3f s", pass.cpu_seconds);
    std::printf("\n");
}

static double Rate(const Pass& pass)
{
    return pass.decoded / std::max(pass.seconds, 1e-9);
}

static int Usage()
{
    std::fprintf(
        stderr,
        "usage: bench_decode [--threads N] [--thumbnails] [--box WxH] [--compare] [--djpeg] FOLDER\n");
    return 2;
}

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    int threads = int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    bool compare = false;
    bool djpeg = false;
    std::string folder;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--compare") {
            compare = true;
        } else if (arg == "--djpeg") {
            djpeg = true;
        } else if (arg == "--thumbnails") {
            thumbnails = true;
        } else if (arg == "--box" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &box_width, &box_height) != 2 || box_width < 1
                || box_height < 1)
                return Usage();
        } else if (arg == "--threads" && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
            if (threads < 1)
                return Usage();
        } else if (!arg.empty() && arg[0] != '-' && folder.empty()) {
            folder = arg;
        } else {
            return Usage();
        }
    }
    if (folder.empty())
        return Usage();
    char no_cache[] = "/tmp/bench-decode-XXXXXX";
    if (thumbnails) {
        const int fd = mkstemp(no_cache);
        if (fd < 0)
            return 1;
        close(fd);
        setenv("XDG_CACHE_HOME", no_cache, 1); // a plain file: no cache can be made there
    }
    const std::vector<std::string> files = ListFiles(folder);
    if (files.empty()) {
        std::fprintf(stderr, "bench_decode: no files in %s\n", folder.c_str());
        return 1;
    }
    const uint64 bytes = WarmCache(files);
    std::printf("%s: %zu files, %.1f MB; %d threads for the parallel pass\n", folder.c_str(), files.size(),
                double(bytes) / 1e6, threads);

    const Pass one = DecodeAll(files, 1);
    Print("pictavo", "1 thread", files.size(), one);
    const Pass all = DecodeAll(files, threads);
    char how[32];
    std::snprintf(how, sizeof(how), "%d threads", threads);
    Print("pictavo", how, files.size(), all);
    if (djpeg) {
        char djpeg_dir[] = "/tmp/bench-decode-djpeg-XXXXXX";
        if (mkdtemp(djpeg_dir) == nullptr) {
            std::fprintf(stderr, "bench_decode: cannot make a folder for djpeg's output\n");
            return 1;
        }
        Pass djpeg_one;
        Pass djpeg_all;
        const bool ran = RunPeer(kDjpeg, files, 1, djpeg_dir, &djpeg_one)
                         && RunPeer(kDjpeg, files, threads, djpeg_dir, &djpeg_all);
        (void)rmdir(djpeg_dir);
        if (!ran) {
            std::fprintf(stderr, "bench_decode: cannot run djpeg (Debian: libjpeg-turbo-progs)\n");
            return 1;
        }
        Print("djpeg 1/8", "1 process", files.size(), djpeg_one);
        std::snprintf(how, sizeof(how), "%d processes", threads);
        Print("djpeg 1/8", how, files.size(), djpeg_all);
        std::printf(
            "ratio pictavo / djpeg -scale 1/8 (images per second): %.2f with one thread, %.2f with %d\n",
            Rate(one) / std::max(Rate(djpeg_one), 1e-9), Rate(all) / std::max(Rate(djpeg_all), 1e-9),
            threads);
    }
    if (!compare) {
        if (thumbnails)
            (void)unlink(no_cache);
        return 0;
    }

    char out_dir[] = "/tmp/bench-decode-vips-XXXXXX";
    if (mkdtemp(out_dir) == nullptr) {
        std::fprintf(stderr, "bench_decode: cannot make a folder for vipsthumbnail's output\n");
        return 1;
    }
    Pass vips_one;
    Pass vips_all;
    const bool ran = RunVips(files, 1, out_dir, &vips_one) && RunVips(files, threads, out_dir, &vips_all);
    (void)rmdir(out_dir);
    if (!ran) {
        std::fprintf(stderr, "bench_decode: cannot run vipsthumbnail (Debian: libvips-tools)\n");
        return 1;
    }
    Print("vipsthumbnail", "1 process", files.size(), vips_one);
    std::snprintf(how, sizeof(how), "%d processes", threads);
    Print("vipsthumbnail", how, files.size(), vips_all);
    std::printf("ratio pictavo / vipsthumbnail (images per second): %.2f with one thread, %.2f with %d\n",
                Rate(one) / std::max(Rate(vips_one), 1e-9), Rate(all) / std::max(Rate(vips_all), 1e-9),
                threads);

    char peer_dir[] = "/tmp/bench-decode-peer-XXXXXX";
    if (mkdtemp(peer_dir) == nullptr)
        return 1;
    for (const Peer& peer : kPeers) {
        std::vector<std::string> mine;
        for (const std::string& f : files) {
            if (EndsWithAny(f, peer.endings))
                mine.push_back(f);
        }
        if (mine.empty())
            continue;
        const Pass ours_one = DecodeAll(mine, 1);
        const Pass ours_all = DecodeAll(mine, threads);
        Pass peer_one, peer_all;
        if (!RunPeer(peer, mine, 1, peer_dir, &peer_one)
            || !RunPeer(peer, mine, threads, peer_dir, &peer_all)) {
            std::printf("%-8s %zu files: cannot run %s\n", peer.format, mine.size(), peer.tool);
            continue;
        }
        std::printf("%-8s %zu files: pictavo %.1f and %.1f images/s, %s %.1f and %.1f (one core and %d); "
                    "ratio %.2f and %.2f\n",
                    peer.format, mine.size(), Rate(ours_one), Rate(ours_all), peer.tool, Rate(peer_one),
                    Rate(peer_all), threads, Rate(ours_one) / std::max(Rate(peer_one), 1e-9),
                    Rate(ours_all) / std::max(Rate(peer_all), 1e-9));
    }
    (void)rmdir(peer_dir);
    if (thumbnails)
        (void)unlink(no_cache); // only now: the per-format passes decode without a cache too
    return 0;
}
