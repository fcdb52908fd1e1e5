/*
 * Wraps a std::string behind calls that accept null pointers. Text comes in as C strings or
 * printed numbers, so the bytes never contain a NUL. Lengths and positions are int32 byte counts,
 * not characters.
 */
#pragma once

#include "platform/support/SupportDefs.h"

#include <string>

// A byte string. It holds bytes, not characters: file names that are not UTF-8 pass through
// unchanged.
class BString {
public:
    BString() = default;
    BString(const char* text) { SetTo(text); }
    BString(const char* text, int32 max_length) { SetTo(text, max_length); }
    BString(const BString& other) = default;
    BString& operator=(const BString& other) = default;
    BString& operator=(const char* text) { return SetTo(text); }

    // The pointer holds only until the string is next changed or destroyed.
    const char* String() const { return bytes.c_str(); }
    int32 Length() const { return int32(bytes.size()); }
    bool IsEmpty() const { return bytes.empty(); }

    BString& SetTo(const char* text)
    {
        bytes = text != nullptr ? text : "";
        return *this;
    }
    BString& SetTo(const char* text, int32 max_length);
    BString& Append(const char* text);
    BString& Append(const char* text, int32 length);
    BString& operator+=(const char* text) { return Append(text); }
    BString& operator<<(const char* text) { return Append(text); }
    // Going through the C string loses nothing, since no NUL can be inside.
    BString& operator<<(const BString& text) { return Append(text.String()); }
    BString& operator<<(int32 value);
    BString& operator<<(int64 value);
    BString& operator<<(uint32 value);

    int32 FindFirst(const char* text) const;
    int32 FindFirst(char c) const;
    bool StartsWith(const char* prefix) const;
    BString& Truncate(int32 length);

    bool operator==(const BString& other) const { return bytes == other.bytes; }
    bool operator!=(const BString& other) const { return bytes != other.bytes; }
    // A null text equals an empty string, in line with SetTo.
    bool operator==(const char* text) const { return bytes == (text != nullptr ? text : ""); }
    // Orders by byte value, not by language: "Z" comes before "a".
    bool operator<(const BString& other) const { return bytes < other.bytes; }

private:
    std::string bytes;
};
