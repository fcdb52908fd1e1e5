#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/Font.h"
#include "platform/interface/Button.h"
#include "platform/interface/Region.h"
#include "platform/interface/Screen.h"
#include "platform/interface/ScrollBar.h"
#include "platform/interface/StringView.h"
#include "platform/interface/View.h"
#include "platform/interface/Window.h"
#include "platform/support/Autolock.h"
#include "platform/support/String.h"

#include "tests/HeadlessEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <mutex>
#include <vector>

namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new HeadlessEnvironment(1024, 768));

// A window at (100, 100) of 200 x 150 pixels, shown, and closed at the end of the scope.
struct TestWindow {
    TestWindow()
        : window(new BWindow(BRect(100, 100, 299, 249), "test", B_TITLED_WINDOW, B_NOT_RESIZABLE))
    {
    }
    ~TestWindow()
    {
        if (window->Lock())
            window->Quit();
    }
    void Show()
    {
        window->Show();
        EXPECT_EQ(BWindow::WaitForIdle(), B_OK);
    }
    WindowPixels Pixels() const
    {
        WindowPixels pixels;
        EXPECT_TRUE(Screen()->ReadPixels(window->WindowId(), &pixels));
        return pixels;
    }
    BWindow* window;
};

// Records what reaches it: the clicks of each press, the transits of the pointer.
class Probe : public BView {
public:
    Probe(BRect frame, const char* name)
        : BView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW)
    {
    }
    void MouseDown(BPoint where) override
    {
        int32 clicks = 0;
        Window()->CurrentMessage()->FindInt32("clicks", &clicks);
        std::lock_guard<std::mutex> guard(mutex);
        this->clicks.push_back(clicks);
        last_down = where;
    }
    void MessageReceived(BMessage* message) override
    {
        if (message->what == B_SIMPLE_DATA) {
            std::lock_guard<std::mutex> guard(mutex);
            drops++;
            return;
        }
        BView::MessageReceived(message);
    }
    std::mutex mutex;
    std::vector<int32> clicks;
    BPoint last_down;
    int drops = 0;
};

TEST(Bitmap, ViewsDrawTheSameColoursIntoEitherLayout)
{
    // A 640 x 480 red picture scaled into the top of a 101 x 101 grey box, as a thumbnail is made.
    BBitmap source(BRect(0, 0, 639, 479), B_RGB32);
    for (int32 i = 0; i < source.BitsLength(); i += 4)
        memcpy(static_cast<uint8*>(source.Bits()) + i, "\x00\x00\xff\xff", 4); // B, G, R, A
    for (color_space space : {B_RGB32, B_RGB32_BIG}) {
        BBitmap offscreen(BRect(0, 0, 100, 100), space, true);
        BView* view = new BView(offscreen.Bounds(), "offscreen", 0, 0);
        ASSERT_TRUE(offscreen.Lock());
        offscreen.AddChild(view);
        view->SetViewColor(210, 210, 210);
        view->SetHighColor(210, 210, 210);
        view->FillRect(offscreen.Bounds());
        view->DrawBitmap(&source, BRect(0, 0, 100, 74.96f));
        view->Sync();
        offscreen.RemoveChild(view);
        offscreen.Unlock();
        delete view;

        BBitmap display(&offscreen, false);
        ASSERT_EQ(display.InitCheck(), B_OK);
        EXPECT_FALSE(display.AcceptsViews());
        auto pixel = [&](int32 x, int32 y) {
            const uint8* p = static_cast<const uint8*>(display.Bits()) + y * display.BytesPerRow() + x * 4;
            // As red, green, blue, whichever the layout.
            return space == B_RGB32_BIG ? std::vector<int>{p[1], p[2], p[3]} : std::vector<int>{p[2], p[1], p[0]};
        };
        EXPECT_EQ(pixel(50, 30), (std::vector<int>{255, 0, 0})) << "layout " << space;
        EXPECT_EQ(pixel(50, 90), (std::vector<int>{210, 210, 210})) << "layout " << space;
    }
}

