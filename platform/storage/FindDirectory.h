#pragma once

#include "platform/storage/StorageDefs.h"

class BPath;
class BVolume;

enum directory_which {
    B_USER_DIRECTORY = 3000,
    B_USER_CONFIG_DIRECTORY,
    B_USER_SETTINGS_DIRECTORY,
    B_USER_CACHE_DIRECTORY,
};

// The user's folders, as the XDG base directory rules place them: settings in $XDG_CONFIG_HOME
// (or ~/.config when that is unset or not absolute), caches in $XDG_CACHE_HOME (or ~/.cache).
status_t find_directory(directory_which which, BPath* path, bool create = false, BVolume* volume = nullptr);
