// bench_scan: the whole program showing a folder, on the headless display, against the tools people
// make thumbnails with today.
//
//   build/bench_scan [--compare] [--box WIDTH HEIGHT] FOLDER
//
// The application, its browser window and its loader show the folder as a user's folder request would
// have them, twice (the second visit after the grid was cleared), and the benchmark prints:
//   - each visit's wall time, from the request until the end status is printed and every thumbnail is
//     attached and drawn, and thumbnails per second;
//   - the first screenful: when the last thumbnail of the first window-full (images per row x rows) was
//     attached, and so drawn at the window's next update;
//   - the window thread's longest wait: a probe posts the window a message every 2 ms during the first
//     visit and records how long each took to be handled, so a window blocked by the scan (a long
//     drawing, a lock held too long) shows here;
//   - the peak memory of the process, before and after the first visit; the cost of clearing the grid;
//   - each visit's processor time, all threads together, which other work on a shared machine changes far
//     less than the wall time.
// --compare then runs, over the same files in the same run, with as many processes at a time as there
// are cores: the floor (`djpeg -scale 1/8 -fast` of every JPEG, one process a file), gdk-pixbuf-thumbnailer
// (one a file), ImageMagick's convert with jpeg:size (one a file) and vipsthumbnail (one single-threaded
// process per core, each with its share of the files), and prints each one's time and our first visit's
// time as a ratio to it. When the first screenful's pictures are all JPEGs, the floor is also run over
// them alone, which is as soon as any program decoding them could show them. Make the folders with
// bench/make-corpus.
//
// Settings and thumbnail caches go to fresh temporary folders, so the first visit decodes everything.
// --box writes the thumbnail box into those settings before the program starts, as the Preferences window
// would save it; the grid keeps its default columns and rows.

#include "app/Pictavo.h"
#include "browser/ThumbWindow.h"
#include "loader/DecodeAhead.h"
#include "loader/thumbloadHandler.h"
#include "settings/PrefData.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Handler.h"
#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"
#include "platform/storage/EntryRef.h"
#include "platform/support/Autolock.h"

#include "bench/BenchFiles.h"
#include "tests/SpawnArgs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr uint32 kProbe = 'PRBE';
constexpr uint32 kScanEnd = 'SEND';
constexpr int32 kScreenful = 20; // the default preferences: 5 per row, 4 rows

std::mutex mutex;
std::condition_variable ready;
Pictavo* app = nullptr;

double CpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakKiB()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int CountThumbnails()
{
    BAutolock lock(window);
    int count = 0;
    while (window->FindView(("thumb_view" + std::to_string(count)).c_str()) != nullptr)
        count++;
    return count;
}

// Runs in the browser window's thread: how long each probe waited, and when the first screenful was
// there.
class Probe : public BHandler {
public:
    Probe()
        : BHandler("probe")
    {
    }

    void MessageReceived(BMessage* message) override
    {
        if (message->what != kProbe) {
            BHandler::MessageReceived(message);
            return;
        }
        int64 sent = 0;
        message->FindInt64("sent", &sent);
        const bigtime_t now = system_time();
        if (now - bigtime_t(sent) > longest_wait) {
            longest_wait = now - bigtime_t(sent);
            longest_at = now;
        }
        answered++;
        if (first_screenful == 0 && window->FindView(("thumb_view" + std::to_string(kScreenful - 1)).c_str()))
            first_screenful = now;
    }

    std::atomic<bigtime_t> longest_wait{0};
    std::atomic<bigtime_t> longest_at{0}; // when it ended
    std::atomic<int32> answered{0};
    std::atomic<bigtime_t> first_screenful{0};
};

// Runs in the application's thread. The application hands a folder request on to the loader's handler
// by posting it again, so the end message, posted right after the request, posts itself once more to
// come after the loader's copy: it is then handled when the scan has returned.
class ScanEnd : public BHandler {
public:
    ScanEnd()
        : BHandler("scan end")
    {
    }