TEST(Window, CountsClicksWithinTheIntervalAndDistance)
{
    TestWindow test;
    Probe* probe = new Probe(BRect(10, 10, 109, 109), "probe");
    test.window->AddChild(probe);
    test.Show();
    bigtime_t t = DisplayClockNow();
    Screen()->InjectClick(BPoint(150, 150), kDisplayPrimaryButton, 0, t);
    Screen()->InjectClick(BPoint(152, 151), kDisplayPrimaryButton, 0, t + 200000);  // close and soon: 2
    Screen()->InjectClick(BPoint(152, 151), kDisplayPrimaryButton, 0, t + 1200000); // too late: 1
    Screen()->InjectClick(BPoint(170, 151), kDisplayPrimaryButton, 0, t + 1300000); // too far: 1
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    std::lock_guard<std::mutex> guard(probe->mutex);
    EXPECT_EQ(probe->clicks, (std::vector<int32>{1, 2, 1, 1}));
    EXPECT_EQ(probe->last_down, BPoint(60, 41)); // in the view's own coordinates
}

TEST(Window, ADropReachesTheViewUnderIt)
{
    TestWindow test;
    Probe* probe = new Probe(BRect(10, 10, 59, 59), "probe");
    test.window->AddChild(probe);
    test.Show();
    Screen()->InjectDrop(BPoint(120, 120), {"/tmp", "/usr"});
    Screen()->InjectDrop(BPoint(250, 200), {"/tmp"}); // outside the probe
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    std::lock_guard<std::mutex> guard(probe->mutex);
    EXPECT_EQ(probe->drops, 1);
}

TEST(View, DrawsOnlyWithinItsParentAndNotWhenHidden)
{
    TestWindow test;
    BView* parent = new BView(BRect(0, 0, 99, 99), "parent", B_FOLLOW_LEFT | B_FOLLOW_TOP, 0);
    parent->SetViewColor(0, 0, 255);
    BView* child = new BView(BRect(50, 50, 149, 149), "child", B_FOLLOW_LEFT | B_FOLLOW_TOP, 0);
    child->SetViewColor(255, 0, 0);
    BView* hidden = new BView(BRect(0, 0, 9, 9), "hidden", B_FOLLOW_LEFT | B_FOLLOW_TOP, 0);
    hidden->SetViewColor(0, 255, 0);
    hidden->Hide();
    test.window->AddChild(parent);
    parent->AddChild(child);
    parent->AddChild(hidden);
    test.Show();
    WindowPixels pixels = test.Pixels();
    EXPECT_EQ(pixels.At(60, 60), 0xffff0000u);  // the child, inside its parent
    EXPECT_EQ(pixels.At(99, 99), 0xffff0000u);  // the parent's last pixel, covered by the child
    EXPECT_EQ(pixels.At(120, 120), 0xffd8d8d8u); // outside the parent: the window's panel grey
    EXPECT_EQ(pixels.At(5, 5), 0xff0000ffu);    // the hidden view leaves its parent showing
    ASSERT_TRUE(test.window->Lock());
    EXPECT_EQ(test.window->FindView("child"), child);
    EXPECT_EQ(test.window->FindView(BPoint(60, 60)), child);
    EXPECT_EQ(test.window->FindView(BPoint(5, 5)), parent); // the hidden view takes no pointer
    child->RemoveSelf();
    EXPECT_EQ(test.window->FindView("child"), nullptr);
    test.window->Unlock();
    delete child;
}

// A view of one colour that records the thread of each of its drawings; a message makes it change its
// colour and ask for the update at once, from the window's own thread.
class Swatch : public BView {
public:
    static constexpr uint32 kRecolour = 'rcol';

    explicit Swatch(BRect frame)
        : BView(frame, "swatch", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW)
    {
    }
    void Draw(BRect) override
    {
        SetHighColor(colour);
        FillRect(Bounds());
        std::lock_guard<std::mutex> guard(mutex);
        drawn_in.push_back(find_thread(nullptr));
    }
    void MessageReceived(BMessage* message) override
    {
        if (message->what != kRecolour) {
            BView::MessageReceived(message);
            return;
        }
        colour = make_color(0, 0, 255);
        Invalidate();
        const size_t before = Drawings().size();
        Window()->UpdateIfNeeded();
        drawn_in_update = Drawings().size() > before;
    }
    std::vector<thread_id> Drawings()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return drawn_in;
    }
    rgb_color colour = make_color(255, 0, 0);
    std::mutex mutex;
    std::vector<thread_id> drawn_in;
    std::atomic<bool> drawn_in_update{false};
};

