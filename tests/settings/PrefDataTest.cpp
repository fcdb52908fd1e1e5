#include "settings/PrefData.h"
#include "settings/SettingsFile.h"

#include "platform/storage/Node.h"

#include "tests/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The store is made once per process and takes its folder then: one settings folder for all.
class Environment : public testing::Environment {
public:
    void SetUp() override { setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1); }
    std::string SettingsPath() const { return config / "Pictavo/Pictavo.settings"; }
    TempDir config;
};

Environment* const environment =
    static_cast<Environment*>(testing::AddGlobalTestEnvironment(new Environment));

const char* const kKeys[] = {"img_width", "img_height", "imgs_per_row", "num_of_rows"};
const int32 kDefaults[] = {100, 100, 5, 4};
// What the file holds for the keys a case does not edit: none of them a default.
const int32 kOrdinary[] = {120, 80, 6, 3};

int KeyIndex(const std::string& key)
{
    return int(std::find(std::begin(kKeys), std::end(kKeys), key) - std::begin(kKeys));
}

// Writes the settings file as start-up leaves it, the ordinary values in its data and attributes.
void WriteOrdinary()
{
    SettingsFile settings("Pictavo.settings", "Pictavo", B_USER_SETTINGS_DIRECTORY);
    for (int i = 0; i < 4; i++)
        settings.AddInt32(kKeys[i], kOrdinary[i]);
    settings.AddBool("system_viewer", true);
    ASSERT_EQ(settings.Save(), B_OK);
}

