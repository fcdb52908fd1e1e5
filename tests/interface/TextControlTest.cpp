#include "platform/interface/TextControl.h"

#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/interface/CheckBox.h"
#include "platform/interface/TextView.h"
#include "platform/interface/Window.h"
#include "platform/support/Autolock.h"

#include "tests/HeadlessEnvironment.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new HeadlessEnvironment(1024, 768));

constexpr BPoint kWindowOrigin(100, 100);

// A shown window at (100, 100), 300 x 200 pixels, closed at the end of the scope.
struct TestWindow {
    TestWindow()
        : window(
            new BWindow(BRect(kWindowOrigin.x, kWindowOrigin.y, kWindowOrigin.x + 299, kWindowOrigin.y + 199),
                        "test", B_TITLED_WINDOW, B_NOT_RESIZABLE))
    {
    }
    ~TestWindow()
    {
        if (window->Lock())
            window->Quit();
    }
    void Show()
    {
        window->Show();
        EXPECT_EQ(BWindow::WaitForIdle(), B_OK);
    }
    // Keys typed one after another, each with the same modifiers.
    void Type(const std::vector<std::string>& keys, uint32 modifiers = 0)
    {
        for (const std::string& key : keys)
            Screen()->InjectKeyDown(key, 0, modifiers);
        EXPECT_EQ(BWindow::WaitForIdle(), B_OK);
    }
    void Click(BPoint in_window, uint32 modifiers = 0)
    {
        Screen()->InjectClick(kWindowOrigin + in_window, kDisplayPrimaryButton, modifiers);
        EXPECT_EQ(BWindow::WaitForIdle(), B_OK);
    }
    BWindow* window;
};

const std::string kLeft(1, char(B_LEFT_ARROW));
const std::string kRight(1, char(B_RIGHT_ARROW));
const std::string kUp(1, char(B_UP_ARROW));
const std::string kDown(1, char(B_DOWN_ARROW));
const std::string kHome(1, char(B_HOME));
const std::string kEnd(1, char(B_END));
const std::string kBackspace(1, char(B_BACKSPACE));
const std::string kDelete(1, char(B_DELETE));
const std::string kEnter(1, char(B_ENTER));
const std::string kTab(1, char(B_TAB));

// A text view filling the window, focused, holding `text`.
struct EditorWindow : TestWindow {
    explicit EditorWindow(const char* text)
    {
        view =
            new BTextView(BRect(0, 0, 299, 199), "editor", BRect(4, 4, 295, 195), B_FOLLOW_ALL, B_WILL_DRAW);
        view->SetText(text);
        window->AddChild(view);
        view->MakeFocus(true);
        Show();
    }
    std::string Text()
    {
        BAutolock lock(window);
        return view->Text();
    }
    std::pair<int32, int32> Selection()
    {
        BAutolock lock(window);
        int32 start, end;
        view->GetSelection(&start, &end);
        return {start, end};
    }
    BTextView* view;
};

// Text: "añ€𝄞b" is a, two-byte ñ, three-byte €, four-byte 𝄞, b.
const char* const kMixed = "a\xc3\xb1\xe2\x82\xac\xf0\x9d\x84\x9e"
                           "b";

struct EditCase {
    const char* name;
    const char* initial; // the caret starts at its end
    std::vector<std::string> keys;
    uint32 modifiers;
    const char* expected;
};

