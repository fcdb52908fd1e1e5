#include "settings/SettingsFile.h"

#include "platform/app/Application.h"
#include "platform/storage/File.h"

#include "tests/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// A settings file inside a temporary folder: the root (-1) with the folder's path below it.
class SettingsFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        BNode probe(dir.Path().c_str());
        int32 value = 0;
        if (probe.WriteAttr("probe", B_INT32_TYPE, 0, &value, 4) == B_UNSUPPORTED)
            GTEST_SKIP() << "no extended attributes on this file system";
        probe.RemoveAttr("probe");
    }

    SettingsFile Make(const char* folder = "Pictavo") const
    {
        std::string relative = dir.Path().substr(1) + "/" + folder;
        return SettingsFile("Pictavo.settings", relative.c_str(), directory_which(-1));
    }
    std::string FilePath(const char* folder = "Pictavo") const
    {
        return dir.Path() + "/" + folder + "/Pictavo.settings";
    }

    // The file's attributes, name to (type, size).
    std::map<std::string, std::pair<type_code, off_t>> Attributes() const
    {
        BNode node(FilePath().c_str());
        std::map<std::string, std::pair<type_code, off_t>> found;
        char name[B_ATTR_NAME_LENGTH];
        while (node.GetNextAttrName(name) == B_OK) {
            attr_info info;
            EXPECT_EQ(node.GetAttrInfo(name, &info), B_OK);
            found[name] = {info.type, info.size};
        }
        return found;
    }

    void SetAttribute(const char* name, type_code type, const void* data, size_t size) const
    {
        BNode node(FilePath().c_str());
        ASSERT_EQ(node.WriteAttr(name, type, 0, data, size), ssize_t(size));
    }

    void SaveAndLoadInTwoProcesses() const
    {
        {
            SettingsFile first = Make();
            first.AddInt32("img_width", 100);
            first.AddInt32("img_height", 100);
            first.AddInt32("imgs_per_row", 5);
            first.AddInt32("num_of_rows", 4);
            first.AddBool("system_viewer", false);
            ASSERT_EQ(first.Save(), B_OK);
        }
        pid_t children[2];
        for (int c = 0; c < 2; c++) {
            children[c] = fork();
            ASSERT_GE(children[c], 0);
            if (children[c] != 0)
                continue;
            int failures = 0;
            for (int round = 0; round < 300; round++) {
                SettingsFile settings = Make();
                int32 value;
                bool flag;
                if (settings.Load() != B_OK || settings.FindInt32("img_width", &value) != B_OK
                    || settings.FindInt32("num_of_rows", &value) != B_OK
                    || settings.FindBool("system_viewer", &flag) != B_OK) {
                    failures++;
                    continue;
                }
                settings.ReplaceInt32("img_width", 60 + round % 300);
                if (settings.Save() != B_OK)
                    failures++;
            }
            _exit(failures == 0 ? 0 : 1);
        }
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a load failed or lost a key";
        }
    }

    TempDir dir;
};

TEST_F(SettingsFileTest, SaveWritesTheDataAndOneAttributePerItem)
{
    SettingsFile settings = Make();
    ASSERT_EQ(settings.InitCheck(), B_OK);
    EXPECT_EQ(std::string(settings.Path()), FilePath());
    settings.AddInt32("img_width", 100);
    for (int32 i = 0; i < 10; i++)
        settings.AddInt16("ten", int16(i));
    for (int32 i = 0; i < 11; i++)
        settings.AddInt8("eleven", int8(i));
    BMessage window;
    window.AddRect("frame", BRect(0, 0, 9, 9));
    for (int32 i = 0; i < 12; i++)
        window.AddString("tags", "t");
    BMessage inner;
    inner.AddBool("value", true);
    window.AddMessage("inner", &inner);
    settings.AddMessage("window", &window);
    for (int32 i = 0; i < 3; i++) {
        BMessage view;
        view.AddString("name", "v");
        settings.AddMessage("views", &view);
    }
    int local;
    settings.AddPointer("pointer", &local); // data only
    ASSERT_EQ(settings.Save(), B_OK);

    std::map<std::string, std::pair<type_code, off_t>> expected = {
        {"img_width", {B_INT32_TYPE, 4}},
        {"window:frame", {B_RECT_TYPE, 16}},
        {"window:inner:value", {B_BOOL_TYPE, 1}},
        {"views::0:name", {B_STRING_TYPE, 2}},
        {"views::1:name", {B_STRING_TYPE, 2}},
        {"views::2:name", {B_STRING_TYPE, 2}},
    };
    for (int32 i = 0; i < 10; i++)
        expected["ten::" + std::to_string(i)] = {B_INT16_TYPE, 2};
    for (int32 i = 0; i < 11; i++)
        expected[(i < 10 ? "eleven::0" : "eleven::") + std::to_string(i)] = {B_INT8_TYPE, 1};
    for (int32 i = 0; i < 12; i++)
        expected[(i < 10 ? "window:tags::0" : "window:tags::") + std::to_string(i)] = {B_STRING_TYPE, 2};
    EXPECT_EQ(Attributes(), expected);

    SettingsFile loaded = Make();
    ASSERT_EQ(loaded.Load(), B_OK);
    EXPECT_EQ(loaded.FlattenedSize(), settings.FlattenedSize());
}

