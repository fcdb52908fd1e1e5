// bench_viewer: the image window opening pictures and stepping between them, on the headless display,
// against djpeg decoding the same files at the DCT scale that covers the window's size.
//
//   build/bench_viewer
//
// Makes its own JPEGs with cjpeg in a temporary folder: three 12 MP camera-sized pictures (4000 x 3000)
// and one of 12000 x 9000, and shows them on a 1920 x 1080 screen with the whole program. It prints:
//   - a 12 MP picture opened fitted: from the open request until the window's screen shows the decoded
//     picture, against `djpeg -scale M/8` of the file at the smallest M that covers the window, and until
//     it first shows a picture (its thumbnail enlarged); five runs of each, a djpeg run before each
//     opening so that both meet the same load;
//   - four steps to a picture decoded ahead: from the key until the screen shows it;
//   - the 12000 x 9000 picture opened, three times: its time against djpeg at its scale, and the memory
//     the process took for it the first time (its peak resident size over the size before);
//   - the browser window thread's longest wait while that picture opens: a probe posts the window a
//     message every 2 ms and records how long each took to be handled.

#include "app/Pictavo.h"
#include "bench/BenchApp.h"
#include "browser/ThumbWindow.h"
#include "loader/thumbloadHandler.h"
#include "viewer/ImageWindow.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Handler.h"
#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/interface/View.h"
#include "platform/kernel/OS.h"
#include "platform/storage/EntryRef.h"
#include "platform/support/Autolock.h"

#include "tests/ProcessStatus.h"
#include "tests/SpawnArgs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32 kProbe = 'prob';
constexpr float kScreenWidth = 1920;
constexpr float kScreenHeight = 1080;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the command and waits for it; its wall time in seconds, or -1 when it failed.
double Run(std::vector<std::string> command)
{
    std::vector<char*> argv = NullTerminated(command);
    const double start = Now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return Now() - start;
}

// A width x height JPEG of smooth gradients with some grain, as a photograph has, made with cjpeg.
bool MakeJpeg(const std::string& path, int width, int height, int seed)
{
    const std::string command = "cjpeg -quality 90 -outfile '" + path + "'";
    FILE* pipe = popen(command.c_str(), "w");
    if (pipe == nullptr)
        return false;
    fprintf(pipe, "P6\n%d %d\n255\n", width, height);
    std::vector<unsigned char> row(size_t(width) * 3);
    uint32 noise = uint32(seed) * 2654435761u + 1;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = int(noise >> 28) - 8;
            row[size_t(x) * 3] = (unsigned char)std::clamp(x * 255 / width + grain, 0, 255);
            row[size_t(x) * 3 + 1] = (unsigned char)std::clamp(y * 255 / height + grain, 0, 255);
            row[size_t(x) * 3 + 2] = (unsigned char)std::clamp((x + y + seed * 40) % 256 + grain, 0, 255);
        }
        fwrite(row.data(), 1, row.size(), pipe);
    }
    return pclose(pipe) == 0;
}

// The smallest M/8 scale whose picture covers the box, as the decoder picks it.
int DjpegScale(int width, int height, float box_width, float box_height)
{
    int m = 1;
    while (m < 8 && (std::ceil(width * m / 8.0) < box_width || std::ceil(height * m / 8.0) < box_height))
        m++;
    return m;
}

// One djpeg run at that scale; its seconds, or -1 when it failed.
double Djpeg(const std::string& file, int scale, const std::string& out)
{
    return Run({"djpeg", "-scale", std::to_string(scale) + "/8", "-outfile", out, file});
}

// Runs in the browser window's thread: how long each probe waited.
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
        longest = std::max<bigtime_t>(longest, system_time() - bigtime_t(sent));
        answered++;
    }
    std::atomic<bigtime_t> longest{0};
    std::atomic<int32> answered{0};
};

void ShowFolder(const std::string& folder)
{
    BMessage request('SDIR');
    entry_ref ref(folder.c_str());
    request.AddRef("refs", &ref);
    be_app->PostMessage(&request);
    BWindow::WaitForIdle(600000000);
}

ImageWindow* TheImageWindow()
{
    for (BLooper* looper : BLooper::AllLoopers()) {
        if (ImageWindow* image = dynamic_cast<ImageWindow*>(looper); image != nullptr)
            return image;
    }
    return nullptr;
}

// What the image window's screen showed when: a row of pixels across its middle, polled from the
// headless framebuffer.
struct Frames {
    double first_picture = 0; // the first frame with a picture in it (not one flat colour)
    double final = 0;         // the frame from which on the row shows what it shows at the end
};