// An update asked from another thread (a loader attaching views) is drawn by the window's own thread,
// and reaches the screen; asked from the window's thread it is drawn within the call.
TEST(Window, AnUpdateFromAnotherThreadIsDrawnByTheWindowsThread)
{
    TestWindow test;
    Swatch* swatch = new Swatch(BRect(10, 10, 59, 59));
    test.window->AddChild(swatch);
    test.Show();
    ASSERT_EQ(test.Pixels().At(30, 30), 0xffff0000u);
    ASSERT_TRUE(test.window->Lock());
    swatch->colour = make_color(0, 255, 0);
    swatch->Invalidate();
    test.window->UpdateIfNeeded();
    test.window->Unlock();
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_EQ(test.Pixels().At(30, 30), 0xff00ff00u);
    const thread_id own = test.window->Thread();
    for (const thread_id drawn_in : swatch->Drawings())
        EXPECT_EQ(drawn_in, own);

    BMessage recolour(Swatch::kRecolour);
    test.window->PostMessage(&recolour, swatch);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_TRUE(swatch->drawn_in_update);
    EXPECT_EQ(test.Pixels().At(30, 30), 0xff0000ffu);
}

// Changes made from another thread, each with its update asked at once (a loader attaching a row of
// views), are drawn a frame at a time, all those of a frame in one pass, and the last of them is drawn.
// A pass for each change woke the window's thread for every one and took the lock from the thread
// making them.
TEST(Window, ChangesFromAnotherThreadAreDrawnAFrameAtATimeUpToTheLast)
{
    TestWindow test;
    Swatch* swatch = new Swatch(BRect(10, 10, 59, 59));
    test.window->AddChild(swatch);
    test.Show();
    const size_t before = swatch->Drawings().size();
    const bigtime_t start = system_time();
    constexpr int kChanges = 300;
    for (int i = 1; i <= kChanges; i++) {
        ASSERT_TRUE(test.window->Lock());
        swatch->colour = make_color(0, uint8(i % 200), uint8(i / 200));
        swatch->Invalidate();
        test.window->UpdateIfNeeded();
        test.window->Unlock();
    }
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    const bigtime_t elapsed = system_time() - start;
    const size_t passes = swatch->Drawings().size() - before;
    EXPECT_GE(passes, 1u);
    // The passes are at least a frame of 1/120 s apart: counted against half of that, the bound only
    // grows on a slow or busy machine.
    EXPECT_LE(passes, size_t(elapsed / 4000) + 2) << elapsed << " us";
    EXPECT_EQ(test.Pixels().At(30, 30), 0xff006401u); // (0, 100, 1): the last change
}

// A hidden window is not drawn, however often its views ask (the desktop keeps nothing of a window that is
// not mapped); showing it draws everything it has left, once, before the show returns, so that it is mapped
// drawn; hidden again and changed, it is drawn again as it is shown.
TEST(Window, AHiddenWindowIsDrawnOnlyAsItIsShown)
{
    TestWindow test;
    Swatch* swatch = new Swatch(BRect(10, 10, 59, 59));
    test.window->AddChild(swatch);
    test.window->Hide();
    test.Show(); // the window's thread runs, the window still hidden
    ASSERT_TRUE(test.window->IsHidden());
    for (const rgb_color colour : {make_color(0, 255, 0), make_color(0, 0, 255)}) {
        ASSERT_TRUE(test.window->Lock());
        swatch->colour = colour;
        swatch->Invalidate();
        test.window->UpdateIfNeeded();
        test.window->Unlock();
        ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
        EXPECT_TRUE(swatch->Drawings().empty());
    }
    test.window->Show();
    const std::vector<thread_id> drawn = swatch->Drawings();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], find_thread(nullptr));
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_EQ(swatch->Drawings().size(), 1u);
    EXPECT_EQ(test.Pixels().At(30, 30), 0xff0000ffu);

    test.window->Hide();
    ASSERT_TRUE(test.window->Lock());
    swatch->colour = make_color(255, 255, 0);
    swatch->Invalidate();
    test.window->Unlock();
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_EQ(swatch->Drawings().size(), 1u);
    test.Show();
    EXPECT_EQ(swatch->Drawings().size(), 2u);
    EXPECT_EQ(test.Pixels().At(30, 30), 0xffffff00u);
}

