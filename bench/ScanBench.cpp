// bench_scan: the whole program showing a folder, on the headless display. The application, its
// browser window and its loader scan the folder as a user's folder request would have them, and the
// benchmark prints thumbnails per second, the peak memory, and what clearing the grid costs.
//
//   build/bench_scan [--compare] FOLDER
//
// --compare runs vipsthumbnail (one process, one thread: the scan runs in one thread too) over the
// same files in the same run and prints our rate divided by its rate. Make the folders with
// ../shared/bench/make-corpus.

#include "app/Pictavo.h"
#include "browser/ThumbWindow.h"
#include "loader/thumbloadHandler.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"
#include "platform/storage/EntryRef.h"
#include "platform/support/Autolock.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::mutex mutex;
std::condition_variable ready;
Pictavo* app = nullptr;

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

double Show(const std::string& folder)
{
    BMessage request('SDIR');
    entry_ref ref(folder.c_str());
    request.AddRef("refs", &ref);
    bigtime_t start = system_time();
    be_app->PostMessage(&request);
    BWindow::WaitForIdle(600000000);
    return double(system_time() - start) / 1e6;
}

double RunVips(const std::string& folder)
{
    std::vector<std::string> args = {"vipsthumbnail", "--size=100x100", "--output=/tmp/bench-scan-vips-%s.jpg"};
    DIR* dir = opendir(folder.c_str());
    while (dirent* item = readdir(dir)) {
        if (item->d_name[0] != '.')
            args.push_back(folder + "/" + item->d_name);
    }
    closedir(dir);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env_strings = {"VIPS_CONCURRENCY=1"};
    for (char** e = environ; *e != nullptr; e++)
        env_strings.push_back(*e);
    std::vector<char*> env;
    for (std::string& e : env_strings)
        env.push_back(e.data());
    env.push_back(nullptr);
    pid_t child;
    bigtime_t start = system_time();
    if (posix_spawnp(&child, "vipsthumbnail", &actions, nullptr, argv.data(), env.data()) != 0)
        return -1;
    int status;
    waitpid(child, &status, 0);
    return double(system_time() - start) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    bool compare = false;
    std::string folder;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--compare") == 0)
            compare = true;
        else
            folder = argv[i];
    }
    if (folder.empty()) {
        fprintf(stderr, "usage: bench_scan [--compare] FOLDER\n");
        return 2;
    }
    char config[] = "/tmp/bench-scan-XXXXXX";
    setenv("XDG_CONFIG_HOME", mkdtemp(config), 1);
    // The image views' one line each on standard error would time the terminal.
    int quiet = open("/dev/null", O_WRONLY);
    int saved_err = dup(STDERR_FILENO);
    dup2(quiet, STDERR_FILENO);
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
    long before = PeakKiB();
    double seconds = Show(folder);
    int thumbnails = CountThumbnails();
    long peak = PeakKiB();
    char empty[] = "/tmp/bench-scan-empty-XXXXXX";
    double clearing = Show(mkdtemp(empty));
    dup2(saved_err, STDERR_FILENO);

    printf("%d thumbnails in %.2f s: %.1f per second; peak memory %.1f MiB (%.1f MiB before the scan)\n",
           thumbnails, seconds, thumbnails / seconds, peak / 1024.0, before / 1024.0);
    printf("clearing the grid: %.3f s\n", clearing);
    if (compare) {
        double vips = RunVips(folder);
        if (vips < 0)
            printf("vipsthumbnail: not found\n");
        else
            printf("vipsthumbnail, one thread: %.2f s; ratio of rates (ours / vipsthumbnail): %.2f\n", vips,
                   vips / seconds);
    }
    be_app->PostMessage(B_QUIT_REQUESTED);
    status_t ignored;
    wait_for_thread(thread, &ignored);
    rmdir(empty);
    return 0;
}
