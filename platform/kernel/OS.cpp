#include "platform/kernel/OS.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

// One thread made by spawn_thread, from its creation until wait_for_thread has collected it or,
// when nobody waits, until it ends.
struct ThreadRecord {
    thread_func entry = nullptr;
    void* data = nullptr;
    int32 priority = B_NORMAL_PRIORITY;
    char name[B_OS_NAME_LENGTH] = {};
    pthread_t handle{};
    thread_id id = -1;
    bool resumed = false;
    bool killed = false; // kill_thread asked; the thread ends at its next blocking point
    bool ended = false;
    status_t exit_value = B_OK;
    std::condition_variable wake; // a snooze on the real clock, woken early by kill_thread
};

// The test clock's state. A sleeper lives on the stack of the snooze that sleeps.
struct TestClock {
    struct Sleeper {
        thread_id thread;
        bigtime_t deadline;
        bool released = false; // its time has come, or the clock was removed
        bool by_advance = false;
    };
    bool installed = false;
    uint64 generation = 0; // counts installs and removals, so a stale debt is not paid
    bigtime_t now = 0;
    std::vector<Sleeper*> sleepers;
    int32 woken_running = 0; // woken by an advance and not yet asleep again or ended
    std::condition_variable changed;
};

// The process-wide table of spawned threads and the test clock, under one mutex. Records are
// shared: the thread itself and the table both hold one.
class ThreadTable {
public:
    std::mutex mutex;
    std::condition_variable changed;
    std::map<thread_id, std::shared_ptr<ThreadRecord>> threads;
    TestClock clock;
};

ThreadTable& Table()
{
    static ThreadTable* table = new ThreadTable; // never destroyed: threads may outlive main
    return *table;
}

// The calling thread's record when spawn_thread made it; kept alive by ThreadStart's frame.
thread_local ThreadRecord* self_record = nullptr;
// Nonzero while the calling thread was woken by test_clock_advance (in that clock generation)
// and has not yet gone back to sleep.
thread_local uint64 owed_generation = 0;

// With the table's mutex held: the calling thread is back from the time it was woken for.
void SettleClockDebt(ThreadTable& table)
{
    if (owed_generation == 0)
        return;
    TestClock& clock = table.clock;
    if (owed_generation == clock.generation && clock.woken_running > 0) {
        clock.woken_running--;
        clock.changed.notify_all();
    }
    owed_generation = 0;
}

// Ends the calling thread for kill_thread. The unwinding runs the destructors of every frame,
// ThreadStart's included, which records the end. Called with no mutex of the table held.
[[noreturn]] void EndKilledThread()
{
    pthread_exit(nullptr);
}

int NiceFor(int32 priority)
{
    if (priority >= B_NORMAL_PRIORITY)
        return 0;
    return std::min(19, B_NORMAL_PRIORITY - std::max(priority, int32(0)));
}

// Records the end of a spawned thread, also when kill_thread unwinds it.
struct ThreadEnding {
    ThreadRecord* record;
    status_t result = B_INTERRUPTED;

    ~ThreadEnding()
    {
        ThreadTable& table = Table();
        std::lock_guard<std::mutex> guard(table.mutex);
        SettleClockDebt(table);
        record->ended = true;
        record->exit_value = result;
        self_record = nullptr;
        table.changed.notify_all();
    }
};

void* ThreadStart(void* arg)
{
    std::shared_ptr<ThreadRecord> record(*static_cast<std::shared_ptr<ThreadRecord>*>(arg));
    delete static_cast<std::shared_ptr<ThreadRecord>*>(arg);
    ThreadTable& table = Table();
    {
        std::unique_lock<std::mutex> guard(table.mutex);
        record->id = thread_id(gettid());
        table.changed.notify_all();
        table.changed.wait(guard, [&] { return record->resumed; });
    }
    ThreadEnding ending{record.get()};
    std::string name;
    {
        // Killed before it ran: it ends without running.
        std::lock_guard<std::mutex> guard(table.mutex);
        if (record->killed)
            return nullptr;
        self_record = record.get();
        name.assign(record->name, strnlen(record->name, 15)); // rename_thread may change it
    }
    pthread_setname_np(pthread_self(), name.c_str());
    // Lowering this thread's priority needs no privilege; raising it would, so nothing is raised.
    int nice_now = getpriority(PRIO_PROCESS, 0);
    int wanted = NiceFor(record->priority);
    if (wanted > 0)
        (void)setpriority(PRIO_PROCESS, id_t(record->id), std::min(19, nice_now + wanted));

    ending.result = record->entry(record->data);
    return nullptr;
}

} // namespace