const EditCase kEditCases[] = {
    {"TypingAppends", "ab", {"c", "d"}, 0, "abcd"},
    {"TypingBeyondAscii", "", {"\xc3\xa9", "\xe2\x82\xac"}, 0, "\xc3\xa9\xe2\x82\xac"},
    {"BackspaceTakesWholeCharacters", kMixed, {kBackspace, kBackspace, kBackspace}, 0, "a\xc3\xb1"},
    {"LeftStepsOverSequences",
     kMixed,
     {kLeft, kLeft, kLeft, "X"},
     0,
     "a\xc3\xb1X\xe2\x82\xac\xf0\x9d\x84\x9e"
     "b"},
    {"DeleteAfterHome",
     kMixed,
     {kHome, kRight, kDelete, kDelete},
     0,
     "a\xf0\x9d\x84\x9e"
     "b"},
    {"EndAfterHome", "abc", {kHome, kEnd, "d"}, 0, "abcd"},
    {"BackspaceAtStartDoesNothing", "abc", {kHome, kBackspace}, 0, "abc"},
    {"DeleteAtEndDoesNothing", "abc", {kDelete}, 0, "abc"},
    {"ShiftLeftSelectsAndBackspaceDeletesIt", "hello", {kLeft, kLeft}, B_SHIFT_KEY, "hel"},
    {"EnterBreaksTheLine", "ab", {kLeft, kEnter}, 0, "a\nb"},
    {"StrayContinuationBytesStepOneByOne", "a\x80\x80", {kBackspace, kLeft, "X"}, 0, "aX\x80"},
    {"UpAndDownKeepTheColumn", "abc\nxyz", {kUp, "1", kDown, "2"}, 0, "abc1\nxyz2"},
    {"HomeAndEndWorkOnTheCurrentLine", "abc\nxyz", {kHome, "1", kUp, kEnd, "2"}, 0, "abc2\n1xyz"},
};

class TextViewEditing : public testing::TestWithParam<EditCase> {};

