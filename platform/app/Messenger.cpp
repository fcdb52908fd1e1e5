/*
 * Keeps a target as two integer tokens instead of pointers and looks them up again on each use.
 * Sending, locking and Target all resolve the looper first through FindLooper, then the handler if
 * its token is not -1. The flattened form adds the process id, since tokens count only in the
 * process that wrote them.
 */
#include "platform/app/Messenger.h"

#include "platform/app/Handler.h"
#include "platform/app/Looper.h"
#include "platform/app/Message.h"

#include <cstring>
#include <unistd.h>

// On failure both tokens keep their -1 default, and the reason is given only through result.
BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result)
{
    status_t status = B_OK;
    if (handler != nullptr) {
        if (handler->Looper() == nullptr) {
            status = B_MISMATCHED_VALUES;
        } else {
            looper_token = handler->Looper()->Token();
            // A looper passed as its own handler is stored as -1, so Target returns the looper.
            handler_token = handler == handler->Looper() ? -1 : handler->Token();
        }
    } else if (looper != nullptr) {
        looper_token = looper->Token();
    } else {
        status = B_BAD_VALUE;
    }
    if (result != nullptr)
        *result = status;
}

BLooper* BMessenger::FindLooper() const
{
    return BLooper::LooperForToken(looper_token);
}

bool BMessenger::IsValid() const
{
    return FindLooper() != nullptr;
}

status_t BMessenger::SendMessage(uint32 command) const
{
    BMessage message(command);
    return SendMessage(&message);
}

status_t BMessenger::SendMessage(BMessage* message) const
{
    BLooper* looper = FindLooper();
    if (looper == nullptr)
        return B_BAD_PORT_ID;
    BHandler* handler = nullptr;
    if (handler_token >= 0) {
        handler = BHandler::FromToken(handler_token);
        if (handler == nullptr)
            return B_BAD_HANDLER;
    }
    status_t status = looper->PostMessage(message, handler);
    return status == B_BAD_VALUE ? B_BAD_PORT_ID : status;
}

bool BMessenger::LockTarget() const
{
    BLooper* looper = FindLooper();
    return looper != nullptr && looper->Lock();
}

BHandler* BMessenger::Target(BLooper** looper) const
{
    BLooper* found = FindLooper();
    if (looper != nullptr)
        *looper = found;
    if (found == nullptr)
        return nullptr;
    // A vanished handler gives null while *looper is still set.
    return handler_token >= 0 ? BHandler::FromToken(handler_token) : found;
}

void BMessenger::FlattenTo(uint8* bytes) const
{
    int32 fields[4] = {int32(getpid()), looper_token, handler_token, 0};
    // Copying bytewise lets the buffer have any alignment; four int32 fields fill its 16 bytes.
    memcpy(bytes, fields, kFlattenedSize);
}

void BMessenger::UnflattenFrom(const uint8* bytes)
{
    int32 fields[4];
    memcpy(fields, bytes, kFlattenedSize);
    // A messenger flattened by another process addresses nothing here.
    bool ours = fields[0] == int32(getpid());
    // Fields {500, 7, -1, 0} give looper token 7 in process 500, but -1 in process 501.
    looper_token = ours ? fields[1] : -1;
    handler_token = ours ? fields[2] : -1;
}
