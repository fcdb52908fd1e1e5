#include "platform/interface/DisplayCopyStore.h"

#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/interface/Bitmap.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

// The copies a walk's additions push out of the budget are freed by a worker once this many, or this many
// bytes of them, are waiting: a walk adding copies to a full store would otherwise free one for every copy
// it adds, unmapping each large one.
static constexpr size_t kFreeBatch = 16;
static constexpr size_t kFreeBatchBytes = size_t(2) << 20;

static size_t BytesOf(const BBitmap& bitmap)
{
    return size_t(std::max(0, bitmap.BitsLength()));
}

int32 DisplayCopyScale()
{
    DisplayServer* server = DisplayServer::Get();
    return server != nullptr ? std::max<int32>(1, server->Scale()) : 1;
}

DisplayCopyStore::DisplayCopyStore(size_t budget_bytes, Maker maker, int32 workers)
    : budget(budget_bytes)
    , maker(std::move(maker))
    , worker_count(std::max(1, workers))
{
}

DisplayCopyStore::~DisplayCopyStore()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        quitting = true;
        requests.clear();
    }
    work_ready.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

DisplayCopyStore::Key DisplayCopyStore::Add(std::unique_ptr<BBitmap> copy, DisplaySource source)
{
    std::unique_lock<std::mutex> lock(mutex);
    const Key key = next_key++;
    Entry& entry = entries[key];
    entry.source = std::move(source);
    if (copy != nullptr) {
        Hold(key, entry, std::shared_ptr<const BBitmap>(std::move(copy)));
        Trim(key, true);
    }
    if (!FreeDue())
        return key;
    if (threads.empty()) {
        try {
            threads.emplace_back([this] { Work(); });
        } catch (const std::exception&) {
            // No room for a thread: the copies are freed here.
            std::vector<std::shared_ptr<const BBitmap>> freeing = TakeDropped();
            lock.unlock();
            return key;
        }
    }
    lock.unlock();
    work_ready.notify_one();
    return key;
}

void DisplayCopyStore::Remove(Key key)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = entries.find(key);
    if (found == entries.end())
        return;
    Release(key, found->second);
    entries.erase(found);
}

void DisplayCopyStore::Replace(Key key, std::unique_ptr<BBitmap> copy)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = entries.find(key);
    if (found == entries.end())
        return;
    Entry& entry = found->second;
    replaced++;
    if (copy != nullptr) {
        Hold(key, entry, std::shared_ptr<const BBitmap>(std::move(copy)));
        Trim(key);
    } else {
        Release(key, entry);
    }
    // As in Finish: posting never blocks, and the view finds the new copy when it draws.
    if (entry.drawn_by.IsValid()) {
        BMessage ready(kCopyReady);
        ready.AddInt64("key", key);
        (void)entry.drawn_by.SendMessage(&ready);
    }
}

size_t DisplayCopyStore::ReplaceCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return replaced;
}

std::shared_ptr<const BBitmap> DisplayCopyStore::Use(Key key, const BMessenger& notify)
{
    std::unique_lock<std::mutex> lock(mutex);
    auto found = entries.find(key);
    if (found == entries.end() || found->second.gone)
        return nullptr;
    Entry& entry = found->second;
    entry.drawn_by = notify;
    if (entry.copy != nullptr) {
        held.erase({entry.used, key});
        entry.used = ++uses;
        held.insert({entry.used, key});
        return entry.copy;
    }
    entry.waiting.push_back(notify);
    if (entry.pending)
        return nullptr;
    entry.pending = true;
    requests.push_front(key);
    if (threads.size() < size_t(worker_count) && threads.size() < requests.size() + size_t(busy)) {
        try {
            threads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // No room for another thread (an address-space limit): the workers running take the request.
            // With none, it is taken back and the view asks again when it next draws.
            if (threads.empty()) {
                requests.pop_front();
                entry.pending = false;
                entry.waiting.pop_back();
                return nullptr;
            }
        }
    }
    lock.unlock();
    work_ready.notify_one();
    return nullptr;
}

bool DisplayCopyStore::Holds(Key key) const
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = entries.find(key);
    return found != entries.end() && found->second.copy != nullptr;
}

