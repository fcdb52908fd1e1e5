// The real program under a cap on its address space (prlimit --as), as a user's `ulimit -v` or a batch
// system sets one: a scan of photos and a picture that unpacks to a gigabyte runs to its end, on every
// processor, and the program goes on and ends normally; under a cap too small for it, it says so in one line
// and ends with a failure. Each thread's malloc arena reserves 64 MiB, so with a decoder per processor the
// reservations alone once took the cap, and glib ended the program when Pango could not start a thread; at
// the least cap the program accepts, glib ended it when the first label's font was met beside the decoders,
// a thread's failure was thrown out of a draw, and the quit path waited for ever for the bubble help's
// window, whose thread had not started.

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

#include <algorithm>
#include <csignal>
#include <cstdlib>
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

// The program under a cap, on a folder, with its settings, cache, output and errors in a folder of its own.
class CappedProgram {
public:
    CappedProgram(size_t cap, const std::string& folder)
    {
        std::vector<std::string> env_strings = EnvironmentWithout({"XDG_CONFIG_HOME", "XDG_CACHE_HOME"});
        env_strings.push_back("XDG_CONFIG_HOME=" + home.Path());
        env_strings.push_back("XDG_CACHE_HOME=" + Cache());
        std::vector<char*> env = NullTerminated(env_strings);
        // In bytes: prlimit takes no suffix such as MiB.
        std::vector<std::string> args_strings = {"prlimit", "--as=" + std::to_string(cap), "--", PICTAVO_BINARY,
                                                 folder};
        std::vector<char*> args = NullTerminated(args_strings);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (home / "stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (home / "stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(posix_spawnp(&pid, "prlimit", &actions, nullptr, args.data(), env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CappedProgram()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Whether the program has ended; its status is then WaitStatus().
    bool Exited()
    {
        if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid)
            pid = -1;
        return pid <= 0;
    }
    int WaitStatus() const { return status; }
    pid_t Pid() const { return pid; }
    std::string Out() const { return ReadAll(home / "stdout"); }
    std::string Err() const { return ReadAll(home / "stderr"); }
    std::string Cache() const { return home / "cache"; }

private:
    TempDir home;
    pid_t pid = -1;
    int status = 0;
};

// The least address space the program asks for in its refusal ("... it needs N MiB"), in bytes; 0 when the
// line is not there.
size_t NeededBytes(const std::string& err)
{
    const std::string key = "it needs ";
    const size_t at = err.find(key);
    return at == std::string::npos ? 0 : size_t(std::strtoull(err.c_str() + at + key.size(), nullptr, 10)) << 20;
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

    // Too small a cap: below the program's start-up and its decoders, where glib ended it when Pango could
    // not start a thread, or an allocation failed in a draw. 0 below: the least cap that program accepts.
    size_t least = 0;
    struct Case {
        size_t cap;
        bool refused;
    };
    for (const Case& c : {Case{size_t(64) << 20, true}, Case{0, false}, Case{size_t(1) << 30, false},
                          Case{size_t(1536) << 20, false}}) {
        const size_t cap = c.cap != 0 ? c.cap : least;
        SCOPED_TRACE("cap " + std::to_string(cap >> 20) + " MiB");
        ASSERT_GT(cap, 0u) << "no least cap was named";
        CappedProgram program(cap, folder.Path());
        if (c.refused) {
            ASSERT_TRUE(Eventually([&] { return program.Exited(); }, std::chrono::seconds(60)))
                << "still running under a cap it cannot work in";
            const std::string err = program.Err();
            EXPECT_TRUE(WIFEXITED(program.WaitStatus()) && WEXITSTATUS(program.WaitStatus()) != 0)
                << "status " << program.WaitStatus() << ": " << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            least = NeededBytes(err);
            EXPECT_GT(least, cap) << err;
            continue;
        }

        // The scan's end status says the grid is complete; every photo has its thumbnail in the cache.
        ASSERT_TRUE(Eventually(
            [&] { return program.Out().find("\nentry not found\n") != std::string::npos || program.Exited(); },
            std::chrono::seconds(120)))
            << program.Err();
        ASSERT_EQ(program.Out().find("\nentry not found\n") != std::string::npos, true)
            << "the program ended before its scan did, status " << program.WaitStatus() << ": " << program.Err();
        EXPECT_TRUE(Eventually([&] { return CachedThumbnails(program.Cache()) >= kPhotos; },
                               std::chrono::seconds(60)))
            << CachedThumbnails(program.Cache()) << " thumbnails cached";

        // Still running, it ends normally when asked to.
        ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
        ASSERT_TRUE(Eventually([&] { return program.Exited(); }, std::chrono::seconds(30)))
            << "the program did not end on SIGTERM";
        EXPECT_TRUE(WIFEXITED(program.WaitStatus()) && WEXITSTATUS(program.WaitStatus()) == 0)
            << "status " << program.WaitStatus() << ": " << program.Err();
        EXPECT_EQ(program.Err().find("ERROR"), std::string::npos) << program.Err();
    }
}
