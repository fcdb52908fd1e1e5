#pragma once

#include "settings/SettingsFile.h"

// The process's preferences: the thumbnail box, the grid's columns and rows and the choice of
// viewer, kept as fields of a message and persisted in "Pictavo/Pictavo.settings" in the user's
// settings folder. Start-up adds the keys and their defaults. Load treats a number the grid
// cannot be drawn with (a box side outside 1 to 16384, images per row or rows below 1) as
// missing: the default takes its place and is saved, and one line on standard error names the key
// and the value. Any other value edited by hand is used as it is.
//
// Every operation holds the preference lock, so the preferences window saving, the loader
// loading and a view reading in other threads never touch the message at once.
class PPrefData {
public:
    PPrefData();
    virtual ~PPrefData();

    status_t AddInt32(const char* key, int32 value);
    status_t AddBool(const char* key, bool value);
    status_t ReplaceInt32(const char* key, int32 value);
    status_t ReplaceBool(const char* key, bool value);
    status_t FindInt32(const char* key, int32* value);
    status_t FindInt32(const char* key, int32 index, int32* value);
    status_t FindBool(const char* key, bool* value);
    status_t FindBool(const char* key, int32 index, bool* value);
    status_t Save();
    status_t Load();
    void Testing();

private:
    SettingsFile settings;
};

// The one store, made on first use.
PPrefData* PrefData();
