/*
 * Runs the display server on a headless backend and checks what windows, their listeners and
 * readers of shared state get to see. Tests inject input through the backend, the server's thread
 * turns it into events for a window's listener, and a recorder keeps them until the test takes
 * them. As that work is done in another thread, a test calls WaitIdle before it takes recorded
 * events. The server is one instance for the process, so the fixture starts it for each test and
 * stops it afterwards. The test at the end does without the fixture and checks a start that finds
 * no display.
 */
#include "platform/display/DisplayServer.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/display/ImageSurface.h"
#include "platform/display/Painter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Keeps every event it is given. Events arrive in the server's thread; the test reads them after WaitIdle.
class Recorder : public DisplayListener {
public:
    // Keeps a copy and then runs the handler, both under the lock. A handler must therefore not
    // call Take or OnEvent on the same recorder: the mutex is not recursive, and the server's
    // thread would block on itself.
    void DisplayEventReceived(const DisplayEvent& event) override
    {
        std::lock_guard guard(lock);
        events.push_back(event);
        if (on_event)
            on_event(event);
    }

    // Hands over what has been recorded and leaves the list empty, so the next call reports only
    // what arrived in between.
    std::vector<DisplayEvent> Take()
    {
        std::lock_guard guard(lock);
        return std::exchange(events, {});
    }

    // Empties the whole record, not just the events of the type asked for: the others are thrown
    // away. A test that needs two types from the same stretch of input has to use the plain Take
    // and sort them itself.
    std::vector<DisplayEvent> Take(DisplayEventType type)
    {
        std::vector<DisplayEvent> matching;
        for (DisplayEvent& event : Take()) {
            if (event.type == type)
                matching.push_back(std::move(event));
        }
        return matching;
    }

    // What to do with each event besides keeping it. The window may already get events (a focus
    // change) when a test sets it, so it is set under the lock the server's thread reads it under.
    void OnEvent(std::function<void(const DisplayEvent&)> handler)
    {
        std::lock_guard guard(lock);
        on_event = std::move(handler);
    }

private:
    // Guarded by the lock, like the list of events. Empty means that events are only kept.
    std::function<void(const DisplayEvent&)> on_event;
    std::mutex lock;
    std::vector<DisplayEvent> events;
};

class HeadlessServerTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the bodies use both pointers
    // without checking them.
    void SetUp() override
    {
        ASSERT_EQ(DisplayServer::StartHeadless(1024, 768), B_OK);
        server = DisplayServer::Get();
        ASSERT_NE(server, nullptr);
        headless = server->Headless();
        ASSERT_NE(headless, nullptr);
    }
    void TearDown() override { DisplayServer::Stop(); }

    // The id can be used as soon as this returns, even if the server's thread has not got to the
    // window yet. Among Normal windows the last one shown lies on top and has the focus, so the
    // order of these calls sets up both for a test.
    WindowId Open(BRect frame, Recorder* recorder, WindowKind kind = WindowKind::Normal, bool show = true)
    {
        WindowSpec spec;
        spec.title = "test";
        spec.frame = frame;
        spec.kind = kind;
        WindowId id = 0;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function has to return one.
        EXPECT_EQ(server->CreateWindow(spec, recorder, &id), B_OK);
        if (show)
            server->Show(id);
        return id;
    }

    DisplayServer* server = nullptr;
    HeadlessBackend* headless = nullptr;
};

TEST_F(HeadlessServerTest, StartsOnceAndReportsItsScreen)
{
    // The fixture's server is already running, so this start is refused and its 10 by 10 size must
    // not show in the screen frame read next.
    EXPECT_EQ(DisplayServer::StartHeadless(10, 10), B_NOT_ALLOWED);
    // Both edges of a BRect belong to it: a screen 1024 wide runs from 0 to 1023, and the window
    // from 10 to 109 is 100 wide.
    EXPECT_EQ(server->ScreenFrame(), BRect(0, 0, 1023, 767));
    Recorder recorder;
    WindowId id = Open(BRect(10, 20, 109, 69), &recorder);
    EXPECT_EQ(server->ScreenFrame(id), BRect(0, 0, 1023, 767));
    EXPECT_EQ(server->WindowFrame(id), BRect(10, 20, 109, 69));
}

TEST_F(HeadlessServerTest, CreateRefusesBadFramesAndMissingListeners)
{
    Recorder recorder;
    WindowId id = 0;
    WindowSpec spec;
    // With inclusive edges, a right edge one less than the left means a width of zero; BRect(0, 0,
    // 0, 0) would still be one pixel.
    spec.frame = BRect(0, 0, -1, -1);
    EXPECT_EQ(server->CreateWindow(spec, &recorder, &id), B_BAD_VALUE);
    spec.frame = BRect(0, 0, 9, 9);
    EXPECT_EQ(server->CreateWindow(spec, nullptr, &id), B_BAD_VALUE);
    spec.frame = BRect(0, 0, 99999, 99999); // no desktop makes windows this large
    EXPECT_EQ(server->CreateWindow(spec, &recorder, &id), B_BAD_VALUE);
}

