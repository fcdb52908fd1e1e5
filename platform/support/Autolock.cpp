/*
 * Takes the lock on construction and releases it once, in Unlock or the destructor; locked is
 * cleared first, so a second Unlock does nothing.
 */
#include "platform/support/Autolock.h"

#include "platform/app/Looper.h"

BAutolock::BAutolock(BLocker* locker)
    : locker(locker)
    , locked(locker != nullptr && locker->Lock())
{
}

BAutolock::BAutolock(BLooper* looper)
    : looper(looper)
    , locked(looper != nullptr && looper->Lock())
{
}

BAutolock::~BAutolock()
{
    Unlock();
}

void BAutolock::Unlock()
{
    if (!locked)
        return;
    locked = false;
    if (looper != nullptr)
        looper->Unlock();
    else
        locker->Unlock();
}
