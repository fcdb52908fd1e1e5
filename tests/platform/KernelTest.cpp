/*
 * Runs real threads through the kernel kit and checks how they are killed, renamed, prioritised
 * and put to sleep on a test clock. Control follows one path: spawn_thread makes a thread that
 * stays suspended, resume_thread starts it, and wait_for_thread collects its exit value. State
 * shared with a thread is atomic, and is either a struct on the test's stack passed as the data
 * pointer or a static. Waiting for the thread therefore also keeps that struct alive for as long
 * as the thread uses it.
 */
#include "platform/kernel/OS.h"
#include "platform/support/Autolock.h"
#include "platform/support/Locker.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Asks the kernel, not the kit, for a thread's name, using the thread_id as a task number under
// /proc/self/task. That finds threads of this process only, and a thread that has gone yields an
// empty string.
std::string CommOf(thread_id thread)
{
    char path[64];
    snprintf(path, sizeof(path), "/proc/self/task/%d/comm", int(thread));
    char name[32] = {};
    if (FILE* comm = fopen(path, "r"); comm != nullptr) {
        if (fgets(name, sizeof(name), comm) == nullptr)
            name[0] = '\0';
        fclose(comm);
    }
    std::string text(name);
    // The kernel ends the name with a newline, which would spoil an exact comparison.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// A thread that takes a lock through BAutolock, says so, and sleeps with it held; whatever runs
// after the sleep marks `after`.
struct Sleeper {
    BLocker lock{"sleeper"};
    std::atomic<bool> holding{false};
    std::atomic<bool> after{false};
    bigtime_t nap = B_INFINITE_TIMEOUT;

    static status_t Run(void* data)
    {
        Sleeper* self = static_cast<Sleeper*>(data);
        BAutolock hold(self->lock);
        // Set only once the lock is held, so a test that sees `holding` can rely on the lock being
        // taken.
        self->holding = true;
        snooze(self->nap);
        self->after = true;
        return B_OK;
    }
};

TEST(KillThread, EndsASleepingThreadAndReleasesWhatItsScopesHold)
{
    Sleeper sleeper;
    thread_id thread = spawn_thread(Sleeper::Run, "sleeper", B_NORMAL_PRIORITY, &sleeper);
    ASSERT_GT(thread, 0);
    ASSERT_EQ(resume_thread(thread), B_OK);
    while (!sleeper.holding)
        snooze(1000);
    // A timeout of 0 tries the lock once without waiting, which proves that the sleeper really
    // holds it.
    EXPECT_EQ(sleeper.lock.LockWithTimeout(0), B_WOULD_BLOCK);

    ASSERT_EQ(kill_thread(thread), B_OK);
    // Starts as B_OK so that B_INTERRUPTED below can only have come from wait_for_thread.
    status_t exit_value = B_OK;
    ASSERT_EQ(wait_for_thread(thread, &exit_value), B_OK);
    EXPECT_EQ(exit_value, B_INTERRUPTED);
    EXPECT_FALSE(sleeper.after.load());
    ASSERT_EQ(sleeper.lock.LockWithTimeout(0), B_OK); // the BAutolock let go as the stack unwound
    sleeper.lock.Unlock();
    EXPECT_EQ(kill_thread(thread), B_BAD_THREAD_ID); // collected
}

TEST(KillThread, ASuspendedThreadNeverRuns)
{
    // Static because a lambda without captures, as a thread function needs, can still reach it.
    static std::atomic<int> runs{0};
    thread_id thread = spawn_thread(
        [](void*) -> status_t {
            runs++;
            return B_OK;
        },
        "never runs", B_NORMAL_PRIORITY, nullptr);
    ASSERT_GT(thread, 0);
    // No resume_thread came before this, yet the wait below still returns and the body has not run
    // once.
    ASSERT_EQ(kill_thread(thread), B_OK);
    status_t exit_value = B_OK;
    ASSERT_EQ(wait_for_thread(thread, &exit_value), B_OK);
    EXPECT_EQ(exit_value, B_INTERRUPTED);
    EXPECT_EQ(runs.load(), 0);
}

TEST(KillThread, ABusyThreadEndsAtItsNextSnoozeAndTheCallingThreadAtOnce)
{
    struct Busy {
        std::atomic<bool> started{false};
        std::atomic<bool> go_on{false};
        std::atomic<int> stage{0};
    } busy;
    thread_id thread = spawn_thread(
        [](void* data) -> status_t {
            Busy* self = static_cast<Busy*>(data);
            self->started = true;
            // The kill must stay pending while this loop spins, and take effect in the snooze
            // after it.
            while (!self->go_on) {
            } // never blocks at a kit point while it is killed
            self->stage = 1;
            snooze(1);
            self->stage = 2;
            return B_OK;
        },
        "busy", B_NORMAL_PRIORITY, &busy);
    ASSERT_EQ(resume_thread(thread), B_OK);
    while (!busy.started)
        snooze(1000);
    ASSERT_EQ(kill_thread(thread), B_OK);
    // Released only after kill_thread has returned, so the kill is already pending when the thread
    // reaches snooze.
    busy.go_on = true;
    status_t exit_value = B_OK;
    ASSERT_EQ(wait_for_thread(thread, &exit_value), B_OK);
    EXPECT_EQ(exit_value, B_INTERRUPTED);
    // 1 means the thread ran on past the loop but did not come back from snooze, which would have
    // made it 2.
    EXPECT_EQ(busy.stage.load(), 1);

    static std::atomic<bool> past_kill{false};
    thread_id self_killer = spawn_thread(
        [](void*) -> status_t {
            kill_thread(find_thread(nullptr));
            past_kill = true;
            return B_OK;
        },
        "self killer", B_NORMAL_PRIORITY, nullptr);
    ASSERT_EQ(resume_thread(self_killer), B_OK);
    ASSERT_EQ(wait_for_thread(self_killer, &exit_value), B_OK);
    EXPECT_EQ(exit_value, B_INTERRUPTED);
    EXPECT_FALSE(past_kill.load());
    EXPECT_EQ(kill_thread(0), B_BAD_THREAD_ID);
}

TEST(Kernel, RenameThreadShowsInProcAndLowPrioritiesAreNicer)
{
    struct Probe {
        // -100 lies outside the nice range of -20 to 19, so it can stand for "not reported yet".
        std::atomic<int> nice_delta{-100};
        std::atomic<bool> renamed{false};
    } probe;
    int process_nice = getpriority(PRIO_PROCESS, 0);
    thread_id thread = spawn_thread(
        [](void* data) -> status_t {
            Probe* self = static_cast<Probe*>(data);
            // On Linux this reads the nice value of the calling thread, so it has to be asked from
            // inside the thread.
            self->nice_delta = getpriority(PRIO_PROCESS, 0);
            while (!self->renamed)
                snooze(1000);
            return B_OK;
        },
        "polite", B_LOW_PRIORITY, &probe);
    ASSERT_EQ(resume_thread(thread), B_OK);
    while (probe.nice_delta == -100)
        snooze(1000);
    // The thread is nicer than the process by the gap between the two priorities, capped at 19,
    // the highest nice value.
    EXPECT_EQ(probe.nice_delta.load(), std::min(19, process_nice + (B_NORMAL_PRIORITY - B_LOW_PRIORITY)));
    EXPECT_EQ(CommOf(thread), "polite");
    ASSERT_EQ(rename_thread(thread, "a name beyond fifteen bytes"), B_OK);
    EXPECT_EQ(CommOf(thread), "a name beyond f");
    // The kit looks threads up by the full name, although the kernel kept only 15 bytes of it.
    EXPECT_EQ(find_thread("a name beyond fifteen bytes"), thread);
    probe.renamed = true;
    status_t exit_value;
    ASSERT_EQ(wait_for_thread(thread, &exit_value), B_OK);
}

// A thread that counts its passes through a 100 ms sleep, as a poller does.
struct Poller {
    std::atomic<int> passes{0};
    std::atomic<bool> stop{false};

    static status_t Run(void* data)
    {
        Poller* self = static_cast<Poller*>(data);
        while (!self->stop) {
            snooze(100000);
            // Counted after the sleep, so a thread killed while asleep leaves the number
            // unchanged.
            self->passes++;
        }
        return B_OK;
    }
};

TEST(TestClock, SnoozeWakesOnlyWhenTheClockPassesItsDeadline)
{
    test_clock_install();
    Poller poller;
    thread_id thread = spawn_thread(Poller::Run, "poller", B_NORMAL_PRIORITY, &poller);
    ASSERT_EQ(resume_thread(thread), B_OK);
    // Advancing before the poller is asleep could move the clock before its deadline is set.
    ASSERT_EQ(test_clock_wait_sleeping(thread), B_OK);

    // One microsecond short of the 100000 the poller sleeps for.
    ASSERT_EQ(test_clock_advance(99999), B_OK);
    EXPECT_EQ(poller.passes.load(), 0);
    ASSERT_EQ(test_clock_advance(1), B_OK); // returns once the poller sleeps again
    EXPECT_EQ(poller.passes.load(), 1);
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(test_clock_advance(100000), B_OK);
    // One pass from before the loop and twenty from it.
    EXPECT_EQ(poller.passes.load(), 21);
    ASSERT_EQ(test_clock_advance(1000000), B_OK); // a long step wakes a sleeper once
    EXPECT_EQ(poller.passes.load(), 22);

    // A thread asleep on the test clock is killed like any other.
    ASSERT_EQ(kill_thread(thread), B_OK);
    status_t exit_value = B_OK;
    ASSERT_EQ(wait_for_thread(thread, &exit_value), B_OK);
    EXPECT_EQ(exit_value, B_INTERRUPTED);
    EXPECT_EQ(poller.passes.load(), 22);

    // Removing the clock lets its sleepers go, and later sleeps are real again.
    Poller second;
    thread = spawn_thread(Poller::Run, "poller", B_NORMAL_PRIORITY, &second);
    ASSERT_EQ(resume_thread(thread), B_OK);
    ASSERT_EQ(test_clock_wait_sleeping(thread), B_OK);
    // Set before the clock goes, so the released poller finishes its pass, sees `stop` and returns
    // B_OK.
    second.stop = true;
    test_clock_remove();
    ASSERT_EQ(wait_for_thread(thread, &exit_value), B_OK);
    EXPECT_EQ(exit_value, B_OK);
    EXPECT_EQ(test_clock_advance(100000), B_NO_INIT);
    bigtime_t start = system_time();
    snooze(20000);
    EXPECT_GE(system_time() - start, 20000);
}

} // namespace
