#pragma once

// The list of a file panel's window. Private to the file panel.

#include "platform/interface/View.h"
#include "platform/kernel/OS.h"
#include "platform/storage/FolderListing.h"

#include <set>
#include <string>

// Given to the window when the user opens a row (double click, Enter): "index" is the row.
constexpr uint32 kPanelOpenRow = 'fpOR';
// Given to the window for the parent folder (Backspace in the list).
constexpr uint32 kPanelParent = 'fpPA';
// Given to the window when a path starts to be typed in the list ("/" or "~" before any other
// letter): "text" is what was typed, for the path field to go on with.
constexpr uint32 kPanelTypePath = 'fpTP';

// The entries of one folder, one row each, drawn only where they are visible: a folder of 10,000
// entries costs what twenty rows cost. Arrows, Page Up and Down, Home and End move the
// selection; typing the first letters of a name selects it, and typing "/" or "~" starts a path. A vertical
// scroll bar targeting the view follows the rows.
//
// Runs in the panel window's thread, with the window locked, like every view.
class PanelListView : public BView {
public:
    PanelListView(BRect frame, const char* name);
    ~PanelListView() override;

    void AttachedToWindow() override;
    void Draw(BRect update_rect) override;
    void MouseDown(BPoint where) override;
    void KeyDown(const char* bytes, int32 num_bytes) override;
    void FrameResized(float new_width, float new_height) override;
    void MakeFocus(bool focus = true) override;

    // Shows a new listing from its top, nothing selected.
    void SetListing(FolderListing listing);
    const FolderListing& Listing() const { return listing; }
    void SetShowHidden(bool show);
    bool ShowsHidden() const { return show_hidden; }
    void SetMultipleSelection(bool multiple) { this->multiple = multiple; }

    int32 CountRows() const { return listing.CountShown(show_hidden); }
    const ListedEntry* EntryAt(int32 index) const;
    // Selects one row alone (-1: none) and scrolls it into view.
    void Select(int32 index);
    // The row the keyboard works from: the last one selected, or -1.
    int32 CurrentSelection() const { return current; }
    const std::set<int32>& Selection() const { return selected; }

    float RowHeight() const { return row_height; }

    // The label as it fits the width in the font: whole, or cut at a character with "…" after it.
    static std::string Fitted(const BFont& font, const std::string& label, float width);
    BRect RowFrame(int32 index) const;

private:
    void ScrollToRow(int32 index);
    void UpdateScrollBar();
    void InvalidateRow(int32 index);
    void TypeAhead(const char* bytes);
    bool CommandHeld() const;
    void Tell(BMessage* message);

    FolderListing listing;
    std::set<int32> selected;
    int32 current = -1;
    bool show_hidden = false;
    bool multiple = false;
    float row_height = 16;
    float ascent = 10;
    // Typed letters gather into one prefix until the user pauses.
    std::string typed;
    bigtime_t last_typed = 0;
};
