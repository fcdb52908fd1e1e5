#include "platform/interface/Window.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/TextRenderer.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/Button.h"
#include "platform/interface/Font.h"
#include "platform/interface/MenuTracking.h"
#include "platform/interface/View.h"
#include "platform/interface/ViewHost.h"
#include "platform/storage/EntryRef.h"
#include "platform/support/Autolock.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// Posted to a window to draw what is invalid and show what was painted.
constexpr uint32 kUpdate = '_UPD';

// What other threads change in a window (a loader attaching views as it walks a folder) is drawn at
// most this often, a frame of a 120 Hz display: all the changes of that time in one pass. A pass for
// every change woke the window's thread for each and had it take the window's lock from the thread
// making them, which then waited for it.
constexpr bigtime_t kOtherThreadsFrame = 1000000 / 120;

// The window class the desktop groups our windows by in its task list.
constexpr char kWindowClass[] = "pictavo";

// Events that belong to no window: the session asks the application to quit.
class ApplicationListener : public DisplayListener {
public:
    void DisplayEventReceived(const DisplayEvent& event) override
    {
        if (event.type == DisplayEventType::Quit)
            BApplication::RequestQuitFromOutside();
    }
};

void CloseWindows();

std::mutex early_lock;
// The kit's fonts being set up while the display opens ahead of the first window (BWindow::PrepareDisplay).
// Never destroyed before the first window takes it: the program may end while the thread runs.
std::thread* early_fonts = nullptr;

// Fonts are found, opened and shaped on their first use (fontconfig reads its configuration and caches on
// the first of all). The plain font, which the windows' views use, is used here, beside the display's
// opening, rather than by the first window's views after it; every thread's text shares what this sets
// up. The bold and fixed fonts, a few milliseconds each, wait for their first use. fontconfig's
// configuration is read here while a thread of its own opens the text libraries, and the first font is
// looked for once both are done.
void PrepareFonts()
{
    std::thread libraries;
    try {
        libraries = std::thread(TextRenderer::OpenLibraries);
    } catch (const std::system_error&) {
        // No thread to spare (an address-space cap): the first text opens them.
    }
    TextRenderer::ReadFontConfiguration();
    if (libraries.joinable())
        libraries.join();
    font_height height;
    be_plain_font->GetHeight(&height);
    (void)be_plain_font->StringWidth("Pictavo");
}

// Opens the display, or takes the one PrepareDisplay is opening.
status_t StartDisplay(std::string* reason)
{
    std::thread* fonts;
    {
        std::lock_guard guard(early_lock);
        fonts = std::exchange(early_fonts, nullptr);
    }
    if (fonts != nullptr) {
        fonts->join();
        delete fonts;
    }
    return DisplayServer::Start(kWindowClass, reason);
}

// The display server, started with the first window. Without a display the program cannot do
// its work: it says so in one line and ends.
DisplayServer* Display()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (DisplayServer::Get() == nullptr) {
            std::string reason;
            if (StartDisplay(&reason) != B_OK) {
                fprintf(stderr, "%s: no display to open a window on: %s\n", program_invocation_short_name,
                        reason.c_str());
                exit(EXIT_FAILURE);
            }
        }
        static ApplicationListener listener;
        DisplayServer::Get()->SetApplicationListener(&listener);
        BApplication::SetCloseWindowsHook(CloseWindows);
        // The server's thread ends before the program's static objects go.
        atexit(DisplayServer::StopAtExit);
    });
    return DisplayServer::Get();
}

// Every window in the order it was made, for BApplication::WindowAt. Never destroyed: windows may
// go after the program's static objects.
struct WindowList {
    std::mutex mutex;
    std::vector<BWindow*> windows;
};

WindowList& Windows()
{
    static WindowList* list = new WindowList;
    return *list;
}

int32 Pixels(float length)
{
    return std::max(1, int32(std::lround(length)) + 1);
}

WindowKind KindFor(window_look look, uint32 flags)
{
    if (look == B_NO_BORDER_WINDOW_LOOK)
        return WindowKind::PopUpMenu;
    if (look == B_BORDERED_WINDOW_LOOK && (flags & B_AVOID_FOCUS))
        return WindowKind::Tooltip;
    return WindowKind::Normal;
}