// A window is made without its maker waiting for the server's thread (a program's start builds its windows
// while the display is busy with the first), and what is asked of it afterwards comes after it: here the
// server's thread is held in another window's listener until the new window has its id.
TEST_F(HeadlessServerTest, AWindowIsMadeWithoutWaitingForTheServersThread)
{
    Recorder busy;
    Open(BRect(0, 0, 99, 99), &busy);
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    bool made = false;
    bool held_until_made = false;
    // Runs in the server's thread and holds it there until made is set. While it waits, the
    // condition variable gives up the local lock, which lets the test set made.
    busy.OnEvent([&](const DisplayEvent& event) {
        // Focus changes come through here too, and only the injected key may hold the thread.
        if (event.type != DisplayEventType::KeyDown)
            return;
        std::unique_lock guard(lock);
        holding = true;
        changed.notify_all();
        // The bound only keeps a maker that waits from hanging the test: it then fails.
        held_until_made = changed.wait_for(guard, std::chrono::seconds(20), [&] { return made; });
    });
    headless->InjectKeyDown("a");
    {
        std::unique_lock guard(lock);
        // The key has to be in the handler before the new window is asked for. Otherwise the
        // server's thread might still be free, and the test would show nothing about waiting.
        changed.wait(guard, [&] { return holding; });
    }
    Recorder recorder;
    const WindowId id = Open(BRect(300, 0, 399, 99), &recorder, WindowKind::Normal, false);
    EXPECT_NE(id, 0u);
    server->SetTitle(id, "titled");
    server->Show(id);
    {
        std::lock_guard guard(lock);
        made = true;
    }
    changed.notify_all();
    server->WaitIdle();
    // False when the 20 seconds ran out, which happens if making, titling or showing the window
    // needs the held thread.
    EXPECT_TRUE(held_until_made);
    HeadlessWindowInfo info;
    ASSERT_TRUE(headless->GetWindowInfo(id, &info));
    EXPECT_EQ(info.title, "titled");
    EXPECT_TRUE(info.visible);
    EXPECT_EQ(info.frame, BRect(300, 0, 399, 99));
    // The handler refers to locals that were declared after the recorder and so are destroyed
    // before it. Clearing it keeps a later event from reaching them.
    busy.OnEvent(nullptr);
}

TEST_F(HeadlessServerTest, PointerEventsGoToTheTopmostWindowUnderThePoint)
{
    Recorder bottom, top, tooltip;
    WindowId bottom_id = Open(BRect(0, 0, 199, 199), &bottom);
    WindowId top_id = Open(BRect(100, 100, 299, 299), &top); // shown last, so above
    WindowId tooltip_id = Open(BRect(140, 140, 159, 149), &tooltip, WindowKind::Tooltip);
    Recorder hidden_recorder;
    // Covers the whole screen but is never shown, so it would catch the points below if hidden
    // windows counted.
    Open(BRect(0, 0, 1023, 767), &hidden_recorder, WindowKind::Normal, false);

    struct Case {
        BPoint screen;
        Recorder* expected;
        // In the window's own coordinates, the screen point less the window's top left corner:
        // (150, 120) in the window at (100, 100) is (50, 20).
        BPoint where;
    } cases[] = {
        {BPoint(50, 50), &bottom, BPoint(50, 50)},       {BPoint(150, 120), &top, BPoint(50, 20)},
        {BPoint(199, 199), &top, BPoint(99, 99)},        {BPoint(299, 299), &top, BPoint(199, 199)},
        {BPoint(150, 145), &tooltip, BPoint(10, 5)},     {BPoint(300, 300), nullptr, BPoint()},
        {BPoint(99.5f, 50), &bottom, BPoint(99.5f, 50)},
    };
    // The point (299, 299) is the last pixel inside top, while (300, 300) is just past it and over
    // no window, so there no recorder may get a move. Fractions of a pixel are kept, as the case
    // at 99.5 shows.
    for (const Case& c : cases) {
        headless->InjectMouseMoved(c.screen);
        server->WaitIdle();
        for (Recorder* recorder : {&bottom, &top, &tooltip, &hidden_recorder}) {
            std::vector<DisplayEvent> moves = recorder->Take(DisplayEventType::MouseMoved);
            // The recorders that should stay silent are checked as well, since a move sent to two
            // windows would otherwise pass.
            if (recorder != c.expected) {
                EXPECT_TRUE(moves.empty())
                    << "a window that is not on top got the point " << c.screen.x << ", " << c.screen.y;
                continue;
            }
            ASSERT_EQ(moves.size(), 1u) << c.screen.x << ", " << c.screen.y;
            EXPECT_EQ(moves[0].where, c.where);
            EXPECT_EQ(moves[0].screen_where, c.screen);
        }
    }
    EXPECT_EQ(headless->WindowAt(BPoint(150, 145)), tooltip_id);
    EXPECT_EQ(headless->WindowAt(BPoint(150, 120)), top_id);
    EXPECT_EQ(headless->WindowAt(BPoint(50, 50)), bottom_id);
}

