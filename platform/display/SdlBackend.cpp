#include "platform/display/SdlBackend.h"

#include "platform/display/DisplayServer.h"
#include "platform/display/X11Support.h"

#include <SDL2/SDL.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

// The kit's bytes for keys that have no character.
enum : uint8 {
    kHomeByte = 0x01,
    kEndByte = 0x04,
    kInsertByte = 0x05,
    kBackspaceByte = 0x08,
    kTabByte = 0x09,
    kEnterByte = 0x0a,
    kPageUpByte = 0x0b,
    kPageDownByte = 0x0c,
    kFunctionKeyByte = 0x10,
    kEscapeByte = 0x1b,
    kLeftArrowByte = 0x1c,
    kRightArrowByte = 0x1d,
    kUpArrowByte = 0x1e,
    kDownArrowByte = 0x1f,
    kDeleteByte = 0x7f,
};

static uint32 ModifiersFromSdl(Uint16 mod)
{
    uint32 modifiers = 0;
    if (mod & KMOD_SHIFT)
        modifiers |= kDisplayShiftKey;
    if (mod & KMOD_CTRL)
        modifiers |= kDisplayCommandKey;
    if (mod & KMOD_ALT)
        modifiers |= kDisplayOptionKey;
    if (mod & KMOD_GUI)
        modifiers |= kDisplayMenuKey;
    if (mod & KMOD_CAPS)
        modifiers |= kDisplayCapsLock;
    if (mod & KMOD_NUM)
        modifiers |= kDisplayNumLock;
    return modifiers;
}

static uint32 ButtonFromSdl(Uint8 button)
{
    switch (button) {
    case SDL_BUTTON_LEFT:
        return kDisplayPrimaryButton;
    case SDL_BUTTON_RIGHT:
        return kDisplaySecondaryButton;
    case SDL_BUTTON_MIDDLE:
        return kDisplayTertiaryButton;
    default:
        return 0; // the side buttons have no kit meaning
    }
}

static uint32 ButtonsFromSdlMask(Uint32 mask)
{
    uint32 buttons = 0;
    if (mask & SDL_BUTTON_LMASK)
        buttons |= kDisplayPrimaryButton;
    if (mask & SDL_BUTTON_RMASK)
        buttons |= kDisplaySecondaryButton;
    if (mask & SDL_BUTTON_MMASK)
        buttons |= kDisplayTertiaryButton;
    return buttons;
}

// The byte of a key without a character, or 0 for a key that types one.
static uint8 ControlByte(SDL_Keycode key)
{
    switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return kEnterByte;
    case SDLK_BACKSPACE:
        return kBackspaceByte;
    case SDLK_TAB:
        return kTabByte;
    case SDLK_ESCAPE:
        return kEscapeByte;
    case SDLK_DELETE:
        return kDeleteByte;
    case SDLK_INSERT:
        return kInsertByte;
    case SDLK_HOME:
        return kHomeByte;
    case SDLK_END:
        return kEndByte;
    case SDLK_PAGEUP:
        return kPageUpByte;
    case SDLK_PAGEDOWN:
        return kPageDownByte;
    case SDLK_LEFT:
        return kLeftArrowByte;
    case SDLK_RIGHT:
        return kRightArrowByte;
    case SDLK_UP:
        return kUpArrowByte;
    case SDLK_DOWN:
        return kDownArrowByte;
    default:
        break;
    }
    if ((key >= SDLK_F1 && key <= SDLK_F12) || (key >= SDLK_F13 && key <= SDLK_F24))
        return kFunctionKeyByte;
    return 0;
}

