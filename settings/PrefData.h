#pragma once

#include "settings/SettingsFile.h"

// The process's preferences: the thumbnail box, the grid's columns and rows and the choice of
// viewer, kept as fields of a message and persisted in "Pictavo/Pictavo.settings" in the user's
// settings folder. The store knows no keys and no defaults; start-up adds those.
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
