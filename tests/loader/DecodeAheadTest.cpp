// The decode-ahead behind the folder walk: the same entries and statuses as walking the folder
// directly, each with the picture a thumbnail decode of it gives, whatever number of workers; and
// work ahead that is dropped cleanly when the walk stops early.

#include "loader/DecodeAhead.h"

#include "platform/interface/Bitmap.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"
#include "platform/storage/Path.h"
#include "platform/translation/TranslationUtils.h"

#include "tests/ProcessStatus.h"
#include "tests/Sanitizers.h"
#include "tests/SolidBmp.h"
#include "tests/SpawnArgs.h"
#include "tests/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int32 kBox = 100;

// Thumbnails decoded here would go to the desktop's cache. Its home is a plain file for the whole
// program, where no cache can be made: every walk decodes, and the user's cache is never touched.
class CacheHome : public testing::Environment {
public:
    void SetUp() override
    {
        std::ofstream(folder / "not a folder") << "";
        setenv("XDG_CACHE_HOME", (folder / "not a folder").c_str(), 1);
    }
    TempDir folder;
};

testing::Environment* const cache_home = testing::AddGlobalTestEnvironment(new CacheHome);

// A BMP of one grey.
std::vector<uint8> Bmp(int32 width, int32 height, uint8 shade)
{
    return SolidBmp(width, height, shade, shade, shade);
}

void WriteAt(int dir, const std::string& name, const std::vector<uint8>& bytes)
{
    const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
}

// What one step of a walk gave: the status and, for an entry, its path and its picture's full size
// (0 x 0 when it is no image).
struct Step {
    status_t status;
    std::string path;
    int32 width = 0;
    int32 height = 0;
    bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Step& step)
{
    return out << std::hex << step.status << std::dec << " " << step.path << " " << step.width << "x"
               << step.height;
}

Step Picture(status_t status, const std::string& path, BBitmap* bitmap)
{
    Step step{status, path};
    if (bitmap != nullptr) {
        step.width = bitmap->Bounds().IntegerWidth() + 1;
        step.height = bitmap->Bounds().IntegerHeight() + 1;
    }
    delete bitmap;
    return step;
}

// The walk as it would be without decoding ahead: the folder's own GetNextEntry, a decode per entry.
std::vector<Step> DirectWalk(const std::string& folder)
{
    std::vector<Step> steps;
    BDirectory dir(folder.c_str());
    BEntry entry;
    for (;;) {
        const status_t status = dir.GetNextEntry(&entry, false);
        if (status != B_OK) {
            steps.push_back({status, ""});
            return steps;
        }
        BPath path(&entry);
        steps.push_back(
            Picture(status, path.Path(), BTranslationUtils::GetThumbnailBitmap(path.Path(), kBox, kBox)));
    }
}

std::vector<Step> AheadWalk(const std::string& folder, int32 workers)
{
    std::vector<Step> steps;
    BDirectory dir(folder.c_str());
    DecodeAhead ahead(&dir, kBox, kBox, workers);
    BEntry entry;
    for (;;) {
        const status_t status = ahead.GetNextEntry(&entry);
        if (status != B_OK) {
            steps.push_back({status, ""});
            // The end stays the end.
            EXPECT_EQ(ahead.GetNextEntry(&entry), status);
            return steps;
        }
        BPath path(&entry);
        steps.push_back(Picture(status, path.Path(), ahead.TakeBitmap(path.Path())));
    }
}

// Images of many sizes (some far larger than the box, so reduced), text, a damaged image, a
// subfolder and a link: every kind of entry a walk meets.
void FillFolder(const TempDir& folder)
{
    const int dir = open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    for (int i = 0; i < 60; i++)
        WriteAt(dir, "image " + std::to_string(i) + ".bmp",
                Bmp(20 + 37 * (i % 9), 10 + 53 * (i % 7), uint8(i)));
    WriteAt(dir, "notes.txt", {'h', 'i', '\n'});
    WriteAt(dir, "damaged.bmp", {'B', 'M', 0, 0});
    ASSERT_EQ(mkdirat(dir, "subfolder", 0755), 0);
    ASSERT_EQ(symlinkat("image 1.bmp", dir, "link.bmp"), 0);
    close(dir);
}

} // namespace

TEST(DecodeAhead, SameWalkAsTheFolderWithEachPictureInTurn)
{
    TempDir folder;
    ASSERT_NO_FATAL_FAILURE(FillFolder(folder));
    const std::vector<Step> direct = DirectWalk(folder.Path());
    ASSERT_EQ(direct.size(), 65u); // 64 entries and the end
    EXPECT_EQ(direct.back().status, B_ENTRY_NOT_FOUND);
    for (int32 workers : {1, 2, 7, 0}) {
        SCOPED_TRACE(workers);
        EXPECT_EQ(AheadWalk(folder.Path(), workers), direct);
    }
}

