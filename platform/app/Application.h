#pragma once

#include "platform/app/Looper.h"
#include "platform/app/Messenger.h"

#include <string>
#include <vector>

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
// ask the application to quit, as closing its last window would; a second one ends the process
// at once.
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
    bool IsLaunching() const { return launching; }

    // The command-line arguments the next application takes, instead of the process's own. For
    // tests, which run inside a test program with arguments of its own.
    static void SetLaunchArguments(const std::vector<std::string>& arguments);

private:
    std::string signature;
    bool launching = true;
};

extern BApplication* be_app;
extern BMessenger be_app_messenger;