thread_id spawn_thread(thread_func entry, const char* name, int32 priority, void* data)
{
    if (entry == nullptr)
        return B_BAD_VALUE;
    auto record = std::make_shared<ThreadRecord>();
    record->entry = entry;
    record->data = data;
    record->priority = priority;
    snprintf(record->name, sizeof(record->name), "%s", name != nullptr ? name : "unnamed thread");

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* arg = new std::shared_ptr<ThreadRecord>(record);
    int error = pthread_create(&record->handle, &attr, ThreadStart, arg);
    pthread_attr_destroy(&attr);
    if (error != 0) {
        delete arg;
        return error == EAGAIN ? B_NO_MORE_THREADS : status_from_errno(error);
    }
    ThreadTable& table = Table();
    std::unique_lock<std::mutex> guard(table.mutex);
    table.changed.wait(guard, [&] { return record->id >= 0; });
    // Records of threads that ended with nobody waiting are dropped once they pile up.
    if (table.threads.size() > 1024)
        std::erase_if(table.threads, [](const auto& item) { return item.second->ended; });
    table.threads[record->id] = record;
    return record->id;
}

status_t resume_thread(thread_id thread)
{
    ThreadTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto it = table.threads.find(thread);
    if (it == table.threads.end())
        return B_BAD_THREAD_ID;
    if (it->second->resumed)
        return B_BAD_THREAD_STATE;
    it->second->resumed = true;
    table.changed.notify_all();
    return B_OK;
}

status_t kill_thread(thread_id thread)
{
    ThreadTable& table = Table();
    std::unique_lock<std::mutex> guard(table.mutex);
    auto it = table.threads.find(thread);
    if (it == table.threads.end() || it->second->ended)
        return B_BAD_THREAD_ID;
    ThreadRecord* record = it->second.get();
    record->killed = true;
    record->resumed = true; // a suspended thread wakes only to end
    table.changed.notify_all();
    record->wake.notify_all();
    table.clock.changed.notify_all();
    if (record == self_record) {
        guard.unlock();
        EndKilledThread();
    }
    return B_OK;
}

status_t wait_for_thread(thread_id thread, status_t* exit_value)
{
    ThreadTable& table = Table();
    std::unique_lock<std::mutex> guard(table.mutex);
    auto it = table.threads.find(thread);
    if (it == table.threads.end())
        return B_BAD_THREAD_ID;
    std::shared_ptr<ThreadRecord> record = it->second;
    if (!record->resumed) {
        // Waiting on a suspended thread starts it, as the kit has always done.
        record->resumed = true;
        table.changed.notify_all();
    }
    table.changed.wait(guard, [&] { return record->ended; });
    table.threads.erase(thread);
    if (exit_value != nullptr)
        *exit_value = record->exit_value;
    return B_OK;
}

status_t rename_thread(thread_id thread, const char* name)
{
    if (name == nullptr)
        return B_BAD_VALUE;
    char path[64];
    snprintf(path, sizeof(path), "/proc/self/task/%d/comm", int(thread));
    FILE* comm = fopen(path, "w");
    if (comm == nullptr)
        return errno == ENOENT ? B_BAD_THREAD_ID : status_from_errno(errno);
    fprintf(comm, "%.15s", name);
    bool ok = fclose(comm) == 0;
    ThreadTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    if (auto it = table.threads.find(thread); it != table.threads.end())
        snprintf(it->second->name, sizeof(it->second->name), "%s", name);
    return ok ? B_OK : B_ERROR;
}

thread_id find_thread(const char* name)
{
    if (name == nullptr)
        return thread_id(gettid());
    ThreadTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    for (const auto& [id, record] : table.threads) {
        if (!record->ended && strcmp(record->name, name) == 0)
            return id;
    }
    return B_NAME_NOT_FOUND;
}