// A quit request from outside reaches every window that has a close box as a click on it would.
// Messengers, because a window may quit while the request is on its way.
void CloseWindows()
{
    std::vector<BMessenger> closable;
    {
        WindowList& list = Windows();
        std::lock_guard<std::mutex> guard(list.mutex);
        for (BWindow* window : list.windows) {
            if (KindFor(window->Look(), window->Flags()) == WindowKind::Normal
                && !(window->Flags() & B_NOT_CLOSABLE))
                closable.emplace_back(window);
        }
    }
    for (BMessenger& messenger : closable)
        (void)messenger.SendMessage(B_QUIT_REQUESTED);
}

} // namespace

// Turns the display server's events for one window into the kit's messages, posted to the
// window. Runs in the display server's thread: it only posts, never locks.
class WindowListener : public DisplayListener {
public:
    explicit WindowListener(BWindow* window)
        : window(window)
    {
    }

    void DisplayEventReceived(const DisplayEvent& event) override
    {
        if (MenuTakesEvent(event))
            return; // an open pop-up menu's press or key
        switch (event.type) {
        case DisplayEventType::MouseDown:
        case DisplayEventType::MouseUp:
        case DisplayEventType::MouseMoved: {
            uint32 what = event.type == DisplayEventType::MouseDown ? B_MOUSE_DOWN
                          : event.type == DisplayEventType::MouseUp ? B_MOUSE_UP
                                                                    : B_MOUSE_MOVED;
            BMessage message(what);
            message.AddInt64("when", event.when);
            message.AddPoint("where", event.where);
            message.AddPoint("screen_where", event.screen_where);
            message.AddInt32("buttons", int32(event.buttons));
            message.AddInt32("modifiers", int32(event.modifiers));
            if (what != B_MOUSE_MOVED)
                message.AddInt32("clicks", event.clicks);
            window->PostMessage(&message);
            break;
        }
        case DisplayEventType::MouseWheel: {
            BMessage message(B_MOUSE_WHEEL_CHANGED);
            message.AddPoint("where", event.where);
            message.AddFloat("be:wheel_delta_x", event.wheel_dx);
            message.AddFloat("be:wheel_delta_y", event.wheel_dy);
            window->PostMessage(&message);
            break;
        }
        case DisplayEventType::KeyDown:
        case DisplayEventType::KeyUp: {
            BMessage message(event.type == DisplayEventType::KeyDown ? B_KEY_DOWN : B_KEY_UP);
            message.AddInt64("when", event.when);
            message.AddString("bytes", event.bytes.c_str());
            message.AddInt32("key", event.key);
            message.AddInt32("modifiers", int32(event.modifiers));
            if (event.repeat)
                message.AddInt32("be:key_repeat", 1);
            window->PostMessage(&message);
            break;
        }
        case DisplayEventType::CloseRequested:
            window->PostMessage(B_QUIT_REQUESTED);
            break;
        case DisplayEventType::FocusGained:
        case DisplayEventType::FocusLost: {
            BMessage message(B_WINDOW_ACTIVATED);
            message.AddBool("active", event.type == DisplayEventType::FocusGained);
            window->PostMessage(&message);
            break;
        }
        case DisplayEventType::Moved:
        case DisplayEventType::Resized: {
            BMessage message(event.type == DisplayEventType::Moved ? B_WINDOW_MOVED : B_WINDOW_RESIZED);
            message.AddRect("frame", event.frame);
            window->PostMessage(&message);
            break;
        }
        case DisplayEventType::FilesDropped: {
            BMessage message(B_SIMPLE_DATA);
            for (const std::string& path : event.paths) {
                entry_ref ref(path.c_str());
                message.AddRef("refs", &ref);
            }
            message.dropped = true;
            message.drop_point = event.screen_where;
            message.AddPoint("_drop_point_", event.where);
            window->PostMessage(&message);
            break;
        }
        case DisplayEventType::PointerLeft: {
            BMessage message(B_MOUSE_MOVED);
            message.AddPoint("where", BPoint(-1e6f, -1e6f));
            message.AddInt32("buttons", 0);
            window->PostMessage(&message);
            break;
        }
        case DisplayEventType::PointerEntered:
        case DisplayEventType::Exposed:
        case DisplayEventType::Quit:
            break;
        }
    }

private:
    BWindow* window;
};

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace)
    : BLooper(title)
{
    (void)workspace; // one workspace: the desktop's own
    window_look look = B_TITLED_WINDOW_LOOK;
    window_feel feel = B_NORMAL_WINDOW_FEEL;
    switch (type) {
    case B_BORDERED_WINDOW:
        look = B_BORDERED_WINDOW_LOOK;
        break;
    case B_FLOATING_WINDOW:
        look = B_FLOATING_WINDOW_LOOK;
        feel = B_FLOATING_APP_WINDOW_FEEL;
        break;
    case B_MODAL_WINDOW:
        look = B_MODAL_WINDOW_LOOK;
        feel = B_MODAL_APP_WINDOW_FEEL;
        break;
    case B_DOCUMENT_WINDOW:
        look = B_DOCUMENT_WINDOW_LOOK;
        break;
    default:
        break;
    }
    Init(frame, title, look, feel, flags);
}

