// The directory chooser with its "Select current dir" button: where the button goes, what it
// sends, and the road from the panel through the application to the loader.

#include "app/cwdPanel.h"

#include "app/Pictavo.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/interface/Button.h"
#include "platform/interface/Font.h"
#include "platform/interface/Window.h"
#include "platform/support/Autolock.h"

#include "tests/AppThread.h"
#include "tests/HeadlessEnvironment.h"
#include "tests/RecordingApp.h"
#include "tests/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Ends the whole process with status 1 from whichever thread the check fails on, so a failure in
// the driver thread cannot leave the main thread waiting in Run(). The death test below expects
// status 0, so it fails then and the line on standard error names the condition.
#define CHECK(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition);                          \
            _exit(1);                                                                                        \
        }                                                                                                    \
    } while (0)

// The name becomes the last part of the test's name, so it must be unique in the table and hold
// only letters, digits and underscores. label_width is the bare text's width, without padding.
struct PlacementCase {
    const char* name;
    BRect cancel;
    float label_width;
    BRect expected;
};

// The right edge is cancel.left - 10, and the width is the label plus 20 but at least 75; top and
// bottom are Cancel's. A label of 40 gives 60, raised to 75: 390 - 75 = 315. A label of 70 gives
// 90: 390 - 90 = 300. A label of 55 meets the minimum exactly. In the last row the left edge may
// go below zero: 90 - 120 = -30.
const PlacementCase kPlacementCases[] = {
    {"NarrowLabelTakesTheMinimumWidth", BRect(400, 300, 475, 324), 40, BRect(315, 300, 390, 324)},
    {"WideLabelTakesItsWidthAndPadding", BRect(400, 300, 475, 324), 70, BRect(300, 300, 390, 324)},
    {"ExactlyTheMinimum", BRect(400, 300, 475, 324), 55, BRect(315, 300, 390, 324)},
    {"FollowsTheCancelButtonsLine", BRect(100, 12, 180, 40), 100, BRect(-30, 12, 90, 40)},
};

class ButtonPlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(ButtonPlacementTest, SitsTenPixelsLeftOfCancelOnItsLine)
{
    const PlacementCase& c = GetParam();
    EXPECT_EQ(cwdPanel::ButtonFrame(c.cancel, c.label_width), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Placement, ButtonPlacementTest, testing::ValuesIn(kPlacementCases),
                         [](const testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

// The centre of a named view in screen coordinates, which is what InjectClick takes. The view must
// exist, as the lookup is used unchecked. The lock is released on return, so the window's thread
// is free to handle the click that follows.
BPoint Middle(BWindow* window, const char* view_name)
{
    BAutolock lock(window);
    BView* view = window->FindView(view_name);
    BRect frame = view->ConvertToScreen(view->Bounds());
    return BPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
}

// The tests of this fixture share one headless display server, while each gets an application of
// its own, started in SetUp and ended in TearDown.
class CwdPanelTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_EQ(DisplayServer::StartHeadless(1280, 1024), B_OK);
    }
    static void TearDownTestSuite() { DisplayServer::Stop(); }

    void SetUp() override
    {
        BApplication::SetLaunchArguments({});
        runner = std::make_unique<AppThread<RecordingApp>>();
        app = runner->Get();
    }

    void TearDown() override
    {
        runner.reset(); // quits the application and waits for it
    }

    std::unique_ptr<AppThread<RecordingApp>> runner;

    // Borrowed from runner: valid only until TearDown resets it.
    RecordingApp* app = nullptr;
};

TEST_F(CwdPanelTest, TheButtonSitsLeftOfCancelFollowsTheCornerAndPostsScwdToTheApplication)
{
    TempDir folder;
    entry_ref start(folder.Path().c_str());
    cwdPanel panel("mypanel", B_OPEN_PANEL, nullptr, &start, B_DIRECTORY_NODE, false, new BMessage('SDIR'),
                   nullptr, false, true);
    BWindow* window = panel.Window();
    {
        // Held while the views are read and the window resized from this thread. The block ends
        // before the click is injected, because the window's own thread needs the lock to handle
        // it.
        BAutolock lock(window);
        BView* background = window->ChildAt(0);
        BButton* cancel = dynamic_cast<BButton*>(background->FindView("cancel button"));
        BButton* button = dynamic_cast<BButton*>(background->FindView("cwd_button"));
        ASSERT_NE(cancel, nullptr);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->Parent(), background);
        EXPECT_STREQ(button->Label(), "Select current dir");
        EXPECT_EQ(button->Command(), uint32('SCWD'));
        EXPECT_EQ(button->ResizingMode(), uint32(B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM));
        EXPECT_EQ(button->Target(), be_app);
        // Worked out from the Cancel button's real frame and the real font, so the test holds
        // whatever size the font gives the label.
        BRect expected =
            cwdPanel::ButtonFrame(cancel->Frame(), be_plain_font->StringWidth("Select current dir"));
        EXPECT_EQ(button->Frame(), expected);
        // Checks the gap without ButtonFrame, which the comparison above uses for its expected
        // value and so could not show to be wrong.
        EXPECT_EQ(button->Frame().right, cancel->Frame().left - 10);

        // Enlarging the panel moves both with the bottom-right corner, side by side.
        BRect before = button->Frame();
        window->ResizeBy(120, 60);
        // Comparing whole frames also shows that the button moved without changing its size.
        EXPECT_EQ(button->Frame(), before.OffsetByCopy(120, 60));
        EXPECT_EQ(button->Frame().right, cancel->Frame().left - 10);
        EXPECT_EQ(button->Frame().top, cancel->Frame().top);
    }

