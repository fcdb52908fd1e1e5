#include "app/Pictavo.h"
#include "browser/ThumbWindow.h"
#include "bubble/BubbleHelper.h"
#include "loader/DecodeAhead.h"
#include "loader/thumbloadHandler.h"
#include "settings/SettingsFile.h"
#include "viewer/ImageView.h"
#include "viewer/ImageWindow.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/app/Roster.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/PopUpMenu.h"
#include "platform/interface/ScrollBar.h"
#include "platform/interface/StringView.h"
#include "platform/storage/Node.h"
#include "platform/support/Autolock.h"
#include "platform/translation/DecodeBudget.h"
#include "platform/translation/TranslationUtils.h"

#include "tests/AppThread.h"
#include "tests/FolderOrder.h"
#include "tests/HeadlessEnvironment.h"
#include "tests/SolidBmp.h"
#include "tests/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The whole program on the headless display: the real application object, browser window and
// loader, fed folder requests as the panel or a drop would send them. One application serves
// every test (the preference store and the bubble helper are made once per process); each folder
// request clears the grid first, so no test sees another's thumbnails.

namespace {

constexpr bigtime_t kIdle = 60000000;

void SavePreferences(bool system_viewer)
{
    SettingsFile settings("Pictavo.settings", "Pictavo", B_USER_SETTINGS_DIRECTORY);
    settings.AddInt32("img_width", 100);
    settings.AddInt32("img_height", 100);
    settings.AddInt32("imgs_per_row", 5);
    settings.AddInt32("num_of_rows", 4);
    settings.AddBool("system_viewer", system_viewer);
    ASSERT_EQ(settings.Save(), B_OK);
}

class Environment : public testing::Environment {
public:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
        setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1); // thumbnails made here stay here
        SavePreferences(false);
        ASSERT_EQ(DisplayServer::StartHeadless(1024, 768), B_OK);
        BApplication::SetLaunchArguments({});
        runner = std::make_unique<AppThread<Pictavo>>();
        ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
        ASSERT_NE(window, nullptr); // the loader thread has run
    }
    void TearDown() override
    {
        runner.reset(); // quits the application and waits for it
        DisplayServer::Stop();
    }

    TempDir config;
    TempDir cache;
    std::unique_ptr<AppThread<Pictavo>> runner;
};

Environment* const environment =
    static_cast<Environment*>(testing::AddGlobalTestEnvironment(new Environment));

