#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/interface/TextView.h"
#include "platform/interface/Window.h"
#include "platform/support/Autolock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Environment : public testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(DisplayServer::StartHeadless(1024, 768), B_OK); }
    void TearDown() override { DisplayServer::Stop(); }
};

testing::Environment* const environment = testing::AddGlobalTestEnvironment(new Environment);

HeadlessBackend* Screen()
{
    return DisplayServer::Get()->Headless();
}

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

} // namespace
