// Folders dropped on the browser window from the desktop: every part of the window takes them the
// same way, and only a folder (or a link to one) in the first place counts.

#include "browser/PVStringView.h"
#include "browser/ThumbWindow.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/interface/View.h"
#include "platform/storage/EntryRef.h"
#include "platform/support/Autolock.h"

#include "tests/AppThread.h"
#include "tests/HeadlessEnvironment.h"
#include "tests/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr uint32 kWindowFlags =
    B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_WILL_ACCEPT_FIRST_CLICK | B_ASYNCHRONOUS_CONTROLS;
constexpr BRect kFrame(50, 50, 550, 548); // the default preferences' frame

HeadlessEnvironment* environment =
    static_cast<HeadlessEnvironment*>(testing::AddGlobalTestEnvironment(new HeadlessEnvironment(1280, 1024)));

// What reached the application: each message's code, its refs and its other field names.
struct Received {
    uint32 what;
    std::vector<std::string> refs;
    bool has_clip_name;
};

class RecordingApp : public BApplication {
public:
    RecordingApp()
        : BApplication("application/x-vnd.Corvane-Pictavo")
    {
    }
    void MessageReceived(BMessage* message) override
    {
        Received got{message->what, {}, message->HasString("be:clip_name")};
        entry_ref ref;
        for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++)
            got.refs.push_back(ref.Path());
        std::lock_guard<std::mutex> guard(mutex);
        received.push_back(got);
    }
    std::vector<Received> Take()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return std::move(received);
    }

private:
    std::mutex mutex;
    std::vector<Received> received;
};

// One place on the window a drop may land, in window coordinates.
struct Target {
    const char* name;
    const char* view; // the view that is expected under the point
    BPoint where;
};

const Target kTargets[] = {
    {"ButtonBar", "control_view", BPoint(400, 20)}, {"ButtonOnTheBar", "BrowseButton", BPoint(20, 20)},
    {"Grid", "thumbview", BPoint(250, 300)},        {"ScrollBar", "scrollthumb", BPoint(508, 300)},
    {"Label", "name_view0", BPoint(150, 47)},
};

class DropTest : public testing::TestWithParam<Target> {
protected:
    void SetUp() override
    {
        BApplication::SetLaunchArguments({});
        runner = std::make_unique<AppThread<RecordingApp>>();
        app = runner->Get();
        window =
            new ThumbWindow(kFrame, "Pictavo 3 (beta)", B_TITLED_WINDOW, kWindowFlags, B_CURRENT_WORKSPACE);
        {
            // A thumbnail's label in the second cell of the first row, as the loader places it.
            BAutolock lock(window);
            PVStringView* label = new PVStringView(BRect(100, 0, 199, 14), "name_view0", "photo.jpg");
            label->SetFontSize(9);
            window->FindView("thumbview")->AddChild(label);
        }
        ASSERT_EQ(BWindow::WaitForIdle(), B_OK);

        ASSERT_EQ(mkdir((files / "Pictures").c_str(), 0755), 0);
        int fd = open((files / "photo.jpg").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
        ASSERT_EQ(symlink((files / "Pictures").c_str(), (files / "link to Pictures").c_str()), 0);
        ASSERT_EQ(symlink((files / "photo.jpg").c_str(), (files / "link to photo").c_str()), 0);
    }

    void TearDown() override
    {
        if (window->Lock())
            window->Quit();
        runner.reset(); // quits the application and waits for it
    }

    // Drops the entries (names in the test folder) at the target, as the desktop would.
    std::vector<Received> Drop(const std::vector<std::string>& names)
    {
        std::vector<std::string> paths;
        for (const std::string& name : names)
            paths.push_back(files / name);
        window->SetStop(false);
        Screen()->InjectDrop(GetParam().where + kFrame.LeftTop(), paths);
        EXPECT_EQ(BWindow::WaitForIdle(), B_OK);
        return app->Take();
    }

    std::unique_ptr<AppThread<RecordingApp>> runner;

    RecordingApp* app = nullptr;
    ThumbWindow* window = nullptr;
    TempDir files;
};

TEST_P(DropTest, TheDropLandsOnTheViewUnderThePoint)
{
    BAutolock lock(window);
    BView* view = window->FindView(GetParam().where);
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->Name(), GetParam().view);
}

TEST_P(DropTest, AFolderSetsTheStopFlagAndReachesTheApplicationAsSdir)
{
    std::vector<Received> got = Drop({"Pictures"});
    EXPECT_TRUE(window->StopRequested());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, uint32('SDIR'));
    EXPECT_EQ(got[0].refs, std::vector<std::string>{files / "Pictures"});
}

TEST_P(DropTest, ALinkToAFolderCountsAsTheFolderAndKeepsItsOwnName)
{
    std::vector<Received> got = Drop({"link to Pictures"});
    EXPECT_TRUE(window->StopRequested());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, uint32('SDIR'));
    EXPECT_EQ(got[0].refs, std::vector<std::string>{files / "link to Pictures"});
}

TEST_P(DropTest, FilesAndWhatIsNotThereAreIgnored)
{
    for (const char* name : {"photo.jpg", "link to photo", "gone"}) {
        EXPECT_TRUE(Drop({name}).empty()) << name;
        EXPECT_FALSE(window->StopRequested()) << name;
    }
}

TEST_P(DropTest, OnlyTheFirstOfSeveralRefsDecides)
{
    // A file first: nothing, though a folder follows.
    EXPECT_TRUE(Drop({"photo.jpg", "Pictures"}).empty());
    EXPECT_FALSE(window->StopRequested());

    // A folder first: the whole drop goes on, every ref in it.
    std::vector<Received> got = Drop({"Pictures", "photo.jpg", "link to Pictures"});
    EXPECT_TRUE(window->StopRequested());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, uint32('SDIR'));
    EXPECT_EQ(got[0].refs, (std::vector<std::string>{files / "Pictures", files / "photo.jpg",
                                                     files / "link to Pictures"}));
}

TEST_P(DropTest, ADropWithoutRefsChangesNothingAndADropKeepsItsOtherFields)
{
    // What the display server posts for a drop, made by hand: dragged text has no refs.
    BMessage text(B_SIMPLE_DATA);
    text.AddString("be:clip_name", "some text");
    text.AddPoint("_drop_point_", GetParam().where);
    window->SetStop(false);
    window->PostMessage(&text);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_FALSE(window->StopRequested());
    EXPECT_TRUE(app->Take().empty());

    BMessage folder(B_SIMPLE_DATA);
    entry_ref ref((files / "Pictures").c_str());
    folder.AddRef("refs", &ref);
    folder.AddString("be:clip_name", "Pictures");
    folder.AddPoint("_drop_point_", GetParam().where);
    window->PostMessage(&folder);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    std::vector<Received> got = app->Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, uint32('SDIR'));
    EXPECT_TRUE(got[0].has_clip_name);
}

INSTANTIATE_TEST_SUITE_P(Targets, DropTest, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) { return info.param.name; });

} // namespace