TEST_F(SettingsFileTest, SaveCreatesTheMissingFoldersAndKeepsNoStaleAttributes)
{
    SettingsFile settings = Make("deep/er/Pictavo");
    for (int32 i = 0; i < 12; i++)
        settings.AddInt32("sizes", i);
    ASSERT_EQ(settings.Save(), B_OK);
    settings.MakeEmpty();
    for (int32 i = 0; i < 5; i++)
        settings.AddInt32("sizes", 100 + i);
    ASSERT_EQ(settings.Save(), B_OK);

    BNode node((dir.Path() + "/deep/er/Pictavo/Pictavo.settings").c_str());
    std::map<std::string, bool> names;
    char name[B_ATTR_NAME_LENGTH];
    while (node.GetNextAttrName(name) == B_OK)
        names[name] = true;
    EXPECT_EQ(names.size(), 5u); // ::0 to ::4 only: ::00 to ::11 went with the old file
    EXPECT_TRUE(names.count("sizes::4"));

    SettingsFile loaded = Make("deep/er/Pictavo");
    ASSERT_EQ(loaded.Load(), B_OK);
    int32 value;
    ASSERT_EQ(loaded.FindInt32("sizes", 4, &value), B_OK);
    EXPECT_EQ(value, 104);
}

// An attribute written by hand, and what the next Load makes of it.
struct HandEdit {
    const char* name;
    const char* attribute;
    type_code type;
    int32 value;
    const char* field;
    int32 index;
    int32 expected;
};

// The file holds "width" = 100, "sizes" = 0..11, "window" { "sizes" = 0..2 }, "views" [3] { "n" }.
const HandEdit kHandEdits[] = {
    {"TopLevel", "width", B_INT32_TYPE, 120, "width", 0, 120},
    {"Index", "sizes::7", B_INT32_TYPE, 70, "sizes", 7, 70},
    {"IndexLeadingZero", "sizes::07", B_INT32_TYPE, 70, "sizes", 7, 70},
    {"IndexTwoLeadingZeros", "sizes::007", B_INT32_TYPE, 70, "sizes", 7, 70},
    {"IndexWithBlankAndSign", "sizes:: +7", B_INT32_TYPE, 70, "sizes", 7, 70},
    {"IndexPastTheItems", "sizes::12", B_INT32_TYPE, 70, "sizes", 11, 11},
    {"IndexAboveTheLimit", "sizes::1000000000", B_INT32_TYPE, 70, "sizes", 0, 0},
    {"IndexOverflows", "sizes::99999999999999999999", B_INT32_TYPE, 70, "sizes", 0, 0},
    {"IndexNegative", "sizes::-1", B_INT32_TYPE, 70, "sizes", 0, 0},
    {"IndexMissing", "sizes::", B_INT32_TYPE, 70, "sizes", 0, 0},
    {"IndexFollowedByJunk", "sizes::7x", B_INT32_TYPE, 70, "sizes", 7, 7},
    {"Nested", "window:sizes::2", B_INT32_TYPE, 20, "window.sizes", 2, 20},
    {"NestedIndexed", "views::1:n", B_INT32_TYPE, 11, "views1.n", 0, 11},
    {"NestedIndexedPastTheEnd", "views::3:n", B_INT32_TYPE, 11, "views1.n", 0, 1},
    {"OtherType", "width", B_INT16_TYPE, 120, "width", 0, 100},
    {"NoSuchField", "height", B_INT32_TYPE, 120, "width", 0, 100},
    {"NotAPlainType", "width", B_RAW_TYPE, 120, "width", 0, 100},
};