    void MessageReceived(BMessage* message) override
    {
        if (message->what != kScanEnd) {
            BHandler::MessageReceived(message);
            return;
        }
        if (!message->HasBool("again")) {
            BMessage again(kScanEnd);
            again.AddBool("again", true);
            Looper()->PostMessage(&again, this);
            return;
        }
        std::lock_guard<std::mutex> guard(lock);
        ended = true;
        done.notify_all();
    }

    void Wait()
    {
        std::unique_lock<std::mutex> guard(lock);
        done.wait(guard, [this] { return ended; });
        ended = false;
    }

private:
    std::mutex lock;
    std::condition_variable done;
    bool ended = false;
};

struct Visit {
    double seconds = 0;
    double cpu_seconds = 0;
    double first_screenful = 0; // seconds; 0 when the folder has fewer images
    double longest_wait = 0;    // seconds
    double longest_at = 0;      // seconds after the request
    int32 probes = 0;
};

Visit Show(const std::string& folder, ScanEnd* end, Probe* probe)
{
    BMessage request('SDIR');
    entry_ref ref(folder.c_str());
    request.AddRef("refs", &ref);
    Visit visit;
    const double cpu_start = CpuSeconds();
    const bigtime_t start = system_time();
    be_app->PostMessage(&request);
    BMessage end_message(kScanEnd);
    be_app->PostMessage(&end_message, end);
    std::atomic<bool> probing{probe != nullptr};
    std::thread prober;
    if (probe != nullptr) {
        prober = std::thread([&] {
            while (probing) {
                BMessage message(kProbe);
                message.AddInt64("sent", system_time());
                window->PostMessage(&message, probe);
                snooze(2000);
            }
        });
    }
    end->Wait();
    probing = false;
    if (prober.joinable())
        prober.join();
    BWindow::WaitForIdle(600000000);
    visit.seconds = double(system_time() - start) / 1e6;
    visit.cpu_seconds = CpuSeconds() - cpu_start;
    if (probe != nullptr) {
        visit.longest_wait = double(probe->longest_wait) / 1e6;
        visit.longest_at = double(probe->longest_at - start) / 1e6;
        visit.probes = probe->answered;
        if (probe->first_screenful != 0)
            visit.first_screenful = double(probe->first_screenful - start) / 1e6;
    }
    return visit;
}

