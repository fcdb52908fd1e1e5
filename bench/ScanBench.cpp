// bench_scan: the whole program showing a folder, on the headless display, against the tools people
// make thumbnails with today.
//
//   build/bench_scan [--compare] [--box WxH] [--copies N] [--load] [--again N] FOLDER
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
//   - each visit's threads' processor time, time ready but waiting and runs, and on the second visit the
//     walk's own processor time an entry (the application's thread, which attaches the views);
//   - the peak memory of the process by its own count, before and after the first visit, and at the
//     end; the cost of clearing the grid;
//   - the floor: one process decoding the same files at the box's size on every core it may use, with
//     no thumbnail cache, run just before and just after the first visit, and each visit as a ratio to
//     their mean;
//   - scrolling the finished grid to its middle and to its end, and the time until every thumbnail of
//     that screenful is drawn (no cell left the grid's colour), as a ratio to one process reading
//     that screenful's entries from the thumbnail cache on every core.
// --box WxH shows the folder at that thumbnail box instead of the default 100 x 100.
// --copies N shows a folder of N files made from FOLDER's files by real copies with new names
// (FOLDER.N beside it, made once and kept for the next run).
// --load then runs three more visits with an empty cache, each between two runs of the floor, all beside
// two busy loops competing on the processors the benchmark may use (start it under taskset to give it
// two), and sets each visit against the mean of the floors around it; --loops N runs N loops instead
// (one per core: every core busy). For each it also prints the cores' worth of the visit's decoders and
// of the floor's that were neither running nor ready (waiting for a lock, a file or work).
// --again N then clears the grid and shows the folder from the cache N more times, and prints the walk's
// own processor time an entry of every one of those visits, with their median and range.
// --compare then runs, over the same files in the same run, with as many processes at a time as there
// are cores: the floor (`djpeg -scale 1/8 -fast` of every JPEG, one process a file), gdk-pixbuf-thumbnailer
// (one a file), ImageMagick's convert with jpeg:size (one a file) and vipsthumbnail (one single-threaded
// process per core, each with its share of the files), and prints each one's time and our first visit's
// time as a ratio to it. When the first screenful's pictures are all JPEGs, the floor is also run over
// them alone, which is as soon as any program decoding them could show them. Make the folders with
// bench/make-corpus.
//
// Settings and thumbnail caches go to fresh temporary folders, so the first visit decodes everything.

#include "app/Pictavo.h"
#include "browser/ThumbWindow.h"
#include "loader/DecodeAhead.h"
#include "loader/thumbloadHandler.h"
#include "settings/PrefData.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Handler.h"
#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/ScrollBar.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"
#include "platform/storage/EntryRef.h"
#include "platform/support/Autolock.h"
#include "platform/translation/TranslationUtils.h"

#include "bench/BenchApp.h"
#include "bench/BenchFiles.h"
#include "tests/SpawnArgs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern char** environ;

namespace {

constexpr uint32 kProbe = 'PRBE';
constexpr uint32 kScanEnd = 'SEND';
constexpr int32 kScreenful = 20; // the default preferences: 5 per row, 4 rows
constexpr uint32 kGridGrey = 0xffd2d2d2; // the grid's colour as the window shows it
constexpr int kLabelStrip = 15;
constexpr int kButtonBar = 40;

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
        // The views come in order: counting on from the last one seen costs a lookup a probe.
        while (window->FindView(("thumb_view" + std::to_string(attached)).c_str()) != nullptr) {
            attached++;
            last_attached = now;
        }
    }

    void Reset()
    {
        longest_wait = 0;
        answered = 0;
        first_screenful = 0;
        attached = 0;
        last_attached = 0;
    }

    std::atomic<bigtime_t> longest_wait{0};
    std::atomic<bigtime_t> longest_at{0}; // when it ended
    std::atomic<int32> answered{0};
    std::atomic<bigtime_t> first_screenful{0};
    std::atomic<int32> attached{0};           // the views seen so far
    std::atomic<bigtime_t> last_attached{0}; // when the last of them was seen: every cell shows a picture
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

