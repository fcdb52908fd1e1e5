#include "platform/interface/PopUpMenu.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/View.h"
#include "platform/interface/Window.h"
#include "platform/support/Autolock.h"

#include "tests/HeadlessEnvironment.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr uint32 kHighlighted = 0xffa0a0a0; // (160, 160, 160), the chosen row's background

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new HeadlessEnvironment(1024, 768));

// A view with a context menu, as the image view has: the secondary button opens it with Go and
// the view records what came back ("" for nothing); the primary button only counts presses.
class MenuOwner : public BView {
public:
    explicit MenuOwner(BRect frame)
        : BView(frame, "owner", B_FOLLOW_ALL_SIDES, B_WILL_DRAW)
        , menu(new BPopUpMenu("mymenu", false, false, B_ITEMS_IN_COLUMN))
    {
        menu->AddItem(new BMenuItem("Load", new BMessage('LDIM')));
        menu->AddItem(new BMenuItem("Close", new BMessage('CLIM')));
        BMenuItem* disabled = new BMenuItem("Unavailable", new BMessage('NONE'));
        disabled->SetEnabled(false);
        menu->AddItem(disabled);
    }
    ~MenuOwner() override { delete menu; }

    void MouseDown(BPoint where) override
    {
        int32 buttons = 0;
        Window()->CurrentMessage()->FindInt32("buttons", &buttons);
        if (buttons != B_SECONDARY_MOUSE_BUTTON) {
            std::lock_guard<std::mutex> guard(mutex);
            primary_presses++;
            return;
        }
        BMenuItem* item = menu->Go(ConvertToScreen(where), deliver, false, false);
        std::lock_guard<std::mutex> guard(mutex);
        results.push_back(item != nullptr ? item->Label() : "");
        changed.notify_all();
    }

    void MessageReceived(BMessage* message) override
    {
        if (message->what == 'LDIM' || message->what == 'CLIM') {
            std::lock_guard<std::mutex> guard(mutex);
            delivered.push_back(message->what);
            return;
        }
        BView::MessageReceived(message);
    }

    // Waits until Go has returned once more than `before` times.
    bool WaitForResult(size_t before)
    {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(5), [&] { return results.size() > before; });
    }
    std::string LastResult()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return results.empty() ? "(none)" : results.back();
    }
    size_t ResultCount()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return results.size();
    }

    BPopUpMenu* menu;
    bool deliver = false; // set before the window shows
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> results;
    std::vector<uint32> delivered;
    int primary_presses = 0;
};

// A window filling most of the screen with a menu owner, closed at the end of the test.
class PopUpMenuTest : public testing::Test {
protected:
    void SetUp() override
    {
        window = new BWindow(BRect(50, 50, 1023, 767), "owner", B_TITLED_WINDOW, B_NOT_RESIZABLE);
        owner = new MenuOwner(window->Bounds());
    }
    void Show()
    {
        window->AddChild(owner);
        window->Show();
        ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    }
    void TearDown() override
    {
        if (window->Lock())
            window->Quit();
    }