TEST_F(HeadlessServerTest, PressRaisesAndFocusesNormalWindowsOnly)
{
    Recorder bottom, top, tooltip;
    WindowId bottom_id = Open(BRect(0, 0, 199, 199), &bottom);
    WindowId top_id = Open(BRect(100, 100, 299, 299), &top);
    WindowId tooltip_id = Open(BRect(0, 250, 49, 269), &tooltip, WindowKind::Tooltip);
    server->WaitIdle();
    EXPECT_EQ(headless->FocusedWindow(), top_id) << "a shown window gets the focus";
    // The first window had the focus from its own showing and lost it to the second. Taking here
    // also clears the record, so that what is read after the click comes from the click.
    EXPECT_EQ(bottom.Take(DisplayEventType::FocusLost).size(), 1u);
    EXPECT_EQ(top.Take(DisplayEventType::FocusGained).size(), 1u);

    headless->InjectClick(BPoint(50, 50));
    server->WaitIdle();
    EXPECT_EQ(headless->FocusedWindow(), bottom_id);
    EXPECT_EQ(top.Take(DisplayEventType::FocusLost).size(), 1u);
    // All types are taken in one call, because the order of focus and press within one list is
    // what is checked.
    std::vector<DisplayEvent> events = bottom.Take();
    ASSERT_GE(events.size(), 3u);
    // The focus arrives before the press that gave it, as with a click-to-focus window manager.
    auto focus = std::find_if(events.begin(), events.end(),
                              [](const DisplayEvent& e) { return e.type == DisplayEventType::FocusGained; });
    auto press = std::find_if(events.begin(), events.end(),
                              [](const DisplayEvent& e) { return e.type == DisplayEventType::MouseDown; });
    ASSERT_NE(focus, events.end());
    ASSERT_NE(press, events.end());
    EXPECT_LT(focus, press);

    // Raised: the overlap now belongs to the bottom window.
    headless->InjectClick(BPoint(150, 150));
    server->WaitIdle();
    EXPECT_EQ(bottom.Take(DisplayEventType::MouseDown).size(), 1u);
    EXPECT_TRUE(top.Take(DisplayEventType::MouseDown).empty());

    headless->InjectClick(BPoint(10, 255));
    server->WaitIdle();
    EXPECT_EQ(tooltip.Take(DisplayEventType::MouseDown).size(), 1u);
    EXPECT_EQ(headless->FocusedWindow(), bottom_id) << "the tooltip never takes the focus";
    EXPECT_NE(headless->FocusedWindow(), tooltip_id);
}

TEST_F(HeadlessServerTest, HeldButtonKeepsThePointerInThePressedWindow)
{
    Recorder left, right;
    Open(BRect(0, 0, 99, 99), &left);
    Open(BRect(200, 0, 299, 99), &right);
    headless->InjectMouseDown(BPoint(50, 50), kDisplayPrimaryButton);
    // The point lies over the right window, but the button pressed in the left one is still down,
    // so the left window gets this move and the release after it. The second move comes with no
    // button held and goes to the right window.
    headless->InjectMouseMoved(BPoint(250, 50));
    headless->InjectMouseUp(BPoint(250, 60), kDisplayPrimaryButton);
    headless->InjectMouseMoved(BPoint(260, 60));
    server->WaitIdle();

    std::vector<DisplayEvent> events = left.Take();
    std::vector<DisplayEventType> pointer;
    for (const DisplayEvent& e : events) {
        if (e.type == DisplayEventType::MouseDown || e.type == DisplayEventType::MouseMoved
            || e.type == DisplayEventType::MouseUp)
            pointer.push_back(e.type);
    }
    EXPECT_EQ(pointer,
              (std::vector<DisplayEventType>{DisplayEventType::MouseDown, DisplayEventType::MouseMoved,
                                             DisplayEventType::MouseUp}));
    auto up = std::find_if(events.begin(), events.end(),
                           [](const DisplayEvent& e) { return e.type == DisplayEventType::MouseUp; });
    ASSERT_NE(up, events.end());
    EXPECT_EQ(up->where, BPoint(250, 60)) << "outside the window, in its coordinates";
    // The buttons field holds the state after the event, so releasing the one held button leaves
    // 0, while the button field still names the one released.
    EXPECT_EQ(up->buttons, 0u);
    EXPECT_EQ(up->button, kDisplayPrimaryButton);

    std::vector<DisplayEvent> right_moves = right.Take(DisplayEventType::MouseMoved);
    ASSERT_EQ(right_moves.size(), 1u) << "after the release the pointer belongs to the window under it";
    // Screen point (260, 60) less the window's corner at (200, 0).
    EXPECT_EQ(right_moves[0].where, BPoint(60, 60));
}

TEST_F(HeadlessServerTest, PointerTransitsAreReported)
{
    Recorder left, right;
    WindowId left_id = Open(BRect(0, 0, 99, 99), &left);
    Open(BRect(200, 0, 299, 99), &right);
    headless->InjectMouseMoved(BPoint(10, 10));
    headless->InjectMouseMoved(BPoint(20, 10));
    headless->InjectMouseMoved(BPoint(150, 10)); // over no window
    headless->InjectMouseMoved(BPoint(250, 10));
    server->WaitIdle();
    std::vector<DisplayEventType> seen;
    for (const DisplayEvent& e : left.Take()) {
        // Showing the second window moved the focus, so focus events are in this record too; they
        // are left out to compare only what the pointer caused.
        if (e.type != DisplayEventType::FocusGained && e.type != DisplayEventType::FocusLost)
            seen.push_back(e.type);
    }
    // Entering is reported before the first move inside. The move to (150, 10) is over no window
    // and is delivered as a move to none, yet it is what makes the left window hear that the
    // pointer left.
    EXPECT_EQ(seen,
              (std::vector<DisplayEventType>{DisplayEventType::PointerEntered, DisplayEventType::MouseMoved,
                                             DisplayEventType::MouseMoved, DisplayEventType::PointerLeft}));
    EXPECT_EQ(right.Take(DisplayEventType::PointerEntered).size(), 1u);
    (void)left_id;
}

