/*
 * Draws a folder's entries as rows of equal height and turns mouse and key input into a selection,
 * or into messages for the window. A row number is an index into the listing, so hit testing,
 * drawing and scrolling all come down to multiplying or dividing by row_height. Most input ends in
 * Select, which keeps the selected set and the current row in step, repaints the rows concerned
 * and scrolls. SetListing and SetShowHidden change which rows exist, so they also repair the
 * selection and the scroll range. Opening a row, going to the parent and typing a path are handed
 * to the window through Tell.
 */
#include "platform/storage/PanelListView.h"

#include "platform/app/Message.h"
#include "platform/interface/InterfaceDefs.h"
#include "platform/interface/ScrollBar.h"
#include "platform/interface/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr rgb_color kListBackground = {255, 255, 255, 255};
constexpr rgb_color kText = {0, 0, 0, 255};
constexpr rgb_color kGreyedText = {150, 150, 150, 255};
constexpr rgb_color kSelected = {190, 210, 240, 255}; // while the list has the keyboard
constexpr rgb_color kSelectedInactive = {215, 215, 215, 255};
constexpr rgb_color kFolder = {214, 170, 84, 255};
constexpr rgb_color kFolderEdge = {150, 110, 40, 255};
constexpr rgb_color kGreyedFolder = {200, 200, 200, 255};
constexpr rgb_color kFileFace = {245, 245, 245, 255};
constexpr rgb_color kFileEdge = {120, 120, 120, 255};

constexpr float kIconLeft = 6;
// The folder icon spans 12 units from kIconLeft, so it ends at 18 and leaves a gap of 6 before the
// text.
constexpr float kTextLeft = 24;
constexpr float kTextRight = 4;  // kept free right of the longest name
constexpr float kRowPadding = 4; // above and below the text together
// Letters typed after a longer pause start a new prefix.
constexpr bigtime_t kTypeAheadPause = 1000000;

} // namespace

// B_NAVIGABLE lets the list take the keyboard focus, and B_FRAME_EVENTS is what makes FrameResized
// get called, on which the scroll range depends.
PanelListView::PanelListView(BRect frame, const char* name)
    : BView(frame, name, B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_NAVIGABLE | B_FRAME_EVENTS)
{
    SetViewColor(kListBackground);
    SetLowColor(kListBackground);
    font_height fh;
    GetFontHeight(&fh);
    ascent = std::ceil(fh.ascent);
    // Rounded up so that rows begin on whole units. With ascent 9.3, descent 2.4 and leading 0.5
    // the sum 12.2 becomes 13, and the padding makes the row 17 high.
    row_height = std::ceil(fh.ascent + fh.descent + fh.leading) + kRowPadding;
}

PanelListView::~PanelListView() = default;

void PanelListView::AttachedToWindow()
{
    UpdateScrollBar();
}

// The bound is the number of shown rows, not of entries, so a hidden entry that is not displayed
// gives null although the listing holds it. The pointer goes into the listing and is no longer
// valid after SetListing.
const ListedEntry* PanelListView::EntryAt(int32 index) const
{
    if (index < 0 || index >= CountRows())
        return nullptr;
    return &listing.Entries()[size_t(index)];
}

BRect PanelListView::RowFrame(int32 index) const
{
    float top = float(index) * row_height;
    // A BRect includes its last coordinate, hence the - 1. At height 17, row 2 covers 34 to 50 and
    // row 3 starts at 51, without overlap.
    return BRect(Bounds().left, top, Bounds().right, top + row_height - 1);
}

void PanelListView::SetListing(FolderListing new_listing)
{
    listing = std::move(new_listing);
    // The selected rows, the current row and the typed prefix all refer to the old entries, so
    // none of them may outlive the old listing.
    selected.clear();
    current = -1;
    typed.clear();
    ScrollTo(BPoint(0, 0));
    UpdateScrollBar();
    Invalidate();
}