TEST(DecodeAhead, AnEmptyOrMissingFolderEndsAtOnce)
{
    TempDir folder;
    for (const std::string& path : {folder.Path(), folder / "not there"}) {
        const std::vector<Step> direct = DirectWalk(path);
        ASSERT_EQ(direct.size(), 1u);
        EXPECT_EQ(AheadWalk(path, 3), direct);
    }
}

// An entry whose path is too long for the kits ends the walk with B_NAME_TOO_LONG at its own place:
// the entries before it, in the folder's order, then that status, however far ahead the workers were.
TEST(DecodeAhead, AWalkErrorComesAtItsPlace)
{
    TempDir base;
    // Folders nested until the path is a few dozen bytes short of the kits' limit.
    std::string path = base.Path();
    int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    while (path.size() + 201 < B_PATH_NAME_LENGTH - 60) {
        const std::string name(200, 'd');
        ASSERT_EQ(mkdirat(dir, name.c_str(), 0755), 0);
        const int next = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(dir);
        ASSERT_GE(next, 0);
        dir = next;
        path += "/" + name;
    }
    const size_t room = B_PATH_NAME_LENGTH - path.size() - 2; // the longest name that still fits
    for (int i = 0; i < 40; i++) {
        // Every fifth name is one byte too long for the path to fit.
        std::string name = std::to_string(i) + ".bmp";
        if (i % 5 == 3)
            name = std::string(room + 1 - name.size(), 'x') + name;
        WriteAt(dir, name, Bmp(8, 8, uint8(i)));
    }
    close(dir);

    const std::vector<Step> direct = DirectWalk(path);
    ASSERT_EQ(direct.back().status, B_NAME_TOO_LONG);
    EXPECT_LT(direct.size(), 41u);
    for (int32 workers : {1, 4}) {
        SCOPED_TRACE(workers);
        EXPECT_EQ(AheadWalk(path, workers), direct);
    }
}

// A walk that stops after a few entries leaves its work ahead unfinished: destroying the object drops
// the queue and waits only for the decodes under way (the sanitizers see nothing leak or race).
TEST(DecodeAhead, StoppingEarlyDropsTheWorkAhead)
{
    TempDir folder;
    const int dir = open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    for (int i = 0; i < 200; i++)
        WriteAt(dir, "p" + std::to_string(i) + ".bmp", Bmp(300, 200, uint8(i)));
    close(dir);
    for (int taken : {0, 1, 5}) {
        BDirectory folder_dir(folder.Path().c_str());
        DecodeAhead ahead(&folder_dir, kBox, kBox, 4);
        BEntry entry;
        for (int i = 0; i < taken; i++) {
            ASSERT_EQ(ahead.GetNextEntry(&entry), B_OK);
            BPath path(&entry);
            std::unique_ptr<BBitmap> bitmap(ahead.TakeBitmap(path.Path()));
            ASSERT_NE(bitmap, nullptr);
            EXPECT_EQ(bitmap->Bounds(), BRect(0, 0, 299, 199));
            EXPECT_TRUE(bitmap->IsReduced());
        }
        // A second GetNextEntry without taking the picture drops it too.
        if (taken > 0) {
            ASSERT_EQ(ahead.GetNextEntry(&entry), B_OK);
        }
    }
}

// A caller that asks for a picture the walk did not give last gets it decoded on the spot.
// Folders of one entry, of a worker's share of entries and around the most that are read ahead: every
// picture is decoded by a worker, not by the walk, and the walk is the folder's own, however the reading
// ahead falls into shares between the walk and the workers.
TEST(DecodeAhead, EveryFolderSizeIsDecodedByTheWorkers)
{
    for (const int32 workers : {1, 2, 4}) {
        for (const int count : {1, 2, 4, 5, 9, 10, 11, 21, 47}) {
            SCOPED_TRACE(std::to_string(workers) + " workers, " + std::to_string(count) + " files");
            TempDir folder;
            const int dir = open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(dir, 0);
            for (int i = 0; i < count; i++)
                WriteAt(dir, std::to_string(i) + ".bmp", Bmp(10 + i, 5 + i, uint8(i)));
            close(dir);
            const std::thread::id walk = std::this_thread::get_id();
            std::mutex decodes_mutex;
            int decodes = 0;
            int in_walk = 0;
            DecodeAhead::SetHooksForTesting(
                [&](const std::string&) {
                    std::lock_guard<std::mutex> lock(decodes_mutex);
                    decodes++;
                    in_walk += std::this_thread::get_id() == walk;
                },
                {});
            const std::vector<Step> ahead = AheadWalk(folder.Path(), workers);
            DecodeAhead::SetHooksForTesting({}, {});
            EXPECT_EQ(ahead, DirectWalk(folder.Path()));
            EXPECT_EQ(decodes, count);
            EXPECT_EQ(in_walk, 0);
        }
    }
}

