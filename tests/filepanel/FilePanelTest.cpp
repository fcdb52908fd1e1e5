// The folder chooser on the headless display: what it lists, how the keyboard and the mouse move
// through it, what choosing sends, and how it copes with folders it cannot read.

#include "platform/storage/FilePanel.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/display/TextRenderer.h"
#include "platform/interface/Button.h"
#include "platform/interface/Font.h"
#include "platform/interface/StringView.h"
#include "platform/interface/TextControl.h"
#include "platform/interface/Window.h"
#include "platform/storage/FolderListing.h"
#include "platform/storage/Node.h"
#include "platform/storage/PanelListView.h"
#include "platform/support/Autolock.h"

#include "tests/AppThread.h"
#include "tests/HeadlessEnvironment.h"
#include "tests/RecordingApp.h"
#include "tests/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// For code that runs in the child of a death test. The parent sees only the child's exit status
// and stderr, so a failed check prints its condition and leaves with 1, which ExitedWithCode(0)
// turns into a failure in the parent. The do/while (0) makes it one statement, fit for an if
// without braces.
#define CHECK(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition);                          \
            _exit(1);                                                                                        \
        }                                                                                                    \
    } while (0)

// The home folder and the headless display, once for the whole program.
class Environment : public testing::Environment {
public:
    // Runs again in the child of each death test here, because the "threadsafe" style starts the
    // program anew. The child thus has a home folder and a display server of its own.
    void SetUp() override
    {
        // Comes before any panel exists: "~" typed into a panel, and a panel given no start
        // folder, are expected to lead here.
        setenv("HOME", home.Path().c_str(), 1);
        ASSERT_EQ(DisplayServer::StartHeadless(1280, 1024), B_OK);
    }
    void TearDown() override { DisplayServer::Stop(); }
    // Lives as long as the environment object, not just as long as SetUp, so tests can compare
    // against its path through the global pointer below.
    TempDir home;
};

// Registered while globals are initialised, since GoogleTest wants its environments before
// RUN_ALL_TESTS. GoogleTest owns the object from here on; the pointer is kept only to reach `home`
// and must not be deleted.
Environment* environment = static_cast<Environment*>(testing::AddGlobalTestEnvironment(new Environment));

// The ASSERTs leave only this helper. The calling test is marked as failed but runs on.
void MakeFolder(const std::string& path, mode_t mode = 0755)
{
    ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
    // mkdir takes the umask's bits away from the mode: 0755 under a umask of 077 would give 0700.
    // chmod does not look at the umask.
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path; // whatever the umask
}

// Makes an empty file. One that exists already is opened and left as it is, for neither O_EXCL nor
// O_TRUNC is given.
void MakeFile(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << path;
    close(fd);
}

// A child process of a death test ends with _exit, past every destructor: it clears away the
// folders it made itself.
void RemoveFolders(std::initializer_list<std::string> paths)
{
    for (const std::string& path : paths) {
        std::error_code ignored;
        // The overload with an error code reports a failure there instead of throwing, so one
        // folder that cannot be removed does not keep the next ones from being tried. A path that
        // is already gone is no error.
        std::filesystem::remove_all(path, ignored);
    }
}

// Reads the first CountShown() entries. That works because hidden entries are sorted behind the
// others: in MixedFolder 5 of the 7 folders count as shown, and they are entries 0 to 4.
std::vector<std::string> Labels(const FolderListing& listing, bool show_hidden)
{
    std::vector<std::string> labels;
    for (int32 i = 0; i < listing.CountShown(show_hidden); i++)
        labels.push_back(listing.Entries()[size_t(i)].label);
    return labels;
}

// A folder with a mix of what a home folder holds.
class MixedFolder {
public:
    // The numbers the tests below rely on: 5 visible folders (the link "tunes" is one), 2 hidden
    // ones, and 3 visible files (the link "note link" is one), so 5, 7 or 8 rows depending on what
    // is asked for. Adding an entry here changes row numbers and counts in many tests.
    MixedFolder()
    {
        MakeFolder(root / "photos");
        MakeFolder(root / "Music");
        MakeFolder(root / "Photos 2024");
        MakeFolder(root / "archive");
        MakeFolder(root / ".cache");
        MakeFolder(root / ".Config");
        MakeFile(root / "notes.txt");
        MakeFile(root / "Zebra.jpg");
        symlink((root / "Music").c_str(), (root / "tunes").c_str());         // a link to a folder
        symlink((root / "notes.txt").c_str(), (root / "note link").c_str()); // a link to a file
        // Points at a path that does not exist, so there is nothing to tell whether it is a file
        // or a folder.
        symlink((root / "nowhere").c_str(), (root / "dangling").c_str());
    }
    TempDir root;
};

