#include "platform/app/Handler.h"

#include "platform/app/Looper.h"
#include "platform/app/Message.h"

#include <mutex>
#include <unordered_map>

namespace {

class HandlerTable {
public:
    std::mutex mutex;
    std::unordered_map<int32, BHandler*> handlers;
    int32 next_token = 1;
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
    std::lock_guard<std::mutex> guard(table.mutex);
    token = table.next_token++;
    table.handlers[token] = this;
}

BHandler::~BHandler()
{
    if (looper != nullptr && looper != this)
        looper->RemoveHandler(this);
    HandlerTable& table = Handlers();
    std::lock_guard<std::mutex> guard(table.mutex);
    table.handlers.erase(token);
}

BHandler* BHandler::FromToken(int32 token)
{
    HandlerTable& table = Handlers();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto it = table.handlers.find(token);
    return it == table.handlers.end() ? nullptr : it->second;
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