// What each kind of thread of this process did during a visit: the processor time its threads ran, the
// time they were ready but waited for a processor (another program's or ours), and how often they were
// given a processor, summed by thread name, from /proc/self/task/*/schedstat. A sampler reads them every
// 20 ms, so threads that end during the visit (the decoders) count up to their last sample.
class ThreadTimes {
public:
    struct Times {
        double running = 0; // seconds
        double waiting = 0;
        int64 runs = 0; // times it was given a processor
        int32 threads = 0;
    };

    void Start()
    {
        first.clear();
        last.clear();
        Sample(&first);
        sampling = true;
        sampler = std::thread([this] {
            while (sampling) {
                snooze(20000);
                std::lock_guard<std::mutex> guard(lock);
                Sample(&last);
            }
        });
    }

    // By thread name, over the visit.
    std::vector<std::pair<std::string, Times>> Stop()
    {
        sampling = false;
        sampler.join();
        std::lock_guard<std::mutex> guard(lock);
        Sample(&last);
        std::vector<std::pair<std::string, Times>> by_name;
        for (const auto& [tid, now] : last) {
            Times times = now.times;
            if (auto before = first.find(tid); before != first.end()) {
                times.running -= before->second.times.running;
                times.waiting -= before->second.times.waiting;
                times.runs -= before->second.times.runs;
            }
            auto found = std::find_if(by_name.begin(), by_name.end(),
                                      [&](const auto& item) { return item.first == now.name; });
            if (found == by_name.end()) {
                by_name.emplace_back(now.name, Times{});
                found = by_name.end() - 1;
            }
            found->second.running += times.running;
            found->second.waiting += times.waiting;
            found->second.runs += times.runs;
            found->second.threads++;
        }
        std::sort(by_name.begin(), by_name.end(),
                  [](const auto& a, const auto& b) { return a.second.running > b.second.running; });
        return by_name;
    }

private:
    struct Thread {
        std::string name;
        Times times;
    };

    static void Sample(std::map<long, Thread>* threads)
    {
        DIR* dir = opendir("/proc/self/task");
        if (dir == nullptr)
            return;
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            const std::string task = std::string("/proc/self/task/") + entry->d_name;
            std::ifstream stat(task + "/schedstat");
            std::ifstream comm(task + "/comm");
            long long running = 0, waiting = 0, slices = 0;
            std::string name;
            if (!(stat >> running >> waiting >> slices) || !std::getline(comm, name))
                continue;
            (*threads)[atol(entry->d_name)] = Thread{name, Times{running / 1e9, waiting / 1e9, slices}};
        }
        closedir(dir);
    }

    std::map<long, Thread> first;
    std::map<long, Thread> last;
    std::mutex lock;
    std::atomic<bool> sampling{false};
    std::thread sampler;
};

void PrintThreadTimes(const char* visit, double seconds,
                      const std::vector<std::pair<std::string, ThreadTimes::Times>>& threads)
{
    printf("%s, by thread (cores running / cores' worth ready, waiting for a processor / times run):",
           visit);
    for (const auto& [name, times] : threads) {
        if (times.running + times.waiting < 0.01 * seconds)
            continue;
        printf(" %s %.2f/%.2f/%lld;", name.c_str(), times.running / seconds, times.waiting / seconds,
               (long long)times.runs);
    }
    printf("\n");
}

// The processor time this process has used, in seconds.
double CpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Visit {
    double seconds = 0;
    double cpu_seconds = 0;     // the whole process's
    double first_screenful = 0; // seconds; 0 when the folder has fewer images
    double whole_grid = 0;      // seconds until the last view was attached, with a first picture or its own
    double longest_wait = 0;    // seconds
    double longest_at = 0;      // seconds after the request
    int32 probes = 0;
    bigtime_t started = 0; // on the monotonic clock, in microseconds
    bigtime_t ended = 0;
    std::vector<std::pair<std::string, ThreadTimes::Times>> threads;
};

