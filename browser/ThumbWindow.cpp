#include "browser/ThumbWindow.h"

#include "browser/DropView.h"
#include "browser/GridGeometry.h"
#include "browser/PVArrayView.h"
#include "settings/PrefData.h"
#include "settings/PrefWindow.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/Button.h"
#include "platform/interface/ScrollBar.h"
#include "platform/support/Autolock.h"

#include "resources/AppIcon.h"

ThumbWindow::ThumbWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace)
    : BWindow(frame, title, type, flags, workspace)
{
    const BRect b = Bounds();
    if (PrefData()->FindInt32("img_height", &img_height) != B_OK)
        img_height = kDefaultImgHeight;

    control_view = new DropView(BRect(0, 0, b.right, kButtonBarHeight - 1), "control_view", "");
    AddChild(control_view);

    // One rectangle moved along the bar: +80 after Browse, then +77 on the left and +80 on the
    // right after Stop.
    BRect r(5, 5, 30, 39);
    browse_button = new BButton(r, "BrowseButton", "Browse", new BMessage('BROW'), B_FOLLOW_LEFT | B_FOLLOW_TOP,
                                B_WILL_DRAW | B_NAVIGABLE);
    r.OffsetBy(80, 0);
    stop_button = new BButton(r, "StopButton", "Stop", new BMessage('STOP'), B_FOLLOW_LEFT | B_FOLLOW_TOP,
                              B_WILL_DRAW | B_NAVIGABLE);
    r.left += 77;
    r.right += 80;
    pref_button = new BButton(r, "PrefButton", "Prefs", new BMessage('PREF'), B_FOLLOW_LEFT | B_FOLLOW_TOP,
                              B_WILL_DRAW | B_NAVIGABLE);
    control_view->AddChild(stop_button);
    control_view->AddChild(browse_button);
    control_view->AddChild(pref_button);
    stop_button->ResizeToPreferred();
    browse_button->ResizeToPreferred();
    pref_button->ResizeToPreferred();

    thumbview = new PVArrayView(BRect(0, kButtonBarHeight, b.right, b.bottom + kButtonBarHeight), "thumbview",
                                B_FOLLOW_ALL_SIDES, B_FRAME_EVENTS | B_NAVIGABLE);
    AddChild(thumbview);

    // Hidden, but with its thread running: Show after a Hide starts the loop and keeps it unseen.
    pref_window = new PrefWindow();
    pref_window->SetTransientFor(this); // a dialog of this window for the window manager
    pref_window->Hide();
    pref_window->Show();

    scrollthumb = new BScrollBar(BRect(b.right + 1, kButtonBarHeight, b.right + 15, b.bottom), "scrollthumb",
                                 thumbview, 0, 0, B_VERTICAL);
    ResizeBy(kScrollBarWidth, 0);
    AddChild(scrollthumb);
    scrollthumb->SetSteps(float(int64(img_height) + kLabelHeight), b.bottom);
    scrollthumb->SetRange(0, 0);

    thumbview->MakeFocus(true);
    SetStop(false);
    SetDefaultButton(browse_button);
    AddShortcut('b', B_COMMAND_KEY, new BMessage('BROW'));
    AddShortcut('s', B_COMMAND_KEY, new BMessage('STOP'));
    AddShortcut('p', B_COMMAND_KEY, new BMessage('PREF'));
    // Before the window maps, so the task list has the icon the installed desktop entry names from the start.
    // The application's other windows (the preferences, the folder chooser, the image windows) carry it too.
    if (std::unique_ptr<BBitmap> icon = LargeIcon(); icon != nullptr) {
        SetIcon(icon.get());
        BWindow::SetDefaultIcon(icon.get());
    }
    Show();
}

ThumbWindow::~ThumbWindow()
{
    // A browser window that quits without being asked (the platform at exit, a test) still takes
    // its preferences window along, which would otherwise refuse every request to quit.
    if (pref_window != nullptr && pref_window->Lock())
        pref_window->Quit();
}

void ThumbWindow::SetStatus(char* text)
{
    (void)text;
    if (Lock())
        Unlock();
}

void ThumbWindow::MouseDown(BPoint)
{
    Activate(true);
}

void ThumbWindow::MessageReceived(BMessage* message)
{
    switch (message->what) {
    case 'BROW':
        SetStop(true);
        be_app->PostMessage('BROW');
        break;
    case 'STOP':
        SetStop(true);
        break;
    case 'PREF':
        if (pref_window != nullptr && pref_window->Lock()) {
            if (pref_window->IsHidden())
                pref_window->Show();
            else if (pref_window->IsMinimized())
                pref_window->Minimize(false);
            pref_window->Activate(true);
            pref_window->Unlock();
        }
        break;
    case B_SIMPLE_DATA:
        if (ApplyFolderDrop(this, message))
            break;
        BWindow::MessageReceived(message);
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

bool ThumbWindow::QuitRequested()
{
    SetStop(true);
    if (pref_window != nullptr && pref_window->Lock())
        pref_window->Quit();
    pref_window = nullptr;
    be_app->PostMessage(B_QUIT_REQUESTED);
    return true;
}
