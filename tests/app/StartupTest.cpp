/*
 * Starts a real Pictavo against a headless display and checks the window frame, the settings file,
 * the thumbnails and the console text that result. The cases share one shape: the child points the
 * XDG folders into its temporary folder, starts the display, puts any settings or pictures in
 * place, sets the launch arguments and only then constructs the application. That order matters
 * because the constructor already reads and saves the preferences and fixes the frame. Cases that
 * enter the message loop leave it by posting 'DIEN', either before Run or from a watcher thread.
 * Values seen from inside are tested in the child, and messages are matched by the parent.
 */
#include "app/Pictavo.h"
#include "browser/ThumbWindow.h"
#include "loader/thumbloadHandler.h"

#include "settings/SettingsFile.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"
#include "platform/storage/Node.h"

#include "tests/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

// Each start-up runs in a child process of its own (gtest's death-test machinery), since the
// preference store is made once per process. The child checks what it can see and exits 0 when
// all holds; the parent checks the exit and what the child printed on standard error.

namespace {

using testing::HasSubstr;
using testing::Not;

// Ends the whole child with status 1, so the parent's ExitedWithCode(0) fails and the printed
// condition shows up in its report. This works equally from helpers and from the watcher thread,
// where merely returning would leave the main thread waiting in Run. The condition is evaluated
// once, so calls with side effects may stand inside it. _exit runs no destructors, so a failed
// child leaves its temporary folder behind.
#define CHECK(condition)                                                                                    \
    do {                                                                                                    \
        if (!(condition)) {                                                                                 \
            fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition);                      \
            _exit(1);                                                                                       \
        }                                                                                                   \
    } while (0)

// The tab and number before the line end keep this text from containing kResetHeight, so a match
// on kResetHeight proves that the second message was printed.
const char kResetWidth[] = " \nseems it's resetting things\t-> 100\n";
const char kResetHeight[] = " \nseems it's resetting things\n";

// A 2 x 2 BMP, so a folder has something to show.
void WriteImage(const std::string& path)
{
    static const unsigned char kBmp[] = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,
        0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0,
        0, 0, 0, 0, 255, 0, 0, 255, 0, 0};
    // Binary mode keeps the bytes as they are. The folder must already exist, since fopen creates
    // only the file; otherwise the check below ends the child.
    FILE* out = fopen(path.c_str(), "wb");
    CHECK(out != nullptr && fwrite(kBmp, 1, sizeof(kBmp), out) == sizeof(kBmp));
    fclose(out);
}

// Runs the application until every looper is idle, then checks the grid and ends the run.
void RunUntilIdle(Pictavo* app, const std::vector<std::string>& expected_views,
                  const std::vector<std::string>& missing_views)
{
    // What the main thread hands to the watcher, and the result it gets back in passed.
    struct Check {
        std::vector<std::string> expected;
        std::vector<std::string> missing;
        bool passed = false;
    };
    // Static because the thread function is a lambda without captures, which it must be to convert
    // to a plain function pointer; it can still reach a static. The values are assigned on a
    // separate line because a static's initialiser would run only on the first call.
    static Check check;
    check = Check{expected_views, missing_views, false};
    thread_id watcher = spawn_thread(
        [](void*) -> status_t {
            // A failed wait ends the process here, so a start-up that never settles cannot leave
            // the main thread in Run.
            CHECK(BWindow::WaitForIdle(60000000) == B_OK);
            // The window has a thread of its own that may change the views, so the lookups below
            // are made under its lock.
            CHECK(window != nullptr && window->Lock());
            bool passed = true;
            for (const std::string& name : check.expected)
                passed = passed && window->FindView(name.c_str()) != nullptr;
            // Missing names matter as much as expected ones: they show that no extra thumbnails
            // were added or left over from an earlier folder.
            for (const std::string& name : check.missing)
                passed = passed && window->FindView(name.c_str()) == nullptr;
            window->Unlock();
            // Stored before the quit message is posted. The main thread reads it only after
            // wait_for_thread, so the two never touch it at the same time.
            check.passed = passed;
            be_app->PostMessage('DIEN');
            return B_OK;
        },
        "watcher", B_NORMAL_PRIORITY, nullptr);
    // spawn_thread creates the thread suspended, so nothing is checked until this call. It has to
    // come before Run, which holds the main thread until the watcher posts 'DIEN'.
    resume_thread(watcher);
    app->Run();
    status_t ignored;
    wait_for_thread(watcher, &ignored);
    CHECK(check.passed);
}

