#pragma once

#include "platform/display/DisplayBackend.h"
#include "platform/display/DropGrouper.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <vector>

struct SDL_Window;
union SDL_Event;

// The desktop backend: real windows on X11 or Wayland through SDL2. Each window shows its pixels through
// SDL's window surface (XShm on X11), so a present is a copy into that surface and an update of the dirty
// rectangles. SDL keeps the surface, so an expose is answered here without asking the window to draw again.
// A window is made on the desktop when it is first shown or given pixels: until then the backend keeps what it is to be made
// with (its frame, title, least size, icon and owner), and a window that is never shown (a dialog the user
// never opens) costs the desktop nothing, nor the program's start the making of it.
//
// Threads: everything, construction and destruction included, runs in the display server's thread, except
// Wake(), which pushes an SDL user event (SDL_PushEvent is thread-safe).
class SdlBackend : public DisplayBackend {
public:
    // Sets the environment SDL and Xlib read when the display opens (the window class, the folder for the
    // compiled compose table). setenv is not thread-safe: this runs before any other thread reads the
    // environment, and before Create.
    static void PrepareEnvironment(const std::string& window_class);
    // Initialises SDL's video, for the window class PrepareEnvironment was given. Fails with B_ERROR and a
    // one-line reason when there is no display.
    static status_t Create(std::unique_ptr<DisplayBackend>* backend, std::string* reason);
    ~SdlBackend() override;

    status_t CreateWindow(WindowId id, const WindowSpec& spec) override;
    void DestroyWindow(WindowId id) override;
    void SetTitle(WindowId id, const std::string& title) override;
    void MoveTo(WindowId id, int32 x, int32 y) override;
    void ResizeTo(WindowId id, int32 width, int32 height) override;
    void SetMinimumSize(WindowId id, int32 width, int32 height) override;
    void Show(WindowId id) override;
    void Hide(WindowId id) override;
    void Activate(WindowId id) override;
    void Minimize(WindowId id) override;
    bool IsMinimized(WindowId id) override;
    void SetIcon(WindowId id, const uint32_t* argb, int32 width, int32 height) override;
    void SetTransientFor(WindowId id, WindowId owner) override;
    void Present(WindowId id, const std::vector<PresentTile>& tiles) override;
    bool ReadPixels(WindowId id, WindowPixels* pixels) override;
    BRect WindowFrame(WindowId id) override;
    BRect ScreenFrame(WindowId id) override;
    void GetPointer(BPoint* screen_where, uint32* buttons) override;
    bool ShowsPoint(WindowId id, BPoint screen_where) override;
    void SetClipboard(const std::string& text) override;
    std::string GetClipboard() override;
    void WaitForActivity() override;
    bool NextEvent(DisplayEvent* event) override;
    void Wake() override;

private:
    struct Window {
        SDL_Window* sdl = nullptr; // owned; null until the window is first shown
        WindowKind kind = WindowKind::Normal;
        bool has_surface = false; // SDL's window surface was made, so an expose can be answered
        WindowSpec spec;          // what it is made with: the frame and title follow the calls until then
        int32 min_width = 0;      // the least size asked for, 0 x 0 when none
        int32 min_height = 0;
        std::vector<uint32_t> icon; // kept until the window is made
        int32 icon_width = 0;
        int32 icon_height = 0;
        WindowId owner = 0; // the window it is a dialog of, or 0
    };

    explicit SdlBackend(uint32 wake_type);
    Window* Find(WindowId id); // a window made on the desktop, or null
    Window* FindAny(WindowId id); // made or not
    bool Make(WindowId id, Window* window);
    void TieToOwner(Window* window);
    WindowId FromSdl(uint32 sdl_window_id) const;
    BPoint ToScreen(WindowId id, BPoint where);
    void Translate(const SDL_Event& sdl);
    void TranslateWindowEvent(const SDL_Event& sdl);
    void TranslateKey(const SDL_Event& sdl);
    void TranslateText(const SDL_Event& sdl);
    void Emit(DisplayEvent event);

    std::map<WindowId, Window> windows;
    std::map<uint32, WindowId> by_sdl_id;
    const uint32 wake_type; // the SDL user event type Wake() pushes
    std::atomic<bool> wake_pending{false};
    int wake_fd = -1; // an eventfd Wake() also writes to, for WaitForActivity
    int x11_fd = -1;  // the X connection's descriptor, once the first window is made on X11
    std::unique_ptr<SDL_Event> waited; // the event WaitForActivity took off the queue
    bool has_waited = false;
    std::deque<DisplayEvent> output; // translated, for NextEvent
    DropGrouper drops;
    uint32 held_buttons = 0;

    // A printable key waits for its SDL_TEXTINPUT, which carries the character the keyboard layout gives.
    bool key_pending = false;
    int32 pending_key = 0;
    uint32 pending_modifiers = 0;
    bool pending_repeat = false;
    // A command-key combination is delivered from its key event; SDL may still send text for it (Ctrl+1
    // gives "1"), which is then dropped.
    bool swallow_text = false;
};