// SDL's keycode of a character key is the character the key gives without modifiers.
static std::string CharacterOfKey(SDL_Keycode key)
{
    if (key <= 0 || key >= 0x110000 || (key & SDLK_SCANCODE_MASK) != 0)
        return std::string();
    char utf8[5] = {};
    uint32 c = uint32(key);
    if (c < 0x80) {
        utf8[0] = char(c);
    } else if (c < 0x800) {
        utf8[0] = char(0xc0 | (c >> 6));
        utf8[1] = char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        utf8[0] = char(0xe0 | (c >> 12));
        utf8[1] = char(0x80 | ((c >> 6) & 0x3f));
        utf8[2] = char(0x80 | (c & 0x3f));
    } else {
        utf8[0] = char(0xf0 | (c >> 18));
        utf8[1] = char(0x80 | ((c >> 12) & 0x3f));
        utf8[2] = char(0x80 | ((c >> 6) & 0x3f));
        utf8[3] = char(0x80 | (c & 0x3f));
    }
    return std::string(utf8);
}

static bool IsSet(const char* value)
{
    return value != nullptr && value[0] != '\0';
}

// Xlib compiles the locale's compose table (half a megabyte of text for the UTF-8 locales, read a character
// at a time) whenever a program opens its input method, which SDL does as it opens the display: more than
// half of SDL's start. Given a folder in XCOMPOSECACHE, Xlib keeps the compiled table there and maps it on
// later starts; it checks the table against the compose file, and uses the folder only for a user other
// than root and only when it is the user's. A folder the user chose (XCOMPOSECACHE, or ~/.compose-cache,
// which Xlib looks for itself) wins.
static void SetComposeCache()
{
    const char* home = std::getenv("HOME");
    if (getuid() == 0 || std::getenv("XCOMPOSECACHE") != nullptr || home == nullptr || home[0] != '/')
        return;
    struct stat st;
    if (stat((std::string(home) + "/.compose-cache").c_str(), &st) == 0)
        return;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const std::string root =
        cache != nullptr && cache[0] == '/' ? std::string(cache) : std::string(home) + "/.cache";
    const std::string folders[] = {root, root + "/pictavo", root + "/pictavo/compose"};
    for (const std::string& folder : folders) {
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return;
    }
    setenv("XCOMPOSECACHE", folders[2].c_str(), 0);
}

void SdlBackend::PrepareEnvironment(const std::string& window_class)
{
    // Once: the first call sets what it sets, and later ones write nothing while other threads may read.
    static std::once_flag once;
    std::call_once(once, [&window_class] {
        // SDL reads the class from the environment when it opens the display. A class the user set wins.
        if (!window_class.empty()) {
            setenv("SDL_VIDEO_X11_WMCLASS", window_class.c_str(), 0);
            setenv("SDL_VIDEO_WAYLAND_WMCLASS", window_class.c_str(), 0);
        }
        SetComposeCache();
    });
}

status_t SdlBackend::Create(std::unique_ptr<DisplayBackend>* backend, std::string* reason)
{
    if (!IsSet(std::getenv("DISPLAY")) && !IsSet(std::getenv("WAYLAND_DISPLAY"))) {
        *reason = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
        return B_ERROR;
    }
    // Ctrl+C and SIGTERM end the process as usual rather than turning into SDL_QUIT; closing the last window
    // is the application's decision, not SDL's; a thumbnail browser must not keep the screen saver away; and
    // the click that activates a window reaches it (SDL's X11 driver drops a press that comes within 10 ms of
    // the focus unless told otherwise: a click on an inactive window would often be lost).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Window surfaces go straight to the display (XShm on X11). With acceleration SDL would put a GL
    // renderer behind each surface: a score of Mesa threads, and the window made anew on its first
    // surface, under a new id. (Wayland is the exception, below.)
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Without a Wayland compositor, go straight to X11: probing Wayland first only prints libwayland's
    // complaints. SDL_VIDEODRIVER in the environment still wins over this default.
    if (!IsSet(std::getenv("WAYLAND_DISPLAY")))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // Before SDL_Init too, so that the handler SDL puts back as it quits is ours (see X11Support.h).
    InstallX11ErrorFilter();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        *reason = std::string("no display: cannot open it (") + SDL_GetError() + ")";
        return B_ERROR;
    }
    // Only a desktop will do: when X11 and Wayland both fail, SDL may try to take over the console (KMSDRM).
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
        *reason = std::string("no display: SDL found no X11 or Wayland desktop (it chose \"")
                  + (driver != nullptr ? driver : "none") + "\")";
        SDL_Quit();
        return B_ERROR;
    }
    // Wayland has no surface of its own to offer: there SDL must put its renderer behind the window surface.
    // SDL reads the hint when it makes the first surface, so changing it now is in time.
    if (std::strcmp(driver, "wayland") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
    else
        InstallX11ErrorFilter();
    Uint32 wake_type = SDL_RegisterEvents(1);
    if (wake_type == Uint32(-1)) {
        *reason = "no display: SDL has no user event left";
        SDL_Quit();
        return B_ERROR;
    }
    SDL_StartTextInput();
    backend->reset(new SdlBackend(wake_type));
    return B_OK;
}

