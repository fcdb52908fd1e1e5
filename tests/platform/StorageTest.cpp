/*
 * Checks the storage kit's paths, entries, directories, files, attributes and settings folder
 * against the real file system. Tests that need files make them in a TempDir, mostly with plain
 * POSIX calls, so that the kit is compared with a state it did not produce itself. Much of the
 * checking is of exact error codes, since callers tell the cases apart by them. The settings test
 * changes the process environment and therefore has to put it back.
 */
#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/FindDirectory.h"
#include "platform/storage/Path.h"

#include "tests/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Creates the file or replaces its content. A failed ASSERT leaves only this helper, so the
// calling test carries on to its own checks.
void WriteFile(const std::string& path, const std::string& text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
}

TEST(Path, BuildsAndTakesApartComponents)
{
    BPath path("/home/user", ".config");
    ASSERT_EQ(path.InitCheck(), B_OK);
    // One call may append several components at once.
    EXPECT_EQ(path.Append("Pictavo/Pictavo.settings"), B_OK);
    EXPECT_STREQ(path.Path(), "/home/user/.config/Pictavo/Pictavo.settings");
    EXPECT_STREQ(path.Leaf(), "Pictavo.settings");
    BPath parent;
    ASSERT_EQ(path.GetParent(&parent), B_OK);
    EXPECT_STREQ(parent.Path(), "/home/user/.config/Pictavo");

    BPath root("/");
    EXPECT_EQ(root.Append("etc"), B_OK);
    // The root already ends in a slash, so joining must not give "//etc".
    EXPECT_STREQ(root.Path(), "/etc");

    EXPECT_EQ(path.Append("/absolute"), B_BAD_VALUE);
    EXPECT_EQ(path.Path(), nullptr); // a failed append unsets the path
    EXPECT_EQ(BPath("relative").InitCheck(), B_BAD_VALUE);

    // 255 bytes is the longest name Linux allows for one component. The limit is checked on the
    // text alone: neither name exists in /tmp.
    std::string longest(255, 'n');
    BPath fits("/tmp");
    EXPECT_EQ(fits.Append(longest.c_str()), B_OK);
    BPath too_long("/tmp");
    EXPECT_EQ(too_long.Append((longest + "n").c_str()), B_NAME_TOO_LONG);
}

TEST(Entry, ResolvesLinksOnlyWhenAsked)
{
    TempDir dir;
    mkdir((dir / "folder").c_str(), 0755);
    symlink((dir / "folder").c_str(), (dir / "link").c_str());
    // The two links point at each other, so following either never arrives. A link may be made
    // before its target exists.
    symlink((dir / "loop1").c_str(), (dir / "loop2").c_str());
    symlink((dir / "loop2").c_str(), (dir / "loop1").c_str());
    symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str());

    // Without the second argument the entry stands for the link itself, even though it leads to a
    // folder.
    BEntry plain((dir / "link").c_str());
    EXPECT_EQ(plain.InitCheck(), B_OK);
    EXPECT_TRUE(plain.IsSymLink());
    EXPECT_FALSE(plain.IsDirectory());
    BEntry traversed((dir / "link").c_str(), true);
    EXPECT_TRUE(traversed.IsDirectory());

    EXPECT_EQ(BEntry((dir / "loop1").c_str(), true).InitCheck(), B_LINK_LIMIT);
    EXPECT_EQ(BEntry((dir / "dangling").c_str(), true).InitCheck(), B_ENTRY_NOT_FOUND);

    // An entry may name something that does not exist yet, as long as the folder around it does.
    // The last check here lacks that folder and fails.
    BEntry abstract((dir / "not yet").c_str());
    EXPECT_EQ(abstract.InitCheck(), B_OK);
    EXPECT_FALSE(abstract.Exists());
    EXPECT_EQ(BEntry((dir / "no/such/folder").c_str()).InitCheck(), B_ENTRY_NOT_FOUND);
}

TEST(Directory, WalksEveryEntryOnceWithoutDotEntries)
{
    TempDir dir;
    // Names that tend to break path handling: a space, both kinds of quotes, bytes that are not
    // UTF-8, and the full 255 bytes.
    std::set<std::string> made = {"a.jpg", "b c.png", "it's \"quoted\"", std::string("\xff\xfe not utf-8"),
                                  std::string(255, 'x')};
    for (const std::string& name : made)
        WriteFile(dir / name, "x");
    mkdir((dir / "sub").c_str(), 0755);
    made.insert("sub");

    BDirectory folder(dir.Path().c_str());
    ASSERT_EQ(folder.InitCheck(), B_OK);
    // A set, because the file system returns entries in no fixed order.
    std::set<std::string> seen;
    BEntry entry;
    status_t status;
    while ((status = folder.GetNextEntry(&entry)) == B_OK) {
        char name[B_FILE_NAME_LENGTH];
        ASSERT_EQ(entry.GetName(name), B_OK);
        // insert reports false for a name seen before, which catches an entry returned twice.
        EXPECT_TRUE(seen.insert(name).second) << name;
    }
    // The normal end of the walk is this code, so any other status means it broke off early.
    EXPECT_EQ(status, B_ENTRY_NOT_FOUND);
    EXPECT_EQ(seen, made);
    // Asked after the walk has reached its end, so the count must not depend on the current
    // position.
    EXPECT_EQ(folder.CountEntries(), int32(made.size()));

    EXPECT_EQ(BDirectory((dir / "a.jpg").c_str()).InitCheck(), B_NOT_A_DIRECTORY);
}

