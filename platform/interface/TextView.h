#pragma once

#include "platform/interface/View.h"

#include <string>
#include <vector>

// A view that shows and edits UTF-8 text: lines split at '\n' and, with word wrap on, broken at
// spaces to fit the text rectangle. It draws in its high colour on its low colour.
//
// Offsets count bytes and always fall on character boundaries: the caret steps over a whole
// UTF-8 sequence (and over stray bytes one at a time, so text that is not UTF-8 cannot trap it).
// An editable view takes typing, Backspace and Delete, the cursor keys, Home and End, Shift for
// extending the selection, Command+A/C/X/V, and the mouse for placing the caret and selecting.
// Copy and paste go through the desktop's clipboard.
//
// Like every view, it is used in its window's thread with the window locked.
class BTextView : public BView {
public:
    BTextView(BRect frame, const char* name, BRect text_rect, uint32 resizing_mode, uint32 flags);
    ~BTextView() override;

    void AttachedToWindow() override;
    void Draw(BRect update_rect) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* drag_message) override;
    void MouseUp(BPoint where) override;
    void KeyDown(const char* bytes, int32 num_bytes) override;
    void MakeFocus(bool focus = true) override;
    void WindowActivated(bool active) override;
    void FrameResized(float new_width, float new_height) override;

    // The text. SetText replaces it and puts the caret at its end.
    void SetText(const char* text);
    void SetText(const char* text, int32 length);
    const char* Text() const { return text.c_str(); }
    int32 TextLength() const { return int32(text.size()); }
    // Inserts at the caret (replacing the selection) or at an offset, as typing would.
    void Insert(const char* text);
    void Insert(int32 offset, const char* text, int32 length);
    // Deletes the selection, or the bytes [start, end).
    void Delete();
    void Delete(int32 start, int32 end);

    void SetTextRect(BRect rect);
    BRect TextRect() const { return text_rect; }
    void MakeEditable(bool editable = true);
    bool IsEditable() const { return editable; }
    void MakeSelectable(bool selectable = true);
    bool IsSelectable() const { return selectable; }
    void SetWordWrap(bool wrap);
    bool DoesWordWrap() const { return word_wrap; }

    // The font and colour of the whole text (this view keeps one style). mode is ignored: every
    // field of the font is taken. Either may be null.
    void SetFontAndColor(const BFont* font, uint32 mode = 0, const rgb_color* color = nullptr);

    // Selection and caret. The caret is the selection's moving end.
    void Select(int32 start, int32 end);
    void SelectAll() { Select(0, TextLength()); }
    void GetSelection(int32* start, int32* end) const;
    int32 CaretOffset() const { return caret; }

    // Lines as laid out now.
    int32 CountLines() const;
    int32 CurrentLine() const { return LineAt(caret); }
    int32 LineAt(int32 offset) const;
    // The height of the lines start_line to end_line, both included and clamped to the text.
    float TextHeight(int32 start_line, int32 end_line) const;
    float LineHeight(int32 line = 0) const;
    float LineWidth(int32 line = 0) const;
    // The offset nearest a point, and the point (left, top of its line) of an offset, in the
    // view's coordinates.
    int32 OffsetAt(BPoint point) const;
    BPoint PointAt(int32 offset, float* height = nullptr) const;

    void Copy();
    void Cut();
    void Paste();

protected:
    // Every change of the text goes through these two, so a subclass sees each edit.
    virtual void InsertText(const char* text, int32 length, int32 offset);
    virtual void DeleteText(int32 from_offset, int32 to_offset);

private:
    struct Line {
        int32 start;
        int32 end; // past the line's last byte, before its '\n'
    };

    const std::vector<Line>& Lines() const;
    void LayOut() const;
    float WidthOf(int32 start, int32 end) const;
    int32 NextOffset(int32 offset) const;
    int32 PreviousOffset(int32 offset) const;
    void SetCaret(int32 offset, bool extend);
    void ReplaceSelection(const char* bytes, int32 length);
    void ScrollToCaret();
    bool CaretShows() const;
    uint32 CurrentModifiers() const;

    std::string text;
    BRect text_rect;
    bool editable = true;
    bool selectable = true;
    bool word_wrap = true;
    int32 anchor = 0;   // the selection's fixed end
    int32 caret = 0;    // its moving end
    float caret_x = -1; // where up and down aim, kept while they repeat; -1: at the caret
    float scroll_x = 0; // how far a line that does not wrap is scrolled to keep the caret in sight
    bool tracking = false;

    // The layout, made again when the text, the font or the width changes.
    mutable std::vector<Line> lines;
    mutable bool layout_valid = false;
    mutable BFont layout_font;
    mutable float layout_width = -1;
};