TEST_F(HeadlessServerTest, KeysGoToTheFocusedWindow)
{
    Recorder first, second;
    WindowId first_id = Open(BRect(0, 0, 99, 99), &first);
    Open(BRect(200, 0, 299, 99), &second);
    // The second window was shown last and has the focus. Keys follow the focus alone: no pointer
    // position has been injected.
    headless->InjectKeyDown("b", 5, kDisplayCommandKey);
    server->WaitIdle();
    std::vector<DisplayEvent> keys = second.Take(DisplayEventType::KeyDown);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].bytes, "b");
    EXPECT_EQ(keys[0].key, 5);
    EXPECT_EQ(keys[0].modifiers, kDisplayCommandKey);
    EXPECT_TRUE(first.Take(DisplayEventType::KeyDown).empty());

    // No wait is needed before the keys: the server's thread has to take the activation first, as
    // it was asked for first.
    server->Activate(first_id);
    headless->InjectKeyDown("\n");
    headless->InjectKeyUp("\n");
    server->WaitIdle();
    EXPECT_EQ(first.Take(DisplayEventType::KeyDown).size(), 1u);
    EXPECT_TRUE(second.Take(DisplayEventType::KeyDown).empty());
}

TEST_F(HeadlessServerTest, CountsMultipleClicks)
{
    Recorder recorder;
    Open(BRect(0, 0, 199, 199), &recorder);
    // Every press gets an explicit time counted from here, so the click counts do not depend on
    // how fast the test runs.
    const bigtime_t start = 1000000000;
    struct Step {
        BPoint where;
        uint32 button;
        bigtime_t at_ms;
        int32 clicks;
    } steps[] = {
        {BPoint(50, 50), kDisplayPrimaryButton, 0, 1},
        {BPoint(52, 49), kDisplayPrimaryButton, 250, 2},
        {BPoint(53, 50), kDisplayPrimaryButton, 500, 3},
        {BPoint(53, 50), kDisplayPrimaryButton, 1100, 1},
        {BPoint(60, 50), kDisplayPrimaryButton, 1200, 1},
        {BPoint(60, 50), kDisplaySecondaryButton, 1300, 1},
        {BPoint(60, 50), kDisplaySecondaryButton, 1400, 2},
    };
    // A press adds to the count when it has the same button as the press before and is near it in
    // place and time. Steps of 250 ms and 2 pixels still count. The count goes back to 1 after 600
    // ms (500 to 1100), after a jump of 7 pixels (53 to 60) and after a change of button.
    for (const Step& step : steps) {
        // A bigtime_t is in microseconds, hence the factor 1000. Each release comes 50 ms after
        // its press, well before the next press, the closest of which is 100 ms away.
        headless->InjectMouseDown(step.where, step.button, 0, start + step.at_ms * 1000);
        headless->InjectMouseUp(step.where, step.button, 0, start + step.at_ms * 1000 + 50000);
    }
    server->WaitIdle();
    std::vector<DisplayEvent> downs;
    std::vector<DisplayEvent> ups;
    for (DisplayEvent& e : recorder.Take()) {
        if (e.type == DisplayEventType::MouseDown)
            downs.push_back(e);
        else if (e.type == DisplayEventType::MouseUp)
            ups.push_back(e);
    }
    ASSERT_EQ(downs.size(), std::size(steps));
    ASSERT_EQ(ups.size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); i++) {
        EXPECT_EQ(downs[i].clicks, steps[i].clicks) << "press " << i;
        EXPECT_EQ(ups[i].clicks, steps[i].clicks) << "the release of press " << i;
        // The previous button is up again by then, so only the one just pressed is held.
        EXPECT_EQ(downs[i].buttons, steps[i].button);
        EXPECT_EQ(downs[i].when, start + steps[i].at_ms * 1000);
    }
}

TEST_F(HeadlessServerTest, DropIsOneEventAtItsPoint)
{
    Recorder bottom, top;
    Open(BRect(0, 0, 199, 199), &bottom);
    Open(BRect(100, 100, 299, 299), &top);
    // The point is inside both windows, and only the upper one may hear of the drop. Two paths
    // must arrive as one event, in the order given.
    headless->InjectDrop(BPoint(150, 160), {"/home/u/Pictures", "/home/u/a b.jpg"});
    // No window lies here, so this drop reaches nobody and must not add to the count below.
    headless->InjectDrop(BPoint(500, 500), {"/nowhere"});
    server->WaitIdle();
    std::vector<DisplayEvent> drops = top.Take(DisplayEventType::FilesDropped);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].paths, (std::vector<std::string>{"/home/u/Pictures", "/home/u/a b.jpg"}));
    EXPECT_EQ(drops[0].where, BPoint(50, 60));
    EXPECT_EQ(drops[0].screen_where, BPoint(150, 160));
    EXPECT_TRUE(bottom.Take(DisplayEventType::FilesDropped).empty());
}

TEST_F(HeadlessServerTest, HiddenAndMinimizedWindowsGetNoInput)
{
    Recorder recorder;
    WindowId id = Open(BRect(0, 0, 99, 99), &recorder);
    server->Minimize(id);
    // Asked without WaitIdle: the answer has to reflect the request made just before it.
    EXPECT_TRUE(server->IsMinimized(id));
    headless->InjectClick(BPoint(10, 10));
    server->WaitIdle();
    EXPECT_TRUE(recorder.Take(DisplayEventType::MouseDown).empty());

    // Activating brings a minimized window back, so the Hide that follows is tested on its own
    // rather than on a window that is still minimized.
    server->Activate(id);
    EXPECT_FALSE(server->IsMinimized(id));
    server->Hide(id);
    headless->InjectClick(BPoint(10, 10));
    server->WaitIdle();
    EXPECT_TRUE(recorder.Take(DisplayEventType::MouseDown).empty());

    server->Show(id);
    headless->InjectClick(BPoint(10, 10));
    server->WaitIdle();
    EXPECT_EQ(recorder.Take(DisplayEventType::MouseDown).size(), 1u);
}

