#include "bubble/BubbleHelper.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/display/DisplayServer.h"
#include "platform/interface/Region.h"
#include "platform/interface/Screen.h"
#include "platform/interface/TextView.h"
#include "platform/interface/View.h"
#include "platform/interface/Window.h"
#include "platform/support/Autolock.h"
#include "platform/support/String.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr bigtime_t kPollInterval = 100000;    // between two looks at the pointer
constexpr bigtime_t kAppWaitInterval = 200000; // while the application starts
constexpr bigtime_t kWindowLockTimeout = 1000000;
constexpr int32 kRestPolls = 5;     // a pointer resting beyond this many polls after its arrival gets help
constexpr int32 kMinLifetime = 20;  // polls a bubble stays at least; longer texts stay a poll per byte
constexpr float kBelowPointer = 20; // from the pointer to the top of a bubble below it
constexpr rgb_color kBubbleColor = {240, 240, 100, 255};
const BPoint kOffScreen(-1000, -1000);

} // namespace

int32 BubbleHelper::runcount = 0;

BubbleHelper::BubbleHelper()
{
    if (atomic_add(&runcount, 1) != 0) {
        debugger("only one BubbleHelper instance allowed/necessary");
        return;
    }
    help_entries = std::make_unique<HelpEntries>();
    help_entries->index.reserve(64);
    help_on = true;
    poll_thread = spawn_thread(_helper, "helper", B_NORMAL_PRIORITY, this);
    if (poll_thread >= 0)
        resume_thread(poll_thread);
}

BubbleHelper::~BubbleHelper()
{
    if (poll_thread >= 0) {
        // With the bubble window locked the polling thread is asleep or waiting for the lock,
        // holding none; killed, it ends at its next sleep. It may still use this object until
        // then, so the object waits for it before anything of it goes.
        BWindow* window = bubble_window.load();
        bool locked = window != nullptr && window->Lock();
        kill_thread(poll_thread);
        if (locked) {
            window->PostMessage(B_QUIT_REQUESTED);
            window->Unlock();
        }
        status_t ignored;
        (void)wait_for_thread(poll_thread, &ignored);
        // A window the thread made after the first look above.
        if (BWindow* late = bubble_window.load(); late != window && late != nullptr && late->Lock()) {
            late->PostMessage(B_QUIT_REQUESTED);
            late->Unlock();
        }
    }
    if (help_entries != nullptr) {
        while (!help_entries->entries.empty()) {
            free(help_entries->entries.back().text);
            help_entries->entries.pop_back();
        }
    }
    atomic_add(&runcount, -1);
}

void BubbleHelper::SetHelp(BView* view, const char* text)
{
    if (view == nullptr || help_entries == nullptr)
        return;
    // Copied before the lock, so the polling thread waits for no allocation.
    char* copy = nullptr;
    if (text != nullptr && (copy = strdup(text)) == nullptr)
        return;
    char* old_text = nullptr;
    {
        BAutolock lock(help_entries->lock);
        auto& index = help_entries->index;
        auto& entries = help_entries->entries;
        if (auto found = index.find(view); found != index.end()) {
            old_text = found->second->text;
            if (copy != nullptr) {
                // Set again: the entry moves to the end with its new text.
                found->second->text = copy;
                entries.splice(entries.end(), entries, found->second);
            } else {
                entries.erase(found->second);
                index.erase(found);
            }
        } else if (copy != nullptr) {
            entries.push_back(HelpEntry{view, copy});
            index.emplace(view, std::prev(entries.end()));
        }
    }
    free(old_text);
}

char* BubbleHelper::GetHelp(BView* view)
{
    if (help_entries == nullptr)
        return nullptr;
    BAutolock lock(help_entries->lock);
    return const_cast<char*>(TextOf(view));
}

const char* BubbleHelper::TextOf(BView* view) const
{
    auto found = help_entries->index.find(view);
    return found != help_entries->index.end() ? found->second->text : nullptr;
}

void BubbleHelper::EnableHelp(bool enable)
{
    help_on = enable;
}