// Writes a preference file for the application to find. Call it before constructing Pictavo, which
// reads the preferences in its constructor.
void WriteSettings(const std::string& config, int32 width, int32 height, int32 per_row, int32 rows)
{
    // The path is given without its leading slash, so config must be absolute: "/tmp/x" becomes
    // "tmp/x/Pictavo".
    std::string relative = config.substr(1) + "/Pictavo";
    SettingsFile settings("Pictavo.settings", relative.c_str(), directory_which(-1));
    settings.AddInt32("img_width", width);
    settings.AddInt32("img_height", height);
    settings.AddInt32("imgs_per_row", per_row);
    settings.AddInt32("num_of_rows", rows);
    settings.AddBool("system_viewer", true);
    CHECK(settings.Save() == B_OK);
}

// Reads the saved file back through a separate SettingsFile, so it tests what reached the disk and
// not what the application holds in memory. It checks names, order, types and the four numbers;
// for "system_viewer" only the type and count are compared.
void ExpectDefaultsSaved(const std::string& config)
{
    std::string file = config + "/Pictavo/Pictavo.settings";
    std::string relative = config.substr(1) + "/Pictavo";
    SettingsFile settings("Pictavo.settings", relative.c_str(), directory_which(-1));
    CHECK(settings.Load() == B_OK);
    const char* keys[] = {"img_width", "img_height", "imgs_per_row", "num_of_rows", "system_viewer"};
    // One entry fewer than keys, as the fifth setting is a bool; the i < 4 test below keeps the
    // index in range.
    const int32 values[] = {100, 100, 5, 4};
    for (int32 i = 0; i < 5; i++) {
        const char* name;
        type_code type;
        int32 count;
        CHECK(settings.GetInfo(B_ANY_TYPE, i, &name, &type, &count) == B_OK);
        CHECK(strcmp(name, keys[i]) == 0 && count == 1);
        CHECK(type == (i < 4 ? B_INT32_TYPE : B_BOOL_TYPE));
        if (i < 4) {
            int32 value;
            CHECK(settings.FindInt32(keys[i], &value) == B_OK && value == values[i]);
        }
    }
    // Together with the loop this rules out additional settings: five names were matched by index,
    // and there are no more than five.
    CHECK(settings.CountNames(B_ANY_TYPE) == 5);
    BNode node(file.c_str());
    for (int32 i = 0; i < 5; i++) {
        attr_info info;
        // A file system without extended attributes cannot hold these copies, so this part is
        // skipped there and the test still passes.
        if (node.GetAttrInfo(keys[i], &info) == B_UNSUPPORTED)
            break;
        CHECK(node.GetAttrInfo(keys[i], &info) == B_OK);
        CHECK(info.type == (i < 4 ? B_INT32_TYPE : B_BOOL_TYPE));
        // An int32 takes 4 bytes and a bool 1.
        CHECK(info.size == (i < 4 ? 4 : 1));
    }
}

// The expected frames in these tests all start at (50, 50). Without a limit on size, the width is
// img_width times imgs_per_row, and the height is num_of_rows times (img_height + 15), plus 38.
// The defaults give 100 * 5 = 500 and 4 * 115 + 38 = 498, hence right 550 and bottom 548.
void CheckFrame(const Pictavo& app, BRect expected)
{
    BRect frame = app.BrowserFrame();
    if (frame != expected) {
        fprintf(stderr, "frame (%g, %g, %g, %g)\n", frame.left, frame.top, frame.right, frame.bottom);
        _exit(1);
    }
}

// The end of a child that passed: its own copy of the temporary folder goes too, as _exit runs no
// destructors.
[[noreturn]] void Finish(const TempDir& config)
{
    // The error_code form of remove_all reports failure without throwing, so a folder that cannot
    // be removed does not fail a test that passed.
    std::error_code ignored;
    std::filesystem::remove_all(config.Path(), ignored);
    _exit(0);
}

class StartupTest : public testing::Test {
protected:
    // The threadsafe style runs the test binary anew for each death test instead of continuing in
    // a forked copy, which matters in a program that starts threads. The child therefore runs the
    // fixture again and has its own config folder.
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    TempDir config;
};

// The defaults are checked on disk before Run, which shows that the constructor saves them and not
// the shutdown. A message posted before Run waits in the queue, so the loop starts, handles 'DIEN'
// and returns. The matcher wants the two reset messages directly after one another.
TEST_F(StartupTest, FirstRunAddsTheDefaultsAndSavesThem)
{
    EXPECT_EXIT(
        {
            setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
            setenv("XDG_CACHE_HOME", (config.Path() + "/cache").c_str(), 1);
            CHECK(DisplayServer::StartHeadless(1280, 1024) == B_OK);
            BApplication::SetLaunchArguments({});
            Pictavo app;
            CheckFrame(app, BRect(50, 50, 550, 548));
            ExpectDefaultsSaved(config.Path());
            app.PostMessage('DIEN');
            app.Run();
            CHECK(finished);
            Finish(config);
        },
        testing::ExitedWithCode(0), HasSubstr(std::string(kResetWidth) + kResetHeight));
}

