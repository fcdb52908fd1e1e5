#include "settings/PrefWindow.h"

#include "browser/ThumbWindow.h"
#include "settings/PrefData.h"
#include "settings/SettingsFile.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/interface/CheckBox.h"
#include "platform/interface/TextControl.h"
#include "platform/interface/TextView.h"
#include "platform/kernel/OS.h"
#include "platform/storage/Node.h"
#include "platform/support/Autolock.h"
#include "platform/support/TypeConstants.h"

#include "tests/HeadlessEnvironment.h"
#include "tests/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The settings folder must be set before the store is first made, and the store lives for the
// whole program: one environment for all the tests.
class Environment : public testing::Environment {
public:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
        ASSERT_EQ(DisplayServer::StartHeadless(1024, 768), B_OK);
        // What start-up leaves in the store: every key at its default, saved.
        PrefData()->AddInt32("img_width", 100);
        PrefData()->AddInt32("img_height", 100);
        PrefData()->AddInt32("imgs_per_row", 5);
        PrefData()->AddInt32("num_of_rows", 4);
        PrefData()->AddBool("system_viewer", false);
        ASSERT_EQ(PrefData()->Save(), B_OK);
    }
    void TearDown() override { DisplayServer::Stop(); }
    std::string SettingsPath() const { return config / "Pictavo/Pictavo.settings"; }
    TempDir config;
};

Environment* const environment =
    static_cast<Environment*>(testing::AddGlobalTestEnvironment(new Environment));