SdlBackend::SdlBackend(uint32 wake_type)
    : wake_type(wake_type)
    , wake_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , waited(std::make_unique<SDL_Event>())
{
}

SdlBackend::~SdlBackend()
{
    for (auto& [id, window] : windows) {
        if (window.sdl != nullptr)
            SDL_DestroyWindow(window.sdl);
    }
    windows.clear();
    if (!DisplayServer::Exiting())
        SDL_Quit();
    if (wake_fd >= 0)
        close(wake_fd);
}

SdlBackend::Window* SdlBackend::Find(WindowId id)
{
    Window* window = FindAny(id);
    return window != nullptr && window->sdl != nullptr ? window : nullptr;
}

SdlBackend::Window* SdlBackend::FindAny(WindowId id)
{
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : &it->second;
}

WindowId SdlBackend::FromSdl(uint32 sdl_window_id) const
{
    auto it = by_sdl_id.find(sdl_window_id);
    return it == by_sdl_id.end() ? 0 : it->second;
}

status_t SdlBackend::CreateWindow(WindowId id, const WindowSpec& spec)
{
    PixelRect rect = PixelRectFromBRect(spec.frame);
    if (rect.IsEmpty())
        return B_BAD_VALUE;
    Window& window = windows[id];
    window = Window{};
    window.kind = spec.kind;
    window.spec = spec;
    return B_OK;
}

bool SdlBackend::Make(WindowId id, Window* window)
{
    const WindowSpec& spec = window->spec;
    PixelRect rect = PixelRectFromBRect(spec.frame);
    Uint32 flags = SDL_WINDOW_HIDDEN;
    switch (spec.kind) {
    case WindowKind::Normal:
        if (spec.resizable)
            flags |= SDL_WINDOW_RESIZABLE;
        break;
    case WindowKind::Tooltip:
        flags |=
            SDL_WINDOW_TOOLTIP | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR;
        break;
    case WindowKind::PopUpMenu:
        flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP
                 | SDL_WINDOW_SKIP_TASKBAR;
        break;
    }
    SDL_Window* sdl = SDL_CreateWindow(spec.title.c_str(), rect.x, rect.y, rect.width, rect.height, flags);
    if (sdl == nullptr) {
        fprintf(stderr, "display: cannot create window \"%s\": %s\n", spec.title.c_str(), SDL_GetError());
        return false;
    }
    if (x11_fd < 0)
        x11_fd = X11ConnectionFd(sdl);
    window->sdl = sdl;
    by_sdl_id[SDL_GetWindowID(sdl)] = id;
    // What was asked of it while it waited.
    if (window->min_width > 0)
        SDL_SetWindowMinimumSize(sdl, window->min_width, window->min_height);
    if (!window->icon.empty()) {
        SetIcon(id, window->icon.data(), window->icon_width, window->icon_height);
        window->icon = {};
    }
    if (window->owner != 0)
        TieToOwner(window);
    // Its dialogs made before it.
    for (auto& [other_id, other] : windows) {
        if (other.owner == id && other.sdl != nullptr)
            TieToOwner(&other);
    }
    return true;
}