TEST(DecodeAhead, APictureNotReadAheadIsDecodedThere)
{
    TempDir folder;
    const int dir = open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    WriteAt(dir, "a.bmp", Bmp(30, 20, 10));
    WriteAt(dir, "b.bmp", Bmp(50, 40, 20));
    close(dir);
    BDirectory folder_dir(folder.Path().c_str());
    DecodeAhead ahead(&folder_dir, kBox, kBox, 2);
    std::unique_ptr<BBitmap> before(ahead.TakeBitmap((folder / "b.bmp").c_str()));
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->Bounds(), BRect(0, 0, 49, 39));
    BEntry entry;
    ASSERT_EQ(ahead.GetNextEntry(&entry), B_OK);
    BPath path(&entry);
    const bool first_is_a = path.Leaf() == std::string("a.bmp");
    std::unique_ptr<BBitmap> mismatched(
        ahead.TakeBitmap((folder / (first_is_a ? "b.bmp" : "a.bmp")).c_str()));
    ASSERT_NE(mismatched, nullptr);
    EXPECT_EQ(mismatched->Bounds().IntegerWidth() + 1, first_is_a ? 50 : 30);
    EXPECT_EQ(ahead.TakeBitmap(nullptr), nullptr);
}

namespace {

// The nice value and scheduling policy of every thread of this process named name.
std::vector<std::pair<int, int>> ThreadPriorities(const std::string& name)
{
    std::vector<std::pair<int, int>> found;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return found;
    while (dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        const std::string base = std::string("/proc/self/task/") + task->d_name;
        std::string comm;
        std::getline(std::ifstream(base + "/comm"), comm);
        std::string stat;
        std::getline(std::ifstream(base + "/stat"), stat);
        const size_t end = stat.rfind(')');
        if (comm != name || end == std::string::npos)
            continue;
        // After the name: the state is field 3; the nice value is field 19 and the policy field 41.
        std::istringstream fields(stat.substr(end + 2));
        std::vector<std::string> values;
        for (std::string value; fields >> value;)
            values.push_back(value);
        if (values.size() >= 39)
            found.push_back({std::stoi(values[19 - 3]), std::stoi(values[41 - 3])});
    }
    closedir(tasks);
    return found;
}

} // namespace

// Made for display copies, the workers hand over each picture's copy of the box's size with its full
// size, and they decode at the user's own priority and policy, neither below it nor as batch work.
TEST(DecodeAhead, DisplayCopiesAreMadeByWorkersAtTheUsersPriority)
{
    TempDir folder;
    const int dir = open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    WriteAt(dir, "wide.bmp", Bmp(300, 150, 40));
    WriteAt(dir, "notes.txt", {'n', 'o'});
    WriteAt(dir, "small.bmp", Bmp(20, 10, 90));
    close(dir);
    BDirectory folder_dir(folder.Path().c_str());
    DecodeAhead ahead(&folder_dir, 80, 60, 2, true);
    int images = 0;
    BEntry entry;
    while (ahead.GetNextEntry(&entry) == B_OK) {
        BPath path(&entry);
        ThumbnailCopy made;
        if (!ahead.TakeThumbnail(path.Path(), &made)) {
            EXPECT_STREQ(path.Leaf(), "notes.txt");
            continue;
        }
        images++;
        const bool wide = path.Leaf() == std::string("wide.bmp");
        EXPECT_EQ(made.width, wide ? 300 : 20);
        EXPECT_EQ(made.height, wide ? 150 : 10);
        ASSERT_NE(made.copy, nullptr);
        EXPECT_EQ(made.copy->Bounds(), BRect(0, 0, 79, 59));
        EXPECT_EQ(made.source.path, path.Path());
        EXPECT_EQ(made.source.box_width, 80);
    }
    EXPECT_EQ(images, 2);
    const std::vector<std::pair<int, int>> decoders = ThreadPriorities("decoder");
    ASSERT_FALSE(decoders.empty());
    for (const auto& [nice, policy] : decoders) {
        EXPECT_EQ(nice, getpriority(PRIO_PROCESS, 0));
        EXPECT_EQ(policy, sched_getscheduler(0));
    }
}