// Four columns of 120 give a width of 480, so right is 530; three rows of 80 + 15, plus 38, give
// 323, so bottom is 373. The parent also requires that no reset message was printed.
TEST_F(StartupTest, StoredPreferencesAreKeptAndGiveTheFrame)
{
    EXPECT_EXIT(
        {
            setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
            setenv("XDG_CACHE_HOME", (config.Path() + "/cache").c_str(), 1);
            CHECK(DisplayServer::StartHeadless(1280, 1024) == B_OK);
            WriteSettings(config.Path(), 120, 80, 4, 3);
            BApplication::SetLaunchArguments({});
            Pictavo app;
            CheckFrame(app, BRect(50, 50, 530, 373));
            app.PostMessage('DIEN');
            app.Run();
            Finish(config);
        },
        testing::ExitedWithCode(0), Not(HasSubstr("resetting")));
}

// Every number edited to a value no grid can be drawn with: each is said once, the defaults give
// the frame and are saved.
TEST_F(StartupTest, SizesThatCannotBeDrawnAreReplacedByTheDefaults)
{
    // The four values cover both ends of int32, zero and a negative number. "system_viewer" stays
    // valid in the written file, and ExpectDefaultsSaved still counts it as the fifth setting.
    EXPECT_EXIT(
        {
            setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
            setenv("XDG_CACHE_HOME", (config.Path() + "/cache").c_str(), 1);
            CHECK(DisplayServer::StartHeadless(1280, 1024) == B_OK);
            WriteSettings(config.Path(), INT32_MIN, INT32_MAX, 0, -1);
            BApplication::SetLaunchArguments({});
            Pictavo app;
            CheckFrame(app, BRect(50, 50, 550, 548));
            ExpectDefaultsSaved(config.Path());
            app.PostMessage('DIEN');
            app.Run();
            Finish(config);
        },
        testing::ExitedWithCode(0),
        testing::AllOf(HasSubstr("\"img_width\" of -2147483648 cannot be drawn, 100 is used\n"),
                       HasSubstr("\"img_height\" of 2147483647 cannot be drawn, 100 is used\n"),
                       HasSubstr("\"imgs_per_row\" of 0 cannot be drawn, 5 is used\n"),
                       HasSubstr("\"num_of_rows\" of -1 cannot be drawn, 4 is used\n"),
                       Not(HasSubstr("resetting"))));
}

// The largest values that can be drawn give a window no larger than a window may be, which the
// display makes.
TEST_F(StartupTest, TheLargestSizesGiveAWindowAsLargeAsAWindowMayBe)
{
    // 16384 times INT32_MAX does not fit in an int32, yet the expected width is exactly 16384, so
    // right is 16434. The height is not limited: 1 * (1 + 15) + 38 = 54, so bottom is 104.
    EXPECT_EXIT(
        {
            setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
            setenv("XDG_CACHE_HOME", (config.Path() + "/cache").c_str(), 1);
            CHECK(DisplayServer::StartHeadless(1280, 1024) == B_OK);
            WriteSettings(config.Path(), 16384, 1, INT32_MAX, 1);
            BApplication::SetLaunchArguments({});
            Pictavo app;
            CheckFrame(app, BRect(50, 50, 16434, 104));
            ThumbWindow* browser = nullptr;
            for (BLooper* looper : BLooper::AllLoopers()) {
                // The list holds loopers of different kinds, and the cast picks out the browser
                // window. Its nonzero WindowId is then taken as the sign that the display made a
                // window of this size.
                if (ThumbWindow* found = dynamic_cast<ThumbWindow*>(looper); found != nullptr)
                    browser = found;
            }
            CHECK(browser != nullptr && browser->WindowId() != 0);
            app.PostMessage('DIEN');
            app.Run();
            Finish(config);
        },
        testing::ExitedWithCode(0), Not(HasSubstr("cannot be drawn")));
}

// The file has 13 bytes with a zero among them, so its length is passed as a number; strlen would
// stop at 5. Everything checked here happens in the constructor, so the child finishes without
// entering Run.
TEST_F(StartupTest, DamagedSettingsAreRepairedWithTheDefaults)
{
    EXPECT_EXIT(
        {
            setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
            setenv("XDG_CACHE_HOME", (config.Path() + "/cache").c_str(), 1);
            CHECK(DisplayServer::StartHeadless(1280, 1024) == B_OK);
            std::string folder = config.Path() + "/Pictavo";
            CHECK(mkdir(folder.c_str(), 0755) == 0);
            int fd = open((folder + "/Pictavo.settings").c_str(), O_WRONLY | O_CREAT, 0644);
            CHECK(write(fd, "PvGM\x01\x00garbage", 13) == 13);
            close(fd);
            BApplication::SetLaunchArguments({});
            Pictavo app;
            CheckFrame(app, BRect(50, 50, 550, 548));
            ExpectDefaultsSaved(config.Path());
            Finish(config);
        },
        testing::ExitedWithCode(0), HasSubstr(kResetHeight));
}