bool Found(const char* program)
{
    const char* path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        if (access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Runs the commands, `jobs` at a time, their output thrown away; the wall time, or -1 when one could
// not be started.
double RunAll(const std::vector<std::vector<std::string>>& commands, int jobs,
              const std::vector<std::string>& env_extra)
{
    std::vector<std::string> env_strings = env_extra;
    for (char** e = environ; *e != nullptr; e++)
        env_strings.push_back(*e);
    std::vector<char*> env = NullTerminated(env_strings);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const bigtime_t start = system_time();
    size_t next = 0;
    int running = 0;
    bool failed = false;
    while (next < commands.size() || running > 0) {
        while (running < jobs && next < commands.size()) {
            std::vector<std::string> args = commands[next++];
            std::vector<char*> argv = NullTerminated(args);
            pid_t child;
            if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) {
                failed = true;
                continue;
            }
            running++;
        }
        if (running == 0)
            break;
        int status;
        if (wait(&status) > 0)
            running--;
    }
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : double(system_time() - start) / 1e6;
}

bool IsJpeg(const std::string& path)
{
    unsigned char head[3] = {0, 0, 0};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool jpeg = read(fd, head, 3) == 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff;
    close(fd);
    return jpeg;
}

void PrintPeer(const char* name, double seconds, size_t files, double ours)
{
    if (seconds < 0) {
        printf("  %-44s not installed\n", name);
        return;
    }
    printf("  %-44s %7.3f s  (%zu files)  Pictavo / it: %.2f\n", name, seconds, files, ours / seconds);
}

// The first `count` entries of the folder in the order the folder gives them, which is the order the
// scan shows them in; empty when one of them is not a JPEG or the folder has fewer.
std::vector<std::string> FirstJpegsInFolderOrder(const std::string& folder, size_t count)
{
    std::vector<std::string> first;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return first;
    while (first.size() < count) {
        const dirent* entry = readdir(dir);
        if (entry == nullptr)
            break;
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            first.push_back(folder + "/" + entry->d_name);
    }
    closedir(dir);
    if (first.size() < count || !std::all_of(first.begin(), first.end(), IsJpeg))
        first.clear();
    return first;
}

void Compare(const std::string& folder, const std::vector<std::string>& files, double ours,
             double ours_first_screenful, const std::string& scratch)
{
    const int jobs = DecodeAhead::AvailableProcessors();
    printf("peers, %d processes at a time, same files, warm page cache:\n", jobs);
    // The first screenful cannot come sooner than the decoder takes for its pictures alone.
    const std::vector<std::string> screenful = FirstJpegsInFolderOrder(folder, kScreenful);
    if (Found("djpeg") && !screenful.empty() && ours_first_screenful > 0) {
        std::vector<std::vector<std::string>> commands;
        for (const std::string& file : screenful)
            commands.push_back({"djpeg", "-scale", "1/8", "-fast", "-outfile", "/dev/null", file});
        const double seconds = RunAll(commands, jobs, {});
        if (seconds > 0)
            printf("  %-44s %7.1f ms (the first %d files)  Pictavo's first screenful / it: %.2f\n",
                   "floor of the first screenful: djpeg", seconds * 1000, kScreenful,
                   ours_first_screenful / seconds);
    }
    std::vector<std::vector<std::string>> djpeg, pixbuf, magick;
    size_t jpegs = 0;
    for (size_t i = 0; i < files.size(); i++) {
        const std::string out = scratch + "/" + std::to_string(i);
        if (IsJpeg(files[i])) {
            djpeg.push_back({"djpeg", "-scale", "1/8", "-fast", "-outfile", "/dev/null", files[i]});
            jpegs++;
        }
        pixbuf.push_back({"gdk-pixbuf-thumbnailer", "-s", "128", files[i], out + ".png"});
        magick.push_back({"convert", "-define", "jpeg:size=256x256", files[i] + "[0]", "-thumbnail",
                          "128x128", out + ".jpg"});
    }
    std::vector<std::vector<std::string>> vips{size_t(jobs)};
    for (auto& command : vips)
        command = {"vipsthumbnail", "--size=128x128", "--output=" + scratch + "/%s-vips.jpg"};
    for (size_t i = 0; i < files.size(); i++)
        vips[i % size_t(jobs)].push_back(files[i]);

    const double floor = Found("djpeg") && jpegs > 0 ? RunAll(djpeg, jobs, {}) : -1;
    if (floor > 0 && jpegs == files.size())
        printf("  %-44s %7.3f s  (%zu files)  Pictavo / floor: %.2f\n", "floor: djpeg -scale 1/8 -fast",
               floor, jpegs, ours / floor);
    else if (floor > 0)
        printf("  %-44s %7.3f s  (only the %zu JPEGs of %zu files)\n", "floor: djpeg -scale 1/8 -fast", floor,
               jpegs, files.size());
    else
        printf("  %-44s not installed or no JPEG\n", "floor: djpeg -scale 1/8 -fast");
    PrintPeer("gdk-pixbuf-thumbnailer -s 128",
              Found("gdk-pixbuf-thumbnailer") ? RunAll(pixbuf, jobs, {}) : -1, files.size(), ours);
    PrintPeer("ImageMagick convert, jpeg:size",
              Found("convert") ? RunAll(magick, jobs, {"MAGICK_THREAD_LIMIT=1"}) : -1, files.size(), ours);
    PrintPeer("vipsthumbnail, one single-threaded per core",
              Found("vipsthumbnail") ? RunAll(vips, jobs, {"VIPS_CONCURRENCY=1"}) : -1, files.size(), ours);
    printf("  per image per core: Pictavo %.2f ms\n", ours * jobs / double(files.size()) * 1000);
}

std::string TempFolder(const char* name)
{
    std::string path = std::string("/tmp/bench-scan-") + name + "-XXXXXX";
    return mkdtemp(path.data()) != nullptr ? path : "";
}

} // namespace

