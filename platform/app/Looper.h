#pragma once

#include "platform/app/Handler.h"
#include "platform/kernel/OS.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class BMessage;

// A thread with a FIFO message queue and a recursive lock. Messages are handled one at a time, in
// the order they were posted, with the looper locked; every hook runs in the looper's thread.
//
// Loopers are registered in a process-wide table: Lock() on a looper that has quit and been
// deleted returns false instead of touching freed memory, and PostMessage to it reports
// B_BAD_VALUE. PostMessage copies the message and never waits for the receiver.
class BLooper : public BHandler {
public:
    explicit BLooper(const char* name = nullptr, int32 priority = B_NORMAL_PRIORITY);
    ~BLooper() override;

    // Starts the looper's thread; returns its id.
    virtual thread_id Run();
    // Called with the looper locked. From the looper's own thread the loop ends after the current
    // message; from another thread it waits until the loop has ended. A BLooper then deletes
    // itself.
    virtual void Quit();
    virtual bool QuitRequested();
    void MessageReceived(BMessage* message) override;
    virtual void DispatchMessage(BMessage* message, BHandler* handler);

    status_t PostMessage(uint32 command);
    status_t PostMessage(BMessage* message);
    status_t PostMessage(BMessage* message, BHandler* handler, BHandler* reply_to = nullptr);

    bool Lock();
    status_t LockWithTimeout(bigtime_t timeout);
    void Unlock();
    bool IsLocked() const;
    int32 CountLocks() const;

    void AddHandler(BHandler* handler);
    bool RemoveHandler(BHandler* handler);
    int32 CountHandlers() const;
    BHandler* HandlerAt(int32 index) const;
    BHandler* PreferredHandler() const { return preferred; }
    void SetPreferredHandler(BHandler* handler) { preferred = handler; }

    BMessage* CurrentMessage() const { return current; }
    BMessage* DetachCurrentMessage();
    thread_id Thread() const { return thread; }
    bool IsMessageWaiting() const;

    // Whether the looper still exists; safe on any pointer.
    static bool IsValid(const BLooper* looper);
    // The looper with this handler token, or null. The pointer is only safe to lock or post to.
    static BLooper* LooperForToken(int32 token);
    // Waits until no looper has a message queued or in hand, or the timeout passes (microseconds).
    // For tests and benchmarks.
    static status_t WaitForIdle(bigtime_t timeout);
    // Every looper still registered, oldest first, for the kits' shut-down.
    static std::vector<BLooper*> AllLoopers();
    // Waits until the thread of every looper that ran one has ended, its looper deleted.
    static status_t WaitForLooperThreads(bigtime_t timeout);
    // Work under way outside any looper that will end in a message (a thread about to post one):
    // WaitForIdle waits for it as for a queued message.
    static void AddPendingWork(int32 count);

protected:
    // Runs the message loop in the calling thread until Quit().
    void Loop();
    // Whether the loop has been told to end.
    bool Quitting() const;
    // Removes the looper from the table: from now on Lock() on it fails.
    void Unregister();
    // Makes the calling thread the looper's own, for a loop run by Loop() in that thread.
    void AdoptCallingThread();
    // Tells the loop to end after the message in hand.
    void EndLoop();
    // Posts a message with this command to the looper itself, to be handled once the time due
    // (system_time) has come, after the messages posted before then; a time already past posts it now.
    status_t PostMessageAt(uint32 command, bigtime_t due);
    // For a loop run by Loop() in the caller's thread: what follows the loop's end is done.
    void EndTeardown();

private:
    struct Lock_;
    struct Queue;
    static status_t Thread_(void* data);
    status_t Post(BMessage* message, BHandler* handler, bigtime_t due);
    std::unique_ptr<BMessage> NextMessage();
    void FinishMessage();

    std::shared_ptr<Lock_> lock;
    std::shared_ptr<Queue> queue;
    std::vector<BHandler*> handlers;
    BHandler* preferred = nullptr;
    BMessage* current = nullptr;
    std::unique_ptr<BMessage> current_owned;
    thread_id thread = -1;
    int32 priority;
    bool running = false;
    bool teardown_pending = false; // the loop has ended and WaitForIdle waits for what follows
};