TEST_F(HeadlessServerTest, MouseStateIsKeptForAnyThread)
{
    Recorder recorder;
    Open(BRect(0, 0, 99, 99), &recorder);
    headless->InjectMouseDown(BPoint(30, 40), kDisplaySecondaryButton);
    server->WaitIdle();
    BPoint where;
    uint32 buttons = 0;
    // The asking thread is neither the test's nor the server's and owns no window. The join makes
    // the results ready to read.
    std::thread([&] { server->GetMouse(&where, &buttons); }).join();
    EXPECT_EQ(where, BPoint(30, 40));
    EXPECT_EQ(buttons, kDisplaySecondaryButton);
    headless->InjectMouseUp(BPoint(31, 41), kDisplaySecondaryButton);
    server->WaitIdle();
    server->GetMouse(&where, &buttons);
    EXPECT_EQ(buttons, 0u);

    // Outside every window only the desktop knows where the pointer went.
    headless->InjectMouseMoved(BPoint(500, 600));
    server->WaitIdle();
    server->GetMouse(&where, &buttons);
    // This is still the point of the release, the last pointer event a window received.
    // QueryPointer also follows the pointer over the bare desktop.
    EXPECT_EQ(where, BPoint(31, 41)) << "no window saw the move";
    server->QueryPointer(&where, &buttons);
    EXPECT_EQ(where, BPoint(500, 600));
}

// Fills a fresh backing store with one colour and presents the given rectangles of it.
static void PresentColor(DisplayServer* server, WindowId id, int32 width, int32 height, rgb_color color,
                         std::vector<BRect> dirty)
{
    // The surface ends with this call although the server's thread may not have shown it yet, so
    // Present has to be done with the caller's pixels when it returns.
    std::unique_ptr<ImageSurface> surface;
    // A fatal failure here leaves only this helper; the calling test carries on.
    ASSERT_EQ(ImageSurface::Create(width, height, &surface), B_OK);
    Painter painter(surface.get());
    painter.SetHighColor(color);
    painter.FillRect(BRect(0, 0, float(width) - 1, float(height) - 1));
    painter.Flush();
    server->Present(id, surface->Bits(), width, height, surface->BytesPerRow(), dirty.data(),
                    int32(dirty.size()));
}

TEST_F(HeadlessServerTest, PresentedPixelsReadBack)
{
    Recorder recorder;
    WindowId id = Open(BRect(10, 10, 59, 49), &recorder); // 50 x 40
    PresentColor(server, id, 50, 40, make_color(210, 210, 210), {BRect(0, 0, 49, 39)});
    // The whole surface is red, yet only the two rectangles may turn red in the window. The second
    // one reaches to (60, 50), past the 50 by 40 window, and has to be cut at its edge.
    PresentColor(server, id, 50, 40, make_color(255, 0, 0), {BRect(10, 5, 19, 14), BRect(40, 30, 60, 50)});
    server->WaitIdle();

    WindowPixels pixels;
    ASSERT_TRUE(server->ReadPixels(id, &pixels)) << "the server reads as the backend does";
    ASSERT_EQ(pixels.width, 50);
    ASSERT_EQ(pixels.height, 40);
    // A pixel is one 32-bit word with alpha in the top byte, then red, green and blue; 210 is
    // 0xd2.
    const uint32_t grey = 0xffd2d2d2, red = 0xffff0000;
    for (int32 y = 0; y < 40; y++) {
        for (int32 x = 0; x < 50; x++) {
            // Both edges of a rectangle are painted, hence <= and >=. The second rectangle needs
            // no upper bounds, because the loops end at the window's edge.
            bool dirty = (x >= 10 && x <= 19 && y >= 5 && y <= 14) || (x >= 40 && y >= 30);
            ASSERT_EQ(pixels.At(x, y), dirty ? red : grey) << "at " << x << ", " << y;
        }
    }
    // A part of the window, as a benchmark polls it: its rows one after the other, cut to the window.
    std::vector<uint32> part;
    // The rectangle is x, y, width and height: columns 8 to 11 of rows 14 and 15. Row 14 is the
    // last row of the first red rectangle, which starts at column 10, so it reads grey, grey, red,
    // red; row 15 is below it and all grey.
    ASSERT_TRUE(headless->ReadPixels(id, PixelRect{8, 14, 4, 2}, &part));
    EXPECT_EQ(part, (std::vector<uint32>{grey, grey, red, red, grey, grey, grey, grey}));
    // Starts at (48, 38), so only 2 by 2 of the 10 by 10 pixels asked for lie in the window.
    ASSERT_TRUE(headless->ReadPixels(id, PixelRect{48, 38, 10, 10}, &part));
    EXPECT_EQ(part, (std::vector<uint32>{red, red, red, red}));
    // Wholly outside the window is still a success, with no pixels and the earlier ones cleared
    // from the vector. An unknown window is a failure instead.
    ASSERT_TRUE(headless->ReadPixels(id, PixelRect{60, 0, 5, 5}, &part));
    EXPECT_TRUE(part.empty());
    EXPECT_FALSE(headless->ReadPixels(id + 1000, PixelRect{0, 0, 1, 1}, &part));
}

