/*
 * Shows the stored preferences in a small form and writes each edit back as it is committed. The
 * constructor reads the store, with defaults for missing keys, and stacks three number fields and
 * a checkbox, each carrying its own message code. MessageReceived uses that code to pick the key,
 * field and range for CommitNumber, or writes the checkbox state directly. The same controls serve
 * for the window's whole life, as a request to quit only hides it.
 */
#include "settings/PrefWindow.h"

#include "settings/PrefData.h"

#include "platform/app/Message.h"
#include "platform/interface/CheckBox.h"
#include "platform/interface/TextControl.h"
#include "platform/interface/View.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The accepted ranges, both ends included, and the values used when the store lacks a key.
constexpr int32 kMinThumbSize = 60;
// The ranges bound only what is typed here. A stored side of 500 is still shown, and is kept when
// a typed number is refused.
constexpr int32 kMaxThumbSize = 400;
constexpr int32 kMinImagesPerRow = 4;
constexpr int32 kMaxImagesPerRow = 20;
// The same numbers as the defaults in PrefLimits.h; if the two differ, this window shows another
// value than other readers use for a missing key.
constexpr int32 kDefaultThumbSize = 100;
constexpr int32 kDefaultImagesPerRow = 5;

constexpr rgb_color kBackground = {210, 210, 210, 255};

// The controls' message codes.
constexpr uint32 kHeightChanged = 'IMHC';
constexpr uint32 kWidthChanged = 'IMWC';
constexpr uint32 kPerRowChanged = 'IMPR';
constexpr uint32 kViewerChanged = 'SYRN';

// Taking the array by reference keeps its size, so sizeof gives 32 and not the size of a pointer.
void PrintNumber(char (&buffer)[32], int32 value)
{
    snprintf(buffer, sizeof buffer, "%ld", long(value));
}

} // namespace

PrefWindow::PrefWindow()
    : BWindow(BRect(350, 150, 550, 300), "Preferences", B_TITLED_WINDOW,
              B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_ASYNCHRONOUS_CONTROLS, B_CURRENT_WORKSPACE)
{
    // The store as it is now; the file is not read again here.
    if (PrefData()->FindInt32("img_width", &img_width) != B_OK)
        img_width = kDefaultThumbSize;
    if (PrefData()->FindInt32("img_height", &img_height) != B_OK)
        img_height = kDefaultThumbSize;
    if (PrefData()->FindInt32("imgs_per_row", &imgs_per_row) != B_OK)
        imgs_per_row = kDefaultImagesPerRow;
    if (PrefData()->FindBool("system_viewer", &system_viewer) != B_OK)
        system_viewer = false;

    BView* background =
        new BView(Bounds(), "theview", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    AddChild(background);
    background->MakeFocus(true);
    if (Lock()) {
        background->SetViewColor(kBackground);
        background->SetHighColor(kBackground);
        Unlock();
    }

    BRect r = background->Bounds();
    // The window is 200 wide, so the controls end at 190.
    r.right -= 10;
    const uint32 resizing = B_FOLLOW_LEFT | B_FOLLOW_TOP;
    const uint32 flags = B_WILL_DRAW | B_NAVIGABLE;
    char text[32];
    PrintNumber(text, img_height);
    img_height_cont = new BTextControl(r, "img_height_cont", "Thumbnail Height", text,
                                       new BMessage(kHeightChanged), resizing, flags);
    // The control took its height from its font; the others follow one below the other, h + 5 apart.
    const BRect f = img_height_cont->Bounds();
    // Bounds() starts at 0, 0, which is also where the first control sits, so offsets from f are
    // positions in the background. A height of 20 would give a step of 25 and tops at 0, 25, 50
    // and 75.
    const float step = f.Height() + 5;
    PrintNumber(text, img_width);
    img_width_cont = new BTextControl(f.OffsetByCopy(0, step), "img_width_cont", "Thumbnail Width", text,
                                      new BMessage(kWidthChanged), resizing, flags);
    PrintNumber(text, imgs_per_row);
    imgs_per_row_cont = new BTextControl(f.OffsetByCopy(0, 2 * step), "imgs_per_row_cont", "Images per row",
                                         text, new BMessage(kPerRowChanged), resizing, flags);
    system_viewer_box =
        new BCheckBox(f.OffsetByCopy(0, 3 * step), "system_viewer_box", "Use System Image Viewer?",
                      new BMessage(kViewerChanged), resizing, flags);
    // Setting the value sends no kViewerChanged, so building the window writes nothing to the
    // store.
    system_viewer_box->SetValue(system_viewer ? B_CONTROL_ON : B_CONTROL_OFF);

    if (Lock()) {
        background->AddChild(img_height_cont);
        background->AddChild(img_width_cont);
        background->AddChild(imgs_per_row_cont);
        background->AddChild(system_viewer_box);
        Unlock();
    }
}

PrefWindow::~PrefWindow() = default;

void PrefWindow::CommitNumber(const char* key, int32* field, int32 fallback, BTextControl* control, int32 low,
                              int32 high)
{
    // Read afresh, since a load in another thread may have changed the store after the window was
    // built.
    if (PrefData()->FindInt32(key, field) != B_OK)
        *field = fallback;
    // strtol reads what a person typed: leading blanks and a sign, digits up to the first other
    // character ("150px" is 150), nothing at all is 0. Its long result is compared before any
    // narrowing, so "99999999999" is out of range rather than wrapped into it.
    long typed = strtol(control->Text(), nullptr, 10);
    int32 value;
    // With a range of 60 to 400 and 100 stored, "400" is taken, while "401" or an empty field puts
    // 100 back.
    if (typed < low || typed > high) {
        value = *field;
        char text[32];
        PrintNumber(text, value);
        control->SetText(text);
    } else {
        // The text stays as typed, so "150px" remains on show while 150 is stored.
        value = int32(typed);
    }
    (void)PrefData()->ReplaceInt32(key, value);
    (void)PrefData()->Save();
}

void PrefWindow::MessageReceived(BMessage* msg)
{
    switch (msg->what) {
    case kHeightChanged:
        CommitNumber("img_height", &img_height, kDefaultThumbSize, img_height_cont, kMinThumbSize,
                     kMaxThumbSize);
        break;
    case kWidthChanged:
        CommitNumber("img_width", &img_width, kDefaultThumbSize, img_width_cont, kMinThumbSize,
                     kMaxThumbSize);
        break;
    case kPerRowChanged:
        CommitNumber("imgs_per_row", &imgs_per_row, kDefaultImagesPerRow, imgs_per_row_cont, kMinImagesPerRow,
                     kMaxImagesPerRow);
        break;
    case kViewerChanged:
        system_viewer = system_viewer_box->Value() == B_CONTROL_ON;
        (void)PrefData()->ReplaceBool("system_viewer", system_viewer);
        (void)PrefData()->Save();
        break;
    default:
        BHandler::MessageReceived(msg);
        break;
    }
}

// Returning false keeps the window and its controls alive, so it can be shown again without being
// rebuilt.
bool PrefWindow::QuitRequested()
{
    Hide();
    return false;
}
