/*
 * Opens the browser window on a headless screen and checks its layout, its pixels, its buttons and
 * shortcuts, and what closing it does. Each test gets a fresh recording application on a thread of
 * its own; the window runs beside the test, so its views are read under its lock and results only
 * after WaitForIdle. Input is injected at the display server in screen coordinates, then the
 * window's stop flag and the codes recorded by the application are compared. The tests share one
 * settings file, so sizes saved by one are still there for the next.
 */
#include "browser/ThumbWindow.h"

#include "settings/SettingsFile.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/interface/Button.h"
#include "platform/interface/ScrollBar.h"
#include "platform/storage/EntryRef.h"
#include "platform/support/Autolock.h"

#include "tests/AppThread.h"
#include "tests/HeadlessEnvironment.h"
#include "tests/RecordingApp.h"
#include "tests/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr uint32 kWindowFlags =
    B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_WILL_ACCEPT_FIRST_CLICK | B_ASYNCHRONOUS_CONTROLS;

// Registered while globals are initialised, before the tests run. GoogleTest takes ownership of
// the object and deletes it.
HeadlessEnvironment* environment =
    static_cast<HeadlessEnvironment*>(testing::AddGlobalTestEnvironment(new HeadlessEnvironment(1280, 1024)));

class ThumbWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the application is constructed, so that its launch starts from an empty
        // argument list.
        BApplication::SetLaunchArguments({});
        runner = std::make_unique<AppThread<RecordingApp>>();
        app = runner->Get();
    }

    void TearDown() override
    {
        runner.reset(); // quits the application, unless it has quit already, and waits for it
    }

    ThumbWindow* Open(BRect frame = BRect(50, 50, 550, 548))
    {
        ThumbWindow* window =
            new ThumbWindow(frame, "Pictavo 3 (beta)", B_TITLED_WINDOW, kWindowFlags, B_CURRENT_WORKSPACE);
        // Lets the window finish its start-up messages before a test looks at it. This is EXPECT
        // because ASSERT returns without a value, which a function returning a pointer can't do.
        EXPECT_EQ(BWindow::WaitForIdle(), B_OK);
        return window;
    }

    // Gives a view's frame in its parent's coordinates. A name that is not found gives the default
    // BRect, an invalid rectangle that matches none of the expected frames.
    static BRect FrameOf(ThumbWindow* window, const char* name)
    {
        BAutolock lock(window);
        BView* view = window->FindView(name);
        return view != nullptr ? view->Frame() : BRect();
    }

    // Writes the preferences to disk, so call it before Open. A failed save is a fatal failure,
    // but ASSERT leaves only this helper and the calling test runs on.
    void SaveSizes(int32 width, int32 height, int32 per_row, int32 rows)
    {
        SettingsFile settings("Pictavo.settings", "Pictavo", B_USER_SETTINGS_DIRECTORY);
        settings.AddInt32("img_width", width);
        settings.AddInt32("img_height", height);
        settings.AddInt32("imgs_per_row", per_row);
        settings.AddInt32("num_of_rows", rows);
        settings.AddBool("system_viewer", false);
        ASSERT_EQ(settings.Save(), B_OK);
    }

    std::unique_ptr<AppThread<RecordingApp>> runner;

    // Borrowed from runner, and gone once runner is reset.
    RecordingApp* app = nullptr;
};