// A 24-bit BMP of one colour.
void WriteBmp(const std::string& path, int32 width, int32 height, uint8 r = 200, uint8 g = 40, uint8 b = 40)
{
    const std::vector<uint8> data = SolidBmp(width, height, r, g, b);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// Sends the folder as the panel would, capturing what the scan prints from here on.
void PostFolder(const std::string& folder)
{
    BMessage request('SDIR');
    entry_ref ref(folder.c_str());
    request.AddRef("refs", &ref);
    testing::internal::CaptureStdout();
    be_app->PostMessage(&request);
}

// Sends the folder as the panel would and waits for the scan to end; gives back what it printed.
std::string Show(const std::string& folder)
{
    PostFolder(folder);
    EXPECT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

BRect FrameOf(const std::string& name)
{
    BAutolock lock(window);
    BView* view = window->FindView(name.c_str());
    return view != nullptr ? view->Frame() : BRect();
}

bool Exists(const std::string& name)
{
    BAutolock lock(window);
    return window->FindView(name.c_str()) != nullptr;
}

BPoint Range()
{
    BAutolock lock(window);
    BScrollBar* bar = window->FindView("thumbview")->ScrollBar(B_VERTICAL);
    float min;
    float max;
    bar->GetRange(&min, &max);
    return BPoint(min, max);
}

// Where a thumbnail is on the screen: the grid starts 40 below the window's top-left.
BPoint OnScreen(const std::string& name)
{
    BAutolock lock(window);
    BView* view = window->FindView(name.c_str());
    BRect frame = view->Frame();
    return view->Parent()->ConvertToScreen(
        BPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2));
}

std::vector<ImageWindow*> ImageWindows()
{
    std::vector<ImageWindow*> found;
    for (BLooper* looper : BLooper::AllLoopers()) {
        if (ImageWindow* image = dynamic_cast<ImageWindow*>(looper); image != nullptr)
            found.push_back(image);
    }
    return found;
}

void CloseImageWindows()
{
    std::vector<ImageWindow*> images = ImageWindows();
    const std::vector<BLooper*> closed(images.begin(), images.end());
    for (ImageWindow* image : images)
        Screen()->InjectCloseRequest(image->WindowId());
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    // A window that has quit is deleted by its own thread after its last message, a moment after the
    // loopers are idle: wait until none of them is registered any more, up to a deadline (real time,
    // whatever clock the loopers use). Only the pointers are compared: a window that is going may
    // be half destroyed.
    auto remaining = [&] {
        std::vector<BLooper*> loopers = BLooper::AllLoopers();
        return std::any_of(closed.begin(), closed.end(), [&](BLooper* window) {
            return std::find(loopers.begin(), loopers.end(), window) != loopers.end();
        });
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (remaining() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void DoubleClick(BPoint where, uint32 button = kDisplayPrimaryButton)
{
    bigtime_t t = DisplayClockNow();
    Screen()->InjectClick(where, button, 0, t);
    Screen()->InjectClick(where, button, 0, t + 100000);
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
}

TEST(Loader, ShowsTheImagesOfAFolderInItsOrderAndSkipsTheRest)
{
    TempDir folder;
    for (int i = 0; i < 7; i++)
        WriteBmp(folder / ("image " + std::to_string(i) + ".bmp"), 40 + i, 30);
    WriteText(folder / "notes.txt", "not an image\n");
    WriteText(folder / "damaged.bmp", "BM not really");
    mkdir((folder / "subfolder").c_str(), 0755);

    std::string printed = Show(folder.Path());
    EXPECT_EQ(printed, "\nentry not found\n");
    // The images in the folder's own order, numbered without gaps.
    std::vector<std::string> images;
    for (const std::string& name : FolderOrder(folder.Path())) {
        if (name.rfind("image", 0) == 0)
            images.push_back(name);
    }
    ASSERT_EQ(images.size(), 7u);
    for (size_t k = 0; k < images.size(); k++) {
        BAutolock lock(window);
        auto* label = dynamic_cast<BStringView*>(window->FindView(("name_view" + std::to_string(k)).c_str()));
        ASSERT_NE(label, nullptr) << k;
        EXPECT_EQ(label->Text(), images[k]);
        BFont font;
        label->GetFont(&font);
        EXPECT_EQ(font.Size(), 9.0f);
    }
    EXPECT_FALSE(Exists("thumb_view7"));
    EXPECT_EQ(FrameOf("name_view0"), BRect(0, 0, 99, 15));
    EXPECT_EQ(FrameOf("thumb_view0"), BRect(0, 15, 99, 114));
    EXPECT_EQ(FrameOf("name_view5"), BRect(0, 115, 99, 130));
    EXPECT_EQ(FrameOf("thumb_view5"), BRect(0, 130, 99, 229));
    EXPECT_EQ(Range(), BPoint(0, 115));
    {
        BAutolock lock(window);
        EXPECT_EQ(window->Bounds(), BRect(0, 0, 514, 498));
        BView* thumb = window->FindView("thumb_view0");
        int width = 40 + std::stoi(images[0].substr(6));
        EXPECT_EQ(std::string(help_obj->GetHelp(thumb)), images[0] + "\n" + std::to_string(width) + " x 30");
        EXPECT_STREQ(help_obj->GetHelp(window->FindView("name_view0")), help_obj->GetHelp(thumb));
    }
}

// Pictures far larger than the box are decoded only as large as the box needs: the bubble still gives
// their full size (how they look is checked with the thumbnails' proportions).
TEST(Loader, LargePicturesKeepTheirFullSize)
{
    TempDir folder;
    WriteBmp(folder / "wide.bmp", 1600, 1200, 30, 160, 60);
    WriteBmp(folder / "tall.bmp", 300, 2400, 30, 160, 60);
    EXPECT_EQ(Show(folder.Path()), "\nentry not found\n");
    std::vector<std::string> names = FolderOrder(folder.Path());
    ASSERT_EQ(names.size(), 2u);
    for (size_t k = 0; k < names.size(); k++) {
        BAutolock lock(window);
        BView* thumb = window->FindView(("thumb_view" + std::to_string(k)).c_str());
        ASSERT_NE(thumb, nullptr);
        const std::string size = names[k] == "wide.bmp" ? "1600 x 1200" : "300 x 2400";
        EXPECT_EQ(std::string(help_obj->GetHelp(thumb)), names[k] + "\n" + size);
    }
}

TEST(Loader, ARowThatIsFullGrowsTheScrollRangeEvenAtTheEnd)
{
    TempDir folder;
    for (int i = 0; i < 5; i++)
        WriteBmp(folder / ("p" + std::to_string(i) + ".bmp"), 8, 8);
    Show(folder.Path());
    EXPECT_TRUE(Exists("thumb_view4"));
    EXPECT_EQ(Range(), BPoint(0, 115));
}

// Settings edited by hand with values no grid can be drawn with, each in the file's data or only in
// its attribute: the scan uses the default instead, lays the grid out as with the defaults and says
// once which key held what. (The sanitizer build stops at an overflow on the way.)
struct HostileSize {
    const char* key;
    int32 value;
    bool in_attribute;
};

const HostileSize kHostileSizes[] = {
    {"img_width", INT32_MIN, false},    {"img_width", INT32_MIN, true},  {"img_height", INT32_MAX, false},
    {"img_height", INT32_MAX, true},    {"img_width", INT32_MAX, false}, {"img_height", INT32_MIN, true},
    {"img_width", 0, false},            {"img_height", -1, true},        {"img_width", 100000, false},
    {"imgs_per_row", INT32_MIN, false}, {"imgs_per_row", 0, true},       {"imgs_per_row", -1, false},
    {"num_of_rows", INT32_MIN, true},   {"num_of_rows", 0, false},       {"num_of_rows", -1, false},
};

// Saves the defaults, then puts value under key in the data or only in the attribute.
void SaveEdited(const char* key, int32 value, bool in_attribute)
{
    SavePreferences(false);
    SettingsFile settings("Pictavo.settings", "Pictavo", B_USER_SETTINGS_DIRECTORY);
    ASSERT_EQ(settings.Load(), B_OK);
    if (in_attribute) {
        BNode node(settings.Path());
        ASSERT_EQ(node.WriteAttr(key, B_INT32_TYPE, 0, &value, sizeof value), ssize_t(sizeof value));
    } else {
        ASSERT_EQ(settings.ReplaceInt32(key, value), B_OK);
        ASSERT_EQ(settings.Save(), B_OK);
    }
}

TEST(Loader, SizesThatCannotBeDrawnGiveTheDefaultGrid)
{
    TempDir folder;
    for (int i = 0; i < 7; i++)
        WriteBmp(folder / ("p" + std::to_string(i) + ".bmp"), 8, 8);
    for (const HostileSize& c : kHostileSizes) {
        const std::string name =
            std::string(c.key) + " " + std::to_string(c.value) + (c.in_attribute ? " (attribute)" : "");
        SaveEdited(c.key, c.value, c.in_attribute);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Show(folder.Path()), "\nentry not found\n") << name;
        const std::string printed = testing::internal::GetCapturedStderr();
        const std::string line =
            std::string("\"") + c.key + "\" of " + std::to_string(c.value) + " cannot be drawn";
        EXPECT_NE(printed.find(line), std::string::npos) << name << ": " << printed;
        EXPECT_EQ(printed.find(line), printed.rfind(line)) << name << ": said more than once";
        EXPECT_EQ(FrameOf("thumb_view0"), BRect(0, 15, 99, 114)) << name;
        EXPECT_EQ(FrameOf("thumb_view4"), BRect(400, 15, 499, 114)) << name;
        EXPECT_EQ(FrameOf("thumb_view5"), BRect(0, 130, 99, 229)) << name;
        EXPECT_EQ(Range(), BPoint(0, 115)) << name;
        BAutolock lock(window);
        EXPECT_EQ(window->Bounds(), BRect(0, 0, 514, 498)) << name;
    }
    SavePreferences(false);
}

// The largest values that can be drawn: a box 16384 wide (or high) and counts near INT32_MAX. The
// window stops at the largest side a window may have, and every thumbnail is placed.
TEST(Loader, TheLargestSizesThatCanBeDrawnAreUsedAsTheyAre)
{
    struct Large {
        int32 width, height, per_row, rows;
        BRect bounds;       // the window's
        BRect second_thumb; // where the second picture goes
    };
    const Large cases[] = {
        // One picture fills a row; the second starts the next.
        {16384, 1, INT32_MAX, 1, BRect(0, 0, 16384, 54), BRect(0, 31, 16383, 31)},
        // Rows without end, each cell 1 wide: the row runs on to the window's edge, the scroll bar's
        // 14 included.
        {1, 16384, 1, INT32_MAX, BRect(0, 0, 15, 16384), BRect(1, 15, 1, 16398)},
    };
    TempDir folder;
    for (int i = 0; i < 2; i++)
        WriteBmp(folder / ("p" + std::to_string(i) + ".bmp"), 8, 8);
    for (const Large& c : cases) {
        const std::string name = std::to_string(c.width) + " x " + std::to_string(c.height) + ", "
                                 + std::to_string(c.per_row) + " per row, " + std::to_string(c.rows)
                                 + " rows";
        {
            SettingsFile settings("Pictavo.settings", "Pictavo", B_USER_SETTINGS_DIRECTORY);
            settings.AddInt32("img_width", c.width);
            settings.AddInt32("img_height", c.height);
            settings.AddInt32("imgs_per_row", c.per_row);
            settings.AddInt32("num_of_rows", c.rows);
            settings.AddBool("system_viewer", false);
            ASSERT_EQ(settings.Save(), B_OK);
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(Show(folder.Path()), "\nentry not found\n") << name;
        EXPECT_EQ(testing::internal::GetCapturedStderr().find("cannot be drawn"), std::string::npos) << name;
        EXPECT_EQ(FrameOf("thumb_view0"), BRect(0, 15, float(c.width - 1), float(c.height + 14))) << name;
        EXPECT_EQ(FrameOf("thumb_view1"), c.second_thumb) << name;
        BAutolock lock(window);
        EXPECT_EQ(window->Bounds(), c.bounds) << name;
    }
    SavePreferences(false);
    TempDir empty;
    Show(empty.Path());
}

TEST(Loader, EmptyAndMissingFoldersEndAtOnce)
{
    TempDir folder;
    EXPECT_EQ(Show(folder.Path()), "\nentry not found\n");
    EXPECT_FALSE(Exists("thumb_view0"));
    EXPECT_EQ(Range(), BPoint(0, 0));
    EXPECT_EQ(Show(folder / "not there"), "\nentry not found\n");
    EXPECT_FALSE(Exists("thumb_view0"));
}

TEST(Loader, ClearingRemovesEveryViewAndItsHelp)
{
    TempDir folder;
    for (int i = 0; i < 12; i++)
        WriteBmp(folder / ("p" + std::to_string(i) + ".bmp"), 8, 8);
    Show(folder.Path());
    ASSERT_TRUE(Exists("thumb_view11"));
    EXPECT_EQ(Range(), BPoint(0, 230));
    std::vector<BView*> views;
    {
        BAutolock lock(window);
        for (int i = 0; i < 12; i++) {
            views.push_back(window->FindView(("thumb_view" + std::to_string(i)).c_str()));
            views.push_back(window->FindView(("name_view" + std::to_string(i)).c_str()));
        }
    }
    TempDir empty;
    EXPECT_EQ(Show(empty.Path()), "\nentry not found\n"); // nothing about missing views
    for (int i = 0; i < 12; i++) {
        EXPECT_FALSE(Exists("thumb_view" + std::to_string(i)));
        EXPECT_FALSE(Exists("name_view" + std::to_string(i)));
    }
    for (BView* view : views)
        EXPECT_EQ(help_obj->GetHelp(view), nullptr); // only the address is used, as a key
    EXPECT_EQ(Range(), BPoint(0, 0));
}

TEST(Loader, AViewGoneBeforeClearingIsReportedAndTheRestRemoved)
{
    TempDir folder;
    for (int i = 0; i < 3; i++)
        WriteBmp(folder / ("p" + std::to_string(i) + ".bmp"), 8, 8);
    Show(folder.Path());
    {
        BAutolock lock(window);
        BView* thumb = window->FindView("thumb_view1");
        thumb->RemoveSelf();
        help_obj->SetHelp(thumb, nullptr);
        delete thumb;
    }
    TempDir empty;
    EXPECT_EQ(Show(empty.Path()), "\nERROR - cannot find view\b\nentry not found\n");
    EXPECT_FALSE(Exists("name_view1"));
}

// The number of images in the folder StartLongScan makes: far more than a test waits for.
constexpr int kLongScan = 4000;

// Fills the folder with many tiny images, asks for it with standard output captured, and returns
// once the scan is under way (twenty thumbnails made).
void StartLongScan(const TempDir& folder)
{
    for (int i = 0; i < kLongScan; i++)
        WriteBmp(folder / ("p" + std::to_string(i) + ".bmp"), 4, 4);
    // An empty grid first: the twentieth thumbnail looked for below must be this scan's, not one a
    // test before left.
    TempDir empty;
    Show(empty.Path());
    PostFolder(folder.Path());
    for (int i = 0; i < 100000 && !Exists("thumb_view20"); i++)
        snooze(100);
    ASSERT_TRUE(Exists("thumb_view20"));
}

TEST(Loader, StopEndsTheScanBeforeTheNextEntry)
{
    TempDir folder;
    ASSERT_NO_FATAL_FAILURE(StartLongScan(folder));
    // Press Stop as a user would.
    BMessage stop('STOP');
    window->PostMessage(&stop);
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, ""); // a stopped scan prints nothing
    EXPECT_FALSE(Exists("thumb_view" + std::to_string(kLongScan - 1)));
    EXPECT_TRUE(window->StopRequested());
}

TEST(Viewer, ThumbnailsKeepTheirProportionsOnGrey)
{
    // The box is at (0, 55) in the window; a pixel inside the scaled picture and one in the grey
    // below it.
    struct ScaleCase {
        int32 width;
        int32 height;
        BPoint in_picture;
        BPoint below;
    };
    const ScaleCase cases[] = {
        // 640 x 480 (bounds 639 x 479): factor 6.39, drawn into (0, 0, 100, 74.96).
        {640, 480, BPoint(50, 30), BPoint(50, 90)},
        // 50 x 20 (bounds 49 x 19): factor 0.49, enlarged into (0, 0, 100, 38.78).
        {50, 20, BPoint(90, 30), BPoint(90, 50)},
        // Decoded only as large as the box needs, and fitted by their full size all the same.
        {1600, 1200, BPoint(50, 30), BPoint(50, 90)},
        {300, 2400, BPoint(5, 50), BPoint(50, 50)}, // factor 23.99: 13 pixels wide
    };
    for (const ScaleCase& c : cases) {
        TempDir folder;
        WriteBmp(folder / "picture.bmp", c.width, c.height, 0, 0, 255);
        Show(folder.Path());
        WindowPixels pixels;
        ASSERT_TRUE(Screen()->ReadPixels(window->WindowId(), &pixels));
        EXPECT_EQ(pixels.At(int32(c.in_picture.x), 55 + int32(c.in_picture.y)), 0xff0000ffu) << c.width;
        EXPECT_EQ(pixels.At(int32(c.below.x), 55 + int32(c.below.y)), 0xffd2d2d2u) << c.width;
    }
}

// Each image view writes "name: " and its name on standard error as it is made: the grid's in the order
// of the thumbnails, and a name of any length whole.
TEST(Viewer, EveryImageViewWritesItsNameOnStandardErrorAsItIsMade)
{
    TempDir folder;
    for (int i = 0; i < 7; i++)
        WriteBmp(folder / ("p" + std::to_string(i) + ".bmp"), 8, 8);
    std::ofstream(folder / "notes.txt") << "no picture";
    testing::internal::CaptureStderr();
    Show(folder.Path());
    std::string lines;
    {
        std::istringstream printed(testing::internal::GetCapturedStderr());
        for (std::string line; std::getline(printed, line);) {
            if (line.rfind("name: ", 0) == 0)
                lines += line + "\n";
        }
    }
    std::string expected;
    for (int i = 0; i < 7; i++)
        expected += "name: thumb_view" + std::to_string(i) + "\n";
    EXPECT_EQ(lines, expected);

    for (const std::string& name : {std::string(), std::string("myimage"), std::string(300, 'n')}) {
        testing::internal::CaptureStderr();
        delete new ImageView(BRect(0, 0, 9, 9), name.c_str(), B_FOLLOW_NONE, B_WILL_DRAW, nullptr, "/none",
                             false);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "name: " + name + "\n") << name.size();
    }
}

TEST(Viewer, ADoubleClickOpensTheImageOnceAndFitsItToTheScreen)
{
    struct FitCase {
        int32 width;
        int32 height;
        BRect expected;
    };
    const FitCase cases[] = {
        // Too large both ways on 1024 x 768: factor max(1999 / 973, 1599 / 717) = 2.2301.
        {2000, 1600, BRect(0, 0, 896.36f, 717)},
        {2000, 500, BRect(0, 0, 1999, 499)},
        {300, 200, BRect(0, 0, 299, 199)},
    };
    for (const FitCase& c : cases) {
        TempDir folder;
        std::string file = folder / "picture.bmp";
        WriteBmp(file, c.width, c.height);
        Show(folder.Path());
        BPoint thumb = OnScreen("thumb_view0");
        DoubleClick(thumb);
        Screen()->InjectClick(thumb, kDisplayPrimaryButton, 0, DisplayClockNow() + 200000); // a third press
        ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
        std::vector<ImageWindow*> images = ImageWindows();
        ASSERT_EQ(images.size(), 1u) << c.width << " x " << c.height;
        {
            BAutolock lock(images[0]);
            EXPECT_STREQ(images[0]->Title(), file.c_str());
            EXPECT_EQ(images[0]->Frame().LeftTop(), BPoint(15, 25));
            EXPECT_NEAR(images[0]->Bounds().Width(), c.expected.Width(), 0.01);
            EXPECT_NEAR(images[0]->Bounds().Height(), c.expected.Height(), 0.01);
            HeadlessWindowInfo info;
            ASSERT_TRUE(Screen()->GetWindowInfo(images[0]->WindowId(), &info));
            EXPECT_TRUE(info.visible);
        }
        // Again while it is open: the same window comes to the front.
        DoubleClick(thumb);
        EXPECT_EQ(ImageWindows().size(), 1u);
        CloseImageWindows();
        EXPECT_TRUE(ImageWindows().empty());
        // Closed, it opens anew.
        DoubleClick(thumb);
        EXPECT_EQ(ImageWindows().size(), 1u);
        CloseImageWindows();
    }
}

// A picture of a few pixels opens a window of the least size, the picture at its own size in the
// middle on grey, and the user cannot make it smaller; Escape closes it, as "Close" does.
TEST(Viewer, ATinyPictureGetsTheLeastWindowAndEscapeClosesIt)
{
    TempDir folder;
    WriteBmp(folder / "dot.bmp", 1, 1, 0, 0, 255);
    Show(folder.Path());
    DoubleClick(OnScreen("thumb_view0"));
    std::vector<ImageWindow*> images = ImageWindows();
    ASSERT_EQ(images.size(), 1u);
    const WindowId id = images[0]->WindowId();
    {
        BAutolock lock(images[0]);
        EXPECT_EQ(images[0]->Frame(), BRect(15, 25, 78, 88));
        EXPECT_EQ(images[0]->FindView("myimage")->Frame(), BRect(0, 0, 63, 63));
    }
    WindowPixels pixels;
    ASSERT_TRUE(Screen()->ReadPixels(id, &pixels));
    ASSERT_EQ(pixels.width, ImageWindow::kMinimumSide);
    ASSERT_EQ(pixels.height, ImageWindow::kMinimumSide);
    EXPECT_EQ(pixels.At(31, 31), 0xff0000ffu); // the picture, in the middle
    for (BPoint grey : {BPoint(0, 0), BPoint(30, 31), BPoint(32, 31), BPoint(63, 63)})
        EXPECT_EQ(pixels.At(int32(grey.x), int32(grey.y)), 0xffd2d2d2u) << grey.x << ", " << grey.y;

    // The window manager is asked for less and gives the least.
    Screen()->InjectFrame(id, BRect(15, 25, 24, 34));
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    {
        BAutolock lock(images[0]);
        EXPECT_EQ(images[0]->Bounds(), BRect(0, 0, 63, 63));
    }

    // Escape with Control held is no close; Escape alone is.
    Screen()->InjectKeyDown("\x1b", 0, B_COMMAND_KEY);
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    EXPECT_EQ(ImageWindows().size(), 1u);
    Screen()->InjectKeyDown("\x1b");
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    EXPECT_TRUE(ImageWindows().empty());
    // Closed, the thumbnail opens it anew.
    DoubleClick(OnScreen("thumb_view0"));
    EXPECT_EQ(ImageWindows().size(), 1u);
    CloseImageWindows();
}

TEST(Viewer, ClearingTheGridWhileImagesAreOpenLeavesThemWorking)
{
    TempDir folder;
    WriteBmp(folder / "a.bmp", 64, 48);
    WriteBmp(folder / "b.bmp", 64, 48);
    Show(folder.Path());
    DoubleClick(OnScreen("thumb_view0"));
    DoubleClick(OnScreen("thumb_view1"));
    ASSERT_EQ(ImageWindows().size(), 2u);
    TempDir other;
    WriteBmp(other / "c.bmp", 10, 10);
    Show(other.Path()); // the thumbnails that opened them are deleted
    EXPECT_EQ(ImageWindows().size(), 2u);
    CloseImageWindows(); // they tell a thumbnail that is gone: nothing happens
    EXPECT_TRUE(ImageWindows().empty());
    DoubleClick(OnScreen("thumb_view0"));
    EXPECT_EQ(ImageWindows().size(), 1u);
    CloseImageWindows();
}

// The keys step an image window through the grid in its order, the window placed and sized as if
// opened from each thumbnail; it belongs to the thumbnail it shows, and a thumbnail with a window of
// its own has that one raised instead.
TEST(Viewer, TheKeysStepTheImageWindowThroughTheGrid)
{
    struct Picture {
        const char* name;
        int32 width;
        int32 height;
        BRect bounds; // the window's, on the 1024 x 768 screen
    };
    const Picture pictures[] = {
        {"a.bmp", 300, 200, BRect(0, 0, 299, 199)},
        {"b.bmp", 2000, 1600, BRect(0, 0, 896.36f, 717)},
        {"c.bmp", 20, 10, BRect(0, 0, 63, 63)},
        {"d.bmp", 100, 80, BRect(0, 0, 99, 79)},
    };
    TempDir folder;
    for (const Picture& p : pictures)
        WriteBmp(folder / p.name, p.width, p.height);
    Show(folder.Path());
    const std::vector<std::string> order = FolderOrder(folder.Path());
    ASSERT_EQ(order.size(), 4u);
    auto expect_shows = [&](ImageWindow* image, size_t index) {
        BAutolock lock(image);
        const std::string file = folder / order[index];
        EXPECT_STREQ(image->Title(), file.c_str());
        const Picture* p = nullptr;
        for (const Picture& candidate : pictures)
            if (order[index] == candidate.name)
                p = &candidate;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(image->Frame().LeftTop(), BPoint(15, 25)) << file;
        EXPECT_NEAR(image->Bounds().Width(), p->bounds.Width(), 0.01) << file;
        EXPECT_NEAR(image->Bounds().Height(), p->bounds.Height(), 0.01) << file;
        BView* view = image->FindView("myimage");
        ASSERT_NE(view, nullptr);
        EXPECT_NEAR(view->Bounds().Width(), image->Bounds().Width(), 0.01) << file;
        EXPECT_NEAR(view->Bounds().Height(), image->Bounds().Height(), 0.01) << file;
    };
    auto key = [](const char* bytes) {
        Screen()->InjectKeyDown(bytes);
        ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    };

    DoubleClick(OnScreen("thumb_view0"));
    std::vector<ImageWindow*> images = ImageWindows();
    ASSERT_EQ(images.size(), 1u);
    ImageWindow* image = images[0];
    expect_shows(image, 0);
    // Every next and every previous key, and nothing past the ends.
    const struct {
        const char* bytes;
        size_t shows;
    } steps[] = {
        {"\x1c", 0},                                   // Left at the first: nothing
        {"\x1d", 1}, {" ", 2}, {"\x0c", 3}, {"\x1d", 3}, // Right, Space, Page Down; Right at the last
        {"\x1c", 2}, {"\x08", 1}, {"\x0b", 0},        // Left, Backspace, Page Up
        {"\x04", 3}, {"\x04", 3}, {"\x01", 0},        // End, End again, Home
        {"\x1d", 1},
    };
    for (const auto& step : steps) {
        key(step.bytes);
        ASSERT_EQ(ImageWindows().size(), 1u);
        expect_shows(image, step.shows);
    }
    // Keys pressed faster than the window changes pictures are each a step from the picture before.
    Screen()->InjectKeyDown("\x1d");
    Screen()->InjectKeyDown("\x1d");
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    expect_shows(image, 3);
    Screen()->InjectKeyDown("\x1c");
    Screen()->InjectKeyDown("\x1c");
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    expect_shows(image, 1);
    // With a modifier a key is no step.
    Screen()->InjectKeyDown("\x1d", 0, B_CONTROL_KEY);
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    expect_shows(image, 1);

    // The window now belongs to the second thumbnail, which raises it; the first opens a new one.
    DoubleClick(OnScreen("thumb_view1"));
    ASSERT_EQ(ImageWindows().size(), 1u);
    DoubleClick(OnScreen("thumb_view0"));
    images = ImageWindows();
    ASSERT_EQ(images.size(), 2u);
    ImageWindow* first = images[0] == image ? images[1] : images[0];
    expect_shows(first, 0);
    // From the second, Left reaches the first, which has its own window: that one is raised and the
    // second keeps its picture.
    DoubleClick(OnScreen("thumb_view1"));
    {
        BAutolock lock(image);
        EXPECT_TRUE(image->IsActive());
    }
    key("\x1c");
    ASSERT_EQ(ImageWindows().size(), 2u);
    expect_shows(image, 1);
    expect_shows(first, 0);
    {
        BAutolock lock(first);
        EXPECT_TRUE(first->IsActive());
    }
    // Closed, the stepped window's thumbnail opens a new one with its picture. The presses come a second
    // after the last ones on that thumbnail, so they start a new double click.
    CloseImageWindows();
    const bigtime_t later = DisplayClockNow() + 1000000;
    Screen()->InjectClick(OnScreen("thumb_view1"), kDisplayPrimaryButton, 0, later);
    Screen()->InjectClick(OnScreen("thumb_view1"), kDisplayPrimaryButton, 0, later + 100000);
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    images = ImageWindows();
    ASSERT_EQ(images.size(), 1u);
    expect_shows(images[0], 1);

    // Once the grid shows another folder the keys do nothing and the window keeps its picture.
    TempDir other;
    WriteBmp(other / "e.bmp", 30, 30);
    Show(other.Path());
    key("\x1d");
    key("\x01");
    ASSERT_EQ(ImageWindows().size(), 1u);
    expect_shows(images[0], 1);
    CloseImageWindows();
}

// A checkerboard of single pixels in two colours, which any reduction turns into their mean.
void WriteCheckerboard(const std::string& path, int32 width, int32 height)
{
    std::vector<uint8> data = SolidBmp(width, height, 0, 0, 0);
    const size_t row = (size_t(width) * 3 + 3) & ~size_t(3);
    for (int32 y = 0; y < height; y++) {
        for (int32 x = 0; x < width; x++) {
            if ((x + y) % 2 == 0)
                data[54 + size_t(y) * row + size_t(x) * 3 + 1] = 255; // green; BMP rows bottom-up
        }
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// A picture too large for the screen is shown from a decode as large as its fitted window; made as
// large as the picture, the window shows it pixel for pixel, decoded again in full.
TEST(Viewer, AFittedPictureIsDecodedAgainInFullWhenTheWindowGrows)
{
    TempDir folder;
    WriteCheckerboard(folder / "board.bmp", 2000, 1600);
    Show(folder.Path());
    DoubleClick(OnScreen("thumb_view0"));
    std::vector<ImageWindow*> images = ImageWindows();
    ASSERT_EQ(images.size(), 1u);
    const WindowId id = images[0]->WindowId();
    WindowPixels pixels;
    ASSERT_TRUE(Screen()->ReadPixels(id, &pixels));
    ASSERT_EQ(pixels.width, 897);
    // Fitted, the single pixels are gone: neither colour is seen in full.
    const uint32 centre = pixels.At(448, 358);
    EXPECT_NE(centre, 0xff00ff00u);
    EXPECT_NE(centre, 0xff000000u);

    Screen()->InjectFrame(id, BRect(15, 25, 15 + 1999, 25 + 1599));
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    ASSERT_TRUE(Screen()->ReadPixels(id, &pixels));
    ASSERT_EQ(pixels.width, 2000);
    ASSERT_EQ(pixels.height, 1600);
    int32 wrong = 0;
    for (int32 y = 0; y < 1600; y += 7) {
        for (int32 x = 0; x < 2000; x += 3) {
            // Row y from the top is the file's row 1599 - y.
            const bool green = (x + (1599 - y)) % 2 == 0;
            wrong += pixels.At(x, y) != (green ? 0xff00ff00u : 0xff000000u);
        }
    }
    EXPECT_EQ(wrong, 0);
    CloseImageWindows();
}

void WriteCoordinates(const std::string& path, int32 width, int32 height)
{
    const std::vector<uint8> data = CoordinateBmp(width, height);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// 1 shows the picture at actual size, its middle in the window's; the arrows, a drag with the primary
// button and the wheel move it, never past its edges; 0 fits it to the window again. The menu offers
// the same after "Close".
TEST(Viewer, ActualSizeShowsThePicturePixelForPixelAndMovesIt)
{
    {
        std::unique_ptr<BPopUpMenu> menu(ImageView::NewFullSizeMenu());
        ASSERT_EQ(menu->CountItems(), 3);
        EXPECT_STREQ(menu->ItemAt(0)->Label(), "Close");
        EXPECT_STREQ(menu->ItemAt(1)->Label(), "Actual Size");
        EXPECT_STREQ(menu->ItemAt(2)->Label(), "Fit to Screen");
    }
    TempDir folder;
    WriteCoordinates(folder / "grid.bmp", 2000, 1600);
    Show(folder.Path());
    DoubleClick(OnScreen("thumb_view0"));
    std::vector<ImageWindow*> images = ImageWindows();
    ASSERT_EQ(images.size(), 1u);
    const WindowId id = images[0]->WindowId();
    // Which picture pixel the window's top-left shows, when every pixel shown is the picture's at that
    // offset; (-1, -1) otherwise.
    auto shown_offset = [&] {
        WindowPixels pixels;
        if (!Screen()->ReadPixels(id, &pixels))
            return BPoint(-1, -1);
        const uint32 c = pixels.At(0, 0);
        const int32 x0 = int32((c >> 16) & 0xff) + int32((c & 0xff) / 16) * 256;
        const int32 y0 = int32((c >> 8) & 0xff) + int32((c & 0xff) % 16) * 256;
        for (int32 y = 0; y < pixels.height; y += 5) {
            for (int32 x = 0; x < pixels.width; x += 3) {
                if (pixels.At(x, y) != CoordinateColour(x0 + x, y0 + y))
                    return BPoint(-1, -1);
            }
        }
        return BPoint(float(x0), float(y0));
    };
    EXPECT_EQ(shown_offset(), BPoint(-1, -1)); // fitted, it is reduced
    auto key = [](const char* bytes) {
        Screen()->InjectKeyDown(bytes);
        ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    };
    key("1");
    // The 897 x 718 window shows the picture's middle: (1999 - 896.36) / 2 and (1599 - 717) / 2.
    EXPECT_EQ(shown_offset(), BPoint(551, 441));
    key("\x1d"); // Right moves the picture instead of stepping
    key("\x1f"); // Down
    EXPECT_EQ(shown_offset(), BPoint(591, 481));
    key("\x1c");
    key("\x1e");
    EXPECT_EQ(shown_offset(), BPoint(551, 441));
    // Dragged 100 left and 50 up, the picture shows 100 more of its right and 50 more of its bottom.
    const BPoint at(15 + 400, 25 + 300);
    Screen()->InjectMouseDown(at, kDisplayPrimaryButton);
    Screen()->InjectMouseMoved(at + BPoint(-60, -20));
    Screen()->InjectMouseMoved(at + BPoint(-100, -50));
    Screen()->InjectMouseUp(at + BPoint(-100, -50), kDisplayPrimaryButton);
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    EXPECT_EQ(shown_offset(), BPoint(651, 491));
    // Moving the pointer with no button held moves nothing.
    Screen()->InjectMouseMoved(at);
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    EXPECT_EQ(shown_offset(), BPoint(651, 491));
    // Three notches down scroll it.
    Screen()->InjectWheel(at, 0, 3);
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    EXPECT_EQ(shown_offset(), BPoint(651, 611));
    // Never past the edges: far to the bottom right shows its last pixels.
    Screen()->InjectMouseDown(at, kDisplayPrimaryButton);
    Screen()->InjectMouseMoved(at + BPoint(-5000, -5000));
    Screen()->InjectMouseUp(at + BPoint(-5000, -5000), kDisplayPrimaryButton);
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    EXPECT_EQ(shown_offset(), BPoint(1999 - 896, 1599 - 717));
    // The window made larger keeps actual size.
    Screen()->InjectFrame(id, BRect(15, 25, 15 + 999, 25 + 799));
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    EXPECT_EQ(shown_offset(), BPoint(1999 - 999, 1599 - 799));

    key("0");
    EXPECT_EQ(shown_offset(), BPoint(-1, -1));
    {
        BAutolock lock(images[0]);
        EXPECT_EQ(images[0]->FindView("myimage")->Bounds(), images[0]->Bounds());
    }
    // The menu's message does as the key.
    images[0]->PostMessage(ImageWindow::kActualSize);
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    EXPECT_NE(shown_offset(), BPoint(-1, -1));
    images[0]->PostMessage(ImageWindow::kFitToScreen);
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    EXPECT_EQ(shown_offset(), BPoint(-1, -1));
    CloseImageWindows();
}

TEST(Viewer, TheSystemViewerGetsThePathAsOneArgument)
{
    TempDir folder;
    std::string name = "-odd name 'with' \"quotes\".bmp";
    WriteBmp(folder / name, 16, 16);
    std::string record = folder / "arguments";
    std::string script = folder / "opener";
    WriteText(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record
                          + ".tmp'\nmv '" + record + ".tmp' '" + record + "'\n");
    chmod(script.c_str(), 0755);
    BRoster::SetOpenCommand(script.c_str());
    SavePreferences(true);
    Show(folder.Path());
    std::string thumb;
    for (int i = 0; i < 3 && thumb.empty(); i++) {
        BAutolock lock(window);
        if (auto* label =
                dynamic_cast<BStringView*>(window->FindView(("name_view" + std::to_string(i)).c_str()));
            label != nullptr && label->Text() == name)
            thumb = "thumb_view" + std::to_string(i);
    }
    ASSERT_FALSE(thumb.empty());
    DoubleClick(OnScreen(thumb));
    struct stat st;
    for (int i = 0; i < 100000 && stat(record.c_str(), &st) != 0; i++)
        snooze(100); // the opener runs detached
    std::ifstream in(record);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::string>{folder / name});
    EXPECT_TRUE(ImageWindows().empty());
    SavePreferences(false);
    BRoster::SetOpenCommand(nullptr);
}

TEST(Viewer, AFolderDroppedOnAThumbnailIsShown)
{
    TempDir first;
    WriteBmp(first / "one.bmp", 8, 8);
    TempDir second;
    WriteBmp(second / "two.bmp", 8, 8);
    WriteBmp(second / "three.bmp", 8, 8);
    Show(first.Path());
    testing::internal::CaptureStdout();
    Screen()->InjectDrop(OnScreen("thumb_view0"), {second.Path()});
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Exists("thumb_view1")); // the second folder's two images
    // A file dropped does nothing.
    Screen()->InjectDrop(OnScreen("thumb_view0"), {second / "two.bmp"});
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    EXPECT_TRUE(Exists("thumb_view1"));
}

} // namespace

namespace {

TEST(Loader, AFolderDroppedDuringAScanStopsItAndIsShownNext)
{
    TempDir next;
    WriteBmp(next / "only.bmp", 8, 8);
    TempDir big;
    ASSERT_NO_FATAL_FAILURE(StartLongScan(big));
    // Dropped on the button bar (handed to it as the window does, without waiting behind the
    // display server's queue of redraws): the running scan stops at its next entry, the grid is
    // cleared and the dropped folder shown.
    BMessage drop(B_SIMPLE_DATA);
    entry_ref dropped(next.Path().c_str());
    drop.AddRef("refs", &dropped);
    {
        BAutolock lock(window);
        window->PostMessage(&drop, window->FindView("control_view"));
    }
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "\nentry not found\n"); // only the second scan ran to its end
    EXPECT_TRUE(Exists("thumb_view0"));
    EXPECT_FALSE(Exists("thumb_view1"));
}

TEST(Viewer, MenusAndButtonsOfTheThumbnailAndTheFullSizePicture)
{
    TempDir folder;
    WriteBmp(folder / "picture.bmp", 64, 48);
    Show(folder.Path());
    BPoint thumb = OnScreen("thumb_view0");
    // Both buttons at once, twice: nothing opens.
    bigtime_t t = DisplayClockNow();
    Screen()->InjectClick(thumb, kDisplayPrimaryButton | kDisplaySecondaryButton, 0, t);
    Screen()->InjectClick(thumb, kDisplayPrimaryButton | kDisplaySecondaryButton, 0, t + 100000);
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    EXPECT_TRUE(ImageWindows().empty());

    // The secondary button opens the menu; choosing "Load" opens the image. The menu runs inside
    // the window's thread, so the choice is made from here while it is open.
    Screen()->InjectMouseDown(thumb, kDisplaySecondaryButton);
    Screen()->InjectMouseUp(thumb, kDisplaySecondaryButton);
    for (int i = 0; i < 100000 && Screen()->WindowAt(thumb + BPoint(10, 10)) == window->WindowId(); i++)
        snooze(100); // the menu window comes up under the point
    Screen()->InjectClick(thumb + BPoint(10, 10));
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    std::vector<ImageWindow*> images = ImageWindows();
    ASSERT_EQ(images.size(), 1u);

    // In the full-size picture a double click changes nothing, and a folder dropped on it is shown
    // in the browser window while the image window stays open.
    BPoint picture;
    {
        BAutolock lock(images[0]);
        picture = images[0]->ConvertToScreen(BPoint(20, 20));
    }
    DoubleClick(picture);
    EXPECT_EQ(ImageWindows().size(), 1u);
    TempDir other;
    WriteBmp(other / "a.bmp", 8, 8);
    WriteBmp(other / "b.bmp", 8, 8);
    testing::internal::CaptureStdout();
    Screen()->InjectDrop(picture, {other.Path()});
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Exists("thumb_view1"));
    EXPECT_EQ(ImageWindows().size(), 1u);

    // Its menu's "Close" closes it.
    Screen()->InjectMouseDown(picture, kDisplaySecondaryButton);
    Screen()->InjectMouseUp(picture, kDisplaySecondaryButton);
    for (int i = 0; i < 100000 && Screen()->WindowAt(picture + BPoint(10, 10)) == images[0]->WindowId(); i++)
        snooze(100);
    Screen()->InjectClick(picture + BPoint(10, 10));
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    EXPECT_TRUE(ImageWindows().empty());
}

// The grid's cells as the window shows them at the moment: for each thumbnail on screen, whether a point a
// quarter into its box shows the grid's grey, and the colour there.
std::vector<std::pair<int32, uint32>> VisibleCells(int32 thumbnails)
{
    float top = 0;
    float bottom = 0;
    {
        BAutolock lock(window);
        BRect bounds = window->FindView("thumbview")->Bounds();
        top = bounds.top;
        bottom = bounds.bottom;
    }
    WindowPixels pixels;
    std::vector<std::pair<int32, uint32>> cells;
    if (!Screen()->ReadPixels(window->WindowId(), &pixels))
        return cells;
    for (int32 k = 0; k < thumbnails; k++) {
        const int32 y = (k / 5) * 115 + 15 + 25;
        if (y < int32(top) || y > int32(bottom))
            continue;
        cells.push_back({k, pixels.At((k % 5) * 100 + 25, 40 + y - int32(top))});
    }
    return cells;
}

void ScrollTo(float value)
{
    BAutolock lock(window);
    window->FindView("thumbview")->ScrollBar(B_VERTICAL)->SetValue(value);
}

// More thumbnails than the display copies kept in memory: the first ones' copies are dropped while the
// scan goes on, and scrolling back has them made again from their files, except where the file has gone
// or changed since, whose cell keeps its place and shows the grid's grey.
TEST(Viewer, ThumbnailsScrolledBackToAreDrawnAgainUnlessTheirFileChanged)
{
    TempDir folder;
    constexpr int32 kCount = 2000; // 64 MiB of copies hold some 1,600 at 100 x 100
    for (int32 i = 0; i < kCount; i++) {
        char name[32];
        snprintf(name, sizeof(name), "p%05d.bmp", int(i));
        WriteBmp(folder / name, 8, 8, 0, 0, 255);
    }
    testing::internal::CaptureStderr(); // a line per image view
    Show(folder.Path());
    testing::internal::GetCapturedStderr();
    const std::vector<std::string> order = FolderOrder(folder.Path());
    ASSERT_EQ(order.size(), size_t(kCount));
    ASSERT_TRUE(Exists("thumb_view" + std::to_string(kCount - 1)));

    // Thumbnail 3's file goes, thumbnail 4's is written again with another picture.
    ASSERT_EQ(unlink((folder / order[3]).c_str()), 0);
    WriteBmp(folder / order[4], 8, 8, 0, 255, 0);
    struct stat st;
    ASSERT_EQ(stat((folder / order[4]).c_str(), &st), 0);
    struct timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 10, 0}}; // changed, whatever the clock
    ASSERT_EQ(utimensat(AT_FDCWD, (folder / order[4]).c_str(), times, 0), 0);

    auto settled = [&](uint32 other_colour) {
        for (int tries = 0; tries < 3000; tries++) {
            const std::vector<std::pair<int32, uint32>> cells = VisibleCells(kCount);
            bool all = !cells.empty();
            for (const auto& [k, colour] : cells) {
                if (colour != ((k == 3 || k == 4) ? 0xffd2d2d2u : other_colour))
                    all = false;
            }
            if (all)
                return true;
            snooze(10000);
        }
        return false;
    };
    ScrollTo(115 * 200); // the middle, whose copies were dropped too
    EXPECT_TRUE(settled(0xff0000ffu));
    ScrollTo(0);
    EXPECT_TRUE(settled(0xff0000ffu)) << "the top rows, with the gone and the changed file grey";
    for (const auto& [k, colour] : VisibleCells(kCount))
        EXPECT_EQ(colour, (k == 3 || k == 4) ? 0xffd2d2d2u : 0xff0000ffu) << k;
    EXPECT_TRUE(Exists("thumb_view3")); // the cells keep their place
    EXPECT_EQ(FrameOf("thumb_view4"), BRect(400, 15, 499, 114));
}

