// The pop-up menu on the SDL2 backend and a real X server (run through
// tests/display/run-under-xvfb.sh), with clicks made by the X server's XTest extension (xdotool).

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/interface/Font.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/PopUpMenu.h"
#include "platform/interface/View.h"
#include "platform/interface/Window.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines None, which gtest also names.
#include "tests/X11Windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives a real pop-up menu from outside the program: the test shells out for pointer moves and
// clicks, reads pixels back over its own X connection, and compares what the menu's owner
// recorded. A press enters through the view's MouseDown, which stays in Go until the menu closes
// and then appends one result under a mutex. The test thread waits on that growing list, so the
// three openings run strictly one after another. Without a display or the click tool the test is
// skipped.
bool Shell(const std::string& command)
{
    // The call returns only when the command has ended, and a nonzero exit status counts as
    // failure.
    return std::system(command.c_str()) == 0;
}

// Opens its menu on the secondary button and records what Go returned; counts other presses.
class MenuOwner : public BView {
public:
    explicit MenuOwner(BRect frame)
        : BView(frame, "owner", B_FOLLOW_ALL_SIDES, B_WILL_DRAW)
    {
        menu.AddItem(new BMenuItem("Load", new BMessage('LDIM')));
        menu.AddItem(new BMenuItem("Close", new BMessage('CLIM')));
    }
    // The mutex is taken only after Go returns; holding it across Go would block the test thread
    // in WaitForResults while the menu is open.
    void MouseDown(BPoint where) override
    {
        int32 buttons = 0;
        Window()->CurrentMessage()->FindInt32("buttons", &buttons);
        if (buttons != B_SECONDARY_MOUSE_BUTTON) {
            std::lock_guard<std::mutex> guard(mutex);
            other_presses++;
            return;
        }
        BMenuItem* item = menu.Go(ConvertToScreen(where), false, false, false);
        std::lock_guard<std::mutex> guard(mutex);
        results.push_back(item != nullptr ? item->Label() : "");
        changed.notify_all();
    }
    // The count is the total since the start, not the number of new results. The predicate is
    // tested before sleeping, so a result that arrived earlier is not missed; false means five
    // seconds passed.
    bool WaitForResults(size_t count)
    {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(5), [&] { return results.size() >= count; });
    }

    BPopUpMenu menu{"mymenu", false, false, B_ITEMS_IN_COLUMN};
    // Guards results and other_presses, which MouseDown writes and the test thread reads.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> results;
    int other_presses = 0;
};

TEST(PopUpMenuOnX, AClickOpensItAnotherChoosesAndAClickOutsideCancels)
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0')
        GTEST_SKIP() << "no X display; run through tests/display/run-under-xvfb.sh";
    if (!Shell("command -v xdotool >/dev/null"))
        GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);

    BWindow* window = new BWindow(BRect(100, 100, 499, 399), "menu host", B_TITLED_WINDOW, B_NOT_RESIZABLE);
    MenuOwner* owner = new MenuOwner(window->Bounds());
    window->AddChild(owner);
    window->Show();
    // The point (300, 300) lies inside the window, so its background colour there shows that the
    // view is on screen and can take clicks.
    ASSERT_TRUE(Eventually([&] { return ScreenPixel(display, 300, 300) == 0xd8d8d8; }))
        << "the window never showed";

    // Each row is the plain font's line and 3 pixels above and below, inside a one-pixel frame.
    font_height height;
    be_plain_font->GetHeight(&height);
    // With a line height of 14.2, for example, this gives 15 + 6 = 21.
    int row = int(std::ceil(height.ascent + height.descent + height.leading)) + 6;

    ASSERT_TRUE(Shell("xdotool mousemove --sync 200 200 click 3"));
    // The menu's left-top corner falls on the clicked point, so this one pixel tells an open menu
    // (frame colour) from a closed one (view background).
    ASSERT_TRUE(Eventually([&] { return ScreenPixel(display, 200, 200) == 0x606060; }))
        << "no menu frame at the point: " << std::hex << ScreenPixel(display, 200, 200);
    char command[128];
    // The first row starts at 201, below the frame line at 200. With a row of 21 the click lands
    // at 201 + 21 + 10 = 232, the middle of the second item, Close.
    snprintf(command, sizeof(command), "xdotool mousemove --sync 230 %d click 1", 201 + row + row / 2);
    ASSERT_TRUE(Shell(command));
    ASSERT_TRUE(owner->WaitForResults(1));
    EXPECT_TRUE(Eventually([&] { return ScreenPixel(display, 200, 200) == 0xd8d8d8; })) << "the menu stayed";

    ASSERT_TRUE(Shell("xdotool mousemove --sync 200 200 click 3"));
    ASSERT_TRUE(Eventually([&] { return ScreenPixel(display, 200, 200) == 0x606060; }));
    // The point is outside the menu but still within the owner, which ends at (499, 399), so a
    // press passed on to the view would raise other_presses.
    ASSERT_TRUE(Shell("xdotool mousemove --sync 450 380 click 1"));
    ASSERT_TRUE(owner->WaitForResults(2));
    EXPECT_TRUE(Eventually([&] { return ScreenPixel(display, 200, 200) == 0xd8d8d8; }));
    {
        // The inner scope releases the mutex before the next opening, whose MouseDown needs it to
        // record a result.
        std::lock_guard<std::mutex> guard(owner->mutex);
        EXPECT_EQ(owner->results, (std::vector<std::string>{"Close", ""}));
        EXPECT_EQ(owner->other_presses, 0); // the cancelling press was the menu's
    }

    // A press held on the desktop, where no window of ours gets an event, cancels it too.
    ASSERT_TRUE(Shell("xdotool mousemove --sync 200 200 click 3"));
    ASSERT_TRUE(Eventually([&] { return ScreenPixel(display, 200, 200) == 0x606060; }));
    ASSERT_TRUE(Shell("xdotool mousemove --sync 800 700 mousedown 1"));
    // The outcome is kept and asserted only after the mouseup, so a failed wait does not leave the
    // button held down on the X server.
    const bool cancelled = owner->WaitForResults(3);
    ASSERT_TRUE(Shell("xdotool mouseup 1"));
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(Eventually([&] { return ScreenPixel(display, 200, 200) == 0xd8d8d8; }));
    {
        std::lock_guard<std::mutex> guard(owner->mutex);
        EXPECT_EQ(owner->results, (std::vector<std::string>{"Close", "", ""}));
        EXPECT_EQ(owner->other_presses, 0);
    }

    if (window->Lock())
        window->Quit();
    XCloseDisplay(display);
}

} // namespace