TEST_F(ThumbWindowTest, LaysOutTheBarTheGridAndTheScrollBarFromTheDefaults)
{
    SaveSizes(100, 100, 5, 4);
    ThumbWindow* window = Open();
    {
        BAutolock lock(window);
        // The frame passed in is 500 wide and 498 high (550 - 50, 548 - 50). The window adds 14 to
        // the width for the scroll bar and keeps the height.
        EXPECT_EQ(window->Bounds(), BRect(0, 0, 514, 498));
        EXPECT_EQ(window->Frame().LeftTop(), BPoint(50, 50));
        EXPECT_STREQ(window->Title(), "Pictavo 3 (beta)");
        EXPECT_FALSE(window->IsHidden());
    }
    EXPECT_EQ(FrameOf(window, "control_view"), BRect(0, 0, 500, 39));
    EXPECT_EQ(FrameOf(window, "BrowseButton").LeftTop(), BPoint(5, 5));
    EXPECT_EQ(FrameOf(window, "StopButton").LeftTop(), BPoint(85, 5));
    EXPECT_EQ(FrameOf(window, "PrefButton").LeftTop(), BPoint(162, 5));
    // The grid's bottom is 2 below the window's own (498 + 2), and the scroll bar's right edge is
    // 1 beyond it (514 + 1).
    EXPECT_EQ(FrameOf(window, "thumbview"), BRect(0, 40, 500, 500));
    EXPECT_EQ(FrameOf(window, "scrollthumb"), BRect(501, 40, 515, 498));
    {
        BAutolock lock(window);
        BScrollBar* bar = dynamic_cast<BScrollBar*>(window->FindView("scrollthumb"));
        ASSERT_NE(bar, nullptr);
        float small_step;
        float big_step;
        bar->GetSteps(&small_step, &big_step);
        // One small step is a row of thumbnails, the image height of 100 plus 15; a big step
        // equals the window's height, 498.
        EXPECT_EQ(small_step, 115);
        EXPECT_EQ(big_step, 498);
        float min;
        float max;
        bar->GetRange(&min, &max);
        // With no thumbnails in the grid there is nothing to scroll, so the range is empty.
        EXPECT_EQ(min, 0);
        EXPECT_EQ(max, 0);
        EXPECT_EQ(bar->Target(), window->FindView("thumbview"));
        EXPECT_EQ(window->CurrentFocus(), window->FindView("thumbview"));
        EXPECT_EQ(window->DefaultButton(), window->FindView("BrowseButton"));
    }
    HeadlessWindowInfo info;
    ASSERT_TRUE(Screen()->GetWindowInfo(window->WindowId(), &info));
    EXPECT_EQ(info.frame, BRect(50, 50, 564, 548)); // 515 x 499 pixels
    // Quit must be called with the window locked. It deletes the window, so there is no Unlock and
    // the pointer is dead afterwards.
    ASSERT_TRUE(window->Lock());
    window->Quit();
}

TEST_F(ThumbWindowTest, OtherPreferencesGiveOtherSizes)
{
    SaveSizes(120, 80, 4, 3);
    // The frame start-up computes: 120 x 4 wide, (80 + 15) x 3 + 38 high.
    ThumbWindow* window = Open(BRect(50, 50, 530, 373));
    {
        BAutolock lock(window);
        // 480 + 14 for the scroll bar gives 494; the height is 373 - 50 = 323.
        EXPECT_EQ(window->Bounds(), BRect(0, 0, 494, 323));
    }
    EXPECT_EQ(FrameOf(window, "thumbview"), BRect(0, 40, 480, 325));
    EXPECT_EQ(FrameOf(window, "scrollthumb"), BRect(481, 40, 495, 323));
    ASSERT_TRUE(window->Lock());
    window->Quit();
    // Puts the default sizes back, since the file outlives this test and others open their windows
    // without saving sizes first.
    SaveSizes(100, 100, 5, 4);
}

TEST_F(ThumbWindowTest, DrawsTheGridGreyAndTheButtons)
{
    ThumbWindow* window = Open();
    WindowPixels pixels;
    ASSERT_TRUE(Screen()->ReadPixels(window->WindowId(), &pixels));
    ASSERT_EQ(pixels.width, 515);
    ASSERT_EQ(pixels.height, 499);
    EXPECT_EQ(pixels.At(250, 300), 0xffd2d2d2u); // the grid, (210, 210, 210)
    EXPECT_EQ(pixels.At(400, 20), 0xffd8d8d8u);  // the bar's panel grey
    BRect browse = FrameOf(window, "BrowseButton");
    // Eight pixels down the left edge, clear of the corner.
    EXPECT_EQ(pixels.At(int32(browse.left), int32(browse.top + 8)), 0xff606060u); // its frame
    // The label is drawn: the middle of the button holds dark text pixels.
    int dark = 0;
    for (int32 y = int32(browse.top); y <= int32(browse.bottom); y++) {
        // The 3 pixels at either side are left out. The top and bottom frame rows are scanned, but
        // their grey is exactly 0x60 and the test is for less, so they don't count as text.
        for (int32 x = int32(browse.left) + 3; x < int32(browse.right) - 3; x++)
            dark += (pixels.At(x, y) & 0xff) < 0x60;
    }
    EXPECT_GT(dark, 20);
    ASSERT_TRUE(window->Lock());
    window->Quit();
}