BWindow::BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
                 uint32 workspace)
    : BLooper(title)
{
    (void)workspace;
    Init(frame, title, look, feel, flags);
}

void BWindow::Init(BRect new_frame, const char* new_title, window_look new_look, window_feel new_feel,
                   uint32 new_flags)
{
    title = new_title != nullptr ? new_title : "";
    frame = new_frame;
    look = new_look;
    feel = new_feel;
    flags = new_flags;
    host = std::make_unique<ViewHost>(this, Bounds());
    listener = std::make_unique<WindowListener>(this);
    {
        WindowList& list = Windows();
        std::lock_guard<std::mutex> guard(list.mutex);
        list.windows.push_back(this);
    }

    WindowSpec spec;
    spec.title = title;
    spec.frame = BRect(frame.left, frame.top, frame.left + Pixels(frame.Width()) - 1,
                       frame.top + Pixels(frame.Height()) - 1);
    spec.kind = KindFor(look, flags);
    spec.resizable = !(flags & B_NOT_RESIZABLE);
    ::WindowId id = 0;
    // Once the display server has stopped (the program is ending) a window gets no display window.
    DisplayServer* server = Display();
    if (server != nullptr && server->CreateWindow(spec, listener.get(), &id) == B_OK)
        window_id = id;
}

BWindow::~BWindow()
{
    // From here on nothing can lock or post to the window.
    Unregister();
    {
        WindowList& list = Windows();
        std::lock_guard<std::mutex> guard(list.mutex);
        std::erase(list.windows, this);
    }
    if (window_id != 0 && DisplayServer::Get() != nullptr)
        DisplayServer::Get()->DestroyWindow(window_id);
    window_id = 0;
    host.reset();
}

void BWindow::Quit()
{
    if (!started) {
        // Never shown: no thread to end.
        BLooper::Quit();
        return;
    }
    if (DisplayServer* server = Server(); server != nullptr && show_level <= 0)
        server->Hide(window_id);
    BLooper::Quit();
}

bool BWindow::QuitRequested()
{
    return true;
}

void BWindow::PrepareDisplay()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // SDL forks as the display opens when no D-Bus session bus is named (D-Bus starts one for it), and
    // the child allocates before it runs the bus. glibc's allocator is safe in a child forked while another
    // thread allocates; the sanitizers' are not, and the child would wait for ever on a lock another thread
    // held. Under them the first window opens the display, with nothing else running.
    return;
#endif
    std::lock_guard guard(early_lock);
    if (early_fonts != nullptr || DisplayServer::Get() != nullptr)
        return;
    // The server's thread opens the display; the environment is set before it reads it.
    DisplayServer::BeginStart(kWindowClass);
    early_fonts = new std::thread(PrepareFonts);
}

void BWindow::Show()
{
    // Safe on a window that has gone (the user may close it at any moment): the lock refuses.
    BAutolock lock(this);
    if (!lock.IsLocked())
        return;
    const bool showing = --show_level == 0;
    // A hidden window is not drawn (UpdateIfNeeded): nothing of it is seen until it is shown. What it has left
    // to draw is drawn and presented here, before it is mapped, so that it appears drawn.
    if (showing && started && (!host->invalid.empty() || !host->painted.empty())) {
        Redraw();
        Present();
    }
    if (DisplayServer* server = Server(); showing && server != nullptr)
        server->Show(window_id);
    // The first Show starts the thread even when an earlier Hide keeps the window hidden, so a
    // window can run its loop unseen until it is wanted.
    if (!started) {
        started = true;
        host->Invalidate(Bounds()); // everything is drawn once, before the first present
        Run(); // the window's thread starts; the lock its maker held since the constructor goes
    }
}

