/*
 * Declares the message type that loopers and messengers carry: a code plus a small typed store
 * that can be flattened to bytes. Callers fill it with the Add calls, read it with the Find calls
 * and change existing items with the Replace calls; outcomes come back as status codes. Most calls
 * without an index work on item 0 by forwarding to the indexed form. The fields live in one
 * private vector that both the typed calls and the flattening use. The delivery details beside it
 * are reached by friend classes and are not part of the flattened form.
 */
#pragma once

#include "platform/support/DataIO.h"
#include "platform/support/GraphicsDefs.h"
#include "platform/support/Rect.h"
#include "platform/support/String.h"
#include "platform/support/SupportDefs.h"

#include <string>
#include <vector>

class BHandler;
// BMessenger and entry_ref appear here just as references, pointers and a friend, so a declaration
// is enough. Code that calls the functions taking them needs their own headers.
class BMessenger;
struct entry_ref;

// A command code and named, typed fields of one or more items each, in the order they were added.
//
// Items are kept as the bytes FindData returns: numbers in host byte order, a string with its
// terminating NUL, a nested message in its flattened form. Fixed-size types take only items of
// their size, and strings only NUL-terminated bytes, so a Find never reads past an item.
//
// The flattened form is our own: a magic number and a version, little-endian, every size stated
// and checked. Unflatten takes only a whole message of that form and refuses anything else with
// a status, leaving the message empty.
class BMessage {
public:
    // Public and freely changeable. It is flattened with the fields, but MakeEmpty and a failed
    // Unflatten leave it as it is.
    uint32 what = 0;

    BMessage() = default;
    // Explicit, so that a bare number does not silently turn into a message where one is expected.
    explicit BMessage(uint32 what);
    // Copies the field bytes, so the two messages are independent afterwards. A pointer field is
    // still the same address in both.
    BMessage(const BMessage& other);
    BMessage& operator=(const BMessage& other);
    virtual ~BMessage();

    // Field information. GetInfo by index walks the fields of the given type (B_ANY_TYPE: all).
    status_t GetInfo(type_code type, int32 index, const char** name_found, type_code* type_found,
                     int32* count_found = nullptr) const;
    // Leaving out the last argument selects this overload. A literal nullptr there is ambiguous
    // with the bool version below, so pass a typed pointer.
    status_t GetInfo(const char* name, type_code* type_found, int32* count_found = nullptr) const;
    // Reports the flag given when the field was created, which for AddData is the caller's choice
    // and need not match FixedSizeOf.
    status_t GetInfo(const char* name, type_code* type_found, bool* fixed_size) const;
    // Counts fields, not items: one name with five items counts once. Valid indexes for GetInfo
    // run from 0 to this number less one.
    int32 CountNames(type_code type) const;
    // Looks at the fields alone; a message with just a what is empty.
    bool IsEmpty() const { return fields.empty(); }
    status_t MakeEmpty();
    status_t RemoveName(const char* name);
    // Removing the last item removes the name too, after which lookups give B_NAME_NOT_FOUND and
    // not B_BAD_INDEX.
    status_t RemoveData(const char* name, int32 index = 0);
    bool HasData(const char* name, type_code type, int32 index = 0) const;

    // Flattening.
    ssize_t FlattenedSize() const;
    // size is the room in buffer, which must be at least FlattenedSize() bytes; more is allowed
    // and the rest is not written.
    status_t Flatten(char* buffer, ssize_t size) const;
    status_t Flatten(BDataIO* stream, ssize_t* size = nullptr) const;
    // size must be the exact length of the message: bytes after its end make the call fail, unlike
    // in the stream version, which takes the length from the header.
    status_t Unflatten(const char* buffer, ssize_t size);
    // Reads the header and then just the body it announces, so several messages can follow one
    // another in a stream.
    status_t Unflatten(BDataIO* stream);

    // Adding.
    status_t AddData(const char* name, type_code type, const void* data, ssize_t size, bool is_fixed_size = true,
                     int32 count = 1);
    // This and the other typed Add calls append: using a name again with the same type adds a
    // further item, it does not overwrite. Use the Replace calls for that.
    status_t AddBool(const char* name, bool value);
    status_t AddInt8(const char* name, int8 value);
    status_t AddUInt8(const char* name, uint8 value);
    status_t AddInt16(const char* name, int16 value);
    status_t AddUInt16(const char* name, uint16 value);
    status_t AddInt32(const char* name, int32 value);
    status_t AddUInt32(const char* name, uint32 value);
    status_t AddInt64(const char* name, int64 value);
    status_t AddUInt64(const char* name, uint64 value);
    status_t AddFloat(const char* name, float value);
    status_t AddDouble(const char* name, double value);
    status_t AddString(const char* name, const char* value);
    // Goes through the C string, so text after a NUL inside value would not be stored.
    status_t AddString(const char* name, const BString& value);
    status_t AddPoint(const char* name, BPoint value);
    status_t AddRect(const char* name, BRect value);
    status_t AddColor(const char* name, rgb_color value);
    // Meaningful only within the process that added it, as the address alone is stored.
    status_t AddPointer(const char* name, const void* value);
    status_t AddMessenger(const char* name, const BMessenger& value);
    status_t AddRef(const char* name, const entry_ref* value);
    status_t AddMessage(const char* name, const BMessage* value);