class HandEditTest : public SettingsFileTest, public testing::WithParamInterface<HandEdit> {};

TEST_P(HandEditTest, ReplacesOnlyAnItemTheDataHolds)
{
    const HandEdit& edit = GetParam();
    SettingsFile settings = Make();
    settings.AddInt32("width", 100);
    for (int32 i = 0; i < 12; i++)
        settings.AddInt32("sizes", i);
    BMessage window;
    for (int32 i = 0; i < 3; i++)
        window.AddInt32("sizes", i);
    settings.AddMessage("window", &window);
    for (int32 i = 0; i < 3; i++) {
        BMessage view;
        view.AddInt32("n", i);
        settings.AddMessage("views", &view);
    }
    ASSERT_EQ(settings.Save(), B_OK);
    // Two names for one item both apply, in the order the file system lists them: keep only the
    // hand-written one for item 7.
    BNode(FilePath().c_str()).RemoveAttr("sizes::07");
    if (edit.type == B_INT16_TYPE) {
        int16 value = int16(edit.value);
        SetAttribute(edit.attribute, edit.type, &value, sizeof(value));
    } else {
        SetAttribute(edit.attribute, edit.type, &edit.value, sizeof(edit.value));
    }

    SettingsFile loaded = Make();
    ASSERT_EQ(loaded.Load(), B_OK);
    int32 value = -1;
    std::string field = edit.field;
    if (field.rfind("window.", 0) == 0) {
        BMessage nested;
        ASSERT_EQ(loaded.FindMessage("window", &nested), B_OK);
        ASSERT_EQ(nested.FindInt32(field.c_str() + 7, edit.index, &value), B_OK);
    } else if (field.rfind("views1.", 0) == 0) {
        BMessage nested;
        ASSERT_EQ(loaded.FindMessage("views", 1, &nested), B_OK);
        ASSERT_EQ(nested.FindInt32(field.c_str() + 7, edit.index, &value), B_OK);
    } else {
        ASSERT_EQ(loaded.FindInt32(edit.field, edit.index, &value), B_OK);
    }
    EXPECT_EQ(value, edit.expected);
    EXPECT_EQ(loaded.CountNames(B_ANY_TYPE), 4); // an attribute never adds a field
}

INSTANTIATE_TEST_SUITE_P(Names, HandEditTest, testing::ValuesIn(kHandEdits),
                         [](const testing::TestParamInfo<HandEdit>& info) { return info.param.name; });

TEST_F(SettingsFileTest, AnAttributeOfTheWrongSizeIsRefusedWithoutReadingPastIt)
{
    SettingsFile settings = Make();
    settings.AddInt32("width", 100);
    ASSERT_EQ(settings.Save(), B_OK);
    const char three[3] = {1, 2, 3};
    SetAttribute("width", B_INT32_TYPE, three, sizeof(three));

    SettingsFile loaded = Make();
    EXPECT_NE(loaded.Load(), B_OK);
    int32 value;
    ASSERT_EQ(loaded.FindInt32("width", &value), B_OK);
    EXPECT_EQ(value, 100); // the data's value stands
}

