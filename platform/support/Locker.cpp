#include "platform/support/Locker.h"

#include <chrono>

BLocker::BLocker(const char* name)
    : name(name != nullptr ? name : "some BLocker")
{
}

bool BLocker::Lock()
{
    return LockWithTimeout(-1) == B_OK;
}

// The lock is handed out in the order it was asked for: each thread takes a ticket and waits for
// its turn. A thread that releases the lock and asks again at once (the loader, between two
// thumbnails) then queues behind the window thread that was waiting to draw, instead of taking
// the lock back before that thread wakes.
status_t BLocker::LockWithTimeout(bigtime_t timeout)
{
    std::unique_lock<std::mutex> guard(mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (count > 0 && owner == self) {
        count++;
        return B_OK;
    }
    const uint64 ticket = next_ticket++;
    auto my_turn = [&] { return count == 0 && serving == ticket; };
    bool got;
    if (timeout < 0) {
        released.wait(guard, my_turn);
        got = true;
    } else {
        got = released.wait_for(guard, std::chrono::microseconds(timeout), my_turn);
    }
    if (!got) {
        // Give the turn up; if it has just come, pass it on.
        abandoned.insert(ticket);
        AdvanceTurn();
        return timeout == 0 ? B_WOULD_BLOCK : B_TIMED_OUT;
    }
    owner = self;
    count = 1;
    return B_OK;
}

void BLocker::AdvanceTurn()
{
    while (count == 0 && abandoned.erase(serving) > 0)
        serving++;
    released.notify_all();
}

void BLocker::Unlock()
{
    std::lock_guard<std::mutex> guard(mutex);
    if (count == 0 || owner != std::this_thread::get_id())
        return; // not ours to release
    if (--count == 0) {
        owner = std::thread::id();
        serving++;
        AdvanceTurn();
    }
}

bool BLocker::IsLocked() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return count > 0 && owner == std::this_thread::get_id();
}

int32 BLocker::CountLocks() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return count;
}
