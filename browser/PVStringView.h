#pragma once

#include "platform/interface/StringView.h"

// The file-name label above a thumbnail. A folder dropped on it is shown; a click on it
// activates the window.
class PVStringView : public BStringView {
public:
    PVStringView(BRect frame, const char* name, const char* text);
    ~PVStringView() override;

    void MessageReceived(BMessage* message) override;
    void MouseDown(BPoint where) override;
};