Visit Show(const std::string& folder, ScanEnd* end, Probe* probe)
{
    BMessage request('SDIR');
    entry_ref ref(folder.c_str());
    request.AddRef("refs", &ref);
    Visit visit;
    ThreadTimes thread_times;
    thread_times.Start();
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
    visit.started = start;
    visit.ended = system_time();
    visit.seconds = double(visit.ended - start) / 1e6;
    visit.cpu_seconds = CpuSeconds() - cpu_start;
    visit.threads = thread_times.Stop();
    if (probe != nullptr) {
        visit.longest_wait = double(probe->longest_wait) / 1e6;
        visit.longest_at = double(probe->longest_at - start) / 1e6;
        visit.probes = probe->answered;
        if (probe->first_screenful != 0)
            visit.first_screenful = double(probe->first_screenful - start) / 1e6;
        if (probe->last_attached != 0)
            visit.whole_grid = double(probe->last_attached - start) / 1e6;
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

// The folder's entries in the order the folder gives them, which is the order the scan shows them in.
std::vector<std::string> FolderOrder(const std::string& folder)
{
    std::vector<std::string> entries;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return entries;
    while (const dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            entries.push_back(folder + "/" + entry->d_name);
    }
    closedir(dir);
    return entries;
}

// The first `count` entries of the folder in the order the folder gives them, which is the order the
// scan shows them in; empty when one of them is not a JPEG or the folder has fewer.
std::vector<std::string> FirstJpegsInFolderOrder(const std::string& folder, size_t count)
{
    std::vector<std::string> first = FolderOrder(folder);
    if (first.size() < count)
        return {};
    first.resize(count);
    if (!std::all_of(first.begin(), first.end(), IsJpeg))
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

// The floor's own process: decodes the files listed in list_file (one path a line) at the box's size,
// on every core this process may use, each thread taking the next file.
int DecodeFloor(int32 box_width, int32 box_height, const char* list_file)
{
    std::vector<std::string> files;
    std::ifstream list(list_file);
    for (std::string line; std::getline(list, line);)
        files.push_back(line);
    const bigtime_t start = system_time();
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    std::mutex times_lock;
    long long running = 0, waiting = 0;
    for (int32 i = 0; i < DecodeAhead::AvailableProcessors(); i++) {
        threads.emplace_back([&] {
            for (size_t k = next++; k < files.size(); k = next++)
                delete BTranslationUtils::GetThumbnailBitmap(files[k].c_str(), box_width, box_height);
            long long ran = 0, waited = 0;
            std::ifstream("/proc/thread-self/schedstat") >> ran >> waited;
            std::lock_guard<std::mutex> guard(times_lock);
            running += ran;
            waiting += waited;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Its own time, without the process's start, and its threads' processor time and time ready but
    // waiting for a processor: the caller reads them back.
    std::ofstream(std::string(list_file) + ".seconds")
        << double(system_time() - start) / 1e6 << ' ' << running / 1e9 << ' ' << waiting / 1e9 << ' '
        << threads.size() << '\n';
    return 0;
}

// Runs the floor over files in a process of its own, with env_extra in its environment: its seconds, and
// into times, when given, its decoding threads' processor time and time waiting for a processor.
double RunFloor(const std::vector<std::string>& files, int32 box_width, int32 box_height,
                const std::string& scratch, const std::vector<std::string>& env_extra,
                ThreadTimes::Times* times = nullptr)
{
    const std::string list_file = scratch + "/floor-list";
    {
        std::ofstream list(list_file);
        for (const std::string& file : files)
            list << file << '\n';
    }
    std::filesystem::remove(list_file + ".seconds");
    if (RunAll({{"/proc/self/exe", "--decode-floor", std::to_string(box_width), std::to_string(box_height),
                 list_file}},
               1, env_extra)
        < 0)
        return -1;
    double seconds = -1;
    ThreadTimes::Times read;
    std::ifstream(list_file + ".seconds") >> seconds >> read.running >> read.waiting >> read.threads;
    if (times != nullptr)
        *times = read;
    return seconds;
}

// FOLDER.N: count files copied from the folder's, cycling through them, each under a new name. Kept, and
// used as it is when it already holds count files.
std::string MakeCopies(const std::string& folder, const std::vector<std::string>& files, size_t count)
{
    std::string copies = folder;
    while (copies.size() > 1 && copies.back() == '/')
        copies.pop_back();
    copies += "." + std::to_string(count);
    if (ListFiles(copies).size() == count)
        return copies;
    std::filesystem::remove_all(copies);
    std::filesystem::create_directories(copies);
    for (size_t i = 0; i < count && !files.empty(); i++) {
        const std::string& source = files[i % files.size()];
        const size_t dot = source.find_last_of('.');
        const std::string extension = dot == std::string::npos ? "" : source.substr(dot);
        char name[32];
        snprintf(name, sizeof(name), "/copy_%07zu", i);
        std::filesystem::copy_file(source, copies + name + extension);
    }
    return copies;
}

// Processes that only spin, on the processors this one may use (they inherit its affinity).
class BusyLoops {
public:
    explicit BusyLoops(int32 count)
        : children(size_t(std::max(0, count)), -1)
    {
        for (pid_t& child : children) {
            child = fork();
            if (child == 0) {
                for (;;)
                    asm volatile("" ::: "memory");
            }
        }
    }
    ~BusyLoops()
    {
        for (pid_t child : children) {
            if (child > 0) {
                kill(child, SIGKILL);
                waitpid(child, nullptr, 0);
            }
        }
    }

private:
    std::vector<pid_t> children;
};

// Loaded visits alternate with runs of the floor this many times.
constexpr int32 kLoadedRounds = 3;

struct Grid {
    int32 box_width = 100;
    int32 box_height = 100;
    int32 per_row = 5;
    int32 thumbnails = 0;
};

// Whether every thumbnail the grid shows at the moment has its picture drawn: a point a quarter into
// its box, which every picture covers, is not the grid's colour. visible gets the paths' indexes.
bool ScreenfulDrawn(const Grid& grid, std::vector<int32>* visible)
{
    BRect bounds;
    {
        BAutolock lock(window);
        BView* view = window->FindView("thumbview");
        if (view == nullptr)
            return false;
        bounds = view->Bounds();
    }
    WindowPixels pixels;
    if (!DisplayServer::Get()->ReadPixels(window->WindowId(), &pixels))
        return false;
    const int32 cell = grid.box_height + kLabelStrip;
    const int32 top = int32(bounds.top);
    const int32 bottom = int32(bounds.bottom);
    bool drawn = true;
    visible->clear();
    for (int32 row = std::max(0, top - kLabelStrip) / cell; row * cell <= bottom; row++) {
        for (int32 column = 0; column < grid.per_row; column++) {
            const int32 index = row * grid.per_row + column;
            const int32 x = column * grid.box_width + grid.box_width / 4;
            const int32 y = row * cell + kLabelStrip + grid.box_height / 4;
            if (index >= grid.thumbnails || y < top || y > bottom)
                continue;
            visible->push_back(index);
            const int32 wy = y - top + kButtonBar;
            if (x >= pixels.width || wy >= pixels.height || pixels.At(x, wy) == kGridGrey)
                drawn = false;
        }
    }
    return drawn;
}

// Scrolls the grid to value and waits until that screenful is drawn; the seconds it took, -1 when it
// was not drawn within 10 seconds.
double ScrollTo(float value, const Grid& grid, std::vector<int32>* visible)
{
    const bigtime_t start = system_time();
    {
        BAutolock lock(window);
        BView* view = window->FindView("thumbview");
        if (view == nullptr || view->ScrollBar(B_VERTICAL) == nullptr)
            return -1;
        view->ScrollBar(B_VERTICAL)->SetValue(value);
    }
    while (!ScreenfulDrawn(grid, visible)) {
        if (system_time() - start > 10000000)
            return -1;
        snooze(1000);
    }
    return double(system_time() - start) / 1e6;
}

float GridHeight()
{
    BAutolock lock(window);
    BView* view = window->FindView("thumbview");
    return view != nullptr ? view->Bounds().Height() + 1 : 0;
}

std::string TempFolder(const char* name)
{
    std::string path = std::string("/tmp/bench-scan-") + name + "-XXXXXX";
    return mkdtemp(path.data()) != nullptr ? path : "";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && strcmp(argv[1], "--decode-floor") == 0)
        return DecodeFloor(atoi(argv[2]), atoi(argv[3]), argv[4]);
    bool compare = false;
    bool load = false;
    int32 loops = 2;
    int32 again = 0;
    Grid grid;
    size_t copies = 0;
    std::string folder;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--compare") == 0)
            compare = true;
        else if (strcmp(argv[i], "--load") == 0)
            load = true;
        else if (strcmp(argv[i], "--loops") == 0 && i + 1 < argc)
            loops = atoi(argv[++i]);
        else if (strcmp(argv[i], "--box") == 0 && i + 1 < argc
                 && sscanf(argv[i + 1], "%dx%d", &grid.box_width, &grid.box_height) == 2)
            i++;
        else if (strcmp(argv[i], "--again") == 0 && i + 1 < argc)
            again = atoi(argv[++i]);
        else if (strcmp(argv[i], "--copies") == 0 && i + 1 < argc)
            copies = size_t(atol(argv[++i]));
        else
            folder = argv[i];
    }
    if (folder.empty() || grid.box_width < 1 || grid.box_height < 1) {
        fprintf(stderr, "usage: bench_scan [--compare] [--box WxH] [--copies N] [--load [--loops N]] "
                        "[--again N] FOLDER\n");
        return 2;
    }
    folder = std::filesystem::absolute(folder).lexically_normal().string(); // entry_refs hold absolute paths
    if (copies > 0)
        folder = MakeCopies(folder, ListFiles(folder), copies);
    const std::string config = TempFolder("config");
    const std::string cache = TempFolder("cache");
    const std::string empty = TempFolder("empty");
    const std::string scratch = TempFolder("peers");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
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
    thread_id thread;
    if (StartBenchApplication(1920, 1080, &thread) == nullptr)
        return 1;
    ScanEnd* end = new ScanEnd;
    if (be_app->Lock()) {
        be_app->AddHandler(end);
        be_app->Unlock();
    }
    if (grid.box_width != 100 || grid.box_height != 100) {
        PrefData()->ReplaceInt32("img_width", grid.box_width);
        PrefData()->ReplaceInt32("img_height", grid.box_height);
        PrefData()->Save();
    }
    Probe* probe = new Probe;
    if (window->Lock()) {
        window->AddHandler(probe);
        window->Unlock();
    } else {
        fprintf(stderr, "probe: no window lock\n");
    }

    // The floors, in processes of their own: a plain file where the cache's home would be leaves them no
    // cache.
    const std::string no_cache = scratch + "/no-cache";
    {
        std::ofstream plain(no_cache);
    }

    // The floor runs just before and just after the first visit, which is set against their mean: on a
    // shared machine the other programs' load changes within seconds.
    const double floor_before =
        RunFloor(files, grid.box_width, grid.box_height, scratch, {"XDG_CACHE_HOME=" + no_cache});
    const long before = PeakKiB();
    const Visit first = Show(folder, end, probe);
    const double floor_after =
        RunFloor(files, grid.box_width, grid.box_height, scratch, {"XDG_CACHE_HOME=" + no_cache});
    const int thumbnails = CountThumbnails();
    grid.thumbnails = thumbnails;
    const long peak = PeakKiB();
    const Visit clearing = Show(empty, end, nullptr);
    const Visit second = Show(folder, end, nullptr);
    std::vector<Visit> more;
    for (int32 round = 0; round < again; round++) {
        (void)Show(empty, end, nullptr);
        more.push_back(Show(folder, end, nullptr));
    }

    // The finished grid, scrolled to its middle row and to its end.
    const int32 cell = grid.box_height + kLabelStrip;
    std::vector<int32> middle_cells;
    std::vector<int32> end_cells;
    const int32 rows = (thumbnails + grid.per_row - 1) / grid.per_row;
    const double to_middle = ScrollTo(float(rows / 2 * cell), grid, &middle_cells);
    // The end: the last row at the bottom of the view.
    const double to_end = ScrollTo(std::max(0.0f, float(rows * cell) - GridHeight()), grid, &end_cells);
    const long peak_after = PeakKiB();

    // Loaded: visits with an empty cache between runs of the floor, all beside the busy loops, so that each
    // visit is set against the floors just before and after it, which met the same other programs.
    std::vector<Visit> loaded;
    std::vector<ThreadTimes::Times> loaded_floor_times;
    std::vector<double> loaded_floors;
    double loaded_floor_writing = -1;
    ThreadTimes::Times loaded_floor_writing_times;
    if (load) {
        BusyLoops busy(loops);
        for (int32 round = 0; round < kLoadedRounds; round++) {
            loaded_floor_times.emplace_back();
            loaded_floors.push_back(RunFloor(files, grid.box_width, grid.box_height, scratch,
                                             {"XDG_CACHE_HOME=" + no_cache}, &loaded_floor_times.back()));
            std::filesystem::remove_all(cache + "/thumbnails");
            (void)Show(empty, end, nullptr);
            probe->Reset();
            loaded.push_back(Show(folder, end, probe));
        }
        loaded_floor_times.emplace_back();
        loaded_floors.push_back(RunFloor(files, grid.box_width, grid.box_height, scratch,
                                         {"XDG_CACHE_HOME=" + no_cache}, &loaded_floor_times.back()));
        // The same decodes writing their entries to an empty cache beside the loops: what the entries
        // cost under load, against the floor just before.
        loaded_floor_writing =
            RunFloor(files, grid.box_width, grid.box_height, scratch,
                     {"XDG_CACHE_HOME=" + scratch + "/loaded-floor-cache"}, &loaded_floor_writing_times);
    }
    fflush(stdout);
    dup2(saved_err, STDERR_FILENO);
    dup2(saved_out, STDOUT_FILENO);

    const double floor = (floor_before + floor_after) / 2;
    // The same decodes writing their cache entries to an empty cache: the entries' cost over the floor.
    const double floor_writing = RunFloor(files, grid.box_width, grid.box_height, scratch,
                                          {"XDG_CACHE_HOME=" + scratch + "/floor-cache"});
    // The walk runs in the application's thread: what it costs an entry when every entry is cached.
    auto walk_cost = [&](const Visit& visit) {
        for (const auto& [name, times] : visit.threads) {
            if (name == "application")
                return times.running / double(std::max<size_t>(files.size(), 1)) * 1e6;
        }
        return 0.0;
    };
    auto screenful_floor = [&](const std::vector<int32>& cells) {
        std::vector<std::string> shown;
        const std::vector<std::string> in_order = FolderOrder(folder);
        for (int32 index : cells) {
            if (size_t(index) < in_order.size())
                shown.push_back(in_order[size_t(index)]);
        }
        return RunFloor(shown, grid.box_width, grid.box_height, scratch, {});
    };

    printf("%s: %zu files, %d thumbnails, %d x %d box, %d cores\n", folder.c_str(), files.size(), thumbnails,
           int(grid.box_width), int(grid.box_height), DecodeAhead::AvailableProcessors());
    printf("floor (one process decoding them at the box's size on every core, no cache): %.3f s (%.3f s "
           "before the first visit, %.3f s after it)\n",
           floor, floor_before, floor_after);
    printf("floor writing cache entries: %.3f s; the entries' share of it: %.0f%%\n", floor_writing,
           100 * (floor_writing - floor) / floor_writing);
    printf("first visit:  %.3f s, %.0f thumbnails per second, %.1f cores busy; / floor: %.2f\n",
           first.seconds, thumbnails / first.seconds, first.cpu_seconds / first.seconds,
           first.seconds / floor);
    PrintThreadTimes("first visit", first.seconds, first.threads);
    if (first.first_screenful > 0)
        printf("first screenful (%d thumbnails): %.1f ms\n", kScreenful, first.first_screenful * 1000);
    if (first.whole_grid > 0)
        printf("whole grid shown (every cell attached, camera thumbnails first): %.1f ms; / floor: %.2f; "
               "whole grid final (every thumbnail its own): the first visit\n",
               first.whole_grid * 1000, first.whole_grid / floor);
    printf("window thread: longest wait %.1f ms (ended %.0f ms into the scan) over %d probes\n",
           first.longest_wait * 1000, first.longest_at * 1000, first.probes);
    printf("peak memory: %.1f MiB after the first visit (%.1f MiB before it), %.1f MiB at the end\n",
           peak / 1024.0, before / 1024.0, peak_after / 1024.0);
    printf("second visit: %.3f s (after clearing the grid, %.3f s), %.1f cores busy; / first visit: %.2f; "
           "%.1f us an entry\n",
           second.seconds, clearing.seconds, second.cpu_seconds / second.seconds,
           second.seconds / first.seconds, second.seconds / std::max<size_t>(files.size(), 1) * 1e6);
    PrintThreadTimes("second visit", second.seconds, second.threads);
    printf("second visit, the walk's own processor time: %.1f us an entry\n", walk_cost(second));
    if (!more.empty()) {
        std::vector<double> costs;
        for (const Visit& visit : more) {
            costs.push_back(walk_cost(visit));
            printf("  visit again: %.3f s, / first visit: %.2f, the walk's own processor time %.1f us an "
                   "entry\n",
                   visit.seconds, visit.seconds / first.seconds, costs.back());
        }
        std::sort(costs.begin(), costs.end());
        printf("the walk's own processor time over %zu more visits: median %.1f us an entry (%.1f-%.1f)\n",
               costs.size(), costs[costs.size() / 2], costs.front(), costs.back());
    }
    // To profile the second visit alone: perf record -k CLOCK_MONOTONIC, then perf report --time A,B.
    printf("second visit, on the monotonic clock: %.6f,%.6f s\n", double(second.started) / 1e6,
           double(second.ended) / 1e6);
    for (const auto& [name, seconds, cells] :
         {std::tuple{"middle", to_middle, &middle_cells}, std::tuple{"end", to_end, &end_cells}}) {
        if (seconds < 0) {
            printf("scrolled to the %s: not drawn within 10 s\n", name);
            continue;
        }
        const double cache_floor = screenful_floor(*cells);
        printf("scrolled to the %s: %zu thumbnails drawn in %.1f ms; "
               "/ their cache reads on every core (%.1f ms): %.2f\n",
               name, cells->size(), seconds * 1000, cache_floor * 1000, seconds / cache_floor);
    }
    if (load) {
        // A decoder that neither runs nor is ready waits for a lock, a file or work: the floor's take the
        // next file from a counter and only wait to read their files. The visit's decoders live from its
        // first entry to its end, a little less than the visit.
        auto asleep = [](const ThreadTimes::Times& times, double seconds) {
            return times.threads - (times.running + times.waiting) / seconds;
        };
        std::vector<double> ratios;
        for (size_t round = 0; round < loaded.size(); round++) {
            const Visit& visit = loaded[round];
            if (loaded_floors[round] <= 0 || loaded_floors[round + 1] <= 0) {
                printf("loaded, round %zu: first visit %.3f s; a floor around it did not run\n", round + 1,
                       visit.seconds);
                continue;
            }
            const double around = (loaded_floors[round] + loaded_floors[round + 1]) / 2;
            ratios.push_back(visit.seconds / around);
            printf("loaded (%d busy loops on the same processors), round %zu: first visit %.3f s, floors "
                   "%.3f and %.3f s; / floor: %.2f; window thread's longest wait %.1f ms\n",
                   int(loops), round + 1, visit.seconds, loaded_floors[round], loaded_floors[round + 1],
                   ratios.back(), visit.longest_wait * 1000);
            PrintThreadTimes("  loaded visit", visit.seconds, visit.threads);
            const ThreadTimes::Times& floor_times = loaded_floor_times[round];
            printf("  floor before it, its decoders (cores running / cores' worth ready, waiting): "
                   "%.2f/%.2f\n",
                   floor_times.running / loaded_floors[round], floor_times.waiting / loaded_floors[round]);
            for (const auto& [name, times] : visit.threads) {
                if (name == "decoder")
                    printf("  decoders neither running nor ready, cores' worth: the visit's %.2f of %d, the "
                           "floor's %.2f of %d\n",
                           asleep(times, visit.seconds), int(times.threads),
                           asleep(floor_times, loaded_floors[round]), int(floor_times.threads));
            }
        }
        if (loaded_floor_writing > 0 && loaded_floors.back() > 0)
            printf("loaded floor writing cache entries: %.3f s; / the floor before it: %.2f; its decoders "
                   "(cores running / cores' worth ready, waiting / neither): %.2f/%.2f/%.2f of %d\n",
                   loaded_floor_writing, loaded_floor_writing / loaded_floors.back(),
                   loaded_floor_writing_times.running / loaded_floor_writing,
                   loaded_floor_writing_times.waiting / loaded_floor_writing,
                   asleep(loaded_floor_writing_times, loaded_floor_writing),
                   int(loaded_floor_writing_times.threads));
        std::sort(ratios.begin(), ratios.end());
        if (!ratios.empty())
            printf("loaded: first visit / floor, median of %zu rounds: %.2f (%.2f-%.2f)\n", ratios.size(),
                   ratios[ratios.size() / 2], ratios.front(), ratios.back());
    }
    if (compare)
        Compare(folder, files, first.seconds, first.first_screenful, scratch);

    be_app->PostMessage(B_QUIT_REQUESTED);
    status_t ignored;
    wait_for_thread(thread, &ignored);
    for (const std::string& dir : {config, cache, empty, scratch})
        RunAll({{"rm", "-rf", dir}}, 1, {});
    return 0;
}
