/*
 * Stores a message's fields in a vector and turns them into a checked byte form and back. Typed
 * Add and Replace calls reduce their value to raw bytes and go through AddData or ReplaceData,
 * where CheckItem tests those bytes before anything is stored. Typed Find calls go through
 * FindItem, which settles name, type and index in that order. WriteFields and ReadFields are the
 * two halves of the byte form, so a layout change must be made in both, and in FlattenedSize. A
 * nested message is stored as such bytes, so adding or finding one also runs through them. There
 * is no locking here.
 */
#include "platform/app/Message.h"

#include "platform/app/Messenger.h"
#include "platform/storage/EntryRef.h"

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>

// Items travel in host byte order, which the flattened form declares little-endian.
static_assert(std::endian::native == std::endian::little, "the flattened form assumes a little-endian host");

namespace {

// Flattened form, all numbers little-endian:
//   header  u32 magic, u16 version, u16 reserved (0), u32 what, u32 body size, u32 field count
//   field   u16 name length (1..255), name bytes, u32 type, u8 flags (bit 0: fixed size),
//           u32 item count (>= 1), then per item u32 size and its bytes
// A nested message is an item holding a whole flattened message, header included.
constexpr uint32 kMagic = 0x4d477650; // "PvGM" read as bytes
// ReadFields accepts exactly this number, so raising it makes messages flattened with the previous
// number unreadable.
constexpr uint16 kVersion = 1;
// 4 + 2 + 2 + 4 + 4 + 4 = 20 bytes: the body size sits at offset 12 and the field count at offset
// 16.
constexpr size_t kHeaderSize = 20;
constexpr size_t kMaxNameLength = 255;
// Messages are small (preferences, events, folder requests): anything larger is not ours.
constexpr size_t kMaxFlattenedSize = 64 * 1024 * 1024;
// Bounds the recursion of ReadFields, so that deeply nested input cannot exhaust the stack.
constexpr int kMaxDepth = 32;

// Appends the low byte first, whatever the host's order: 0x1234 becomes the bytes 34 12.
void PutU16(std::string* out, uint16 v)
{
    char b[2] = {char(v), char(v >> 8)};
    out->append(b, 2);
}

// The 32-bit counterpart of PutU16: 0x12345678 becomes the bytes 78 56 34 12.
void PutU32(std::string* out, uint32 v)
{
    char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out->append(b, 4);
}

// Reads byte by byte, so p needs no alignment. The caller must already know that two bytes are
// there.
uint16 GetU16(const uint8* p)
{
    return uint16(p[0] | p[1] << 8);
}

// Each byte is widened to uint32 before the shift, because a byte of 0x80 or more shifted left by
// 24 would not fit in an int. The caller guarantees four readable bytes.
uint32 GetU32(const uint8* p)
{
    return uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24;
}

// Applies the same limits to a name as ReadFields does, 1 to 255 bytes, so a name accepted by
// AddData can also be read back.
bool ValidName(const char* name)
{
    return name != nullptr && name[0] != '\0' && strlen(name) <= kMaxNameLength;
}

// A string item is its bytes and one terminating NUL, with no NUL before it.
bool ValidString(const void* data, size_t size)
{
    // memchr finds the first NUL, which has to be the last byte. "ab" with its NUL has size 3 and
    // the NUL at 2, so it passes; a NUL in the middle is found earlier and fails, and so does a
    // string without one.
    return size > 0 && memchr(data, '\0', size) == static_cast<const char*>(data) + size - 1;
}

} // namespace

// Checks one item's bytes against its type: the size of a fixed-size type, a string's NUL, a
// nested message's whole form.
static status_t CheckItem(type_code type, const void* data, size_t size, int depth)
{
    // Types with one size are settled here by size alone; their values are not looked at. The
    // switch below sees just the types for which FixedSizeOf returns 0.
    if (size_t fixed = BMessage::FixedSizeOf(type); fixed != 0)
        return size == fixed ? B_OK : B_BAD_VALUE;
    switch (type) {
    case B_STRING_TYPE:
    case B_MIME_TYPE:
    // A ref is stored as its path, so it follows the string rule.
    case B_REF_TYPE:
        return ValidString(data, size) ? B_OK : B_BAD_VALUE;
    case B_MESSAGE_TYPE: {
        if (depth >= kMaxDepth)
            return B_BAD_DATA;
        // Parses the nested bytes into a throwaway message just to learn whether they are well
        // formed. ReadFields does not come this way for nested messages, as it recurses itself to
        // keep count of the depth.
        BMessage nested;
        return nested.Unflatten(static_cast<const char*>(data), ssize_t(size)) == B_OK ? B_OK : B_BAD_VALUE;
    }
    default:
        // Types not named above are opaque: bytes of any content and length are accepted,
        // including none.
        return B_OK;
    }
}