void SdlBackend::TieToOwner(Window* window)
{
    // Untied while it has no owner, or one not made yet, which ties it as it is made.
    Window* owner = window->owner != 0 ? Find(window->owner) : nullptr;
    SDL_Window* owner_sdl = owner != nullptr ? owner->sdl : nullptr;
    // SDL has no call that unties a window again, so X11 gets the property directly; elsewhere SDL's
    // modal-for is the one way to name a parent.
    if (!SetX11TransientFor(window->sdl, owner_sdl) && owner_sdl != nullptr)
        (void)SDL_SetWindowModalFor(window->sdl, owner_sdl);
}

void SdlBackend::DestroyWindow(WindowId id)
{
    Window* window = FindAny(id);
    if (window == nullptr)
        return;
    if (window->sdl != nullptr) {
        by_sdl_id.erase(SDL_GetWindowID(window->sdl));
        SDL_DestroyWindow(window->sdl);
    }
    windows.erase(id);
    std::erase_if(output, [id](const DisplayEvent& event) { return event.window == id; });
}

void SdlBackend::SetTitle(WindowId id, const std::string& title)
{
    Window* window = FindAny(id);
    if (window == nullptr)
        return;
    window->spec.title = title;
    if (window->sdl != nullptr)
        SDL_SetWindowTitle(window->sdl, title.c_str());
}

void SdlBackend::MoveTo(WindowId id, int32 x, int32 y)
{
    Window* window = FindAny(id);
    if (window == nullptr)
        return;
    if (window->sdl != nullptr)
        SDL_SetWindowPosition(window->sdl, x, y);
    else
        window->spec.frame.OffsetTo(float(x), float(y));
}

void SdlBackend::ResizeTo(WindowId id, int32 width, int32 height)
{
    Window* window = FindAny(id);
    if (window == nullptr)
        return;
    if (window->sdl != nullptr) {
        SDL_SetWindowSize(window->sdl, width, height);
        return;
    }
    BRect& frame = window->spec.frame;
    frame.right = frame.left + float(width) - 1;
    frame.bottom = frame.top + float(height) - 1;
}

void SdlBackend::SetMinimumSize(WindowId id, int32 width, int32 height)
{
    // Under X11 this is the WM_NORMAL_HINTS minimum a window manager keeps the window to.
    Window* window = FindAny(id);
    if (window == nullptr)
        return;
    window->min_width = width;
    window->min_height = height;
    if (window->sdl != nullptr)
        SDL_SetWindowMinimumSize(window->sdl, width, height);
}

void SdlBackend::Show(WindowId id)
{
    Window* window = FindAny(id);
    if (window == nullptr || (window->sdl == nullptr && !Make(id, window)))
        return;
    // The help bubble never takes the focus, nor gives it away when it goes: on X11 it is mapped past SDL,
    // whose show would hand it the input focus when no window manager runs.
    if (window->kind == WindowKind::Tooltip && MapX11WindowWithoutFocus(window->sdl, true))
        return;
    // The hint is read when the window is mapped: a pop-up must not take the focus from the window under
    // the pointer.
    bool passive = window->kind != WindowKind::Normal;
    if (passive)
        SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
    SDL_ShowWindow(window->sdl);
    if (passive)
        SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "0");
}

void SdlBackend::Hide(WindowId id)
{
    Window* window = Find(id);
    if (window == nullptr)
        return;
    if (window->kind == WindowKind::Tooltip && MapX11WindowWithoutFocus(window->sdl, false))
        return;
    SDL_HideWindow(window->sdl);
}

void SdlBackend::Activate(WindowId id)
{
    Window* window = Find(id);
    if (window == nullptr)
        return;
    if (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED)
        SDL_RestoreWindow(window->sdl);
    SDL_RaiseWindow(window->sdl);
    // Raising asks the window manager for the focus; with no window manager (a bare X server) nobody would
    // give it, so ask the X server too. Wayland has no such call and says so, which changes nothing.
    if (window->kind == WindowKind::Normal)
        (void)SDL_SetWindowInputFocus(window->sdl);
}

void SdlBackend::Minimize(WindowId id)
{
    if (Window* window = Find(id); window != nullptr)
        SDL_MinimizeWindow(window->sdl);
}