TEST(FolderListing, FoldersSortWithoutRegardToCaseAndHiddenOnesComeLast)
{
    MixedFolder folder;
    FolderListing listing;
    ASSERT_EQ(listing.Read(folder.root.Path(), B_DIRECTORY_NODE), B_OK);
    // The mixed capitals tell the orders apart: sorted by bytes, "Music" and "Photos 2024" would
    // come before "archive". "photos" precedes "Photos 2024" because, case aside, it is the
    // beginning of it.
    EXPECT_EQ(Labels(listing, false),
              (std::vector<std::string>{"archive", "Music", "photos", "Photos 2024", "tunes"}));
    // The hidden names are sorted without regard to case among themselves too: ".cache" is before
    // ".Config" by its "a", though the capital C is the smaller byte.
    EXPECT_EQ(Labels(listing, true), (std::vector<std::string>{"archive", "Music", "photos", "Photos 2024",
                                                               "tunes", ".cache", ".Config"}));
    for (const ListedEntry& entry : listing.Entries()) {
        EXPECT_TRUE(entry.directory) << entry.name;
        EXPECT_EQ(entry.hidden, entry.name[0] == '.') << entry.name;
    }

    // With files: links count as what they point at, and a dangling link is left out.
    ASSERT_EQ(listing.Read(folder.root.Path(), B_DIRECTORY_NODE | B_FILE_NODE), B_OK);
    // "note link" comes before "notes.txt" because a space sorts before "s".
    EXPECT_EQ(Labels(listing, false),
              (std::vector<std::string>{"archive", "Music", "note link", "notes.txt", "photos", "Photos 2024",
                                        "tunes", "Zebra.jpg"}));
    // Entry 2 is "note link" and entry 6 is "tunes": both are symbolic links, and each is marked
    // by what it points at.
    EXPECT_FALSE(listing.Entries()[2].directory);
    EXPECT_TRUE(listing.Entries()[6].directory);
}

TEST(FolderListing, AFilterHasTheLastWordOnEachEntry)
{
    // Keeps folders whose names do not start with "p", and records what it was shown.
    class NoP : public BRefFilter {
    public:
        // Writes one line for each entry offered, such as "tunes application/x-vnd.Be-directory
        // dir". " no node" is added only when the node is unusable, so the plain lines expected
        // below also show that every node was good. Returning false drops the entry from the
        // listing.
        bool Filter(const entry_ref* ref, BNode* node, struct stat* st, const char* filetype) override
        {
            seen.push_back(std::string(ref->Name()) + " " + filetype
                           + (S_ISDIR(st->st_mode) ? " dir" : " file")
                           + (node->InitCheck() == B_OK ? "" : " no node"));
            return ref->Name()[0] != 'p' && ref->Name()[0] != 'P';
        }
        std::vector<std::string> seen;
    };
    MixedFolder folder;
    NoP filter;
    FolderListing listing;
    ASSERT_EQ(listing.Read(folder.root.Path(), B_DIRECTORY_NODE | B_FILE_NODE, &filter), B_OK);
    // Ten entries were offered and eight remain; "photos" and "Photos 2024" are the two refused.
    EXPECT_EQ(Labels(listing, true), (std::vector<std::string>{"archive", "Music", "note link", "notes.txt",
                                                               "tunes", "Zebra.jpg", ".cache", ".Config"}));
    // Sorted so that the test does not depend on the order in which the entries are offered. This
    // is byte order, unlike the listing's own, which is why ".Config" is now before ".cache".
    // "dangling" is missing from the lines: it is left out before the filter is asked.
    std::sort(filter.seen.begin(), filter.seen.end());
    EXPECT_EQ(filter.seen,
              (std::vector<std::string>{
                  ".Config application/x-vnd.Be-directory dir", ".cache application/x-vnd.Be-directory dir",
                  "Music application/x-vnd.Be-directory dir",
                  "Photos 2024 application/x-vnd.Be-directory dir", "Zebra.jpg application/octet-stream file",
                  "archive application/x-vnd.Be-directory dir", "note link application/octet-stream file",
                  "notes.txt application/octet-stream file", "photos application/x-vnd.Be-directory dir",
                  "tunes application/x-vnd.Be-directory dir", // a link, told as what it names
              }));
}