void PanelListView::SetShowHidden(bool show)
{
    if (show == show_hidden)
        return;
    show_hidden = show;
    int32 count = CountRows();
    // Hidden entries sit at the end, so the other rows keep their numbers and only those past the
    // new count are dropped. With 8 ordinary and 3 hidden entries and rows 2 and 9 selected,
    // hiding leaves row 2; if 9 was current, the highest row still selected, here 2, takes over.
    std::erase_if(selected, [count](int32 row) { return row >= count; });
    if (current >= count)
        current = selected.empty() ? -1 : *selected.rbegin();
    UpdateScrollBar();
    Invalidate();
}

void PanelListView::Select(int32 index)
{
    // The old rows are marked for repainting before the set is cleared, since afterwards nothing
    // tells which rows still show the highlight. An index out of range ends as no selection.
    for (int32 row : selected)
        InvalidateRow(row);
    selected.clear();
    current = index >= 0 && index < CountRows() ? index : -1;
    if (current < 0)
        return;
    selected.insert(current);
    InvalidateRow(current);
    ScrollToRow(current);
}

void PanelListView::InvalidateRow(int32 index)
{
    if (index >= 0)
        Invalidate(RowFrame(index));
}

// Scrolls by the least that makes the row visible, and not at all if it already is. With bounds
// from 0 to 99 and a row from 85 to 101, the new top is 101 - 99 = 2, which puts the row at the
// lower edge.
void PanelListView::ScrollToRow(int32 index)
{
    BRect row = RowFrame(index);
    BRect bounds = Bounds();
    if (row.top < bounds.top)
        ScrollTo(BPoint(bounds.left, row.top));
    else if (row.bottom > bounds.bottom)
        ScrollTo(BPoint(bounds.left, row.bottom - bounds.Height()));
}

// Has to run whenever the row count or the view's height changes. With 100 rows of 17 and 200
// visible units, the content is 1700, the range 1500 and the page step 183, so one row of the
// previous page stays in sight. A list that fits has range 0 and proportion 1.
void PanelListView::UpdateScrollBar()
{
    BScrollBar* bar = ScrollBar(B_VERTICAL);
    float content = float(CountRows()) * row_height;
    float visible = Bounds().Height() + 1;
    float range = std::max(0.0f, content - visible);
    if (bar != nullptr) {
        bar->SetRange(0, range);
        bar->SetSteps(row_height, std::max(row_height, visible - row_height));
        bar->SetProportion(content > 0 ? std::min(1.0f, visible / content) : 1.0f);
    }
    // Fewer rows or a taller view can leave the view scrolled past the new end; this brings it
    // back, even when there is no scroll bar.
    if (Bounds().top > range)
        ScrollTo(BPoint(Bounds().left, range));
}

void PanelListView::FrameResized(float, float)
{
    UpdateScrollBar();
}

void PanelListView::MakeFocus(bool focus)
{
    BView::MakeFocus(focus);
    // The selection's colour says whether the keys reach the list.
    for (int32 row : selected)
        InvalidateRow(row);
}

