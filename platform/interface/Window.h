#pragma once

#include "platform/app/Looper.h"
#include "platform/interface/InterfaceDefs.h"
#include "platform/support/Rect.h"

#include <memory>
#include <string>
#include <vector>

class BBitmap;
class BButton;
class DisplayServer;
class BMessage;
class BView;
class ViewHost;
class WindowListener;

// A window on the desktop: a looper whose thread draws its views and takes their input.
//
// A window is made hidden and locked by the thread that makes it; the first Show() starts its
// thread. Hide() and Show() nest: a window shows while it has had as many Shows as Hides plus one.
// Quit(), with the window locked, closes it, ends its thread and deletes it with its views.
//
// Drawing goes to a backing store the size of the window; the window thread redraws what was
// invalidated, clipped to each view's visible part, and hands the changed rectangles to the
// display server. Views are found by name through an index the window keeps.
class BWindow : public BLooper {
public:
    BWindow(BRect frame, const char* title, window_type type, uint32 flags,
            uint32 workspace = B_CURRENT_WORKSPACE);
    BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
            uint32 workspace = B_CURRENT_WORKSPACE);
    ~BWindow() override;

    void Quit() override;
    bool QuitRequested() override;
    void DispatchMessage(BMessage* message, BHandler* handler) override;
    void MessageReceived(BMessage* message) override;
    virtual void FrameMoved(BPoint new_position);
    virtual void FrameResized(float new_width, float new_height);
    virtual void WindowActivated(bool active);
    virtual void Show();
    virtual void Hide();
    bool IsHidden() const;
    void Minimize(bool minimize);
    bool IsMinimized() const;
    void Activate(bool active = true);
    bool IsActive() const { return active; }

    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    BView* FindView(const char* name) const;
    BView* FindView(BPoint point) const; // the deepest view under a point in window coordinates
    BView* CurrentFocus() const;

    BRect Bounds() const;
    BRect Frame() const { return frame; }
    void MoveTo(BPoint where);
    void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
    void MoveBy(float dx, float dy);
    void ResizeTo(float width, float height);
    void ResizeBy(float dw, float dh);
    // The least and most the window's bounds may measure (the kits' widths: 63 is 64 pixels), for
    // the program's resizes and the user's alike. A window smaller than the minimum grows to it.
    void SetSizeLimits(float min_width, float max_width, float min_height, float max_height);
    void GetSizeLimits(float* min_width, float* max_width, float* min_height, float* max_height) const;
    BPoint ConvertToScreen(BPoint point) const;
    BRect ConvertToScreen(BRect rect) const;
    BPoint ConvertFromScreen(BPoint point) const;

    // One workspace, the desktop's own: a window is always on it.
    void SetWorkspaces(uint32 workspaces) { (void)workspaces; }
    uint32 Workspaces() const { return B_CURRENT_WORKSPACE; }
    void SetTitle(const char* title);
    const char* Title() const { return title.c_str(); }
    // The picture the desktop shows for the window in its task list and title bar. The pixels are copied,
    // so the bitmap may go at once. Takes B_RGB32, B_RGBA32 and B_RGB32_BIG bitmaps; ignores any other.
    void SetIcon(const BBitmap* icon);
    // The icon of every window that is given none of its own, those made so far and those made later:
    // the application's icon, set once at start-up.
    static void SetDefaultIcon(const BBitmap* icon);
    // Begins opening the display, and setting up the kit's fonts, on threads of their own, so that what the
    // application does before its first window (reading its settings) overlaps them; the first window waits
    // for both. Without this, and in the sanitizer builds, the first window opens the display itself. At
    // start-up, before any window.
    static void PrepareDisplay();
    // Makes this window a dialog of owner for the desktop (X11's WM_TRANSIENT_FOR): the window manager
    // keeps it above its owner, places it over it and groups the two. nullptr unties it.
    void SetTransientFor(const BWindow* owner);
    window_look Look() const { return look; }
    window_feel Feel() const { return feel; }
    uint32 Flags() const { return flags; }

    void AddShortcut(uint32 key, uint32 modifiers, BMessage* message, BHandler* target = nullptr);
    void RemoveShortcut(uint32 key, uint32 modifiers);
    void SetDefaultButton(BButton* button);
    BButton* DefaultButton() const { return default_button; }

    // Draws what is invalid now, in the calling thread (which holds the lock), when that is the window's
    // own thread; from any other thread, makes sure the window's thread draws it at its next pass.
    void UpdateIfNeeded();
    // Shows what was drawn; Sync also waits until the display server has it.
    void Flush();
    void Sync();

    // The display server's id for the window; 0 before the first Show.
    int32 WindowId() const { return window_id; }
    // Waits until every looper is idle and the display server has shown every update. For tests
    // and benchmarks.
    static status_t WaitForIdle(bigtime_t timeout = 10000000);

private:
    friend class BView;
    friend class ViewHost;
    friend class WindowListener;

    struct Shortcut {
        uint32 key;
        uint32 modifiers;
        std::unique_ptr<BMessage> message;
        BHandler* target;
    };

    void Init(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags);
    // The display server for this window's requests, or null when the window has no display
    // window or the server has stopped (the program is ending).
    DisplayServer* Server() const;
    void Redraw();
    // Draws a view and its children under the area (host coordinates), parents before children
    // and children in the order they were added.
    static void DrawTree(BView* view, BRect area, ViewHost* host);
    void DrawBorder(BRect area);
    void Present();
    bool HandleKeyDown(BMessage* message);
    void HandleMouse(BMessage* message);
    void HandleDrop(BMessage* message);
    void ScheduleUpdate();

    std::string title;
    BRect frame; // content frame in screen coordinates
    float min_width = 0;
    float max_width = 1e9f;
    float min_height = 0;
    float max_height = 1e9f;
    window_look look;
    window_feel feel;
    uint32 flags;
    int32 show_level = 1; // hidden while above 0
    bool started = false;
    bool active = false;
    bool minimized = false;
    bool update_pending = false; // a kUpdate is posted
    bool update_later = false;   // and is due at the next frame for another thread's changes
    bigtime_t last_update = 0;   // when the last one was handled
    int32 window_id = 0;
    std::unique_ptr<ViewHost> host;
    std::unique_ptr<WindowListener> listener;
    std::vector<Shortcut> shortcuts;
    BButton* default_button = nullptr;
    BView* mouse_view = nullptr; // the view that took the last mouse down, until the button goes up
    BView* last_moved = nullptr; // the view the pointer was last over, for enter and exit transits
};
