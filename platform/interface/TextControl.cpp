#include "platform/interface/TextControl.h"

#include "platform/app/Message.h"
#include "platform/interface/TextView.h"
#include "platform/interface/Window.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr float kBevel = 2;           // the field's sunken frame: two lines on each side
constexpr float kHorizontalInset = 3; // between that frame and the text
constexpr float kVerticalInset = 2;
constexpr float kLabelLeft = 3;
constexpr rgb_color kFieldColor = {255, 255, 255, 255};
constexpr rgb_color kDisabledFieldColor = {232, 232, 232, 255};

float TextLineHeight(const BView* view)
{
    font_height fh;
    view->GetFontHeight(&fh);
    return std::ceil(fh.ascent + fh.descent + fh.leading);
}

} // namespace

// The control's field: a one-line text view that tells the control of each edit, commits on
// Enter and when it loses the focus.
class TextControlEditor : public BTextView {
public:
    TextControlEditor(BTextControl* owner, BRect frame)
        : BTextView(frame, "_input_", TextRectFor(frame), B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_WILL_DRAW)
        , owner(owner)
    {
        SetWordWrap(false);
    }

    static BRect TextRectFor(BRect frame)
    {
        return BRect(kHorizontalInset, kVerticalInset, frame.Width() - kHorizontalInset,
                     frame.Height() - kVerticalInset);
    }

    void KeyDown(const char* bytes, int32 num_bytes) override
    {
        if (num_bytes == 1 && bytes[0] == B_ENTER) {
            if (IsEditable())
                owner->Commit();
            SelectAll();
            return;
        }
        BTextView::KeyDown(bytes, num_bytes);
    }

    void MakeFocus(bool focus) override
    {
        bool had = IsFocus();
        BTextView::MakeFocus(focus);
        if (had == IsFocus())
            return;
        owner->Invalidate(); // the focus mark is the field's frame, which the control draws
        if (!focus && owner->modified)
            owner->Commit();
    }

    void WindowActivated(bool active) override
    {
        BTextView::WindowActivated(active);
        owner->Invalidate(); // the focus mark shows only in the active window
    }

    void FrameResized(float, float) override { SetTextRect(TextRectFor(Bounds())); }

protected:
    void InsertText(const char* bytes, int32 length, int32 offset) override
    {
        // One line only: line breaks and other control characters that are pasted in become spaces.
        std::string line(bytes, size_t(length));
        for (char& c : line) {
            if (static_cast<unsigned char>(c) < 0x20)
                c = ' ';
        }
        BTextView::InsertText(line.data(), length, offset);
        owner->Edited();
    }

    void DeleteText(int32 from, int32 to) override
    {
        int32 before = TextLength();
        BTextView::DeleteText(from, to);
        if (TextLength() != before)
            owner->Edited();
    }

private:
    BTextControl* owner; // the parent, which outlives its child
};

BTextControl::BTextControl(BRect frame, const char* name, const char* label, const char* initial_text,
                           BMessage* message, uint32 resizing_mode, uint32 flags)
    : BControl(frame, name, label, message, resizing_mode, flags)
{
    // The height comes from the font: one line of text inside the field's frame and insets.
    float height = TextLineHeight(this) + 2 * (kBevel + kVerticalInset);
    ResizeTo(Bounds().Width(), height - 1);
    divider = Label()[0] != '\0' ? std::floor((Bounds().Width() + 1) / 2) : 0;
    BRect field = FieldFrame().InsetByCopy(kBevel, kBevel);
    editor = new TextControlEditor(this, field);
    editor->SetText(initial_text);
    editor->Select(0, 0);
    AddChild(editor);
}

BTextControl::~BTextControl() = default;

BRect BTextControl::FieldFrame() const
{
    BRect b = Bounds();
    return BRect(b.left + divider, b.top, b.right, b.bottom);
}

void BTextControl::LayOutField()
{
    BRect field = FieldFrame().InsetByCopy(kBevel, kBevel);
    editor->MoveTo(field.LeftTop());
    editor->ResizeTo(field.Width(), field.Height());
    editor->SetTextRect(TextControlEditor::TextRectFor(editor->Bounds()));
    Invalidate();
}

