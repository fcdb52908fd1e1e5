/*
 * Extends the platform's file panel with one button while the panel is constructed: the
 * constructor finds the Cancel button in the window's view tree, has ButtonFrame derive a frame
 * from it, and aims the new button at the application object.
 */
#include "app/cwdPanel.h"

#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/interface/Button.h"
#include "platform/interface/Font.h"
#include "platform/interface/View.h"
#include "platform/interface/Window.h"

namespace {

constexpr char kLabel[] = "Select current dir";
constexpr float kDistance = 10;     // from the Cancel button
constexpr float kLabelPadding = 20; // around the label, both sides together
constexpr float kMinimumWidth = 75;

} // namespace

cwdPanel::cwdPanel(const char* name, file_panel_mode mode, BMessenger* target, entry_ref* start_directory,
                   uint32 node_flavors, bool allow_multiple_selection, BMessage* message, BRefFilter* filter,
                   bool modal, bool hide_when_done)
    : BFilePanel(mode, target, start_directory, node_flavors, allow_multiple_selection, message, filter,
                 modal, hide_when_done)
{
    (void)name;
    BWindow* window = Window();
    if (!window->Lock())
        return; // the panel works without the button
    BView* background = window->ChildAt(0);
    // Found by view name; when the lookup gives null, no button is added and cwd_button stays
    // null.
    BView* cancel = background != nullptr ? background->FindView("cancel button") : nullptr;
    if (cancel != nullptr) {
        BRect frame = ButtonFrame(cancel->Frame(), be_plain_font->StringWidth(kLabel));
        cwd_button = new BButton(frame, "cwd_button", kLabel, new BMessage('SCWD'),
                                 B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, B_WILL_DRAW | B_NAVIGABLE);
        background->AddChild(cwd_button);
        // Pictavo::MessageReceived handles 'SCWD', so be_app must already exist when a panel is
        // made.
        cwd_button->SetTarget(be_app);
    }
    window->Unlock();
}

cwdPanel::~cwdPanel() = default;

BRect cwdPanel::ButtonFrame(BRect cancel_frame, float label_width)
{
    BRect frame = cancel_frame;
    frame.right = cancel_frame.left - kDistance;
    float width = label_width + kLabelPadding;
    // The right edge stays fixed and the button grows leftwards. With Cancel's left at 400, right
    // is 390: a 110-wide label gives left 260, a 40-wide one falls to the minimum and gives 315.
    frame.left = frame.right - (width > kMinimumWidth ? width : kMinimumWidth);
    return frame;
}