TEST_F(HeadlessServerTest, PresentCopiesSoTheCallerMayDrawOn)
{
    Recorder recorder;
    WindowId id = Open(BRect(0, 0, 9, 9), &recorder);
    std::unique_ptr<ImageSurface> surface;
    ASSERT_EQ(ImageSurface::Create(10, 10, &surface), B_OK);
    Painter painter(surface.get());
    painter.SetHighColor(make_color(0, 0, 255));
    painter.FillRect(BRect(0, 0, 9, 9));
    painter.Flush();
    const BRect all(0, 0, 9, 9);
    server->Present(id, surface->Bits(), 10, 10, surface->BytesPerRow(), &all, 1);
    // Drawn after the present and never presented: must not show.
    painter.SetHighColor(make_color(255, 255, 0));
    painter.FillRect(all);
    painter.Flush();
    server->WaitIdle();
    WindowPixels pixels;
    ASSERT_TRUE(headless->ReadPixels(id, &pixels));
    // Blue, as it was when presented. Yellow, 0xffffff00, would mean that the window reads the
    // caller's surface after Present has returned.
    EXPECT_EQ(pixels.At(5, 5), 0xff0000ffu);
}

TEST_F(HeadlessServerTest, WindowManagerChangesAreReportedButOwnChangesAreNot)
{
    Recorder recorder;
    WindowId id = Open(BRect(10, 10, 109, 59), &recorder);
    server->MoveTo(id, BPoint(20, 30));
    // Takes a size in pixels, not edges: 200 by 100 at (20, 30) ends at (219, 129).
    server->ResizeTo(id, 200, 100);
    server->WaitIdle();
    EXPECT_EQ(server->WindowFrame(id), BRect(20, 30, 219, 129));
    for (const DisplayEvent& e : recorder.Take()) {
        EXPECT_NE(e.type, DisplayEventType::Moved);
        EXPECT_NE(e.type, DisplayEventType::Resized);
    }
    // The pixels that can be read follow the new size at once, though nothing has been presented
    // at that size.
    WindowPixels pixels;
    ASSERT_TRUE(headless->ReadPixels(id, &pixels));
    EXPECT_EQ(pixels.width, 200);
    EXPECT_EQ(pixels.height, 100);

    // Stands in for a change made by the window manager rather than through the server's own
    // calls, and so has to be reported.
    headless->InjectFrame(id, BRect(20, 30, 319, 129)); // wider, same place
    headless->InjectFrame(id, BRect(0, 0, 299, 99));    // moved, same size
    server->WaitIdle();
    std::vector<DisplayEvent> events = recorder.Take();
    // One event for each change: the wider frame must not also count as a move, nor the move as a
    // resize. Both carry the full new frame.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, DisplayEventType::Resized);
    EXPECT_EQ(events[0].frame, BRect(20, 30, 319, 129));
    EXPECT_EQ(events[1].type, DisplayEventType::Moved);
    EXPECT_EQ(events[1].frame, BRect(0, 0, 299, 99));
    EXPECT_EQ(server->WindowFrame(id), BRect(0, 0, 299, 99));
}

TEST_F(HeadlessServerTest, CloseRequestReachesTheWindowThatMayDestroyItself)
{
    Recorder recorder;
    WindowId id = Open(BRect(0, 0, 99, 99), &recorder);
    // Destroying from inside the listener runs at once in the server's thread rather than deadlocking.
    recorder.OnEvent([&](const DisplayEvent& event) {
        // Runs with the recorder's lock held, so destroying must not send this listener another
        // event from within the call: that would lock the mutex twice in one thread.
        if (event.type == DisplayEventType::CloseRequested)
            server->DestroyWindow(event.window);
    });
    headless->InjectCloseRequest(id);
    server->WaitIdle();
    EXPECT_EQ(recorder.Take(DisplayEventType::CloseRequested).size(), 1u);
    // For a window that does not exist the frame is a default BRect.
    EXPECT_EQ(server->WindowFrame(id), BRect()) << "destroyed";
    HeadlessWindowInfo info;
    EXPECT_FALSE(headless->GetWindowInfo(id, &info));
}

TEST_F(HeadlessServerTest, StopFromAListenerIsRefused)
{
    Recorder recorder;
    WindowId id = Open(BRect(0, 0, 99, 99), &recorder);
    // The server's thread cannot join itself; the server carries on.
    recorder.OnEvent([](const DisplayEvent& event) {
        if (event.type == DisplayEventType::CloseRequested)
            DisplayServer::Stop();
    });
    headless->InjectCloseRequest(id);
    server->WaitIdle();
    EXPECT_EQ(DisplayServer::Get(), server);
    // The window is still known with its frame, so the refused stop took nothing down on its way.
    EXPECT_EQ(server->WindowFrame(id), BRect(0, 0, 99, 99));
}

TEST_F(HeadlessServerTest, DestroyedWindowHearsNothingMore)
{
    Recorder recorder;
    WindowId id = Open(BRect(0, 0, 99, 99), &recorder);
    std::atomic<bool> destroyed{false};
    std::atomic<int> late{0};
    // Adds 1 for an event that arrives after DestroyWindow has returned and 0 for one before it.
    // Both values are atomic since the test's thread sets or reads them while the server's thread
    // runs this.
    recorder.OnEvent([&](const DisplayEvent&) { late += destroyed.load(); });
    // Input still on its way when the window goes: some of it may arrive before DestroyWindow returns, none
    // after.
    for (int i = 0; i < 200; i++)
        headless->InjectMouseMoved(BPoint(float(i % 100), 10));
    headless->InjectCloseRequest(id);
    server->DestroyWindow(id);
    destroyed = true;
    headless->InjectClick(BPoint(10, 10));
    headless->InjectCloseRequest(id);
    // Lets the click and the close request for the gone window run their course, so that a late
    // event would be counted before the check.
    server->WaitIdle();
    EXPECT_EQ(late.load(), 0);
}

