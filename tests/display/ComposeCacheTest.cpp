// The environment the display's start sets for SDL and Xlib: the window class, and the folder in which Xlib
// keeps the compiled compose table (XCOMPOSECACHE). Each case runs in a child process of its own, as the
// user it names, so neither its environment nor its user reaches the other tests.

#include "platform/display/DisplayServer.h"

#include "tests/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

struct Case {
    const char* name;
    bool root;                  // run as root, else as a user other than root
    const char* xdg_cache_home; // under the case's folder; nullptr: unset
    const char* composecache;   // the user's XCOMPOSECACHE; nullptr: unset
    bool user_compose_cache;    // ~/.compose-cache exists
    const char* expected; // XCOMPOSECACHE afterwards, under the case's folder unless absolute; nullptr: unset
};

const Case kCases[] = {
    {"UnderTheCacheHome", false, "/cache", nullptr, false, "/cache/pictavo/compose"},
    {"UnderHomeWithoutACacheHome", false, nullptr, nullptr, false, "/home/.cache/pictavo/compose"},
    {"TheUsersFolderWins", false, "/cache", "/elsewhere", false, "/elsewhere"},
    {"TheUsersComposeCacheWins", false, "/cache", nullptr, true, nullptr},
    {"NoneForRoot", true, "/cache", nullptr, false, nullptr},
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class ComposeCache : public testing::TestWithParam<Case> {};

// What the child saw after PrepareEnvironment: XCOMPOSECACHE ("-" when unset), the folder's mode when it is
// a directory of the child's user ("none" otherwise), and the window class SDL will read.
std::string RunCase(const Case& c, const std::string& folder)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        if (!c.root && getuid() == 0
            && (setresgid(kOtherUser, kOtherUser, kOtherUser) != 0
                || setresuid(kOtherUser, kOtherUser, kOtherUser) != 0))
            _exit(2);
        setenv("HOME", (folder + "/home").c_str(), 1);
        if (c.xdg_cache_home != nullptr)
            setenv("XDG_CACHE_HOME", (folder + c.xdg_cache_home).c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        if (c.composecache != nullptr)
            setenv("XCOMPOSECACHE", c.composecache, 1);
        else
            unsetenv("XCOMPOSECACHE");
        unsetenv("SDL_VIDEO_X11_WMCLASS");
        DisplayServer::PrepareEnvironment("pictavo");
        const char* value = getenv("XCOMPOSECACHE");
        std::string seen = value != nullptr ? value : "-";
        struct stat st;
        if (value != nullptr && stat(value, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid())
            seen += " " + std::to_string(st.st_mode & 07777);
        else
            seen += " none";
        const char* wm_class = getenv("SDL_VIDEO_X11_WMCLASS");
        seen += std::string(" ") + (wm_class != nullptr ? wm_class : "-");
        (void)!write(fds[1], seen.data(), seen.size());
        _exit(0);
    }
    close(fds[1]);
    std::string seen;
    char buffer[512];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof(buffer))) > 0)
        seen.append(buffer, size_t(got));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seen : "the child failed";
}

TEST_P(ComposeCache, IsSetAsXlibUsesIt)
{
    const Case& c = GetParam();
    if (c.root && getuid() != 0)
        GTEST_SKIP() << "running as root needs root";
    TempDir folder;
    ASSERT_EQ(mkdir((folder / "home").c_str(), 0700), 0);
    if (c.user_compose_cache) {
        ASSERT_EQ(mkdir((folder / "home/.compose-cache").c_str(), 0700), 0);
    }
    if (!c.root && getuid() == 0) {
        for (const std::string& path : {folder.Path(), folder / "home", folder / "home/.compose-cache"})
            (void)!chown(path.c_str(), kOtherUser, kOtherUser);
    }
    std::string expected = "- none";
    if (c.expected != nullptr && c.expected[0] == '/' && c.composecache != nullptr)
        expected = std::string(c.expected) + " none"; // the user's own folder, which need not exist
    else if (c.expected != nullptr)
        expected = folder.Path() + c.expected + " " + std::to_string(0700);
    EXPECT_EQ(RunCase(c, folder.Path()), expected + " pictavo");
}

INSTANTIATE_TEST_SUITE_P(Cases, ComposeCache, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
