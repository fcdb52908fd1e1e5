#include "platform/interface/PopUpMenu.h"

#include "platform/app/Message.h"
#include "platform/app/Messenger.h"
#include "platform/display/DisplayServer.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/MenuMetrics.h"
#include "platform/interface/MenuTracking.h"
#include "platform/interface/Screen.h"
#include "platform/interface/View.h"
#include "platform/interface/Window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr uint32 kHighlight = '_MHL'; // to the menu's view: "index", the item to highlight or -1
constexpr float kMoveSlop = 2;        // a pointer moved less than this has not moved
constexpr auto kDesktopPoll = std::chrono::milliseconds(50);
constexpr rgb_color kMenuFrame = {96, 96, 96, 255};
constexpr rgb_color kHighlightColor = {160, 160, 160, 255};
constexpr rgb_color kLabelColor = {0, 0, 0, 255};
constexpr rgb_color kDisabledLabel = {152, 152, 152, 255};

// What the menu window shows: a copy of the items, so the window owns nothing of the menu's.
class MenuView : public BView {
public:
    struct Row {
        std::string label;
        bool enabled;
        bool marked;
        BRect frame;
    };

    MenuView(BRect frame, std::vector<Row> rows, menu_layout layout)
        : BView(frame, "menu", B_FOLLOW_ALL_SIDES, B_WILL_DRAW)
        , rows(std::move(rows))
        , layout(layout)
    {
        SetViewColor(kPanelColor);
        SetLowColor(kPanelColor);
    }

    void Draw(BRect) override
    {
        SetHighColor(kMenuFrame);
        StrokeRect(Bounds());
        font_height metrics;
        GetFontHeight(&metrics);
        for (size_t i = 0; i < rows.size(); i++) {
            const Row& row = rows[i];
            if (int32(i) == highlighted) {
                SetHighColor(kHighlightColor);
                FillRect(row.frame);
            }
            SetHighColor(row.enabled ? kLabelColor : kDisabledLabel);
            float left = row.frame.left + (layout == B_ITEMS_IN_ROW ? kMenuRowMargin : kMenuMarkMargin);
            float baseline = row.frame.top + kMenuItemPadding + std::ceil(metrics.ascent);
            DrawString(row.label.c_str(), BPoint(left, baseline));
            if (row.marked && layout != B_ITEMS_IN_ROW) {
                float middle = std::floor((row.frame.top + row.frame.bottom) / 2);
                StrokeLine(BPoint(row.frame.left + 4, middle), BPoint(row.frame.left + 7, middle + 3));
                StrokeLine(BPoint(row.frame.left + 7, middle + 3), BPoint(row.frame.left + 12, middle - 3));
            }
        }
    }

    void MessageReceived(BMessage* message) override
    {
        if (message->what != kHighlight) {
            BView::MessageReceived(message);
            return;
        }
        int32 index = -1;
        message->FindInt32("index", &index);
        if (index == highlighted)
            return;
        if (highlighted >= 0 && size_t(highlighted) < rows.size())
            Invalidate(rows[size_t(highlighted)].frame);
        highlighted = index;
        if (highlighted >= 0 && size_t(highlighted) < rows.size())
            Invalidate(rows[size_t(highlighted)].frame);
    }

private:
    std::vector<Row> rows;
    menu_layout layout;
    int32 highlighted = -1;
};

// The open menu, if any: one at a time in the program, as on a desktop. Go fills it in its thread;
// MenuTakesEvent reads and changes it in the display server's thread.
struct Tracking {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool done = false;
    int32 chosen = -1;
    BRect frame;              // the menu window's, in screen coordinates
    std::vector<BRect> items; // in screen coordinates
    std::vector<bool> enabled;
    int32 highlighted = -1;
    BPoint opened_at;        // the pointer when the menu opened
    bool moved = false;      // since then
    bool pressed = false;    // a button went down since then
    uint32 held_at_open = 0; // buttons held when it opened and not released since
    BMessenger view;         // the menu's view, told what to highlight
};