BMessage::BMessage(uint32 what)
    : what(what)
{
}

// Memberwise, so a copy has its own field bytes and also takes over the delivery details and the
// target token.
BMessage::BMessage(const BMessage& other) = default;

BMessage& BMessage::operator=(const BMessage& other) = default;

BMessage::~BMessage() = default;

// CheckItem relies on this table for both added and unflattened items. Adding a type here makes
// items of other sizes refused on both paths, and 0 means the size is not fixed by the type.
size_t BMessage::FixedSizeOf(type_code type)
{
    switch (type) {
    case B_BOOL_TYPE:
    case B_INT8_TYPE:
    case B_UINT8_TYPE:
    case B_CHAR_TYPE:
        return 1;
    case B_INT16_TYPE:
    case B_UINT16_TYPE:
        return 2;
    case B_INT32_TYPE:
    case B_UINT32_TYPE:
    case B_FLOAT_TYPE:
    case B_RGB_COLOR_TYPE:
        return 4;
    case B_INT64_TYPE:
    case B_UINT64_TYPE:
    case B_DOUBLE_TYPE:
    case B_OFF_T_TYPE:
    case B_TIME_TYPE:
    case B_SIZE_T_TYPE:
    case B_SSIZE_T_TYPE:
    case B_POINT_TYPE:
        return 8;
    case B_POINTER_TYPE:
        // This is the host's pointer width, so a flattened pointer field is refused by a build
        // whose pointers have another size.
        return sizeof(void*);
    case B_RECT_TYPE:
        return 16;
    case B_MESSENGER_TYPE:
        return BMessenger::kFlattenedSize;
    default:
        return 0;
    }
}

// A linear search in the order of adding; names are unique, so the first match is the only one.
// The pointer goes into the vector and must not be kept across a call that adds or removes a
// field.
BMessage::Field* BMessage::FindField(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (Field& field : fields) {
        if (field.name == name)
            return &field;
    }
    return nullptr;
}

const BMessage::Field* BMessage::FindField(const char* name) const
{
    // Casting const away is harmless here, as the other overload only searches and the result
    // becomes const again on return.
    return const_cast<BMessage*>(this)->FindField(name);
}

status_t BMessage::GetInfo(type_code type, int32 index, const char** name_found, type_code* type_found,
                           int32* count_found) const
{
    if (index < 0)
        return B_BAD_INDEX;
    // Counts just the fields that match the type, so index is a position among those. With fields
    // a (int32), b (string) and c (int32), asking for int32 at index 1 passes a, skips b and
    // returns c.
    int32 seen = 0;
    for (const Field& field : fields) {
        if (type != B_ANY_TYPE && field.type != type)
            continue;
        if (seen++ != index)
            continue;
        // Each output is optional. The name points into the field itself, so it is lost when that
        // field is removed or the message is emptied.
        if (name_found != nullptr)
            *name_found = field.name.c_str();
        if (type_found != nullptr)
            *type_found = field.type;
        if (count_found != nullptr)
            *count_found = int32(field.items.size());
        return B_OK;
    }
    // Tells a type that no field has (B_BAD_TYPE) from an index past the last match (B_BAD_INDEX).
    // With B_ANY_TYPE it is B_BAD_INDEX, even for an empty message.
    return seen == 0 && type != B_ANY_TYPE ? B_BAD_TYPE : B_BAD_INDEX;
}