    // The open menu's window, once it shows something. The owner's window is busy in Go, so the
    // loopers are not idle and this waits by looking.
    static WindowId OpenMenu(HeadlessWindowInfo* info)
    {
        for (int tries = 0; tries < 5000; tries++) {
            for (WindowId id = 1; id < 500; id++) {
                WindowPixels pixels;
                if (Screen()->GetWindowInfo(id, info) && info->kind == WindowKind::PopUpMenu && info->visible
                    && Screen()->ReadPixels(id, &pixels))
                    return id;
            }
            snooze(1000);
        }
        return 0;
    }
    static bool AnyMenuShows()
    {
        HeadlessWindowInfo info;
        for (WindowId id = 1; id < 500; id++) {
            if (Screen()->GetWindowInfo(id, &info) && info.kind == WindowKind::PopUpMenu && info.visible)
                return true;
        }
        return false;
    }
    // The middle of the item's row: three rows inside a one-pixel frame.
    static BPoint ItemCenter(const HeadlessWindowInfo& info, int index)
    {
        float row = (info.frame.Height() + 1 - 2) / 3;
        return BPoint(info.frame.left + 20, info.frame.top + 1 + row * float(index) + row / 2);
    }
    static uint32 PixelAt(WindowId id, BPoint screen_point, const HeadlessWindowInfo& info)
    {
        WindowPixels pixels;
        if (!Screen()->ReadPixels(id, &pixels))
            return 0;
        return pixels.At(int32(screen_point.x - info.frame.left), int32(screen_point.y - info.frame.top));
    }
    // Until the row under the point is highlighted, or a while has passed.
    static bool WaitForHighlight(WindowId id, BPoint screen_point, const HeadlessWindowInfo& info)
    {
        for (int tries = 0; tries < 5000; tries++) {
            if (PixelAt(id, screen_point + BPoint(60, 0), info) == kHighlighted)
                return true;
            snooze(1000);
        }
        return false;
    }
    void Finish(size_t before)
    {
        ASSERT_TRUE(owner->WaitForResult(before));
        ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
        EXPECT_FALSE(AnyMenuShows());
    }

    BWindow* window = nullptr;
    MenuOwner* owner = nullptr;
};

TEST_F(PopUpMenuTest, PressDragAndReleaseChoosesTheItemUnderThePointer)
{
    Show();
    Screen()->InjectMouseDown(BPoint(150, 150), kDisplaySecondaryButton);
    HeadlessWindowInfo info;
    WindowId menu = OpenMenu(&info);
    ASSERT_NE(menu, 0);
    EXPECT_EQ(info.frame.LeftTop(), BPoint(150, 150)); // at the point where it fits
    EXPECT_EQ(Screen()->FocusedWindow(), window->WindowId());

    BPoint close = ItemCenter(info, 1);
    Screen()->InjectMouseMoved(close, 0);
    EXPECT_TRUE(WaitForHighlight(menu, close, info));
    Screen()->InjectMouseUp(close, kDisplaySecondaryButton);
    Finish(0);
    EXPECT_EQ(owner->LastResult(), "Close");
    std::lock_guard<std::mutex> guard(owner->mutex);
    EXPECT_TRUE(owner->delivered.empty()); // without delivery, nothing is posted
}

TEST_F(PopUpMenuTest, AQuickClickLeavesItOpenForASecondClick)
{
    Show();
    Screen()->InjectClick(BPoint(300, 200), kDisplaySecondaryButton);
    HeadlessWindowInfo info;
    WindowId menu = OpenMenu(&info);
    ASSERT_NE(menu, 0);
    (void)DisplayServer::Get()->WaitIdle(); // the release has been seen
    EXPECT_EQ(owner->ResultCount(), 0u);

    // A release over the disabled item after moving chooses nothing.
    BPoint unavailable = ItemCenter(info, 2);
    Screen()->InjectMouseMoved(unavailable);
    Screen()->InjectClick(unavailable, kDisplayPrimaryButton);
    (void)DisplayServer::Get()->WaitIdle();
    EXPECT_EQ(owner->ResultCount(), 0u);

    Screen()->InjectClick(ItemCenter(info, 0), kDisplayPrimaryButton);
    Finish(0);
    EXPECT_EQ(owner->LastResult(), "Load");
    std::lock_guard<std::mutex> guard(owner->mutex);
    EXPECT_EQ(owner->primary_presses, 0); // the menu took the presses
}

