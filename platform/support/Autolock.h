#pragma once

#include "platform/support/Locker.h"

class BLooper;

// Holds a lock for one scope. Works with a BLocker or a looper (a window or the application);
// a looper that has gone refuses the lock, so check IsLocked before using what it guards.
class BAutolock {
public:
    explicit BAutolock(BLocker* locker);
    explicit BAutolock(BLocker& locker)
        : BAutolock(&locker)
    {
    }
    explicit BAutolock(BLooper* looper);
    BAutolock(const BAutolock&) = delete;
    BAutolock& operator=(const BAutolock&) = delete;
    ~BAutolock();

    bool IsLocked() const { return locked; }
    void Unlock();

private:
    BLocker* locker = nullptr;
    BLooper* looper = nullptr;
    bool locked = false;
};