bool SdlBackend::IsMinimized(WindowId id)
{
    Window* window = Find(id);
    return window != nullptr && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED) != 0;
}

void SdlBackend::SetIcon(WindowId id, const uint32_t* argb, int32 width, int32 height)
{
    Window* window = FindAny(id);
    if (window == nullptr)
        return;
    if (window->sdl == nullptr) {
        window->icon.assign(argb, argb + size_t(width) * size_t(height));
        window->icon_width = width;
        window->icon_height = height;
        return;
    }
    // SDL copies the icon, so the surface may borrow the pixels for the call.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), width, height, 32,
                                                           width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (icon == nullptr)
        return;
    SDL_SetWindowIcon(window->sdl, icon);
    SDL_FreeSurface(icon);
}

void SdlBackend::SetTransientFor(WindowId id, WindowId owner)
{
    Window* window = FindAny(id);
    if (window == nullptr)
        return;
    window->owner = owner;
    if (window->sdl != nullptr)
        TieToOwner(window); // a window not made yet is tied as it is made
}

void SdlBackend::Present(WindowId id, const std::vector<PresentTile>& tiles)
{
    // A window's pixels come just before it is first shown: it is made for them, to be mapped drawn.
    Window* window = FindAny(id);
    if (window == nullptr || tiles.empty() || (window->sdl == nullptr && !Make(id, window)))
        return;
    // Made again after every resize: SDL drops the old one when the size changes.
    SDL_Surface* surface = SDL_GetWindowSurface(window->sdl);
    if (surface == nullptr)
        return;
    window->has_surface = true;
    std::vector<SDL_Rect> updated;
    updated.reserve(tiles.size());
    for (const PresentTile& tile : tiles) {
        // Premultiplied ARGB32 in memory is SDL's ARGB8888 on a little-endian machine. The window is opaque,
        // so the copy ignores alpha rather than blending.
        SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(tile.pixels.data()),
                                                               tile.rect.width, tile.rect.height, 32,
                                                               tile.rect.width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (from == nullptr)
            continue;
        SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE);
        SDL_Rect to{tile.rect.x, tile.rect.y, tile.rect.width, tile.rect.height};
        SDL_BlitSurface(from, nullptr, surface, &to); // clips `to` to the surface
        SDL_FreeSurface(from);
        if (to.w > 0 && to.h > 0)
            updated.push_back(to);
    }
    if (!updated.empty())
        SDL_UpdateWindowSurfaceRects(window->sdl, updated.data(), int(updated.size()));
}

bool SdlBackend::ReadPixels(WindowId id, WindowPixels* pixels)
{
    Window* window = Find(id);
    if (window == nullptr || !window->has_surface)
        return false;
    SDL_Surface* surface = SDL_GetWindowSurface(window->sdl);
    if (surface == nullptr)
        return false;
    pixels->width = surface->w;
    pixels->height = surface->h;
    pixels->pixels.resize(size_t(surface->w) * size_t(surface->h));
    if (SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels, surface->pitch,
                          SDL_PIXELFORMAT_ARGB8888, pixels->pixels.data(), surface->w * 4)
        != 0)
        return false;
    // The window is opaque whatever the surface's fourth byte says.
    for (uint32_t& pixel : pixels->pixels)
        pixel |= 0xff000000u;
    return true;
}

BRect SdlBackend::WindowFrame(WindowId id)
{
    Window* window = FindAny(id);
    if (window == nullptr)
        return BRect();
    if (window->sdl == nullptr)
        return window->spec.frame;
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    SDL_GetWindowSize(window->sdl, &width, &height);
    return BRect(float(x), float(y), float(x + width - 1), float(y + height - 1));
}

BRect SdlBackend::ScreenFrame(WindowId id)
{
    int display = 0;
    if (Window* window = Find(id); window != nullptr)
        display = std::max(SDL_GetWindowDisplayIndex(window->sdl), 0);
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(display, &bounds) != 0 && SDL_GetDisplayBounds(0, &bounds) != 0)
        return BRect(0, 0, 639, 479); // SDL lost its displays; any sane frame beats an invalid one
    return BRect(float(bounds.x), float(bounds.y), float(bounds.x + bounds.w - 1),
                 float(bounds.y + bounds.h - 1));
}

