#pragma once

// The real program, as the end-to-end tests start it: PICTAVO_BINARY, with its settings and thumbnail cache
// in a folder of the test's and its standard error read through a pipe.

#include "tests/SpawnArgs.h"
#include "tests/Xdotool.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

// The real program, started as a desktop would start it, with its settings in a folder of ours.
class Process {
public:
    Process(const std::string& config, const std::vector<std::string>& arguments, bool with_display = true,
            const std::string& out_file = "/dev/null")
    {
        int pipe_fds[2];
        EXPECT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> unset = {"XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
        if (!with_display)
            unset.insert(unset.end(), {"DISPLAY", "WAYLAND_DISPLAY"});
        std::vector<std::string> env_strings = EnvironmentWithout(unset);
        env_strings.push_back("XDG_CONFIG_HOME=" + config);
        // The thumbnails the program writes stay in the test's folder too.
        env_strings.push_back("XDG_CACHE_HOME=" + config + "/cache");
        std::vector<char*> env = NullTerminated(env_strings);
        std::vector<std::string> args_strings = {PICTAVO_BINARY};
        args_strings.insert(args_strings.end(), arguments.begin(), arguments.end());
        std::vector<char*> args = NullTerminated(args_strings);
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

    pid_t Pid() const { return pid; }

    int Terminate()
    {
        kill(pid, SIGTERM);
        return Wait();
    }

    // The exit status, waiting up to ten seconds; -1 if the program is still running then.
    int Wait()
    {
        int status = 0;
        for (int rounds = 0; rounds < 1000; rounds++) {
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                pid = -1;
                ReadAll();
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            poll(nullptr, 0, 10);
        }
        return -1;
    }

    void ReadAll()
    {
        char buffer[4096];
        ssize_t got;
        while ((got = read(err_fd, buffer, sizeof(buffer))) > 0)
            err.append(buffer, size_t(got));
    }

    std::string err;

private:
    pid_t pid = -1;
    int err_fd = -1;
};

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

