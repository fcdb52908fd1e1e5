/*
 * Holds editable text as one UTF-8 string addressed by byte offsets, and breaks it into lines,
 * draws it and edits it from keys, mouse and clipboard. The selection runs between the anchor,
 * which stays put, and the caret, which moves; equal offsets mean no selection. Typing, pasting
 * and deleting end in the virtual InsertText and DeleteText, which a subclass can override to
 * filter or observe edits. Each change marks the cached lines stale, then scrolls to the caret and
 * invalidates; the lines are measured again when next asked for, through Lines().
 */
#include "platform/interface/TextView.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/interface/Window.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace {

// The background of selected text while the view has the focus.
constexpr rgb_color kSelectionColor = {176, 196, 222, 255};

// UTF-8 continuation bytes have the top bits 10. In the two bytes C3 A9 the second gives A9 & C0 =
// 80, so no caret may stand before it.
bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

// A word is letters, digits and anything beyond ASCII; spaces and punctuation end it.
bool IsWordByte(char c)
{
    // isalnum is undefined for negative values, which a plain char beyond ASCII can have, hence
    // the unsigned copy.
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || isalnum(u) || u == '_';
}

} // namespace

BTextView::BTextView(BRect frame, const char* name, BRect text_rect, uint32 resizing_mode, uint32 flags)
    : BView(frame, name, resizing_mode, flags)
    , text_rect(text_rect)
{
    SetViewColor(255, 255, 255);
    SetLowColor(255, 255, 255);
}

BTextView::~BTextView() = default;

void BTextView::AttachedToWindow()
{
    layout_valid = false;
}

// Text

void BTextView::SetText(const char* new_text)
{
    SetText(new_text, new_text != nullptr ? int32(strlen(new_text)) : 0);
}

// Replaces everything without going through InsertText or DeleteText, so a subclass that watches
// those for user edits is not told. Null text or a length of zero or less empties the view.
void BTextView::SetText(const char* new_text, int32 length)
{
    text.assign(new_text != nullptr && length > 0 ? new_text : "",
                new_text != nullptr && length > 0 ? size_t(length) : 0);
    // The caret goes to the end and the old layout is dropped before ScrollToCaret, which looks up
    // the caret's line and would otherwise work with line offsets of the old text.
    anchor = caret = TextLength();
    caret_x = -1;
    scroll_x = 0;
    layout_valid = false;
    ScrollToCaret();
    Invalidate();
}

void BTextView::Insert(const char* bytes)
{
    if (bytes != nullptr)
        ReplaceSelection(bytes, int32(strlen(bytes)));
}

void BTextView::Insert(int32 offset, const char* bytes, int32 length)
{
    if (bytes == nullptr || length <= 0)
        return;
    InsertText(bytes, length, offset);
}

void BTextView::Delete()
{
    int32 start, end;
    GetSelection(&start, &end);
    if (start != end)
        DeleteText(start, end);
}

void BTextView::Delete(int32 start, int32 end)
{
    DeleteText(start, end);
}

void BTextView::InsertText(const char* bytes, int32 length, int32 offset)
{
    if (bytes == nullptr || length <= 0)
        return;
    // An offset outside the text is pulled to its nearest end, so a large offset appends. The
    // offset is not moved to a character boundary; that is up to the caller.
    offset = std::clamp(offset, int32(0), TextLength());
    text.insert(size_t(offset), bytes, size_t(length));
    // The selection keeps to the text it covered; an end at the insertion point moves past it.
    if (anchor >= offset)
        anchor += length;
    if (caret >= offset)
        caret += length;
    // Must come before ScrollToCaret, which reads the lines.
    layout_valid = false;
    ScrollToCaret();
    Invalidate();
}

void BTextView::DeleteText(int32 from, int32 to)
{
    from = std::clamp(from, int32(0), TextLength());
    // Clamping to no less than the start turns a reversed range into an empty one, which deletes
    // nothing.
    to = std::clamp(to, from, TextLength());
    if (from == to)
        return;
    text.erase(size_t(from), size_t(to - from));
    // Carries an offset over the deletion. With bytes 3 to 6 removed, 8 becomes 5, 4 falls back to
    // 3 and 2 stays.
    auto follow = [&](int32 offset) {
        if (offset >= to)
            return offset - (to - from);
        return std::min(offset, from);
    };
    anchor = follow(anchor);
    caret = follow(caret);
    layout_valid = false;
    ScrollToCaret();
    Invalidate();
}

