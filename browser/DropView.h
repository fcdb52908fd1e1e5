#pragma once

#include "platform/interface/View.h"

// The button bar at the top of the browser window. A folder dropped on it is shown; a click on
// it activates the window.
class DropView : public BView {
public:
    DropView(BRect frame, const char* name, const char* text);
    ~DropView() override;

    void MessageReceived(BMessage* message) override;
    void MouseDown(BPoint where) override;
};

// The folder drop rule shared by every view of the browser window that takes drops: a dropped
// message whose first ref resolves, links followed, to a folder becomes 'SDIR', sets the window's
// stop flag and goes to the application; a file is ignored. Returns false for a message without
// "refs", which the caller passes to its base class.
bool ApplyFolderDrop(BWindow* window, BMessage* message);