bool DisplayCopyStore::IsGone(Key key) const
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = entries.find(key);
    return found != entries.end() && found->second.gone;
}

size_t DisplayCopyStore::HeldBytes() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return held_bytes;
}

size_t DisplayCopyStore::HeldCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return held.size();
}

size_t DisplayCopyStore::Budget() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return budget;
}

void DisplayCopyStore::SetBudget(size_t budget_bytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    budget = budget_bytes;
    Trim(0);
}

void DisplayCopyStore::WaitIdle() const
{
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [this] { return requests.empty() && busy == 0; });
}

void DisplayCopyStore::Hold(Key key, Entry& entry, std::shared_ptr<const BBitmap> copy)
{
    Release(key, entry);
    entry.bytes = BytesOf(*copy);
    held_bytes += entry.bytes;
    entry.copy = std::move(copy);
    entry.used = ++uses;
    held.emplace_hint(held.end(), entry.used, key); // the use just counted is the latest of all
}

void DisplayCopyStore::Release(Key key, Entry& entry)
{
    if (entry.copy == nullptr)
        return;
    held_bytes -= entry.bytes;
    held.erase({entry.used, key});
    entry.copy.reset();
}

bool DisplayCopyStore::FreeDue() const
{
    return dropped.size() >= kFreeBatch || dropped_bytes >= kFreeBatchBytes;
}

std::vector<std::shared_ptr<const BBitmap>> DisplayCopyStore::TakeDropped()
{
    std::vector<std::shared_ptr<const BBitmap>> taken = std::move(dropped);
    dropped.clear();
    dropped_bytes = 0;
    return taken;
}

// Drops the copies used least lately until the held ones fit the budget, keeping keep's; with later, into
// dropped, for a worker to free. A view drawing a dropped copy still has its share of it until it has drawn.
void DisplayCopyStore::Trim(Key keep, bool later)
{
    auto next = held.begin();
    while (held_bytes > budget && next != held.end()) {
        const Key key = next->second;
        if (key == keep) {
            ++next;
            continue;
        }
        next = held.erase(next);
        Entry& entry = entries[key];
        held_bytes -= entry.bytes;
        if (later) {
            dropped_bytes += entry.bytes;
            dropped.push_back(std::move(entry.copy));
        }
        entry.copy.reset();
    }
}

void DisplayCopyStore::Work()
{
    pthread_setname_np(pthread_self(), "display copies");
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        work_ready.wait(lock, [this] { return quitting || !requests.empty() || FreeDue(); });
        if (quitting)
            return;
        if (FreeDue()) {
            std::vector<std::shared_ptr<const BBitmap>> freeing = TakeDropped();
            lock.unlock();
            freeing.clear();
            lock.lock();
            continue;
        }
        const Key key = requests.front();
        requests.pop_front();
        auto found = entries.find(key);
        if (found != entries.end()) {
            const DisplaySource source = found->second.source;
            busy++;
            lock.unlock();
            std::unique_ptr<BBitmap> made = maker(source);
            lock.lock();
            busy--;
            found = entries.find(key); // it may have been removed meanwhile
            if (found != entries.end())
                Finish(key, found->second, std::move(made));
        }
        if (requests.empty() && busy == 0)
            idle.notify_all();
    }
}

// Stores what a worker made for key and tells those who asked for it.
void DisplayCopyStore::Finish(Key key, Entry& entry, std::unique_ptr<BBitmap> made)
{
    entry.pending = false;
    std::vector<BMessenger> waiting = std::move(entry.waiting);
    entry.waiting.clear();
    if (made != nullptr) {
        Hold(key, entry, std::shared_ptr<const BBitmap>(std::move(made)));
        Trim(key);
    } else {
        entry.gone = true;
    }
    // Posting never blocks on the receiver, so it may be done with the lock held: the key and its copy
    // cannot change between being stored and the notice.
    for (const BMessenger& messenger : waiting) {
        BMessage ready(kCopyReady);
        ready.AddInt64("key", key);
        (void)messenger.SendMessage(&ready);
    }
}
