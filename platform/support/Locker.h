#pragma once

#include "platform/support/SupportDefs.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// A recursive lock with an owner and a count. The thread that holds it may lock it again; it is
// free once every Lock has its Unlock. LockWithTimeout gives up after the timeout (microseconds).
class BLocker {
public:
    BLocker() = default;
    explicit BLocker(const char* name);
    BLocker(const BLocker&) = delete;
    BLocker& operator=(const BLocker&) = delete;
    virtual ~BLocker() = default;

    bool Lock();
    status_t LockWithTimeout(bigtime_t timeout);
    void Unlock();

    bool IsLocked() const; // by the calling thread
    int32 CountLocks() const;
    const char* Name() const { return name; }

private:
    const char* name = "some BLocker";
    mutable std::mutex mutex;
    std::condition_variable released;
    std::thread::id owner;
    int32 count = 0;
};
