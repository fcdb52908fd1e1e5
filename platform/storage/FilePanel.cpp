#include "platform/storage/FilePanel.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/storage/FilePanelWindow.h"
#include "platform/support/Autolock.h"

BRefFilter::~BRefFilter() = default;

BFilePanel::BFilePanel(file_panel_mode mode, BMessenger* target, const entry_ref* start_directory,
                       uint32 node_flavors, bool allow_multiple_selection, BMessage* message,
                       BRefFilter* filter, bool modal, bool hide_when_done)
    : mode(mode)
{
    FilePanelSettings settings;
    settings.target = target != nullptr ? *target : be_app_messenger;
    settings.message.reset(message != nullptr ? message : new BMessage(B_REFS_RECEIVED));
    settings.node_flavors = node_flavors;
    settings.allow_multiple_selection = allow_multiple_selection;
    settings.filter = filter;
    settings.hide_when_done = hide_when_done;
    std::string start = start_directory != nullptr ? start_directory->path : std::string();
    window = new FilePanelWindow(std::move(settings), start, modal);
    // The window's thread starts now, while the window stays hidden, so that any thread may lock
    // it from here on (a window not yet run stays locked by the thread that made it).
    window->Hide();
    window->Show();
}

BFilePanel::~BFilePanel()
{
    // The application may have quit the window at its end already; Lock() then fails.
    if (window->Lock())
        window->Quit();
}

void BFilePanel::Show()
{
    BAutolock lock(window);
    if (lock.IsLocked())
        window->ShowPanel();
}

void BFilePanel::Hide()
{
    BAutolock lock(window);
    if (lock.IsLocked())
        window->HidePanel();
}

bool BFilePanel::IsShowing() const
{
    BAutolock lock(window);
    return lock.IsLocked() && !window->IsHidden();
}

void BFilePanel::GetPanelDirectory(entry_ref* ref) const
{
    BAutolock lock(window);
    if (ref != nullptr && lock.IsLocked())
        *ref = entry_ref(window->Directory().c_str());
}

void BFilePanel::SetPanelDirectory(const entry_ref* ref)
{
    if (ref != nullptr)
        SetPanelDirectory(ref->Path());
}

void BFilePanel::SetPanelDirectory(const char* path)
{
    BAutolock lock(window);
    if (path != nullptr && lock.IsLocked())
        (void)window->GoTo(path);
}

BWindow* BFilePanel::Window() const
{
    return window;
}
