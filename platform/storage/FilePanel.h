#pragma once

#include "platform/app/Messenger.h"
#include "platform/storage/EntryRef.h"
#include "platform/storage/StorageDefs.h"

#include <memory>

struct stat;
class BMessage;
class BNode;
class BWindow;
class FilePanelWindow;

// The program only ever opens: it chooses folders to browse.
enum file_panel_mode { B_OPEN_PANEL };

// Decides which entries a panel lists. Called in the panel window's thread for each entry of a
// folder as it is read; st describes what a link points at.
class BRefFilter {
public:
    virtual ~BRefFilter();
    virtual bool Filter(const entry_ref* ref, BNode* node, struct stat* st, const char* filetype) = 0;
};

// A chooser for folders (and files, when the node flavours include B_FILE_NODE) in a window of
// its own: the folders of the folder it shows, sorted by name, a parent-folder button, a path the
// user can type, the default "Open" button and "Cancel". Choosing posts the invocation message,
// with one "refs" per chosen entry, to the target; "Open" with nothing selected chooses the
// folder shown.
//
// The window is made hidden and its thread runs from the constructor on, so any thread may call
// the methods below: each locks the window. The window's first child is its background view,
// which holds the Cancel button as the view named "cancel button".
//
// The folder a panel starts in, when it is given none, is the one the last panel showed while
// the program runs, and the user's home folder the first time.
class BFilePanel {
public:
    // A null target is the application; the panel keeps a copy. The panel takes the message (a
    // null one is B_REFS_RECEIVED). The filter is borrowed and must outlive the panel.
    BFilePanel(file_panel_mode mode = B_OPEN_PANEL, BMessenger* target = nullptr,
               const entry_ref* start_directory = nullptr, uint32 node_flavors = B_FILE_NODE,
               bool allow_multiple_selection = true, BMessage* message = nullptr,
               BRefFilter* filter = nullptr, bool modal = false, bool hide_when_done = true);
    virtual ~BFilePanel();

    BFilePanel(const BFilePanel&) = delete;
    BFilePanel& operator=(const BFilePanel&) = delete;

    void Show();
    void Hide();
    bool IsShowing() const;

    // The folder the panel shows.
    void GetPanelDirectory(entry_ref* ref) const;
    void SetPanelDirectory(const entry_ref* ref);
    void SetPanelDirectory(const char* path);

    BWindow* Window() const;
    file_panel_mode PanelMode() const { return mode; }

private:
    file_panel_mode mode;
    FilePanelWindow* window = nullptr; // quits with the panel
};