// How a child's frame follows its parent growing by 20 x 10.
struct FollowCase {
    const char* name;
    uint32 mode;
    BRect expected;
};

const FollowCase kFollowCases[] = {
    {"LeftTop", B_FOLLOW_LEFT | B_FOLLOW_TOP, BRect(10, 10, 29, 29)},
    {"Right", B_FOLLOW_RIGHT | B_FOLLOW_TOP, BRect(30, 10, 49, 29)},
    {"LeftRight", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, BRect(10, 10, 49, 29)},
    {"HCenter", B_FOLLOW_H_CENTER | B_FOLLOW_TOP, BRect(20, 10, 39, 29)},
    {"Bottom", B_FOLLOW_LEFT | B_FOLLOW_BOTTOM, BRect(10, 20, 29, 39)},
    {"TopBottom", B_FOLLOW_LEFT | B_FOLLOW_TOP_BOTTOM, BRect(10, 10, 29, 39)},
    {"VCenter", B_FOLLOW_LEFT | B_FOLLOW_V_CENTER, BRect(10, 15, 29, 34)},
    {"AllSides", B_FOLLOW_ALL_SIDES, BRect(10, 10, 49, 39)},
};

class FollowTest : public testing::TestWithParam<FollowCase> {};

TEST_P(FollowTest, ChildFollowsItsParent)
{
    BView parent(BRect(0, 0, 99, 99), "parent", B_FOLLOW_NONE, 0);
    BView* child = new BView(BRect(10, 10, 29, 29), "child", GetParam().mode, 0);
    parent.AddChild(child);
    parent.ResizeBy(20, 10);
    EXPECT_EQ(child->Frame(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, FollowTest, testing::ValuesIn(kFollowCases),
                         [](const testing::TestParamInfo<FollowCase>& info) { return info.param.name; });

TEST(ScrollBar, ScrollsItsTargetAndTheWheelScrollsThroughChildren)
{
    TestWindow test;
    BView* grid = new BView(BRect(0, 0, 184, 149), "grid", B_FOLLOW_ALL_SIDES, 0);
    BStringView* label = new BStringView(BRect(0, 0, 99, 14), "label", "a label");
    grid->AddChild(label);
    test.window->AddChild(grid);
    BScrollBar* bar = new BScrollBar(BRect(185, 0, 199, 149), "bar", grid, 0, 0, B_VERTICAL);
    test.window->AddChild(bar);
    test.Show();
    {
        BAutolock lock(test.window);
        bar->SetRange(0, 500);
        bar->SetSteps(115, 150);
        bar->SetValue(230);
        EXPECT_EQ(grid->Bounds().top, 230);
        bar->SetValue(9999);
        EXPECT_EQ(bar->Value(), 500); // clamped to the range
        bar->SetValue(0);
        EXPECT_EQ(grid->ScrollBar(B_VERTICAL), bar);
    }
    Screen()->InjectWheel(BPoint(120, 105), 0, 1); // over the label, a child of the grid
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    BAutolock lock(test.window);
    EXPECT_EQ(grid->Bounds().top, 115);
}

TEST(Font, TruncateStringKeepsTheMostWholeCharactersThatFitWithAnEllipsis)
{
    const BFont font(be_plain_font);
    const std::string ellipsis = "\xe2\x80\xa6";
    struct Case {
        const char* name;
        std::string text;
        uint32 mode;
        float width;
    };
    const std::string name = "IMG_20240612_184522_holiday_at_the_lake.jpg";
    const std::string greek = "\xce\xba\xce\xb1\xce\xbb\xce\xbf\xce\xba\xce\xb1\xce\xaf\xcf\x81\xce\xb9"; // καλοκαίρι
    const Case cases[] = {
        {"End", name, B_TRUNCATE_END, 120},
        {"Beginning", name, B_TRUNCATE_BEGINNING, 120},
        {"Middle", name, B_TRUNCATE_MIDDLE, 120},
        {"MultiByteCharacters", greek + greek + greek, B_TRUNCATE_MIDDLE, 60},
        {"NarrowerThanTheEllipsis", name, B_TRUNCATE_END, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BString text(c.text.c_str());
        font.TruncateString(&text, c.mode, c.width);
        std::string cut = text.String();
        size_t at = cut.find(ellipsis);
        ASSERT_NE(at, std::string::npos) << cut;
        std::string head = cut.substr(0, at);
        std::string tail = cut.substr(at + ellipsis.size());
        // What is left is the text's own start and end, cut between characters.
        EXPECT_EQ(c.text.compare(0, head.size(), head), 0) << cut;
        EXPECT_EQ(c.text.compare(c.text.size() - tail.size(), tail.size(), tail), 0) << cut;
        // Only the ellipsis is left where not even it fits.
        EXPECT_EQ(head.empty() && tail.empty(), c.width < font.StringWidth(ellipsis.c_str())) << cut;
        if (c.mode == B_TRUNCATE_END) {
            EXPECT_TRUE(tail.empty());
        } else if (c.mode == B_TRUNCATE_BEGINNING) {
            EXPECT_TRUE(head.empty());
        } else {
            // As many characters before as after (a Greek letter is two bytes).
            EXPECT_LE(std::max(head.size(), tail.size()) - std::min(head.size(), tail.size()), 2u) << cut;
        }
        for (const std::string& part : {head, tail}) {
            EXPECT_TRUE(part.empty() || (uint8(part[0]) & 0xc0) != 0x80) << cut;
        }
        if (!head.empty() || !tail.empty()) {
            EXPECT_LE(font.StringWidth(cut.c_str()), c.width) << cut;
        }
        // One character more would not fit.
        if (c.mode == B_TRUNCATE_END && head.size() < c.text.size()) {
            size_t next = head.size() + 1;
            while (next < c.text.size() && (uint8(c.text[next]) & 0xc0) == 0x80)
                next++;
            EXPECT_GT(font.StringWidth((c.text.substr(0, next) + ellipsis).c_str()), c.width);
        }
    }
    BString fits("short.jpg");
    font.TruncateString(&fits, B_TRUNCATE_MIDDLE, 500);
    EXPECT_STREQ(fits.String(), "short.jpg");
}

TEST(Window, TheApplicationIconAndADialogsOwnerReachTheDisplay)
{
    TestWindow owner;
    TestWindow dialog;
    owner.Show();
    dialog.Show();
    BBitmap icon(BRect(0, 0, 15, 15), B_RGBA32);
    BWindow::SetDefaultIcon(&icon);
    dialog.window->SetTransientFor(owner.window);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    HeadlessWindowInfo info;
    ASSERT_TRUE(Screen()->GetWindowInfo(dialog.window->WindowId(), &info));
    EXPECT_EQ(info.icon_width, 16);
    EXPECT_EQ(info.transient_for, owner.window->WindowId());
    dialog.window->SetTransientFor(nullptr);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    ASSERT_TRUE(Screen()->GetWindowInfo(dialog.window->WindowId(), &info));
    EXPECT_EQ(info.transient_for, 0);
}

// A view that takes nothing itself and passes every message to BHandler::MessageReceived, as the
// thumbnails do; and a window that records what reaches it.
class Passer : public BView {
public:
    Passer(BRect frame, const char* name)
        : BView(frame, name, B_FOLLOW_NONE, 0)
    {
    }
    void MessageReceived(BMessage* message) override { BHandler::MessageReceived(message); }
};

class RecordingWindow : public BWindow {
public:
    RecordingWindow()
        : BWindow(BRect(100, 100, 299, 249), "recording", B_TITLED_WINDOW, B_NOT_RESIZABLE)
    {
    }
    void MessageReceived(BMessage* message) override
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            received.push_back(message->what);
        }
        BWindow::MessageReceived(message);
    }
    std::vector<uint32> Received()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return received;
    }

private:
    std::mutex mutex;
    std::vector<uint32> received;
};

