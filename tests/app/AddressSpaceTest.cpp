// The real program under a cap on its address space (prlimit --as), as a user's `ulimit -v` or a batch
// system sets one: a scan of photos and a picture that unpacks to a gigabyte runs to its end, on every
// processor, and the program goes on and ends normally. Each thread's malloc arena reserves 64 MiB, so
// with a decoder per processor the reservations alone once took the cap, and glib ended the program when
// Pango could not start a thread.

#include "tests/Sanitizers.h"
#include "tests/SpawnArgs.h"
#include "tests/TempDir.h"
#include "tests/app/PictavoProcess.h"
#include "tests/translation/HugeFiles.h"
#include "tests/translation/PhotoFiles.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines None, which gtest also names.
#include "tests/X11Windows.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kPhotos = 24; // more than a decoder per processor on most machines, so that all start

void WriteFile(const std::string& path, const std::vector<uint8>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The thumbnails the program wrote to its cache.
int CachedThumbnails(const std::string& cache)
{
    std::error_code error;
    int n = 0;
    for (auto it = std::filesystem::directory_iterator(cache + "/thumbnails/normal", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        n += it->is_regular_file() ? 1 : 0;
    return n;
}

} // namespace

TEST(AddressSpace, AScanUnderACapRunsToItsEndAndTheProgramGoesOn)
{
    if (getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X server";
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers' shadow memory leaves no address space to cap";
    TempDir folder;
    const std::vector<uint8> photo = EncodeBgraJpeg(PhotoPixels(1600, 1200, false), 1600, 1200, 85, 0);
    for (int i = 0; i < kPhotos; i++)
        WriteFile(folder / ("photo" + std::to_string(100 + i) + ".jpg"), photo);
    // A 16384 x 16384 grey PNG of a few hundred KB: a gigabyte decoded whole, a few MiB as a thumbnail.
    WriteFile(folder / "huge.png", MakePng(16384, 16384, PNG_COLOR_TYPE_GRAY, 8, false,
                                           [](int32, uint8* row) { std::memset(row, 0x60, 16384); }));

    for (const size_t cap : {size_t(1) << 30, size_t(1536) << 20}) {
        SCOPED_TRACE("cap " + std::to_string(cap >> 20) + " MiB");
        TempDir home;
        const std::string out = home / "stdout";
        const std::string err = home / "stderr";
        std::vector<std::string> env_strings = EnvironmentWithout({"XDG_CONFIG_HOME", "XDG_CACHE_HOME"});
        env_strings.push_back("XDG_CONFIG_HOME=" + home.Path());
        env_strings.push_back("XDG_CACHE_HOME=" + home / "cache");
        std::vector<char*> env = NullTerminated(env_strings);
        // In bytes: prlimit takes no suffix such as MiB.
        std::vector<std::string> args_strings = {"prlimit", "--as=" + std::to_string(cap), "--",
                                                 PICTAVO_BINARY, folder.Path()};
        std::vector<char*> args = NullTerminated(args_strings);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawnp(&pid, "prlimit", &actions, nullptr, args.data(), env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        struct Reaper {
            pid_t pid;
            ~Reaper()
            {
                if (pid > 0) {
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                }
            }
        } reaper{pid};

        // The scan's end status says the grid is complete; every photo has its thumbnail in the cache.
        int status = 0;
        const auto exited = [&] {
            if (reaper.pid > 0 && waitpid(pid, &status, WNOHANG) == pid)
                reaper.pid = -1;
            return reaper.pid <= 0;
        };
        ASSERT_TRUE(Eventually(
            [&] { return ReadAll(out).find("\nentry not found\n") != std::string::npos || exited(); },
            std::chrono::seconds(120)))
            << ReadAll(err);
        ASSERT_EQ(ReadAll(out).find("\nentry not found\n") != std::string::npos, true)
            << "the program ended before its scan did, status " << status << ": " << ReadAll(err);
        EXPECT_TRUE(
            Eventually([&] { return CachedThumbnails(home / "cache") >= kPhotos; }, std::chrono::seconds(60)))
            << CachedThumbnails(home / "cache") << " thumbnails cached";

        // Still running, it ends normally when asked to.
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        ASSERT_TRUE(Eventually(exited, std::chrono::seconds(30)));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "status " << status << ": " << ReadAll(err);
        EXPECT_EQ(ReadAll(err).find("ERROR"), std::string::npos) << ReadAll(err);
    }
}