TEST_F(HeadlessServerTest, TitleIconAndKindReachTheBackend)
{
    Recorder recorder;
    WindowId id = Open(BRect(0, 0, 99, 99), &recorder, WindowKind::PopUpMenu);
    server->SetTitle(id, "Pictavo 3 (beta)");
    const uint32 icon[4] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0};
    server->SetIcon(id, icon, 2, 2);
    server->WaitIdle();
    HeadlessWindowInfo info;
    ASSERT_TRUE(headless->GetWindowInfo(id, &info));
    EXPECT_EQ(info.title, "Pictavo 3 (beta)");
    EXPECT_EQ(info.icon_width, 2);
    EXPECT_EQ(info.kind, WindowKind::PopUpMenu);
    EXPECT_TRUE(info.visible);
    EXPECT_FALSE(info.focused) << "a menu does not take the focus from its window";
}

TEST_F(HeadlessServerTest, TheDefaultIconGoesToNormalWindowsWithoutOneOfTheirOwn)
{
    Recorder recorder;
    WindowId before = Open(BRect(0, 0, 99, 99), &recorder);
    WindowId own = Open(BRect(0, 0, 99, 99), &recorder);
    WindowId menu = Open(BRect(0, 0, 99, 99), &recorder, WindowKind::PopUpMenu);
    const uint32 small[4] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0};
    server->SetIcon(own, small, 2, 2);
    // Three pixels wide against two for the other icon, so the width read back tells which one a
    // window has: 3 for the default, 2 for its own, 0 for none.
    std::vector<uint32> large(9, 0xff123456);
    // Comes after three windows and before the fourth, as it has to reach Normal windows already
    // made as well as later ones. It must not replace the icon set just above.
    server->SetDefaultIcon(large.data(), 3, 3);
    WindowId after = Open(BRect(0, 0, 99, 99), &recorder, WindowKind::Normal, false);
    server->WaitIdle();
    struct Case {
        const char* name;
        WindowId id;
        int32 icon_width;
    };
    for (const Case& c : {Case{"MadeBefore", before, 3}, Case{"WithItsOwn", own, 2}, Case{"AMenu", menu, 0},
                          Case{"MadeAfter", after, 3}}) {
        SCOPED_TRACE(c.name);
        HeadlessWindowInfo info;
        ASSERT_TRUE(headless->GetWindowInfo(c.id, &info));
        EXPECT_EQ(info.icon_width, c.icon_width);
    }
}

TEST_F(HeadlessServerTest, DialogsAreTiedToTheirOwnerAndUntied)
{
    Recorder recorder;
    WindowId owner = Open(BRect(0, 0, 99, 99), &recorder);
    WindowId dialog = Open(BRect(20, 20, 79, 79), &recorder);
    server->SetTransientFor(dialog, owner);
    server->SetTransientFor(owner, 999); // no such window: nothing changes
    server->WaitIdle();
    HeadlessWindowInfo info;
    ASSERT_TRUE(headless->GetWindowInfo(dialog, &info));
    EXPECT_EQ(info.transient_for, owner);
    ASSERT_TRUE(headless->GetWindowInfo(owner, &info));
    EXPECT_EQ(info.transient_for, 0);
    // Owner 0 unties the dialog, unlike an unknown owner such as 999, which is ignored.
    server->SetTransientFor(dialog, 0);
    server->WaitIdle();
    ASSERT_TRUE(headless->GetWindowInfo(dialog, &info));
    EXPECT_EQ(info.transient_for, 0);
}

