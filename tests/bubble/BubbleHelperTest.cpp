#include "bubble/BubbleHelper.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/interface/Font.h"
#include "platform/interface/TextView.h"
#include "platform/interface/View.h"
#include "platform/interface/Window.h"
#include "platform/support/Autolock.h"

#include "tests/HeadlessEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr bigtime_t kPoll = 100000;
constexpr uint32 kBubbleYellow = 0xfff0f064; // (240, 240, 100) as the headless screen keeps it

// The headless screen and the test clock, for the whole program: the bubble's polling runs on
// the test clock, so every poll is one test_clock_advance and no test waits for real time.
class Environment : public testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(DisplayServer::StartHeadless(1024, 768), B_OK);
        test_clock_install();
    }
    void TearDown() override
    {
        test_clock_remove();
        DisplayServer::Stop();
    }
};

testing::Environment* const environment = testing::AddGlobalTestEnvironment(new Environment);

// A window with views that have help and views that do not:
//   "outer" (screen 110..309 x 110..309) has help and holds "inner" (130..209 x 130..209), which
//   has none; "plain" (350..449 x 110..209) has a two-line text.
// A second window, "corner", fills the bottom-right of the screen (600..1023 x 600..767).
class BubbleTest : public testing::Test {
protected:
    void SetUp() override
    {
        BApplication::SetLaunchArguments({});
        app_thread = spawn_thread(
            [](void* data) -> status_t {
                BubbleTest* self = static_cast<BubbleTest*>(data);
                BApplication app("application/x-vnd.Corvane-Pictavo");
                {
                    std::lock_guard<std::mutex> guard(self->mutex);
                    self->app = &app;
                }
                self->ready.notify_all();
                app.Run();
                return B_OK;
            },
            "test application", B_NORMAL_PRIORITY, this);
        ASSERT_GT(app_thread, 0);
        resume_thread(app_thread);
        {
            std::unique_lock<std::mutex> guard(mutex);
            ready.wait(guard, [this] { return app != nullptr; });
        }

        window = new BWindow(BRect(100, 100, 499, 399), "browser", B_TITLED_WINDOW, B_NOT_RESIZABLE);
        outer = new BView(BRect(10, 10, 209, 209), "outer", B_FOLLOW_NONE, B_WILL_DRAW);
        inner = new BView(BRect(20, 20, 99, 99), "inner", B_FOLLOW_NONE, B_WILL_DRAW);
        plain = new BView(BRect(250, 10, 349, 109), "plain", B_FOLLOW_NONE, B_WILL_DRAW);
        outer->AddChild(inner);
        window->AddChild(outer);
        window->AddChild(plain);
        window->Show();
        corner_window = new BWindow(BRect(600, 600, 1023, 767), "corner", B_TITLED_WINDOW, B_NOT_RESIZABLE);
        corner = new BView(corner_window->Bounds(), "corner", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
        corner_window->AddChild(corner);
        corner_window->Show();
        MovePointer(BPoint(5, 5));               // over no window
        ASSERT_EQ(BWindow::WaitForIdle(), B_OK); // the application has left its launch

        StartHelper();
        helper->SetHelp(outer, "outer text");
        helper->SetHelp(plain, "IMG_0001.jpg\n640 x 480");
        helper->SetHelp(corner, "a corner's text");
    }

    void TearDown() override
    {
        helper.reset();
        for (BWindow* w : {window, corner_window}) {
            if (w->Lock())
                w->Quit();
        }
        be_app->PostMessage(B_QUIT_REQUESTED);
        status_t ignored;
        wait_for_thread(app_thread, &ignored);
    }

    void StartHelper()
    {
        helper = std::make_unique<BubbleHelper>();
        thread_id thread = find_thread("helper");
        ASSERT_GT(thread, 0);
        ASSERT_EQ(test_clock_wait_sleeping(thread), B_OK); // set up and polling
    }

    static void MovePointer(BPoint where)
    {
        Screen()->InjectMouseMoved(where);
        ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    }

    static void Polls(int count)
    {
        for (int i = 0; i < count; i++)
            ASSERT_EQ(test_clock_advance(kPoll), B_OK) << "poll " << i;
        ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    }

    // Rests the pointer at a point until a bubble would come up: the poll that sees it arrive
    // and seven more.
    static void RestAt(BPoint where)
    {
        MovePointer(where);
        Polls(8);
    }

    // The bubble window, once the helper has made it.
    static BWindow* Bubble()
    {
        for (int32 i = 0; BWindow* w = be_app->WindowAt(i); i++) {
            BAutolock lock(w); // a window that is going refuses the lock
            if (lock.IsLocked() && w->Look() == B_BORDERED_WINDOW_LOOK)
                return w;
        }
        return nullptr;
    }

    // A window that has quit is deleted by its thread after its last message, a moment after the
    // loopers are idle. (Real time: snooze would sleep on the test clock.)
    static bool BubbleGoes()
    {
        for (int tries = 0; tries < 5000 && Bubble() != nullptr; tries++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Bubble() == nullptr;
    }

    static HeadlessWindowInfo BubbleInfo()
    {
        HeadlessWindowInfo info;
        BWindow* bubble = Bubble();
        EXPECT_NE(bubble, nullptr);
        if (bubble != nullptr) {
            EXPECT_TRUE(Screen()->GetWindowInfo(bubble->WindowId(), &info));
        }
        return info;
    }

    static bool BubbleShows() { return BubbleInfo().visible; }

    static std::string BubbleText()
    {
        BWindow* bubble = Bubble();
        BAutolock lock(bubble);
        if (!lock.IsLocked())
            return "";
        BTextView* view = dynamic_cast<BTextView*>(bubble->ChildAt(0));
        return view != nullptr ? view->Text() : "";
    }

    // What the bubble's size must be for a text: its longest line, cut to whole pixels, plus 4;
    // its lines' height plus 4.
    static BPoint ExpectedSize(const std::vector<std::string>& lines)
    {
        BFont font(be_plain_font);
        float width = 0;
        for (const std::string& line : lines)
            width = std::max(width, std::floor(font.StringWidth(line.c_str())));
        font_height height;
        font.GetHeight(&height);
        float line_height = std::ceil(height.ascent + height.descent + height.leading);
        return BPoint(width + 4, float(lines.size()) * line_height + 4);
    }

    std::mutex mutex;
    std::condition_variable ready;
    BApplication* app = nullptr;
    thread_id app_thread = -1;
    BWindow* window = nullptr;
    BWindow* corner_window = nullptr;
    BView* outer = nullptr;
    BView* inner = nullptr;
    BView* plain = nullptr;
    BView* corner = nullptr;
    std::unique_ptr<BubbleHelper> helper;
};

TEST_F(BubbleTest, ComesUpBelowThePointerAfterSevenRestingPollsSizedToItsText)
{
    WindowId focused = Screen()->FocusedWindow();
    MovePointer(BPoint(400, 150));
    Polls(7);
    EXPECT_FALSE(BubbleShows());
    Polls(1);
    HeadlessWindowInfo info = BubbleInfo();
    ASSERT_TRUE(info.visible);
    EXPECT_EQ(info.kind, WindowKind::Tooltip);
    EXPECT_EQ(BubbleText(), "IMG_0001.jpg\n640 x 480");
    BPoint size = ExpectedSize({"IMG_0001.jpg", "640 x 480"});
    EXPECT_EQ(info.frame, BRect(400, 170, 400 + size.x, 170 + size.y));
    EXPECT_EQ(Screen()->FocusedWindow(), focused); // the bubble never takes the focus

    WindowPixels pixels;
    ASSERT_TRUE(Screen()->ReadPixels(Bubble()->WindowId(), &pixels));
    EXPECT_EQ(pixels.At(0, 0), 0xff000000u); // a thin black border
    EXPECT_EQ(pixels.At(pixels.width - 1, pixels.height - 1), 0xff000000u);
    EXPECT_EQ(pixels.At(1, 1), kBubbleYellow);
    bool has_text = false;
    for (uint32 pixel : pixels.pixels)
        has_text |= (pixel & 0xff) < 50; // dark glyphs on the yellow
    EXPECT_TRUE(has_text);
}

TEST_F(BubbleTest, ComesUpAboveNearTheBottomAndEndsAtTheRightEdge)
{
    struct Case {
        const char* name;
        BPoint pointer;
        bool above;
        bool pushed_left;
    };
    const Case cases[] = {
        {"NearTheBottom", BPoint(700, 750), true, false},
        {"AtTheRightEdge", BPoint(1015, 620), false, true},
        {"InTheCorner", BPoint(1015, 750), true, true},
    };
    BPoint size = ExpectedSize({"a corner's text"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestAt(c.pointer);
        HeadlessWindowInfo info = BubbleInfo();
        ASSERT_TRUE(info.visible);
        float left = c.pushed_left ? 1023 - size.x : c.pointer.x;
        float top = c.above ? c.pointer.y - size.y - 4 : c.pointer.y + 20;
        EXPECT_EQ(info.frame, BRect(left, top, left + size.x, top + size.y));
        MovePointer(BPoint(5, 5));
        Polls(2); // the showing poll sees the move, the waiting poll lets it go
        EXPECT_FALSE(BubbleShows());
    }
}

TEST_F(BubbleTest, GoesOnAOnePixelMoveOrAButtonAndComesBackOnlyAfterANewRest)
{
    RestAt(BPoint(400, 150));
    ASSERT_TRUE(BubbleShows());
    MovePointer(BPoint(401, 150));
    Polls(1);
    EXPECT_FALSE(BubbleShows());
    Polls(1); // the pointer has left the point: the wait for that ends

    RestAt(BPoint(402, 150));
    ASSERT_TRUE(BubbleShows());
    Screen()->InjectMouseDown(BPoint(402, 150), kDisplayPrimaryButton);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    Polls(1);
    EXPECT_FALSE(BubbleShows());
    Screen()->InjectMouseUp(BPoint(402, 150), kDisplayPrimaryButton);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    Polls(30); // still at the same point: nothing new
    EXPECT_FALSE(BubbleShows());
    // The poll that sees the pointer leave ends the wait; the rest counts from the next one.
    RestAt(BPoint(403, 150));
    EXPECT_FALSE(BubbleShows());
    Polls(1);
    EXPECT_TRUE(BubbleShows());

    // A button held while the pointer rests shows nothing.
    MovePointer(BPoint(404, 150));
    Screen()->InjectMouseDown(BPoint(404, 150), kDisplaySecondaryButton);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    Polls(30);
    EXPECT_FALSE(BubbleShows());
    Screen()->InjectMouseUp(BPoint(404, 150), kDisplaySecondaryButton);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    Polls(8);
    EXPECT_TRUE(BubbleShows());
}

TEST_F(BubbleTest, AClickBetweenTwoPollsHidesTheBubble)
{
    RestAt(BPoint(400, 150));
    ASSERT_TRUE(BubbleShows());
    // Down and up again before the next poll: no button is held when it looks.
    Screen()->InjectClick(BPoint(400, 150));
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    Polls(1);
    EXPECT_FALSE(BubbleShows());

    MovePointer(BPoint(5, 5));
    Polls(2);

    // A click while the pointer rests starts the rest again: seven more polls from the one after it.
    MovePointer(BPoint(402, 150));
    Polls(4);
    Screen()->InjectClick(BPoint(402, 150));
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    Polls(7);
    EXPECT_FALSE(BubbleShows());
    Polls(1);
    EXPECT_TRUE(BubbleShows());
}

TEST_F(BubbleTest, AThumbnailUnderAnotherWindowHasNoBubble)
{
    // Over the right half of "plain", raised above the browser window.
    BWindow* cover = new BWindow(BRect(400, 120, 520, 200), "cover", B_TITLED_WINDOW, B_NOT_RESIZABLE);
    cover->AddChild(new BView(cover->Bounds(), "cover view", B_FOLLOW_ALL_SIDES, B_WILL_DRAW));
    cover->Show();
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    RestAt(BPoint(420, 150));
    Polls(30);
    EXPECT_FALSE(BubbleShows()) << "the help of the view under the cover came through";
    RestAt(BPoint(380, 150)); // the part of "plain" left uncovered
    EXPECT_TRUE(BubbleShows());
    MovePointer(BPoint(5, 5));
    Polls(2);

    // Raised above the cover, the browser window shows the point again.
    if (window->Lock()) {
        window->Activate(true);
        window->Unlock();
    }
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    RestAt(BPoint(420, 150));
    EXPECT_TRUE(BubbleShows());
    if (cover->Lock())
        cover->Quit();
}

TEST_F(BubbleTest, ABubbleWiderThanTheRoomStaysOnTheScreenCutOnlyWhenWiderThanIt)
{
    BFont font(be_plain_font);
    // A name that fits the screen but not the room right of the pointer, and one of 255 bytes that
    // fits neither.
    std::string fitting = "IMG";
    while (font.StringWidth(fitting.c_str()) < 900)
        fitting += "_holiday";
    std::string longest;
    while (longest.size() < 251)
        longest += "Holiday photo, the long beach walk ";
    longest = longest.substr(0, 251) + ".jpg";
    ASSERT_GT(font.StringWidth(longest.c_str()), 1024);
    struct Case {
        const char* name;
        std::string first_line;
        bool cut;
    };
    const Case cases[] = {{"FitsTheScreen", fitting, false}, {"WiderThanTheScreen", longest, true}};
    BPoint where(400, 150);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        helper->SetHelp(plain, (c.first_line + "\n640 x 480").c_str());
        where.x += 1;
        RestAt(where);
        HeadlessWindowInfo info = BubbleInfo();
        ASSERT_TRUE(info.visible);
        // Inside the screen, its right edge at the screen's, sized to its text.
        std::string text = BubbleText();
        std::string first = text.substr(0, text.find('\n'));
        EXPECT_GE(info.frame.left, 0);
        EXPECT_EQ(info.frame.right, 1023);
        EXPECT_EQ(info.frame.Width(), ExpectedSize({first}).x);
        EXPECT_EQ(text.substr(text.find('\n')), "\n640 x 480");
        if (c.cut) {
            EXPECT_NE(first.find("\xe2\x80\xa6"), std::string::npos) << first;
            EXPECT_EQ(first.substr(0, 20), c.first_line.substr(0, 20));
            EXPECT_EQ(first.substr(first.size() - 4), ".jpg"); // the extension stays
            EXPECT_LE(font.StringWidth(first.c_str()) + 4, 1024);
        } else {
            EXPECT_EQ(first, c.first_line);
        }
        MovePointer(BPoint(5, 5));
        Polls(2);
    }
}

TEST_F(BubbleTest, StaysAPollPerByteOfItsTextAndAtLeastTwenty)
{
    struct Case {
        const char* text;
        int polls; // the bubble is gone at this poll after the one that showed it
    };
    const Case cases[] = {
        {"hello", 21},
        {"abcdefghijklmnopqrstuvwxyz0123", 31},
    };
    BPoint where(400, 150);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        helper->SetHelp(plain, c.text);
        where.x += 1;
        RestAt(where);
        ASSERT_TRUE(BubbleShows());
        EXPECT_EQ(BubbleText(), c.text);
        Polls(c.polls - 1);
        EXPECT_TRUE(BubbleShows());
        Polls(1);
        EXPECT_FALSE(BubbleShows());
        Polls(30); // and it does not come back while the pointer stays
        EXPECT_FALSE(BubbleShows());
        MovePointer(BPoint(5, 5));
        Polls(1);
    }
}

TEST_F(BubbleTest, AViewWithoutHelpShowsTheTextOfTheViewAroundIt)
{
    RestAt(BPoint(150, 150)); // in "inner"
    ASSERT_TRUE(BubbleShows());
    EXPECT_EQ(BubbleText(), "outer text");
    BPoint size = ExpectedSize({"outer text"});
    EXPECT_EQ(BubbleInfo().frame.Width(), size.x);

    // Nothing with help around the point: no bubble, however long the pointer rests.
    RestAt(BPoint(480, 350));
    Polls(30);
    EXPECT_FALSE(BubbleShows());
}

TEST_F(BubbleTest, AWindowHeldByAnotherThreadIsSkippedAfterASecond)
{
    // The browser window is first in the list; held here, it costs the poll its one-second try,
    // and the window behind it in the list still gets its bubble.
    ASSERT_TRUE(window->Lock());
    bigtime_t start = system_time();
    RestAt(BPoint(700, 650)); // on "corner"
    bigtime_t spent = system_time() - start;
    window->Unlock();
    EXPECT_TRUE(BubbleShows());
    EXPECT_EQ(BubbleText(), "a corner's text");
    EXPECT_GE(spent, 1000000);
    EXPECT_LT(spent, 3000000);
}

TEST_F(BubbleTest, TextsAreReplacedAndWithdrawn)
{
    EXPECT_STREQ(helper->GetHelp(outer), "outer text");
    EXPECT_EQ(helper->GetHelp(inner), nullptr);
    helper->SetHelp(nullptr, "ignored");
    EXPECT_EQ(helper->GetHelp(nullptr), nullptr);

    std::string text = "new text";
    helper->SetHelp(outer, text.c_str());
    text = "changed afterwards";
    EXPECT_STREQ(helper->GetHelp(outer), "new text"); // a copy
    RestAt(BPoint(150, 150));
    EXPECT_EQ(BubbleText(), "new text");
    MovePointer(BPoint(151, 150));
    Polls(1);

    helper->SetHelp(outer, nullptr);
    EXPECT_EQ(helper->GetHelp(outer), nullptr);
    RestAt(BPoint(152, 150));
    Polls(30);
    EXPECT_FALSE(BubbleShows());

    // Withdrawn help for a view that was then deleted; another view gets help in its place.
    BView* replacement = new BView(BRect(10, 10, 209, 209), "replacement", B_FOLLOW_NONE, B_WILL_DRAW);
    {
        BAutolock lock(window);
        helper->SetHelp(inner, nullptr);
        outer->RemoveSelf();
        delete outer;
        outer = inner = nullptr;
        window->AddChild(replacement);
    }
    helper->SetHelp(replacement, "the replacement");
    RestAt(BPoint(153, 150));
    EXPECT_EQ(BubbleText(), "the replacement");
}

TEST_F(BubbleTest, ASecondHelperCallsTheDebuggerAndDoesNothing)
{
    testing::internal::CaptureStderr();
    {
        BubbleHelper second;
        second.SetHelp(plain, "second");
        EXPECT_EQ(second.GetHelp(plain), nullptr);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("only one BubbleHelper instance allowed/necessary"), std::string::npos) << err;
    EXPECT_STREQ(helper->GetHelp(plain), "IMG_0001.jpg\n640 x 480"); // the first is untouched

    // Once the first has gone, a new one is allowed.
    helper.reset();
    testing::internal::CaptureStderr();
    StartHelper();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("only one"), std::string::npos) << err;
    helper->SetHelp(plain, "again");
    RestAt(BPoint(400, 150));
    EXPECT_EQ(BubbleText(), "again");
}

TEST_F(BubbleTest, DestroyingItWhilePollingEndsItsThreadAndClosesTheBubble)
{
    // While the bubble shows, while it is set up, and while it watches.
    RestAt(BPoint(400, 150));
    ASSERT_TRUE(BubbleShows());
    helper.reset();
    EXPECT_TRUE(BubbleGoes());
    EXPECT_EQ(find_thread("helper"), B_NAME_NOT_FOUND);
    for (int round = 0; round < 5; round++) {
        helper = std::make_unique<BubbleHelper>(); // destroyed at once, maybe before it set up
        helper.reset();
        StartHelper();
        MovePointer(BPoint(400 + round, 150));
        Polls(round);
        helper.reset();
    }
    EXPECT_TRUE(BubbleGoes());
    EXPECT_EQ(find_thread("helper"), B_NAME_NOT_FOUND);
    StartHelper(); // for TearDown
}

} // namespace