// Using a file as the parent folder makes creation fail even for root, which permission bits would
// not. Nothing can be saved, so only the frame and a normal run to the end are checked. The cache
// folder stays usable.
TEST_F(StartupTest, AnUnwritableSettingsFolderLeavesTheDefaultsInMemory)
{
    EXPECT_EXIT(
        {
            // A regular file where the settings folder should be: nothing can be created below it.
            std::string blocker = config.Path() + "/file";
            close(open(blocker.c_str(), O_WRONLY | O_CREAT, 0644));
            setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
            setenv("XDG_CACHE_HOME", (config.Path() + "/cache").c_str(), 1);
            CHECK(DisplayServer::StartHeadless(1280, 1024) == B_OK);
            BApplication::SetLaunchArguments({});
            Pictavo app;
            CheckFrame(app, BRect(50, 50, 550, 548));
            app.PostMessage('DIEN');
            app.Run();
            Finish(config);
        },
        testing::ExitedWithCode(0), HasSubstr(kResetHeight));
}

// The first folder holds one picture and the second two, so a "thumb_view1" would mean that the
// second folder was shown as well or instead. The space in the first name checks that such a path
// arrives whole.
TEST_F(StartupTest, AFolderGivenAtLaunchIsShownOnceTheApplicationIsReady)
{
    EXPECT_EXIT(
        {
            setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
            setenv("XDG_CACHE_HOME", (config.Path() + "/cache").c_str(), 1);
            CHECK(DisplayServer::StartHeadless(1280, 1024) == B_OK);
            std::string first = config.Path() + "/first folder";
            std::string second = config.Path() + "/second";
            mkdir(first.c_str(), 0755);
            mkdir(second.c_str(), 0755);
            WriteImage(first + "/one.bmp");
            WriteImage(second + "/a.bmp");
            WriteImage(second + "/b.bmp");
            // Several refs: only the first is shown. A name that is not there is reported.
            BApplication::SetLaunchArguments({first, second, config.Path() + "/missing"});
            Pictavo app;
            RunUntilIdle(&app, {"thumb_view0"}, {"thumb_view1"});
            Finish(config);
        },
        testing::ExitedWithCode(0), HasSubstr("/missing: No such file or directory"));
}

// The second folder has three pictures, giving "thumb_view0" to "thumb_view2". Had the first
// folder's picture stayed in the grid, or the repeated request added to it, there would be a
// "thumb_view3". All messages are queued before Run, in the order in which they are to be handled.
// Standard error is left open here, because the scans are counted from standard output inside the
// child.
TEST_F(StartupTest, TheHubTurnsEveryFolderMessageIntoOneRequest)
{
    EXPECT_EXIT(
        {
            setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
            setenv("XDG_CACHE_HOME", (config.Path() + "/cache").c_str(), 1);
            CHECK(DisplayServer::StartHeadless(1280, 1024) == B_OK);
            std::string one = config.Path() + "/one";
            std::string two = config.Path() + "/two";
            mkdir(one.c_str(), 0755);
            mkdir(two.c_str(), 0755);
            WriteImage(one + "/a.bmp");
            for (const char* name : {"/a.bmp", "/b.bmp", "/c.bmp"})
                WriteImage(two + name);
            BApplication::SetLaunchArguments({});
            Pictavo app;
            // Posted at once, perhaps before the loader is there: a request made then is held
            // for it. Each folder message clears the grid and shows its folder.
            BMessage first('SDIR');
            entry_ref ref_one(one.c_str());
            first.AddRef("refs", &ref_one);
            app.PostMessage(&first);
            BMessage key(B_KEY_DOWN);
            key.AddString("bytes", "a");
            app.PostMessage(&key); // consumed with no effect
            BMessage dropped('SDIR');
            entry_ref ref_two(two.c_str());
            dropped.AddRef("refs", &ref_two);
            dropped.AddInt32("buttons", 1); // a dropped message keeps its other fields
            app.PostMessage(&dropped);
            app.PostMessage('SDIR'); // no refs: the folder last requested again
            testing::internal::CaptureStdout();
            RunUntilIdle(&app, {"thumb_view2"}, {"thumb_view3"});
            std::string printed = testing::internal::GetCapturedStdout();
            // Requests held for a loader that is not there yet give way to the latest, so one to
            // three scans ran, each to its normal end; the last showed the second folder.
            CHECK(printed == "\nentry not found\n" || printed == "\nentry not found\n\nentry not found\n"
                  || printed == "\nentry not found\n\nentry not found\n\nentry not found\n");
            Finish(config);
        },
        testing::ExitedWithCode(0), testing::_);
}

} // namespace