    panel.Show();
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    Screen()->InjectClick(Middle(window, "cwd_button"));
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_EQ(app->Codes(), std::vector<uint32>{'SCWD'});
    // A vector of one empty list: one message was recorded, and it had no refs.
    EXPECT_EQ(app->Refs(), std::vector<std::vector<std::string>>(1)) << "'SCWD' carries no refs";
    // The panel does not hide itself for the button: the application does, as it handles 'SCWD'.
    EXPECT_TRUE(panel.IsShowing());
}

// The application as the program makes it, noting each folder request it hands its loader
// handler (the real one, which the loader thread gives it) on the way.
class RequestSpy : public Pictavo {
public:
    // Runs in the application's thread. Messages the application handles itself are not noted,
    // only those on their way to another handler with both the pointer and a ref. The guard ends
    // with the inner block, so the mutex is not held while the handler works.
    void DispatchMessage(BMessage* message, BHandler* handler) override
    {
        entry_ref ref;
        if (handler != this && message->what == 'SDIR' && message->HasPointer("myentry")
            && message->FindRef("refs", &ref) == B_OK) {
            std::lock_guard<std::mutex> guard(mutex);
            folders.push_back(ref.Path());
        }
        Pictavo::DispatchMessage(message, handler);
    }
    std::vector<std::string> Folders()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return folders;
    }

private:
    // Guards folders, which the application's thread fills while the driver thread reads it;
    // Folders() therefore returns a copy.
    std::mutex mutex;
    std::vector<std::string> folders;
};

// The cast passes over loopers that are not windows, such as the application. The title must match
// exactly; null when none does.
BWindow* WindowTitled(const char* title)
{
    for (BLooper* looper : BLooper::AllLoopers()) {
        BWindow* window = dynamic_cast<BWindow*>(looper);
        if (window != nullptr && strcmp(window->Title(), title) == 0)
            return window;
    }
    return nullptr;
}

// False also when the lock cannot be had; the window is not asked anything then.
bool Showing(BWindow* window)
{
    BAutolock lock(window);
    return lock.IsLocked() && !window->IsHidden();
}

struct Road {
    TempDir home;
    TempDir config;
};

