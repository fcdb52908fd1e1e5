// The bubble on the SDL2 backend and a real X server (run through tests/display/run-under-xvfb.sh):
// the pointer is warped with Xlib, the polls run on the test clock, and the screen is read back
// from the root window.

#include "bubble/BubbleHelper.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/display/DisplayServer.h"
#include "platform/interface/View.h"
#include "platform/interface/Window.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines None, which gtest also names.
#include "tests/X11Windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace {

constexpr unsigned long kBubbleYellow = 0xf0f064;

void Warp(Display* display, int x, int y)
{
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XSync(display, False);
}

void Polls(int count)
{
    for (int i = 0; i < count; i++)
        ASSERT_EQ(test_clock_advance(100000), B_OK);
}

TEST(BubbleOnX, ComesUpOverTheWindowBelowThePointerAndGoesOnAOnePixelMove)
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0')
        GTEST_SKIP() << "no X display; run through tests/display/run-under-xvfb.sh";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    test_clock_install();

    struct AppStart {
        std::mutex mutex;
        std::condition_variable ready;
        BApplication* app = nullptr;
    } start;
    BApplication::SetLaunchArguments({});
    thread_id app_thread = spawn_thread(
        [](void* data) -> status_t {
            AppStart* start = static_cast<AppStart*>(data);
            BApplication app("application/x-vnd.Corvane-Pictavo");
            {
                std::lock_guard<std::mutex> guard(start->mutex);
                start->app = &app;
            }
            start->ready.notify_all();
            app.Run();
            return B_OK;
        },
        "test application", B_NORMAL_PRIORITY, &start);
    ASSERT_EQ(resume_thread(app_thread), B_OK);
    {
        std::unique_lock<std::mutex> guard(start.mutex);
        start.ready.wait(guard, [&] { return start.app != nullptr; });
    }

    BWindow* window = new BWindow(BRect(100, 100, 499, 399), "bubble host", B_TITLED_WINDOW, B_NOT_RESIZABLE);
    BView* view = new BView(window->Bounds(), "thumb_view0", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    window->AddChild(view);
    window->Show();
    ASSERT_TRUE(Eventually([&] { return ScreenPixel(display, 300, 300) == 0xd8d8d8; }))
        << "the window never showed";
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK); // the application is past its launch

    {
        BubbleHelper helper;
        helper.SetHelp(view, "IMG_0001.jpg\n640 x 480");
        thread_id poller = find_thread("helper");
        ASSERT_GT(poller, 0);
        ASSERT_EQ(test_clock_wait_sleeping(poller), B_OK);

        Warp(display, 300, 250);
        Polls(8);
        EXPECT_TRUE(Eventually([&] { return ScreenPixel(display, 302, 272) == kBubbleYellow; }))
            << std::hex << ScreenPixel(display, 302, 272);
        EXPECT_EQ(ScreenPixel(display, 300, 270), 0ul);        // its border, 20 pixels below the pointer
        EXPECT_EQ(ScreenPixel(display, 300, 260), 0xd8d8d8ul); // the window above it is untouched

        Warp(display, 301, 250);
        Polls(1);
        EXPECT_TRUE(Eventually([&] { return ScreenPixel(display, 302, 272) == 0xd8d8d8; }))
            << std::hex << ScreenPixel(display, 302, 272);
    }

    if (window->Lock())
        window->Quit();
    be_app->PostMessage(B_QUIT_REQUESTED);
    status_t ignored;
    wait_for_thread(app_thread, &ignored);
    test_clock_remove();
    XCloseDisplay(display);
}

} // namespace