TEST_F(ThumbWindowTest, ButtonsAndShortcutsSetTheStopFlagAndReachTheApplication)
{
    ThumbWindow* window = Open();
    BRect browse = FrameOf(window, "BrowseButton");
    // The bar sits at the window's origin, so the button's frame is also in window coordinates;
    // adding the window's position of 50, 50 makes it a screen point.
    BPoint on_browse = BPoint(50 + (browse.left + browse.right) / 2, 50 + (browse.top + browse.bottom) / 2);

    // Cleared before each action, so that a flag found set comes from that action and not from the
    // one before.
    window->SetStop(false);
    Screen()->InjectClick(on_browse);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_TRUE(window->StopRequested());
    EXPECT_EQ(app->Codes(), std::vector<uint32>{'BROW'});

    window->SetStop(false);
    Screen()->InjectKeyDown("b", 0, B_COMMAND_KEY);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_TRUE(window->StopRequested());
    // Codes keeps what it has returned before, so the list grows through the test. The check after
    // Enter therefore also shows that neither Stop's shortcut nor its button sent a message to the
    // application.
    EXPECT_EQ(app->Codes(), (std::vector<uint32>{'BROW', 'BROW'}));

    window->SetStop(false);
    Screen()->InjectKeyDown("s", 0, B_COMMAND_KEY);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_TRUE(window->StopRequested());

    BRect stop = FrameOf(window, "StopButton");
    window->SetStop(false);
    // With the button at 85, 5 this is the screen point 145, 65.
    Screen()->InjectClick(BPoint(50 + stop.left + 10, 50 + stop.top + 10));
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_TRUE(window->StopRequested());

    // Enter invokes the default button, Browse. Prefs shows the preferences window, which takes
    // the focus, and reaches nothing else.
    window->SetStop(false);
    Screen()->InjectKeyDown("\n", 0, 0);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    // Sent after Enter, because once the preferences window has the focus, keys go there and no
    // longer to this window.
    Screen()->InjectKeyDown("p", 0, B_COMMAND_KEY);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_EQ(app->Codes(), (std::vector<uint32>{'BROW', 'BROW', 'BROW'}));
    HeadlessWindowInfo prefs;
    ASSERT_TRUE(Screen()->GetWindowInfo(Screen()->FocusedWindow(), &prefs));
    EXPECT_EQ(prefs.title, "Preferences");
    EXPECT_TRUE(prefs.visible);

    // A press that leaves the button before the release invokes nothing.
    Screen()->InjectMouseDown(on_browse, kDisplayPrimaryButton);
    // The point is in the grid, well outside the button.
    Screen()->InjectMouseMoved(BPoint(300, 300));
    Screen()->InjectMouseUp(BPoint(300, 300), kDisplayPrimaryButton);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_EQ(app->Codes().size(), 3u);
    ASSERT_TRUE(window->Lock());
    window->Quit();
}

TEST_F(ThumbWindowTest, ClosingTheWindowEndsTheApplication)
{
    ThumbWindow* window = Open();
    window->SetStop(false);
    Screen()->InjectCloseRequest(window->WindowId());
    // The test quits nothing itself: this returns only if the close request ended the application.
    // TearDown then finds it already finished.
    runner->Wait(); // Run() returns
    // The window has been deleted by now, so the pointer serves only as an address to look up and
    // must not be dereferenced.
    EXPECT_FALSE(BLooper::IsValid(window));
}

} // namespace