// Typing, Enter, Paste and Insert at the selection all come through here. The start is read before
// the deletion and serves as the insertion point, as the deletion moves anchor and caret.
void BTextView::ReplaceSelection(const char* bytes, int32 length)
{
    int32 start, end;
    GetSelection(&start, &end);
    if (start != end)
        DeleteText(start, end);
    anchor = caret = start;
    InsertText(bytes, length, start);
    // The caret is set explicitly after the new text, whatever the insertion did to it. The upper
    // limit keeps it inside the text should an override of InsertText have put in fewer bytes.
    anchor = caret = std::min(start + std::max(length, int32(0)), TextLength());
    caret_x = -1;
    ScrollToCaret();
}

// Settings

void BTextView::SetTextRect(BRect rect)
{
    text_rect = rect;
    layout_valid = false;
    scroll_x = 0;
    ScrollToCaret();
    Invalidate();
}

void BTextView::MakeEditable(bool value)
{
    editable = value;
    Invalidate();
}

void BTextView::MakeSelectable(bool value)
{
    selectable = value;
    // The selection collapses at the caret, since a view that cannot select must not keep one.
    if (!selectable)
        anchor = caret;
    Invalidate();
}

void BTextView::SetWordWrap(bool wrap)
{
    word_wrap = wrap;
    layout_valid = false;
    scroll_x = 0;
    ScrollToCaret();
    Invalidate();
}

void BTextView::SetFontAndColor(const BFont* font, uint32, const rgb_color* color)
{
    // A null font or colour leaves that setting alone, and the middle argument is ignored.
    if (font != nullptr)
        SetFont(font);
    if (color != nullptr)
        SetHighColor(*color);
    layout_valid = false;
    Invalidate();
}

// Selection

void BTextView::Select(int32 start, int32 end)
{
    // An end before the start gives an empty selection at the start. The steps below widen the
    // range to whole characters: with a two-byte character at 0, Select(1, 1) moves the start to 0
    // and then the end to 2, selecting it.
    start = std::clamp(start, int32(0), TextLength());
    end = std::clamp(end, start, TextLength());
    // Keep both ends on character boundaries.
    while (start > 0 && start < TextLength() && IsContinuationByte(text[size_t(start)]))
        start--;
    while (end < TextLength() && end > start && IsContinuationByte(text[size_t(end)]))
        end++;
    anchor = start;
    caret = end;
    caret_x = -1;
    ScrollToCaret();
    Invalidate();
}

void BTextView::GetSelection(int32* start, int32* end) const
{
    if (start != nullptr)
        *start = std::min(anchor, caret);
    if (end != nullptr)
        *end = std::max(anchor, caret);
}

void BTextView::SetCaret(int32 offset, bool extend)
{
    // The remembered column, caret_x, is left as it is here; callers clear or set it after the
    // move.
    caret = std::clamp(offset, int32(0), TextLength());
    if (!extend || !selectable)
        anchor = caret;
    ScrollToCaret();
    Invalidate();
}

int32 BTextView::NextOffset(int32 offset) const
{
    if (offset >= TextLength())
        return TextLength();
    // A lead byte says how many continuation bytes belong to it; a stray byte is a step of its own.
    unsigned char lead = static_cast<unsigned char>(text[size_t(offset)]);
    int32 length = lead >= 0xf0 && lead <= 0xf7   ? 4
                   : lead >= 0xe0 && lead <= 0xef ? 3
                   : lead >= 0xc0 && lead <= 0xdf ? 2
                                                  : 1;
    // Stopping at the first byte that is not a continuation byte keeps a cut-off character from
    // swallowing its neighbour: E2 82 AC is one step of three, but E2 followed by 41 is a step of
    // one.
    int32 next = offset + 1;
    while (next < offset + length && next < TextLength() && IsContinuationByte(text[size_t(next)]))
        next++;
    return next;
}

int32 BTextView::PreviousOffset(int32 offset) const
{
    if (offset <= 0)
        return 0;
    int32 back = offset - 1;
    // A character has at most three continuation bytes, so the walk back ends there. For the bytes
    // 41 82 and offset 2 it reaches 0, but NextOffset(0) is 1, so the stray 82 is stepped over
    // alone and the result is 1.
    for (int32 i = 0; i < 3 && back > 0 && IsContinuationByte(text[size_t(back)]); i++)
        back--;
    // The run is one character only when the lead byte found reaches exactly this far.
    if (NextOffset(back) != offset)
        return offset - 1;
    return back;
}

// Layout