void BTextControl::AttachedToWindow()
{
    BControl::AttachedToWindow();
    rgb_color field = IsEnabled() ? kFieldColor : kDisabledFieldColor;
    editor->SetViewColor(field);
    editor->SetLowColor(field);
}

void BTextControl::Draw(BRect)
{
    font_height fh;
    GetFontHeight(&fh);
    // The label's baseline is the field's.
    float baseline = kBevel + kVerticalInset + std::ceil(fh.ascent);
    if (Label()[0] != '\0') {
        SetHighColor(IsEnabled() ? make_color(0, 0, 0) : kDisabledText);
        DrawString(Label(), BPoint(kLabelLeft, baseline));
    }
    BRect r = FieldFrame();
    if (editor->IsFocus() && Window() != nullptr && Window()->IsActive()) {
        // The focus mark: the field framed in the focus colour.
        SetHighColor(kFocusMark);
        StrokeRect(r);
        StrokeRect(r.InsetByCopy(1, 1));
        return;
    }
    // Sunken: shadow above and to the left, light below and to the right, a dark line inside.
    SetHighColor(kShadow);
    StrokeLine(r.LeftBottom(), r.LeftTop());
    StrokeLine(r.LeftTop(), r.RightTop());
    SetHighColor(kLight);
    StrokeLine(r.RightTop() + BPoint(0, 1), r.RightBottom());
    StrokeLine(r.RightBottom(), r.LeftBottom() + BPoint(1, 0));
    r.InsetBy(1, 1);
    SetHighColor(kDarkShadow);
    StrokeLine(r.LeftBottom(), r.LeftTop());
    StrokeLine(r.LeftTop(), r.RightTop());
    SetHighColor(ViewColor());
    StrokeLine(r.RightTop() + BPoint(0, 1), r.RightBottom());
    StrokeLine(r.RightBottom(), r.LeftBottom() + BPoint(1, 0));
}

void BTextControl::MouseDown(BPoint)
{
    // A click on the label or the frame goes to the field.
    if (IsEnabled())
        editor->MakeFocus(true);
}

void BTextControl::MakeFocus(bool focus)
{
    if (!focus) {
        if (editor->IsFocus())
            editor->MakeFocus(false);
        return;
    }
    if (!IsEnabled())
        return;
    editor->MakeFocus(true);
    editor->SelectAll();
}

void BTextControl::FrameResized(float, float)
{
    LayOutField();
}

void BTextControl::SetEnabled(bool enabled)
{
    if (enabled == IsEnabled())
        return;
    BControl::SetEnabled(enabled);
    editor->MakeEditable(enabled);
    editor->MakeSelectable(enabled);
    rgb_color field = enabled ? kFieldColor : kDisabledFieldColor;
    editor->SetViewColor(field);
    editor->SetLowColor(field);
    if (!enabled && editor->IsFocus())
        editor->MakeFocus(false);
    editor->Invalidate();
}

void BTextControl::GetPreferredSize(float* width, float* height)
{
    if (width != nullptr)
        *width = std::ceil(divider + editor->StringWidth(Text()) + 2 * (kBevel + kHorizontalInset)) + 1;
    if (height != nullptr)
        *height = Bounds().Height();
}

void BTextControl::SetText(const char* text)
{
    editor->SetText(text);
    modified = false;
    if (editor->IsFocus())
        editor->SelectAll();
}

const char* BTextControl::Text() const
{
    return editor->Text();
}

BTextView* BTextControl::TextView() const
{
    return editor;
}

void BTextControl::SetDivider(float x)
{
    divider = std::clamp(std::floor(x), 0.0f, Bounds().Width());
    LayOutField();
}

void BTextControl::SetModificationMessage(BMessage* message)
{
    modification_message.reset(message);
}

void BTextControl::Edited()
{
    modified = true;
    if (modification_message != nullptr)
        (void)Invoke(modification_message.get());
}

void BTextControl::Commit()
{
    modified = false;
    (void)Invoke();
}