void PanelListView::Draw(BRect update)
{
    int32 count = CountRows();
    // Only rows touching the update rectangle are drawn: at height 17, an update from 40 to 70
    // covers rows 2 to 4. An empty list makes last -1, so the loop does not run.
    int32 first = std::max(0, int32(std::floor(update.top / row_height)));
    int32 last = std::min(count - 1, int32(std::floor(update.bottom / row_height)));
    for (int32 i = first; i <= last; i++) {
        const ListedEntry& entry = listing.Entries()[size_t(i)];
        BRect row = RowFrame(i);
        rgb_color background = kListBackground;
        if (selected.count(i) != 0)
            background = IsFocus() ? kSelected : kSelectedInactive;
        // Rows in the plain background need no fill, because the view colour has already cleared
        // the update area.
        if (background != kListBackground) {
            SetHighColor(background);
            FillRect(row);
        }
        // A small folder (a tab over a body) or a sheet of paper.
        float middle = std::floor(row.top + row_height / 2);
        if (entry.directory) {
            SetHighColor(entry.readable ? kFolder : kGreyedFolder);
            FillRect(BRect(kIconLeft, middle - 4, kIconLeft + 12, middle + 4));
            FillRect(BRect(kIconLeft, middle - 6, kIconLeft + 5, middle - 5));
            SetHighColor(entry.readable ? kFolderEdge : kGreyedText);
            StrokeRect(BRect(kIconLeft, middle - 4, kIconLeft + 12, middle + 4));
        } else {
            SetHighColor(kFileFace);
            FillRect(BRect(kIconLeft + 2, middle - 6, kIconLeft + 10, middle + 5));
            SetHighColor(kFileEdge);
            StrokeRect(BRect(kIconLeft + 2, middle - 6, kIconLeft + 10, middle + 5));
        }
        SetHighColor(entry.directory && !entry.readable ? kGreyedText : kText);
        // Text is smoothed against the low colour, so it has to match what was just painted behind
        // the row.
        SetLowColor(background);
        BFont font;
        GetFont(&font);
        std::string shown = Fitted(font, entry.label, Bounds().right - kTextLeft - kTextRight);
        DrawString(shown.c_str(), BPoint(kTextLeft, row.top + kRowPadding / 2 + ascent));
    }
}

void PanelListView::Tell(BMessage* message)
{
    // At once, not posted: keys typed after this one are already queued, and must find the
    // folder this one opens.
    Window()->MessageReceived(message);
}