const std::vector<BTextView::Line>& BTextView::Lines() const
{
    // The reference leads into the cache, which is refilled in place, so do not use it after a
    // change to the text, font or text rectangle.
    LayOut();
    return lines;
}

float BTextView::WidthOf(int32 start, int32 end) const
{
    if (end <= start)
        return 0;
    BFont font;
    GetFont(&font);
    return font.StringWidth(text.data() + start, end - start);
}

void BTextView::LayOut() const
{
    BFont font;
    GetFont(&font);
    // The rectangle's edges are inclusive, hence the extra 1.
    float width = text_rect.Width() + 1;
    // Comparing the font and width as well as the flag catches a font set directly on the view,
    // which does not clear the flag.
    if (layout_valid && font == layout_font && width == layout_width)
        return;
    lines.clear();
    int32 length = TextLength();
    int32 start = 0;
    // One pass per paragraph. The newline belongs to no line, and there is at least one line even
    // for empty text: "a\nb" gives 0-1 and 2-3, and "a\n" gives 0-1 and an empty line at 2.
    while (true) {
        size_t newline = text.find('\n', size_t(start));
        int32 end = newline == std::string::npos ? length : int32(newline);
        if (!word_wrap || width <= 0) {
            lines.push_back({start, end});
        } else {
            // Break the paragraph greedily: the longest prefix that fits, moved back to the last
            // space in it; spaces at a break stay on the line they end. A word wider than the
            // rectangle is broken between characters.
            int32 line_start = start;
            while (true) {
                if (WidthOf(line_start, end) <= width) {
                    lines.push_back({line_start, end});
                    break;
                }
                // Binary search for the longest prefix that fits. The text up to fits is within
                // the width and the text up to too_long is not. The middle is moved to a character
                // boundary, and the search ends when no boundary is left between the two.
                int32 fits = line_start;
                int32 too_long = end;
                while (true) {
                    int32 mid = fits + (too_long - fits) / 2;
                    while (mid > fits && IsContinuationByte(text[size_t(mid)]))
                        mid--;
                    if (mid <= fits)
                        mid = NextOffset(fits);
                    if (mid >= too_long)
                        break;
                    if (WidthOf(line_start, mid) <= width)
                        fits = mid;
                    else
                        too_long = mid;
                }
                // Takes at least one character even when none fits, or the loop would never
                // advance.
                if (fits == line_start)
                    fits = NextOffset(line_start);
                int32 line_end = fits;
                for (int32 i = fits; i > line_start; i--) {
                    if (text[size_t(i - 1)] == ' ' || (i < end && text[size_t(i)] == ' ')) {
                        line_end = i;
                        break;
                    }
                }
                while (line_end < end && text[size_t(line_end)] == ' ')
                    line_end++;
                lines.push_back({line_start, line_end});
                line_start = line_end;
                // Spaces at the break may have used up the paragraph, and then no empty line
                // follows.
                if (line_start >= end)
                    break;
            }
        }
        if (newline == std::string::npos)
            break;
        start = end + 1;
    }
    layout_valid = true;
    layout_font = font;
    layout_width = width;
}

int32 BTextView::CountLines() const
{
    return int32(Lines().size());
}

int32 BTextView::LineAt(int32 offset) const
{
    const std::vector<Line>& all = Lines();
    // The last line that starts at or before the offset: an offset where a wrapped line breaks
    // belongs to the line that follows.
    auto after = std::upper_bound(all.begin(), all.end(), offset,
                                  [](int32 value, const Line& line) { return value < line.start; });
    return std::max(int32(after - all.begin()) - 1, int32(0));
}

// The argument is ignored, as all lines share one font. Rounding up keeps the distance between
// lines a whole number of pixels.
float BTextView::LineHeight(int32) const
{
    font_height fh;
    GetFontHeight(&fh);
    return std::ceil(fh.ascent + fh.descent + fh.leading);
}

float BTextView::TextHeight(int32 start_line, int32 end_line) const
{
    int32 count = CountLines();
    // Both line numbers are inclusive. The clamp needs a count of at least one, which LayOut
    // guarantees.
    start_line = std::clamp(start_line, int32(0), count - 1);
    end_line = std::clamp(end_line, int32(0), count - 1);
    if (end_line < start_line)
        return 0;
    return float(end_line - start_line + 1) * LineHeight();
}

float BTextView::LineWidth(int32 line) const
{
    const std::vector<Line>& all = Lines();
    if (line < 0 || line >= int32(all.size()))
        return 0;
    return WidthOf(all[size_t(line)].start, all[size_t(line)].end);
}