// The expected numbers are positions in the sorted listing: archive 0, Music 1, photos 2, Photos
// 2024 3, tunes 4, .cache 5, .Config 6.
TEST(FolderListing, TypedLettersFindTheFirstMatchingName)
{
    MixedFolder folder;
    FolderListing listing;
    ASSERT_EQ(listing.Read(folder.root.Path(), B_DIRECTORY_NODE), B_OK);
    struct Case {
        const char* typed;
        bool show_hidden;
        int32 expected;
    };
    // A name must really begin with the typed text. "mz" belongs between "Music" and "photos", yet
    // gives -1 and not the next name. Empty text gives -1 as well, although it is a prefix of
    // every name.
    const Case cases[] = {
        {"p", false, 2},                                             // "photos", before "Photos 2024"
        {"PHOTOS ", false, 3},                                       // case aside, the space counts
        {"m", false, 1},       {"mz", false, -1}, {"zz", false, -1}, // past the last name
        {".c", false, -1},                                           // hidden ones are not shown
        {".c", true, 5},       {".co", true, 6},  {"", false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listing.FindPrefix(c.typed, c.show_hidden), c.expected) << '"' << c.typed << '"';
}

TEST(FolderListing, AFolderThatCannotBeReadGivesItsStatus)
{
    TempDir root;
    FolderListing listing;
    EXPECT_EQ(listing.Read(root / "missing", B_DIRECTORY_NODE), B_ENTRY_NOT_FOUND);
    MakeFile(root / "file");
    // A path that exists but is a file has a status of its own, so a caller can tell it from a
    // missing one.
    EXPECT_EQ(listing.Read(root / "file", B_DIRECTORY_NODE), B_NOT_A_DIRECTORY);
    EXPECT_TRUE(listing.Entries().empty());
}

// An entry has two strings: `name`, the bytes the file system knows and the only ones that open
// the folder, and `label`, valid UTF-8 for drawing.
TEST(FolderListing, ANameThatIsNotUtf8ShowsReplacementsButKeepsItsBytes)
{
    TempDir root;
    const std::string name = "caf\xe9 \xff"; // Latin-1, as an old camera card may name it
    MakeFolder(root / name);
    FolderListing listing;
    ASSERT_EQ(listing.Read(root.Path(), B_DIRECTORY_NODE), B_OK);
    ASSERT_EQ(listing.Entries().size(), 1u);
    EXPECT_EQ(listing.Entries()[0].name, name);
    // Each of the two bad bytes becomes U+FFFD, which is EF BF BD in UTF-8. The 6 bytes of the
    // name make a label of 3 + 3 + 1 + 3 = 10.
    EXPECT_EQ(listing.Entries()[0].label, "caf\xef\xbf\xbd \xef\xbf\xbd");
    EXPECT_EQ(listing.FindPrefix("CAF", false), 0);
}

// Fitted() returns the name itself if it fits, or else its longest prefix, cut between characters,
// with an ellipsis after it. The name here mixes characters of one, two and three bytes, so cuts
// at arbitrary bytes would show.
TEST(PanelListView, ALongNameIsCutAtACharacterToFit)
{
    BFont font(be_plain_font);
    const std::string short_name = "Holiday";
    EXPECT_EQ(PanelListView::Fitted(font, short_name, 200), short_name);
    const std::string long_name = "Sommerferien am Fjord \xe2\x80\x93 \xc3\x85lesund, \xc3\x86r\xc3\xb8 & "
                                  "S\xc3\xb8ndervig; \xe5\xa4\x8f\xe3\x81\xae\xe6\xb5\xb7";
    const float whole = font.StringWidth(long_name.c_str());
    // The limit counts as fitting: a name exactly as wide as the space is not cut.
    EXPECT_EQ(PanelListView::Fitted(font, long_name, whole), long_name);
    // From a single unit too narrow down to 5, where there may be no room for even one letter.
    for (float width : {whole - 1, whole * 0.5f, whole * 0.2f, 5.0f}) {
        std::string fitted = PanelListView::Fitted(font, long_name, width);
        // The ellipsis U+2026 takes 3 bytes (E2 80 A6), so a cut name has at least that many, and
        // what stands before them is the part kept.
        ASSERT_GE(fitted.size(), 3u);
        EXPECT_EQ(fitted.substr(fitted.size() - 3), "\xe2\x80\xa6") << width;
        std::string kept = fitted.substr(0, fitted.size() - 3);
        EXPECT_EQ(long_name.compare(0, kept.size(), kept), 0) << "a prefix of the name";
        EXPECT_EQ(TextRenderer::ValidUtf8(kept), kept) << "cut between characters, at " << width;
        // With nothing kept, the ellipsis is returned alone even if it is wider than the space, so
        // the width is checked only when some of the name is left.
        if (!kept.empty()) {
            EXPECT_LE(font.StringWidth(fitted.c_str()), width);
        }
        // One more character would not have fitted.
        std::string longer = long_name.substr(0, kept.size() + 1);
        // Grows by one byte until the text ends on a whole character. If the next character is C3
        // 85, the first step leaves a lone C3, which ValidUtf8 would replace, and the second
        // completes it. The loop ends within the name, because a cut name has at least one
        // character left over.
        while (TextRenderer::ValidUtf8(longer) != longer)
            longer = long_name.substr(0, longer.size() + 1);
        EXPECT_GT(font.StringWidth((longer + "\xe2\x80\xa6").c_str()), width) << width;
    }
}

class FilePanelTest : public testing::Test {
protected:
    // A plain fork copies only the calling thread, and a panel needs the threads of the
    // application and its window. In this style the child executes the program anew and runs the
    // one test from its start, so it has all its threads, and temporary folders of its own.
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    void SetUp() override
    {
        BApplication::SetLaunchArguments({});
        runner = std::make_unique<AppThread<RecordingApp>>();
        app = runner->Get();
    }

    // A panel held by a test body is a local there and is destroyed before this runs, while the
    // application is still alive. `app` must not be used after the reset.
    void TearDown() override
    {
        runner.reset(); // quits the application and waits for it
    }

    // A folder panel as the program makes it, showing the folder.
    std::unique_ptr<BFilePanel> OpenPanel(const std::string& folder, bool hide_when_done = true,
                                          bool multiple = false)
    {
        // The panel is given no target; the tests below find its 'SDIR' message arriving at the
        // application.
        entry_ref start(folder.c_str());
        auto panel = std::make_unique<BFilePanel>(B_OPEN_PANEL, nullptr, &start, B_DIRECTORY_NODE, multiple,
                                                  new BMessage('SDIR'), nullptr, false, hide_when_done);
        panel->Show();
        // Waits until the panel has dealt with being shown, so callers can look at its rows at
        // once. It is an EXPECT because an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(BWindow::WaitForIdle(), B_OK);
        return panel;
    }

    // Takes no lock itself: the caller holds the window's lock for as long as it uses the list.
    // The result is null if there is no such view or it is of another type.
    static PanelListView* List(BFilePanel* panel)
    {
        return dynamic_cast<PanelListView*>(panel->Window()->FindView("folder list"));
    }

    static std::string Directory(BFilePanel* panel)
    {
        entry_ref ref;
        panel->GetPanelDirectory(&ref);
        return ref.Path();
    }

    // Gives an empty string when no row is selected, which the tests use to check exactly that.
    // The name is copied into the result before the lock is released.
    static std::string SelectedName(BFilePanel* panel)
    {
        BAutolock lock(panel->Window());
        PanelListView* list = List(panel);
        const ListedEntry* entry = list->EntryAt(list->CurrentSelection());
        return entry != nullptr ? entry->name : std::string();
    }

    static std::string StatusText(BFilePanel* panel)
    {
        BAutolock lock(panel->Window());
        return static_cast<BStringView*>(panel->Window()->FindView("status"))->Text();
    }

    // The middle of a view, or of a row of the list, on the screen.
    static BPoint ScreenPoint(BFilePanel* panel, const char* view_name)
    {
        BAutolock lock(panel->Window());
        BView* view = panel->Window()->FindView(view_name);
        BRect frame = view->ConvertToScreen(view->Bounds());
        return BPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
    }
    static BPoint RowPoint(BFilePanel* panel, int32 row)
    {
        BAutolock lock(panel->Window());
        PanelListView* list = List(panel);
        BRect frame = list->ConvertToScreen(list->RowFrame(row));
        // 40 from the left edge and not the middle of the row, so that it falls on or near the
        // name however wide the list is. The pixel counts below search around this point.
        return BPoint(frame.left + 40, (frame.top + frame.bottom) / 2);
    }

    // Returns once the key has been handled, so its effect can be checked on the next line. The
    // caller must not hold the window's lock, which the window needs to handle the key.
    static void Key(const char* bytes, uint32 modifiers = 0)
    {
        Screen()->InjectKeyDown(bytes, 0, modifiers);
        ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    }

    // Types the text one character a key, as fast as a typist: the keys queue up together.
    static void Type(const std::string& text)
    {
        // Sends one byte a key, so the text has to be ASCII: a longer UTF-8 character would be
        // split over several keys. The only wait is after the last key.
        for (char c : text)
            Screen()->InjectKeyDown(std::string(1, c));
        ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    }

    // Owns the application and the thread it runs on.
    std::unique_ptr<AppThread<RecordingApp>> runner;

    // Borrowed from `runner`, and valid from SetUp to TearDown.
    RecordingApp* app = nullptr;
};

TEST_F(FilePanelTest, ShowsTheFoldersOfItsFolderWithTheButtonsInPlace)
{
    MixedFolder folder;
    auto panel = OpenPanel(folder.root.Path());
    EXPECT_TRUE(panel->IsShowing());
    EXPECT_EQ(Directory(panel.get()), folder.root.Path());
    {
        // Held for this block only, as the keys injected further down need the window free to
        // handle them.
        BAutolock lock(panel->Window());
        BWindow* window = panel->Window();
        PanelListView* list = List(panel.get());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->CountRows(), 5);
        EXPECT_EQ(window->CurrentFocus(), list);
        // The Cancel button is "cancel button" in the first child, left of the default "Open".
        BView* background = window->ChildAt(0);
        BButton* cancel = dynamic_cast<BButton*>(background->FindView("cancel button"));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->Parent(), background);
        EXPECT_STREQ(cancel->Label(), "Cancel");
        BButton* open = window->DefaultButton();
        ASSERT_NE(open, nullptr);
        EXPECT_STREQ(open->Label(), "Open");
        EXPECT_LT(cancel->Frame().right, open->Frame().left);
        EXPECT_EQ(cancel->Frame().top, open->Frame().top);
        // Kept at a fixed distance from the right and bottom edges when the window is resized.
        EXPECT_EQ(cancel->ResizingMode(), uint32(B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM));
        BTextControl* path = dynamic_cast<BTextControl*>(window->FindView("path"));
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(std::string(path->Text()), folder.root.Path());
    }

    // The rows are drawn: the first row's name leaves dark pixels on the white list.
    WindowPixels pixels;
    ASSERT_TRUE(Screen()->ReadPixels(panel->Window()->WindowId(), &pixels));
    // From screen to window coordinates, because ReadPixels gives the window's own pixels with (0,
    // 0) at its top left.
    BPoint row = RowPoint(panel.get(), 0) - panel->Window()->Frame().LeftTop();
    int dark = 0;
    for (int32 x = int32(row.x) - 20; x < int32(row.x) + 60; x++) {
        // Looks at 80 x 13 = 1040 pixels and tests the lowest byte of each, the blue one. A blank
        // white row would count 0; more than 10 is enough to show that text is there, without
        // depending on the exact glyphs.
        for (int32 y = int32(row.y) - 6; y <= int32(row.y) + 6; y++)
            dark += (pixels.At(x, y) & 0xff) < 0x80;
    }
    EXPECT_GT(dark, 10);

    // Tab goes from the list to the buttons below it, Shift+Tab back to the path above it.
    auto focus_in = [&](const char* name) {
        // The focus may be on a child of the named view: a text control hands it to the text view
        // inside it, so the parent is compared as well.
        BAutolock lock(panel->Window());
        BView* focus = panel->Window()->CurrentFocus();
        BView* view = panel->Window()->FindView(name);
        return focus != nullptr && (focus == view || focus->Parent() == view);
    };
    Key("\t");
    EXPECT_TRUE(focus_in("cancel button"));
    Key("\t", B_SHIFT_KEY);
    EXPECT_TRUE(focus_in("folder list"));
    Key("\t", B_SHIFT_KEY);
    EXPECT_TRUE(focus_in("path"));
    Key("\t");
    EXPECT_TRUE(focus_in("folder list"));

    // Command+H shows the hidden folders after the others, and hides them again.
    Key("h", B_COMMAND_KEY);
    {
        BAutolock lock(panel->Window());
        // The 5 from before, with ".cache" and ".Config".
        EXPECT_EQ(List(panel.get())->CountRows(), 7);
    }
    Key("h", B_COMMAND_KEY);
    // Stays locked to the end of the test. It is declared after `panel`, so it is released before
    // the panel is destroyed.
    BAutolock lock(panel->Window());
    EXPECT_EQ(List(panel.get())->CountRows(), 5);
}

