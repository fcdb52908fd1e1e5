#include "platform/app/Application.h"
#include "platform/app/Looper.h"
#include "platform/app/Message.h"
#include "platform/app/Messenger.h"
#include "platform/kernel/OS.h"
#include "platform/support/Autolock.h"

#include "tests/ProcessStatus.h"
#include "tests/Sanitizers.h"
#include "tests/SpawnArgs.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr bigtime_t kIdleTimeout = 10000000;

// Records the "index" field of every message it gets, in the looper's thread.
class Recorder : public BLooper {
public:
    explicit Recorder(std::vector<int32>* seen, std::atomic<bool>* gate = nullptr)
        : BLooper("recorder")
        , seen(seen)
        , gate(gate)
    {
    }
    void MessageReceived(BMessage* message) override
    {
        EXPECT_TRUE(IsLocked()); // hooks run with the looper locked
        EXPECT_EQ(find_thread(nullptr), Thread());
        while (gate != nullptr && !gate->load())
            snooze(100); // held closed by the test, to pile messages up
        int32 index;
        if (message->FindInt32("index", &index) == B_OK)
            seen->push_back(index);
    }

private:
    std::vector<int32>* seen;
    std::atomic<bool>* gate;
};

class Counter : public BHandler {
public:
    void MessageReceived(BMessage* message) override { codes.push_back(message->what); }
    std::vector<uint32> codes;
};

TEST(Looper, HandlesMessagesInArrivalOrderWithoutBlockingThePoster)
{
    std::vector<int32> seen;
    std::atomic<bool> gate{false};
    Recorder* looper = new Recorder(&seen, &gate);
    looper->Run();
    // The looper is stuck on the first message; posting thousands more must still return at once.
    for (int32 i = 0; i < 5000; i++) {
        BMessage message('ITEM');
        message.AddInt32("index", i);
        ASSERT_EQ(looper->PostMessage(&message), B_OK);
    }
    gate = true;
    ASSERT_EQ(BLooper::WaitForIdle(kIdleTimeout), B_OK);
    ASSERT_EQ(seen.size(), 5000u);
    for (int32 i = 0; i < 5000; i++)
        ASSERT_EQ(seen[size_t(i)], i);
    ASSERT_TRUE(looper->Lock());
    looper->Quit();
}

TEST(Looper, PostMessageCopiesTheMessage)
{
    std::vector<int32> seen;
    Recorder* looper = new Recorder(&seen);
    looper->Run();
    BMessage message('ITEM');
    message.AddInt32("index", 1);
    looper->PostMessage(&message);
    message.ReplaceInt32("index", 2); // the poster keeps its own object
    ASSERT_EQ(BLooper::WaitForIdle(kIdleTimeout), B_OK);
    EXPECT_EQ(seen, std::vector<int32>{1});
    ASSERT_TRUE(looper->Lock());
    looper->Quit();
}

TEST(Looper, LockOnALooperThatHasQuitFails)
{
    std::vector<int32> seen;
    Recorder* looper = new Recorder(&seen);
    looper->Run();
    BMessenger messenger(looper);
    EXPECT_TRUE(messenger.IsValid());
    ASSERT_TRUE(looper->Lock());
    looper->Quit(); // from another thread: returns once the looper is gone

    EXPECT_FALSE(BLooper::IsValid(looper));
    EXPECT_FALSE(looper->Lock());
    EXPECT_EQ(looper->LockWithTimeout(1000), B_BAD_VALUE);
    EXPECT_NE(looper->PostMessage('ITEM'), B_OK);
    BAutolock lock(looper);
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_FALSE(messenger.IsValid());
    EXPECT_EQ(messenger.SendMessage('ITEM'), B_BAD_PORT_ID);
}

TEST(Looper, QuitFromItsOwnThreadEndsAfterTheCurrentMessage)
{
    class SelfQuitter : public BLooper {
    public:
        explicit SelfQuitter(std::atomic<int>* handled)
            : handled(handled)
        {
        }
        void MessageReceived(BMessage* message) override
        {
            ++*handled;
            if (message->what == 'QUIT')
                Quit();
        }
        std::atomic<int>* handled;
    };
    std::atomic<int> handled{0};
    SelfQuitter* looper = new SelfQuitter(&handled);
    thread_id thread = looper->Run();
    looper->PostMessage('ONE ');
    looper->PostMessage('QUIT');
    looper->PostMessage('LOST');
    status_t exit_value;
    ASSERT_EQ(wait_for_thread(thread, &exit_value), B_OK);
    EXPECT_EQ(handled.load(), 2);
    EXPECT_FALSE(BLooper::IsValid(looper));
    ASSERT_EQ(BLooper::WaitForIdle(kIdleTimeout), B_OK); // the dropped message is not pending
}

