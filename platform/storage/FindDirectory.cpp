/*
 * Works out a per-user folder from the environment and stores it in the caller's BPath, optionally
 * creating it first. The settings and cache folders come from their XDG variable or else are built
 * on the home folder, so a failed home lookup fails them too.
 */
#include "platform/storage/FindDirectory.h"

#include "platform/storage/Directory.h"
#include "platform/storage/Path.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

status_t HomeDirectory(std::string* home)
{
    const char* value = getenv("HOME");
    // An unset or relative HOME is passed over in favour of the password database.
    if (value != nullptr && value[0] == '/') {
        *home = value;
        return B_OK;
    }
    passwd entry;
    passwd* found = nullptr;
    // The strings in entry point into this buffer, so pw_dir is copied out before returning.
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) != 0 || found == nullptr
        || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return B_ENTRY_NOT_FOUND;
    *home = found->pw_dir;
    return B_OK;
}

status_t XdgDirectory(const char* variable, const char* fallback, std::string* out)
{
    const char* value = getenv(variable);
    if (value != nullptr && value[0] == '/') {
        *out = value;
        return B_OK;
    }
    // Reached when the variable is unset or relative: with HOME=/home/ann and fallback ".cache"
    // the result is /home/ann/.cache.
    std::string home;
    if (status_t s = HomeDirectory(&home); s != B_OK)
        return s;
    *out = home + "/" + fallback;
    return B_OK;
}

} // namespace

status_t find_directory(directory_which which, BPath* path, bool create, BVolume* volume)
{
    (void)volume; // one file system tree on Linux
    if (path == nullptr)
        return B_BAD_VALUE;
    std::string folder;
    status_t status;
    switch (which) {
    case B_USER_DIRECTORY:
        status = HomeDirectory(&folder);
        break;
    case B_USER_CONFIG_DIRECTORY:
    case B_USER_SETTINGS_DIRECTORY:
        status = XdgDirectory("XDG_CONFIG_HOME", ".config", &folder);
        break;
    case B_USER_CACHE_DIRECTORY:
        status = XdgDirectory("XDG_CACHE_HOME", ".cache", &folder);
        break;
    default:
        status = B_BAD_VALUE;
        break;
    }
    if (status != B_OK)
        return status;
    // Mode 0700 keeps a newly made folder private to the user.
    if (create) {
        if (status_t s = create_directory(folder.c_str(), 0700); s != B_OK)
            return s;
    }
    return path->SetTo(folder.c_str(), nullptr, true);
}
