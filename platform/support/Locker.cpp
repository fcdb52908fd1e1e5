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

status_t BLocker::LockWithTimeout(bigtime_t timeout)
{
    std::unique_lock<std::mutex> guard(mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (count > 0 && owner == self) {
        count++;
        return B_OK;
    }
    auto is_free = [this] { return count == 0; };
    if (timeout < 0) {
        released.wait(guard, is_free);
    } else if (!released.wait_for(guard, std::chrono::microseconds(timeout), is_free)) {
        return timeout == 0 ? B_WOULD_BLOCK : B_TIMED_OUT;
    }
    owner = self;
    count = 1;
    return B_OK;
}

void BLocker::Unlock()
{
    std::lock_guard<std::mutex> guard(mutex);
    if (count == 0 || owner != std::this_thread::get_id())
        return; // not ours to release
    if (--count == 0) {
        owner = std::thread::id();
        released.notify_one();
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