void BWindow::Hide()
{
    BAutolock lock(this);
    if (!lock.IsLocked())
        return;
    if (DisplayServer* server = Server(); ++show_level == 1 && server != nullptr)
        server->Hide(window_id);
}

bool BWindow::IsHidden() const
{
    return show_level > 0;
}

void BWindow::Minimize(bool minimize)
{
    DisplayServer* server = Server();
    if (server == nullptr)
        return;
    if (minimize)
        server->Minimize(window_id);
    else
        server->Activate(window_id);
    minimized = minimize;
}

bool BWindow::IsMinimized() const
{
    DisplayServer* server = Server();
    return server != nullptr && server->IsMinimized(window_id);
}

void BWindow::Activate(bool activate)
{
    if (DisplayServer* server = Server(); activate && server != nullptr && !IsHidden())
        server->Activate(window_id);
}

void BWindow::FrameMoved(BPoint)
{
}

void BWindow::FrameResized(float, float)
{
}

void BWindow::WindowActivated(bool)
{
}

// Views

void BWindow::AddChild(BView* child, BView* before)
{
    host->Top()->AddChild(child, before);
}

bool BWindow::RemoveChild(BView* child)
{
    return host->Top()->RemoveChild(child);
}

int32 BWindow::CountChildren() const
{
    return host->Top()->CountChildren();
}

BView* BWindow::ChildAt(int32 index) const
{
    return host->Top()->ChildAt(index);
}

BView* BWindow::FindView(const char* name) const
{
    return host->Find(name);
}

BView* BWindow::FindView(BPoint point) const
{
    BView* view = host->Top();
    for (;;) {
        BView* child = view->ChildAt(view->ConvertFromWindow(point));
        if (child == nullptr)
            return view;
        view = child;
    }
}

BView* BWindow::CurrentFocus() const
{
    return host->focus;
}

// Geometry

BRect BWindow::Bounds() const
{
    return BRect(0, 0, frame.Width(), frame.Height());
}

void BWindow::MoveTo(BPoint where)
{
    if (where == frame.LeftTop())
        return;
    frame.OffsetTo(where);
    if (DisplayServer* server = Server(); server != nullptr)
        server->MoveTo(window_id, where);
    BMessage moved(B_WINDOW_MOVED);
    moved.AddPoint("where", where);
    PostMessage(&moved);
}

void BWindow::MoveBy(float dx, float dy)
{
    MoveTo(BPoint(frame.left + dx, frame.top + dy));
}

void BWindow::SetSizeLimits(float new_min_width, float new_max_width, float new_min_height, float new_max_height)
{
    min_width = std::max(0.0f, new_min_width);
    max_width = std::max(min_width, new_max_width);
    min_height = std::max(0.0f, new_min_height);
    max_height = std::max(min_height, new_max_height);
    if (DisplayServer* server = Server(); server != nullptr)
        server->SetMinimumSize(window_id, Pixels(min_width), Pixels(min_height));
    ResizeTo(frame.Width(), frame.Height());
}

void BWindow::GetSizeLimits(float* out_min_width, float* out_max_width, float* out_min_height,
                            float* out_max_height) const
{
    if (out_min_width != nullptr)
        *out_min_width = min_width;
    if (out_max_width != nullptr)
        *out_max_width = max_width;
    if (out_min_height != nullptr)
        *out_min_height = min_height;
    if (out_max_height != nullptr)
        *out_max_height = max_height;
}

void BWindow::ResizeTo(float width, float height)
{
    width = std::clamp(width, min_width, max_width);
    height = std::clamp(height, min_height, max_height);
    if (width == frame.Width() && height == frame.Height())
        return;
    frame.right = frame.left + width;
    frame.bottom = frame.top + height;
    (void)host->Resize(Pixels(width), Pixels(height));
    host->Top()->SetFrame(Bounds());
    if (DisplayServer* server = Server(); server != nullptr)
        server->ResizeTo(window_id, Pixels(width), Pixels(height));
    BMessage resized(B_WINDOW_RESIZED);
    resized.AddFloat("width", width);
    resized.AddFloat("height", height);
    PostMessage(&resized);
    ScheduleUpdate();
}

