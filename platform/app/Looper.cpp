#include "platform/app/Looper.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/support/Locker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <unordered_map>

struct BLooper::Lock_ {
    BLocker locker;
    std::atomic<bool> alive{true};
};

struct BLooper::Queue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::unique_ptr<BMessage>> messages;
    // Messages posted for later, by the time they are due; each joins the queue's end when it is.
    std::multimap<bigtime_t, std::unique_ptr<BMessage>> later;
    bool quit = false;
};

namespace {

// The process-wide table of loopers. It is never destroyed: loopers may outlive main.
class LooperTable {
public:
    struct Entry {
        BLooper* looper;
        std::shared_ptr<void> lock;
        std::shared_ptr<void> queue;
    };
    std::mutex mutex;
    std::unordered_map<const BLooper*, Entry> by_pointer;
    std::unordered_map<int32, const BLooper*> by_token;

    // Messages queued or being handled, in every looper; zero means the process is idle.
    std::mutex idle_mutex;
    std::condition_variable idle_changed;
    int64 pending = 0;

    // Looper threads that have not yet finished deleting their looper.
    int32 threads = 0;

    void AddPending(int64 n)
    {
        std::lock_guard<std::mutex> guard(idle_mutex);
        pending += n;
        if (pending == 0)
            idle_changed.notify_all();
    }
};

LooperTable& Table()
{
    static LooperTable* table = new LooperTable;
    return *table;
}

} // namespace

BLooper::BLooper(const char* name, int32 priority)
    : BHandler(name)
    , lock(std::make_shared<Lock_>())
    , queue(std::make_shared<Queue>())
    , priority(priority)
{
    BHandler::looper = this;
    handlers.push_back(this);
    LooperTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    table.by_pointer[this] = LooperTable::Entry{this, lock, queue};
    table.by_token[Token()] = this;
    // A new looper is locked by the thread that made it, as in the original kit, until Run().
    lock->locker.Lock();
}

BLooper::~BLooper()
{
    Unregister();
    size_t dropped;
    {
        std::lock_guard<std::mutex> guard(queue->mutex);
        dropped = queue->messages.size() + queue->later.size();
        queue->messages.clear();
        queue->later.clear();
        queue->quit = true;
    }
    if (dropped > 0)
        Table().AddPending(-int64(dropped));
    for (BHandler* handler : handlers) {
        if (handler != this)
            handler->looper = nullptr;
    }
    BHandler::looper = nullptr;
    // Whoever still holds the lock (the deleting thread) lets it go with the object.
    while (lock->locker.IsLocked())
        lock->locker.Unlock();
}

void BLooper::Unregister()
{
    LooperTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    if (table.by_pointer.erase(this) > 0)
        table.by_token.erase(Token());
    lock->alive = false;
}

bool BLooper::IsValid(const BLooper* looper)
{
    LooperTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    return table.by_pointer.count(looper) > 0;
}

BLooper* BLooper::LooperForToken(int32 token)
{
    LooperTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto it = table.by_token.find(token);
    return it == table.by_token.end() ? nullptr : const_cast<BLooper*>(it->second);
}

std::vector<BLooper*> BLooper::AllLoopers()
{
    LooperTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    // In the order they were made, which is the order of their tokens. The application asks its
    // windows to quit in this order, as the original kit does: a window that owns another (the
    // browser window and its preferences window, which only hides when asked) goes first and
    // takes the other along.
    std::vector<std::pair<int32, BLooper*>> by_age;
    for (const auto& [token, looper] : table.by_token)
        by_age.emplace_back(token, const_cast<BLooper*>(looper));
    std::sort(by_age.begin(), by_age.end());
    std::vector<BLooper*> loopers;
    for (const auto& [token, looper] : by_age)
        loopers.push_back(looper);
    return loopers;
}

void BLooper::AddPendingWork(int32 count)
{
    Table().AddPending(count);
}

status_t BLooper::WaitForLooperThreads(bigtime_t timeout)
{
    LooperTable& table = Table();
    std::unique_lock<std::mutex> guard(table.idle_mutex);
    bool done = table.idle_changed.wait_for(guard, std::chrono::microseconds(timeout),
                                            [&] { return table.threads == 0; });
    return done ? B_OK : B_TIMED_OUT;
}

status_t BLooper::WaitForIdle(bigtime_t timeout)
{
    LooperTable& table = Table();
    std::unique_lock<std::mutex> guard(table.idle_mutex);
    bool idle = table.idle_changed.wait_for(guard, std::chrono::microseconds(timeout),
                                            [&] { return table.pending == 0; });
    return idle ? B_OK : B_TIMED_OUT;
}