    // Finding. A missing name is B_NAME_NOT_FOUND, another type B_BAD_TYPE, a missing item
    // B_BAD_INDEX.
    status_t FindData(const char* name, type_code type, int32 index, const void** data, ssize_t* size) const;
    // Shorthand for item 0, like the typed Find calls without an index below.
    status_t FindData(const char* name, type_code type, const void** data, ssize_t* size) const
    {
        return FindData(name, type, 0, data, size);
    }
    status_t FindBool(const char* name, bool* value) const { return FindBool(name, 0, value); }
    status_t FindBool(const char* name, int32 index, bool* value) const;
    status_t FindInt8(const char* name, int8* value) const { return FindInt8(name, 0, value); }
    status_t FindInt8(const char* name, int32 index, int8* value) const;
    status_t FindUInt8(const char* name, uint8* value) const { return FindUInt8(name, 0, value); }
    status_t FindUInt8(const char* name, int32 index, uint8* value) const;
    status_t FindInt16(const char* name, int16* value) const { return FindInt16(name, 0, value); }
    status_t FindInt16(const char* name, int32 index, int16* value) const;
    status_t FindUInt16(const char* name, uint16* value) const { return FindUInt16(name, 0, value); }
    status_t FindUInt16(const char* name, int32 index, uint16* value) const;
    status_t FindInt32(const char* name, int32* value) const { return FindInt32(name, 0, value); }
    status_t FindInt32(const char* name, int32 index, int32* value) const;
    status_t FindUInt32(const char* name, uint32* value) const { return FindUInt32(name, 0, value); }
    status_t FindUInt32(const char* name, int32 index, uint32* value) const;
    status_t FindInt64(const char* name, int64* value) const { return FindInt64(name, 0, value); }
    status_t FindInt64(const char* name, int32 index, int64* value) const;
    status_t FindUInt64(const char* name, uint64* value) const { return FindUInt64(name, 0, value); }
    status_t FindUInt64(const char* name, int32 index, uint64* value) const;
    status_t FindFloat(const char* name, float* value) const { return FindFloat(name, 0, value); }
    status_t FindFloat(const char* name, int32 index, float* value) const;
    status_t FindDouble(const char* name, double* value) const { return FindDouble(name, 0, value); }
    status_t FindDouble(const char* name, int32 index, double* value) const;
    // The returned text belongs to the message; copy it, or use the BString version, if it must
    // outlive the item.
    status_t FindString(const char* name, const char** value) const { return FindString(name, 0, value); }
    status_t FindString(const char* name, int32 index, const char** value) const;
    status_t FindString(const char* name, BString* value) const { return FindString(name, 0, value); }
    status_t FindString(const char* name, int32 index, BString* value) const;
    status_t FindPoint(const char* name, BPoint* value) const { return FindPoint(name, 0, value); }
    status_t FindPoint(const char* name, int32 index, BPoint* value) const;
    status_t FindRect(const char* name, BRect* value) const { return FindRect(name, 0, value); }
    status_t FindRect(const char* name, int32 index, BRect* value) const;
    status_t FindColor(const char* name, rgb_color* value) const { return FindColor(name, 0, value); }
    status_t FindColor(const char* name, int32 index, rgb_color* value) const;
    // The caller must know the real type of the object; the field records just that it is a
    // pointer.
    status_t FindPointer(const char* name, void** value) const { return FindPointer(name, 0, value); }
    status_t FindPointer(const char* name, int32 index, void** value) const;
    status_t FindMessenger(const char* name, BMessenger* value) const { return FindMessenger(name, 0, value); }
    status_t FindMessenger(const char* name, int32 index, BMessenger* value) const;
    status_t FindRef(const char* name, entry_ref* value) const { return FindRef(name, 0, value); }
    status_t FindRef(const char* name, int32 index, entry_ref* value) const;
    status_t FindMessage(const char* name, BMessage* value) const { return FindMessage(name, 0, value); }
    status_t FindMessage(const char* name, int32 index, BMessage* value) const;