TEST_F(FilePanelTest, TheKeyboardMovesTypesOpensGoesBackAndCancels)
{
    MixedFolder folder;
    MakeFolder(folder.root / "photos/2023");
    MakeFolder(folder.root / "photos/2024");
    auto panel = OpenPanel(folder.root.Path());

    // With no row selected yet, Down begins at the top of the list.
    Key("\x1f"); // down: the first row
    EXPECT_EQ(SelectedName(panel.get()), "archive");
    Key("\x1f");
    Key("\x1f");
    EXPECT_EQ(SelectedName(panel.get()), "photos");
    Key("\x1e"); // up
    EXPECT_EQ(SelectedName(panel.get()), "Music");
    Key("\x04"); // End
    EXPECT_EQ(SelectedName(panel.get()), "tunes");
    Key("\x01"); // Home
    EXPECT_EQ(SelectedName(panel.get()), "archive");

    // The first letters of a name select it, without regard to case.
    Type("Photos ");
    // As far as "Photos" the match is "photos", row 2; only the space moves the selection on to
    // row 3.
    EXPECT_EQ(SelectedName(panel.get()), "Photos 2024");
    // Letters soon after go on with the same name ("Photos m" is none); after a pause they start a
    // new one.
    Type("m");
    // Text that matches nothing leaves the selection where it was.
    EXPECT_EQ(SelectedName(panel.get()), "Photos 2024");
    // In microseconds, 1.1 seconds: long enough for the typed text to be forgotten. Without the
    // pause the next letters would be added to "Photos m" and find nothing.
    snooze(1100000);
    Type("mu");
    EXPECT_EQ(SelectedName(panel.get()), "Music");
    Key("\x1f");
    EXPECT_EQ(SelectedName(panel.get()), "photos");

    // Enter opens the selected folder; Backspace goes back up with it selected.
    Key("\n");
    EXPECT_EQ(Directory(panel.get()), folder.root / "photos");
    // A folder just opened has no row selected, so a second Enter would choose that folder itself.
    EXPECT_EQ(SelectedName(panel.get()), "");
    Key("\x08");
    EXPECT_EQ(Directory(panel.get()), folder.root.Path());
    EXPECT_EQ(SelectedName(panel.get()), "photos");

    // Escape is Cancel: the panel hides and nothing is sent.
    Key("\x1b");
    EXPECT_FALSE(panel->IsShowing());
    EXPECT_TRUE(app->Codes().empty());

    // Shown again, it is where it was.
    panel->Show();
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_TRUE(panel->IsShowing());
    EXPECT_EQ(Directory(panel.get()), folder.root.Path());
    EXPECT_EQ(SelectedName(panel.get()), "photos");
}