TEST_P(TextViewEditing, KeysChangeTheText)
{
    const EditCase& c = GetParam();
    EditorWindow w(c.initial);
    w.Type(c.keys, c.modifiers);
    // The Shift cases select with their keys, then delete the selection.
    if (c.modifiers & B_SHIFT_KEY)
        w.Type({kBackspace});
    EXPECT_EQ(w.Text(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, TextViewEditing, testing::ValuesIn(kEditCases),
                         [](const testing::TestParamInfo<EditCase>& info) { return info.param.name; });

TEST(TextView, ShiftArrowsExtendAndArrowsCollapseTheSelection)
{
    EditorWindow w(kMixed); // 11 bytes: a(0) ñ(1) €(3) 𝄞(6) b(10)
    w.Type({kLeft, kLeft}, B_SHIFT_KEY);
    EXPECT_EQ(w.Selection(), std::make_pair(int32(6), int32(11)));
    w.Type({kLeft});
    EXPECT_EQ(w.Selection(), std::make_pair(int32(6), int32(6)));
    w.Type({kRight, kRight}, B_SHIFT_KEY);
    EXPECT_EQ(w.Selection(), std::make_pair(int32(6), int32(11)));
    w.Type({kRight});
    EXPECT_EQ(w.Selection(), std::make_pair(int32(11), int32(11)));
    w.Type({kHome});
    w.Type({kEnd}, B_SHIFT_KEY);
    EXPECT_EQ(w.Selection(), std::make_pair(int32(0), int32(11)));
}

TEST(TextView, CopyCutAndPasteGoThroughTheDesktopClipboard)
{
    EditorWindow w("one two");
    w.Type({kLeft, kLeft, kLeft}, B_SHIFT_KEY);
    w.Type({"c"}, B_COMMAND_KEY);
    EXPECT_EQ(DisplayServer::Get()->GetClipboard(), "two");
    w.Type({kHome});
    w.Type({"v"}, B_COMMAND_KEY);
    EXPECT_EQ(w.Text(), "twoone two");
    w.Type({"a"}, B_COMMAND_KEY);
    w.Type({"x"}, B_COMMAND_KEY);
    EXPECT_EQ(w.Text(), "");
    EXPECT_EQ(DisplayServer::Get()->GetClipboard(), "twoone two");

    // What another program put there pastes as it is, UTF-8 included.
    DisplayServer::Get()->SetClipboard("\xe2\x82\xac 5");
    w.Type({"v"}, B_COMMAND_KEY);
    EXPECT_EQ(w.Text(), "\xe2\x82\xac 5");
}

TEST(TextView, ANotEditableViewSelectsAndCopiesButKeepsItsText)
{
    EditorWindow w("fixed");
    {
        BAutolock lock(w.window);
        w.view->MakeEditable(false);
    }
    w.Type({"x", kBackspace, kDelete, kEnter});
    w.Type({"v"}, B_COMMAND_KEY);
    EXPECT_EQ(w.Text(), "fixed");
    w.Type({"a"}, B_COMMAND_KEY);
    w.Type({"c"}, B_COMMAND_KEY);
    EXPECT_EQ(DisplayServer::Get()->GetClipboard(), "fixed");
}

TEST(TextView, ClickPlacesTheCaretAndDragSelects)
{
    EditorWindow w("abcdef");
    float a_to_c;
    float line_top;
    {
        BAutolock lock(w.window);
        a_to_c = w.view->PointAt(2).x;
        line_top = w.view->PointAt(0).y;
    }
    // A click just right of the boundary between b and c puts the caret there.
    w.Click(BPoint(a_to_c + 1, line_top + 5));
    EXPECT_EQ(w.Selection(), std::make_pair(int32(2), int32(2)));
    w.Type({"X"});
    EXPECT_EQ(w.Text(), "abXcdef");

    float x_from, x_to;
    {
        BAutolock lock(w.window);
        x_from = w.view->PointAt(1).x;
        x_to = w.view->PointAt(5).x;
    }
    Screen()->InjectMouseDown(kWindowOrigin + BPoint(x_from, line_top + 5), kDisplayPrimaryButton);
    Screen()->InjectMouseMoved(kWindowOrigin + BPoint((x_from + x_to) / 2, line_top + 5));
    Screen()->InjectMouseMoved(kWindowOrigin + BPoint(x_to, line_top + 5));
    Screen()->InjectMouseUp(kWindowOrigin + BPoint(x_to, line_top + 5), kDisplayPrimaryButton);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_EQ(w.Selection(), std::make_pair(int32(1), int32(5)));
    w.Type({kBackspace});
    EXPECT_EQ(w.Text(), "aef");
}

TEST(TextView, LinesSplitAtNewlinesAndWrapAtSpaces)
{
    TestWindow w;
    BTextView* view =
        new BTextView(BRect(0, 0, 99, 199), "wrap", BRect(0, 0, 99, 199), B_FOLLOW_NONE, B_WILL_DRAW);
    w.window->AddChild(view);
    view->SetText("first\nsecond\n");
    EXPECT_EQ(view->CountLines(), 3); // the text's last line is empty
    EXPECT_FLOAT_EQ(view->TextHeight(0, 2), 3 * view->LineHeight());
    EXPECT_FLOAT_EQ(view->TextHeight(0, 100), 3 * view->LineHeight()); // clamped to the text
    EXPECT_FLOAT_EQ(view->LineWidth(0), view->StringWidth("first"));
    EXPECT_FLOAT_EQ(view->LineWidth(2), 0);

    // Words that do not fit go to the next line; every line but the last fits the 100 pixels.
    std::string words = "the quick brown fox jumps over the lazy dog and keeps on running";
    view->SetText(words.c_str());
    int32 wrapped = view->CountLines();
    EXPECT_GT(wrapped, 2);
    for (int32 line = 0; line < wrapped; line++)
        EXPECT_LE(view->LineWidth(line) - view->StringWidth(" "), 100) << "line " << line;
    // Each break falls after a space, so no word is cut.
    for (int32 line = 1; line < wrapped; line++) {
        int32 start = view->OffsetAt(BPoint(-100, float(line) * view->LineHeight() + 1));
        EXPECT_EQ(view->LineAt(start), line);
        EXPECT_EQ(words[size_t(start - 1)], ' ') << "line " << line;
    }
    view->SetWordWrap(false);
    EXPECT_EQ(view->CountLines(), 1);
    // One word wider than the view is broken between characters.
    view->SetWordWrap(true);
    view->SetText("mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm");
    EXPECT_GT(view->CountLines(), 1);
    EXPECT_LE(view->LineWidth(0), 100);
    w.window->Unlock();
}

TEST(TextView, PointsAndOffsetsAgreeOnEveryCharacterBoundary)
{
    TestWindow w;
    BTextView* view =
        new BTextView(BRect(0, 0, 299, 199), "map", BRect(3, 2, 296, 197), B_FOLLOW_NONE, B_WILL_DRAW);
    w.window->AddChild(view);
    view->SetWordWrap(false);
    // A long line of mixed widths and byte lengths, and a second line.
    std::string line;
    for (int i = 0; i < 40; i++)
        line += "i\xc3\xb1W\xe2\x82\xac ";
    view->SetText((line + "\nend").c_str());
    std::vector<int32> boundaries;
    for (int32 offset = 0; offset <= int32(line.size()); offset++) {
        if (offset == int32(line.size()) || (static_cast<unsigned char>(line[size_t(offset)]) & 0xc0) != 0x80)
            boundaries.push_back(offset);
    }
    for (int32 offset : boundaries) {
        BPoint at = view->PointAt(offset);
        EXPECT_EQ(view->OffsetAt(at + BPoint(0.5f, 1)), offset) << "offset " << offset;
    }
    // Left of the text, right of a line's end and below the last line.
    EXPECT_EQ(view->OffsetAt(BPoint(-50, 1)), 0);
    EXPECT_EQ(view->OffsetAt(BPoint(1e6f, 3)), int32(line.size()));
    EXPECT_EQ(view->OffsetAt(BPoint(1e6f, 1000)), view->TextLength());
    w.window->Unlock();
}

TEST(TextView, DrawsItsTextInTheHighColourOnTheLowColour)
{
    TestWindow w;
    BTextView* view =
        new BTextView(BRect(0, 0, 299, 199), "draw", BRect(2, 2, 297, 197), B_FOLLOW_NONE, B_WILL_DRAW);
    view->SetViewColor(255, 255, 255);
    view->SetLowColor(255, 255, 255);
    view->SetHighColor(200, 0, 0);
    view->SetText("MMMM\nMMMM");
    w.window->AddChild(view);
    w.Show();
    WindowPixels pixels;
    ASSERT_TRUE(Screen()->ReadPixels(w.window->WindowId(), &pixels));
    float line_height;
    {
        BAutolock lock(w.window);
        line_height = view->LineHeight();
    }
    auto reddish_in_rows = [&](int32 top, int32 bottom) {
        int32 count = 0;
        for (int32 y = top; y < bottom; y++)
            for (int32 x = 0; x < pixels.width; x++) {
                uint32 p = pixels.pixels[size_t(y * pixels.width + x)];
                if (((p >> 16) & 0xff) > 150 && ((p >> 8) & 0xff) < 100)
                    count++;
            }
        return count;
    };
    // Both lines show red ink, nothing below them does.
    EXPECT_GT(reddish_in_rows(2, 2 + int32(line_height)), 20);
    EXPECT_GT(reddish_in_rows(2 + int32(line_height), 2 + 2 * int32(line_height)), 20);
    EXPECT_EQ(reddish_in_rows(2 + 2 * int32(line_height) + 2, pixels.height), 0);
}

// A window that records the control messages it gets, with the text or value of their source then.
class RecordingWindow : public BWindow {
public:
    RecordingWindow()
        : BWindow(BRect(kWindowOrigin.x, kWindowOrigin.y, kWindowOrigin.x + 299, kWindowOrigin.y + 199),
                  "record", B_TITLED_WINDOW, B_NOT_RESIZABLE)
    {
    }
    struct Heard {
        uint32 what;
        std::string text;
    };
    void MessageReceived(BMessage* message) override
    {
        BControl* source = nullptr;
        if (message->FindPointer("source", reinterpret_cast<void**>(&source)) != B_OK) {
            BWindow::MessageReceived(message);
            return;
        }
        // A text control's text as it is when the message arrives; a control's value as it was sent.
        std::string what;
        int32 value = 0;
        if (BTextControl* text = dynamic_cast<BTextControl*>(source); text != nullptr)
            what = text->Text();
        else if (message->FindInt32("be:value", &value) == B_OK)
            what = std::to_string(value);
        std::lock_guard<std::mutex> guard(mutex);
        heard.push_back({message->what, what});
    }
    std::vector<Heard> Take()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return std::exchange(heard, {});
    }

private:
    std::mutex mutex;
    std::vector<Heard> heard;
};

bool operator==(const RecordingWindow::Heard& a, const RecordingWindow::Heard& b)
{
    return a.what == b.what && a.text == b.text;
}

void PrintTo(const RecordingWindow::Heard& h, std::ostream* os)
{
    const char code[] = {char(h.what >> 24), char(h.what >> 16), char(h.what >> 8), char(h.what), '\0'};
    *os << "{" << code << ", \"" << h.text << "\"}";
}

// Two text controls and a check box, one below the other, with the first one focused.
struct FormWindow {
    FormWindow()
        : window(new RecordingWindow)
    {
        first = new BTextControl(BRect(10, 10, 200, 30), "first", "First", "12", new BMessage('FRST'));
        second = new BTextControl(BRect(10, 40, 200, 60), "second", "Second", "", new BMessage('SCND'));
        box = new BCheckBox(BRect(10, 70, 200, 90), "box", "Tick me", new BMessage('TICK'));
        window->AddChild(first);
        window->AddChild(second);
        window->AddChild(box);
        first->MakeFocus(true);
        window->Show();
        EXPECT_EQ(BWindow::WaitForIdle(), B_OK);
    }
    ~FormWindow()
    {
        if (window->Lock())
            window->Quit();
    }
    void Type(const std::vector<std::string>& keys, uint32 modifiers = 0)
    {
        for (const std::string& key : keys)
            Screen()->InjectKeyDown(key, 0, modifiers);
        EXPECT_EQ(BWindow::WaitForIdle(), B_OK);
    }
    void Click(BView* view, BPoint in_view)
    {
        BPoint at;
        {
            BAutolock lock(window);
            at = view->ConvertToScreen(in_view);
        }
        Screen()->InjectClick(at);
        EXPECT_EQ(BWindow::WaitForIdle(), B_OK);
    }
    BView* Focus()
    {
        BAutolock lock(window);
        return window->CurrentFocus();
    }
    std::string TextOf(BTextControl* control)
    {
        BAutolock lock(window);
        return control->Text();
    }
    RecordingWindow* window;
    BTextControl* first;
    BTextControl* second;
    BCheckBox* box;
};

using Heard = RecordingWindow::Heard;

TEST(TextControl, EnterCommitsTheTextEveryTime)
{
    FormWindow w;
    w.Type({kEnd, "3", kEnter});
    EXPECT_EQ(w.window->Take(), (std::vector<Heard>{{'FRST', "123"}}));
    // Enter selected the text, so typing replaces it; Enter without a change commits again.
    w.Type({"7", kEnter, kEnter});
    EXPECT_EQ(w.window->Take(), (std::vector<Heard>{{'FRST', "7"}, {'FRST', "7"}}));
}

TEST(TextControl, LosingTheFocusCommitsOnlyAnEdit)
{
    FormWindow w;
    // Tab away without an edit: nothing.
    w.Type({kTab});
    EXPECT_EQ(w.Focus(), w.second->TextView());
    EXPECT_TRUE(w.window->Take().empty());
    // An edit, then a click into the other field.
    w.Type({"x", "y"});
    w.Click(w.first->TextView(), BPoint(5, 5));
    EXPECT_EQ(w.Focus(), w.first->TextView());
    EXPECT_EQ(w.window->Take(), (std::vector<Heard>{{'SCND', "xy"}}));
    // The click put the caret before the text. An edit committed by Enter is not committed again
    // when the focus goes.
    w.Type({"1", kEnter, kTab});
    EXPECT_EQ(w.window->Take(), (std::vector<Heard>{{'FRST', "112"}}));
    // Text set by the program is no edit.
    {
        BAutolock lock(w.window);
        w.second->SetText("set");
    }
    w.Type({kTab});
    EXPECT_TRUE(w.window->Take().empty());
    // Backspace and Delete are edits too.
    EXPECT_EQ(w.Focus(), w.box);
    w.Type({kTab, kTab, kEnd, kBackspace, kTab});
    EXPECT_EQ(w.window->Take(), (std::vector<Heard>{{'SCND', "se"}}));
}

TEST(TextControl, ModificationMessageComesWithEveryChange)
{
    FormWindow w;
    {
        BAutolock lock(w.window);
        w.first->SetModificationMessage(new BMessage('MODF'));
    }
    w.Type({kEnd, "a", kBackspace, kEnter});
    std::vector<uint32> codes;
    for (const Heard& heard : w.window->Take())
        codes.push_back(heard.what);
    EXPECT_EQ(codes, (std::vector<uint32>{'MODF', 'MODF', 'FRST'}));
}

TEST(TextControl, StaysOneLineAndTakesItsHeightFromItsFont)
{
    FormWindow w;
    DisplayServer::Get()->SetClipboard("a\nb\tc");
    w.Type({"v"}, B_COMMAND_KEY);
    EXPECT_EQ(w.TextOf(w.first), "a b c"); // over the text, which was selected when it took the focus

    BAutolock lock(w.window);
    BTextControl tall(BRect(0, 0, 190, 300), "tall", "Tall", "", nullptr);
    BTextControl flat(BRect(0, 0, 190, 2), "flat", "Flat", "", nullptr);
    EXPECT_EQ(tall.Bounds().Height(), flat.Bounds().Height());
    EXPECT_EQ(tall.Bounds().Width(), 190);
    // One line of text with a little room above and below.
    EXPECT_GT(tall.Bounds().Height(), tall.TextView()->LineHeight());
    EXPECT_LT(tall.Bounds().Height(), 2 * tall.TextView()->LineHeight());
    EXPECT_GT(tall.Divider(), 0);
    BTextControl unlabelled(BRect(0, 0, 190, 20), "plain", nullptr, "", nullptr);
    EXPECT_EQ(unlabelled.Divider(), 0);
}

TEST(TextControl, TheFocusedFieldShowsTheFocusMark)
{
    FormWindow w;
    auto focus_marks = [&](BView* view) {
        WindowPixels pixels;
        EXPECT_TRUE(Screen()->ReadPixels(w.window->WindowId(), &pixels));
        BRect frame;
        {
            BAutolock lock(w.window);
            frame = view->ConvertToWindow(view->Bounds());
        }
        int32 count = 0;
        for (int32 y = int32(frame.top); y <= int32(frame.bottom); y++)
            for (int32 x = int32(frame.left); x <= int32(frame.right); x++)
                if ((pixels.pixels[size_t(y * pixels.width + x)] & 0xffffff) == 0x0000e5)
                    count++;
        return count;
    };
    EXPECT_GT(focus_marks(w.first), 50);
    EXPECT_EQ(focus_marks(w.second), 0);
    w.Type({kTab});
    EXPECT_EQ(focus_marks(w.first), 0);
    EXPECT_GT(focus_marks(w.second), 50);
    w.Type({kTab});
    EXPECT_EQ(focus_marks(w.second), 0);
    EXPECT_GT(focus_marks(w.box), 0); // the line under the check box's label
}

TEST(CheckBox, AClickOrSpaceTogglesItAndInvokes)
{
    FormWindow w;
    w.Click(w.box, BPoint(5, 10));
    EXPECT_EQ(w.window->Take(), (std::vector<Heard>{{'TICK', "1"}}));
    w.Click(w.box, BPoint(60, 10)); // on the label
    EXPECT_EQ(w.window->Take(), (std::vector<Heard>{{'TICK', "0"}}));
    // Space toggles it once it has the focus; in a text field a space is just typed.
    w.Type({" "});
    EXPECT_EQ(w.TextOf(w.first), " ");
    w.Type({kTab, kTab, " ", " "});
    EXPECT_EQ(w.Focus(), w.box);
    EXPECT_EQ(w.window->Take(), (std::vector<Heard>{{'FRST', " "}, {'TICK', "1"}, {'TICK', "0"}}));
    // A press that is dragged off the box before it goes up changes nothing.
    BPoint inside, outside;
    {
        BAutolock lock(w.window);
        inside = w.box->ConvertToScreen(BPoint(5, 10));
        outside = w.box->ConvertToScreen(BPoint(5, 60));
    }
    Screen()->InjectMouseDown(inside, kDisplayPrimaryButton);
    Screen()->InjectMouseMoved(outside);
    Screen()->InjectMouseUp(outside, kDisplayPrimaryButton);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_TRUE(w.window->Take().empty());
    BAutolock lock(w.window);
    EXPECT_EQ(w.box->Value(), B_CONTROL_OFF);
}

TEST(Navigation, TabAndShiftTabCycleThroughTheNavigableViews)
{
    TestWindow w;
    BView* plain = new BView(BRect(0, 0, 50, 10), "plain", B_FOLLOW_NONE, B_WILL_DRAW | B_NAVIGABLE);
    BView* group = new BView(BRect(0, 20, 299, 199), "group", B_FOLLOW_NONE, B_WILL_DRAW);
    BTextControl* text = new BTextControl(BRect(0, 0, 190, 20), "text", "Text", "abc", nullptr);
    BView* inert = new BView(BRect(0, 30, 50, 40), "inert", B_FOLLOW_NONE, B_WILL_DRAW);
    BCheckBox* box = new BCheckBox(BRect(0, 50, 190, 70), "box", "Box", nullptr);
    BTextControl* disabled = new BTextControl(BRect(0, 80, 190, 100), "disabled", "Off", "", nullptr);
    BView* hidden = new BView(BRect(0, 110, 50, 120), "hidden", B_FOLLOW_NONE, B_WILL_DRAW | B_NAVIGABLE);
    w.window->AddChild(plain);
    w.window->AddChild(group);
    group->AddChild(text);
    group->AddChild(inert);
    group->AddChild(box);
    group->AddChild(disabled);
    group->AddChild(hidden);
    disabled->SetEnabled(false);
    hidden->Hide();
    w.Show();
    auto focus = [&] {
        BAutolock lock(w.window);
        return w.window->CurrentFocus();
    };
    // With nothing focused, Tab starts at the first view and Shift+Tab at the last.
    w.Type({kTab});
    EXPECT_EQ(focus(), plain);
    w.Type({kTab});
    EXPECT_EQ(focus(), text->TextView());
    {
        // A text control reached by Tab has its text selected, ready to be typed over.
        BAutolock lock(w.window);
        int32 start, end;
        text->TextView()->GetSelection(&start, &end);
        EXPECT_EQ(std::make_pair(start, end), std::make_pair(int32(0), int32(3)));
    }
    w.Type({kTab});
    EXPECT_EQ(focus(), box);
    w.Type({kTab});
    EXPECT_EQ(focus(), plain);
    w.Type({kTab}, B_SHIFT_KEY);
    EXPECT_EQ(focus(), box);
    w.Type({kTab}, B_SHIFT_KEY);
    EXPECT_EQ(focus(), text->TextView());
    // Command+Tab is not navigation.
    w.Type({kTab}, B_COMMAND_KEY);
    EXPECT_EQ(focus(), text->TextView());
}

} // namespace