    // Replacing item index of an existing field of the same type; nothing is ever added.
    status_t ReplaceData(const char* name, type_code type, int32 index, const void* data, ssize_t size);
    // Shorthand for item 0. The Replace calls below that take no index end up here.
    status_t ReplaceData(const char* name, type_code type, const void* data, ssize_t size)
    {
        return ReplaceData(name, type, 0, data, size);
    }
    status_t ReplaceBool(const char* name, bool value) { return ReplaceBool(name, 0, value); }
    status_t ReplaceBool(const char* name, int32 index, bool value);
    // No indexed form exists for this type; to change a later item, call ReplaceData with its
    // index.
    status_t ReplaceInt8(const char* name, int8 value);
    status_t ReplaceInt16(const char* name, int16 value);
    status_t ReplaceInt32(const char* name, int32 value) { return ReplaceInt32(name, 0, value); }
    status_t ReplaceInt32(const char* name, int32 index, int32 value);
    status_t ReplaceUInt32(const char* name, uint32 value);
    status_t ReplaceInt64(const char* name, int64 value);
    status_t ReplaceFloat(const char* name, float value);
    status_t ReplaceDouble(const char* name, double value);
    status_t ReplaceString(const char* name, const char* value) { return ReplaceString(name, 0, value); }
    status_t ReplaceString(const char* name, int32 index, const char* value);
    status_t ReplacePoint(const char* name, BPoint value);
    status_t ReplaceRect(const char* name, BRect value);
    status_t ReplacePointer(const char* name, const void* value);
    status_t ReplaceRef(const char* name, const entry_ref* value);
    status_t ReplaceMessage(const char* name, const BMessage* value) { return ReplaceMessage(name, 0, value); }
    status_t ReplaceMessage(const char* name, int32 index, const BMessage* value);

    // Tests type and index as well as the name, so an int32 field of this name gives false here.
    bool HasBool(const char* name, int32 index = 0) const { return HasData(name, B_BOOL_TYPE, index); }
    bool HasInt32(const char* name, int32 index = 0) const { return HasData(name, B_INT32_TYPE, index); }
    bool HasString(const char* name, int32 index = 0) const { return HasData(name, B_STRING_TYPE, index); }
    bool HasPointer(const char* name, int32 index = 0) const { return HasData(name, B_POINTER_TYPE, index); }
    bool HasRef(const char* name, int32 index = 0) const { return HasData(name, B_REF_TYPE, index); }
    bool HasMessage(const char* name, int32 index = 0) const { return HasData(name, B_MESSAGE_TYPE, index); }

    // Delivery details, filled by the kits.
    bool WasDropped() const { return dropped; }
    // offset is optional and is set to (0, 0).
    BPoint DropPoint(BPoint* offset = nullptr) const;
    bigtime_t When() const { return when; }

    void PrintToStream() const;

    // The size of one item of a type whose items all have one size, or 0 for the others.
    static size_t FixedSizeOf(type_code type);

private:
    // The friends can reach the private delivery details below, for which there are no public
    // setters.
    friend class BLooper;
    friend class BMessenger;
    friend class WindowListener;

    // One name with its items. AddData, RemoveData and ReadFields keep it so that a stored field
    // has a name of 1 to 255 bytes, one type and at least one item.
    struct Field {
        // Unique within the message: AddData extends an existing field and ReadFields refuses
        // duplicates.
        std::string name;
        type_code type = 0;
        // If set, AddData and ReplaceData refuse an item whose length differs from those already
        // there.
        bool fixed_size = true;
        // A std::string serves as a byte buffer here, so items may contain NULs; take the length
        // from size().
        std::vector<std::string> items;
    };

    // Returns null for a null or unknown name. The pointer is good only until a field is added or
    // removed.
    Field* FindField(const char* name);
    const Field* FindField(const char* name) const;
    // The common lookup behind HasData and the Find calls; item is set only when it returns B_OK.
    status_t FindItem(const char* name, type_code type, int32 index, const std::string** item) const;
    // Defined in Message.cpp and so usable just there, where the typed Find calls instantiate it.
    template <typename T> status_t FindValue(const char* name, type_code type, int32 index, T* value) const;
    // depth is 0 for the outermost message and grows by one for each nested one. On failure this
    // message is unchanged.
    status_t ReadFields(const uint8* data, size_t size, int depth);
    // Appends to out and does not clear it first. Delivery details are not written.
    void WriteFields(std::string* out) const;

    // In the order of adding, which GetInfo by index and the flattened form both follow. Lookups
    // walk it from the front, which suits the small number of fields a message has.
    std::vector<Field> fields;

    // Set by the kits for messages they deliver.
    int32 target_token = -1; // the handler a posted message is for; -1: the looper's preferred one
    bool dropped = false;
    // Returned by DropPoint as stored, whether or not dropped is set.
    BPoint drop_point;
    // Like the other delivery details, copied with the message but neither flattened nor reset by
    // MakeEmpty or Unflatten.
    bigtime_t when = 0;
};