status_t BMessage::GetInfo(const char* name, type_code* type_found, int32* count_found) const
{
    const Field* field = FindField(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (type_found != nullptr)
        *type_found = field->type;
    if (count_found != nullptr)
        *count_found = int32(field->items.size());
    return B_OK;
}

status_t BMessage::GetInfo(const char* name, type_code* type_found, bool* fixed_size) const
{
    const Field* field = FindField(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (type_found != nullptr)
        *type_found = field->type;
    if (fixed_size != nullptr)
        *fixed_size = field->fixed_size;
    return B_OK;
}

int32 BMessage::CountNames(type_code type) const
{
    int32 count = 0;
    // The whole condition is evaluated first and then added as 0 or 1.
    for (const Field& field : fields)
        count += type == B_ANY_TYPE || field.type == type;
    return count;
}

status_t BMessage::MakeEmpty()
{
    // Only the fields go; what and the delivery details keep their values.
    fields.clear();
    return B_OK;
}

status_t BMessage::RemoveName(const char* name)
{
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (name != nullptr && it->name == name) {
            // The erase invalidates the iterator, so the loop must be left at once. Nothing is
            // missed, since no second field can have this name.
            fields.erase(it);
            return B_OK;
        }
    }
    return B_NAME_NOT_FOUND;
}

status_t BMessage::RemoveData(const char* name, int32 index)
{
    Field* field = FindField(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (index < 0 || size_t(index) >= field->items.size())
        return B_BAD_INDEX;
    // Later items move down by one: after removing index 0, the former item 1 is found at 0. Code
    // that removes several items should therefore go from the highest index down.
    field->items.erase(field->items.begin() + index);
    // A field never stays behind without items. ReadFields refuses an item count of 0, so an empty
    // field would make the whole flattened message unreadable.
    if (field->items.empty())
        return RemoveName(name);
    return B_OK;
}

bool BMessage::HasData(const char* name, type_code type, int32 index) const
{
    // The pointer is dropped; just the status of the lookup matters. A null name simply gives
    // false, and B_ANY_TYPE accepts a field of any type.
    const std::string* item;
    return FindItem(name, type, index, &item) == B_OK;
}

// Flattening

void BMessage::WriteFields(std::string* out) const
{
    // Offsets are taken from here, so the message may also be appended to a string that already
    // holds bytes.
    size_t start = out->size();
    PutU32(out, kMagic);
    PutU16(out, kVersion);
    PutU16(out, 0);
    PutU32(out, what);
    PutU32(out, 0); // body size, filled in below
    PutU32(out, uint32(fields.size()));
    for (const Field& field : fields) {
        PutU16(out, uint16(field.name.size()));
        out->append(field.name);
        PutU32(out, field.type);
        out->push_back(field.fixed_size ? 1 : 0);
        PutU32(out, uint32(field.items.size()));
        for (const std::string& item : field.items) {
            PutU32(out, uint32(item.size()));
            out->append(item);
        }
    }
    // The size is known only once the fields are written. An int32 field named "x" takes 2 + 1 + 4
    // + 1 + 4 bytes plus 4 + 4 for its item, so the body is 20 and the whole message 40.
    uint32 body = uint32(out->size() - start - kHeaderSize);
    // Overwrites the four zero bytes at offset 12 of this message, low byte first as PutU32 would.
    for (int i = 0; i < 4; i++)
        (*out)[start + 12 + i] = char(body >> (8 * i));
}

ssize_t BMessage::FlattenedSize() const
{
    size_t size = kHeaderSize;
    for (const Field& field : fields) {
        // Name length, name, type, flags and item count, matching what WriteFields emits for a
        // field before its items. The two must change together, or callers will size their buffers
        // wrongly.
        size += 2 + field.name.size() + 4 + 1 + 4;
        for (const std::string& item : field.items)
            size += 4 + item.size();
    }
    return ssize_t(size);
}

status_t BMessage::Flatten(char* buffer, ssize_t size) const
{
    if (buffer == nullptr)
        return B_BAD_VALUE;
    // Flattened into a temporary first, so a buffer that is too small is left untouched rather
    // than half filled.
    std::string out;
    WriteFields(&out);
    if (size < 0 || size_t(size) < out.size())
        return B_BUFFER_OVERFLOW;
    memcpy(buffer, out.data(), out.size());
    return B_OK;
}

status_t BMessage::Flatten(BDataIO* stream, ssize_t* size) const
{
    if (stream == nullptr)
        return B_BAD_VALUE;
    std::string out;
    WriteFields(&out);
    // The message goes out in a single call, and size is set only if that call succeeds.
    if (status_t s = stream->WriteExactly(out.data(), out.size()); s != B_OK)
        return s;
    if (size != nullptr)
        *size = ssize_t(out.size());
    return B_OK;
}

status_t BMessage::ReadFields(const uint8* data, size_t size, int depth)
{
    // The length test comes first, because the header reads below touch 20 bytes without checking
    // again.
    if (size < kHeaderSize || GetU32(data) != kMagic)
        return B_NOT_A_MESSAGE;
    if (GetU16(data + 4) != kVersion || GetU16(data + 6) != 0)
        return B_NOT_A_MESSAGE;
    uint32 new_what = GetU32(data + 8);
    uint32 body = GetU32(data + 12);
    uint32 field_count = GetU32(data + 16);
    // The stated body must match the bytes given exactly, so both a cut-off message and one with
    // bytes after it are refused. The subtraction cannot wrap, as size is at least 20 here.
    if (body != size - kHeaderSize)
        return B_BAD_DATA;

    // Fields are collected aside and moved in at the very end, so an error return below leaves
    // this message as it was.
    std::vector<Field> new_fields;
    const uint8* p = data + kHeaderSize;
    // p and left move together from here on: each read is preceded by a test of left, and each
    // advance of p is matched by the same subtraction.
    size_t left = body;
    // Each field takes at least 12 bytes, each item at least 4: a count larger than the bytes can
    // hold is a lie, refused before anything is reserved for it.
    if (field_count > left / 12)
        return B_BAD_DATA;
    new_fields.reserve(field_count);
    for (uint32 f = 0; f < field_count; f++) {
        if (left < 2)
            return B_BAD_DATA;
        size_t name_length = GetU16(p);
        p += 2;
        left -= 2;
        // The 9 is the type (4), the flags (1) and the item count (4) that follow the name, so one
        // test covers all the reads up to the first item.
        if (name_length == 0 || name_length > kMaxNameLength || left < name_length + 9)
            return B_BAD_DATA;
        Field field;
        field.name.assign(reinterpret_cast<const char*>(p), name_length);
        p += name_length;
        left -= name_length;
        // AddData takes names as C strings, so a name with a NUL inside could never be looked up
        // by FindField.
        if (field.name.find('\0') != std::string::npos)
            return B_BAD_DATA;
        // FindField returns the first match, so a second field of the same name would be
        // unreachable.
        for (const Field& other : new_fields) {
            if (other.name == field.name)
                return B_BAD_DATA;
        }
        field.type = GetU32(p);
        uint8 flags = p[4];
        uint32 item_count = GetU32(p + 5);
        p += 9;
        left -= 9;
        // Just bit 0 of the flags is defined, and other bits are refused. An item takes at least
        // its 4-byte size, so with 40 bytes left a count of 11 is refused before the reserve
        // below.
        if (flags > 1 || item_count == 0 || item_count > left / 4)
            return B_BAD_DATA;
        field.fixed_size = flags == 1;
        field.items.reserve(item_count);
        for (uint32 i = 0; i < item_count; i++) {
            if (left < 4)
                return B_BAD_DATA;
            size_t item_size = GetU32(p);
            p += 4;
            left -= 4;
            // Compared with what is left, not by adding to p, so a huge size cannot overflow the
            // test.
            if (item_size > left)
                return B_BAD_DATA;
            if (field.type == B_MESSAGE_TYPE) {
                // The outermost message has depth 0 and the deepest accepted one depth 31, which
                // makes 32 levels in all.
                if (depth + 1 >= kMaxDepth)
                    return B_BAD_DATA;
                BMessage nested;
                // Parsed only to check it; the item is kept in its flattened form below, and
                // FindMessage parses it again.
                if (nested.ReadFields(p, item_size, depth + 1) != B_OK)
                    return B_BAD_DATA;
            } else if (CheckItem(field.type, p, item_size, depth) != B_OK) {
                return B_BAD_DATA;
            }
            // The bytes are copied, so the caller's buffer may go once the call returns.
            field.items.emplace_back(reinterpret_cast<const char*>(p), item_size);
            p += item_size;
            left -= item_size;
        }
        new_fields.push_back(std::move(field));
    }
    // Bytes remaining after the stated number of fields mean that the field count and the body
    // size disagree.
    if (left != 0)
        return B_BAD_DATA;
    // Nothing can be refused any more, so what and the fields are replaced together.
    what = new_what;
    fields = std::move(new_fields);
    return B_OK;
}

status_t BMessage::Unflatten(const char* buffer, ssize_t size)
{
    // Emptied before any check, so a failed call leaves no old fields behind. The old what stays,
    // as ReadFields sets it just on success.
    fields.clear();
    if (buffer == nullptr || size < 0)
        return B_BAD_VALUE;
    if (size_t(size) > kMaxFlattenedSize)
        return B_BAD_DATA;
    return ReadFields(reinterpret_cast<const uint8*>(buffer), size_t(size), 0);
}

status_t BMessage::Unflatten(BDataIO* stream)
{
    fields.clear();
    if (stream == nullptr)
        return B_BAD_VALUE;
    uint8 header[kHeaderSize];
    // A header read that ends in B_BAD_DATA is reported as B_NOT_A_MESSAGE; other errors are
    // passed on unchanged.
    if (status_t s = stream->ReadExactly(header, sizeof(header)); s != B_OK)
        return s == B_BAD_DATA ? B_NOT_A_MESSAGE : s;
    // ReadFields tests this again, but the body size must not be used for an allocation before the
    // bytes at least look like a message.
    if (GetU32(header) != kMagic)
        return B_NOT_A_MESSAGE;
    uint32 body = GetU32(header + 12);
    // The limit covers header and body together, so the body may be at most 67108864 - 20 =
    // 67108844 bytes. It is tested before the resize below allocates them.
    if (body > kMaxFlattenedSize - kHeaderSize)
        return B_BAD_DATA;
    // The header is put back in front of the body, as ReadFields wants the whole message in one
    // block.
    std::string bytes(reinterpret_cast<const char*>(header), sizeof(header));
    bytes.resize(kHeaderSize + body);
    if (status_t s = stream->ReadExactly(bytes.data() + kHeaderSize, body); s != B_OK)
        return s;
    return ReadFields(reinterpret_cast<const uint8*>(bytes.data()), bytes.size(), 0);
}

// Adding

status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t size, bool is_fixed_size,
                           int32 count)
{
    (void)count; // a hint for preallocation in the original kit
    // B_ANY_TYPE is a wildcard for lookups and cannot be a field's own type. Null data is accepted
    // here only with size 0, and the type check below may still refuse that.
    if (!ValidName(name) || type == B_ANY_TYPE || size < 0 || (data == nullptr && size > 0))
        return B_BAD_VALUE;
    if (status_t s = CheckItem(type, data, size_t(size), 0); s != B_OK)
        return s;
    Field* field = FindField(name);
    if (field == nullptr) {
        // is_fixed_size counts only here, when the field is created; later calls for the same name
        // cannot change it.
        fields.push_back(Field{name, type, is_fixed_size, {}});
        field = &fields.back();
    } else if (field->type != type) {
        // A field has one type for all its items. To change it, the field must be removed first.
        return B_BAD_TYPE;
    } else if (field->fixed_size && !field->items.empty() && field->items[0].size() != size_t(size)) {
        // Items of a fixed-size field must be as long as its first one. This matters for types
        // outside FixedSizeOf, where CheckItem sets no length.
        return B_BAD_VALUE;
    }
    field->items.emplace_back(static_cast<const char*>(data), size_t(size));
    return B_OK;
}

status_t BMessage::AddBool(const char* name, bool value)
{
    // Stored as exactly 0 or 1 in one byte, independent of how the compiler lays out a bool.
    uint8 byte = value ? 1 : 0;
    return AddData(name, B_BOOL_TYPE, &byte, 1);
}

status_t BMessage::AddInt8(const char* name, int8 value)
{
    return AddData(name, B_INT8_TYPE, &value, sizeof(value));
}

status_t BMessage::AddUInt8(const char* name, uint8 value)
{
    return AddData(name, B_UINT8_TYPE, &value, sizeof(value));
}

status_t BMessage::AddInt16(const char* name, int16 value)
{
    return AddData(name, B_INT16_TYPE, &value, sizeof(value));
}

status_t BMessage::AddUInt16(const char* name, uint16 value)
{
    return AddData(name, B_UINT16_TYPE, &value, sizeof(value));
}

status_t BMessage::AddInt32(const char* name, int32 value)
{
    return AddData(name, B_INT32_TYPE, &value, sizeof(value));
}

status_t BMessage::AddUInt32(const char* name, uint32 value)
{
    return AddData(name, B_UINT32_TYPE, &value, sizeof(value));
}

status_t BMessage::AddInt64(const char* name, int64 value)
{
    return AddData(name, B_INT64_TYPE, &value, sizeof(value));
}

status_t BMessage::AddUInt64(const char* name, uint64 value)
{
    return AddData(name, B_UINT64_TYPE, &value, sizeof(value));
}

status_t BMessage::AddFloat(const char* name, float value)
{
    return AddData(name, B_FLOAT_TYPE, &value, sizeof(value));
}

status_t BMessage::AddDouble(const char* name, double value)
{
    return AddData(name, B_DOUBLE_TYPE, &value, sizeof(value));
}

status_t BMessage::AddString(const char* name, const char* value)
{
    if (value == nullptr)
        return B_BAD_VALUE;
    // The NUL is part of the item, so "abc" is stored as 4 bytes. The field is not fixed-size,
    // since its strings may differ in length.
    return AddData(name, B_STRING_TYPE, value, ssize_t(strlen(value) + 1), false);
}

status_t BMessage::AddString(const char* name, const BString& value)
{
    return AddString(name, value.String());
}

status_t BMessage::AddPoint(const char* name, BPoint value)
{
    // The coordinates are put into an array in a stated order instead of copying the object, so
    // the stored form does not depend on the class's layout. FindPoint reads them back in the same
    // order.
    float xy[2] = {value.x, value.y};
    return AddData(name, B_POINT_TYPE, xy, sizeof(xy));
}

status_t BMessage::AddRect(const char* name, BRect value)
{
    float ltrb[4] = {value.left, value.top, value.right, value.bottom};
    return AddData(name, B_RECT_TYPE, ltrb, sizeof(ltrb));
}

status_t BMessage::AddColor(const char* name, rgb_color value)
{
    // The order red, green, blue, alpha is part of the stored form and must match FindColor.
    uint8 rgba[4] = {value.red, value.green, value.blue, value.alpha};
    return AddData(name, B_RGB_COLOR_TYPE, rgba, sizeof(rgba));
}

status_t BMessage::AddPointer(const char* name, const void* value)
{
    // Stores the address, not what it points to. The message neither owns nor copies the object,
    // which must outlive its use by whoever finds the pointer.
    return AddData(name, B_POINTER_TYPE, &value, sizeof(value));
}

status_t BMessage::AddMessenger(const char* name, const BMessenger& value)
{
    uint8 bytes[BMessenger::kFlattenedSize];
    value.FlattenTo(bytes);
    return AddData(name, B_MESSENGER_TYPE, bytes, sizeof(bytes));
}

status_t BMessage::AddRef(const char* name, const entry_ref* value)
{
    // An unset ref is refused rather than stored as a field.
    if (value == nullptr || !value->IsSet())
        return B_BAD_VALUE;
    return AddData(name, B_REF_TYPE, value->path.c_str(), ssize_t(value->path.size() + 1), false);
}

status_t BMessage::AddMessage(const char* name, const BMessage* value)
{
    if (value == nullptr)
        return B_BAD_VALUE;
    std::string bytes;
    // A snapshot: later changes to value do not reach this message. Only what and the fields are
    // written, so the delivery details of value are left out.
    value->WriteFields(&bytes);
    return AddData(name, B_MESSAGE_TYPE, bytes.data(), ssize_t(bytes.size()), false);
}

// Finding

status_t BMessage::FindItem(const char* name, type_code type, int32 index, const std::string** item) const
{
    if (name == nullptr)
        return B_BAD_VALUE;
    const Field* field = FindField(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    // The type is tested before the index, so a wrong type is reported even if the index is out of
    // range too.
    if (type != B_ANY_TYPE && field->type != type)
        return B_BAD_TYPE;
    if (index < 0 || size_t(index) >= field->items.size())
        return B_BAD_INDEX;
    *item = &field->items[size_t(index)];
    return B_OK;
}

status_t BMessage::FindData(const char* name, type_code type, int32 index, const void** data, ssize_t* size) const
{
    const std::string* item;
    if (status_t s = FindItem(name, type, index, &item); s != B_OK)
        return s;
    // Points into the message, with no copy made. It must not be used after the item is replaced
    // or removed, or the message is emptied or destroyed.
    if (data != nullptr)
        *data = item->data();
    if (size != nullptr)
        *size = ssize_t(item->size());
    return B_OK;
}

// T may be an array, as in FindPoint, where it is float[2] and sizeof(T) is 8. The copy is made
// only if the item has exactly that size.
template <typename T> status_t BMessage::FindValue(const char* name, type_code type, int32 index, T* value) const
{
    const std::string* item;
    if (status_t s = FindItem(name, type, index, &item); s != B_OK)
        return s;
    if (value == nullptr || item->size() != sizeof(T))
        return B_BAD_VALUE;
    // memcpy and not a cast, as the string's bytes need not be aligned for T.
    memcpy(value, item->data(), sizeof(T));
    return B_OK;
}

status_t BMessage::FindBool(const char* name, int32 index, bool* value) const
{
    uint8 byte;
    if (status_t s = FindValue(name, B_BOOL_TYPE, index, &byte); s != B_OK)
        return s;
    *value = byte != 0; // any non-zero byte is true; a bool is never loaded from a stray byte
    return B_OK;
}

status_t BMessage::FindInt8(const char* name, int32 index, int8* value) const
{
    return FindValue(name, B_INT8_TYPE, index, value);
}

status_t BMessage::FindUInt8(const char* name, int32 index, uint8* value) const
{
    return FindValue(name, B_UINT8_TYPE, index, value);
}

status_t BMessage::FindInt16(const char* name, int32 index, int16* value) const
{
    return FindValue(name, B_INT16_TYPE, index, value);
}

status_t BMessage::FindUInt16(const char* name, int32 index, uint16* value) const
{
    return FindValue(name, B_UINT16_TYPE, index, value);
}

status_t BMessage::FindInt32(const char* name, int32 index, int32* value) const
{
    return FindValue(name, B_INT32_TYPE, index, value);
}

status_t BMessage::FindUInt32(const char* name, int32 index, uint32* value) const
{
    return FindValue(name, B_UINT32_TYPE, index, value);
}

status_t BMessage::FindInt64(const char* name, int32 index, int64* value) const
{
    return FindValue(name, B_INT64_TYPE, index, value);
}

status_t BMessage::FindUInt64(const char* name, int32 index, uint64* value) const
{
    return FindValue(name, B_UINT64_TYPE, index, value);
}

status_t BMessage::FindFloat(const char* name, int32 index, float* value) const
{
    return FindValue(name, B_FLOAT_TYPE, index, value);
}

status_t BMessage::FindDouble(const char* name, int32 index, double* value) const
{
    return FindValue(name, B_DOUBLE_TYPE, index, value);
}

status_t BMessage::FindString(const char* name, int32 index, const char** value) const
{
    const std::string* item;
    if (status_t s = FindItem(name, B_STRING_TYPE, index, &item); s != B_OK)
        return s;
    // The item ends in its NUL, so its bytes serve directly as a C string. The text belongs to the
    // message and lives no longer than the item.
    if (value != nullptr)
        *value = item->c_str();
    return B_OK;
}

status_t BMessage::FindString(const char* name, int32 index, BString* value) const
{
    const char* text;
    if (status_t s = FindString(name, index, &text); s != B_OK)
        return s;
    // Unlike the overload above, this hands the text to the caller's own BString. A null value
    // still reports whether the string exists.
    if (value != nullptr)
        value->SetTo(text);
    return B_OK;
}

status_t BMessage::FindPoint(const char* name, int32 index, BPoint* value) const
{
    float xy[2];
    // Passing the address of the array makes T float[2], so both coordinates are checked and
    // copied in one go.
    if (status_t s = FindValue(name, B_POINT_TYPE, index, &xy); s != B_OK)
        return s;
    *value = BPoint(xy[0], xy[1]);
    return B_OK;
}

status_t BMessage::FindRect(const char* name, int32 index, BRect* value) const
{
    float ltrb[4];
    if (status_t s = FindValue(name, B_RECT_TYPE, index, &ltrb); s != B_OK)
        return s;
    *value = BRect(ltrb[0], ltrb[1], ltrb[2], ltrb[3]);
    return B_OK;
}

status_t BMessage::FindColor(const char* name, int32 index, rgb_color* value) const
{
    uint8 rgba[4];
    if (status_t s = FindValue(name, B_RGB_COLOR_TYPE, index, &rgba); s != B_OK)
        return s;
    *value = rgb_color{rgba[0], rgba[1], rgba[2], rgba[3]};
    return B_OK;
}

status_t BMessage::FindPointer(const char* name, int32 index, void** value) const
{
    return FindValue(name, B_POINTER_TYPE, index, value);
}

status_t BMessage::FindMessenger(const char* name, int32 index, BMessenger* value) const
{
    const std::string* item;
    if (status_t s = FindItem(name, B_MESSENGER_TYPE, index, &item); s != B_OK)
        return s;
    if (value == nullptr || item->size() != BMessenger::kFlattenedSize)
        return B_BAD_VALUE;
    // The size was tested just before, because UnflattenFrom gets a bare pointer and no length.
    value->UnflattenFrom(reinterpret_cast<const uint8*>(item->data()));
    return B_OK;
}

status_t BMessage::FindRef(const char* name, int32 index, entry_ref* value) const
{
    const std::string* item;
    if (status_t s = FindItem(name, B_REF_TYPE, index, &item); s != B_OK)
        return s;
    if (value == nullptr)
        return B_BAD_VALUE;
    value->path.assign(item->c_str());
    return B_OK;
}

status_t BMessage::FindMessage(const char* name, int32 index, BMessage* value) const
{
    const std::string* item;
    if (status_t s = FindItem(name, B_MESSAGE_TYPE, index, &item); s != B_OK)
        return s;
    if (value == nullptr)
        return B_BAD_VALUE;
    // Unflatten empties value first, so on an error from it the caller's previous fields are gone.
    // Errors from the lookup above leave value alone.
    return value->Unflatten(item->data(), ssize_t(item->size()));
}

// Replacing

status_t BMessage::ReplaceData(const char* name, type_code type, int32 index, const void* data, ssize_t size)
{
    if (name == nullptr || size < 0 || (data == nullptr && size > 0))
        return B_BAD_VALUE;
    Field* field = FindField(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    // An exact comparison: B_ANY_TYPE is no wildcard here, since the new bytes must be checked
    // against a definite type.
    if (field->type != type)
        return B_BAD_TYPE;
    if (index < 0 || size_t(index) >= field->items.size())
        return B_BAD_INDEX;
    if (status_t s = CheckItem(type, data, size_t(size), 0); s != B_OK)
        return s;
    // Compared with the item being replaced, so items of a fixed-size field keep their common
    // length. In other fields the new item may be longer or shorter.
    if (field->fixed_size && field->items[size_t(index)].size() != size_t(size))
        return B_BAD_VALUE;
    // Only the bytes change; the order of fields and items stays. Pointers obtained earlier from
    // FindData or FindString for this item are no longer valid.
    field->items[size_t(index)].assign(static_cast<const char*>(data), size_t(size));
    return B_OK;
}

status_t BMessage::ReplaceBool(const char* name, int32 index, bool value)
{
    uint8 byte = value ? 1 : 0;
    return ReplaceData(name, B_BOOL_TYPE, index, &byte, 1);
}

status_t BMessage::ReplaceInt8(const char* name, int8 value)
{
    // Without an index this picks the overload in the header that replaces item 0.
    return ReplaceData(name, B_INT8_TYPE, &value, sizeof(value));
}

status_t BMessage::ReplaceInt16(const char* name, int16 value)
{
    return ReplaceData(name, B_INT16_TYPE, &value, sizeof(value));
}

status_t BMessage::ReplaceInt32(const char* name, int32 index, int32 value)
{
    return ReplaceData(name, B_INT32_TYPE, index, &value, sizeof(value));
}

status_t BMessage::ReplaceUInt32(const char* name, uint32 value)
{
    return ReplaceData(name, B_UINT32_TYPE, &value, sizeof(value));
}

status_t BMessage::ReplaceInt64(const char* name, int64 value)
{
    return ReplaceData(name, B_INT64_TYPE, &value, sizeof(value));
}

status_t BMessage::ReplaceFloat(const char* name, float value)
{
    return ReplaceData(name, B_FLOAT_TYPE, &value, sizeof(value));
}

status_t BMessage::ReplaceDouble(const char* name, double value)
{
    return ReplaceData(name, B_DOUBLE_TYPE, &value, sizeof(value));
}

status_t BMessage::ReplaceString(const char* name, int32 index, const char* value)
{
    if (value == nullptr)
        return B_BAD_VALUE;
    // The new string may have another length than the old one, as AddString creates its fields
    // without the fixed-size flag.
    return ReplaceData(name, B_STRING_TYPE, index, value, ssize_t(strlen(value) + 1));
}

status_t BMessage::ReplacePoint(const char* name, BPoint value)
{
    float xy[2] = {value.x, value.y};
    return ReplaceData(name, B_POINT_TYPE, xy, sizeof(xy));
}

status_t BMessage::ReplaceRect(const char* name, BRect value)
{
    float ltrb[4] = {value.left, value.top, value.right, value.bottom};
    return ReplaceData(name, B_RECT_TYPE, ltrb, sizeof(ltrb));
}

status_t BMessage::ReplacePointer(const char* name, const void* value)
{
    return ReplaceData(name, B_POINTER_TYPE, &value, sizeof(value));
}

status_t BMessage::ReplaceRef(const char* name, const entry_ref* value)
{
    if (value == nullptr || !value->IsSet())
        return B_BAD_VALUE;
    return ReplaceData(name, B_REF_TYPE, value->path.c_str(), ssize_t(value->path.size() + 1));
}

status_t BMessage::ReplaceMessage(const char* name, int32 index, const BMessage* value)
{
    if (value == nullptr)
        return B_BAD_VALUE;
    std::string bytes;
    // The bytes are complete before the field is touched, so value may even be this message
    // itself.
    value->WriteFields(&bytes);
    return ReplaceData(name, B_MESSAGE_TYPE, index, bytes.data(), ssize_t(bytes.size()));
}

BPoint BMessage::DropPoint(BPoint* offset) const
{
    // The offset is reported as (0, 0) in every case; no offset is kept in the message.
    if (offset != nullptr)
        *offset = BPoint(0, 0);
    return drop_point;
}

static void PrintCode(uint32 code)
{
    // Highest byte first, so that a code written as four characters reads in its usual order:
    // 0x41424344 prints as 'ABCD'.
    char c[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    bool printable = true;
    // One byte outside 0x20 to 0x7e is enough to print the whole code in hex, so control
    // characters do not reach the output.
    for (char ch : c)
        printable = printable && ch >= 0x20 && ch < 0x7f;
    if (printable)
        printf("'%c%c%c%c'", c[0], c[1], c[2], c[3]);
    else
        printf("0x%08" PRIx32, code);
}

void BMessage::PrintToStream() const
{
    printf("BMessage(");
    PrintCode(what);
    printf(") {\n");
    for (const Field& field : fields) {
        // Prints one line per item with its type and size, never its value. The size is that of
        // the stored bytes, so a string counts its NUL.
        for (size_t i = 0; i < field.items.size(); i++) {
            printf("        %s[%zu], type = ", field.name.c_str(), i);
            PrintCode(field.type);
            printf(", size = %zu\n", field.items[i].size());
        }
    }
    printf("}\n");
    fflush(stdout);
}
