#include "tests/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The real program, started as a desktop would start it, with its settings in a folder of ours.
class Process {
public:
    Process(const std::string& config, const std::vector<std::string>& arguments)
    {
        int pipe_fds[2];
        EXPECT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
        std::vector<std::string> env_strings;
        for (char** e = environ; *e != nullptr; e++) {
            if (strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0)
                env_strings.push_back(*e);
        }
        env_strings.push_back("XDG_CONFIG_HOME=" + config);
        std::vector<char*> env;
        for (std::string& s : env_strings)
            env.push_back(s.data());
        env.push_back(nullptr);
        std::vector<std::string> args_strings = {PICTAVO_BINARY};
        args_strings.insert(args_strings.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (std::string& s : args_strings)
            args.push_back(s.data());
        args.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid, PICTAVO_BINARY, &actions, nullptr, args.data(), env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_fds[1]);
        err_fd = pipe_fds[0];
    }
    ~Process()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(err_fd);
    }

    // Reads standard error until it holds the text or ten seconds pass.
    bool WaitForError(const std::string& text)
    {
        for (int rounds = 0; rounds < 1000 && err.find(text) == std::string::npos; rounds++) {
            pollfd p = {err_fd, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                char buffer[4096];
                ssize_t got = read(err_fd, buffer, sizeof(buffer));
                if (got > 0)
                    err.append(buffer, size_t(got));
            }
        }
        return err.find(text) != std::string::npos;
    }

    int Terminate()
    {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string err;

private:
    pid_t pid = -1;
    int err_fd = -1;
};

TEST(Process, FirstStartCreatesTheSettingsAndASecondStartKeepsThem)
{
    TempDir config;
    std::string file = config / "Pictavo/Pictavo.settings";
    {
        // The ready line only a launch folder that is missing prints marks the end of start-up.
        Process first(config.Path(), {config / "not there"});
        ASSERT_TRUE(first.WaitForError("not there: No such file or directory")) << first.err;
        EXPECT_EQ(first.err.find(" \nseems it's resetting things\t-> 100\n \nseems it's resetting things\n"), 0u);
        EXPECT_EQ(first.Terminate(), 0);
    }
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    char value[16];
    ssize_t size = getxattr(file.c_str(), "user.img_width", value, sizeof(value));
    if (size >= 0) {
        ASSERT_EQ(size, 8);
        EXPECT_EQ(memcmp(value, "GNOL\x64\0\0\0", 8), 0);
        // Changed from a shell: the next start takes it.
        ASSERT_EQ(setxattr(file.c_str(), "user.img_width", "GNOL\x78\0\0\0", 8, 0), 0);
    }
    {
        Process second(config.Path(), {config / "not there"});
        ASSERT_TRUE(second.WaitForError("not there: No such file or directory"));
        EXPECT_EQ(second.err.find("resetting"), std::string::npos);
        EXPECT_EQ(second.Terminate(), 0);
    }
    if (size >= 0) {
        ASSERT_EQ(getxattr(file.c_str(), "user.img_width", value, sizeof(value)), 8);
        EXPECT_EQ(memcmp(value, "GNOL\x78\0\0\0", 8), 0);
    }
}

} // namespace