Tracking& State()
{
    static Tracking* tracking = new Tracking; // never destroyed: a window's listener may ask late
    return *tracking;
}

// The rest run with the tracking mutex held.

int32 EnabledItemAt(const Tracking& t, BPoint where)
{
    for (size_t i = 0; i < t.items.size(); i++) {
        if (t.items[i].Contains(where))
            return t.enabled[i] ? int32(i) : -1;
    }
    return -1;
}

void Finish(Tracking& t, int32 chosen)
{
    t.done = true;
    t.chosen = chosen;
    t.changed.notify_all();
}

void Highlight(Tracking& t, int32 index)
{
    if (index == t.highlighted)
        return;
    t.highlighted = index;
    BMessage message(kHighlight);
    message.AddInt32("index", index);
    (void)t.view.SendMessage(&message); // posts: never waits for the menu's window
}

// The next enabled item up (-1) or down (+1) from the highlighted one, wrapping around.
void Step(Tracking& t, int32 direction)
{
    int32 count = int32(t.items.size());
    int32 index = t.highlighted;
    for (int32 tries = 0; tries < count; tries++) {
        if (index < 0)
            index = direction > 0 ? 0 : count - 1;
        else
            index = (index + direction + count) % count;
        if (t.enabled[size_t(index)]) {
            Highlight(t, index);
            return;
        }
    }
}

} // namespace

bool MenuTakesEvent(const DisplayEvent& event)
{
    Tracking& t = State();
    std::lock_guard<std::mutex> guard(t.mutex);
    if (!t.open || t.done)
        return false;
    const BPoint where = event.screen_where;
    switch (event.type) {
    case DisplayEventType::MouseMoved:
        if (std::fabs(where.x - t.opened_at.x) >= kMoveSlop
            || std::fabs(where.y - t.opened_at.y) >= kMoveSlop)
            t.moved = true;
        Highlight(t, EnabledItemAt(t, where));
        return false;
    case DisplayEventType::MouseDown:
        t.pressed = true;
        if (!t.frame.Contains(where))
            Finish(t, -1);
        else
            Highlight(t, EnabledItemAt(t, where));
        return true;
    case DisplayEventType::MouseUp: {
        // The release of the press that opened the menu, where it opened: the menu stays open.
        if (!t.moved && !t.pressed)
            return false;
        int32 index = EnabledItemAt(t, where);
        if (index >= 0)
            Finish(t, index);
        else if (!t.frame.Contains(where))
            Finish(t, -1);
        return t.pressed; // the opening press's release still reaches its window
    }
    case DisplayEventType::KeyDown:
        if (event.bytes.size() == 1) {
            switch (event.bytes[0]) {
            case B_ESCAPE:
                Finish(t, -1);
                break;
            case B_DOWN_ARROW:
            case B_RIGHT_ARROW:
                Step(t, 1);
                break;
            case B_UP_ARROW:
            case B_LEFT_ARROW:
                Step(t, -1);
                break;
            case B_ENTER:
            case B_SPACE:
                if (t.highlighted >= 0)
                    Finish(t, t.highlighted);
                break;
            default:
                break;
            }
        }
        return true;
    case DisplayEventType::KeyUp:
    case DisplayEventType::MouseWheel:
        return true;
    case DisplayEventType::PointerEntered:
    case DisplayEventType::PointerLeft:
    case DisplayEventType::CloseRequested:
    case DisplayEventType::FocusGained:
    case DisplayEventType::FocusLost:
    case DisplayEventType::Exposed:
    case DisplayEventType::Moved:
    case DisplayEventType::Resized:
    case DisplayEventType::FilesDropped:
    case DisplayEventType::Quit:
        return false;
    }
    return false;
}

BPopUpMenu::BPopUpMenu(const char* name, bool radio_mode, bool label_from_marked, menu_layout layout)
    : BMenu(name, layout)
{
    SetRadioMode(radio_mode);
    SetLabelFromMarked(label_from_marked);
}

BPopUpMenu::~BPopUpMenu() = default;