TEST(HandlerChain, AViewPassesWhatItDoesNotTakeToItsParentThenTheWindow)
{
    RecordingWindow* window = new RecordingWindow;
    BView* grid = new BView(BRect(0, 0, 149, 149), "grid", B_FOLLOW_NONE, 0);
    Passer* cell = new Passer(BRect(0, 0, 49, 49), "cell");
    grid->AddChild(cell);
    window->AddChild(grid);
    EXPECT_EQ(cell->NextHandler(), grid);
    ASSERT_NE(grid->Parent(), nullptr); // the window's top view
    EXPECT_EQ(grid->NextHandler(), grid->Parent());
    EXPECT_EQ(grid->Parent()->NextHandler(), window);

    window->Show();
    BMessage unknown('UNKN');
    ASSERT_EQ(window->PostMessage(&unknown, cell), B_OK);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_EQ(window->Received(), std::vector<uint32>{'UNKN'});

    ASSERT_TRUE(window->Lock());
    ASSERT_TRUE(grid->RemoveChild(cell));
    EXPECT_EQ(cell->NextHandler(), nullptr);
    BView* other = new BView(BRect(0, 0, 49, 49), "other", B_FOLLOW_NONE, 0);
    window->AddChild(other);
    other->AddChild(cell);
    EXPECT_EQ(cell->NextHandler(), other);
    window->Quit();
}