TEST_F(SettingsFileTest, DamagedDataEmptiesTheMessage)
{
    const std::string damaged[] = {"", "not a settings file\n", std::string(7, '\0')};
    SettingsFile good = Make();
    good.AddInt32("width", 100);
    ASSERT_EQ(good.Save(), B_OK);
    std::string bytes(size_t(good.FlattenedSize()), '\0');
    good.Flatten(bytes.data(), ssize_t(bytes.size()));

    std::vector<std::string> cases(std::begin(damaged), std::end(damaged));
    cases.push_back(bytes.substr(0, bytes.size() - 1)); // truncated
    cases.push_back(bytes + "junk");                    // something after the message
    for (const std::string& data : cases) {
        int fd = open(FilePath().c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
        close(fd);
        SettingsFile loaded = Make();
        loaded.AddInt32("before", 1);
        EXPECT_NE(loaded.Load(), B_OK) << data.size() << " bytes";
        EXPECT_TRUE(loaded.IsEmpty());
    }
}

TEST_F(SettingsFileTest, AMissingFileLeavesTheMessageAlone)
{
    SettingsFile settings = Make();
    settings.AddInt32("width", 100);
    EXPECT_EQ(settings.Load(), B_ENTRY_NOT_FOUND);
    EXPECT_TRUE(settings.HasInt32("width"));
}

TEST_F(SettingsFileTest, SaveThroughASymbolicLinkKeepsTheLink)
{
    mkdir((dir / "Pictavo").c_str(), 0755);
    mkdir((dir / "dotfiles").c_str(), 0755);
    ASSERT_EQ(symlink((dir / "dotfiles/real.settings").c_str(), FilePath().c_str()), 0);
    SettingsFile settings = Make();
    settings.AddInt32("width", 100);
    ASSERT_EQ(settings.Save(), B_OK);
    struct stat st;
    ASSERT_EQ(lstat(FilePath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(stat((dir / "dotfiles/real.settings").c_str(), &st), 0);
    SettingsFile loaded = Make();
    EXPECT_EQ(loaded.Load(), B_OK);
    EXPECT_TRUE(loaded.HasInt32("width"));
}

// Links as dotfile managers make them, absolute, relative and through a second link: each save
// replaces the file at the end of the chain and every link stays as it was.
TEST_F(SettingsFileTest, SaveThroughLinksUpdatesTheTargetAndKeepsEveryLink)
{
    struct Chain {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // link, the text it holds
    };
    mkdir((dir / "Pictavo").c_str(), 0755);
    mkdir((dir / "dotfiles").c_str(), 0755);
    const std::string target = dir / "dotfiles/real.settings";
    const Chain chains[] = {
        {"absolute", {{FilePath(), target}}},
        {"relative", {{FilePath(), "../dotfiles/real.settings"}}},
        {"two links", {{FilePath(), dir / "dotfiles/current"}, {dir / "dotfiles/current", "real.settings"}}},
    };
    int32 round = 0;
    for (const Chain& chain : chains) {
        for (const auto& [link, text] : chain.links) {
            unlink(link.c_str());
            ASSERT_EQ(symlink(text.c_str(), link.c_str()), 0) << chain.name;
        }
        for (int32 save = 0; save < 2; save++, round++) {
            SettingsFile settings = Make();
            settings.AddInt32("width", 100 + round);
            ASSERT_EQ(settings.Save(), B_OK) << chain.name;
            for (const auto& [link, text] : chain.links) {
                char held[PATH_MAX] = {};
                EXPECT_EQ(readlink(link.c_str(), held, sizeof(held) - 1), ssize_t(text.size())) << chain.name;
                EXPECT_EQ(std::string(held), text) << chain.name;
            }
            struct stat st;
            ASSERT_EQ(lstat(target.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << chain.name;
            SettingsFile loaded = Make();
            ASSERT_EQ(loaded.Load(), B_OK) << chain.name;
            int32 value = 0;
            EXPECT_EQ(loaded.FindInt32("width", &value), B_OK);
            EXPECT_EQ(value, 100 + round) << chain.name;
        }
    }
    // Nothing is left beside the target or the links: every save renamed its new file into place.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "dotfiles")) {
        (void)entry;
        entries++;
    }
    EXPECT_EQ(entries, 2u); // real.settings and current
}

// What a settings link may point at and a save must not replace: each is made private in the
// test's folder, and stays as it was.
struct RefusedTarget {
    const char* name;
    const char* words; // what the line on standard error says of it
    bool needs_root;   // giving a file to another user takes root
    bool at_the_path;  // the thing itself in place of the settings file, not a link's target
};

const RefusedTarget kRefusedTargets[] = {
    {"Fifo", "is a FIFO", false, false},
    {"Socket", "is a socket", false, false},
    {"Folder", "is a folder", false, false},
    {"AnotherUsersFile", "belongs to another user", true, false},
    {"AnotherUsersLink", "belongs to another user", true, false},
    {"FifoAtThePath", "is a FIFO", false, true},
    {"AnotherUsersFileAtThePath", "belongs to another user", true, true},
};

constexpr uid_t kNobody = 65534;

bool WriteFile(const std::string& path, const std::string& text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool written = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0)
        close(fd);
    return written;
}

class RefusedTargetTest : public SettingsFileTest, public testing::WithParamInterface<RefusedTarget> {
protected:
    // Makes the thing at path; false when it could not be made.
    bool MakeThing(const std::string& path, const std::string& kind)
    {
        if (kind == "Fifo")
            return mkfifo(path.c_str(), 0644) == 0;
        if (kind == "Socket") {
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            if (path.size() >= sizeof(address.sun_path))
                return false;
            strcpy(address.sun_path, path.c_str());
            socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
            return socket_fd >= 0
                   && bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        }
        if (kind == "Folder")
            return mkdir(path.c_str(), 0755) == 0 && WriteFile(path + "/inside", "kept");
        return WriteFile(path, "someone else's") && chown(path.c_str(), kNobody, kNobody) == 0;
    }
    void TearDown() override
    {
        if (socket_fd >= 0)
            close(socket_fd);
    }
    int socket_fd = -1;
};

TEST_P(RefusedTargetTest, IsLeftAsItWasWithOneLineAndNothingSaved)
{
    const RefusedTarget& c = GetParam();
    if (c.needs_root && geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    mkdir((dir / "Pictavo").c_str(), 0755);
    mkdir((dir / "elsewhere").c_str(), 0755);
    const std::string kind = std::string(c.name).substr(0, std::string(c.name).find("AtThePath"));
    const std::string thing = c.at_the_path ? FilePath() : dir / "elsewhere/thing";
    if (kind == "AnotherUsersLink") {
        // The user's own file, reached through a link another user made on the way.
        ASSERT_TRUE(WriteFile(thing, "the user's"));
        ASSERT_EQ(symlink(thing.c_str(), (dir / "elsewhere/their link").c_str()), 0);
        ASSERT_EQ(lchown((dir / "elsewhere/their link").c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(symlink((dir / "elsewhere/their link").c_str(), FilePath().c_str()), 0);
    } else {
        ASSERT_TRUE(MakeThing(thing, kind)) << strerror(errno);
        if (!c.at_the_path) {
            ASSERT_EQ(symlink(thing.c_str(), FilePath().c_str()), 0);
        }
    }
    struct stat before;
    ASSERT_EQ(lstat(thing.c_str(), &before), 0);

    SettingsFile settings = Make();
    settings.AddInt32("width", 100);
    testing::internal::CaptureStderr();
    EXPECT_EQ(settings.Save(), B_NOT_ALLOWED);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_NE(printed.find(FilePath() + ": settings not saved: "), std::string::npos) << printed;
    EXPECT_NE(printed.find(c.words), std::string::npos) << printed;

    struct stat after;
    ASSERT_EQ(lstat(thing.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_size, before.st_size);
    if (!c.at_the_path) {
        struct stat link;
        ASSERT_EQ(lstat(FilePath().c_str(), &link), 0);
        EXPECT_TRUE(S_ISLNK(link.st_mode));
    }
    // No new file was left anywhere.
    for (const char* folder : {"Pictavo", "elsewhere"}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir / folder))
            EXPECT_EQ(entry.path().filename().string().rfind('.', 0), std::string::npos) << entry.path();
    }
    EXPECT_TRUE(settings.HasInt32("width")); // the message is as it was
    // Loading gives up at once, too: a FIFO with no writer does not hold it.
    SettingsFile loaded = Make();
    EXPECT_NE(loaded.Load(), B_OK);
}

INSTANTIATE_TEST_SUITE_P(Targets, RefusedTargetTest, testing::ValuesIn(kRefusedTargets),
                         [](const testing::TestParamInfo<RefusedTarget>& info) { return info.param.name; });

// An ordinary user may rename over another user's file in a folder of its own, so for it too the
// refusal is what keeps that file: a child that has become "nobody" saves through a link to a file
// of root's in nobody's folder, and then through a link to a file of its own.
TEST_F(SettingsFileTest, AnUnprivilegedUserReplacesOnlyItsOwnFileThroughALink)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "becoming another user needs root";
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    const std::string home = dir / "home";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((home + "/Pictavo").c_str(), 0755), 0);
    const std::string theirs = home + "/root's file";
    ASSERT_TRUE(WriteFile(theirs, "root's"));
    ASSERT_EQ(symlink(theirs.c_str(), (home + "/Pictavo/Pictavo.settings").c_str()), 0);
    for (const char* path : {"", "/Pictavo", "/Pictavo/Pictavo.settings"})
        ASSERT_EQ(lchown((home + path).c_str(), kNobody, kNobody), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(2);
        const std::string relative = home.substr(1) + "/Pictavo";
        SettingsFile settings("Pictavo.settings", relative.c_str(), directory_which(-1));
        settings.AddInt32("width", 100);
        if (settings.Save() != B_NOT_ALLOWED)
            _exit(3);
        const std::string own = home + "/own.settings";
        const std::string link = home + "/Pictavo/Pictavo.settings";
        if (unlink(link.c_str()) != 0 || symlink(own.c_str(), link.c_str()) != 0)
            _exit(4);
        if (settings.Save() != B_OK)
            _exit(5);
        SettingsFile loaded("Pictavo.settings", relative.c_str(), directory_which(-1));
        _exit(loaded.Load() == B_OK && loaded.HasInt32("width") ? 0 : 6);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no setuid; 3: root's file was not refused; 4: no new link; "
                                         "5: its own file was not saved; 6: it does not load";
    struct stat st;
    ASSERT_EQ(stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_size, 6);
}

TEST_F(SettingsFileTest, SaveToAFolderThatCannotBeMadeFailsAndKeepsTheMessage)
{
    int fd = open((dir / "plain").c_str(), O_WRONLY | O_CREAT, 0644);
    close(fd);
    SettingsFile settings = Make("plain/Pictavo");
    settings.AddInt32("width", 100);
    EXPECT_NE(settings.Save(), B_OK);
    EXPECT_TRUE(settings.HasInt32("width"));
}

// Two processes save and load the same file over and over. With the file written in place, a
// load could meet an empty or half-written file; written beside it and renamed, every load
// finds a whole file with every key.
TEST_F(SettingsFileTest, ConcurrentProcessesNeverSeeAPartialFile)
{
    SaveAndLoadInTwoProcesses();
}

// The same through a dotfile link: the new file is written beside the link's target and renamed
// over it, so a save through the link is as whole, and the link is still there at the end.
TEST_F(SettingsFileTest, ConcurrentSavesThroughALinkNeverShowAPartialFile)
{
    mkdir((dir / "Pictavo").c_str(), 0755);
    mkdir((dir / "dotfiles").c_str(), 0755);
    ASSERT_EQ(symlink("../dotfiles/real.settings", FilePath().c_str()), 0);
    SaveAndLoadInTwoProcesses();
    struct stat st;
    ASSERT_EQ(lstat(FilePath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat((dir / "dotfiles/real.settings").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// The folder derived from the application's signature when no folder is given.
struct SignatureCase {
    const char* name;
    const char* signature;
    status_t status;
    const char* tail;
};

const SignatureCase kSignatureCases[] = {
    {"Dots", "application/x-vnd.acme.image.viewer", B_OK, "acme/image/viewer/Settings"},
    {"OneDash", "application/x-vnd.acme-viewer", B_OK, "acme/viewer/Settings"},
    {"FirstDashOnly", "application/x-vnd.acme-image-viewer", B_OK, "acme/image-viewer/Settings"},
    {"PlainApplication", "application/viewer", B_OK, "viewer/Settings"},
    {"OurOwn", "application/x-vnd.Corvane-Pictavo", B_OK, "Corvane/Pictavo/Settings"},
    {"NotAnApplication", "text/plain", B_BAD_VALUE, nullptr},
};

class SignatureTest : public testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureTest, GivesTheSettingsFolder)
{
    const SignatureCase& c = GetParam();
    BApplication application(c.signature);
    SettingsFile settings(nullptr, nullptr, directory_which(-1));
    EXPECT_EQ(settings.InitCheck(), c.status);
    if (c.tail != nullptr) {
        EXPECT_EQ(std::string(settings.Path()), std::string("/") + c.tail);
    }
}

INSTANTIATE_TEST_SUITE_P(Signatures, SignatureTest, testing::ValuesIn(kSignatureCases),
                         [](const testing::TestParamInfo<SignatureCase>& info) { return info.param.name; });

} // namespace
