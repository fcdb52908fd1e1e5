#pragma once

#include "platform/app/Application.h"
#include "platform/storage/Entry.h"
#include "platform/support/Rect.h"

class cwdPanel;
class ThumbWindow;

// The application object: start-up, and the hub that turns every folder choice (the panel, a
// drop on the browser window, "Select current dir", a folder opened with the program) into one
// folder request for the loader handler, which runs in this looper.
class Pictavo : public BApplication {
public:
    Pictavo();
    ~Pictavo() override;

    void MessageReceived(BMessage* message) override;
    void ReadyToRun() override;
    void RefsReceived(BMessage* message) override;

    // The browser window's frame, as start-up computed it from the preferences.
    BRect BrowserFrame() const { return browser_frame; }

private:
    void SendFolderRequest();

    cwdPanel* panel = nullptr;     // made once, never deleted
    ThumbWindow* browser = nullptr; // deletes itself when it quits
    BEntry entry;                  // lent to the loader with every folder request
    entry_ref ref;                 // the folder last requested
    // The loader handler, registered on 'TLHA'. The loader posts it as a BHandler pointer, so no
    // cast here depends on how its class is laid out.
    BHandler* handler = nullptr;

    BRect browser_frame;
    // A folder request made before the loader handler was registered, sent once it is.
    BMessage* early_request = nullptr;
};

// Set by 'DIEN' and cleared by every folder message; its address travels with each request.
extern bool finished;
// The folder message built from refs that arrived before the application was ready.
extern BMessage* drop_msg;