// Watches the image window from start until it shows, with a title other than before, the picture it
// decoded (not a preview), and that frame has stayed for a while; gives the seconds from start to each
// frame. Ends the benchmark when none comes within a minute.
Frames WaitDrawn(double start, const std::string& before)
{
    struct Seen {
        double when;
        std::vector<uint32> row;
    };
    std::vector<Seen> seen;
    constexpr double kSettled = 0.1;
    const double deadline = Now() + 60;
    double ready = 0; // when the window was first seen with the decoded picture's title
    while (Now() < deadline) {
        ImageWindow* image = TheImageWindow();
        WindowId id = 0;
        if (image != nullptr && image->LockWithTimeout(1000) == B_OK) {
            id = image->WindowId();
            if (ready == 0 && image->FindView("myimage") != nullptr && !image->IsDecoding()
                && before != image->Title())
                ready = Now();
            image->Unlock();
        }
        HeadlessWindowInfo info;
        std::vector<uint32> row;
        if (id != 0 && DisplayServer::Get()->Headless()->GetWindowInfo(id, &info)) {
            const int32 y = int32(info.frame.Height() / 2);
            const int32 x = int32(info.frame.Width() / 2) - 16;
            DisplayServer::Get()->Headless()->ReadPixels(id, PixelRect{x, y, 32, 1}, &row);
        }
        const double now = Now();
        if (!row.empty() && (seen.empty() || seen.back().row != row))
            seen.push_back(Seen{now, row});
        if (ready != 0 && !seen.empty() && now - std::max(ready, seen.back().when) > kSettled) {
            Frames frames;
            for (const Seen& s : seen) {
                if (frames.first_picture == 0
                    && std::any_of(s.row.begin(), s.row.end(), [&](uint32 p) { return p != s.row[0]; }))
                    frames.first_picture = s.when - start;
            }
            frames.final = seen.back().when - start;
            return frames;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    fprintf(stderr, "bench_viewer: the image window showed no picture\n");
    _exit(1);
}

// Asks the grid's first thumbnail to open its picture, as its menu's "Load" does; gives the seconds
// until the window shows it.
Frames Open()
{
    BMessenger thumbnail;
    {
        BAutolock lock(window);
        thumbnail = BMessenger(window->FindView("thumb_view0"));
    }
    const double start = Now();
    BMessage load('LDIM');
    thumbnail.SendMessage(&load);
    return WaitDrawn(start, "");
}

void CloseImageWindow()
{
    if (ImageWindow* image = TheImageWindow(); image != nullptr) {
        DisplayServer::Get()->Headless()->InjectCloseRequest(image->WindowId());
        while (TheImageWindow() != nullptr)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

int main()
{
    char folder_template[] = "/tmp/bench-viewer-XXXXXX";
    const char* made = mkdtemp(folder_template);
    if (made == nullptr)
        return 1;
    const std::string root = made;
    const std::string cameras = root + "/cameras";
    const std::string large = root + "/large";
    const std::string config = root + "/config";
    for (const std::string& dir : {cameras, large, config})
        mkdir(dir.c_str(), 0700);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_CACHE_HOME", config.c_str(), 1);
    fprintf(stderr, "bench_viewer: making the pictures in %s\n", root.c_str());
    std::vector<std::string> camera_files;
    for (int i = 0; i < 3; i++) {
        camera_files.push_back(cameras + "/camera" + std::to_string(i) + ".jpg");
        if (!MakeJpeg(camera_files.back(), 4000, 3000, i))
            return 1;
    }
    const std::string large_file = large + "/large.jpg";
    if (!MakeJpeg(large_file, 12000, 9000, 7))
        return 1;
    const std::string out = root + "/out.ppm";

    const BRect screen(0, 0, kScreenWidth - 1, kScreenHeight - 1);
    const BRect camera_fit = ImageWindow::FittedBounds(BRect(0, 0, 3999, 2999), screen);
    const BRect large_fit = ImageWindow::FittedBounds(BRect(0, 0, 11999, 8999), screen);
    const int camera_scale = DjpegScale(4000, 3000, camera_fit.Width() + 1, camera_fit.Height() + 1);
    const int large_scale = DjpegScale(12000, 9000, large_fit.Width() + 1, large_fit.Height() + 1);

    // The views' lines on standard error would time the terminal.
    const std::string log = root + "/log";
    const int quiet = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int saved_err = dup(STDERR_FILENO);
    const int saved_out = dup(STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    dup2(quiet, STDOUT_FILENO);
    thread_id thread;
    if (StartBenchApplication(int32(kScreenWidth), int32(kScreenHeight), &thread) == nullptr)
        return 1;

    // The best of several openings and of as many djpeg runs, one before each opening, so that both
    // see the same load of the machine.
    struct Best {
        double lowest = 1e9;
        double highest = 0;
        void Add(double value)
        {
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
    };

    // 12 MP, fitted: five openings, each in a new window.
    ShowFolder(cameras);
    Best camera_open;
    Best camera_first;
    Best camera_djpeg;
    for (int i = 0; i < 5; i++) {
        camera_djpeg.Add(Djpeg(camera_files[0], camera_scale, out));
        const Frames frames = Open();
        camera_open.Add(frames.final);
        camera_first.Add(frames.first_picture);
        if (i < 4)
            CloseImageWindow();
    }
    // Steps to pictures decoded ahead meanwhile: Right, Right, Left, Left through the three pictures.
    Best step;
    for (const char* key : {"\x1d", "\x1d", "\x1c", "\x1c"}) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::string before;
        ImageWindow* stepped = TheImageWindow();
        if (stepped == nullptr || !stepped->Lock())
            break;
        before = stepped->Title();
        stepped->Unlock();
        // The key as the window receives it.
        BMessage message(B_KEY_DOWN);
        message.AddString("bytes", key);
        message.AddInt32("modifiers", 0);
        const double start = Now();
        stepped->PostMessage(&message);
        step.Add(WaitDrawn(start, before).final);
    }
    CloseImageWindow();

    // 12000 x 9000, with the probe in the browser window: three openings.
    ShowFolder(large);
    Probe* probe = new Probe;
    {
        BAutolock lock(window);
        window->AddHandler(probe);
    }
    BMessenger to_probe(probe);
    Best large_open;
    Best large_first;
    Best large_djpeg;
    long resident_before = 0;
    long peak = 0;
    for (int i = 0; i < 3; i++) {
        large_djpeg.Add(Djpeg(large_file, large_scale, out));
        std::atomic<bool> probing{true};
        std::thread prober([&] {
            while (probing) {
                BMessage message(kProbe);
                message.AddInt64("sent", int64(system_time()));
                to_probe.SendMessage(&message);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        if (i == 0) {
            resident_before = StatusKiB("VmRSS:");
            ResetPeakMemory();
        }
        const Frames frames = Open();
        if (i == 0)
            peak = StatusKiB("VmHWM:");
        large_open.Add(frames.final);
        large_first.Add(frames.first_picture);
        probing = false;
        prober.join();
        CloseImageWindow();
    }

    fflush(stdout);
    dup2(saved_err, STDERR_FILENO);
    dup2(saved_out, STDOUT_FILENO);
    printf("screen %.0f x %.0f; figures are the best and the worst of the runs\n", kScreenWidth, kScreenHeight);
    printf("12 MP (4000 x 3000) fitted to %.0f x %.0f: %.1f-%.1f ms; djpeg -scale %d/8 %.1f-%.1f ms; "
           "best to best %.2f\n",
           camera_fit.Width() + 1, camera_fit.Height() + 1, camera_open.lowest * 1000, camera_open.highest * 1000,
           camera_scale, camera_djpeg.lowest * 1000, camera_djpeg.highest * 1000,
           camera_open.lowest / camera_djpeg.lowest);
    printf("12 MP: the first frame with a picture (the thumbnail, enlarged): %.1f-%.1f ms\n",
           camera_first.lowest * 1000, camera_first.highest * 1000);
    printf("step to a 12 MP picture decoded ahead: %.2f-%.2f ms (one frame: 16.7 ms)\n", step.lowest * 1000,
           step.highest * 1000);
    printf("12000 x 9000 fitted to %.0f x %.0f: %.1f-%.1f ms; djpeg -scale %d/8 %.1f-%.1f ms; best to best %.2f\n",
           large_fit.Width() + 1, large_fit.Height() + 1, large_open.lowest * 1000, large_open.highest * 1000,
           large_scale, large_djpeg.lowest * 1000, large_djpeg.highest * 1000,
           large_open.lowest / large_djpeg.lowest);
    printf("12000 x 9000: the first frame with a picture: %.1f-%.1f ms\n", large_first.lowest * 1000,
           large_first.highest * 1000);
    printf("12000 x 9000 memory: %.1f MiB more at the peak (%.1f MiB resident before)\n",
           (peak - resident_before) / 1024.0, resident_before / 1024.0);
    printf("browser window thread while it opened: longest wait %.2f ms over %d probes\n",
           double(probe->longest) / 1000, int(probe->answered));

    be_app->PostMessage(B_QUIT_REQUESTED);
    status_t ignored;
    wait_for_thread(thread, &ignored);
    Run({"rm", "-rf", root});
    return 0;
}