// Each key must act on the list as the keys before it left it, including a new folder's list,
// though all of them are queued in advance.
TEST_F(FilePanelTest, KeysTypedRightAfterEnterActInTheFolderItOpens)
{
    MixedFolder folder;
    MakeFolder(folder.root / "photos/2023");
    MakeFolder(folder.root / "photos/2024");
    MakeFolder(folder.root / "photos/2024/summer");
    auto panel = OpenPanel(folder.root.Path());
    // A fast typist: every key is queued before the first is handled.
    for (const char* key : {"p", "\n", "2", "0", "2", "4", "\n", "\x1f", "\n"})
        Screen()->InjectKeyDown(key);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    // "p" selects "photos" and Enter opens it. "202" is on "2023" until the "4" moves it to
    // "2024", which Enter opens; Down selects "summer" and the last Enter opens that. The "p" must
    // be forgotten on the way, since no name in "photos" begins with "p2".
    EXPECT_EQ(Directory(panel.get()), folder.root / "photos/2024/summer");
}

TEST_F(FilePanelTest, ShownAgainItListsWhatChangedWhileItWasHidden)
{
    MixedFolder folder;
    auto panel = OpenPanel(folder.root.Path());
    Key("t"); // "tunes", the last row
    Key("\x1b");
    // Made while the panel is hidden, so only showing it again can bring the change into the list.
    ASSERT_EQ(mkdir((folder.root / "Movies").c_str(), 0755), 0);
    // The same folder under a name that sorts last instead of first.
    ASSERT_EQ(rename((folder.root / "archive").c_str(), (folder.root / "zip").c_str()), 0);
    panel->Show();
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    BAutolock lock(panel->Window());
    PanelListView* list = List(panel.get());
    std::vector<std::string> names;
    for (int32 i = 0; i < list->CountRows(); i++)
        names.push_back(list->EntryAt(i)->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Movies", "Music", "photos", "Photos 2024", "tunes", "zip"}));
    EXPECT_EQ(list->EntryAt(list->CurrentSelection())->name, "tunes") << "the selection is kept by name";
}

// Enter has two meanings here: with a row selected it opens that folder, and with none it presses
// the default button, which chooses the folder shown.
TEST_F(FilePanelTest, ChoosingPostsTheFolderWithRefsAndHides)
{
    MixedFolder folder;
    auto panel = OpenPanel(folder.root.Path());

    // Open with a folder selected chooses it.
    Key("m");
    Screen()->InjectClick(ScreenPoint(panel.get(), "default button"));
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_FALSE(panel->IsShowing());
    EXPECT_EQ(app->Codes(), std::vector<uint32>{'SDIR'});
    // The row was only selected, not opened, so the button sends "Music" and not the folder the
    // panel shows.
    EXPECT_EQ(app->Refs().back(), std::vector<std::string>{folder.root / "Music"});

    // With nothing selected, Enter (the default button) chooses the folder shown.
    panel->Show();
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    Key("\x04");
    Key("\n"); // opens "tunes", the link
    EXPECT_EQ(Directory(panel.get()), folder.root / "tunes");
    Key("\n");
    EXPECT_FALSE(panel->IsShowing());
    EXPECT_EQ(app->Codes(), (std::vector<uint32>{'SDIR', 'SDIR'}));
    // The link's own path is sent, not that of "Music", where it leads.
    EXPECT_EQ(app->Refs().back(), std::vector<std::string>{folder.root / "tunes"})
        << "the link, as the user chose it";

    // The close box cancels, as Escape does.
    panel->Show();
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    Screen()->InjectCloseRequest(panel->Window()->WindowId());
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_FALSE(panel->IsShowing());
    // The window outlives its close box: it is only hidden, so the panel can be shown again.
    EXPECT_TRUE(BLooper::IsValid(panel->Window()));
    EXPECT_EQ(app->Codes().size(), 2u);
}

TEST_F(FilePanelTest, APanelThatIsNotHiddenWhenDoneStaysAndTakesSeveralFolders)
{
    MixedFolder folder;
    auto panel = OpenPanel(folder.root.Path(), false, true);
    Screen()->InjectClick(RowPoint(panel.get(), 0));
    // With the Command key a click adds its row to the selection; a plain click would have
    // replaced row 0.
    Screen()->InjectClick(RowPoint(panel.get(), 2), kDisplayPrimaryButton, B_COMMAND_KEY);
    Screen()->InjectClick(ScreenPoint(panel.get(), "default button"));
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_TRUE(panel->IsShowing());
    // Both folders come in one message, not in one each.
    ASSERT_EQ(app->Refs().size(), 1u);
    EXPECT_EQ(app->Refs()[0], (std::vector<std::string>{folder.root / "archive", folder.root / "photos"}));
}

TEST_F(FilePanelTest, ADoubleClickOpensAFolderAndTheParentButtonGoesBack)
{
    MixedFolder folder;
    MakeFolder(folder.root / "archive/old");
    auto panel = OpenPanel(folder.root.Path());
    // The clicks carry their own times, 100000 microseconds apart, so they count as a double click
    // however slowly the test runs.
    bigtime_t t = system_time();
    Screen()->InjectClick(RowPoint(panel.get(), 0), kDisplayPrimaryButton, 0, t);
    Screen()->InjectClick(RowPoint(panel.get(), 0), kDisplayPrimaryButton, 0, t + 100000);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_EQ(Directory(panel.get()), folder.root / "archive");
    {
        BAutolock lock(panel->Window());
        EXPECT_EQ(List(panel.get())->CountRows(), 1);
    }
    Screen()->InjectClick(ScreenPoint(panel.get(), "parent button"));
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_EQ(Directory(panel.get()), folder.root.Path());
    EXPECT_EQ(SelectedName(panel.get()), "archive");
    EXPECT_TRUE(app->Codes().empty());
}

TEST_F(FilePanelTest, ATypedPathIsOpenedAndABadOneExplained)
{
    MixedFolder folder;
    MakeFolder(folder.root / "photos/2023");
    auto panel = OpenPanel(folder.root.Path());
    // Replaces the text of the path field and presses Enter in it. The inner block gives up the
    // lock before Key(), which waits for the window to handle the key.
    auto type = [&](const std::string& text) {
        {
            BAutolock lock(panel->Window());
            BTextControl* path = static_cast<BTextControl*>(panel->Window()->FindView("path"));
            path->MakeFocus(true);
            path->SetText(text.c_str());
        }
        Key("\n");
    };
    // A path without a leading slash is taken from the folder the panel shows.
    type("photos/2023");
    EXPECT_EQ(Directory(panel.get()), folder.root / "photos/2023");
    // The ".." and the slash at the end are resolved, so the panel reports the plain path of
    // "archive".
    type(folder.root / "Music/../archive/");
    EXPECT_EQ(Directory(panel.get()), folder.root / "archive");
    type("~");
    EXPECT_EQ(Directory(panel.get()), environment->home.Path());

    type(folder.root / "nothing here");
    // A path that fails leaves the panel in the folder it had, here still the home folder.
    EXPECT_EQ(Directory(panel.get()), environment->home.Path());
    // The / binds tighter than the +, so the path is put together first and then the text around
    // it.
    EXPECT_EQ(StatusText(panel.get()),
              "Cannot open \"" + folder.root / "nothing here" + "\": No such file or directory");
    type(folder.root / "notes.txt");
    // The path exists, so the reason is worded differently from the one for a missing path.
    EXPECT_EQ(StatusText(panel.get()), "\"" + folder.root / "notes.txt" + "\" is not a folder");
    EXPECT_TRUE(panel->IsShowing());
    EXPECT_TRUE(app->Codes().empty());

    // A good path clears the reason.
    type(folder.root.Path());
    EXPECT_EQ(StatusText(panel.get()), "");
    // From the list: "/" starts a path in the field, typed on without a pause; Command+L takes
    // the field with its text selected, to type over.
    {
        BAutolock lock(panel->Window());
        List(panel.get())->MakeFocus(true);
    }
    // The "/" moves the typing from the list to the field while the rest is already queued. The
    // characters after it must go to the field too, and not search the list.
    Type(folder.root / "photos/2023\n");
    EXPECT_EQ(Directory(panel.get()), folder.root / "photos/2023");
    Key("l", B_COMMAND_KEY);
    Type(folder.root / "Music\n");
    EXPECT_EQ(Directory(panel.get()), folder.root / "Music");
    // "~" begins a path as "/" does, and right after another path has been opened.
    Type("~\n");
    EXPECT_EQ(Directory(panel.get()), environment->home.Path());
}

TEST_F(FilePanelTest, AFolderThatGoesAwayIsExplainedAndThePanelStays)
{
    MixedFolder folder;
    auto panel = OpenPanel(folder.root.Path());
    ASSERT_EQ(rmdir((folder.root / "archive").c_str()), 0);
    // The list still has the row of the removed folder, so it can be selected; the failure comes
    // only on opening it.
    Key("a");
    Key("\n");
    EXPECT_EQ(Directory(panel.get()), folder.root.Path());
    // A folder opened from the list is named by its row alone, a typed one by its whole path.
    EXPECT_EQ(StatusText(panel.get()), "Cannot open \"archive\": No such file or directory");
    EXPECT_TRUE(panel->IsShowing());

    // The folder shown goes while the panel is hidden: shown again, it says so, and works on.
    MakeFolder(folder.root / "gone");
    panel->SetPanelDirectory((folder.root / "gone").c_str());
    Key("\x1b");
    ASSERT_EQ(rmdir((folder.root / "gone").c_str()), 0);
    panel->Show();
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_EQ(StatusText(panel.get()),
              "Cannot open \"" + folder.root / "gone" + "\": No such file or directory");
    // Going up works although the folder shown no longer exists.
    Key("\x08");
    EXPECT_EQ(Directory(panel.get()), folder.root.Path());
}

TEST_F(FilePanelTest, AnUnreadableFolderIsGreyedAndExplained)
{
    // Root reads every folder: the check runs in a child that gives up root first.
    TempDir root;
    ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);
    // Mode 0 shuts out even the owner, but not root.
    MakeFolder(root / "locked", 0);
    MakeFolder(root / "open");
    EXPECT_EXIT(
        {
            RemoveFolders({environment->home.Path()}); // unused here, and root's
            if (geteuid() == 0) {
                // Given to the user the child becomes, so that it can clear them away at the end.
                for (const std::string& path : {root.Path(), root / "locked", root / "open"})
                    CHECK(chown(path.c_str(), 65534, 65534) == 0);
                // The order matters: groups first, then the group ID, then the user ID. Once the
                // user ID is given up, the process may no longer change the other two.
                CHECK(setgroups(0, nullptr) == 0);
                CHECK(setresgid(65534, 65534, 65534) == 0);
                // Sets the real, effective and saved IDs together, so that none of them is still
                // root's and "locked" is really unreadable.
                CHECK(setresuid(65534, 65534, 65534) == 0);
            }
            auto panel = OpenPanel(root.Path());
            {
                BAutolock lock(panel->Window());
                PanelListView* list = List(panel.get());
                CHECK(list->CountRows() == 2);
                CHECK(list->EntryAt(0)->name == "locked" && !list->EntryAt(0)->readable);
                CHECK(list->EntryAt(1)->name == "open" && list->EntryAt(1)->readable);
            }
            // The greyed name: no black pixels in its row, only grey ones.
            WindowPixels pixels;
            CHECK(Screen()->ReadPixels(panel->Window()->WindowId(), &pixels));
            BPoint row = RowPoint(panel.get(), 0) - panel->Window()->Frame().LeftTop();
            int black = 0;
            int grey = 0;
            for (int32 x = int32(row.x) - 20; x < int32(row.x) + 40; x++) {
                for (int32 y = int32(row.y) - 6; y <= int32(row.y) + 6; y++) {
                    // One channel is enough to tell black from grey. Below 0x40 counts as black,
                    // 0x80 to 0xc7 as grey, and the white background as neither.
                    uint32 blue = pixels.At(x, y) & 0xff;
                    black += blue < 0x40;
                    grey += blue >= 0x80 && blue < 0xc8;
                }
            }
            CHECK(black == 0 && grey > 10);

            Screen()->InjectKeyDown("\x1f");
            Screen()->InjectKeyDown("\n");
            CHECK(BWindow::WaitForIdle() == B_OK);
            CHECK(Directory(panel.get()) == root.Path());
            CHECK(StatusText(panel.get()) == "Cannot open \"locked\": Permission denied");
            CHECK(panel->IsShowing());
            // The panel works on.
            Screen()->InjectKeyDown("\x1f");
            Screen()->InjectKeyDown("\n");
            CHECK(BWindow::WaitForIdle() == B_OK);
            CHECK(Directory(panel.get()) == root / "open");
            CHECK(StatusText(panel.get()).empty());
            CHECK(chmod((root / "locked").c_str(), 0755) == 0);
            RemoveFolders({root.Path()});
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
    // In the parent, whose folders are not the child's: "locked" is opened up so that it can be
    // cleared away with the rest.
    chmod((root / "locked").c_str(), 0755);
}

TEST_F(FilePanelTest, ANameThatIsNotUtf8IsShownReplacedAndChosenByItsBytes)
{
    TempDir root;
    const std::string name = "Urlaub \xe4\xf6"; // Latin-1 umlauts
    MakeFolder(root / name);
    MakeFolder(root / (name + "/inner"));
    auto panel = OpenPanel(root.Path());
    Key("\x1f");
    {
        BAutolock lock(panel->Window());
        EXPECT_EQ(List(panel.get())->EntryAt(0)->label, "Urlaub \xef\xbf\xbd\xef\xbf\xbd");
    }
    Key("\n");
    // The folder is opened by its real bytes; the label with its replacements names nothing on the
    // disk.
    EXPECT_EQ(Directory(panel.get()), root / name);
    {
        BAutolock lock(panel->Window());
        BTextControl* path = static_cast<BTextControl*>(panel->Window()->FindView("path"));
        EXPECT_EQ(std::string(path->Text()), root.Path() + "/Urlaub \xef\xbf\xbd\xef\xbf\xbd");
        // Enter in the unedited field stays in the real folder, not one named with replacements.
        path->MakeFocus(true);
    }
    Key("\n");
    EXPECT_EQ(Directory(panel.get()), root / name);
    {
        BAutolock lock(panel->Window());
        List(panel.get())->MakeFocus(true);
    }
    Key("\n"); // nothing selected: choose the folder shown
    ASSERT_EQ(app->Refs().size(), 1u);
    // What is sent is the real name as well, so whoever receives it can open the folder.
    EXPECT_EQ(app->Refs()[0], std::vector<std::string>{root / name});
}

TEST_F(FilePanelTest, TenThousandFoldersAreListedAndReachable)
{
    TempDir root;
    char name[32];
    for (int i = 0; i < 10000; i++) {
        // Capitals alternate with the number, which checks the order at this size. Without regard
        // to case the last name is "Folder 09999"; by bytes every "Folder" would come first and
        // "folder 09998" would be last.
        snprintf(name, sizeof(name), "%s%05d", i % 2 ? "Folder " : "folder ", i);
        ASSERT_EQ(mkdir((root / name).c_str(), 0755), 0);
    }
    auto panel = OpenPanel(root.Path());
    Key("\x04"); // End
    EXPECT_EQ(SelectedName(panel.get()), "Folder 09999");
    Key("\x0b"); // Page Up
    {
        BAutolock lock(panel->Window());
        PanelListView* list = List(panel.get());
        EXPECT_EQ(list->CountRows(), 10000);
        // The selection is in view: the list scrolled with it.
        BRect row = list->RowFrame(list->CurrentSelection());
        // The whole row has to be in view, not just a part of it.
        EXPECT_TRUE(list->Bounds().Contains(row)) << list->Bounds().top << " " << row.top;
        // Near the end of 10000 rows the list has scrolled past 100000, which takes rows more than
        // 10 high.
        EXPECT_GT(list->Bounds().top, 100000);
    }
    Type("folder 0500");
    // Ten names begin with "folder 0500", 05000 to 05009, and the first of them is selected.
    EXPECT_EQ(SelectedName(panel.get()), "folder 05000");
}

TEST_F(FilePanelTest, APanelWithoutAStartFolderOpensHomeThenWhereTheLastOneWas)
{
    // The folder is remembered for the process: a process of its own starts afresh.
    TempDir other;
    // The first panel opens the home folder and is then sent to `other`; the second, given no
    // start, opens there; the third has a start folder, which goes before the remembered one. None
    // of them is shown: the folder is settled when the panel is made. Both temporary folders are
    // the child's own, so it removes them.
    EXPECT_EXIT(
        {
            BFilePanel first(B_OPEN_PANEL, nullptr, nullptr, B_DIRECTORY_NODE, false, nullptr, nullptr, false,
                             true);
            CHECK(Directory(&first) == environment->home.Path());
            first.SetPanelDirectory(other.Path().c_str());
            BFilePanel second(B_OPEN_PANEL, nullptr, nullptr, B_DIRECTORY_NODE, false, nullptr, nullptr,
                              false, true);
            CHECK(Directory(&second) == other.Path());
            // A panel given a start folder opens there.
            entry_ref start(environment->home.Path().c_str());
            BFilePanel third(B_OPEN_PANEL, nullptr, &start, B_DIRECTORY_NODE, false, nullptr, nullptr, false,
                             true);
            CHECK(Directory(&third) == environment->home.Path());
            RemoveFolders({environment->home.Path(), other.Path()});
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(FilePanelTest, AFilePanelListsFilesAndChoosesOneWithADoubleClick)
{
    MixedFolder folder;
    entry_ref start(folder.root.Path().c_str());
    BMessenger target(be_app);
    // No message is given, so the choice arrives as B_REFS_RECEIVED.
    BFilePanel panel(B_OPEN_PANEL, &target, &start, B_FILE_NODE, false, nullptr, nullptr, false, true);
    panel.Show();
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    {
        BAutolock lock(panel.Window());
        // Folders are listed too although only files are asked for, since they are the way to the
        // files: 5 folders and 3 files.
        EXPECT_EQ(List(&panel)->CountRows(), 8);
    }
    // "note" is matched by "note link" first; the "s" moves the selection on to "notes.txt".
    Type("notes");
    bigtime_t t = system_time();
    int32 row;
    {
        BAutolock lock(panel.Window());
        // The row number is fetched under the lock and used after it is released, because the
        // clicks need the window free.
        row = List(&panel)->CurrentSelection();
    }
    Screen()->InjectClick(RowPoint(&panel, row), kDisplayPrimaryButton, 0, t);
    Screen()->InjectClick(RowPoint(&panel, row), kDisplayPrimaryButton, 0, t + 100000);
    ASSERT_EQ(BWindow::WaitForIdle(), B_OK);
    // On a file a double click chooses, where on a folder it opens.
    EXPECT_EQ(app->Codes(), std::vector<uint32>{B_REFS_RECEIVED});
    EXPECT_EQ(app->Refs()[0], std::vector<std::string>{folder.root / "notes.txt"});
    EXPECT_FALSE(panel.IsShowing());
}

} // namespace