int main(int argc, char** argv)
{
    bool compare = false;
    int32 box_width = 0;
    int32 box_height = 0;
    std::string folder;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--compare") == 0) {
            compare = true;
        } else if (strcmp(argv[i], "--box") == 0 && i + 2 < argc) {
            box_width = int32(atoi(argv[i + 1]));
            box_height = int32(atoi(argv[i + 2]));
            i += 2;
        } else {
            folder = argv[i];
        }
    }
    if (folder.empty() || (box_width | box_height) < 0) {
        fprintf(stderr, "usage: bench_scan [--compare] [--box WIDTH HEIGHT] FOLDER\n");
        return 2;
    }
    const std::string config = TempFolder("config");
    const std::string cache = TempFolder("cache");
    const std::string empty = TempFolder("empty");
    const std::string scratch = TempFolder("peers");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    if (box_width > 0 && box_height > 0) {
        PrefData()->AddInt32("img_width", box_width);
        PrefData()->AddInt32("img_height", box_height);
        if (PrefData()->Save() != B_OK) {
            fprintf(stderr, "bench_scan: cannot save the box into the settings\n");
            return 1;
        }
    }
    const std::vector<std::string> files = ListFiles(folder);
    WarmCache(files);

    // The image views' one line each on standard error, and the end status on standard output, would
    // time the terminal.
    fflush(stdout);
    const int quiet = open("/dev/null", O_WRONLY);
    const int saved_err = dup(STDERR_FILENO);
    const int saved_out = dup(STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    dup2(quiet, STDOUT_FILENO);
    if (DisplayServer::StartHeadless(1920, 1080) != B_OK)
        return 1;
    BApplication::SetLaunchArguments({});
    thread_id thread = spawn_thread(
        [](void*) -> status_t {
            Pictavo application;
            {
                std::lock_guard<std::mutex> guard(mutex);
                app = &application;
            }
            ready.notify_all();
            application.Run();
            return B_OK;
        },
        "application", B_NORMAL_PRIORITY, nullptr);
    resume_thread(thread);
    {
        std::unique_lock<std::mutex> guard(mutex);
        ready.wait(guard, [] { return app != nullptr; });
    }
    BWindow::WaitForIdle(60000000);
    ScanEnd* end = new ScanEnd;
    if (be_app->Lock()) {
        be_app->AddHandler(end);
        be_app->Unlock();
    }
    Probe* probe = new Probe;
    if (window->Lock()) {
        window->AddHandler(probe);
        window->Unlock();
    } else {
        fprintf(stderr, "probe: no window lock\n");
    }

    const long before = PeakKiB();
    const Visit first = Show(folder, end, probe);
    const int thumbnails = CountThumbnails();
    const long peak = PeakKiB();
    const Visit clearing = Show(empty, end, nullptr);
    const Visit second = Show(folder, end, nullptr);
    fflush(stdout);
    dup2(saved_err, STDERR_FILENO);
    dup2(saved_out, STDOUT_FILENO);

    printf("%s: %zu files, %d thumbnails, %d cores\n", folder.c_str(), files.size(), thumbnails,
           DecodeAhead::AvailableProcessors());
    printf("first visit:  %.3f s, %.0f thumbnails per second\n", first.seconds, thumbnails / first.seconds);
    if (first.first_screenful > 0)
        printf("first screenful (%d thumbnails): %.1f ms\n", kScreenful, first.first_screenful * 1000);
    printf("window thread: longest wait %.1f ms (ended %.0f ms into the scan) over %d probes\n",
           first.longest_wait * 1000, first.longest_at * 1000, first.probes);
    printf("peak memory: %.1f MiB (%.1f MiB before the scan)\n", peak / 1024.0, before / 1024.0);
    printf("second visit: %.3f s (after clearing the grid, %.3f s)\n", second.seconds, clearing.seconds);
    printf("processor time, all threads: first visit %.3f s, second visit %.3f s\n", first.cpu_seconds,
           second.cpu_seconds);
    if (compare)
        Compare(folder, files, first.seconds, first.first_screenful, scratch);

    be_app->PostMessage(B_QUIT_REQUESTED);
    status_t ignored;
    wait_for_thread(thread, &ignored);
    for (const std::string& dir : {config, cache, empty, scratch})
        RunAll({{"rm", "-rf", dir}}, 1, {});
    return 0;
}