void BWindow::ResizeBy(float dw, float dh)
{
    ResizeTo(frame.Width() + dw, frame.Height() + dh);
}

BPoint BWindow::ConvertToScreen(BPoint point) const
{
    return point + frame.LeftTop();
}

BRect BWindow::ConvertToScreen(BRect rect) const
{
    return rect.OffsetByCopy(frame.left, frame.top);
}

BPoint BWindow::ConvertFromScreen(BPoint point) const
{
    return point - frame.LeftTop();
}

void BWindow::SetTitle(const char* new_title)
{
    title = new_title != nullptr ? new_title : "";
    SetName(title.c_str());
    if (DisplayServer* server = Server(); server != nullptr)
        server->SetTitle(window_id, title);
}

namespace {

// The words the display server takes for an icon, 0xAARRGGBB with straight alpha; false for a bitmap
// of another colour space.
bool IconWords(const BBitmap* icon, std::vector<uint32>* argb, int32* width, int32* height)
{
    if (icon == nullptr || !icon->IsValid())
        return false;
    const color_space space = icon->ColorSpace();
    if (space != B_RGB32 && space != B_RGBA32 && space != B_RGB32_BIG)
        return false;
    *width = icon->Bounds().IntegerWidth() + 1;
    *height = icon->Bounds().IntegerHeight() + 1;
    // B_RGBA32 read a word at a time on a little-endian machine; composing the words from the bytes
    // works on any.
    argb->resize(size_t(*width) * size_t(*height));
    for (int32 y = 0; y < *height; y++) {
        const uint8* p = static_cast<const uint8*>(icon->Bits()) + size_t(y) * size_t(icon->BytesPerRow());
        for (int32 x = 0; x < *width; x++, p += 4) {
            uint32 a, r, g, b;
            if (space == B_RGB32_BIG) {
                a = 255;
                r = p[1];
                g = p[2];
                b = p[3];
            } else {
                a = space == B_RGBA32 ? p[3] : 255;
                r = p[2];
                g = p[1];
                b = p[0];
            }
            (*argb)[size_t(y) * size_t(*width) + size_t(x)] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    return true;
}

} // namespace

void BWindow::SetIcon(const BBitmap* icon)
{
    std::vector<uint32> argb;
    int32 width = 0;
    int32 height = 0;
    if (window_id == 0 || !IconWords(icon, &argb, &width, &height))
        return;
    if (DisplayServer* server = Server(); server != nullptr)
        server->SetIcon(window_id, argb.data(), width, height);
}

void BWindow::SetDefaultIcon(const BBitmap* icon)
{
    std::vector<uint32> argb;
    int32 width = 0;
    int32 height = 0;
    if (IconWords(icon, &argb, &width, &height))
        if (DisplayServer* server = Display(); server != nullptr)
            server->SetDefaultIcon(argb.data(), width, height);
}

void BWindow::SetTransientFor(const BWindow* owner)
{
    if (DisplayServer* server = Server(); server != nullptr)
        server->SetTransientFor(window_id, owner != nullptr ? owner->window_id : 0);
}

// Keyboard

void BWindow::AddShortcut(uint32 key, uint32 modifiers, BMessage* message, BHandler* target)
{
    RemoveShortcut(key, modifiers);
    Shortcut shortcut{uint32(tolower(int(key))), modifiers | B_COMMAND_KEY, std::unique_ptr<BMessage>(message),
                      target != nullptr ? target : this};
    shortcuts.push_back(std::move(shortcut));
}

void BWindow::RemoveShortcut(uint32 key, uint32 modifiers)
{
    key = uint32(tolower(int(key)));
    modifiers |= B_COMMAND_KEY;
    std::erase_if(shortcuts, [&](const Shortcut& s) { return s.key == key && s.modifiers == modifiers; });
}

void BWindow::SetDefaultButton(BButton* button)
{
    BButton* old = default_button;
    default_button = button;
    if (old != nullptr)
        old->Invalidate();
    if (button != nullptr)
        button->Invalidate();
}

bool BWindow::HandleKeyDown(BMessage* message)
{
    const char* bytes = "";
    message->FindString("bytes", &bytes);
    int32 mods = 0;
    message->FindInt32("modifiers", &mods);
    if ((mods & B_COMMAND_KEY) && bytes[0] != '\0' && bytes[1] == '\0') {
        uint32 key = uint32(tolower(static_cast<unsigned char>(bytes[0])));
        // Shift and the lock keys do not change which shortcut a key is.
        uint32 relevant = uint32(mods) & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY | B_MENU_KEY);
        for (const Shortcut& shortcut : shortcuts) {
            if (shortcut.key == key && (shortcut.modifiers & ~uint32(B_SHIFT_KEY)) == relevant) {
                PostMessage(shortcut.message.get(), shortcut.target);
                return true;
            }
        }
        if (key == 'w' && !(flags & B_NOT_CLOSABLE)) {
            PostMessage(B_QUIT_REQUESTED);
            return true;
        }
        if (key == 'q') {
            (void)be_app_messenger.SendMessage(B_QUIT_REQUESTED);
            return true;
        }
    }
    if (bytes[0] == B_TAB && bytes[1] == '\0' && !(mods & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY))) {
        // Tab and Shift+Tab move the focus to the next or previous navigable view, in the order of
        // the view tree (a parent before its children). This walks every view, once per key press.
        std::vector<BView*> navigable;
        std::vector<BView*> pending{host->Top()};
        while (!pending.empty()) {
            BView* view = pending.back();
            pending.pop_back();
            if (view->hidden > 0)
                continue;
            if (view != host->Top() && (view->flags & B_NAVIGABLE)) {
                BControl* control = dynamic_cast<BControl*>(view);
                if (control == nullptr || control->IsEnabled())
                    navigable.push_back(view);
            }
            for (auto child = view->children.rbegin(); child != view->children.rend(); ++child)
                pending.push_back(child->second);
        }
        if (!navigable.empty()) {
            bool forward = (mods & B_SHIFT_KEY) == 0;
            size_t count = navigable.size();
            size_t next = forward ? 0 : count - 1;
            // The focus may be a part of a navigable view (a text control's field): start from
            // the nearest navigable view that holds it.
            for (BView* view = host->focus; view != nullptr; view = view->parent) {
                auto found = std::find(navigable.begin(), navigable.end(), view);
                if (found != navigable.end()) {
                    size_t at = size_t(found - navigable.begin());
                    next = forward ? (at + 1) % count : (at + count - 1) % count;
                    break;
                }
            }
            navigable[next]->MakeFocus(true);
            return true;
        }
    }
    BView* focus = host->focus;
    if (bytes[0] == B_ENTER && default_button != nullptr && focus != default_button) {
        static_cast<BView*>(default_button)->KeyDown(bytes, 1);
        return true;
    }
    if (focus != nullptr) {
        focus->KeyDown(bytes, int32(strlen(bytes)));
        return true;
    }
    return false;
}

