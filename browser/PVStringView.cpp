/*
 * Routes drops on a label through the folder rule it shares with the button bar; whatever that
 * declines goes to the base class.
 */
#include "browser/PVStringView.h"

#include "browser/DropView.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/interface/Window.h"

PVStringView::PVStringView(BRect frame, const char* name, const char* text)
    : BStringView(frame, name, text, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW)
{
}

PVStringView::~PVStringView() = default;

void PVStringView::MessageReceived(BMessage* message)
{
    // Also true for a dropped file, which ends here without effect.
    if (message->what == B_SIMPLE_DATA && ApplyFolderDrop(Window(), message))
        return;
    BStringView::MessageReceived(message);
}

void PVStringView::MouseDown(BPoint)
{
    Window()->Activate(true);
}