// Locking. The lock object is shared with the table, so a looper deleted while another thread
// waits for it leaves that thread a lock that says "gone" instead of freed memory.

bool BLooper::Lock()
{
    return LockWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}

status_t BLooper::LockWithTimeout(bigtime_t timeout)
{
    std::shared_ptr<Lock_> held;
    {
        LooperTable& table = Table();
        std::lock_guard<std::mutex> guard(table.mutex);
        auto it = table.by_pointer.find(this);
        if (it == table.by_pointer.end())
            return B_BAD_VALUE;
        held = std::static_pointer_cast<Lock_>(it->second.lock);
    }
    status_t status = held->locker.LockWithTimeout(timeout == B_INFINITE_TIMEOUT ? -1 : timeout);
    if (status != B_OK)
        return status;
    if (!held->alive) {
        held->locker.Unlock();
        return B_BAD_VALUE;
    }
    return B_OK;
}

void BLooper::Unlock()
{
    lock->locker.Unlock();
}

bool BLooper::IsLocked() const
{
    return IsValid(this) && lock->locker.IsLocked();
}

int32 BLooper::CountLocks() const
{
    return lock->locker.CountLocks();
}

// Handlers

void BLooper::AddHandler(BHandler* handler)
{
    if (handler == nullptr || handler->looper != nullptr)
        return;
    handler->looper = this;
    handlers.push_back(handler);
}

bool BLooper::RemoveHandler(BHandler* handler)
{
    if (handler == nullptr || handler == this || handler->looper != this)
        return false;
    handlers.erase(std::remove(handlers.begin(), handlers.end(), handler), handlers.end());
    handler->looper = nullptr;
    if (preferred == handler)
        preferred = nullptr;
    return true;
}

int32 BLooper::CountHandlers() const
{
    return int32(handlers.size());
}

BHandler* BLooper::HandlerAt(int32 index) const
{
    return index >= 0 && size_t(index) < handlers.size() ? handlers[size_t(index)] : nullptr;
}

// Posting

status_t BLooper::PostMessage(uint32 command)
{
    BMessage message(command);
    return PostMessage(&message, nullptr);
}

status_t BLooper::PostMessage(BMessage* message)
{
    return PostMessage(message, nullptr);
}

status_t BLooper::PostMessage(BMessage* message, BHandler* handler, BHandler* reply_to)
{
    (void)reply_to; // nothing in this system replies
    return Post(message, handler, 0);
}

status_t BLooper::PostMessageAt(uint32 command, bigtime_t due)
{
    BMessage message(command);
    return Post(&message, nullptr, due);
}

status_t BLooper::Post(BMessage* message, BHandler* handler, bigtime_t due)
{
    if (message == nullptr)
        return B_BAD_VALUE;
    if (handler != nullptr && handler->Looper() != this)
        return B_MISMATCHED_VALUES;
    auto copy = std::make_unique<BMessage>(*message);
    copy->target_token = handler != nullptr ? handler->Token() : -1;
    copy->when = system_time();

    std::shared_ptr<Queue> target;
    {
        LooperTable& table = Table();
        std::lock_guard<std::mutex> guard(table.mutex);
        auto it = table.by_pointer.find(this);
        if (it == table.by_pointer.end())
            return B_BAD_VALUE;
        target = std::static_pointer_cast<Queue>(it->second.queue);
    }
    std::lock_guard<std::mutex> guard(target->mutex);
    if (target->quit)
        return B_BAD_VALUE;
    // Counted from now: WaitForIdle waits for a message posted for later as for one in the queue.
    Table().AddPending(1);
    if (due > copy->when) {
        // The loop only needs waking when this is now the first due: it waits until that one.
        const bool first = target->later.empty() || due < target->later.begin()->first;
        target->later.emplace(due, std::move(copy));
        if (first && target->messages.empty())
            target->arrived.notify_one();
        return B_OK;
    }
    target->messages.push_back(std::move(copy));
    target->arrived.notify_one();
    return B_OK;
}

bool BLooper::IsMessageWaiting() const
{
    std::lock_guard<std::mutex> guard(queue->mutex);
    return !queue->messages.empty();
}

BMessage* BLooper::DetachCurrentMessage()
{
    BMessage* message = current_owned.release();
    current = nullptr;
    return message;
}

// The loop

