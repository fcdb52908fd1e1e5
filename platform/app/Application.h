#pragma once

#include "platform/app/Looper.h"
#include "platform/app/Messenger.h"

#include <atomic>
#include <string>
#include <vector>

class BWindow;

constexpr size_t B_MIME_TYPE_LENGTH = 256;

struct app_info {
    thread_id thread;
    int32 team;
    uint32 flags;
    char signature[B_MIME_TYPE_LENGTH];
};

// The application: the looper of the main thread. Run() runs its loop in the calling thread and
// returns after Quit().
//
// Entries named on the command line (how a desktop's file manager opens a folder with the
// program) arrive as one B_REFS_RECEIVED message before ReadyToRun. SIGINT, SIGTERM and SIGHUP
// quit the program as closing its windows would (RequestQuitFromOutside); a second one changes
// nothing while that takes its course, and ends the process at once only when it has not ended
// seconds later.
class BApplication : public BLooper {
public:
    explicit BApplication(const char* signature);
    ~BApplication() override;

    thread_id Run() override;
    void Quit() override;
    bool QuitRequested() override;
    void DispatchMessage(BMessage* message, BHandler* handler) override;

    virtual void ReadyToRun();
    virtual void RefsReceived(BMessage* message);
    virtual void ArgvReceived(int32 argc, char** argv);

    status_t GetAppInfo(app_info* info) const;
    // Any thread.
    bool IsLaunching() const { return launching; }

    // The windows in the order they were made, any thread (the interface kit keeps the list). A
    // window may quit at any moment, so a pointer from here is only safe to lock or post to.
    int32 CountWindows() const;
    BWindow* WindowAt(int32 index) const;

    // A request to quit from outside the program (a signal, the session ending), any thread: every
    // window with a close box is asked to close, as its close box would ask it, and then the
    // application is asked to quit.
    static void RequestQuitFromOutside();
    // For the interface kit, which knows the windows: what asks them to close.
    static void SetCloseWindowsHook(void (*hook)());

    // The command-line arguments the next application takes, instead of the process's own: for a
    // main that has taken its options out of them, and for tests, which run inside a test program
    // with arguments of its own.
    static void SetLaunchArguments(const std::vector<std::string>& arguments);

private:
    std::string signature;
    std::atomic<bool> launching{true};
};

extern BApplication* be_app;
extern BMessenger be_app_messenger;

// be_app for a thread other than the application's, which may read it while an application is made
// or destroyed (the application's own thread reads be_app itself).
BApplication* CurrentApp();