// Whether an opaque pixel (0xAARRGGBB) is near r, g, b: JPEG's rounding moves a solid colour a little.
bool NearColour(uint32 pixel, int r, int g, int b)
{
    const int pr = int((pixel >> 16) & 0xff);
    const int pg = int((pixel >> 8) & 0xff);
    const int pb = int(pixel & 0xff);
    return std::abs(pr - r) < 24 && std::abs(pg - g) < 24 && std::abs(pb - b) < 24;
}

bool RunCommand(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Photos as a camera writes them, with a small picture of themselves stored inside, but here the small
// picture is of another photo (planted with exiftool): while the decodes are held back the cells show the
// planted pictures at once, in their final frames; once the decodes run they show their own photos, and
// the thumbnail cache holds the photos' own thumbnails. A planted picture that is no JPEG is passed over.
TEST(Loader, CameraThumbnailsShowFirstAndTheirPhotosReplaceThem)
{
    TempDir folder;
    TempDir work;
    const std::string red_thumb = work / "red.jpg";
    ASSERT_TRUE(RunCommand("convert -size 160x120 xc:'#ff0000' -quality 95 '" + red_thumb + "'"))
        << "convert (imagemagick) is needed";
    WriteText(work / "damaged.jpg", "not a JPEG at all, whatever the EXIF data says");
    struct Photo {
        const char* name;
        const char* colour;
        int r, g, b;
        const char* planted;
    };
    const Photo photos[] = {
        {"blue.jpg", "#0000ff", 0, 0, 255, "red.jpg"},
        {"green.jpg", "#00ff00", 0, 255, 0, "red.jpg"},
    };
    auto make = [&](const std::string& path, const Photo& photo) {
        return RunCommand(std::string("convert -size 1200x900 xc:'") + photo.colour + "' -quality 95 '" + path + "'") &&
               RunCommand("exiftool -q -q -overwrite_original '-ThumbnailImage<=" + (work / photo.planted) + "' '" +
                   path + "'");
    };
    for (const Photo& photo : photos)
        ASSERT_TRUE(make(folder / photo.name, photo)) << "convert and exiftool are needed";
    const std::vector<std::string> order = FolderOrder(folder.Path());
    ASSERT_EQ(order.size(), 2u);
    auto photo_at = [&](size_t k) {
        return *std::find_if(std::begin(photos), std::end(photos),
                             [&](const Photo& photo) { return order[k] == photo.name; });
    };
    auto cell = [](const WindowPixels& pixels, size_t k) {
        return pixels.At(int32(k % 5) * 100 + 50, 40 + 15 + 30);
    };
    const size_t previewed = order.size();

    DecodeAhead::HoldDecodesForTesting(true);
    struct Release {
        ~Release() { DecodeAhead::HoldDecodesForTesting(false); }
    } release;
    PostFolder(folder.Path());
    bool shown = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        WindowPixels pixels;
        shown = Exists("thumb_view" + std::to_string(previewed - 1)) &&
                Screen()->ReadPixels(window->WindowId(), &pixels);
        for (size_t k = 0; shown && k < previewed; k++)
            shown = NearColour(cell(pixels, k), 255, 0, 0);
        if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(shown) << "the planted pictures, before any photo was decoded";
    for (size_t k = 0; k < previewed; k++) {
        EXPECT_EQ(FrameOf("thumb_view" + std::to_string(k)),
                  BRect(float(k) * 100, 15, float(k) * 100 + 99, 114));
        BAutolock lock(window);
        EXPECT_EQ(std::string(help_obj->GetHelp(window->FindView(("thumb_view" + std::to_string(k)).c_str()))),
                  order[k] + "\n1200 x 900");
    }
    for (const Photo& photo : photos) // nothing went into the cache from the planted pictures
        EXPECT_EQ(BTranslationUtils::GetCachedThumbnailBitmap((folder / photo.name).c_str(), 100, 100), nullptr);

    DecodeAhead::HoldDecodesForTesting(false);
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nentry not found\n");
    ASSERT_TRUE(Exists("thumb_view1"));
    EXPECT_FALSE(Exists("thumb_view2"));
    bool own = false;
    for (int tries = 0; tries < 3000 && !own; tries++) {
        WindowPixels pixels;
        own = Screen()->ReadPixels(window->WindowId(), &pixels);
        for (size_t k = 0; own && k < order.size(); k++)
            own = NearColour(cell(pixels, k), photo_at(k).r, photo_at(k).g, photo_at(k).b);
        if (!own)
            snooze(10000);
    }
    EXPECT_TRUE(own) << "each photo's own picture in the end";
    for (const Photo& photo : photos) {
        SCOPED_TRACE(photo.name);
        std::unique_ptr<BBitmap> cached(
            BTranslationUtils::GetCachedThumbnailBitmap((folder / photo.name).c_str(), 100, 100));
        ASSERT_NE(cached, nullptr);
        EXPECT_EQ(cached->Bounds(), BRect(0, 0, 1199, 899));
        const uint32* bits = static_cast<const uint32*>(cached->Bits());
        EXPECT_TRUE(NearColour(bits[0], photo.r, photo.g, photo.b)) << std::hex << bits[0];
    }

    // A planted picture that is no JPEG: the walk waits for the photo's decode, as for any photo. A photo
    // whose frame the decoder refuses (12 bits) shows no camera thumbnail either, and gets no cell, as a
    // photo that does not decode never did.
    TempDir damaged;
    ASSERT_TRUE(make(damaged / "white.jpg", {"white.jpg", "#ffffff", 255, 255, 255, "damaged.jpg"}));
    EXPECT_EQ(BTranslationUtils::GetEmbeddedThumbnailBitmap((damaged / "white.jpg").c_str(), 100, 100), nullptr);
    const std::string deep = damaged / "twelve bits.jpg";
    ASSERT_TRUE(make(deep, photos[0]));
    {
        std::fstream file(deep, std::ios::in | std::ios::out | std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        size_t at = 2;
        while (at + 4 < bytes.size() && uint8(bytes[at + 1]) != 0xc0)
            at += 2 + (size_t(uint8(bytes[at + 2])) << 8 | uint8(bytes[at + 3]));
        ASSERT_LT(at + 4, bytes.size());
        ASSERT_EQ(bytes[at + 4], 8);
        file.seekp(std::streamoff(at + 4));
        file.put(12);
    }
    EXPECT_EQ(BTranslationUtils::GetEmbeddedThumbnailBitmap(deep.c_str(), 100, 100), nullptr);
    EXPECT_EQ(Show(damaged.Path()), "\nentry not found\n");
    EXPECT_FALSE(Exists("thumb_view1"));
    EXPECT_EQ(help_obj->GetHelp(window->FindView("thumb_view0")), std::string("white.jpg\n1200 x 900"));
    WindowPixels pixels;
    ASSERT_TRUE(Screen()->ReadPixels(window->WindowId(), &pixels));
    EXPECT_TRUE(NearColour(cell(pixels, 0), 255, 255, 255)) << std::hex << cell(pixels, 0);
}


// A camera folder of twelve rows, scrolled to its middle while the decodes are held back: once they run, the
// rows the window shows are decoded first, then the rows outward from them, below before above, as the
// decode-ahead's hook sees the decodes start; the cells were attached in the folder's order all the same.
TEST(Loader, PhotosAreDecodedFromTheVisibleRowsOut)
{
    TempDir folder;
    TempDir work;
    const std::string photo = work / "photo.jpg";
    ASSERT_TRUE(RunCommand("convert -size 640x480 gradient:'#203060-#d0e0f0' -quality 90 '" + photo + "'") &&
                RunCommand("convert -size 160x120 xc:'#ff0000' -quality 90 '" + (work / "thumb.jpg") + "'") &&
                RunCommand("exiftool -q -q -overwrite_original '-ThumbnailImage<=" + (work / "thumb.jpg") + "' '" +
                           photo + "'"))
        << "convert and exiftool are needed";
    constexpr int32 kCount = 60; // twelve rows of five, four of them shown
    for (int32 i = 0; i < kCount; i++)
        ASSERT_TRUE(RunCommand("cp '" + photo + "' '" + (folder / ("c" + std::to_string(i) + ".jpg")) + "'"));
    const std::vector<std::string> order = FolderOrder(folder.Path());
    ASSERT_EQ(order.size(), size_t(kCount));

    std::mutex mutex;
    std::condition_variable followed;
    std::vector<std::string> started;
    std::pair<int64, int64> rows{-1, -1};
    DecodeAhead::SetHooksForTesting(
        [&](const std::string& path) {
            std::lock_guard<std::mutex> lock(mutex);
            started.push_back(path);
        },
        [&](int64 first, int64 last) {
            std::lock_guard<std::mutex> lock(mutex);
            rows = {first, last};
            followed.notify_all();
        });
    DecodeAhead::HoldDecodesForTesting(true);
    struct Release {
        ~Release()
        {
            DecodeAhead::HoldDecodesForTesting(false);
            DecodeAhead::SetHooksForTesting({}, {});
        }
    } release;
    PostFolder(folder.Path());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const std::string last = "thumb_view" + std::to_string(kCount - 1);
    while (!Exists(last) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(Exists(last)) << "the whole grid, attached with the cameras' thumbnails";
    ASSERT_GE(Range().y, 4 * 115);
    ScrollTo(4 * 115);
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(followed.wait_until(lock, deadline, [&] { return rows == std::make_pair<int64, int64>(4, 7); }))
            << rows.first << " to " << rows.second;
        EXPECT_TRUE(started.empty());
    }
    DecodeAhead::HoldDecodesForTesting(false);
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nentry not found\n");

    for (int32 k = 0; k < kCount; k++) {
        BAutolock lock(window);
        BView* thumb = window->FindView(("thumb_view" + std::to_string(k)).c_str());
        ASSERT_NE(thumb, nullptr) << k;
        EXPECT_EQ(std::string(help_obj->GetHelp(thumb)), order[size_t(k)] + "\n640 x 480");
    }
    std::vector<int> expected;
    for (int row : {4, 5, 6, 7, 8, 3, 9, 2, 10, 1, 11, 0})
        for (int column = 0; column < 5; column++)
            expected.push_back(row * 5 + column);
    std::vector<int> cells;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& path : started) {
            const std::string leaf = path.substr(path.rfind('/') + 1);
            cells.push_back(int(std::find(order.begin(), order.end(), leaf) - order.begin()));
        }
    }
    EXPECT_EQ(cells, expected);
}

} // namespace