thread_id BLooper::Run()
{
    if (running)
        return B_BAD_THREAD_STATE;
    {
        LooperTable& table = Table();
        std::lock_guard<std::mutex> guard(table.idle_mutex);
        table.threads++;
    }
    thread_id id = spawn_thread(Thread_, Name()[0] != '\0' ? Name() : "looper", priority, this);
    if (id < 0) {
        {
            LooperTable& table = Table();
            std::lock_guard<std::mutex> guard(table.idle_mutex);
            table.threads--;
        }
        // No thread (no room for its stack under an address-space limit): the maker's lock goes all the
        // same, so that the looper is one that never ran, which any thread may lock and Quit deletes. Kept,
        // the quit path would wait for it for ever.
        Unlock();
        return id;
    }
    thread = id;
    running = true;
    // The thread that made the looper held its lock until now.
    Unlock();
    resume_thread(id);
    return id;
}

status_t BLooper::Thread_(void* data)
{
    BLooper* self = static_cast<BLooper*>(data);
    self->Loop();
    self->Lock();
    self->Unregister();
    const bool teardown_pending = self->teardown_pending;
    delete self;
    if (teardown_pending)
        Table().AddPending(-1);
    LooperTable& table = Table();
    std::lock_guard<std::mutex> guard(table.idle_mutex);
    table.threads--;
    table.idle_changed.notify_all();
    return B_OK;
}

std::unique_ptr<BMessage> BLooper::NextMessage()
{
    std::unique_lock<std::mutex> guard(queue->mutex);
    for (;;) {
        if (queue->quit)
            return nullptr;
        // What has come due joins the queue in the order it was due.
        const bigtime_t now = system_time();
        while (!queue->later.empty() && queue->later.begin()->first <= now) {
            queue->messages.push_back(std::move(queue->later.begin()->second));
            queue->later.erase(queue->later.begin());
        }
        if (!queue->messages.empty())
            break;
        if (queue->later.empty()) {
            queue->arrived.wait(guard);
        } else {
            const bigtime_t due = queue->later.begin()->first;
            queue->arrived.wait_for(guard, std::chrono::microseconds(due - now));
        }
    }
    std::unique_ptr<BMessage> message = std::move(queue->messages.front());
    queue->messages.pop_front();
    return message;
}

void BLooper::FinishMessage()
{
    Table().AddPending(-1);
}

bool BLooper::Quitting() const
{
    std::lock_guard<std::mutex> guard(queue->mutex);
    return queue->quit;
}

void BLooper::Loop()
{
    for (;;) {
        std::unique_ptr<BMessage> message = NextMessage();
        if (message == nullptr)
            return;
        if (!Lock()) {
            FinishMessage();
            return;
        }
        BHandler* handler = preferred != nullptr ? preferred : this;
        if (message->target_token >= 0) {
            handler = BHandler::FromToken(message->target_token);
            if (handler != nullptr && handler->Looper() != this)
                handler = nullptr; // the handler was deleted or moved to another looper
        }
        current = message.get();
        current_owned = std::move(message);
        if (handler != nullptr)
            DispatchMessage(current, handler);
        current = nullptr;
        current_owned.reset();
        // The loop ends after this message: until the looper is gone its teardown counts as work
        // in hand, so WaitForIdle does not find the process idle while a window is still closing.
        if (!teardown_pending && Quitting()) {
            teardown_pending = true;
            Table().AddPending(1);
        }
        Unlock();
        FinishMessage();
    }
}

void BLooper::EndTeardown()
{
    if (teardown_pending) {
        teardown_pending = false;
        Table().AddPending(-1);
    }
}

void BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
    if (message->what == B_QUIT_REQUESTED && handler == this) {
        if (QuitRequested())
            Quit();
        return;
    }
    handler->MessageReceived(message);
}

void BLooper::MessageReceived(BMessage* message)
{
    BHandler::MessageReceived(message);
}

bool BLooper::QuitRequested()
{
    return true;
}

void BLooper::AdoptCallingThread()
{
    thread = find_thread(nullptr);
    running = true;
}

void BLooper::EndLoop()
{
    std::lock_guard<std::mutex> guard(queue->mutex);
    queue->quit = true;
    queue->arrived.notify_one();
}

void BLooper::Quit()
{
    if (!running) {
        Unregister();
        delete this;
        return;
    }
    EndLoop();
    if (find_thread(nullptr) == thread)
        return; // the loop ends after the message in hand, and its thread deletes the looper
    // Another thread: let go of the lock so the loop can see the flag, and wait for it to end.
    // The looper may be deleted as soon as the last hold goes: nothing of it is read after that.
    thread_id id = thread;
    std::shared_ptr<Lock_> held = lock;
    while (held->locker.IsLocked())
        held->locker.Unlock();
    status_t ignored;
    (void)wait_for_thread(id, &ignored);
}