status_t snooze(bigtime_t microseconds)
{
    ThreadTable& table = Table();
    std::unique_lock<std::mutex> guard(table.mutex);
    SettleClockDebt(table);
    ThreadRecord* self = self_record;
    auto killed = [self] { return self != nullptr && self->killed; };
    if (killed()) {
        guard.unlock();
        EndKilledThread();
    }
    if (microseconds <= 0)
        return B_OK;

    TestClock& clock = table.clock;
    if (clock.installed) {
        TestClock::Sleeper sleeper{thread_id(gettid()), clock.now + microseconds};
        clock.sleepers.push_back(&sleeper);
        clock.changed.notify_all();
        clock.changed.wait(guard, [&] { return sleeper.released || killed(); });
        std::erase(clock.sleepers, &sleeper);
        if (sleeper.by_advance)
            owed_generation = clock.generation;
        if (killed()) {
            guard.unlock();
            EndKilledThread();
        }
        return B_OK;
    }

    if (self != nullptr) {
        // A year or more counts as forever, which also keeps the deadline from overflowing.
        constexpr bigtime_t kForever = bigtime_t(365) * 24 * 3600 * 1000000;
        if (microseconds >= kForever)
            self->wake.wait(guard, killed);
        else
            self->wake.wait_for(guard, std::chrono::microseconds(microseconds), killed);
        if (killed()) {
            guard.unlock();
            EndKilledThread();
        }
        return B_OK;
    }
    // A thread the kit did not make cannot be killed: it sleeps on its own.
    guard.unlock();
    timespec delay{time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
    return B_OK;
}

void test_clock_install()
{
    ThreadTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    TestClock& clock = table.clock;
    if (clock.installed)
        return;
    clock.installed = true;
    clock.generation++;
    clock.now = 0;
    clock.woken_running = 0;
}

void test_clock_remove()
{
    ThreadTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    TestClock& clock = table.clock;
    clock.installed = false;
    clock.generation++;
    clock.woken_running = 0;
    for (TestClock::Sleeper* sleeper : clock.sleepers)
        sleeper->released = true;
    clock.changed.notify_all();
}

status_t test_clock_advance(bigtime_t microseconds, bigtime_t timeout)
{
    ThreadTable& table = Table();
    std::unique_lock<std::mutex> guard(table.mutex);
    TestClock& clock = table.clock;
    if (!clock.installed)
        return B_NO_INIT;
    clock.now += std::max(bigtime_t(0), microseconds);
    for (TestClock::Sleeper* sleeper : clock.sleepers) {
        if (!sleeper->released && sleeper->deadline <= clock.now) {
            sleeper->released = true;
            sleeper->by_advance = true;
            clock.woken_running++;
        }
    }
    clock.changed.notify_all();
    uint64 generation = clock.generation;
    bool settled = clock.changed.wait_for(guard, std::chrono::microseconds(timeout), [&] {
        return clock.woken_running == 0 || clock.generation != generation;
    });
    return settled ? B_OK : B_TIMED_OUT;
}

status_t test_clock_wait_sleeping(thread_id thread, bigtime_t timeout)
{
    ThreadTable& table = Table();
    std::unique_lock<std::mutex> guard(table.mutex);
    TestClock& clock = table.clock;
    bool asleep = clock.changed.wait_for(guard, std::chrono::microseconds(timeout), [&] {
        return std::any_of(clock.sleepers.begin(), clock.sleepers.end(),
                           [&](const TestClock::Sleeper* s) { return s->thread == thread && !s->released; });
    });
    return asleep ? B_OK : B_TIMED_OUT;
}

bigtime_t system_time()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return bigtime_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int32 atomic_add(int32* value, int32 add_value)
{
    return __atomic_fetch_add(value, add_value, __ATOMIC_SEQ_CST);
}

int32 atomic_get(int32* value)
{
    return __atomic_load_n(value, __ATOMIC_SEQ_CST);
}

int32 atomic_set(int32* value, int32 new_value)
{
    return __atomic_exchange_n(value, new_value, __ATOMIC_SEQ_CST);
}

static bool DebuggerAttached()
{
    FILE* status = fopen("/proc/self/status", "r");
    if (status == nullptr)
        return false;
    char line[256];
    bool attached = false;
    while (fgets(line, sizeof(line), status) != nullptr) {
        if (strncmp(line, "TracerPid:", 10) == 0) {
            attached = atoi(line + 10) != 0;
            break;
        }
    }
    fclose(status);
    return attached;
}

void debugger(const char* message)
{
    fprintf(stderr, "%s\n", message != nullptr ? message : "debugger() called");
    fflush(stderr);
    if (DebuggerAttached())
        raise(SIGTRAP);
}
