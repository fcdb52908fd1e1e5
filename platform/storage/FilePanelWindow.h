#pragma once

// The window of a BFilePanel. Private to the file panel.

#include "platform/app/Messenger.h"
#include "platform/interface/Window.h"

#include <memory>
#include <string>

class BButton;
class BRefFilter;
class BStringView;
class BTextControl;
class PanelListView;

// What the panel's owner chose when making it; fixed for the panel's life.
struct FilePanelSettings {
    BMessenger target;
    std::unique_ptr<BMessage> message; // the invocation message, copied for each choice
    uint32 node_flavors = 0;
    bool allow_multiple_selection = false;
    BRefFilter* filter = nullptr; // borrowed
    bool hide_when_done = true;
};

// Shows one folder at a time. Every method runs with the window locked: in its own thread, or in
// another that holds the lock (the panel's methods).
//
// A folder that cannot be read never ends the panel: the panel stays where it was and the status
// line under the list says why, in one line.
class FilePanelWindow : public BWindow {
public:
    FilePanelWindow(FilePanelSettings settings, const std::string& start_directory, bool modal);
    ~FilePanelWindow() override;

    void MessageReceived(BMessage* message) override;
    void DispatchMessage(BMessage* message, BHandler* handler) override;

    // Shows the folder at the path (absolute, or within the folder shown), selecting the entry
    // named select_name if given.
    // On failure the panel keeps the folder it shows and reports why on its status line.
    status_t GoTo(const std::string& path, const std::string& select_name = std::string());
    const std::string& Directory() const { return directory; }
    // Reads the folder shown again if it changed, keeping the selected entry (the panel does this
    // each time it is shown, since the folder may have changed while it was hidden).
    void Refresh();
    void ShowPanel();
    void HidePanel();

    // The folder a panel showed last in this process; empty before the first.
    static std::string LastDirectory();

private:
    void Choose();
    void Cancel();
    void OpenRow(int32 index);
    void GoToParent();
    void GoToTyped();
    void SetReason(const std::string& text);
    void ShowPath();
    static void Remember(const std::string& path);
    // Reads the folder and shows it; on failure changes nothing and returns why.
    status_t Load(const std::string& path, const std::string& select_name);

    FilePanelSettings settings;
    std::string directory;  // the folder shown: an absolute path, as bytes
    std::string path_shown; // the text last put in the path field, to tell an edit from none

    // Borrowed: the window's view tree owns every view.
    BView* background = nullptr;
    PanelListView* list = nullptr;
    BTextControl* path_control = nullptr;
    BStringView* status_line = nullptr;
    BButton* parent_button = nullptr;
    BButton* open_button = nullptr;
    BButton* cancel_button = nullptr;
};