// A grid of two cells in a 200 x 150 window, its scroll bar at its right with a range of 0 to 500,
// a small step of 115 and a large one of 150, and a button at the bottom left that is the window's
// default button.
struct ScrollingWindow {
    ScrollingWindow()
        : window(new RecordingWindow)
    {
        grid = new BView(BRect(0, 0, 184, 119), "grid", B_FOLLOW_NONE, B_NAVIGABLE);
        grid->AddChild(new Passer(BRect(0, 0, 49, 49), "cell"));
        grid->AddChild(new BStringView(BRect(60, 0, 119, 14), "label", "a label"));
        window->AddChild(grid);
        bar = new BScrollBar(BRect(185, 0, 199, 119), "bar", grid, 0, 0, B_VERTICAL);
        window->AddChild(bar);
        button = new BButton(BRect(0, 125, 59, 149), "button", "Button", new BMessage('BUTN'));
        window->AddChild(button);
        window->SetDefaultButton(button);
        bar->SetRange(0, 500);
        bar->SetSteps(115, 150);
        grid->MakeFocus(true);
        window->Show();
    }
    ~ScrollingWindow()
    {
        if (window->Lock())
            window->Quit();
    }
    float Top()
    {
        EXPECT_EQ(BWindow::WaitForIdle(), B_OK);
        BAutolock lock(window);
        EXPECT_EQ(grid->Bounds().top, bar->Value());
        return grid->Bounds().top;
    }
    RecordingWindow* window;
    BView* grid;
    BScrollBar* bar;
    BButton* button;
};

TEST(HandlerChain, TheWheelOverAnyPartOfTheGridScrollsItByTheSmallStepWithinTheRange)
{
    ScrollingWindow scrolling;
    struct Notch {
        BPoint where; // on the screen: the window's content starts at (100, 100)
        float dy;
        float top;
    };
    const Notch notches[] = {
        {BPoint(120, 120), 1, 115},  // over a cell that passes everything on
        {BPoint(180, 105), 1, 230},  // over a label
        {BPoint(200, 200), 1, 345},  // over the gap between the cells
        {BPoint(292, 160), 1, 460},  // over the scroll bar
        {BPoint(120, 120), 1, 500},  // no further than the range
        {BPoint(120, 120), -2, 270}, // two notches back
        {BPoint(120, 240), 1, 270},  // over the button, outside the grid: nothing
    };
    for (const Notch& notch : notches) {
        Screen()->InjectWheel(notch.where, 0, notch.dy);
        EXPECT_EQ(scrolling.Top(), notch.top) << "at " << notch.where.x << ", " << notch.where.y;
    }
}

struct KeyCase {
    const char* name;
    const char* bytes;
    uint32 modifiers;
    bool focus_on_button; // the key reaches the window from a view without a scroll bar
    float top;            // from 230
    bool invokes_button;
};

