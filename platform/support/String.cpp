/*
 * Edits and searches the byte string; a null text counts as empty or is ignored, and the editing
 * calls return the string itself so that they can be chained.
 */
#include "platform/support/String.h"

#include <cstring>

BString& BString::SetTo(const char* text, int32 max_length)
{
    if (text == nullptr || max_length <= 0) {
        bytes.clear();
        return *this;
    }
    // strnlen stops at max_length, so text needs no NUL if it has that many bytes.
    bytes.assign(text, strnlen(text, size_t(max_length)));
    return *this;
}

BString& BString::Append(const char* text)
{
    if (text != nullptr)
        bytes.append(text);
    return *this;
}

BString& BString::Append(const char* text, int32 length)
{
    if (text != nullptr && length > 0)
        bytes.append(text, strnlen(text, size_t(length)));
    return *this;
}

BString& BString::operator<<(int32 value)
{
    bytes += std::to_string(value);
    return *this;
}

BString& BString::operator<<(int64 value)
{
    bytes += std::to_string(value);
    return *this;
}

BString& BString::operator<<(uint32 value)
{
    bytes += std::to_string(value);
    return *this;
}

int32 BString::FindFirst(const char* text) const
{
    // An empty text is found at 0, and so is a null one.
    size_t at = bytes.find(text != nullptr ? text : "");
    return at == std::string::npos ? B_ERROR : int32(at);
}

int32 BString::FindFirst(char c) const
{
    size_t at = bytes.find(c);
    return at == std::string::npos ? B_ERROR : int32(at);
}

bool BString::StartsWith(const char* prefix) const
{
    // compare clips to the string's length, so a prefix longer than the string is simply unequal.
    return prefix != nullptr && bytes.compare(0, strlen(prefix), prefix) == 0;
}

BString& BString::Truncate(int32 length)
{
    // Only shortens; otherwise resize would pad with NULs.
    if (length >= 0 && size_t(length) < bytes.size())
        bytes.resize(size_t(length));
    return *this;
}