// A looper whose thread cannot start (no room for its stack under an address-space cap) is one that never
// ran: its maker's lock goes, so that another thread can lock it and quit it, as the application's quit
// path does with every window. Kept, that thread waited for ever. In a fresh child of this test program,
// whose cap leaves no room for a stack until the looper has failed to run.
TEST(Looper, ALooperWhoseThreadCannotStartIsLeftUnlockedAndQuits)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers map their own memory as the process goes, which a cap would deny";
    if (getenv("PICTAVO_CAPPED_LOOPER") != nullptr) {
        rlim_t unlimited = 0;
        if (const int capped = CapAddressSpaceBelowAThread(&unlimited); capped != 0)
            _exit(capped);
        std::vector<int32> seen;
        Recorder* looper = new Recorder(&seen);
        if (looper->Run() >= 0)
            _exit(2);
        if (looper->IsLocked())
            _exit(1);
        if (!RestoreAddressSpace(unlimited))
            _exit(3);
        bool quit = false;
        std::thread([&] {
            if (looper->Lock()) {
                looper->Quit(); // never ran: deleted at once
                quit = true;
            }
        }).join();
        _exit(quit && !BLooper::IsValid(looper) ? 0 : 1);
    }
    const int status = RunTestAlone("Looper.ALooperWhoseThreadCannotStartIsLeftUnlockedAndQuits",
                                    "PICTAVO_CAPPED_LOOPER", "1");
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "a thread's stack here fits in 4 MiB";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the looper stayed locked or did not quit; 3: no cap";
}

// An application whose signal watcher cannot start (no room for its stack) leaves SIGTERM its default
// action, which ends the program, where the signal stayed blocked and the program could not be ended by it.
TEST(Application, SigtermEndsTheProgramWhenTheSignalWatcherCannotStart)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers map their own memory as the process goes, which a cap would deny";
    if (getenv("PICTAVO_CAPPED_APPLICATION") != nullptr) {
        if (const int capped = CapAddressSpaceBelowAThread(); capped != 0)
            _exit(capped);
        BApplication application("application/x-vnd.test-capped");
        kill(getpid(), SIGTERM); // ends the process here, or is held
        _exit(1);
    }
    const int status = RunTestAlone("Application.SigtermEndsTheProgramWhenTheSignalWatcherCannotStart",
                                    "PICTAVO_CAPPED_APPLICATION", "1");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "a thread's stack here fits in 4 MiB";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << "status " << status << " (exit 1: the signal was held; 3: no cap)";
}

TEST(Looper, LockWithTimeoutGivesUpWhileAnotherThreadHoldsIt)
{
    std::vector<int32> seen;
    Recorder* looper = new Recorder(&seen);
    looper->Run();
    ASSERT_TRUE(looper->Lock());
    ASSERT_TRUE(looper->Lock()); // recursive
    std::atomic<status_t> other{B_OK};
    thread_id thread = spawn_thread(
        [](void* data) -> status_t {
            BLooper* target = *static_cast<BLooper**>(data);
            return target->LockWithTimeout(20000);
        },
        "locker", B_NORMAL_PRIORITY, &looper);
    resume_thread(thread);
    status_t result;
    wait_for_thread(thread, &result);
    other = result;
    EXPECT_EQ(other.load(), B_TIMED_OUT);
    looper->Unlock();
    looper->Quit();
}

TEST(Looper, MessagesReachTheirHandlerAndAreDroppedOnceItIsGone)
{
    std::vector<int32> seen;
    Recorder* looper = new Recorder(&seen);
    Counter* kept = new Counter;
    Counter* removed = new Counter;
    looper->AddHandler(kept);
    looper->AddHandler(removed);
    looper->Run();

    ASSERT_TRUE(looper->Lock());
    BMessage one('ONE ');
    looper->PostMessage(&one, kept);
    looper->PostMessage(&one, removed);
    looper->RemoveHandler(removed);
    delete removed; // its message is still queued
    looper->Unlock();

    BMessage two('TWO ');
    EXPECT_EQ(looper->PostMessage(&two, kept), B_OK);
    ASSERT_EQ(BLooper::WaitForIdle(kIdleTimeout), B_OK);
    EXPECT_EQ(kept->codes, (std::vector<uint32>{'ONE ', 'TWO '}));
    EXPECT_TRUE(seen.empty()); // nothing went to the looper itself

    Counter stranger;
    EXPECT_EQ(looper->PostMessage(&two, &stranger), B_MISMATCHED_VALUES);
    ASSERT_TRUE(looper->Lock());
    looper->RemoveHandler(kept);
    delete kept;
    looper->Quit();
}

