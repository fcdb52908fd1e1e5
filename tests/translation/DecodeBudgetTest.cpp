// The process's one budget of decode memory, and what it buys: thumbnails of huge pictures that cost a few
// MiB, full-size decodes that wait for each other instead of adding up, no failure record for a picture
// that only lacked memory, and a scan that goes on when memory runs out. Peak memory is measured in a
// child process (decode_peak), in its own count.

#include "platform/translation/DecodeBudget.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/TranslationUtils.h"

#include "HugeFiles.h"
#include "TestSupport.h"
#include "tests/Sanitizers.h"
#include "tests/SpawnArgs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

constexpr int32 kSide = 16384;
constexpr long kMiB = 1024;        // in KiB, as /proc counts
constexpr long kGiB = 1024 * 1024; // in KiB

// Tiny files of 16384 x 16384 pictures (the WebP's canvas 16383, its limit), each a gigabyte decoded, made
// when first asked for and kept for the test program's run.
class HugeFiles {
public:
    // The path of the file made for name, made now if it is not there yet.
    std::string Path(const std::string& name) const
    {
        const std::string path = dir.Path(name);
        if (made.insert(name).second)
            Make(name, path);
        return path;
    }

    // The bombs whose thumbnails stream.
    std::vector<std::string> Streaming() const
    {
        return {Path("g4.tif"),      Path("deflate.tif"), Path("grey.png"), Path("interlaced.png"),
                Path("canvas.webp"), Path("frame.gif"),   Path("cut.bmp")};
    }

private:
    static void Make(const std::string& name, const std::string& path)
    {
        auto zeros = [](int32, uint8* row) { std::memset(row, 0, kSide); };
        if (name == "g4.tif") {
            TiffLayout l{kSide, kSide, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 0, false};
            WriteTiff(path, l, [](int32, uint8* row) { std::memset(row, 0, kSide / 8); });
        } else if (name == "deflate.tif") {
            TiffLayout l{kSide, kSide, 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, 0, false};
            WriteTiff(path, l, zeros);
        } else if (name == "grey.png" || name == "interlaced.png") {
            WriteBytes(path,
                       MakePng(kSide, kSide, PNG_COLOR_TYPE_GRAY, 8, name == "interlaced.png", zeros, 1));
        } else if (name == "canvas.webp") {
            WriteBytes(
                path, MakeAnimatedWebp(kSide - 1, kSide - 1, 8000, 8000, 2, 2, std::vector<uint8>(16, 0xff)));
        } else if (name == "frame.gif") {
            WriteBytes(path, MakeGif(kSide, kSide, 0, 0, kSide, kSide, -1, false,
                                     [](int32, uint8* row) { std::memset(row, 3, kSide); }));
        } else if (name == "cut.bmp") {
            // A bottom-up BMP whose file holds only its bottom rows: the rest are transparent.
            std::vector<uint8> bmp = {'B', 'M'};
            PutLe(&bmp, 14 + 40 + 4 * kSide * 3, 4);
            PutLe(&bmp, 0, 4);
            PutLe(&bmp, 14 + 40, 4);
            for (uint32 v : {40u, uint32(kSide), uint32(kSide)})
                PutLe(&bmp, v, 4);
            PutLe(&bmp, 1, 2);
            PutLe(&bmp, 24, 2);
            for (int i = 0; i < 6; i++)
                PutLe(&bmp, 0, 4);
            bmp.resize(bmp.size() + 4 * kSide * 3, 0x80);
            WriteBytes(path, bmp);
        } else if (name == "rle.bmp") {
            // RLE8 codes that end the picture at once: every pixel transparent, but only a full decode
            // knows, so its thumbnail too needs the whole bitmap.
            std::vector<uint8> bmp = {'B', 'M'};
            PutLe(&bmp, 14 + 40 + 1024 + 2, 4);
            PutLe(&bmp, 0, 4);
            PutLe(&bmp, 14 + 40 + 1024, 4);
            for (uint32 v : {40u, uint32(kSide), uint32(kSide)})
                PutLe(&bmp, v, 4);
            PutLe(&bmp, 1, 2);
            PutLe(&bmp, 8, 2);
            PutLe(&bmp, 1, 4); // RLE8
            for (int i = 0; i < 5; i++)
                PutLe(&bmp, 0, 4);
            bmp.resize(bmp.size() + 1024, 0x40);
            bmp.push_back(0);
            bmp.push_back(1);
            WriteBytes(path, bmp);
        } else if (name == "small.png") {
            WriteBytes(path, MakePng(64, 48, PNG_COLOR_TYPE_GRAY, 8, false,
                                     [](int32 y, uint8* row) { std::memset(row, y * 5, 64); }));
        }
    }

    TempDir dir;
    mutable std::set<std::string> made;
};

const HugeFiles& Files()
{
    static const HugeFiles files;
    return files;
}

