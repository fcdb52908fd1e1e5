#pragma once

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/kernel/OS.h"

#include <condition_variable>
#include <mutex>

// Runs an application's loop in a thread of its own, as main would run it, so that the test's own
// thread can drive the windows and wait for the loopers. The application object is made in that
// thread, which Run() requires of the thread that made it.
template <typename App> class AppThread {
public:
    AppThread()
    {
        thread = spawn_thread(
            [](void* data) -> status_t {
                AppThread* self = static_cast<AppThread*>(data);
                App application;
                {
                    std::lock_guard<std::mutex> guard(self->mutex);
                    self->app = &application;
                }
                self->ready.notify_all();
                application.Run();
                return B_OK;
            },
            "test application", B_NORMAL_PRIORITY, this);
        resume_thread(thread);
        std::unique_lock<std::mutex> guard(mutex);
        ready.wait(guard, [this] { return app != nullptr; });
    }
    AppThread(const AppThread&) = delete;
    AppThread& operator=(const AppThread&) = delete;
    ~AppThread() { Quit(); }

    App* Get() const { return app; }
    thread_id Thread() const { return thread; }

    // Asks the application to quit and waits for Run() to return.
    void Quit()
    {
        if (thread < 0)
            return;
        // By messenger: an application that has quit by itself is gone, and then this reaches
        // nothing.
        (void)be_app_messenger.SendMessage(B_QUIT_REQUESTED);
        Wait();
    }

    // Waits for Run() to return, as it does when the application quits by itself.
    void Wait()
    {
        if (thread < 0)
            return;
        status_t ignored;
        wait_for_thread(thread, &ignored);
        thread = -1;
    }

private:
    std::mutex mutex;
    std::condition_variable ready;
    App* app = nullptr;
    thread_id thread = -1;
};
