#include "platform/storage/FilePanelWindow.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/display/TextRenderer.h"
#include "platform/interface/Button.h"
#include "platform/interface/ScrollBar.h"
#include "platform/interface/StringView.h"
#include "platform/interface/TextControl.h"
#include "platform/interface/TextView.h"
#include "platform/storage/EntryRef.h"
#include "platform/storage/FindDirectory.h"
#include "platform/storage/FolderListing.h"
#include "platform/storage/PanelListView.h"
#include "platform/storage/Path.h"
#include "platform/support/Errors.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr uint32 kChoose = 'fpOK';
constexpr uint32 kCancel = 'fpCN';
constexpr uint32 kPathTyped = 'fpPT';
constexpr uint32 kToggleHidden = 'fpHD';
constexpr uint32 kEditPath = 'fpEP';

// The window's first size and place; the user may enlarge it and everything follows.
constexpr BRect kFrame(120, 100, 639, 479); // 520 x 380 pixels
constexpr float kMargin = 8;
constexpr float kGap = 10; // between buttons on one line
constexpr rgb_color kListFrame = {96, 96, 96, 255};

// The path with "." and ".." taken out and no doubled or trailing slashes. Lexical: a link in
// the path stays a link, so the folder keeps the name the user gave it.
std::string Normalized(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        std::string part = path.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = slash + 1;
    }
    std::string result;
    for (const std::string& part : parts)
        result += "/" + part;
    return result.empty() ? "/" : result;
}

std::string Joined(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string Leaf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string HomeFolder()
{
    BPath home;
    if (find_directory(B_USER_DIRECTORY, &home) == B_OK && home.Path() != nullptr)
        return home.Path();
    return "/";
}

// The folder panels last showed, for the next panel made without a start folder. One for the
// process, as any thread may make a panel.
struct LastFolder {
    std::mutex mutex;
    std::string path;
};

LastFolder& Last()
{
    static LastFolder last;
    return last;
}

} // namespace

void FilePanelWindow::Remember(const std::string& path)
{
    LastFolder& last = Last();
    std::lock_guard<std::mutex> guard(last.mutex);
    last.path = path;
}

std::string FilePanelWindow::LastDirectory()
{
    LastFolder& last = Last();
    std::lock_guard<std::mutex> guard(last.mutex);
    return last.path;
}