struct ChildResult {
    int status = -1;                   // as waitpid gives it
    std::map<std::string, bool> shown; // file: shown or skipped
    long peak = -1;                    // KiB
    long start = -1;                   // KiB
    std::string errors;                // its standard error
    long Cost() const { return peak - start; }
    bool Shown(const std::string& file) const { return shown.count(file) != 0 && shown.at(file); }
    bool Skipped(const std::string& file) const { return shown.count(file) != 0 && !shown.at(file); }
};

// Runs decode_peak with the arguments, under prlimit with that address space (in bytes: this prlimit
// crashes on a suffix such as GiB) when one is given, its thumbnail cache in a folder of its own.
ChildResult RunDecodePeak(const std::vector<std::string>& arguments, const std::string& address_space = "")
{
    TempDir scratch;
    ChildResult result;
    std::vector<std::string> args;
    if (!address_space.empty())
        args = {"prlimit", "--as=" + address_space, "--"};
    args.push_back(PICTAVO_DECODE_PEAK);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = EnvironmentWithout({"XDG_CACHE_HOME"});
    env.push_back("XDG_CACHE_HOME=" + scratch.Path("cache"));
    const std::string out = scratch.Path("out");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const std::string err = scratch.Path("err");
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> argv = NullTerminated(args);
    std::vector<char*> envp = NullTerminated(env);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return result;
    }
    posix_spawn_file_actions_destroy(&actions);
    waitpid(pid, &result.status, 0);
    std::ifstream errors(err);
    result.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
    std::ifstream in(out);
    std::string word, value;
    while (in >> word >> value) {
        if (word == "shown" || word == "skipped")
            result.shown[value] = word == "shown";
        else if (word == "peak") {
            result.peak = std::atol(value.c_str());
            in >> word >> result.start;
        }
    }
    return result;
}

bool Exited(const ChildResult& r)
{
    return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
}

// The files in a folder tree, to see that no failure record was written.
int CountFiles(const std::string& folder)
{
    std::error_code error;
    int n = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        n += it->is_regular_file() ? 1 : 0;
    return n;
}

} // namespace

// Each file is tiny and its picture a gigabyte; its thumbnail costs the store and a few rows.
TEST(DecodeBudgetTest, ThumbnailsOfHugePicturesCostAFewMiB)
{
    if (kSanitized)
        GTEST_SKIP() << "peak memory is the sanitizers' here";
    for (const std::string& file : Files().Streaming()) {
        SCOPED_TRACE(file);
        const ChildResult r = RunDecodePeak({file});
        ASSERT_TRUE(Exited(r));
        EXPECT_TRUE(r.Shown(file));
        EXPECT_GT(r.peak, 0);
        EXPECT_LT(r.Cost(), 16 * kMiB) << r.Cost() / kMiB << " MiB";
    }
}

// Fifteen bombs on fifteen threads, thumbnails and full decodes: together they stay under 1.5 GiB, where
// each full decode alone holds a gigabyte; they wait for each other's memory instead.
TEST(DecodeBudgetTest, FifteenBombsOnFifteenThreadsStayUnderOneAndAHalfGiB)
{
    if (kSanitized)
        GTEST_SKIP() << "peak memory is the sanitizers' here";
    std::vector<std::string> bombs;
    const std::vector<std::string> kinds = Files().Streaming();
    for (size_t i = 0; bombs.size() < 15; i++)
        bombs.push_back(kinds[i % kinds.size()]);
    std::vector<std::string> args = {"--threads", "15"};
    args.insert(args.end(), bombs.begin(), bombs.end());
    const ChildResult thumbnails = RunDecodePeak(args);
    ASSERT_TRUE(Exited(thumbnails));
    for (const std::string& file : kinds)
        EXPECT_TRUE(thumbnails.Shown(file)) << file;
    EXPECT_LT(thumbnails.peak, 1536 * kMiB) << thumbnails.peak / kMiB << " MiB";

    // Full size: each needs a gigabyte or more, so no two fit in the budget at once. One of each kind
    // whose full decode differs is enough to show it.
    const std::vector<std::string> full_files = {Files().Path("g4.tif"), Files().Path("deflate.tif"),
                                                 Files().Path("grey.png"), Files().Path("canvas.webp")};
    std::vector<std::string> full_args = {"--full", "--threads", "4"};
    full_args.insert(full_args.end(), full_files.begin(), full_files.end());
    const ChildResult full = RunDecodePeak(full_args);
    ASSERT_TRUE(Exited(full));
    // A machine with a budget this large shows them all (the TIFF's single strip needs 256 MiB more).
    if (DecodeBudgetBytes() >= kMaxDecodeBudget) {
        for (const std::string& file : full_files)
            EXPECT_TRUE(full.Shown(file)) << file;
    }
    EXPECT_LT(full.peak, 1536 * kMiB) << full.peak / kMiB << " MiB";
}

