#pragma once

#include "platform/storage/FilePanel.h"
#include "platform/support/Rect.h"

class BButton;

// The directory chooser: the platform's file panel with a "Select current dir" button, which
// posts 'SCWD' to the application to choose the folder the panel shows rather than one selected
// in its list. The button sits on the Cancel button's line, 10 pixels to its left, and follows
// the panel's bottom-right corner.
class cwdPanel : public BFilePanel {
public:
    // name is not used; the other arguments go to BFilePanel as they are.
    cwdPanel(const char* name, file_panel_mode mode, BMessenger* target, entry_ref* start_directory,
             uint32 node_flavors, bool allow_multiple_selection, BMessage* message, BRefFilter* filter,
             bool modal, bool hide_when_done);
    ~cwdPanel() override;

    // Where the button goes for a Cancel button's frame and the width its label measures: as
    // high as Cancel, its right edge 10 pixels left of Cancel's, at least 75 pixels wide.
    static BRect ButtonFrame(BRect cancel_frame, float label_width);

private:
    BButton* cwd_button = nullptr; // owned by the panel window's view tree; null without one
};