BPoint BTextView::PointAt(int32 offset, float* height) const
{
    offset = std::clamp(offset, int32(0), TextLength());
    int32 line = LineAt(offset);
    const Line& l = Lines()[size_t(line)];
    if (height != nullptr)
        *height = LineHeight();
    // The result is the top left of the caret in view coordinates, with the horizontal scrolling
    // already taken off.
    return BPoint(text_rect.left - scroll_x + WidthOf(l.start, std::min(offset, l.end)),
                  text_rect.top + float(line) * LineHeight());
}

int32 BTextView::OffsetAt(BPoint point) const
{
    const std::vector<Line>& all = Lines();
    // Points above the text count as the first line and points below it as the last, so a drag may
    // leave the view.
    int32 line = int32(std::floor((point.y - text_rect.top) / LineHeight()));
    line = std::clamp(line, int32(0), int32(all.size()) - 1);
    const Line& l = all[size_t(line)];
    // A wrapped line's end is the next line's start: stop before it, on this line.
    int32 last = l.end;
    if (line + 1 < int32(all.size()) && all[size_t(line + 1)].start == l.end && l.end > l.start)
        last = PreviousOffset(l.end);
    float x = point.x - (text_rect.left - scroll_x);
    if (x <= 0 || last <= l.start)
        return l.start;
    if (WidthOf(l.start, last) <= x)
        return last;
    // Widths grow with the prefix: search for the last boundary left of x, so a click in a long
    // line (a pasted path) costs a few measurements, not one per character.
    int32 fits = l.start;
    // The same search as in LayOut: fits is at or left of x, beyond is right of it, and both stay
    // on character boundaries.
    int32 beyond = last;
    while (true) {
        int32 mid = fits + (beyond - fits) / 2;
        while (mid > fits && IsContinuationByte(text[size_t(mid)]))
            mid--;
        if (mid <= fits)
            mid = NextOffset(fits);
        if (mid >= beyond)
            break;
        if (WidthOf(l.start, mid) <= x)
            fits = mid;
        else
            beyond = mid;
    }
    // The nearer of the two boundaries around x.
    int32 next = NextOffset(fits);
    float left = WidthOf(l.start, fits);
    float right = WidthOf(l.start, next);
    // With boundaries at 10 and 18 the middle is 14: x = 13 gives the left one, x = 14 the right
    // one.
    return x < (left + right) / 2 ? fits : next;
}

void BTextView::ScrollToCaret()
{
    // Only a view that does not wrap can have lines wider than its text rectangle.
    if (word_wrap) {
        scroll_x = 0;
        return;
    }
    float width = text_rect.Width() + 1;
    int32 line = LineAt(caret);
    const Line& l = Lines()[size_t(line)];
    float x = WidthOf(l.start, caret);
    // Scrolls just far enough to put the caret in the last column. With a width of 100 and the
    // caret at 130, scroll_x becomes 31 and the caret is drawn at 99.
    if (x - scroll_x > width - 1)
        scroll_x = x - width + 1;
    else if (x < scroll_x)
        scroll_x = x;
    scroll_x = std::max(scroll_x, 0.0f);
}

// Drawing

bool BTextView::CaretShows() const
{
    return editable && IsFocus() && anchor == caret && Window() != nullptr && Window()->IsActive();
}

void BTextView::Draw(BRect)
{
    // Text is drawn against the low colour, so when it differs from the view colour the whole
    // background is filled with it first.
    if (LowColor() != ViewColor())
        FillRect(Bounds(), B_SOLID_LOW);
    font_height fh;
    GetFontHeight(&fh);
    const std::vector<Line>& all = Lines();
    float line_height = LineHeight();
    float left = text_rect.left - scroll_x;
    int32 start, end;
    GetSelection(&start, &end);
    bool show_selection = start != end && IsFocus();
    rgb_color high = HighColor();
    rgb_color low = LowColor();
    for (size_t i = 0; i < all.size(); i++) {
        const Line& l = all[i];
        float top = text_rect.top + float(i) * line_height;
        // Lines run downwards, so the first one below the view ends the loop, while those above it
        // are only skipped.
        if (top > Bounds().bottom)
            break;
        if (top + line_height < Bounds().top)
            continue;
        // The start may equal the line's end, so a selected line break alone still shows: in
        // "ab\ncd" the selection 2-3 paints only the 4 pixels after "ab".
        if (show_selection && start <= l.end && end > l.start) {
            float x0 = left + WidthOf(l.start, std::max(start, l.start));
            // A selected line break shows as a little room at the end of the line.
            float x1 = left + WidthOf(l.start, std::min(end, l.end)) + (end > l.end ? 4 : 0);
            if (x1 > x0) {
                SetHighColor(kSelectionColor);
                FillRect(BRect(std::floor(x0), top, std::ceil(x1) - 1, top + line_height - 1));
                SetHighColor(high);
            }
        }
        if (l.end > l.start) {
            SetLowColor(show_selection ? kSelectionColor : low);
            DrawString(text.data() + l.start, l.end - l.start,
                       BPoint(std::floor(left), top + std::ceil(fh.ascent)));
            SetLowColor(low);
        }
    }
    if (CaretShows()) {
        float height;
        BPoint at = PointAt(caret, &height);
        float x = std::floor(at.x);
        StrokeLine(BPoint(x, at.y), BPoint(x, at.y + height - 1));
    }
}

