#include "platform/app/Roster.h"

#include "platform/kernel/OS.h"
#include "platform/storage/EntryRef.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::mutex command_mutex;
std::string open_command = "xdg-open";

// Waits for a launched program so that it leaves no zombie behind.
status_t Reap(void* data)
{
    pid_t pid = pid_t(reinterpret_cast<intptr_t>(data));
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return B_OK;
}

} // namespace

static BRoster roster;
const BRoster* be_roster = &roster;

void BRoster::SetOpenCommand(const char* command)
{
    std::lock_guard<std::mutex> guard(command_mutex);
    open_command = command != nullptr ? command : "xdg-open";
}

status_t BRoster::Launch(const entry_ref* ref, const BMessage* message, team_id* team) const
{
    (void)message;
    if (ref == nullptr || !ref->IsSet())
        return B_BAD_VALUE;
    std::string command;
    {
        std::lock_guard<std::mutex> guard(command_mutex);
        command = open_command;
    }
    // The path is absolute, so it can never be taken for an option of the opener.
    std::string path = ref->Path();
    char* argv[] = {command.data(), path.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: closing our terminal or stopping us leaves the viewer alone. The
    // signals we block for our own use are unblocked for it.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int error = posix_spawnp(&pid, command.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return error == ENOENT ? B_LAUNCH_FAILED_APP_NOT_FOUND : B_LAUNCH_FAILED;

    thread_id reaper = spawn_thread(Reap, "launch reaper", B_LOW_PRIORITY,
                                    reinterpret_cast<void*>(static_cast<intptr_t>(pid)));
    if (reaper >= 0)
        resume_thread(reaper);
    if (team != nullptr)
        *team = team_id(pid);
    return B_OK;
}
