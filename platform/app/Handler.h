#pragma once

#include "platform/support/SupportDefs.h"

#include <string>

class BLooper;
class BMessage;

// Something that handles messages inside a looper's thread. Every handler has a token in a
// process-wide table, so a message addressed to a handler that has since been deleted is dropped
// instead of reaching freed memory.
class BHandler {
public:
    explicit BHandler(const char* name = nullptr);
    BHandler(const BHandler&) = delete;
    BHandler& operator=(const BHandler&) = delete;
    virtual ~BHandler();

    virtual void MessageReceived(BMessage* message);

    BLooper* Looper() const { return looper; }
    const char* Name() const { return name.c_str(); }
    void SetName(const char* new_name) { name = new_name != nullptr ? new_name : ""; }
    BHandler* NextHandler() const { return next; }
    void SetNextHandler(BHandler* handler) { next = handler; }

    bool LockLooper();
    status_t LockLooperWithTimeout(bigtime_t timeout);
    void UnlockLooper();

    int32 Token() const { return token; }
    // The handler with this token, or null once it is gone. Only for the kits: the pointer may
    // be deleted by its owner at any time after this returns, unless its looper is locked.
    static BHandler* FromToken(int32 token);

private:
    friend class BLooper;
    friend class BView; // views belong to their window's looper without joining its handler list

    std::string name;
    BLooper* looper = nullptr;
    BHandler* next = nullptr;
    int32 token;
};