TEST(CwdPanelRoad, BrowseShowsThePanelAndBothWaysOfChoosingReachTheLoaderWithThePanelHidden)
{
    // The threadsafe style runs the test binary anew for the child, which goes through this test
    // from its start up to EXPECT_EXIT. The child thus begins without threads or a display server
    // left by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Made in the parent and again in the child, so each has its own pair of folders. The parent's
    // go with this variable.
    Road road;
    ASSERT_EQ(mkdir((road.home / "Pictures").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((road.home / "Pictures/Holiday").c_str(), 0755), 0);
    EXPECT_EXIT(
        {
            // The panel opens in the user's home the first time.
            setenv("HOME", road.home.Path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", road.config.Path().c_str(), 1);
            setenv("XDG_CACHE_HOME", (road.config.Path() + "/cache").c_str(), 1);
            CHECK(DisplayServer::StartHeadless(1280, 1024) == B_OK);
            BApplication::SetLaunchArguments({});
            RequestSpy application;

            thread_id driver = spawn_thread(
                [](void* data) -> status_t {
                    // The steps run in a thread of their own because application.Run() keeps the
                    // main thread until the application quits.
                    RequestSpy* app = static_cast<RequestSpy*>(data);
                    CHECK(BWindow::WaitForIdle() == B_OK);
                    BWindow* panel = WindowTitled("Select a Directory to Browse");
                    CHECK(panel != nullptr);
                    CHECK(!Showing(panel));

                    // Browse: Command+B in the browser window.
                    BWindow* browser = WindowTitled("Pictavo 3 (beta)");
                    CHECK(browser != nullptr);
                    Screen()->InjectKeyDown("b", 0, B_COMMAND_KEY);
                    CHECK(BWindow::WaitForIdle() == B_OK);
                    CHECK(Showing(panel));

                    // A folder chosen in the list: "Pictures", then Open.
                    Screen()->InjectKeyDown("p");
                    CHECK(BWindow::WaitForIdle() == B_OK);
                    Screen()->InjectClick(Middle(panel, "default button"));
                    CHECK(BWindow::WaitForIdle() == B_OK);
                    // The count runs over the whole test: 1 after this choice, 2 after the next,
                    // so a request sent twice would show.
                    CHECK(app->Folders().size() == 1);
                    CHECK(!Showing(panel));

                    // Browse again; go into Pictures/Holiday and take the folder shown.
                    Screen()->InjectKeyDown("b", 0, B_COMMAND_KEY);
                    CHECK(BWindow::WaitForIdle() == B_OK);
                    CHECK(Showing(panel));
                    Screen()->InjectKeyDown("\n"); // "Pictures" is still selected: open it
                    Screen()->InjectKeyDown("h");
                    Screen()->InjectKeyDown("\n");
                    CHECK(BWindow::WaitForIdle() == B_OK);
                    // The button's message carries no refs, so Pictures/Holiday can reach the
                    // loader only if the folder the panel shows is looked up when 'SCWD' is
                    // handled.
                    Screen()->InjectClick(Middle(panel, "cwd_button"));
                    CHECK(BWindow::WaitForIdle() == B_OK);
                    CHECK(app->Folders().size() == 2);
                    CHECK(!Showing(panel));
                    be_app->PostMessage('DIEN');
                    return B_OK;
                },
                "driver", B_NORMAL_PRIORITY, &application);
            resume_thread(driver);
            application.Run();
            status_t ignored;
            wait_for_thread(driver, &ignored);
            CHECK(finished);
            std::vector<std::string> folders = application.Folders();
            CHECK(folders.size() == 2);
            CHECK(folders[0] == road.home / "Pictures");
            CHECK(folders[1] == road.home / "Pictures/Holiday");
            // _exit passes every destructor by: the folders go here.
            for (const std::string& path : {road.home.Path(), road.config.Path()}) {
                // With an error code remove_all does not throw, so a folder that cannot be removed
                // does not fail a run that passed its checks.
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