TEST(File, OpensOnlyRegularFilesAndNeverBlocks)
{
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    // Opening a FIFO for reading would wait for a writer; the kit refuses it at once instead.
    EXPECT_EQ(BFile((dir / "fifo").c_str(), B_READ_ONLY).InitCheck(), B_BAD_TYPE);
    EXPECT_EQ(BFile(dir.Path().c_str(), B_READ_ONLY).InitCheck(), B_IS_A_DIRECTORY);
    EXPECT_EQ(BFile((dir / "missing").c_str(), B_READ_ONLY).InitCheck(), B_ENTRY_NOT_FOUND);
    // Creating a file in a folder that does not exist is B_BAD_VALUE, which settings rely on.
    EXPECT_EQ(BFile((dir / "missing/file").c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE).InitCheck(),
              B_BAD_VALUE);

    BFile file((dir / "data").c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_EQ(file.Write("hello", 5), 5);
    off_t size;
    EXPECT_EQ(file.GetSize(&size), B_OK);
    EXPECT_EQ(size, 5);
    // Erases without B_CREATE_FILE, so it works on the existing file and cuts its five bytes to
    // none.
    BFile again((dir / "data").c_str(), B_READ_WRITE | B_ERASE_FILE);
    EXPECT_EQ(again.GetSize(&size), B_OK);
    EXPECT_EQ(size, 0);
}

TEST(Node, AttributesKeepTheirType)
{
    TempDir dir;
    WriteFile(dir / "file", "");
    BNode node((dir / "file").c_str());
    ASSERT_EQ(node.InitCheck(), B_OK);
    int32 width = 120;
    if (node.WriteAttr("img_width", B_INT32_TYPE, 0, &width, sizeof(width)) == B_UNSUPPORTED)
        GTEST_SKIP() << "no extended attributes on this file system";

    // On disk: "user." and the name, the type code in host order, then the bytes.
    unsigned char raw[16];
    // Four bytes of type code and four of int32 make 8.
    ASSERT_EQ(getxattr((dir / "file").c_str(), "user.img_width", raw, sizeof(raw)), 8);
    // The type code 'LONG' stored low byte first reads backwards on disk.
    EXPECT_EQ(memcmp(raw, "GNOL", 4), 0);
    EXPECT_EQ(raw[4], 120);

    attr_info info;
    ASSERT_EQ(node.GetAttrInfo("img_width", &info), B_OK);
    EXPECT_EQ(info.type, B_INT32_TYPE);
    // The size leaves out the four-byte type code, so 8 bytes on disk are reported as 4.
    EXPECT_EQ(info.size, 4);
    int32 back = 0;
    EXPECT_EQ(node.ReadAttr("img_width", B_INT32_TYPE, 0, &back, sizeof(back)), 4);
    EXPECT_EQ(back, 120);

    // Writing at offset 0 replaces the attribute whole, type and size included.
    uint8 flag = 1;
    EXPECT_EQ(node.WriteAttr("img_width", B_BOOL_TYPE, 0, &flag, 1), 1);
    ASSERT_EQ(node.GetAttrInfo("img_width", &info), B_OK);
    EXPECT_EQ(info.type, B_BOOL_TYPE);
    EXPECT_EQ(info.size, 1);

    // A value written by another program, without our header, is raw bytes.
    ASSERT_EQ(setxattr((dir / "file").c_str(), "user.comment", "hi", 2, 0), 0);
    ASSERT_EQ(node.GetAttrInfo("comment", &info), B_OK);
    EXPECT_EQ(info.type, B_RAW_TYPE);
    EXPECT_EQ(info.size, 2);
    EXPECT_EQ(node.GetAttrInfo("missing", &info), B_ENTRY_NOT_FOUND);

    std::set<std::string> names;
    char name[B_ATTR_NAME_LENGTH];
    // Starts the listing from the first attribute.
    ASSERT_EQ(node.RewindAttrs(), B_OK);
    while (node.GetNextAttrName(name) == B_OK)
        names.insert(name);
    // Names come back without the "user." prefix they carry on disk, and each appears though only
    // one was written by the kit.
    EXPECT_EQ(names, (std::set<std::string>{"img_width", "comment"}));
}

TEST(FindDirectory, SettingsFollowTheXdgRules)
{
    const char* saved_config = getenv("XDG_CONFIG_HOME");
    // Copied because the setenv calls below may invalidate the pointer that getenv returned.
    std::string restore = saved_config != nullptr ? saved_config : "";
    const char* home = getenv("HOME");
    ASSERT_NE(home, nullptr);

    BPath path;
    setenv("XDG_CONFIG_HOME", "/tmp/somewhere", 1);
    ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path), B_OK);
    EXPECT_STREQ(path.Path(), "/tmp/somewhere");
    setenv("XDG_CONFIG_HOME", "relative/path", 1); // not absolute: ignored
    ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path), B_OK);
    EXPECT_EQ(std::string(path.Path()), BPath(home, ".config", true).Path());
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path), B_OK);
    EXPECT_EQ(std::string(path.Path()), BPath(home, ".config", true).Path());

    // If the variable was not set at the start, the unsetenv above has already left things as they
    // were.
    if (saved_config != nullptr)
        setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
}

TEST(CreateDirectory, MakesEveryMissingLevel)
{
    TempDir dir;
    EXPECT_EQ(create_directory((dir / "a/b/c").c_str(), 0777), B_OK);
    struct stat st;
    // Asks the system directly, so the check does not rest on the kit's own answer.
    EXPECT_EQ(stat((dir / "a/b/c").c_str(), &st), 0);
    EXPECT_EQ(create_directory((dir / "a/b/c").c_str(), 0777), B_OK); // already there
    WriteFile(dir / "plain", "");
    // A plain file stands where a folder is needed, and it must be reported, not replaced.
    EXPECT_EQ(create_directory((dir / "plain/sub").c_str(), 0777), B_NOT_A_DIRECTORY);
}

} // namespace