// The settings file as it is on disk: the flattened message, and the attributes beside it.
struct OnDisk {
    OnDisk()
    {
        std::ifstream in(environment->SettingsPath(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(data.Unflatten(bytes.data(), ssize_t(bytes.size())), B_OK);
    }
    int32 DataInt32(const char* key) const
    {
        int32 value = -1;
        EXPECT_EQ(data.FindInt32(key, &value), B_OK) << key;
        return value;
    }
    bool DataBool(const char* key) const
    {
        bool value = false;
        EXPECT_EQ(data.FindBool(key, &value), B_OK) << key;
        return value;
    }
    static int32 AttrInt32(const char* key)
    {
        BNode node(environment->SettingsPath().c_str());
        int32 value = -1;
        EXPECT_EQ(node.ReadAttr(key, B_INT32_TYPE, 0, &value, sizeof value), ssize_t(sizeof value)) << key;
        return value;
    }
    static bool AttrBool(const char* key)
    {
        BNode node(environment->SettingsPath().c_str());
        bool value = false;
        EXPECT_EQ(node.ReadAttr(key, B_BOOL_TYPE, 0, &value, sizeof value), ssize_t(sizeof value)) << key;
        return value;
    }
    BMessage data;
};

int32 Stored(const char* key)
{
    int32 value = -1;
    EXPECT_EQ(PrefData()->FindInt32(key, &value), B_OK);
    return value;
}

// A preferences window made for the test, run hidden as the browser window runs it, then shown.
class PrefWindowTest : public testing::Test {
protected:
    void Open()
    {
        window = new PrefWindow();
        window->Hide();
        window->Show();
        ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
        {
            BAutolock lock(window);
            EXPECT_TRUE(window->IsHidden());
        }
        window->Show();
        ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    }
    void TearDown() override
    {
        if (window != nullptr && window->Lock())
            window->Quit();
        // The next test starts from the defaults again, saved.
        PrefData()->ReplaceInt32("img_width", 100);
        PrefData()->ReplaceInt32("img_height", 100);
        PrefData()->ReplaceInt32("imgs_per_row", 5);
        PrefData()->ReplaceBool("system_viewer", false);
        ASSERT_EQ(PrefData()->Save(), B_OK);
    }
    template <typename T> T* Find(const char* name)
    {
        BAutolock lock(window);
        return dynamic_cast<T*>(window->FindView(name));
    }
    std::string TextOf(const char* name)
    {
        BTextControl* control = Find<BTextControl>(name);
        BAutolock lock(window);
        return control != nullptr ? control->Text() : "(none)";
    }
    BPoint ScreenPointIn(BView* view, BPoint in_view)
    {
        BAutolock lock(window);
        return view->ConvertToScreen(in_view);
    }
    void Click(BView* view, BPoint in_view = BPoint(3, 3))
    {
        Screen()->InjectClick(ScreenPointIn(view, in_view));
        ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    }
    // Replaces a control's text as a user does: click into it, select everything, type, and
    // commit with Enter (or, with by_tab, by moving on with Tab).
    void Enter(const char* name, const std::string& typed, bool by_tab = false)
    {
        BTextControl* control = Find<BTextControl>(name);
        ASSERT_NE(control, nullptr) << name;
        Click(control->TextView());
        Screen()->InjectKeyDown("a", 0, B_COMMAND_KEY);
        Screen()->InjectKeyDown(std::string(1, char(B_BACKSPACE)));
        for (char c : typed)
            Screen()->InjectKeyDown(std::string(1, c));
        Screen()->InjectKeyDown(std::string(1, char(by_tab ? B_TAB : B_ENTER)));
        ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    }
    PrefWindow* window = nullptr;
};

TEST_F(PrefWindowTest, IsBuiltAsLaidOut)
{
    PrefData()->ReplaceInt32("img_width", 120);
    PrefData()->ReplaceBool("system_viewer", true);
    Open();
    BAutolock lock(window);
    EXPECT_STREQ(window->Title(), "Preferences");
    EXPECT_EQ(window->Frame(), BRect(350, 150, 550, 300));
    BView* background = window->FindView("theview");
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->Frame(), BRect(0, 0, 200, 150));
    EXPECT_EQ(background->ViewColor(), make_color(210, 210, 210));

    const char* const names[] = {"img_height_cont", "img_width_cont", "imgs_per_row_cont",
                                 "system_viewer_box"};
    const char* const labels[] = {"Thumbnail Height", "Thumbnail Width", "Images per row",
                                  "Use System Image Viewer?"};
    BControl* height = dynamic_cast<BControl*>(window->FindView(names[0]));
    ASSERT_NE(height, nullptr);
    const float h = height->Bounds().Height();
    EXPECT_GT(h, 10);
    for (int32 k = 0; k < 4; k++) {
        BControl* control = dynamic_cast<BControl*>(window->FindView(names[k]));
        ASSERT_NE(control, nullptr) << names[k];
        EXPECT_EQ(control->Parent(), background);
        EXPECT_EQ(background->ChildAt(k), control);
        EXPECT_STREQ(control->Label(), labels[k]);
        EXPECT_EQ(control->Frame(), BRect(0, k * (h + 5), 190, h + k * (h + 5))) << names[k];
    }
    EXPECT_STREQ(static_cast<BTextControl*>(window->FindView(names[0]))->Text(), "100");
    EXPECT_STREQ(static_cast<BTextControl*>(window->FindView(names[1]))->Text(), "120");
    EXPECT_STREQ(static_cast<BTextControl*>(window->FindView(names[2]))->Text(), "5");
    EXPECT_EQ(static_cast<BControl*>(window->FindView(names[3]))->Value(), B_CONTROL_ON);
    EXPECT_EQ(window->CurrentFocus(), background);
}

struct NumberCase {
    const char* name;
    const char* control;
    const char* key;
    const char* typed;
    bool accepted;
    int32 expected; // what the store, the file and the field hold afterwards
};

// The "stored" value before each case is 123 for the sizes and 7 for the images per row, set in
// the store but not saved: a refusal must bring back the store's value and save it.
const NumberCase kNumberCases[] = {
    {"HeightLowestAccepted", "img_height_cont", "img_height", "60", true, 60},
    {"HeightHighestAccepted", "img_height_cont", "img_height", "400", true, 400},
    {"HeightJustBelow", "img_height_cont", "img_height", "59", false, 123},
    {"HeightJustAbove", "img_height_cont", "img_height", "401", false, 123},
    {"HeightFifty", "img_height_cont", "img_height", "50", false, 123},
    {"WidthWithUnit", "img_width_cont", "img_width", "150px", true, 150},
    {"WidthLeadingBlank", "img_width_cont", "img_width", " 77", true, 77},
    {"WidthEmpty", "img_width_cont", "img_width", "", false, 123},
    {"WidthLettersOnly", "img_width_cont", "img_width", "wide", false, 123},
    {"WidthBeyondInt32", "img_width_cont", "img_width", "99999999999", false, 123},
    {"WidthWrapsToInRangeInt32", "img_width_cont", "img_width", "4294967396", false, 123}, // 2^32 + 100
    {"WidthNegative", "img_width_cont", "img_width", "-100", false, 123},
    {"PerRowLowestAccepted", "imgs_per_row_cont", "imgs_per_row", "4", true, 4},
    {"PerRowHighestAccepted", "imgs_per_row_cont", "imgs_per_row", "20", true, 20},
    {"PerRowEight", "imgs_per_row_cont", "imgs_per_row", "8", true, 8},
    {"PerRowJustBelow", "imgs_per_row_cont", "imgs_per_row", "3", false, 7},
    {"PerRowJustAbove", "imgs_per_row_cont", "imgs_per_row", "21", false, 7},
};

class PrefWindowNumbers
    : public PrefWindowTest
    , public testing::WithParamInterface<NumberCase> {};

TEST_P(PrefWindowNumbers, AcceptsOnlyNumbersInRangeAndSavesAtOnce)
{
    const NumberCase& c = GetParam();
    const int32 before = std::string(c.key) == "imgs_per_row" ? 7 : 123;
    PrefData()->ReplaceInt32(c.key, before);
    Open();
    for (bool by_tab : {false, true}) {
        Enter(c.control, c.typed, by_tab);
        EXPECT_EQ(TextOf(c.control), c.accepted ? c.typed : std::to_string(c.expected))
            << (by_tab ? "by Tab" : "by Enter");
        EXPECT_EQ(Stored(c.key), c.expected);
        OnDisk disk;
        EXPECT_EQ(disk.DataInt32(c.key), c.expected);
        EXPECT_EQ(OnDisk::AttrInt32(c.key), c.expected);
        // The other numbers are saved as they were.
        EXPECT_EQ(disk.DataInt32("num_of_rows"), 4);
        PrefData()->ReplaceInt32(c.key, before);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, PrefWindowNumbers, testing::ValuesIn(kNumberCases),
                         [](const testing::TestParamInfo<NumberCase>& info) { return info.param.name; });

TEST_F(PrefWindowTest, TheCheckBoxSavesTheViewerChoiceAtOnce)
{
    Open();
    BCheckBox* box = Find<BCheckBox>("system_viewer_box");
    ASSERT_NE(box, nullptr);
    Click(box, BPoint(5, 5));
    bool stored = false;
    EXPECT_EQ(PrefData()->FindBool("system_viewer", &stored), B_OK);
    EXPECT_TRUE(stored);
    EXPECT_TRUE(OnDisk().DataBool("system_viewer"));
    EXPECT_TRUE(OnDisk::AttrBool("system_viewer"));
    // Space, with the focus on the box, clears it again.
    {
        BAutolock lock(window);
        box->MakeFocus(true);
    }
    Screen()->InjectKeyDown(" ");
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_EQ(PrefData()->FindBool("system_viewer", &stored), B_OK);
    EXPECT_FALSE(stored);
    EXPECT_FALSE(OnDisk().DataBool("system_viewer"));
    EXPECT_FALSE(OnDisk::AttrBool("system_viewer"));
}

TEST_F(PrefWindowTest, TabWalksTheControlsInOrder)
{
    Open();
    std::vector<std::string> visited;
    for (int i = 0; i < 5; i++) {
        Screen()->InjectKeyDown(std::string(1, char(B_TAB)));
        ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
        BAutolock lock(window);
        BView* focus = window->CurrentFocus();
        // A text control's focus is its field.
        if (focus != nullptr && dynamic_cast<BTextView*>(focus) != nullptr)
            focus = focus->Parent();
        visited.push_back(focus != nullptr ? focus->Name() : "(none)");
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"img_height_cont", "img_width_cont", "imgs_per_row_cont",
                                                 "system_viewer_box", "theview"}));
}