// The file as it is on disk: the value in its data, and in its attribute.
int32 DataValue(const char* key)
{
    std::ifstream in(environment->SettingsPath(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    BMessage data;
    int32 value = -1;
    EXPECT_EQ(data.Unflatten(bytes.data(), ssize_t(bytes.size())), B_OK);
    EXPECT_EQ(data.FindInt32(key, &value), B_OK) << key;
    return value;
}

int32 AttributeValue(const char* key)
{
    BNode node(environment->SettingsPath().c_str());
    int32 value = -1;
    EXPECT_EQ(node.ReadAttr(key, B_INT32_TYPE, 0, &value, sizeof value), ssize_t(sizeof value)) << key;
    return value;
}

bool HasAttributes()
{
    BNode node(environment->SettingsPath().c_str());
    attr_info info;
    return node.GetAttrInfo("img_width", &info) == B_OK;
}

// One value edited by hand into the file, in its data or in its attribute.
struct EditCase {
    const char* key;
    int32 value;
    bool in_attribute;
};

std::string CaseName(const testing::TestParamInfo<EditCase>& info)
{
    std::string value = info.param.value == INT32_MIN   ? "Int32Min"
                        : info.param.value == INT32_MAX ? "Int32Max"
                        : info.param.value < 0          ? "Minus" + std::to_string(-info.param.value)
                                                        : std::to_string(info.param.value);
    return std::string(info.param.key) + "_" + value + (info.param.in_attribute ? "_InAttribute" : "_InData");
}

// Whether the grid can be drawn with the value: a box side from 1 to 16384, a count from 1 up.
bool Drawable(const EditCase& c)
{
    const bool side = KeyIndex(c.key) < 2;
    return c.value >= 1 && (!side || c.value <= 16384);
}

class PrefDataEdits : public testing::TestWithParam<EditCase> {};

// A value the grid cannot be drawn with is treated as missing: the default is used and saved, and
// one line says which key held what. Any other value, even far outside the preferences window's
// ranges, is used as it is and nothing is said.
TEST_P(PrefDataEdits, AValueThatCannotBeDrawnIsReplacedByTheDefaultAndSaved)
{
    const EditCase& c = GetParam();
    const int k = KeyIndex(c.key);
    WriteOrdinary();
    if (c.in_attribute) {
        if (!HasAttributes())
            GTEST_SKIP() << "no extended attributes on this file system";
        BNode node(environment->SettingsPath().c_str());
        ASSERT_EQ(node.WriteAttr(c.key, B_INT32_TYPE, 0, &c.value, sizeof c.value), ssize_t(sizeof c.value));
    } else {
        SettingsFile settings("Pictavo.settings", "Pictavo", B_USER_SETTINGS_DIRECTORY);
        ASSERT_EQ(settings.Load(), B_OK);
        ASSERT_EQ(settings.ReplaceInt32(c.key, c.value), B_OK);
        ASSERT_EQ(settings.Save(), B_OK);
    }

    testing::internal::CaptureStderr();
    EXPECT_EQ(PrefData()->Load(), B_OK);
    const std::string printed = testing::internal::GetCapturedStderr();

    const bool drawable = Drawable(c);
    const int32 expected = drawable ? c.value : kDefaults[k];
    int32 value = 0;
    ASSERT_EQ(PrefData()->FindInt32(c.key, &value), B_OK);
    EXPECT_EQ(value, expected);
    // A value used as it is stays where it was written, and nothing is saved; the default of a
    // value that cannot be drawn is saved in both places.
    EXPECT_EQ(DataValue(c.key), drawable && c.in_attribute ? kOrdinary[k] : expected);
    if (HasAttributes()) {
        EXPECT_EQ(AttributeValue(c.key), expected);
    }
    if (drawable) {
        EXPECT_EQ(printed, "");
    } else {
        EXPECT_EQ(printed, environment->SettingsPath() + ": \"" + c.key + "\" of " + std::to_string(c.value)
                               + " cannot be drawn, " + std::to_string(kDefaults[k]) + " is used\n");
    }
    // The other keys are as they were, in the store and in the file.
    for (int i = 0; i < 4; i++) {
        if (i == k)
            continue;
        ASSERT_EQ(PrefData()->FindInt32(kKeys[i], &value), B_OK);
        EXPECT_EQ(value, kOrdinary[i]) << kKeys[i];
        EXPECT_EQ(DataValue(kKeys[i]), kOrdinary[i]) << kKeys[i];
    }
    bool viewer = false;
    EXPECT_EQ(PrefData()->FindBool("system_viewer", &viewer), B_OK);
    EXPECT_TRUE(viewer);
}

std::vector<EditCase> EditCases()
{
    std::vector<EditCase> cases;
    for (const char* key : kKeys) {
        for (int32 value : {INT32_MIN, INT32_MAX, 0, -1, 1, 16384, 16385, 1000}) {
            for (bool in_attribute : {false, true})
                cases.push_back({key, value, in_attribute});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Values, PrefDataEdits, testing::ValuesIn(EditCases()), CaseName);

// A file the store may not write (a link to a file of another user's) keeps its value; the line
// about it comes once, not at every load, and the store uses the default all the same.
TEST(PrefData, AValueThatCannotBeSavedAwayIsReportedOnce)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    WriteOrdinary();
    SettingsFile settings("Pictavo.settings", "Pictavo", B_USER_SETTINGS_DIRECTORY);
    ASSERT_EQ(settings.Load(), B_OK);
    ASSERT_EQ(settings.ReplaceInt32("img_height", 0), B_OK);
    ASSERT_EQ(settings.Save(), B_OK);
    const std::string path = environment->SettingsPath();
    const std::string theirs = environment->config / "theirs.settings";
    ASSERT_EQ(rename(path.c_str(), theirs.c_str()), 0);
    ASSERT_EQ(symlink(theirs.c_str(), path.c_str()), 0);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);

    testing::internal::CaptureStderr();
    PrefData()->Load();
    PrefData()->Load();
    const std::string printed = testing::internal::GetCapturedStderr();
    const std::string line = path + ": \"img_height\" of 0 cannot be drawn, 100 is used\n";
    const std::string refused = path + ": settings not saved: " + theirs + " belongs to another user\n";
    EXPECT_EQ(printed, line + refused + refused);
    int32 value = 0;
    ASSERT_EQ(PrefData()->FindInt32("img_height", &value), B_OK);
    EXPECT_EQ(value, 100);
    EXPECT_EQ(DataValue("img_height"), 0);

    // Once the file is the user's again, the next load saves the default; the value was reported.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(rename(theirs.c_str(), path.c_str()), 0);
    ASSERT_EQ(chown(path.c_str(), geteuid(), getegid()), 0);
    testing::internal::CaptureStderr();
    PrefData()->Load();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(DataValue("img_height"), 100);
}

} // namespace
