#pragma once

#include "platform/support/SupportDefs.h"

#include <atomic>

class BHandler;
class BLooper;
class BMessage;

// Addresses a looper, or a handler inside one, by token: it stays safe to use after the target
// is gone (sending then reports B_BAD_PORT_ID).
//
// Threads: a messenger that every thread reads, as be_app_messenger, may be set again while they
// read it: the tokens are atomic.
class BMessenger {
public:
    static constexpr size_t kFlattenedSize = 16;

    BMessenger() = default;
    BMessenger(const BMessenger& other)
        : looper_token(other.looper_token.load())
        , handler_token(other.handler_token.load())
    {
    }
    BMessenger& operator=(const BMessenger& other)
    {
        handler_token = other.handler_token.load();
        looper_token = other.looper_token.load();
        return *this;
    }
    explicit BMessenger(const BHandler* handler, const BLooper* looper = nullptr, status_t* result = nullptr);

    bool IsValid() const;
    bool IsTargetLocal() const { return true; }
    status_t SendMessage(uint32 command) const;
    status_t SendMessage(BMessage* message) const;
    // The target looper, locked on success.
    bool LockTarget() const;
    BHandler* Target(BLooper** looper) const;

    void FlattenTo(uint8* bytes) const;
    void UnflattenFrom(const uint8* bytes);

    bool operator==(const BMessenger& other) const
    {
        return looper_token == other.looper_token && handler_token == other.handler_token;
    }

private:
    BLooper* FindLooper() const;

    std::atomic<int32> looper_token{-1};
    std::atomic<int32> handler_token{-1}; // -1: the looper's preferred handler
};