// Input

uint32 BTextView::CurrentModifiers() const
{
    // The modifiers come from the message the window is handling; without one, no key counts as
    // held.
    int32 mods = 0;
    if (Window() != nullptr && Window()->CurrentMessage() != nullptr)
        Window()->CurrentMessage()->FindInt32("modifiers", &mods);
    return uint32(mods);
}

void BTextView::KeyDown(const char* bytes, int32 num_bytes)
{
    if (num_bytes <= 0 || (!editable && !selectable)) {
        BView::KeyDown(bytes, num_bytes);
        return;
    }
    uint32 mods = CurrentModifiers();
    bool shift = (mods & B_SHIFT_KEY) != 0;
    if (mods & B_COMMAND_KEY) {
        // A key of several bytes becomes 0 and falls to the default, and tolower lets the
        // shortcuts work with capitals too.
        switch (num_bytes == 1 ? tolower(static_cast<unsigned char>(bytes[0])) : 0) {
        case 'a':
            SelectAll();
            return;
        case 'c':
            Copy();
            return;
        case 'x':
            Cut();
            return;
        case 'v':
            Paste();
            return;
        default:
            BView::KeyDown(bytes, num_bytes);
            return;
        }
    }
    int32 start, end;
    GetSelection(&start, &end);
    bool vertical = false;
    switch (num_bytes == 1 ? bytes[0] : 0) {
    case B_LEFT_ARROW:
        // Without shift, an arrow key first collapses a selection to its near end instead of
        // moving on from the caret.
        SetCaret(start != end && !shift ? start : PreviousOffset(caret), shift);
        break;
    case B_RIGHT_ARROW:
        SetCaret(start != end && !shift ? end : NextOffset(caret), shift);
        break;
    case B_UP_ARROW:
    case B_DOWN_ARROW: {
        vertical = true;
        int32 line = LineAt(caret) + (bytes[0] == B_UP_ARROW ? -1 : 1);
        // The column is kept over a run of up and down keys. From x = 80 through a line only 20
        // wide, the caret stops at that line's end but returns to about 80 on the next long one.
        // It is stored after SetCaret; a negative value means none is kept.
        float x = caret_x >= 0 ? caret_x : PointAt(caret).x;
        if (line < 0)
            SetCaret(0, shift);
        else if (line >= CountLines())
            SetCaret(TextLength(), shift);
        else
            SetCaret(OffsetAt(BPoint(x, text_rect.top + (float(line) + 0.5f) * LineHeight())), shift);
        caret_x = x;
        break;
    }
    case B_HOME:
        SetCaret(Lines()[size_t(LineAt(caret))].start, shift);
        break;
    case B_END: {
        int32 line = LineAt(caret);
        // The end of a wrapped line is where the caret stands before the break.
        SetCaret(OffsetAt(BPoint(1e9f, text_rect.top + (float(line) + 0.5f) * LineHeight())), shift);
        break;
    }
    case B_BACKSPACE:
        // In a read-only view the key is swallowed, not passed on.
        if (!editable)
            break;
        if (start != end)
            DeleteText(start, end);
        else if (caret > 0)
            DeleteText(PreviousOffset(caret), caret);
        break;
    case B_DELETE:
        if (!editable)
            break;
        if (start != end)
            DeleteText(start, end);
        else if (caret < TextLength())
            DeleteText(caret, NextOffset(caret));
        break;
    case B_ENTER:
        if (editable)
            ReplaceSelection("\n", 1);
        break;
    // These keys are not text, so they go to the base class. The early return also leaves the
    // remembered column alone.
    case B_TAB:
    case B_ESCAPE:
    case B_INSERT:
    case B_PAGE_UP:
    case B_PAGE_DOWN:
    case B_FUNCTION_KEY:
        BView::KeyDown(bytes, num_bytes);
        return;
    default:
        // Characters of several bytes arrive here as well, since the switch sees them as 0. The
        // unsigned comparison lets their lead byte pass as text, while control bytes go to the
        // base class.
        if (editable && static_cast<unsigned char>(bytes[0]) >= 0x20)
            ReplaceSelection(bytes, num_bytes);
        else
            BView::KeyDown(bytes, num_bytes);
        break;
    }
    if (!vertical)
        caret_x = -1;
}