TEST_F(PrefWindowTest, AMissingKeyFallsBackAndAddsNothing)
{
    // The store lost "imgs_per_row" (a later Load of an edited file): a refused number shows the
    // fallback, the replace fails and adds nothing, the save still runs.
    Open();
    {
        SettingsFile edited("Pictavo.settings", "Pictavo", B_USER_SETTINGS_DIRECTORY);
        edited.AddInt32("img_width", 100);
        edited.AddInt32("img_height", 100);
        edited.AddInt32("num_of_rows", 4);
        edited.AddBool("system_viewer", false);
        ASSERT_EQ(edited.Save(), B_OK);
    }
    ASSERT_EQ(PrefData()->Load(), B_OK);
    Enter("imgs_per_row_cont", "99");
    EXPECT_EQ(TextOf("imgs_per_row_cont"), "5");
    int32 value;
    EXPECT_EQ(PrefData()->FindInt32("imgs_per_row", &value), B_NAME_NOT_FOUND);
    OnDisk disk;
    EXPECT_EQ(disk.data.FindInt32("imgs_per_row", &value), B_NAME_NOT_FOUND);
    PrefData()->AddInt32("imgs_per_row", 5);
}

// Closing hides the window; the browser window's Prefs button shows the same window again, with
// the texts it had.
TEST_F(PrefWindowTest, ClosingHidesAndPrefsShowsItAgainAsItWas)
{
    ThumbWindow* browser = new ThumbWindow(BRect(20, 20, 519, 519), "Pictavo 3 (beta)", B_TITLED_WINDOW,
                                           B_NOT_RESIZABLE | B_NOT_ZOOMABLE, B_CURRENT_WORKSPACE);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    // The browser window made its preferences window, running and hidden.
    for (BLooper* looper : BLooper::AllLoopers()) {
        if (PrefWindow* found = dynamic_cast<PrefWindow*>(looper); found != nullptr)
            window = found;
    }
    ASSERT_NE(window, nullptr);
    {
        BAutolock lock(window);
        EXPECT_TRUE(window->IsHidden());
    }
    browser->PostMessage('PREF');
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    HeadlessWindowInfo info;
    ASSERT_TRUE(Screen()->GetWindowInfo(window->WindowId(), &info));
    EXPECT_TRUE(info.visible);
    EXPECT_EQ(info.title, "Preferences");
    EXPECT_EQ(Screen()->FocusedWindow(), window->WindowId());

    // A text that is typed but not committed stays through closing and opening.
    Enter("img_height_cont", "300");
    BTextControl* width = Find<BTextControl>("img_width_cont");
    Click(width->TextView());
    Screen()->InjectKeyDown("9");
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    Screen()->InjectCloseRequest(window->WindowId());
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    ASSERT_TRUE(Screen()->GetWindowInfo(window->WindowId(), &info));
    EXPECT_FALSE(info.visible);
    {
        BAutolock lock(window);
        ASSERT_TRUE(lock.IsLocked()); // hidden, not gone
        EXPECT_TRUE(window->IsHidden());
    }

    browser->PostMessage('PREF');
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    ASSERT_TRUE(Screen()->GetWindowInfo(window->WindowId(), &info));
    EXPECT_TRUE(info.visible);
    EXPECT_EQ(TextOf("img_height_cont"), "300");
    EXPECT_EQ(Stored("img_height"), 300);
    EXPECT_NE(TextOf("img_width_cont").find('9'), std::string::npos);
    // Prefs on a window that shows only brings it to the front.
    browser->PostMessage('PREF');
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    {
        BAutolock lock(window);
        EXPECT_FALSE(window->IsHidden());
    }

    // The browser window takes its preferences window along when it goes.
    ASSERT_TRUE(browser->Lock());
    browser->Quit();
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_FALSE(window->Lock());
    window = nullptr;
}

