// The bubble on the SDL2 backend and a real X server (run through tests/display/run-under-xvfb.sh):
// the pointer is warped with Xlib, the polls run on the test clock, and the screen is read back
// from the root window.

#include "bubble/BubbleHelper.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/display/DisplayServer.h"
#include "platform/interface/View.h"
#include "platform/interface/Window.h"

#include "tests/AppThread.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines None, which gtest also names.
#include "tests/X11Windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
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

// An application with one window of a plain view, "thumb_view0", at (100, 100) of 400 x 300 pixels,
// and the bubble helper, on the test clock.
class BubbleOnX : public testing::Test {
protected:
    void SetUp() override
    {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || name[0] == '\0')
            GTEST_SKIP() << "no X display; run through tests/display/run-under-xvfb.sh";
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        test_clock_install();
        clock_installed = true;

        BApplication::SetLaunchArguments({});
        app = std::make_unique<AppThread<TestApp>>();

        window = new BWindow(BRect(100, 100, 499, 399), "bubble host", B_TITLED_WINDOW, B_NOT_RESIZABLE);
        view = new BView(window->Bounds(), "thumb_view0", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
        window->AddChild(view);
        window->Show();
        ASSERT_TRUE(Eventually([&] { return ScreenPixel(display, 300, 300) == 0xd8d8d8; }))
            << "the window never showed";
        ASSERT_EQ(BWindow::WaitForIdle(), B_OK); // the application is past its launch

        helper = std::make_unique<BubbleHelper>();
        helper->SetHelp(view, "IMG_0001.jpg\n640 x 480");
        thread_id poller = find_thread("helper");
        ASSERT_GT(poller, 0);
        ASSERT_EQ(test_clock_wait_sleeping(poller), B_OK);
    }

    void TearDown() override
    {
        helper.reset();
        if (window != nullptr && window->Lock())
            window->Quit();
        app.reset();
        if (clock_installed)
            test_clock_remove();
        if (display != nullptr)
            XCloseDisplay(display);
    }

    struct TestApp : BApplication {
        TestApp()
            : BApplication("application/x-vnd.Corvane-Pictavo")
        {
        }
    };
    Display* display = nullptr;
    bool clock_installed = false;
    std::unique_ptr<AppThread<TestApp>> app;
    BWindow* window = nullptr;
    BView* view = nullptr;
    std::unique_ptr<BubbleHelper> helper;
};

TEST_F(BubbleOnX, ComesUpOverTheWindowBelowThePointerAndGoesOnAOnePixelMove)
{
    Window focus_before = 0;
    int revert = 0;
    XGetInputFocus(display, &focus_before, &revert);

    Warp(display, 300, 250);
    Polls(8);
    EXPECT_TRUE(Eventually([&] { return ScreenPixel(display, 302, 272) == kBubbleYellow; }))
        << std::hex << ScreenPixel(display, 302, 272);
    EXPECT_EQ(ScreenPixel(display, 300, 270), 0ul);        // its border, 20 pixels below the pointer
    EXPECT_EQ(ScreenPixel(display, 300, 260), 0xd8d8d8ul); // the window above it is untouched
    Window focus = 0;
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(focus, focus_before) << "the bubble took the X input focus";

    Warp(display, 301, 250);
    Polls(1);
    EXPECT_TRUE(Eventually([&] { return ScreenPixel(display, 302, 272) == 0xd8d8d8; }))
        << std::hex << ScreenPixel(display, 302, 272);
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(focus, focus_before) << "the bubble gave the X input focus away as it went";
}

TEST_F(BubbleOnX, AnotherProgramsWindowOverTheViewKeepsItsBubbleAway)
{
    // Another client's window over the middle of ours, as another program's would be.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = 0x3060c0;
    attributes.override_redirect = True; // placed as asked, with or without a window manager
    Window cover = XCreateWindow(other, DefaultRootWindow(other), 250, 200, 100, 100, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XMapRaised(other, cover);
    XSync(other, False);
    ASSERT_TRUE(Eventually([&] { return ScreenPixel(display, 300, 250) == 0x3060c0; })) << "no cover";

    Warp(display, 300, 250);
    Polls(30);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_NE(ScreenPixel(display, 302, 272), kBubbleYellow) << "the bubble came through the other window";

    // Gone, it leaves the view to show its help again at the next rest.
    XDestroyWindow(other, cover);
    XSync(other, False);
    XCloseDisplay(other);
    Warp(display, 301, 250);
    Polls(8);
    EXPECT_TRUE(Eventually([&] { return ScreenPixel(display, 303, 272) == kBubbleYellow; }))
        << std::hex << ScreenPixel(display, 303, 272);
}

} // namespace
