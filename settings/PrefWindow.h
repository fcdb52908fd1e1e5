#pragma once

#include "platform/interface/Window.h"

class BCheckBox;
class BTextControl;

// The preferences window: the thumbnail box's height and width, the images per grid row and the
// choice of viewer. Every committed change is checked against its range, stored and saved to the
// settings file at once; a refused number brings the stored value back into its field. It tells
// no other window: the grid and the loader read the store when they next need it.
//
// Built in the thread that makes the browser window; everything else runs in its own thread with
// the window locked. Closing it only hides it, with its texts as they were.
class PrefWindow : public BWindow {
public:
    PrefWindow();
    ~PrefWindow() override;

    void MessageReceived(BMessage* msg) override;
    bool QuitRequested() override;

private:
    // Reads the key's stored value (or the fallback), takes the control's number when it lies
    // within [low, high] and otherwise shows the stored value again; stores and saves either.
    void CommitNumber(const char* key, int32* field, int32 fallback, BTextControl* control, int32 low,
                      int32 high);

    int32 img_width;
    int32 img_height;
    int32 imgs_per_row;
    bool system_viewer;
    // Owned by the window's view tree.
    BTextControl* img_height_cont;
    BTextControl* img_width_cont;
    BTextControl* imgs_per_row_cont;
    BCheckBox* system_viewer_box;
};
