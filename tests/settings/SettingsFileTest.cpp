#include "settings/SettingsFile.h"

#include "platform/app/Application.h"
#include "platform/storage/File.h"

#include "tests/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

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