void SdlBackend::GetPointer(BPoint* screen_where, uint32* buttons)
{
    for (const auto& [id, window] : windows) {
        if (window.sdl != nullptr) {
            if (QueryX11Pointer(window.sdl, screen_where, buttons))
                return;
            break;
        }
    }
    int x = 0, y = 0;
    Uint32 mask = SDL_GetGlobalMouseState(&x, &y);
    *screen_where = BPoint(float(x), float(y));
    *buttons = ButtonsFromSdlMask(mask);
}

bool SdlBackend::ShowsPoint(WindowId id, BPoint screen_where)
{
    Window* window = Find(id);
    if (window == nullptr || (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN) == 0)
        return false;
    if (!WindowFrame(id).Contains(screen_where))
        return false;
    int shows = X11WindowShowsPoint(window->sdl, screen_where);
    return shows != 0; // -1: the desktop does not say, and the frame holds the point
}

void SdlBackend::SetClipboard(const std::string& text)
{
    if (SDL_SetClipboardText(text.c_str()) != 0)
        fprintf(stderr, "Clipboard: %s\n", SDL_GetError());
}

std::string SdlBackend::GetClipboard()
{
    // An empty clipboard gives an empty string; null comes only from a failed allocation.
    char* text = SDL_GetClipboardText();
    if (text == nullptr)
        return std::string();
    std::string copy(text);
    SDL_free(text);
    return copy;
}

void SdlBackend::WaitForActivity()
{
    if (has_waited || !output.empty())
        return;
    // SDL's own wait is woken from another thread by an event sent through the X server, which takes as long
    // as the server takes to pass it on, and while no window exists it looks for events every millisecond:
    // each request for the display's thread waited for one or the other. This thread waits instead for its X
    // connection and for Wake() itself. Without a window nothing comes from X that cannot wait a moment; on
    // Wayland, SDL waits.
    if (wake_fd < 0 || (x11_fd < 0 && !by_sdl_id.empty())) {
        has_waited = SDL_WaitEvent(waited.get()) == 1;
        return;
    }
    for (;;) {
        // Takes what Xlib has read, and reads what the connection holds, before the connection is waited on.
        if (SDL_PollEvent(waited.get()) == 1) {
            has_waited = true;
            return;
        }
        if (wake_pending.load())
            return; // a request came; its wake event may not be in SDL's queue yet
        pollfd ready[2] = {{wake_fd, POLLIN, 0}, {x11_fd, POLLIN, 0}};
        if (poll(ready, x11_fd >= 0 ? 2 : 1, x11_fd >= 0 ? -1 : 20) > 0 && (ready[0].revents & POLLIN) != 0) {
            uint64_t count;
            (void)read(wake_fd, &count, sizeof(count));
        }
    }
}

void SdlBackend::Wake()
{
    // One wake event in the queue is enough; NextEvent clears the flag when it takes it.
    if (wake_pending.exchange(true))
        return;
    SDL_Event event{};
    event.type = wake_type;
    if (SDL_PushEvent(&event) != 1)
        wake_pending.store(false);
    const uint64_t one = 1;
    (void)write(wake_fd, &one, sizeof(one));
}

bool SdlBackend::NextEvent(DisplayEvent* event)
{
    if (has_waited) {
        Translate(*waited);
        has_waited = false;
    }
    // Take what SDL has before handing anything out, so that a run of pointer moves can become one (Emit).
    // The bound keeps a flood of input from holding up the server's requests.
    constexpr int kMaxTranslated = 256;
    SDL_Event sdl;
    for (int i = 0; i < kMaxTranslated && SDL_PollEvent(&sdl) == 1; i++)
        Translate(sdl);
    if (output.empty())
        return false;
    *event = std::move(output.front());
    output.pop_front();
    return true;
}