// Pointer and drops

void BWindow::HandleMouse(BMessage* message)
{
    BPoint where;
    message->FindPoint("where", &where);
    BView* under = FindView(where);
    switch (message->what) {
    case B_MOUSE_DOWN:
        mouse_view = under;
        under->MouseDown(under->ConvertFromWindow(where));
        break;
    case B_MOUSE_UP: {
        BView* target = mouse_view != nullptr ? mouse_view : under;
        mouse_view = nullptr;
        target->MouseUp(target->ConvertFromWindow(where));
        break;
    }
    case B_MOUSE_MOVED:
        if (Bounds().Contains(where) == false)
            under = nullptr;
        if (last_moved != nullptr && last_moved != under)
            last_moved->MouseMoved(last_moved->ConvertFromWindow(where), B_EXITED_VIEW, nullptr);
        if (under != nullptr)
            under->MouseMoved(under->ConvertFromWindow(where), under == last_moved ? B_INSIDE_VIEW : B_ENTERED_VIEW,
                              nullptr);
        // A view that took the button keeps hearing of the pointer while it is held.
        if (mouse_view != nullptr && mouse_view != under && mouse_view != last_moved)
            mouse_view->MouseMoved(mouse_view->ConvertFromWindow(where), B_OUTSIDE_VIEW, nullptr);
        last_moved = under;
        break;
    default:
        break;
    }
}

