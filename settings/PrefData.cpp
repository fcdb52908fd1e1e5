#include "settings/PrefData.h"

#include "platform/kernel/OS.h"
#include "platform/support/Autolock.h"

#include <cstdio>

namespace {

// Guards the making of the store and every operation on it. The only object of the program that
// static initialisation builds.
BLocker pref_lock;
PPrefData* instance = nullptr;

} // namespace

PPrefData* PrefData()
{
    BAutolock lock(pref_lock);
    if (!lock.IsLocked()) {
        debugger("\n\n\tCould not lock PrefData, something is very wrong.\n\n");
        return instance;
    }
    if (instance == nullptr)
        instance = new PPrefData;
    return instance;
}

PPrefData::PPrefData()
    : settings("Pictavo.settings", "Pictavo", B_USER_SETTINGS_DIRECTORY)
{
}

PPrefData::~PPrefData() = default;

status_t PPrefData::AddInt32(const char* key, int32 value)
{
    BAutolock lock(pref_lock);
    return settings.AddInt32(key, value);
}

status_t PPrefData::AddBool(const char* key, bool value)
{
    BAutolock lock(pref_lock);
    return settings.AddBool(key, value);
}

status_t PPrefData::ReplaceInt32(const char* key, int32 value)
{
    BAutolock lock(pref_lock);
    return settings.ReplaceInt32(key, value);
}

status_t PPrefData::ReplaceBool(const char* key, bool value)
{
    BAutolock lock(pref_lock);
    return settings.ReplaceBool(key, value);
}

status_t PPrefData::FindInt32(const char* key, int32* value)
{
    BAutolock lock(pref_lock);
    return settings.FindInt32(key, value);
}

status_t PPrefData::FindInt32(const char* key, int32 index, int32* value)
{
    BAutolock lock(pref_lock);
    return settings.FindInt32(key, index, value);
}

status_t PPrefData::FindBool(const char* key, bool* value)
{
    BAutolock lock(pref_lock);
    return settings.FindBool(key, value);
}

status_t PPrefData::FindBool(const char* key, int32 index, bool* value)
{
    BAutolock lock(pref_lock);
    return settings.FindBool(key, index, value);
}

status_t PPrefData::Save()
{
    BAutolock lock(pref_lock);
    return settings.Save();
}

status_t PPrefData::Load()
{
    BAutolock lock(pref_lock);
    return settings.Load();
}

void PPrefData::Testing()
{
    fprintf(stderr, "\nTesting - PrefData exists\n");
}
