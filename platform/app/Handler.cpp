#include "platform/app/Handler.h"

#include "platform/app/Looper.h"
#include "platform/app/Message.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace {

// The handlers by token, in shards of their own lock: views are made and deleted on many threads at once
// (the walk attaching a folder's thumbnails, the workers drawing their copies through views of their own),
// and one lock for all of them kept those threads waiting for each other.
class HandlerTable {
public:
    static constexpr uint32 kShards = 64;
    struct alignas(64) Shard {
        std::mutex mutex;
        std::unordered_map<int32, BHandler*> handlers;
    };
    Shard& For(int32 token) { return shards[uint32(token) % kShards]; }

    Shard shards[kShards];
    std::atomic<int32> next_token{1};
};

HandlerTable& Handlers()
{
    static HandlerTable* table = new HandlerTable; // never destroyed: handlers may outlive main
    return *table;
}

} // namespace

BHandler::BHandler(const char* name)
    : name(name != nullptr ? name : "")
{
    HandlerTable& table = Handlers();
    token = table.next_token.fetch_add(1, std::memory_order_relaxed);
    HandlerTable::Shard& shard = table.For(token);
    std::lock_guard<std::mutex> guard(shard.mutex);
    shard.handlers[token] = this;
}

BHandler::~BHandler()
{
    if (looper != nullptr && looper != this)
        looper->RemoveHandler(this);
    HandlerTable::Shard& shard = Handlers().For(token);
    std::lock_guard<std::mutex> guard(shard.mutex);
    shard.handlers.erase(token);
}

BHandler* BHandler::FromToken(int32 token)
{
    HandlerTable::Shard& shard = Handlers().For(token);
    std::lock_guard<std::mutex> guard(shard.mutex);
    auto it = shard.handlers.find(token);
    return it == shard.handlers.end() ? nullptr : it->second;
}

void BHandler::MessageReceived(BMessage* message)
{
    if (next != nullptr)
        next->MessageReceived(message);
}

bool BHandler::LockLooper()
{
    return looper != nullptr && looper->Lock();
}

status_t BHandler::LockLooperWithTimeout(bigtime_t timeout)
{
    if (looper == nullptr)
        return B_BAD_VALUE;
    return looper->LockWithTimeout(timeout);
}

void BHandler::UnlockLooper()
{
    if (looper != nullptr)
        looper->Unlock();
}