// Half stripes of 8 black and 8 white columns, half blue: a thumbnail averages the stripes to one grey, a
// picture fitted to the screen keeps them.
void WriteStripesAndBlue(const std::string& path, int32 width, int32 height)
{
    std::vector<uint8> data = SolidBmp(width, height, 0, 0, 255);
    const size_t row = (size_t(width) * 3 + 3) & ~size_t(3);
    for (int32 y = 0; y < height; y++) {
        for (int32 x = 0; x < width / 2; x++) {
            const uint8 v = (x / 8) % 2 == 0 ? 0 : 255;
            std::fill_n(data.begin() + ptrdiff_t(54 + size_t(y) * row + size_t(x) * 3), 3, v);
        }
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// While an image window's picture decodes, the window shows the picture's thumbnail enlarged to the
// fitted size, never an empty window: when opened, and when a step reaches a picture not decoded ahead.
// The decodes are held back by taking the whole decode budget meanwhile.
TEST(Viewer, TheThumbnailShowsEnlargedUntilThePictureIsDecoded)
{
    TempDir folder;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        WriteStripesAndBlue(folder / name, 2000, 1600);
    Show(folder.Path());
    const std::vector<std::string> order = FolderOrder(folder.Path());
    ASSERT_EQ(order.size(), 3u);
    // The range of the grey levels across the striped half of the window's middle row, and whether the
    // blue half is blue; false when the window shows neither (nothing yet, or the grey of no picture).
    struct Row {
        int range = -1;
        bool blue = false;
    };
    auto middle_row = [](ImageWindow* image) {
        Row row;
        // The window's id is set while its maker holds its lock.
        WindowId id = 0;
        if (image->LockWithTimeout(100000) == B_OK) {
            id = image->WindowId();
            image->Unlock();
        }
        WindowPixels pixels;
        if (id == 0 || !Screen()->ReadPixels(id, &pixels) || pixels.width != 897)
            return row;
        const int32 y = pixels.height / 2;
        int low = 255;
        int high = 0;
        for (int32 x = 40; x < pixels.width / 2 - 40; x++) {
            const int green = int((pixels.At(x, y) >> 8) & 0xff);
            low = std::min(low, green);
            high = std::max(high, green);
        }
        row.range = low >= 200 && high <= 220 ? -1 : high - low; // the box's grey is no picture
        row.blue = NearColour(pixels.At(pixels.width * 3 / 4, y), 0, 0, 255);
        return row;
    };
    // Waits, up to a deadline, for the window to show the enlarged thumbnail: the stripes averaged.
    auto wait_for_preview = [&](ImageWindow* image, const std::string& title) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        Row row;
        bool titled = false;
        while (std::chrono::steady_clock::now() < deadline) {
            row = middle_row(image);
            if (image->LockWithTimeout(100000) == B_OK) {
                titled = title == image->Title() && image->IsDecoding();
                image->Unlock();
            }
            if (titled && row.range >= 0 && row.range < 40 && row.blue)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << title << ": range " << row.range << ", blue " << row.blue << ", decoding " << titled;
        return false;
    };
    struct Hold {
        std::unique_ptr<DecodeScope> scope;
        void Take()
        {
            scope = std::make_unique<DecodeScope>();
            ASSERT_EQ(ReserveDecodeMemory(DecodeBudgetBytes()), B_OK);
        }
        void Release() { scope.reset(); }
    } hold;

    hold.Take();
    BMessenger thumbnail;
    {
        BAutolock lock(window);
        thumbnail = BMessenger(window->FindView("thumb_view0"));
    }
    BMessage load('LDIM');
    thumbnail.SendMessage(&load);
    ImageWindow* image = nullptr;
    for (int tries = 0; tries < 3000 && image == nullptr; tries++) {
        std::vector<ImageWindow*> images = ImageWindows();
        if (images.empty())
            snooze(10000);
        else
            image = images[0];
    }
    ASSERT_NE(image, nullptr);
    // The grid's window makes the image window in its handler, which holds that window's lock: once the
    // lock is free, the image window is made whole (it is listed before its display window is set).
    {
        BAutolock lock(window);
    }
    EXPECT_TRUE(wait_for_preview(image, folder / order[0]));
    hold.Release();
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    Row row = middle_row(image);
    EXPECT_GT(row.range, 200) << "the decoded picture keeps its stripes";
    EXPECT_TRUE(row.blue);

    // End reaches the last picture, which is not one of the first's neighbours decoded ahead.
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    hold.Take(); // after the decode ahead, which had its share
    Screen()->InjectKeyDown("\x04");
    EXPECT_TRUE(wait_for_preview(image, folder / order[2]));
    hold.Release();
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    row = middle_row(image);
    EXPECT_GT(row.range, 200);
    {
        BAutolock lock(image);
        EXPECT_STREQ(image->Title(), (folder / order[2]).c_str());
        EXPECT_FALSE(image->IsDecoding());
    }
    CloseImageWindows();
}

// A picture whose header still reads but whose pixels are gone by the time it is opened: the window
// shows the thumbnail, then closes once the decode fails, and the thumbnail opens a new one later.
TEST(Viewer, AWindowWhosePictureNoLongerDecodesCloses)
{
    TempDir folder;
    const std::string file = folder / "going.bmp";
    WriteStripesAndBlue(file, 2000, 1600);
    Show(folder.Path());
    const std::vector<uint8> header = SolidBmp(2000, 1600, 0, 0, 255);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(header.data()), 54);
    int32 width = 0;
    int32 height = 0;
    ASSERT_EQ(BTranslationUtils::GetBitmapSize(file.c_str(), &width, &height), B_OK) << "a window opens for it";
    DoubleClick(OnScreen("thumb_view0"));
    EXPECT_TRUE(ImageWindows().empty());
    WriteStripesAndBlue(file, 2000, 1600);
    const bigtime_t later = DisplayClockNow() + 1000000;
    Screen()->InjectClick(OnScreen("thumb_view0"), kDisplayPrimaryButton, 0, later);
    Screen()->InjectClick(OnScreen("thumb_view0"), kDisplayPrimaryButton, 0, later + 100000);
    ASSERT_EQ(BWindow::WaitForIdle(kIdle), B_OK);
    EXPECT_EQ(ImageWindows().size(), 1u);
    CloseImageWindows();
}