BMenuItem* BPopUpMenu::Go(BPoint where, bool deliver, bool open_anyway, bool async)
{
    (void)open_anyway;
    (void)async;
    if (CountItems() == 0)
        return nullptr;
    std::vector<BRect> frames;
    int32 width = 0;
    int32 height = 0;
    LayOutItems(&frames, &width, &height);

    // At the point; above it when it would reach below the screen, and moved left when it would
    // reach beyond the right edge.
    where = BPoint(std::floor(where.x), std::floor(where.y));
    BRect screen = BScreen().Frame();
    BPoint at = where;
    if (at.y + float(height) - 1 > screen.bottom)
        at.y = where.y - float(height);
    if (at.x + float(width) - 1 > screen.right)
        at.x = screen.right - float(width) + 1;
    at.x = std::max(at.x, screen.left);
    at.y = std::max(at.y, screen.top);
    BRect frame(at.x, at.y, at.x + float(width) - 1, at.y + float(height) - 1);

    std::vector<MenuView::Row> rows;
    std::vector<bool> enabled;
    std::vector<BRect> on_screen;
    for (int32 i = 0; i < CountItems(); i++) {
        BMenuItem* item = ItemAt(i);
        rows.push_back(MenuView::Row{item->Label(), item->IsEnabled(), item->IsMarked(), frames[size_t(i)]});
        enabled.push_back(item->IsEnabled());
        on_screen.push_back(frames[size_t(i)].OffsetByCopy(at.x, at.y));
    }
    MenuView* view =
        new MenuView(BRect(0, 0, float(width) - 1, float(height) - 1), std::move(rows), Layout());
    // The no-border look is the display server's pop-up menu window: on top, never focused.
    BWindow* window = new BWindow(frame, Name(), B_NO_BORDER_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL,
                                  B_NOT_MOVABLE | B_NOT_CLOSABLE | B_NOT_RESIZABLE | B_AVOID_FOCUS);
    window->AddChild(view);
    DisplayServer* server = DisplayServer::Get(); // the window has started it
    BPoint pointer = where;
    uint32 held = 0;
    server->QueryPointer(&pointer, &held);

    Tracking& t = State();
    {
        std::lock_guard<std::mutex> guard(t.mutex);
        if (t.open) {
            window->Quit(); // never shown: it goes at once
            return nullptr;
        }
        t.open = true;
        t.done = false;
        t.chosen = -1;
        t.frame = frame;
        t.items = std::move(on_screen);
        t.enabled = std::move(enabled);
        t.highlighted = -1;
        t.opened_at = pointer;
        t.moved = false;
        t.pressed = false;
        t.held_at_open = held;
        t.view = BMessenger(view, window);
    }
    window->Show();

    std::unique_lock<std::mutex> lock(t.mutex);
    while (!t.done) {
        if (t.changed.wait_for(lock, kDesktopPoll, [&] { return t.done; }))
            break;
        // A press on the desktop reaches none of our windows: ask where the pointer is.
        lock.unlock();
        uint32 buttons = 0;
        server->QueryPointer(&pointer, &buttons);
        bool window_gone = !BLooper::IsValid(window);
        lock.lock();
        if (t.done)
            break;
        t.held_at_open &= buttons;
        const bool pressed_outside = (buttons & ~t.held_at_open) != 0 && !t.frame.Contains(pointer);
        if (pressed_outside && !window_gone) {
            // A press over one of our windows comes as an event too, which the menu takes, so that the
            // window beneath never sees the press that closed the menu. The server has read that event
            // before the pointer's answer: once it has handed over what it read, a menu still open was
            // closed by a press the desktop had.
            lock.unlock();
            server->WaitIdle();
            lock.lock();
            if (t.done)
                break;
        }
        if (window_gone || pressed_outside)
            Finish(t, -1);
    }
    int32 chosen = t.chosen;
    t.open = false;
    t.view = BMessenger();
    lock.unlock();
    if (window->Lock())
        window->Quit();

    BMenuItem* item = ItemAt(chosen);
    if (item != nullptr) {
        ItemChosen(item);
        if (deliver)
            (void)item->Invoke();
    }
    return item;
}
