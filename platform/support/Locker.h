#pragma once

#include "platform/support/SupportDefs.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

// A recursive lock with an owner and a count. The thread that holds it may lock it again; it is
// free once every Lock has its Unlock. LockWithTimeout gives up after the timeout (microseconds).
// Threads get the lock in the order they asked for it.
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
    void AdvanceTurn(); // with the mutex held

    const char* name = "some BLocker";
    mutable std::mutex mutex;
    std::condition_variable released;
    std::thread::id owner;
    int32 count = 0;
    uint64 next_ticket = 0; // the turn the next thread to ask gets
    uint64 serving = 0;     // the turn whose thread may take the lock when it is free
    std::set<uint64> abandoned; // turns whose threads gave up waiting
};