void SdlBackend::Emit(DisplayEvent event)
{
    event.when = DisplayClockNow();
    // A move that only repeats the previous one's state replaces it: the window wants to know where the
    // pointer is now, not every place it passed while the window was busy.
    if (event.type == DisplayEventType::MouseMoved && !output.empty()) {
        DisplayEvent& last = output.back();
        if (last.type == DisplayEventType::MouseMoved && last.window == event.window
            && last.buttons == event.buttons && last.modifiers == event.modifiers) {
            last = std::move(event);
            return;
        }
    }
    output.push_back(std::move(event));
}

BPoint SdlBackend::ToScreen(WindowId id, BPoint where)
{
    Window* window = Find(id);
    if (window == nullptr)
        return where;
    int x = 0, y = 0;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    return BPoint(where.x + float(x), where.y + float(y));
}

void SdlBackend::Translate(const SDL_Event& sdl)
{
    if (sdl.type == wake_type) {
        wake_pending.store(false);
        return;
    }
    DisplayEvent event;
    switch (sdl.type) {
    case SDL_MOUSEMOTION:
        event.type = DisplayEventType::MouseMoved;
        event.window = FromSdl(sdl.motion.windowID);
        event.where = BPoint(float(sdl.motion.x), float(sdl.motion.y));
        event.screen_where = ToScreen(event.window, event.where);
        held_buttons = ButtonsFromSdlMask(sdl.motion.state);
        event.buttons = held_buttons;
        event.modifiers = ModifiersFromSdl(SDL_GetModState());
        Emit(std::move(event));
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        uint32 button = ButtonFromSdl(sdl.button.button);
        if (button == 0)
            return;
        bool down = sdl.type == SDL_MOUSEBUTTONDOWN;
        // SDL_GetMouseState() would tell the state after every queued event; keep our own instead.
        held_buttons = down ? held_buttons | button : held_buttons & ~button;
        event.type = down ? DisplayEventType::MouseDown : DisplayEventType::MouseUp;
        event.window = FromSdl(sdl.button.windowID);
        event.where = BPoint(float(sdl.button.x), float(sdl.button.y));
        event.screen_where = ToScreen(event.window, event.where);
        event.button = button;
        event.buttons = held_buttons;
        event.modifiers = ModifiersFromSdl(SDL_GetModState());
        Emit(std::move(event));
        return;
    }
    case SDL_MOUSEWHEEL: {
        float direction = sdl.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        event.type = DisplayEventType::MouseWheel;
        event.window = FromSdl(sdl.wheel.windowID);
        event.where = BPoint(float(sdl.wheel.mouseX), float(sdl.wheel.mouseY));
        event.screen_where = ToScreen(event.window, event.where);
        event.buttons = held_buttons;
        event.modifiers = ModifiersFromSdl(SDL_GetModState());
        // SDL counts positive away from the user; the kits count positive toward the end of the document.
        event.wheel_dx = direction * sdl.wheel.preciseX;
        event.wheel_dy = -direction * sdl.wheel.preciseY;
        Emit(std::move(event));
        return;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        TranslateKey(sdl);
        return;
    case SDL_TEXTINPUT:
        TranslateText(sdl);
        return;
    case SDL_WINDOWEVENT:
        TranslateWindowEvent(sdl);
        return;
    case SDL_DROPBEGIN:
        drops.Begin(FromSdl(sdl.drop.windowID));
        return;
    case SDL_DROPFILE:
        if (sdl.drop.file != nullptr) {
            drops.AddFile(FromSdl(sdl.drop.windowID), sdl.drop.file);
            SDL_free(sdl.drop.file);
        }
        return;
    case SDL_DROPTEXT:
        SDL_free(sdl.drop.file); // dragged text is not a file
        return;
    case SDL_DROPCOMPLETE: {
        WindowId target = 0;
        if (!drops.Complete(&target, &event.paths))
            return;
        // SDL 2.26 gives a drop no point; the pointer is where the files were let go.
        uint32 buttons_now = 0;
        GetPointer(&event.screen_where, &buttons_now);
        if (target == 0 && SDL_GetMouseFocus() != nullptr)
            target = FromSdl(SDL_GetWindowID(SDL_GetMouseFocus()));
        event.type = DisplayEventType::FilesDropped;
        event.window = target;
        BRect frame = WindowFrame(target);
        event.where = event.screen_where - frame.LeftTop();
        event.buttons = held_buttons;
        Emit(std::move(event));
        return;
    }
    case SDL_QUIT:
        event.type = DisplayEventType::Quit;
        Emit(std::move(event));
        return;
    default:
        return;
    }
}