// A message posted for later joins the queue when it is due, behind what was posted before that, so
// messages posted for later come in the order they are due; one due already is posted at once.
// WaitForIdle waits for them, and a looper that quits with one still to come does not keep the
// process from being idle.
TEST(Looper, MessagesPostedForLaterComeWhenDueInTheOrderTheyAreDue)
{
    class Timed : public BLooper {
    public:
        using BLooper::PostMessageAt;
        void MessageReceived(BMessage* message) override
        {
            std::lock_guard<std::mutex> guard(mutex);
            handled.emplace_back(message->what, system_time());
        }
        std::mutex mutex;
        std::vector<std::pair<uint32, bigtime_t>> handled;
    };
    Timed* looper = new Timed;
    looper->Run();
    const bigtime_t now = system_time();
    const bigtime_t late = now + 40000;
    const bigtime_t soon = now + 15000;
    ASSERT_EQ(looper->PostMessageAt('LATE', late), B_OK);
    ASSERT_EQ(looper->PostMessageAt('SOON', soon), B_OK);
    ASSERT_EQ(looper->PostMessage('NOW1'), B_OK);
    ASSERT_EQ(looper->PostMessageAt('PAST', now - 1000), B_OK);
    ASSERT_EQ(looper->PostMessage('NOW2'), B_OK);
    ASSERT_EQ(BLooper::WaitForIdle(kIdleTimeout), B_OK);
    {
        std::lock_guard<std::mutex> guard(looper->mutex);
        std::vector<uint32> order;
        for (const auto& [what, when] : looper->handled)
            order.push_back(what);
        EXPECT_EQ(order, (std::vector<uint32>{'NOW1', 'PAST', 'NOW2', 'SOON', 'LATE'}));
        ASSERT_EQ(looper->handled.size(), 5u);
        EXPECT_GE(looper->handled[3].second, soon);
        EXPECT_GE(looper->handled[4].second, late);
    }

    // An hour from now: quitting drops it, and with it the work WaitForIdle waits for.
    ASSERT_EQ(looper->PostMessageAt('HOUR', system_time() + 3600000000LL), B_OK);
    EXPECT_EQ(BLooper::WaitForIdle(0), B_TIMED_OUT);
    ASSERT_TRUE(looper->Lock());
    looper->Quit();
    EXPECT_EQ(BLooper::WaitForIdle(kIdleTimeout), B_OK);
}

TEST(Kernel, SpawnedThreadsStartOnlyWhenResumedAndCarryTheirName)
{
    static std::atomic<int> runs{0};
    thread_id thread = spawn_thread(
        [](void*) -> status_t {
            runs++;
            char name[32] = {};
            FILE* comm = fopen("/proc/thread-self/comm", "r");
            if (comm != nullptr) {
                fgets(name, sizeof(name), comm);
                fclose(comm);
            }
            return strncmp(name, "thumbload_threa", 15) == 0 ? 7 : 1;
        },
        "thumbload_thread", B_LOW_PRIORITY, nullptr);
    ASSERT_GT(thread, 0);
    snooze(20000);
    EXPECT_EQ(runs.load(), 0); // suspended until resumed
    ASSERT_EQ(resume_thread(thread), B_OK);
    status_t exit_value = 0;
    ASSERT_EQ(wait_for_thread(thread, &exit_value), B_OK);
    EXPECT_EQ(exit_value, 7); // the kernel keeps 15 bytes of the name
    EXPECT_EQ(resume_thread(thread), B_BAD_THREAD_ID);
}

TEST(Kernel, AtomicAddReturnsThePreviousValue)
{
    int32 value = 5;
    EXPECT_EQ(atomic_add(&value, 3), 5);
    EXPECT_EQ(value, 8);
    EXPECT_EQ(atomic_add(&value, -10), 8);
    EXPECT_EQ(value, -2);
}

TEST(Kernel, DebuggerPrintsAndReturns)
{
    testing::internal::CaptureStderr();
    debugger("\n\n\tCould not lock PrefData, something is very wrong.\n\n");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Could not lock PrefData"), std::string::npos);
}

} // namespace
