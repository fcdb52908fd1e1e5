#include "app/Pictavo.h"

#include "app/cwdPanel.h"
#include "browser/ThumbWindow.h"
#include "loader/thumbloadHandler.h"
#include "settings/PrefData.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/interface/Font.h"
#include "platform/kernel/OS.h"
#include "platform/support/Autolock.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

bool finished = false;
BMessage* drop_msg = nullptr;

static bool drop_pending = false;
// The panel is made once and lives as long as the process, as the other process-wide objects do;
// it stays reachable here after the application object has gone. Kept by the compiler, though nothing
// reads it: without that the store went, and with it the only pointer to the panel once the application
// object had gone.
[[gnu::used]] static cwdPanel* process_panel = nullptr;

namespace {

constexpr char kSignature[] = "application/x-vnd.Corvane-Pictavo";

// The label strip above each thumbnail, and the button bar above the grid with the window's
// border below it.
constexpr int32 kLabelHeight = 15;
constexpr int32 kButtonBarHeight = 38;
constexpr float kWindowOrigin = 50;
// No window is larger than this on either side; the loader keeps the window within it too.
constexpr int64 kMaxWindowSide = 16384;

// Looks up an int32 preference; a missing key (and only a missing key) is added with its default.
// The variable starts at the default, so it holds a usable value whatever the lookup did.
void Settle(const char* key, int32 fallback, int32* value, const char* message = nullptr)
{
    *value = fallback;
    if (PrefData()->FindInt32(key, value) != B_NAME_NOT_FOUND)
        return;
    if (message != nullptr)
        fprintf(stderr, message, long(*value));
    *value = fallback;
    PrefData()->AddInt32(key, fallback);
}

// Pango meets each font on two threads of its own (fontconfig's match and sort of it), and glib ends the
// program when one cannot start. Under an address-space limit (ulimit -v) the decoders may have taken the
// room by the time the first thumbnail's label is drawn, so there the fonts the windows draw with are met
// here, before the first decode, and need no thread again. Without a limit each waits for its first use.
void MeetFontsBeforeTheDecodes()
{
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    BFont label(be_plain_font);
    label.SetSize(kLabelFontSize);
    for (const BFont* font : {be_plain_font, be_bold_font, be_fixed_font, static_cast<const BFont*>(&label)}) {
        font_height height;
        font->GetHeight(&height);
        (void)font->StringWidth("Pictavo");
    }
}

} // namespace

Pictavo::Pictavo()
    : BApplication(kSignature)
{
    // The display opens while the settings are read.
    BWindow::PrepareDisplay();
    PrefData()->Load();

    int32 width;
    int32 height;
    int32 per_row;
    int32 rows;
    Settle("img_width", 100, &width, " \nseems it's resetting things\t-> %ld\n");
    Settle("img_height", 100, &height, " \nseems it's resetting things\n");
    Settle("imgs_per_row", 5, &per_row);
    Settle("num_of_rows", 4, &rows);
    bool system_viewer = false;
    if (PrefData()->FindBool("system_viewer", &system_viewer) == B_NAME_NOT_FOUND)
        PrefData()->AddBool("system_viewer", false);

    (void)PrefData()->Save();

    // The values come from a file anyone can edit: compute in 64 bits so no product overflows.
    int64 w = std::min(int64(width) * per_row, kMaxWindowSide);
    int64 h = std::min((int64(height) + kLabelHeight) * rows + kButtonBarHeight, kMaxWindowSide);
    browser_frame = BRect(kWindowOrigin, kWindowOrigin, float(w + 50), float(h + 50));

    panel = new cwdPanel("mypanel", B_OPEN_PANEL, nullptr, nullptr, B_DIRECTORY_NODE, false, new BMessage('SDIR'),
                         nullptr, false, true);
    process_panel = panel;
    if (panel->Window()->Lock()) {
        panel->Window()->SetTitle("Select a Directory to Browse");
        panel->Window()->Unlock();
    }

    browser = new ThumbWindow(browser_frame, "Pictavo 3 (beta)", B_TITLED_WINDOW,
                              B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_WILL_ACCEPT_FIRST_CLICK | B_ASYNCHRONOUS_CONTROLS,
                              B_CURRENT_WORKSPACE);
    // The window is on screen from here on and the user may close it at any moment, which deletes it: it is
    // only touched under its lock, which a window that has gone refuses.
    if (BAutolock lock(browser); lock.IsLocked())
        browser->Hide();
    // The chooser is a dialog of the browser window for the window manager.
    if (panel->Window()->Lock()) {
        panel->Window()->SetTransientFor(browser);
        panel->Window()->Unlock();
    }
    // The window has opened the display, which set the text's scale.
    MeetFontsBeforeTheDecodes();
    // The loader thread makes the loader handler and hands it over with 'TLHA'.
    // Until it has posted, the process is not idle (tests wait for it).
    BLooper::AddPendingWork(1);
    thread_id loader = spawn_thread(thumbload_func, "thumbload_thread", B_LOW_PRIORITY, browser);
    if (loader < 0 || resume_thread(loader) != B_OK)
        BLooper::AddPendingWork(-1);
    if (BAutolock lock(browser); lock.IsLocked())
        browser->Show();

    finished = false;
}

Pictavo::~Pictavo()
{
    delete early_request;
}

void Pictavo::ReadyToRun()
{
    if (!drop_pending)
        return;
    be_app->PostMessage(drop_msg);
    delete drop_msg;
    drop_msg = nullptr;
    drop_pending = false;
}

void Pictavo::RefsReceived(BMessage* message)
{
    drop_pending = true;
    delete drop_msg;
    drop_msg = new BMessage('SDIR');
    (void)message->FindRef("refs", 0, &ref);
    drop_msg->AddRef("refs", &ref);
}

void Pictavo::MessageReceived(BMessage* message)
{
    switch (message->what) {
    case 'BROW':
        finished = false;
        panel->Show();
        break;
    case 'SDIR':
        finished = false;
        panel->Hide();
        (void)message->FindRef("refs", 0, &ref);
        SendFolderRequest();
        break;
    case 'SCWD':
        finished = false;
        panel->Hide();
        panel->GetPanelDirectory(&ref);
        (void)message->FindRef("refs", 0, &ref);
        SendFolderRequest();
        break;
    case 'TLHA': {
        void* pointer = nullptr;
        if (message->FindPointer("handler", &pointer) != B_OK || pointer == nullptr)
            break;
        handler = static_cast<BHandler*>(pointer);
        be_app->AddHandler(handler);
        BMessage hack('HACK');
        be_app->PostMessage(&hack, handler);
        if (early_request != nullptr) {
            be_app->PostMessage(early_request, handler);
            delete early_request;
            early_request = nullptr;
        }
        break;
    }
    case 'DIEN':
        finished = true;
        Quit();
        break;
    case B_KEY_DOWN:
        break;
    default:
        BApplication::MessageReceived(message);
        break;
    }
}

void Pictavo::SendFolderRequest()
{
    BMessage request('SDIR');
    request.AddPointer("myentry", &entry);
    request.AddPointer("ended", &finished);
    request.AddRef("refs", &ref);
    if (handler == nullptr) {
        // The loader is not there yet: keep the latest request for it.
        delete early_request;
        early_request = new BMessage(request);
        return;
    }
    be_app->PostMessage(&request, handler);
}