void BWindow::HandleDrop(BMessage* message)
{
    BPoint where;
    message->FindPoint("_drop_point_", &where);
    message->RemoveName("_drop_point_");
    BView* under = FindView(where);
    if (under == host->Top())
        MessageReceived(message);
    else
        under->MessageReceived(message);
}

// Dispatch

void BWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
    switch (message->what) {
    case B_MOUSE_DOWN:
    case B_MOUSE_UP:
    case B_MOUSE_MOVED:
        if (handler == this) {
            HandleMouse(message);
            return;
        }
        break;
    case B_MOUSE_WHEEL_CHANGED:
        if (handler == this) {
            BPoint where;
            message->FindPoint("where", &where);
            FindView(where)->MessageReceived(message);
            return;
        }
        break;
    case B_KEY_DOWN:
        if (handler == this) {
            if (!HandleKeyDown(message))
                MessageReceived(message);
            return;
        }
        break;
    case B_KEY_UP:
        if (handler == this) {
            const char* bytes = "";
            message->FindString("bytes", &bytes);
            if (host->focus != nullptr)
                host->focus->KeyUp(bytes, int32(strlen(bytes)));
            return;
        }
        break;
    case B_SIMPLE_DATA:
        if (handler == this && message->HasData("_drop_point_", B_POINT_TYPE)) {
            HandleDrop(message);
            return;
        }
        break;
    case B_VIEW_RESIZED:
        if (BView* view = dynamic_cast<BView*>(handler); view != nullptr) {
            view->FrameResized(view->frame.Width(), view->frame.Height());
            return;
        }
        break;
    case B_VIEW_MOVED:
        if (BView* view = dynamic_cast<BView*>(handler); view != nullptr) {
            view->FrameMoved(view->frame.LeftTop());
            return;
        }
        break;
    case B_WINDOW_ACTIVATED:
        if (handler == this) {
            message->FindBool("active", &active);
            WindowActivated(active);
            if (host->focus != nullptr)
                host->focus->WindowActivated(active);
            return;
        }
        break;
    case B_WINDOW_MOVED:
        if (handler == this) {
            BRect new_frame;
            if (message->FindRect("frame", &new_frame) == B_OK)
                frame.OffsetTo(new_frame.LeftTop());
            FrameMoved(frame.LeftTop());
            return;
        }
        break;
    case B_WINDOW_RESIZED:
        if (handler == this) {
            BRect new_frame;
            if (message->FindRect("frame", &new_frame) == B_OK) {
                // The window manager resized the window: follow it.
                frame.OffsetTo(new_frame.LeftTop());
                ResizeTo(new_frame.Width(), new_frame.Height());
            }
            FrameResized(frame.Width(), frame.Height());
            return;
        }
        break;
    case kUpdate:
        if (handler == this) {
            update_pending = false;
            update_later = false;
            last_update = system_time();
            UpdateIfNeeded();
            return;
        }
        break;
    default:
        break;
    }
    BLooper::DispatchMessage(message, handler);
}

void BWindow::MessageReceived(BMessage* message)
{
    if (message->what == B_KEY_DOWN) {
        // A scrolling key that no view took scrolls the window's scrolling view, the first of the
        // views placed in the window that a vertical scroll bar targets.
        const char* bytes = "";
        message->FindString("bytes", &bytes);
        for (const auto& [sequence, child] : host->Top()->children) {
            if (child->vertical_bar != nullptr && child->hidden == 0
                && child->ScrollWithKey(bytes, int32(strlen(bytes))))
                return;
        }
    }
    BLooper::MessageReceived(message);
}

// Drawing

void BWindow::ScheduleUpdate()
{
    // The window's own changes (the user's scrolling, clicks, typing) are drawn at once, and also when
    // another thread's are waiting for their frame.
    const thread_id own = Thread();
    const bool other_thread = own >= 0 && own != find_thread(nullptr);
    if (update_pending && (!update_later || other_thread))
        return;
    update_pending = true;
    const bigtime_t due = last_update + kOtherThreadsFrame;
    update_later = other_thread && system_time() < due;
    if (update_later)
        PostMessageAt(kUpdate, due);
    else
        PostMessage(kUpdate);
}