FilePanelWindow::FilePanelWindow(FilePanelSettings new_settings, const std::string& start_directory,
                                 bool modal)
    : BWindow(kFrame, "Open", modal ? B_MODAL_WINDOW : B_TITLED_WINDOW, B_NOT_ZOOMABLE)
    , settings(std::move(new_settings))
{
    const BRect b = Bounds();
    background = new BView(b, "background", B_FOLLOW_ALL_SIDES, 0);
    AddChild(background);

    // The bottom line, from the right: Open (the default button), then Cancel.
    open_button = new BButton(BRect(0, 0, 10, 10), "default button", "Open", new BMessage(kChoose),
                              B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    cancel_button = new BButton(BRect(0, 0, 10, 10), "cancel button", "Cancel", new BMessage(kCancel),
                                B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    float width;
    float height;
    open_button->GetPreferredSize(&width, &height);
    const float button_height = height;
    BRect r(b.right - kMargin - width + 1, b.bottom - kMargin - height + 1, b.right - kMargin,
            b.bottom - kMargin);
    open_button->MoveTo(r.LeftTop());
    open_button->ResizeTo(width - 1, height - 1);
    cancel_button->GetPreferredSize(&width, &height);
    r.right = r.left - kGap;
    r.left = r.right - width + 1;
    cancel_button->MoveTo(r.LeftTop());
    cancel_button->ResizeTo(width - 1, height - 1);

    // The top line: the parent folder's button and the path the user may type.
    parent_button = new BButton(BRect(kMargin, kMargin, kMargin + 10, kMargin + 10), "parent button",
                                "Parent", new BMessage(kPanelParent));
    background->AddChild(parent_button);
    parent_button->ResizeToPreferred();
    BRect parent_frame = parent_button->Frame();
    path_control =
        new BTextControl(BRect(parent_frame.right + kGap, kMargin, b.right - kMargin, parent_frame.bottom),
                         "path", nullptr, "", new BMessage(kPathTyped), B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    background->AddChild(path_control);

    // The status line just above the buttons, for why a folder could not be opened.
    float status_bottom = b.bottom - kMargin - button_height - 4;
    status_line = new BStringView(BRect(kMargin, status_bottom - 14, b.right - kMargin, status_bottom),
                                  "status", "", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM);
    background->AddChild(status_line);

    // The list, with its scroll bar, inside a one-pixel frame.
    BRect list_area(kMargin, parent_frame.bottom + kMargin, b.right - kMargin, status_bottom - 18);
    BView* frame_view = new BView(list_area, "list frame", B_FOLLOW_ALL_SIDES, 0);
    frame_view->SetViewColor(kListFrame);
    background->AddChild(frame_view);
    BRect inner = frame_view->Bounds().InsetByCopy(1, 1);
    list = new PanelListView(
        BRect(inner.left, inner.top, inner.right - B_V_SCROLL_BAR_WIDTH - 1, inner.bottom), "folder list");
    list->SetMultipleSelection(settings.allow_multiple_selection);
    frame_view->AddChild(list);
    BScrollBar* bar =
        new BScrollBar(BRect(inner.right - B_V_SCROLL_BAR_WIDTH, inner.top, inner.right, inner.bottom),
                       "folder scroll bar", list, 0, 0, B_VERTICAL);
    frame_view->AddChild(bar);

    // Added last, so that Tab goes from the path to the list and then to the buttons.
    background->AddChild(cancel_button);
    background->AddChild(open_button);

    SetDefaultButton(open_button);
    AddShortcut('h', B_COMMAND_KEY, new BMessage(kToggleHidden));
    AddShortcut(B_UP_ARROW, B_COMMAND_KEY, new BMessage(kPanelParent));
    AddShortcut('l', B_COMMAND_KEY, new BMessage(kEditPath));

    std::string start = start_directory;
    if (start.empty())
        start = LastDirectory();
    start = start.empty() ? HomeFolder() : Normalized(start);
    if (GoTo(start) != B_OK) {
        // Nothing was shown before: show the folder, empty, with the reason.
        directory = start;
        ShowPath();
    }
    list->MakeFocus(true);
}

FilePanelWindow::~FilePanelWindow() = default;

status_t FilePanelWindow::Load(const std::string& path, const std::string& select_name)
{
    FolderListing listing;
    if (status_t status = listing.Read(path, settings.node_flavors, settings.filter); status != B_OK)
        return status;
    directory = path;
    Remember(directory);
    list->SetListing(std::move(listing));
    if (!select_name.empty())
        list->Select(list->Listing().FindName(select_name, list->ShowsHidden()));
    SetReason(std::string());
    ShowPath();
    return B_OK;
}

status_t FilePanelWindow::GoTo(const std::string& path, const std::string& select_name)
{
    std::string normalized = Normalized(path.starts_with("/") ? path : Joined(directory, path));
    status_t status = Load(normalized, select_name);
    if (status != B_OK)
        SetReason("Cannot open \"" + TextRenderer::ValidUtf8(normalized) + "\": " + strerror_status(status));
    return status;
}

void FilePanelWindow::Refresh()
{
    // A folder nobody changed keeps its listing, its selection and where it was scrolled to:
    // showing the panel again costs one stat, not a read of the whole folder.
    if (list->Listing().IsCurrent(directory))
        return;
    const ListedEntry* selected = list->EntryAt(list->CurrentSelection());
    std::string name = selected != nullptr ? selected->name : std::string();
    if (status_t status = Load(directory, name); status != B_OK) {
        // The folder went while the panel was hidden: show it empty, and why.
        list->SetListing(FolderListing());
        SetReason("Cannot open \"" + TextRenderer::ValidUtf8(directory) + "\": " + strerror_status(status));
    }
}

void FilePanelWindow::ShowPanel()
{
    if (IsHidden()) {
        Refresh();
        Show();
    }
    list->MakeFocus(true);
    Activate(true);
}

void FilePanelWindow::HidePanel()
{
    if (!IsHidden())
        Hide();
}

void FilePanelWindow::SetReason(const std::string& text)
{
    status_line->SetText(text.c_str());
}

void FilePanelWindow::ShowPath()
{
    // The field shows valid text; an unedited field still names the folder's real bytes.
    path_shown = TextRenderer::ValidUtf8(directory);
    path_control->SetText(path_shown.c_str());
}

void FilePanelWindow::OpenRow(int32 index)
{
    const ListedEntry* entry = list->EntryAt(index);
    if (entry == nullptr)
        return;
    if (entry->directory) {
        // The reason names the row as the list shows it. (Load replaces the listing the entry
        // lives in, so the label is copied first.)
        std::string label = entry->label;
        if (status_t status = Load(Joined(directory, entry->name), std::string()); status != B_OK)
            SetReason("Cannot open \"" + label + "\": " + strerror_status(status));
        return;
    }
    list->Select(index);
    Choose();
}

void FilePanelWindow::GoToParent()
{
    if (directory == "/")
        return;
    std::string child = Leaf(directory);
    size_t slash = directory.find_last_of('/');
    (void)GoTo(slash == 0 ? "/" : directory.substr(0, slash), child);
}

void FilePanelWindow::GoToTyped()
{
    std::string text = path_control->Text();
    std::string path;
    if (text == path_shown) {
        path = directory;
    } else if (text == "~" || text.starts_with("~/")) {
        path = HomeFolder() + text.substr(1);
    } else if (text.starts_with("/")) {
        path = text;
    } else {
        path = Joined(directory, text);
    }
    path = Normalized(path);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        SetReason("Cannot open \"" + TextRenderer::ValidUtf8(text)
                  + "\": " + strerror_status(status_from_errno(errno)));
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        if (GoTo(path) == B_OK)
            list->MakeFocus(true);
        return;
    }
    if (!(settings.node_flavors & B_FILE_NODE)) {
        SetReason("\"" + TextRenderer::ValidUtf8(text) + "\" is not a folder");
        return;
    }
    BMessage choice(*settings.message);
    entry_ref ref(path.c_str());
    choice.AddRef("refs", &ref);
    (void)settings.target.SendMessage(&choice);
    if (settings.hide_when_done)
        HidePanel();
}

void FilePanelWindow::Choose()
{
    BMessage choice(*settings.message);
    bool chose = false;
    for (int32 index : list->Selection()) {
        const ListedEntry* entry = list->EntryAt(index);
        if (entry == nullptr)
            continue;
        bool allowed = entry->directory ? (settings.node_flavors & B_DIRECTORY_NODE) != 0
                                        : (settings.node_flavors & B_FILE_NODE) != 0;
        if (!allowed)
            continue;
        entry_ref ref(Joined(directory, entry->name).c_str());
        choice.AddRef("refs", &ref);
        chose = true;
    }
    if (!chose) {
        // Nothing chosen in the list: a folder panel takes the folder it shows.
        if (!(settings.node_flavors & B_DIRECTORY_NODE))
            return;
        entry_ref ref(directory.c_str());
        choice.AddRef("refs", &ref);
    }
    (void)settings.target.SendMessage(&choice);
    if (settings.hide_when_done)
        HidePanel();
}

void FilePanelWindow::Cancel()
{
    HidePanel();
}

void FilePanelWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
    if (handler == this && message->what == B_QUIT_REQUESTED) {
        // The close box cancels: the panel stays, hidden, to be shown again. The application
        // still quits the window at its end, without asking it.
        Cancel();
        return;
    }
    if (handler == this && message->what == B_KEY_DOWN) {
        const char* bytes = "";
        message->FindString("bytes", &bytes);
        int32 mods = 0;
        message->FindInt32("modifiers", &mods);
        bool plain = (uint32(mods) & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY)) == 0;
        if (plain && strcmp(bytes, "\x1b") == 0) {
            Cancel();
            return;
        }
        BView* focus = CurrentFocus();
        if (plain && bytes[0] == B_ENTER && bytes[1] == '\0' && focus != nullptr) {
            // Enter opens the row selected in the list, and commits a typed path; only with
            // neither does it go to the default button.
            bool in_path = focus == path_control || focus->Parent() == path_control;
            if ((focus == list && list->CurrentSelection() >= 0) || in_path) {
                focus->KeyDown(bytes, 1);
                return;
            }
        }
    }
    BWindow::DispatchMessage(message, handler);
}

void FilePanelWindow::MessageReceived(BMessage* message)
{
    switch (message->what) {
    case kChoose:
        Choose();
        break;
    case kCancel:
        Cancel();
        break;
    case kPanelParent:
        GoToParent();
        break;
    case kPanelOpenRow: {
        int32 index = -1;
        if (message->FindInt32("index", &index) == B_OK)
            OpenRow(index);
        break;
    }
    case kPathTyped:
        GoToTyped();
        break;
    case kEditPath:
        path_control->MakeFocus(true); // with the whole path selected, to type over
        break;
    case kPanelTypePath: {
        const char* text = "";
        message->FindString("text", &text);
        path_control->MakeFocus(true);
        path_control->TextView()->SetText(text); // the caret after it, to type on
        break;
    }
    case kToggleHidden:
        list->SetShowHidden(!list->ShowsHidden());
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}