int32 BubbleHelper::_helper(void* data)
{
    static_cast<BubbleHelper*>(data)->Helper();
    return 0;
}

void BubbleHelper::Helper()
{
    while (!be_app_messenger.IsValid())
        snooze(kAppWaitInterval);
    for (BApplication* app = CurrentApp(); app != nullptr && app->IsLaunching(); app = CurrentApp())
        snooze(kAppWaitInterval);

    // Bordered look with B_AVOID_FOCUS: a borderless tooltip that stays on top and never takes
    // the focus, made once and moved off screen between bubbles.
    BWindow* window =
        new BWindow(BRect(-100, -100, -50, -50), "", B_BORDERED_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL,
                    B_NOT_MOVABLE | B_AVOID_FOCUS, B_CURRENT_WORKSPACE);
    BTextView* view =
        new BTextView(BRect(0, 0, 50, 50), "", BRect(2, 2, 48, 48), B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    view->MakeEditable(false);
    view->MakeSelectable(false);
    view->SetWordWrap(false);
    view->SetLowColor(kBubbleColor);
    view->SetViewColor(kBubbleColor);
    view->SetHighColor(0, 0, 0, 255);
    window->AddChild(view);
    bubble_view = view;
    bubble_window = window;
    // Its thread starts and the window stays hidden: a Show that a Hide balances runs the loop
    // unseen.
    window->Hide();
    window->Show();
    if (window->Lock()) {
        window->Activate(false);
        rename_thread(window->Thread(), "bubble");
        window->Unlock();
    }

    BPoint last;
    bool have_last = false; // none yet: the first poll counts as a movement
    int32 rest = 0;
    while (be_app_messenger.IsValid()) {
        if (!help_on || !window->Lock()) {
            snooze(kPollInterval);
            continue;
        }
        BPoint where;
        uint32 buttons = 0;
        ReadPointer(&where, &buttons);
        bool locked = true;
        if (!have_last || where != last || buttons != 0) {
            rest = 0;
        } else if (rest++ > kRestPolls) {
            rest = 0;
            std::string text;
            if (FindHelp(where, &text)) {
                DisplayHelp(text.c_str(), where);
                int32 lifetime = std::max(kMinLifetime, int32(std::min(text.size(), size_t(INT32_MAX))));
                // Showing: until a button, a movement, or the end of its lifetime.
                for (int32 quiet = 0;;) {
                    window->Unlock();
                    snooze(kPollInterval);
                    if (!window->Lock()) {
                        locked = false;
                        break;
                    }
                    BPoint now;
                    uint32 held = 0;
                    ReadPointer(&now, &held);
                    if (held != 0 || now != where || quiet++ >= lifetime)
                        break;
                }
                if (locked)
                    HideBubble();
                // No new bubble until the pointer has left the point; buttons do not matter.
                while (locked) {
                    window->Unlock();
                    snooze(kPollInterval);
                    if (!window->Lock()) {
                        locked = false;
                        break;
                    }
                    BPoint now;
                    ReadPointer(&now, nullptr);
                    if (now != where)
                        break;
                }
            }
        }
        if (locked) {
            last = where;
            have_last = true;
            window->Unlock();
        }
        snooze(kPollInterval);
    }
}

void BubbleHelper::ReadPointer(BPoint* where, uint32* buttons)
{
    // GetMouse knows the pointer as the last event over one of our windows left it: once the
    // pointer has gone to the desktop it would seem to rest at the window's edge and bring up
    // the help of the view there. The desktop is asked instead, where the pointer is now.
    uint32 held = 0;
    if (DisplayServer* server = DisplayServer::Get(); server != nullptr) {
        server->QueryPointer(where, &held);
        // A click between two polls leaves no button down at either: a press since the last
        // poll counts as a button held at this one.
        uint64 presses = server->PressCount();
        if (presses != last_presses)
            held |= B_PRIMARY_MOUSE_BUTTON;
        last_presses = presses;
    } else {
        bubble_view->GetMouse(where, &held, true);
        bubble_view->ConvertToScreen(where);
    }
    if (buttons != nullptr)
        *buttons = held;
}

bool BubbleHelper::FindHelp(BPoint where, std::string* text)
{
    BApplication* app = CurrentApp();
    if (app == nullptr)
        return false;
    BWindow* bubble = bubble_window.load();
    for (int32 i = 0;; i++) {
        BWindow* window = app->WindowAt(i);
        if (window == nullptr)
            return false;
        if (window == bubble || window->LockWithTimeout(kWindowLockTimeout) != B_OK)
            continue;
        bool found = false;
        bool has_text = false;
        BRect frame = window->Frame();
        if (frame.Contains(where)) {
            BView* view = window->FindView(where - frame.LeftTop());
            BRegion visible;
            if (view != nullptr)
                view->GetClippingRegion(&visible);
            // Covered or clipped away: the view does not count, and the next window may. Only
            // the display server knows what covers a window: another of ours stacked above it, or
            // another program's.
            DisplayServer* server = DisplayServer::Get();
            if (view != nullptr && visible.Contains(view->ConvertFromScreen(where))
                && (server == nullptr || server->ShowsPoint(window->WindowId(), where))) {
                found = true;
                // The walk up the tree stays inside the window's lock, so no view on it can go.
                BAutolock lock(help_entries->lock);
                for (; view != nullptr && !has_text; view = view->Parent()) {
                    if (const char* help = TextOf(view); help != nullptr) {
                        text->assign(help);
                        has_text = true;
                    }
                }
            }
        }
        window->Unlock();
        if (found)
            return has_text;
    }
}

void BubbleHelper::DisplayHelp(const char* text, BPoint where)
{
    BWindow* window = bubble_window.load();
    BRect screen = BScreen(B_MAIN_SCREEN_ID).Frame();
    bubble_view->SetText(text);
    float width = WidestLine();
    // Wider than the screen (a file name of 255 bytes): the lines that do not fit lose their
    // middle to an ellipsis, so the name keeps its start and its extension.
    if (float room = screen.Width() + 1 - 4; width > room) {
        std::string fitted;
        BFont font;
        bubble_view->GetFont(&font);
        for (const char* line = text;;) {
            const char* end = strchr(line, '\n');
            size_t length = end != nullptr ? size_t(end - line) : strlen(line);
            BString part(line, int32(std::min(length, size_t(INT32_MAX))));
            font.TruncateString(&part, B_TRUNCATE_MIDDLE, room);
            fitted += part.String();
            if (end == nullptr)
                break;
            fitted += '\n';
            line = end + 1;
        }
        bubble_view->SetText(fitted.c_str());
        width = WidestLine();
    }
    float height = bubble_view->TextHeight(0, 2000000) + 4;
    window->ResizeTo(width + 4, height);
    bubble_view->SetTextRect(BRect(2, 2, width + 2, height + 2));

    // Below the pointer; above it near the bottom of the screen, its bottom 4 pixels above the
    // pointer; pushed left to end at the right edge, but never past the left one.
    BPoint at = where + BPoint(0, kBelowPointer);
    if (at.y + height > screen.bottom - 3)
        at.y -= height + 16 + 8;
    if (at.x + width + 4 > screen.right)
        at.x = screen.right - width - 4;
    at.x = std::max(at.x, screen.left);
    ShowBubble(at);
}

float BubbleHelper::WidestLine() const
{
    float width = 0;
    for (int32 line = 0; line < bubble_view->CountLines(); line++)
        width = std::max(width, float(int32(bubble_view->LineWidth(line))));
    return width;
}

void BubbleHelper::ShowBubble(BPoint where)
{
    BWindow* window = bubble_window.load();
    window->MoveTo(where);
    window->SetWorkspaces(B_CURRENT_WORKSPACE);
    if (window->IsHidden())
        window->Show();
}

void BubbleHelper::HideBubble()
{
    BWindow* window = bubble_window.load();
    window->MoveTo(kOffScreen);
    if (!window->IsHidden())
        window->Hide();
}