void BWindow::Redraw()
{
    std::vector<BRect> areas;
    areas.swap(host->invalid);
    for (const BRect& area : areas) {
        BRect clipped = area & Bounds();
        if (!clipped.IsValid())
            continue;
        host->updating = true;
        host->update_area = clipped;
        DrawTree(host->Top(), clipped, host.get());
        if (look == B_BORDERED_WINDOW_LOOK)
            DrawBorder(clipped);
        host->updating = false;
        host->painted.push_back(clipped);
    }
}

void BWindow::DrawBorder(BRect area)
{
    // The desktop gives a bordered window (a tooltip) no frame: it draws its own thin one, over
    // the edge of its views.
    Painter* painter = host->GetPainter();
    if (painter == nullptr)
        return;
    painter->SetOrigin(B_ORIGIN);
    painter->SetClipping(&area, 1);
    painter->SetHighColor(make_color(0, 0, 0));
    painter->StrokeRect(Bounds());
}

void BWindow::DrawTree(BView* view, BRect area, ViewHost* host)
{
    if (view->hidden > 0)
        return;
    BRect visible = view->VisibleInHost() & area;
    if (!visible.IsValid())
        return;
    Painter* painter = host->GetPainter();
    if (painter == nullptr)
        return;
    BPoint origin = view->OriginInHost();
    if (view->ViewColor() != B_TRANSPARENT_COLOR) {
        painter->SetOrigin(B_ORIGIN);
        painter->SetClipping(&visible, 1);
        painter->SetHighColor(view->ViewColor());
        painter->FillRect(visible);
    }
    if (view->Flags() & B_WILL_DRAW) {
        host->update_area = visible;
        view->Draw(visible.OffsetByCopy(-origin.x, -origin.y));
        host->update_area = area;
    }
    if (view->CountChildren() == 0)
        return;
    std::vector<BView*> children;
    view->ChildrenIn(area.OffsetByCopy(-origin.x, -origin.y), &children);
    for (BView* child : children)
        DrawTree(child, area, host);
}

DisplayServer* BWindow::Server() const
{
    return window_id != 0 ? DisplayServer::Get() : nullptr;
}

void BWindow::Present()
{
    DisplayServer* server = Server();
    if (host->painted.empty() || server == nullptr || host->Surface() == nullptr)
        return;
    host->GetPainter()->Flush();
    ImageSurface* surface = host->Surface();
    std::vector<BRect> rects;
    rects.swap(host->painted);
    server->Present(window_id, surface->Bits(), surface->Width(), surface->Height(), surface->BytesPerRow(),
                    rects.data(), int32(rects.size()));
}

void BWindow::UpdateIfNeeded()
{
    if (IsHidden())
        return; // Show draws what is left
    // Another thread (a loader attaching views as it walks a folder) leaves the drawing to the window's
    // own thread, which draws all that is pending at its next pass: one drawing for many changes, and none
    // on the caller's time. A window with no thread of its own yet draws in the caller.
    if (const thread_id own = Thread(); own >= 0 && own != find_thread(nullptr)) {
        if (!host->invalid.empty() || !host->painted.empty())
            ScheduleUpdate();
        return;
    }
    if (!host->invalid.empty())
        Redraw();
    Present();
}

void BWindow::Flush()
{
    Present();
}

void BWindow::Sync()
{
    Present();
    if (DisplayServer* server = Server(); server != nullptr)
        (void)server->WaitIdle();
}

int32 BApplication::CountWindows() const
{
    WindowList& list = Windows();
    std::lock_guard<std::mutex> guard(list.mutex);
    return int32(list.windows.size());
}

BWindow* BApplication::WindowAt(int32 index) const
{
    WindowList& list = Windows();
    std::lock_guard<std::mutex> guard(list.mutex);
    return index >= 0 && size_t(index) < list.windows.size() ? list.windows[size_t(index)] : nullptr;
}

status_t BWindow::WaitForIdle(bigtime_t timeout)
{
    DisplayServer* server = DisplayServer::Get();
    for (int round = 0; round < 1000; round++) {
        if (BLooper::WaitForIdle(timeout) != B_OK)
            return B_TIMED_OUT;
        if (server == nullptr)
            return B_OK;
        uint64 before = server->WaitIdle();
        if (BLooper::WaitForIdle(0) == B_OK && server->WaitIdle() == before && BLooper::WaitForIdle(0) == B_OK)
            return B_OK;
    }
    return B_TIMED_OUT;
}