void SdlBackend::TranslateWindowEvent(const SDL_Event& sdl)
{
    DisplayEvent event;
    event.window = FromSdl(sdl.window.windowID);
    Window* window = Find(event.window);
    if (window == nullptr)
        return;
    switch (sdl.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
        event.type = DisplayEventType::CloseRequested;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        event.type = DisplayEventType::FocusGained;
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        event.type = DisplayEventType::FocusLost;
        break;
    case SDL_WINDOWEVENT_ENTER:
        event.type = DisplayEventType::PointerEntered;
        break;
    case SDL_WINDOWEVENT_LEAVE:
        event.type = DisplayEventType::PointerLeft;
        break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
        // SDL keeps the surface, so what was presented is shown again without drawing.
        if (window->has_surface)
            SDL_UpdateWindowSurface(window->sdl);
        if (sdl.window.event == SDL_WINDOWEVENT_SHOWN)
            return;
        event.type = DisplayEventType::Exposed;
        break;
    case SDL_WINDOWEVENT_MOVED:
        event.type = DisplayEventType::Moved;
        event.frame = WindowFrame(event.window);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        event.type = DisplayEventType::Resized;
        event.frame = WindowFrame(event.window);
        break;
    default:
        return;
    }
    Emit(std::move(event));
}

void SdlBackend::TranslateKey(const SDL_Event& sdl)
{
    const SDL_KeyboardEvent& key = sdl.key;
    bool down = sdl.type == SDL_KEYDOWN;
    uint32 modifiers = ModifiersFromSdl(key.keysym.mod);
    DisplayEvent event;
    event.type = down ? DisplayEventType::KeyDown : DisplayEventType::KeyUp;
    event.window = FromSdl(key.windowID);
    event.key = int32(key.keysym.scancode);
    event.modifiers = modifiers;
    event.repeat = key.repeat != 0;
    if (down) {
        key_pending = false;
        swallow_text = false;
    }

    if (uint8 control = ControlByte(key.keysym.sym); control != 0) {
        event.bytes = std::string(1, char(control));
        Emit(std::move(event));
        return;
    }
    std::string character = CharacterOfKey(key.keysym.sym);
    if (character.empty())
        return; // a modifier key on its own, or a key the kits have no byte for
    if (!down || (key.keysym.mod & KMOD_CTRL) != 0) {
        // With Control the key is a command: Ctrl+B arrives as 'b', whatever the layout would type.
        event.bytes = character;
        Emit(std::move(event));
        swallow_text = down;
        return;
    }
    key_pending = true;
    pending_key = event.key;
    pending_modifiers = modifiers;
    pending_repeat = event.repeat;
}

void SdlBackend::TranslateText(const SDL_Event& sdl)
{
    if (swallow_text) {
        swallow_text = false;
        return;
    }
    // One key event per character, as a text of several characters comes from an input method.
    const char* text = sdl.text.text;
    size_t length = strnlen(text, sizeof(sdl.text.text));
    for (size_t i = 0; i < length;) {
        size_t n = 1;
        while (i + n < length && (uint8(text[i + n]) & 0xc0) == 0x80)
            n++;
        DisplayEvent event;
        event.type = DisplayEventType::KeyDown;
        event.window = FromSdl(sdl.text.windowID);
        event.bytes.assign(text + i, n);
        if (key_pending) {
            event.key = pending_key;
            event.modifiers = pending_modifiers;
            event.repeat = pending_repeat;
            key_pending = false;
        } else {
            event.modifiers = ModifiersFromSdl(SDL_GetModState());
        }
        Emit(std::move(event));
        i += n;
    }
}