TEST_F(PopUpMenuTest, APressOutsideOrEscapeCancelsAndTheKeysPickAnItem)
{
    Show();
    struct Case {
        const char* name;
        std::vector<std::string> keys; // typed while the menu is open; empty: a press outside
        const char* result;
    };
    const Case cases[] = {
        {"PressOutside", {}, ""},
        {"Escape", {"\x1b"}, ""},
        {"DownDownEnter", {"\x1f", "\x1f", "\n"}, "Close"},
        {"UpSkipsTheDisabledItem", {"\x1e", "\n"}, "Close"},
        {"DownWrapsAround", {"\x1f", "\x1f", "\x1f", "\n"}, "Load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = owner->ResultCount();
        Screen()->InjectClick(BPoint(300, 200), kDisplaySecondaryButton);
        HeadlessWindowInfo info;
        ASSERT_NE(OpenMenu(&info), 0);
        if (c.keys.empty()) {
            Screen()->InjectClick(BPoint(700, 600), kDisplayPrimaryButton); // on the owner's window
        } else {
            for (const std::string& key : c.keys)
                Screen()->InjectKeyDown(key);
        }
        Finish(before);
        EXPECT_EQ(owner->LastResult(), c.result);
    }
    std::lock_guard<std::mutex> guard(owner->mutex);
    EXPECT_EQ(owner->primary_presses, 0); // the press that cancelled was the menu's
}

TEST_F(PopUpMenuTest, NearTheBottomRightCornerItOpensAboveAndEndsAtTheEdge)
{
    Show();
    Screen()->InjectMouseDown(BPoint(1010, 760), kDisplaySecondaryButton);
    HeadlessWindowInfo info;
    ASSERT_NE(OpenMenu(&info), 0);
    EXPECT_EQ(info.frame.right, 1023);
    EXPECT_EQ(info.frame.bottom, 759); // its last row just above the pointer
    EXPECT_GT(info.frame.Width(), 20);
    Screen()->InjectMouseUp(BPoint(1010, 760), kDisplaySecondaryButton);
    Screen()->InjectKeyDown("\x1b");
    Finish(0);
    EXPECT_EQ(owner->LastResult(), "");
}

TEST_F(PopUpMenuTest, DeliveryPostsTheChosenItemsMessageAndRadioModeMarksIt)
{
    owner->deliver = true;
    owner->menu->SetRadioMode(true);
    Show();
    {
        BAutolock lock(window); // the owner has its window now, so it can be a target
        for (int32 i = 0; i < owner->menu->CountItems(); i++)
            ASSERT_EQ(owner->menu->ItemAt(i)->SetTarget(owner), B_OK);
    }
    Screen()->InjectClick(BPoint(300, 200), kDisplaySecondaryButton);
    HeadlessWindowInfo info;
    ASSERT_NE(OpenMenu(&info), 0);
    Screen()->InjectClick(ItemCenter(info, 1), kDisplayPrimaryButton);
    Finish(0);
    EXPECT_EQ(owner->LastResult(), "Close");
    BAutolock lock(window);
    EXPECT_EQ(owner->menu->FindMarked(), owner->menu->FindItem('CLIM'));
    std::lock_guard<std::mutex> guard(owner->mutex);
    EXPECT_EQ(owner->delivered, (std::vector<uint32>{'CLIM'}));
}

TEST(Menu, ItemsBelongToOneMenuAndAreFoundByLabelAndCommand)
{
    BPopUpMenu menu("mymenu", false, false);
    EXPECT_FALSE(menu.IsRadioMode());
    EXPECT_FALSE(menu.IsLabelFromMarked());
    BMenuItem* load = new BMenuItem("Load", new BMessage('LDIM'));
    ASSERT_TRUE(menu.AddItem(load));
    EXPECT_FALSE(menu.AddItem(load)); // already in a menu
    EXPECT_FALSE(menu.AddItem(nullptr));
    BMenuItem* first = new BMenuItem("First", nullptr);
    ASSERT_TRUE(menu.AddItem(first, 0));
    EXPECT_EQ(menu.IndexOf(load), 1);
    EXPECT_EQ(menu.FindItem("Load"), load);
    EXPECT_EQ(menu.FindItem('LDIM'), load);
    EXPECT_EQ(menu.FindItem(uint32(0)), nullptr); // an item without a message has no command
    EXPECT_EQ(first->Command(), 0u);
    delete first; // an item deleted on its own leaves its menu
    EXPECT_EQ(menu.CountItems(), 1);
    EXPECT_EQ(menu.ItemAt(0), load);
    EXPECT_EQ(menu.ItemAt(5), nullptr);
    BPopUpMenu empty("empty");
    EXPECT_EQ(empty.Go(BPoint(10, 10)), nullptr); // nothing to show
}

} // namespace
