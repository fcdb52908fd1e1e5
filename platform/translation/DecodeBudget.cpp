#include "platform/translation/DecodeBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

struct Budget {
    std::mutex mutex;
    std::condition_variable returned;
    size_t total = 0; // 0 until first read
    size_t used = 0;
    // Waiters take a ticket and are served in its order.
    uint64 next_ticket = 0;
    uint64 serving = 0;
    int32 waiters = 0;
};

Budget& TheBudget()
{
    static Budget budget;
    return budget;
}

// What this thread's decode holds, and how deep its scopes are nested.
struct ThreadShare {
    int scopes = 0;
    size_t held = 0;
};

thread_local ThreadShare this_thread_share;

} // namespace

static size_t MachineBudget()
{
    size_t budget = kMaxDecodeBudget;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0)
        budget = std::min(budget, size_t(pages) / 4 * size_t(page_size));
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        budget = std::min(budget, size_t(limit.rlim_cur / 4));
    return budget;
}

// With the budget's mutex held.
static size_t Total(Budget& b)
{
    if (b.total == 0)
        b.total = MachineBudget();
    return b.total;
}

size_t DecodeBudgetBytes()
{
    Budget& b = TheBudget();
    std::lock_guard<std::mutex> lock(b.mutex);
    return Total(b);
}

size_t DecodeBudgetInUse()
{
    Budget& b = TheBudget();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.used;
}

int32 DecodeBudgetWaiters()
{
    Budget& b = TheBudget();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.waiters;
}

void SetDecodeBudgetBytes(size_t bytes)
{
    Budget& b = TheBudget();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.total = bytes;
    b.returned.notify_all();
}

DecodeScope::DecodeScope()
    : outermost(this_thread_share.scopes == 0)
{
    this_thread_share.scopes++;
}

DecodeScope::~DecodeScope()
{
    this_thread_share.scopes--;
    if (!outermost || this_thread_share.held == 0)
        return;
    Budget& b = TheBudget();
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        b.used -= this_thread_share.held;
    }
    this_thread_share.held = 0;
    b.returned.notify_all();
}

status_t ReserveDecodeMemory(size_t bytes)
{
    Budget& b = TheBudget();
    std::unique_lock<std::mutex> lock(b.mutex);
    const size_t total = Total(b);
    ThreadShare& share = this_thread_share;
    if (bytes > total || share.held > total - bytes)
        return B_NO_MEMORY;
    if (share.scopes == 0 || bytes == 0)
        return B_OK;
    if (share.held > 0) {
        // Holding memory, this decode may not wait (see the header).
        if (total - b.used < bytes)
            return B_NO_MEMORY;
    } else {
        const uint64 ticket = b.next_ticket++;
        b.waiters++;
        // The budget may shrink meanwhile (SetDecodeBudgetBytes), so a waiter also wakes to give up.
        b.returned.wait(lock, [&] {
            return b.serving == ticket
                   && (bytes > b.total || (b.used <= b.total && b.total - b.used >= bytes));
        });
        b.serving++;
        b.waiters--;
        // The next waiter may fit in what is left.
        b.returned.notify_all();
        if (bytes > b.total)
            return B_NO_MEMORY;
    }
    b.used += bytes;
    share.held += bytes;
    return B_OK;
}