// A request to quit the application, as Command+Q or a signal makes it, ends it even while the
// preferences window (which only hides when asked) is open: the browser window is asked first and
// takes it along.
TEST_F(PrefWindowTest, TheApplicationQuitsWithThePreferencesWindowOpen)
{
    static std::atomic<bool> running;
    static std::atomic<bool> ended;
    running = false;
    ended = false;
    BApplication::SetLaunchArguments({});
    thread_id app_thread = spawn_thread(
        [](void*) -> status_t {
            BApplication app("application/x-vnd.Corvane-Pictavo");
            running = true;
            app.Run();
            ended = true;
            return B_OK;
        },
        "test application", B_NORMAL_PRIORITY, nullptr);
    resume_thread(app_thread);
    while (!running)
        snooze(1000);

    ThumbWindow* browser = new ThumbWindow(BRect(20, 20, 519, 519), "Pictavo 3 (beta)", B_TITLED_WINDOW,
                                           B_NOT_RESIZABLE | B_NOT_ZOOMABLE, B_CURRENT_WORKSPACE);
    browser->PostMessage('PREF');
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    PrefWindow* prefs = nullptr;
    for (BLooper* looper : BLooper::AllLoopers()) {
        if (PrefWindow* found = dynamic_cast<PrefWindow*>(looper); found != nullptr)
            prefs = found;
    }
    ASSERT_NE(prefs, nullptr);
    be_app->PostMessage(B_QUIT_REQUESTED);
    for (int i = 0; i < 500 && !ended; i++)
        snooze(10000);
    EXPECT_TRUE(ended);
    if (!ended) {
        // Let the test program go on: take the preferences window away, then ask again.
        if (prefs->Lock())
            prefs->Quit();
        be_app->PostMessage(B_QUIT_REQUESTED);
    }
    status_t ignored;
    wait_for_thread(app_thread, &ignored);
    EXPECT_FALSE(BLooper::IsValid(prefs));
    EXPECT_FALSE(BLooper::IsValid(browser));
}

} // namespace