std::string PanelListView::Fitted(const BFont& font, const std::string& label, float width)
{
    if (font.StringWidth(label.c_str()) <= width)
        return label;
    static constexpr char kEllipsis[] = "\xe2\x80\xa6";
    // Where each character starts (the label is valid UTF-8): the cut falls on one of these.
    std::vector<size_t> starts;
    for (size_t i = 0; i < label.size(); i++) {
        // UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a character. The
        // label "aéb" has bytes 61 c3 a9 62 and starts at 0, 1 and 3, so its first two characters
        // are the first 3 bytes.
        if ((uint8(label[i]) & 0xc0) != 0x80)
            starts.push_back(i);
    }
    // The bytes of the first `count` characters.
    auto prefix = [&](size_t count) {
        return label.substr(0, count < starts.size() ? starts[count] : label.size());
    };
    // The most characters that fit with the ellipsis, found by halving.
    size_t low = 0;
    size_t high = starts.size();
    while (low < high) {
        // The answer stays between low and high. Rounding up is needed for the loop to end: with
        // low 3 and high 4, rounding down would test 3 again and, if it fits, change nothing. If
        // not even one character fits, low stays 0 and the ellipsis stands alone.
        size_t middle = (low + high + 1) / 2;
        if (font.StringWidth((prefix(middle) + kEllipsis).c_str()) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    return prefix(low) + kEllipsis;
}

// Tells shortcuts from text by the modifiers in the message being handled. Without such a message
// no modifier counts as held.
bool PanelListView::CommandHeld() const
{
    int32 mods = 0;
    if (Window() != nullptr && Window()->CurrentMessage() != nullptr)
        Window()->CurrentMessage()->FindInt32("modifiers", &mods);
    return (uint32(mods) & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY)) != 0;
}

void PanelListView::MouseDown(BPoint where)
{
    MakeFocus(true);
    int32 clicks = 1;
    int32 mods = 0;
    if (BMessage* message = Window()->CurrentMessage(); message != nullptr) {
        message->FindInt32("clicks", &clicks);
        message->FindInt32("modifiers", &mods);
    }
    int32 row = int32(std::floor(where.y / row_height));
    // A click above or below the rows clears the selection.
    if (where.y < 0 || row >= CountRows()) {
        Select(-1);
        return;
    }
    if (multiple && (uint32(mods) & B_COMMAND_KEY)) {
        // Command-click adds a row to the selection or takes it out.
        if (selected.erase(row) == 0)
            selected.insert(row);
        // The clicked row becomes current even when the click took it out of the selection, so a
        // following Shift-click extends from here.
        current = row;
        InvalidateRow(row);
        return;
    }
    // Shift-click adds the range to what is already selected. With row 7 current, a click on row 4
    // adds 4 to 7 and makes 4 current. Without a current row it acts as a plain click.
    if (multiple && (uint32(mods) & B_SHIFT_KEY) && current >= 0) {
        int32 from = std::min(current, row);
        int32 to = std::max(current, row);
        for (int32 i = from; i <= to; i++) {
            selected.insert(i);
            InvalidateRow(i);
        }
        current = row;
        return;
    }
    // Has to be worked out before Select, which makes the clicked row current and would make the
    // comparison always true. A double click whose first press landed on another row therefore
    // only selects.
    bool again = clicks >= 2 && current == row;
    Select(row);
    if (again) {
        BMessage open(kPanelOpenRow);
        open.AddInt32("index", row);
        Tell(&open);
    }
}

void PanelListView::KeyDown(const char* bytes, int32 num_bytes)
{
    int32 count = CountRows();
    // A page is one row less than fits, so some context remains: a bounds height of 199 at row
    // height 17 gives 11 - 1 = 10. It is at least 1, so the keys still move in a very low view.
    int32 page = std::max(1, int32(Bounds().Height() / row_height) - 1);
    if (num_bytes == 1) {
        switch (bytes[0]) {
        case B_UP_ARROW:
            // With no current row, Up starts from the last row and Down from the first. The key
            // counts as handled even in an empty list.
            if (count > 0)
                Select(current < 0 ? count - 1 : std::max(0, current - 1));
            return;
        case B_DOWN_ARROW:
            if (count > 0)
                Select(current < 0 ? 0 : std::min(count - 1, current + 1));
            return;
        case B_PAGE_UP:
            if (count > 0)
                Select(std::max(0, current - page));
            return;
        case B_PAGE_DOWN:
            if (count > 0)
                Select(std::min(count - 1, std::max(0, current) + page));
            return;
        case B_HOME:
            if (count > 0)
                Select(0);
            return;
        case B_END:
            if (count > 0)
                Select(count - 1);
            return;
        case B_ENTER:
            if (current >= 0) {
                BMessage open(kPanelOpenRow);
                open.AddInt32("index", current);
                Tell(&open);
                return;
            }
            // Enter without a current row goes on to BView::KeyDown.
            break;
        case B_BACKSPACE: {
            BMessage parent(kPanelParent);
            Tell(&parent);
            return;
        }
        default:
            break;
        }
    }
    // The cast matters for letters beyond ASCII: their UTF-8 bytes are 0x80 and up, which a signed
    // char would hold as negative and so take for control characters.
    if (num_bytes > 0 && uint8(bytes[0]) >= 0x20 && bytes[0] != B_DELETE && !CommandHeld()) {
        TypeAhead(bytes);
        return;
    }
    BView::KeyDown(bytes, num_bytes);
}

void PanelListView::TypeAhead(const char* bytes)
{
    // The pause is measured between the presses themselves, not between their handling, so a
    // busy moment of the window does not split a name in two.
    bigtime_t now = system_time();
    if (BMessage* message = Window()->CurrentMessage(); message != nullptr)
        message->FindInt64("when", &now);
    // With "r" at 0 s and "e" at 0.4 s the prefix is "re"; an "x" at 1.6 s comes 1.2 s later and
    // starts over as "x".
    if (now - last_typed > kTypeAheadPause)
        typed.clear();
    last_typed = now;
    if (typed.empty() && (strcmp(bytes, "/") == 0 || strcmp(bytes, "~") == 0)) {
        // No name starts so: the user is typing a path.
        BMessage path(kPanelTypePath);
        path.AddString("text", bytes);
        Tell(&path);
        return;
    }
    typed += bytes;
    // If nothing matches, the selection stays where it is and the typed letters are kept, so
    // further letters extend the same prefix until a pause clears it.
    int32 found = listing.FindPrefix(typed, show_hidden);
    if (found >= 0)
        Select(found);
}
