// Unflattening a message from bytes that may be anything: the settings file's data comes from disk.
// A message that reads back must flatten to the very same bytes, so nothing is half-read.

#include "platform/app/Message.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BMessage message;
    if (message.Unflatten(reinterpret_cast<const char*>(data), ssize_t(size)) != B_OK) {
        if (!message.IsEmpty())
            __builtin_trap(); // a refused message keeps nothing
        return 0;
    }
    std::string again(size_t(message.FlattenedSize()), '\0');
    if (message.Flatten(again.data(), ssize_t(again.size())) != B_OK || again.size() != size
        || memcmp(again.data(), data, size) != 0)
        __builtin_trap();
    // Every field reads back through the typed finds without reading past an item.
    const char* name;
    type_code type;
    int32 count;
    for (int32 i = 0; message.GetInfo(B_ANY_TYPE, i, &name, &type, &count) == B_OK; i++) {
        for (int32 item = 0; item < count; item++) {
            const void* bytes;
            ssize_t length;
            if (message.FindData(name, type, item, &bytes, &length) != B_OK)
                __builtin_trap();
            BMessage nested;
            if (type == B_MESSAGE_TYPE && message.FindMessage(name, item, &nested) != B_OK)
                __builtin_trap();
        }
    }
    return 0;
}
