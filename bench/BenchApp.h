#pragma once

// The whole program for the benchmarks: the application on a headless screen, run in a thread of its own
// as main would run it.

#include "app/Pictavo.h"
#include "platform/app/Application.h"
#include "platform/display/DisplayServer.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"

#include <condition_variable>
#include <mutex>

// Starts the headless display of width x height and the application, and returns once it is idle, with the
// application's thread in *_thread (wait_for_thread it after quitting). nullptr when the display does not
// start.
inline Pictavo* StartBenchApplication(int32 width, int32 height, thread_id* _thread)
{
    static std::mutex mutex;
    static std::condition_variable ready;
    static Pictavo* app = nullptr;
    if (DisplayServer::StartHeadless(width, height) != B_OK)
        return nullptr;
    BApplication::SetLaunchArguments({});
    *_thread = spawn_thread(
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
    resume_thread(*_thread);
    Pictavo* started;
    {
        std::unique_lock<std::mutex> guard(mutex);
        ready.wait(guard, [] { return app != nullptr; });
        started = app;
    }
    BWindow::WaitForIdle(60000000);
    return started;
}