TEST_F(HeadlessServerTest, AWindowShowsOnlyThePointsNoOtherCovers)
{
    Recorder recorder;
    WindowId below = Open(BRect(0, 0, 199, 199), &recorder);
    WindowId above = Open(BRect(100, 100, 299, 299), &recorder);
    WindowId tip = Open(BRect(0, 150, 49, 169), &recorder, WindowKind::Tooltip);
    server->WaitIdle();
    struct Case {
        const char* name;
        WindowId id;
        // A point of the screen, not of the window. The window above starts at (100, 100), and its
        // own corner is not taken off.
        BPoint where;
        bool shows;
    };
    const Case cases[] = {
        {"ItsOwnCorner", below, BPoint(10, 10), true},
        {"UnderTheWindowAbove", below, BPoint(150, 150), false},
        {"TheWindowAbove", above, BPoint(150, 150), true},
        {"UnderATooltip", below, BPoint(10, 160), false},
        {"OutsideItsFrame", below, BPoint(250, 50), false},
        {"NoSuchWindow", 999, BPoint(10, 10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(server->ShowsPoint(c.id, c.where), c.shows);
    }
    // Raised, the lower window shows the overlap; hidden, the upper one shows nothing.
    server->Activate(below);
    // The point (10, 160) was covered by the tooltip, and with that hidden it belongs to the lower
    // window again.
    server->Hide(tip);
    EXPECT_TRUE(server->ShowsPoint(below, BPoint(150, 150)));
    EXPECT_FALSE(server->ShowsPoint(above, BPoint(150, 150)));
    EXPECT_TRUE(server->ShowsPoint(below, BPoint(10, 160)));
}

TEST_F(HeadlessServerTest, PressesAreCountedForAnyThread)
{
    Recorder recorder;
    Open(BRect(0, 0, 99, 99), &recorder);
    server->WaitIdle();
    // Only the difference from here counts: one press for each of the two clicks in the window.
    // The move is no press, and the click at (500, 500) is over no window.
    uint64 before = server->PressCount();
    headless->InjectClick(BPoint(10, 10));
    headless->InjectClick(BPoint(10, 10), kDisplaySecondaryButton);
    headless->InjectMouseMoved(BPoint(20, 20));
    headless->InjectClick(BPoint(500, 500)); // over no window of ours
    server->WaitIdle();
    EXPECT_EQ(server->PressCount(), before + 2);
    uint32 held = 0;
    BPoint where;
    server->QueryPointer(&where, &held);
    EXPECT_EQ(held, 0u) << "the presses are over, yet counted";
}

TEST_F(HeadlessServerTest, WindowsOfManyThreadsPresentAtOnce)
{
    constexpr int kThreads = 6;
    constexpr int kFrames = 40;
    Recorder recorders[kThreads];
    WindowId ids[kThreads];
    // The windows are 64 wide and start 100 apart, so they do not overlap.
    for (int i = 0; i < kThreads; i++)
        ids[i] = Open(BRect(float(i) * 100, 0, float(i) * 100 + 63, 63), &recorders[i]);

    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++) {
        // Each thread has its own surface, painter and window, and shares only the server with the
        // others. The index is captured by value because the loop goes on changing it.
        threads.emplace_back([&, i] {
            std::unique_ptr<ImageSurface> surface;
            ASSERT_EQ(ImageSurface::Create(64, 64, &surface), B_OK);
            Painter painter(surface.get());
            // The low colour is the mark of a window, with red at 40 times its number; the
            // highest, 200 for window 5, still fits in a byte.
            painter.SetLowColor(make_color(uint8(i * 40), 0, 0));
            const BRect all(0, 0, 63, 63);
            for (int frame = 0; frame < kFrames; frame++) {
                painter.SetHighColor(make_color(uint8(i * 40), uint8(frame), 0));
                painter.FillRect(all);
                painter.DrawString("frame", BPoint(2, 30), FontSpec{});
                // Covers the text and the colour that changes with the frame, so the last pixels
                // presented are known in advance.
                painter.FillRect(all, PaintColor::Low); // the last word of each frame
                painter.Flush();
                server->Present(ids[i], surface->Bits(), 64, 64, surface->BytesPerRow(), &all, 1);
                BPoint where;
                uint32 buttons;
                // Reads of the shared state are mixed in with the presents so that they meet the
                // pointer moves injected meanwhile.
                server->GetMouse(&where, &buttons);
                (void)server->WindowFrame(ids[i]);
            }
            server->WaitIdle();
        });
    }
    // Runs from x = 0 to 490, across the first five windows, to keep the server's thread busy with
    // input while frames come in.
    for (int i = 0; i < 50; i++)
        headless->InjectMouseMoved(BPoint(float(i * 10), 10));
    for (std::thread& thread : threads)
        thread.join();
    server->WaitIdle();
    for (int i = 0; i < kThreads; i++) {
        WindowPixels pixels;
        ASSERT_TRUE(headless->ReadPixels(ids[i], &pixels));
        // Red sits in bits 16 to 23: window 3 reads 0xff780000, as 120 is 0x78. Another value
        // means mixed-up windows or a frame shown before its last fill.
        EXPECT_EQ(pixels.At(32, 32), 0xff000000u | (uint32(i * 40) << 16)) << "window " << i;
    }
}

TEST_F(HeadlessServerTest, WaitIdleCountsTheRequestsRun)
{
    Recorder recorder;
    WindowId id = Open(BRect(0, 0, 9, 9), &recorder);
    // The first wait also runs the requests that opened the window, so they are already part of
    // the starting count.
    uint64 before = server->WaitIdle();
    EXPECT_EQ(server->WaitIdle(), before) << "waiting is not work";
    server->SetTitle(id, "a");
    server->SetTitle(id, "b");
    // Each title counts as a request of its own, although the second replaces the first.
    EXPECT_EQ(server->WaitIdle(), before + 2);
}

// Sets environment variables for the life of the object and puts the old values back after.
class ScopedEnvironment {
public:
    // A null value removes the variable. The same name may be set more than once, as each call
    // saves the value it replaces.
    void Set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        // The old value is copied before the change, as the pointer from getenv may not outlast
        // it. No value means the variable was not set, which is kept apart from one set to an
        // empty string.
        saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        // Goes back from the last change to the first, so the oldest value wins: a variable with
        // A, set to B and then to C, returns to B and then to A.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST(DisplayServerStartTest, WithoutADisplayStartFailsWithAOneLineReason)
{
    struct Case {
        const char* name;
        const char* display;
    } cases[] = {
        {"NothingSet", nullptr}, {"NoServerAtTheAddress", ":12345"}, // no X server listens there
    };
    for (const Case& c : cases) {
        // Made anew for each case, so the real values are back before the next case changes them.
        ScopedEnvironment environment;
        environment.Set("DISPLAY", c.display);
        // Removed in both cases, or a Wayland session on the machine running the test could let
        // the start succeed.
        environment.Set("WAYLAND_DISPLAY", nullptr);
        std::string reason;
        EXPECT_EQ(DisplayServer::Start("pictavo", &reason), B_ERROR) << c.name;
        // Searching backwards from position 0 can only match at the very start, so this checks
        // that the reason begins with these words.
        EXPECT_EQ(reason.rfind("no display", 0), 0u) << c.name << ": " << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << c.name << ": one line";
        EXPECT_EQ(DisplayServer::Get(), nullptr) << c.name;
    }
    // A failed start leaves nothing behind: the headless server starts after it.
    ASSERT_EQ(DisplayServer::StartHeadless(100, 100), B_OK);
    // There is no fixture to do this here, and a server left running would make the next start in
    // the process fail.
    DisplayServer::Stop();
}

} // namespace
