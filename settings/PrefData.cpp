#include "settings/PrefData.h"

#include "settings/PrefLimits.h"

#include "platform/kernel/OS.h"
#include "platform/support/Autolock.h"

#include <climits>
#include <cstdio>
#include <iterator>
#include <optional>

namespace {

// Guards the making of the store and every operation on it. The only object of the program that
// static initialisation builds.
BLocker pref_lock;
PPrefData* instance = nullptr;

// The numbers the grid is laid out with, and the values it can be drawn with: a box side no
// window could hold, or no box or row at all, is no layout, and its arithmetic could overflow.
struct Drawable {
    const char* key;
    int32 low;
    int32 high;
    int32 fallback;
};

constexpr Drawable kDrawable[] = {
    {"img_width", kMinBoxSide, kMaxBoxSide, kDefaultImgWidth},
    {"img_height", kMinBoxSide, kMaxBoxSide, kDefaultImgHeight},
    {"imgs_per_row", kMinCount, INT32_MAX, kDefaultImgsPerRow},
    {"num_of_rows", kMinCount, INT32_MAX, kDefaultNumOfRows},
};

// The value last reported for each key while no save has taken it out of the file, so a file
// that cannot be written does not repeat the line at every load.
std::optional<int32> reported[std::size(kDrawable)];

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
    const status_t loaded = settings.Load();
    bool mended = false;
    for (size_t i = 0; i < std::size(kDrawable); i++) {
        const Drawable& d = kDrawable[i];
        int32 value;
        if (settings.FindInt32(d.key, &value) != B_OK || (value >= d.low && value <= d.high)) {
            reported[i].reset();
            continue;
        }
        if (reported[i] != value) {
            fprintf(stderr, "%s: \"%s\" of %ld cannot be drawn, %ld is used\n", settings.Path(), d.key,
                    long(value), long(d.fallback));
        }
        reported[i] = value;
        (void)settings.ReplaceInt32(d.key, d.fallback);
        mended = true;
    }
    if (mended && settings.Save() == B_OK) {
        for (std::optional<int32>& r : reported)
            r.reset();
    }
    return loaded;
}

void PPrefData::Testing()
{
    fprintf(stderr, "\nTesting - PrefData exists\n");
}