const KeyCase kKeyCases[] = {
    {"Down", "\x1f", 0, false, 345, false},
    {"Up", "\x1e", 0, false, 115, false},
    {"PageDown", "\x0c", 0, false, 380, false},
    {"PageUp", "\x0b", 0, false, 80, false},
    {"Home", "\x01", 0, false, 0, false},
    {"End", "\x04", 0, false, 500, false},
    {"ShiftPageDown", "\x0c", B_SHIFT_KEY, false, 380, false},
    {"CommandEnd", "\x04", B_COMMAND_KEY, false, 230, false},
    {"PageDownFromTheButton", "\x0c", 0, true, 380, false},
    {"EndFromTheButton", "\x04", 0, true, 500, false},
    {"Enter", "\n", 0, false, 230, true},
    {"Tab", "\t", 0, false, 230, false},
    {"Letter", "j", 0, false, 230, false},
};

class ScrollingKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(ScrollingKeyTest, ScrollsThroughTheBarOrLeavesTheGridWhereItIs)
{
    const KeyCase& c = GetParam();
    ScrollingWindow scrolling;
    {
        BAutolock lock(scrolling.window);
        scrolling.bar->SetValue(230);
        if (c.focus_on_button)
            scrolling.button->MakeFocus(true);
    }
    Screen()->InjectKeyDown(c.bytes, 0, c.modifiers);
    EXPECT_EQ(scrolling.Top(), c.top);
    std::vector<uint32> received = scrolling.window->Received();
    EXPECT_EQ(std::count(received.begin(), received.end(), uint32('BUTN')), c.invokes_button ? 1 : 0);
    BAutolock lock(scrolling.window);
    EXPECT_EQ(scrolling.window->CurrentFocus() == scrolling.button, c.focus_on_button || strcmp(c.name, "Tab") == 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, ScrollingKeyTest, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST(Screen, ReportsTheHeadlessScreen)
{
    BScreen screen;
    ASSERT_TRUE(screen.IsValid());
    EXPECT_EQ(screen.Frame(), BRect(0, 0, 1023, 767));
}

struct RegionCase {
    const char* name;
    std::vector<BRect> include;
    std::vector<BRect> exclude;
    BPoint inside;
    BPoint outside;
    BRect frame;
};

const RegionCase kRegionCases[] = {
    {"One", {BRect(0, 0, 9, 9)}, {}, BPoint(9, 9), BPoint(10, 10), BRect(0, 0, 9, 9)},
    {"Overlapping", {BRect(0, 0, 9, 9), BRect(5, 5, 14, 14)}, {}, BPoint(12, 12), BPoint(12, 2), BRect(0, 0, 14, 14)},
    {"Hole", {BRect(0, 0, 9, 9)}, {BRect(3, 3, 6, 6)}, BPoint(2, 5), BPoint(4, 4), BRect(0, 0, 9, 9)},
    {"ExcludeAll", {BRect(0, 0, 9, 9)}, {BRect(-5, -5, 20, 20)}, BPoint(-100, -100), BPoint(5, 5), BRect()},
};

class RegionTest : public testing::TestWithParam<RegionCase> {};

TEST_P(RegionTest, HoldsWhatWasIncludedAndNotExcluded)
{
    const RegionCase& c = GetParam();
    BRegion region;
    for (const BRect& r : c.include)
        region.Include(r);
    for (const BRect& r : c.exclude)
        region.Exclude(r);
    if (c.frame.IsValid()) {
        EXPECT_TRUE(region.Contains(c.inside));
    }
    EXPECT_FALSE(region.Contains(c.outside));
    EXPECT_EQ(region.Frame(), c.frame);
    // The rectangles never overlap.
    for (int32 i = 0; i < region.CountRects(); i++) {
        for (int32 j = i + 1; j < region.CountRects(); j++)
            EXPECT_FALSE(region.RectAt(i).Intersects(region.RectAt(j)));
    }
}

INSTANTIATE_TEST_SUITE_P(Regions, RegionTest, testing::ValuesIn(kRegionCases),
                         [](const testing::TestParamInfo<RegionCase>& info) { return info.param.name; });

} // namespace