void BTextView::MouseDown(BPoint where)
{
    if (!editable && !selectable) {
        BView::MouseDown(where);
        return;
    }
    MakeFocus(true);
    int32 clicks = 1;
    if (Window() != nullptr && Window()->CurrentMessage() != nullptr)
        Window()->CurrentMessage()->FindInt32("clicks", &clicks);
    int32 offset = OffsetAt(where);
    if (clicks == 2 && selectable) {
        // A double click selects the word under the pointer.
        int32 start = offset;
        int32 end = offset;
        // Going byte by byte does not split a character, because all bytes beyond ASCII count as
        // part of a word.
        while (start > 0 && IsWordByte(text[size_t(start - 1)]))
            start--;
        while (end < TextLength() && IsWordByte(text[size_t(end)]))
            end++;
        Select(start, end);
        return;
    }
    if (clicks >= 3 && selectable) {
        // Selects one line as laid out, so in wrapped text this is a single row and not the
        // paragraph; a newline after it is not included.
        const Line& l = Lines()[size_t(LineAt(offset))];
        Select(l.start, l.end);
        return;
    }
    // A shift-click keeps the anchor and extends the selection to the click. A drag then extends
    // from the same anchor while tracking is set.
    SetCaret(offset, (CurrentModifiers() & B_SHIFT_KEY) != 0);
    tracking = selectable;
    caret_x = -1;
}

void BTextView::MouseMoved(BPoint where, uint32 transit, const BMessage* drag_message)
{
    if (!tracking) {
        BView::MouseMoved(where, transit, drag_message);
        return;
    }
    int32 buttons = 1;
    if (Window() != nullptr && Window()->CurrentMessage() != nullptr)
        Window()->CurrentMessage()->FindInt32("buttons", &buttons);
    // The button is already up, so the drag ends without moving the caret.
    if (buttons == 0) {
        tracking = false;
        return;
    }
    int32 offset = OffsetAt(where);
    // Moves within the same character cause no redraw.
    if (offset != caret)
        SetCaret(offset, true);
}

void BTextView::MouseUp(BPoint where)
{
    if (tracking) {
        tracking = false;
        int32 offset = OffsetAt(where);
        if (offset != caret)
            SetCaret(offset, true);
        return;
    }
    BView::MouseUp(where);
}

void BTextView::MakeFocus(bool focus)
{
    if (focus == IsFocus())
        return;
    BView::MakeFocus(focus);
    // A drag does not outlive the focus, so later pointer moves leave the selection alone.
    if (!focus)
        tracking = false;
    Invalidate();
}

void BTextView::WindowActivated(bool)
{
    Invalidate(); // the caret shows only in the active window
}

// The text rectangle does not follow the frame; the view's owner or a subclass sets it with
// SetTextRect.
void BTextView::FrameResized(float, float)
{
    Invalidate();
}

// Clipboard

void BTextView::Copy()
{
    int32 start, end;
    GetSelection(&start, &end);
    // An empty selection leaves the clipboard as it was. Copying needs no editable view.
    if (start == end || DisplayServer::Get() == nullptr)
        return;
    DisplayServer::Get()->SetClipboard(text.substr(size_t(start), size_t(end - start)));
}

void BTextView::Cut()
{
    if (!editable)
        return;
    // Copy must come first, as Delete removes the text it reads.
    Copy();
    Delete();
}

void BTextView::Paste()
{
    if (!editable || DisplayServer::Get() == nullptr)
        return;
    // An empty clipboard leaves the selection in place. Other text goes through InsertText, where
    // the text control's override turns "a\nb" into "a b".
    std::string pasted = DisplayServer::Get()->GetClipboard();
    if (!pasted.empty())
        ReplaceSelection(pasted.data(), int32(pasted.size()));
}
