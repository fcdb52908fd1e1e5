#include "platform/app/Application.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/storage/EntryRef.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

BApplication* be_app = nullptr;
BMessenger be_app_messenger;

namespace {

std::mutex launch_mutex;
std::optional<std::vector<std::string>> launch_override;

std::vector<std::string> CommandLineArguments()
{
    {
        std::lock_guard<std::mutex> guard(launch_mutex);
        if (launch_override) {
            std::vector<std::string> arguments = std::move(*launch_override);
            launch_override.reset();
            return arguments;
        }
    }
    // /proc/self/cmdline holds the arguments, each ended by a NUL; the first is the program.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    bool first = true;
    while (std::getline(in, argument, '\0')) {
        if (!first)
            arguments.push_back(argument);
        first = false;
    }
    return arguments;
}

// The absolute form of a path given on the command line, without following links.
std::string AbsolutePath(const std::string& argument)
{
    std::filesystem::path path(argument);
    if (path.is_relative()) {
        std::error_code error;
        path = std::filesystem::current_path(error) / path;
    }
    std::string text = path.lexically_normal().string();
    if (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The signal watcher: a thread that takes SIGINT, SIGTERM and SIGHUP for the whole process.
sigset_t QuitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// How the windows are asked to close ahead of the application; the interface kit sets it.
std::atomic<void (*)()> close_windows_hook{nullptr};

// How long an orderly end may take before a further signal ends the process at once.
constexpr bigtime_t kOrderlyEndTime = 3000000;

status_t WatchSignals(void*)
{
    sigset_t set = QuitSignals();
    bigtime_t asked_at = -1;
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0)
            continue;
        if (asked_at < 0) {
            asked_at = system_time();
            BApplication::RequestQuitFromOutside();
            continue;
        }
        // Another signal while the program ends as the first one asked changes nothing: the
        // windows are closing and the settings are being written. Only a program that has not
        // ended long after is ended at once; settings are saved by renaming a whole new file, so
        // even then the old one or the new one is left.
        if (system_time() - asked_at >= kOrderlyEndTime)
            _exit(128 + signal);
    }
}

void StartSignalWatcher()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Blocked here, before any other thread exists, so every later thread inherits the mask
        // and only the watcher takes these signals.
        sigset_t set = QuitSignals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        thread_id watcher = spawn_thread(WatchSignals, "signal watcher", B_NORMAL_PRIORITY, nullptr);
        if (watcher >= 0)
            resume_thread(watcher);
        else
            // No room for its thread (an address-space limit): the signals keep their default action and
            // end the program, where blocked they were held for ever.
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    });
}

} // namespace

void BApplication::SetCloseWindowsHook(void (*hook)())
{
    close_windows_hook.store(hook);
}

void BApplication::RequestQuitFromOutside()
{
    // The windows first: the application's thread may be busy with work that watches a window (a
    // folder scan stops when its window closes), and its queue would hold the request behind it.
    if (void (*hook)() = close_windows_hook.load(); hook != nullptr)
        hook();
    (void)be_app_messenger.SendMessage(B_QUIT_REQUESTED);
}

BApplication* CurrentApp()
{
    return std::atomic_ref<BApplication*>(be_app).load();
}

BApplication::BApplication(const char* signature)
    : BLooper("application")
    , signature(signature != nullptr ? signature : "")
{
    // Diagnostic lines reach a pipe or a log as they are written.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    std::atomic_ref<BApplication*>(be_app).store(this); // threads of an earlier application may read it
    be_app_messenger = BMessenger(this);
    StartSignalWatcher();
}

BApplication::~BApplication()
{
    // Threads that outlive the application, as the bubble helper's, read both while it goes.
    BApplication* self = this;
    if (std::atomic_ref<BApplication*>(be_app).compare_exchange_strong(self, nullptr))
        be_app_messenger = BMessenger();
}

status_t BApplication::GetAppInfo(app_info* info) const
{
    if (info == nullptr)
        return B_BAD_VALUE;
    memset(info, 0, sizeof(*info));
    if (signature.size() >= B_MIME_TYPE_LENGTH)
        return B_BAD_VALUE;
    memcpy(info->signature, signature.c_str(), signature.size() + 1);
    info->thread = Thread();
    info->team = int32(getpid());
    return B_OK;
}

void BApplication::SetLaunchArguments(const std::vector<std::string>& arguments)
{
    std::lock_guard<std::mutex> guard(launch_mutex);
    launch_override = arguments;
}

thread_id BApplication::Run()
{
    BMessage refs(B_REFS_RECEIVED);
    for (const std::string& argument : CommandLineArguments()) {
        std::string path = AbsolutePath(argument);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            fprintf(stderr, "%s: %s\n", argument.c_str(), strerror(errno));
            continue;
        }
        entry_ref ref(path.c_str());
        refs.AddRef("refs", &ref);
    }
    if (!refs.IsEmpty())
        PostMessage(&refs);
    PostMessage(B_READY_TO_RUN);

    // The constructor left the application locked by this thread; the loop locks it per message.
    AdoptCallingThread();
    Unlock();
    Loop();
    Lock();

    // The platform quits the windows that are still open.
    for (BLooper* looper : AllLoopers()) {
        if (looper != this && looper->Lock())
            looper->Quit();
    }
    // A window that closed itself may still be taking its views down: main must not return
    // under it.
    (void)WaitForLooperThreads(5000000);
    EndTeardown();
    return Thread();
}

void BApplication::Quit()
{
    // The application object belongs to main; ending the loop is all Quit does.
    EndLoop();
}

bool BApplication::QuitRequested()
{
    // Every window is asked; one that says no keeps the application running.
    for (BLooper* looper : AllLoopers()) {
        if (looper == this || !looper->Lock())
            continue;
        if (!looper->QuitRequested()) {
            looper->Unlock();
            return false;
        }
        looper->Quit();
    }
    return true;
}

void BApplication::DispatchMessage(BMessage* message, BHandler* handler)
{
    if (handler != this) {
        BLooper::DispatchMessage(message, handler);
        return;
    }
    switch (message->what) {
    case B_READY_TO_RUN:
        launching = false;
        ReadyToRun();
        break;
    case B_REFS_RECEIVED:
        RefsReceived(message);
        break;
    default:
        BLooper::DispatchMessage(message, handler);
        break;
    }
}

void BApplication::ReadyToRun()
{
}

void BApplication::RefsReceived(BMessage*)
{
}

void BApplication::ArgvReceived(int32, char**)
{
}