// Under an address-space cap the scan goes on: what cannot get its memory is skipped, the rest is shown,
// and the process ends normally. Once with the budget read from the cap (the RLE BMP, which must be
// decoded in full, can never fit and is refused before it allocates), once with a budget larger than the
// cap allows, so that the allocations themselves fail.
TEST(DecodeBudgetTest, RunningOutOfAddressSpaceSkipsPicturesAndGoesOn)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers reserve more address space than any cap leaves";
    const std::string small = Files().Path("small.png");
    const std::string rle = Files().Path("rle.bmp");
    std::vector<std::string> args = {"--threads", "8", small, rle};
    for (const std::string& file : Files().Streaming())
        args.push_back(file);
    const ChildResult capped = RunDecodePeak(args, std::to_string(size_t(2) << 30));
    ASSERT_TRUE(Exited(capped)) << "status " << capped.status << ": " << capped.errors;
    EXPECT_TRUE(capped.Shown(small));
    EXPECT_TRUE(capped.Skipped(rle));
    for (const std::string& file : Files().Streaming())
        EXPECT_TRUE(capped.Shown(file)) << file;

    std::vector<std::string> full_args = {"--full", "--threads", "4", "--budget", "17179869184", small};
    for (int i = 0; i < 3; i++)
        full_args.push_back(Files().Path(i % 2 == 0 ? "g4.tif" : "deflate.tif"));
    full_args.push_back(rle);
    const ChildResult overcommitted = RunDecodePeak(full_args, std::to_string(size_t(1536) << 20));
    ASSERT_TRUE(Exited(overcommitted)) << "status " << overcommitted.status << ": " << overcommitted.errors;
    EXPECT_TRUE(overcommitted.Shown(small));
}

// A picture that could not get memory is not recorded as failed: once memory is there again, it is shown.
TEST(DecodeBudgetTest, LackOfMemoryWritesNoFailureRecord)
{
    ScopedCacheHome cache;
    ASSERT_TRUE(cache.Valid());
    const std::string rle = Files().Path("rle.bmp");
    const std::string g4 = Files().Path("g4.tif");
    SetDecodeBudgetBytes(size_t(64) << 20);
    EXPECT_EQ(std::unique_ptr<BBitmap>(BTranslationUtils::GetThumbnailBitmap(rle.c_str(), 100, 100)),
              nullptr);
    EXPECT_EQ(std::unique_ptr<BBitmap>(BTranslationUtils::GetBitmapFile(g4.c_str())), nullptr);
    SetDecodeBudgetBytes(4096); // not even a thumbnail's store
    EXPECT_EQ(std::unique_ptr<BBitmap>(BTranslationUtils::GetThumbnailBitmap(g4.c_str(), 100, 100)), nullptr);
    EXPECT_EQ(CountFiles(cache.Thumbnails() + "/fail"), 0);
    SetDecodeBudgetBytes(size_t(64) << 20);
    std::unique_ptr<BBitmap> thumbnail(BTranslationUtils::GetThumbnailBitmap(g4.c_str(), 100, 100));
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->Bounds(), BRect(0, 0, kSide - 1, kSide - 1));
    EXPECT_EQ(PixelAt(*thumbnail, 10, 10), make_color(255, 255, 255, 255));
    SetDecodeBudgetBytes(0);
    EXPECT_EQ(DecodeBudgetInUse(), 0u);
}

// The budget's rules: a request larger than it fails at once; one that does not fit yet waits until memory
// is returned; a decode already holding memory never waits for more.
TEST(DecodeBudgetTest, WaitsForReturnedMemoryAndNeverWhileHolding)
{
    constexpr size_t kBudget = size_t(8) << 20;
    ScopedCacheHome cache;
    const std::string small = Files().Path("small.png"); // 12 KiB of bitmap: more than is left below
    SetDecodeBudgetBytes(kBudget);
    std::atomic<bool> done{false};
    std::unique_ptr<BBitmap> decoded;
    std::thread decoder;
    {
        DecodeScope scope;
        EXPECT_EQ(ReserveDecodeMemory(kBudget + 1), B_NO_MEMORY);
        EXPECT_EQ(ReserveDecodeMemory(kBudget - 4096), B_OK);
        EXPECT_EQ(DecodeBudgetInUse(), kBudget - 4096);
        decoder = std::thread([&] {
            decoded.reset(BTranslationUtils::GetBitmapFile(small.c_str()));
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (DecodeBudgetWaiters() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(DecodeBudgetWaiters(), 1);
        EXPECT_FALSE(done);

        // Holding memory, a request that does not fit fails at once instead of waiting; one that fits is
        // granted.
        EXPECT_EQ(ReserveDecodeMemory(8192), B_NO_MEMORY);
        EXPECT_EQ(ReserveDecodeMemory(1024), B_OK);
        {
            DecodeScope nested; // joins the outer scope: returns nothing when it ends
        }
        EXPECT_EQ(DecodeBudgetInUse(), kBudget - 4096 + 1024);
        EXPECT_FALSE(done);
    } // returns the memory: the waiting decode goes on
    decoder.join();
    EXPECT_TRUE(done);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->Bounds(), BRect(0, 0, 63, 47));
    EXPECT_EQ(DecodeBudgetInUse(), 0u);
    SetDecodeBudgetBytes(0);
}
