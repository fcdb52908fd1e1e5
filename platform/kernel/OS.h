#pragma once

// The kernel kit: threads, time and the debugger stop.

#include "platform/support/SupportDefs.h"

typedef int32 thread_id;
typedef status_t (*thread_func)(void* data);

// Thread priorities. B_NORMAL_PRIORITY and above run at the process's own niceness; each step
// below it is one nice level higher (kinder to the rest of the machine). Raising a priority
// above normal needs no privilege and changes nothing.
enum {
    B_LOWEST_ACTIVE_PRIORITY = 1,
    B_LOW_PRIORITY = 5,
    B_NORMAL_PRIORITY = 10,
    B_DISPLAY_PRIORITY = 15,
    B_URGENT_DISPLAY_PRIORITY = 20,
    B_REAL_TIME_DISPLAY_PRIORITY = 100,
    B_URGENT_PRIORITY = 110,
    B_REAL_TIME_PRIORITY = 120,
};

constexpr int32 B_OS_NAME_LENGTH = 32;
constexpr bigtime_t B_INFINITE_TIMEOUT = INT64_MAX;

// Makes a suspended thread that runs entry(data) once resume_thread releases it. The thread's
// id is its kernel thread id, as /proc/self/task lists it. Returns the id or a negative status.
thread_id spawn_thread(thread_func entry, const char* name, int32 priority, void* data);
status_t resume_thread(thread_id thread);
// Ends a thread. The thread ends at the kernel kit's own blocking points: at once when it is
// suspended or inside snooze(), otherwise when it next calls snooze(). It ends by unwinding its
// stack (pthread_exit), so the destructors of its locals run and a BAutolock or lock_guard it
// holds is released; a lock taken by hand and not released before the next snooze stays taken,
// which is why a thread should hold no bare lock while it sleeps. A killed thread must not be
// asleep inside a noexcept function (a destructor), where the unwinding would end the program.
// Returns at once, without waiting: wait_for_thread waits for the end and gives B_INTERRUPTED.
// Killing the calling thread ends it at once.
status_t kill_thread(thread_id thread);
// Waits until the thread has ended and gives its return value.
status_t wait_for_thread(thread_id thread, status_t* exit_value);
// Names a thread; the kernel keeps the first 15 bytes.
status_t rename_thread(thread_id thread, const char* name);
thread_id find_thread(const char* name); // null: the calling thread

// Sleeps for the time given; a point where kill_thread ends the thread.
status_t snooze(bigtime_t microseconds);
bigtime_t system_time(); // microseconds since an arbitrary moment, monotonic

// A test clock for snooze, so tests of code that polls on a fixed cadence run without waiting
// and count polls exactly. While it is installed, every snooze that starts sleeps on it instead
// of the real clock, until test_clock_advance moves it past the sleeper's deadline. The real
// clock (system_time, timeouts of locks and loopers) is not affected.
void test_clock_install();
// Releases every sleeper on the test clock and goes back to the real clock.
void test_clock_remove();
// Moves the test clock on, wakes the sleepers whose time has come, and returns once each of them
// has gone back to sleep on it or ended (B_OK), or B_TIMED_OUT when that takes longer than the
// timeout (real microseconds): a thread that blocks elsewhere, or a thread not made by
// spawn_thread that ends after waking.
status_t test_clock_advance(bigtime_t microseconds, bigtime_t timeout = 10000000);
// Waits until the thread is asleep on the test clock, or the timeout (real microseconds) passes.
status_t test_clock_wait_sleeping(thread_id thread, bigtime_t timeout = 10000000);

int32 atomic_add(int32* value, int32 add_value); // returns the previous value
int32 atomic_get(int32* value);
int32 atomic_set(int32* value, int32 new_value);

// Prints the text on standard error and returns; a debugger attached to the process gets a
// SIGTRAP first.
void debugger(const char* message);
