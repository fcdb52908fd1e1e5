#include "browser/DropView.h"

#include "browser/ThumbWindow.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/storage/Entry.h"

bool ApplyFolderDrop(BWindow* window, BMessage* message)
{
    entry_ref ref;
    if (message->FindRef("refs", 0, &ref) != B_OK)
        return false;
    BEntry entry(&ref, true);
    if (!entry.IsDirectory())
        return true; // a file, or nothing that resolves: consumed without effect
    message->what = 'SDIR';
    // The browser window may be another window's (a drop on an image window): lock it first, as
    // one that has gone refuses the lock.
    if (window != nullptr && window->Lock()) {
        if (ThumbWindow* browser = dynamic_cast<ThumbWindow*>(window); browser != nullptr)
            browser->SetStop(true);
        window->Unlock();
    }
    be_app->PostMessage(message);
    return true;
}

DropView::DropView(BRect frame, const char* name, const char* text)
    : BView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_FRAME_EVENTS | B_NAVIGABLE)
{
    (void)text;
}

DropView::~DropView() = default;

void DropView::MessageReceived(BMessage* message)
{
    if (message->what == B_SIMPLE_DATA && ApplyFolderDrop(Window(), message))
        return;
    BView::MessageReceived(message);
}

void DropView::MouseDown(BPoint)
{
    Window()->Activate(true);
}