// Entries deferred by a walk whose cells fill eight rows of five, decoded by one worker once released: the
// rows the window shows first, then outward from them, the row below before the row above at the same
// distance, each row in the folder's order; rows beyond the grid count from its last row.
TEST(DecodeAhead, DeferredEntriesAreDecodedFromTheVisibleRowsOut)
{
    TempDir folder;
    const int dir = open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    constexpr int kPerRow = 5;
    constexpr int kRows = 8;
    for (int i = 0; i < kPerRow * kRows; i++)
        WriteAt(dir, "p" + std::to_string(i) + ".bmp", Bmp(30, 20, uint8(i)));
    close(dir);
    struct Case {
        int64 first, last;
        std::vector<int> rows; // in the order their decodes start
    };
    const Case cases[] = {
        {0, 3, {0, 1, 2, 3, 4, 5, 6, 7}}, // the top: the folder's order
        {3, 4, {3, 4, 5, 2, 6, 1, 7, 0}},
        {2, 2, {2, 3, 1, 4, 0, 5, 6, 7}},
        {7, 7, {7, 6, 5, 4, 3, 2, 1, 0}},
        {10, 12, {7, 6, 5, 4, 3, 2, 1, 0}},
    };
    std::mutex mutex;
    std::vector<std::string> started;
    struct Release {
        ~Release()
        {
            DecodeAhead::HoldDecodesForTesting(false);
            DecodeAhead::SetHooksForTesting({}, {});
        }
    } release;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rows " << c.first << " to " << c.last);
        {
            std::lock_guard<std::mutex> lock(mutex);
            started.clear();
        }
        DecodeAhead::SetHooksForTesting(
            [&](const std::string& path) {
                std::lock_guard<std::mutex> lock(mutex);
                started.push_back(path);
            },
            {});
        DecodeAhead::HoldDecodesForTesting(true);
        BDirectory folder_dir(folder.Path().c_str());
        DecodeAhead ahead(&folder_dir, kBox, kBox, 1, true);
        std::vector<std::string> walked;
        BEntry entry;
        while (ahead.GetNextEntry(&entry) == B_OK) {
            BPath path(&entry);
            ASSERT_FALSE(ahead.CurrentDone(path.Path()));
            ahead.DeferCurrent(int64(walked.size()), int64(walked.size() / kPerRow));
            walked.push_back(path.Path());
        }
        ASSERT_EQ(walked.size(), size_t(kPerRow * kRows));
        ahead.SetVisibleRows(c.first, c.last);
        DecodeAhead::HoldDecodesForTesting(false);
        std::vector<bool> taken(walked.size());
        while (ahead.DeferredCount() > 0) {
            int64 tag = -1;
            ThumbnailCopy made;
            bool image = false;
            if (ahead.TakeDeferred(true, &tag, &made, &image)) {
                ASSERT_TRUE(image);
                ASSERT_GE(tag, 0);
                ASSERT_LT(size_t(tag), taken.size());
                EXPECT_FALSE(taken[size_t(tag)]);
                taken[size_t(tag)] = true;
                EXPECT_EQ(made.source.path, walked[size_t(tag)]); // each tag its own entry's copy
            }
        }
        std::vector<std::string> expected;
        for (int row : c.rows)
            for (int k = 0; k < kPerRow; k++)
                expected.push_back(walked[size_t(row * kPerRow + k)]);
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(started, expected);
    }
}

// With no address space left for a worker's stack (a cap the process has nearly reached), the walk is the
// same, each picture decoded by the walk itself, instead of the program ending. In a fresh child process
// (this test program again, for this test alone: glibc keeps the stacks of threads that ended for new
// ones), whose cap is a few MiB above what it has mapped: room for the decodes of small pictures, none for
// a stack.
TEST(DecodeAhead, NoRoomForAWorkerGivesTheSameWalk)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers map their own memory as the process goes, which a cap would deny";
    if (const char* folder = getenv("PICTAVO_CAPPED_WALK")) {
        const std::vector<Step> direct = DirectWalk(folder);
        if (const int capped = CapAddressSpaceBelowAThread(); capped != 0)
            _exit(capped);
        try {
            _exit(AheadWalk(folder, 4) == direct ? 0 : 1);
        } catch (...) {
            _exit(4);
        }
    }
    TempDir folder;
    ASSERT_NO_FATAL_FAILURE(FillFolder(folder));
    const int status =
        RunTestAlone("DecodeAhead.NoRoomForAWorkerGivesTheSameWalk", "PICTAVO_CAPPED_WALK", folder.Path());
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "a thread's stack here fits in 4 MiB";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another walk; 3: no cap; 4: the walk threw";
}
