/*
 * Checks how a message stores typed fields and how it survives being flattened to bytes and read
 * back. EveryType builds a sample and ExpectEveryType reads it back, after a copy, a trip through
 * a buffer and a trip through a stream. The other half feeds Unflatten bytes that are damaged, cut
 * short or nested too deep, and expects a refusal. The damage table and Wrap write the byte layout
 * by hand, so a change to the flattened format has to be carried into both.
 */
#include "platform/app/Message.h"
#include "platform/app/Messenger.h"
#include "platform/storage/EntryRef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Sizes the buffer from FlattenedSize and hands Flatten exactly that much, so the two must agree.
std::string Flat(const BMessage& message)
{
    std::string bytes(size_t(message.FlattenedSize()), '\0');
    EXPECT_EQ(message.Flatten(bytes.data(), ssize_t(bytes.size())), B_OK);
    return bytes;
}

// One message with a field of every type the kits carry, two items each where the type allows.
BMessage EveryType()
{
    BMessage message('TEST');
    message.AddBool("bool", true);
    message.AddBool("bool", false);
    message.AddInt8("int8", -8);
    // The unsigned samples lie above the signed maximum of their width, so a mix-up of signs
    // shows: 200 read as an int8 would be -56, and 60000 read as an int16 would be -5536.
    message.AddUInt8("uint8", 200);
    message.AddInt16("int16", -1600);
    message.AddUInt16("uint16", 60000);
    message.AddInt32("int32", -320000);
    message.AddInt32("int32", 7);
    message.AddUInt32("uint32", 4000000000u);
    // Needs more than 32 bits, so a value cut to an int32 on the way would be noticed.
    message.AddInt64("int64", -(int64(1) << 40));
    message.AddUInt64("uint64", uint64(1) << 63);
    // This and the double below are exact in binary, which lets the reader compare with == instead
    // of a tolerance.
    message.AddFloat("float", 1.5f);
    message.AddDouble("double", -2.25);
    message.AddString("string", "h\xe9llo w\xf6rld"); // not UTF-8: bytes pass through
    message.AddString("string", "");
    message.AddPoint("point", BPoint(3, -4));
    message.AddRect("rect", BRect(1, 2, 99, 49));
    message.AddColor("color", rgb_color{210, 210, 210, 255});
    // Only the address is stored. The variable is gone once this function returns, so a reader may
    // test the pointer but must not follow it.
    int local = 0;
    message.AddPointer("pointer", &local);
    entry_ref ref("/tmp/some folder/with 'quotes'");
    message.AddRef("refs", &ref);
    // Begins with a zero byte, so code that treated the data as a C string would lose all of it.
    uint8 raw[3] = {0, 1, 2};
    message.AddData("raw", B_RAW_TYPE, raw, sizeof(raw), false);
    BMessage inner('INNR');
    inner.AddInt32("deep", 42);
    message.AddMessage("inner", &inner);
    return message;
}

// Uses EXPECT and not ASSERT, so one run reports every field that came back wrong. Its values
// mirror EveryType and have to be changed together with it.
void ExpectEveryType(const BMessage& message)
{
    EXPECT_EQ(message.what, uint32('TEST'));
    bool b;
    EXPECT_EQ(message.FindBool("bool", 0, &b), B_OK);
    EXPECT_TRUE(b);
    EXPECT_EQ(message.FindBool("bool", 1, &b), B_OK);
    EXPECT_FALSE(b);
    int8 i8;
    EXPECT_EQ(message.FindInt8("int8", &i8), B_OK);
    EXPECT_EQ(i8, -8);
    uint8 u8;
    EXPECT_EQ(message.FindUInt8("uint8", &u8), B_OK);
    EXPECT_EQ(u8, 200);
    int16 i16;
    EXPECT_EQ(message.FindInt16("int16", &i16), B_OK);
    EXPECT_EQ(i16, -1600);
    uint16 u16;
    EXPECT_EQ(message.FindUInt16("uint16", &u16), B_OK);
    EXPECT_EQ(u16, 60000);
    int32 i32;
    EXPECT_EQ(message.FindInt32("int32", 1, &i32), B_OK);
    EXPECT_EQ(i32, 7);
    uint32 u32;
    EXPECT_EQ(message.FindUInt32("uint32", &u32), B_OK);
    EXPECT_EQ(u32, 4000000000u);
    int64 i64;
    EXPECT_EQ(message.FindInt64("int64", &i64), B_OK);
    EXPECT_EQ(i64, -(int64(1) << 40));
    uint64 u64;
    EXPECT_EQ(message.FindUInt64("uint64", &u64), B_OK);
    EXPECT_EQ(u64, uint64(1) << 63);
    float f;
    EXPECT_EQ(message.FindFloat("float", &f), B_OK);
    EXPECT_EQ(f, 1.5f);
    double d;
    EXPECT_EQ(message.FindDouble("double", &d), B_OK);
    EXPECT_EQ(d, -2.25);
    const char* s;
    EXPECT_EQ(message.FindString("string", &s), B_OK);
    EXPECT_STREQ(s, "h\xe9llo w\xf6rld");
    EXPECT_EQ(message.FindString("string", 1, &s), B_OK);
    EXPECT_STREQ(s, "");
    BPoint p;
    EXPECT_EQ(message.FindPoint("point", &p), B_OK);
    EXPECT_EQ(p, BPoint(3, -4));
    BRect r;
    EXPECT_EQ(message.FindRect("rect", &r), B_OK);
    EXPECT_EQ(r, BRect(1, 2, 99, 49));
    rgb_color c;
    EXPECT_EQ(message.FindColor("color", &c), B_OK);
    EXPECT_EQ(c, (rgb_color{210, 210, 210, 255}));
    void* pointer = nullptr;
    EXPECT_EQ(message.FindPointer("pointer", &pointer), B_OK);
    // Checked for being set and no more, since the address belonged to a local variable of
    // EveryType.
    EXPECT_NE(pointer, nullptr);
    entry_ref ref;
    EXPECT_EQ(message.FindRef("refs", &ref), B_OK);
    EXPECT_STREQ(ref.Path(), "/tmp/some folder/with 'quotes'");
    EXPECT_STREQ(ref.Name(), "with 'quotes'");
    const void* raw;
    ssize_t size;
    EXPECT_EQ(message.FindData("raw", B_RAW_TYPE, &raw, &size), B_OK);
    EXPECT_EQ(size, 3);
    BMessage inner;
    EXPECT_EQ(message.FindMessage("inner", &inner), B_OK);
    EXPECT_EQ(inner.what, uint32('INNR'));
    EXPECT_EQ(inner.FindInt32("deep", &i32), B_OK);
    EXPECT_EQ(i32, 42);
}

TEST(Message, EveryTypeSurvivesCopyAndFlattening)
{
    BMessage original = EveryType();
    ExpectEveryType(original);
    // The copy is made from a message that has just been checked, so a failure here points at
    // copying.
    ExpectEveryType(BMessage(original));

    std::string bytes = Flat(original);
    BMessage restored;
    ASSERT_EQ(restored.Unflatten(bytes.data(), ssize_t(bytes.size())), B_OK);
    ExpectEveryType(restored);
    // Field order is part of the form: the same message flattens to the same bytes.
    EXPECT_EQ(Flat(restored), bytes);

    BMallocIO stream;
    ASSERT_EQ(original.Flatten(&stream), B_OK);
    // Flattening leaves the stream at its end, so reading has to go back to the start.
    stream.Seek(0, SEEK_SET);
    BMessage from_stream;
    ASSERT_EQ(from_stream.Unflatten(&stream), B_OK);
    ExpectEveryType(from_stream);
}

TEST(Message, FieldsKeepTheOrderTheyWereAddedIn)
{
    BMessage message;
    const char* names[] = {"img_width", "img_height", "imgs_per_row", "num_of_rows"};
    for (const char* name : names)
        message.AddInt32(name, 1);
    message.AddBool("system_viewer", false);
    const char* found;
    type_code type;
    // The index counts field names in the order they were added, whatever their type.
    for (int32 i = 0; i < 4; i++) {
        ASSERT_EQ(message.GetInfo(B_ANY_TYPE, i, &found, &type), B_OK);
        EXPECT_STREQ(found, names[i]);
        EXPECT_EQ(type, B_INT32_TYPE);
    }
    ASSERT_EQ(message.GetInfo(B_ANY_TYPE, 4, &found, &type), B_OK);
    EXPECT_EQ(type, B_BOOL_TYPE);
    // Five names take indices 0 to 4, so 5 is the first one past the end.
    EXPECT_EQ(message.GetInfo(B_ANY_TYPE, 5, &found, &type), B_BAD_INDEX);
    // The type filter leaves out the bool, so four of the five names count.
    EXPECT_EQ(message.CountNames(B_INT32_TYPE), 4);
}

TEST(Message, FindAndReplaceReportWhatIsMissing)
{
    BMessage message;
    message.AddInt32("width", 100);
    int32 value = 5;
    bool flag;
    // The three failures differ: no such name, a name that holds another type, and an index past
    // the items of the right field.
    EXPECT_EQ(message.FindInt32("height", &value), B_NAME_NOT_FOUND);
    EXPECT_EQ(message.FindBool("width", &flag), B_BAD_TYPE);
    EXPECT_EQ(message.FindInt32("width", 1, &value), B_BAD_INDEX);
    EXPECT_EQ(value, 5); // failed finds leave the output alone

    EXPECT_EQ(message.ReplaceInt32("height", 1), B_NAME_NOT_FOUND);
    // A failed replace must not add the field as a side effect.
    EXPECT_FALSE(message.HasInt32("height"));
    EXPECT_EQ(message.ReplaceBool("width", true), B_BAD_TYPE);
    // A name holds items of one type, so adding a bool under an int32 name is refused as well.
    EXPECT_EQ(message.AddBool("width", true), B_BAD_TYPE);
    EXPECT_EQ(message.ReplaceInt32("width", 120), B_OK);
    EXPECT_EQ(message.FindInt32("width", &value), B_OK);
    EXPECT_EQ(value, 120);
}

TEST(Message, ItemsMustFitTheirType)
{
    BMessage message;
    message.AddInt32("width", 100);
    message.AddBool("flag", true);
    message.AddString("name", "x");
    const char three[3] = {1, 2, 3};
    // An int32 takes four bytes and three are offered.
    EXPECT_EQ(message.ReplaceData("width", B_INT32_TYPE, three, 3), B_BAD_VALUE);
    EXPECT_EQ(message.AddData("other", B_INT32_TYPE, three, 3), B_BAD_VALUE);
    EXPECT_EQ(message.ReplaceData("name", B_STRING_TYPE, three, 3), B_BAD_VALUE); // no NUL
    // The four bytes are a, NUL, b, NUL. Ending in NUL is not enough, because a string may hold
    // none before its end.
    EXPECT_EQ(message.ReplaceData("name", B_STRING_TYPE, "a\0b", 4), B_BAD_VALUE); // NUL inside
    // Neither 0 nor 1, so it is no valid bool in memory, yet it must read as true.
    const uint8 seven = 7;
    ASSERT_EQ(message.ReplaceData("flag", B_BOOL_TYPE, &seven, 1), B_OK);
    bool flag = false;
    EXPECT_EQ(message.FindBool("flag", &flag), B_OK); // read as a byte: no invalid bool is loaded
    EXPECT_TRUE(flag);
}

// The messenger is default-made and has no target. Finding it succeeds all the same, so B_OK from
// FindMessenger says nothing about whether messages can be sent: callers have to ask IsValid.
TEST(Message, MessengerFromAnotherProcessAddressesNothing)
{
    BMessenger messenger;
    BMessage message;
    ASSERT_EQ(message.AddMessenger("target", messenger), B_OK);
    BMessenger found;
    EXPECT_EQ(message.FindMessenger("target", &found), B_OK);
    EXPECT_FALSE(found.IsValid());
}

// Flattened bytes, from a message of several fields, with one change applied.
struct DamageCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits. The test also compares it with "TrailingBytes", so renaming that case would break
    // the early return.
    const char* name;
    // Changes the bytes in place and may also change their length.
    std::function<void(std::string*)> damage;
};

// Overwrites four bytes in host order. It copies with memcpy because `at` need not be aligned, as
// with offset 27, and it checks no bounds: `at` + 4 must lie within the string.
void PutU32At(std::string* bytes, size_t at, uint32 value)
{
    memcpy(bytes->data() + at, &value, 4);
}

// The header is five 32-bit words: magic at 0, version at 4, what at 8, body size at 12 and field
// count at 16. The first field starts at 20 with a two-byte name length, then the name at 22. The
// body size leaves out the 20 header bytes, so writing the whole size there claims 20 too many. A
// field count of 1 in place of 3 leaves bytes that no field accounts for.
const DamageCase kDamageCases[] = {
    {"Empty", [](std::string* b) { b->clear(); }},
    {"NotOurs", [](std::string* b) { *b = "notes about this folder\n"; }},
    {"WrongMagic", [](std::string* b) { (*b)[0] ^= 0x20; }},
    {"FutureVersion", [](std::string* b) { (*b)[4] = 2; }},
    {"TrailingBytes", [](std::string* b) { b->append("xyz"); }},
    {"BodySizeTooLarge", [](std::string* b) { PutU32At(b, 12, uint32(b->size())); }},
    {"BodySizeHuge", [](std::string* b) { PutU32At(b, 12, 0xfffffff0u); }},
    {"FieldCountHuge", [](std::string* b) { PutU32At(b, 16, 0x7fffffffu); }},
    {"FieldCountTooSmall", [](std::string* b) { PutU32At(b, 16, 1); }},
    {"NameLengthZero", [](std::string* b) { (*b)[20] = 0; (*b)[21] = 0; }},
    {"NameLengthPastEnd", [](std::string* b) { (*b)[20] = char(0xff); }},
    // The first field is "width" (5 bytes): type at 27, flags at 31, count at 32, first size at 36.
    {"ItemCountHuge", [](std::string* b) { PutU32At(b, 32, 0x40000000u); }},
    {"ItemCountZero", [](std::string* b) { PutU32At(b, 32, 0); }},
    {"ItemSizeLies", [](std::string* b) { PutU32At(b, 36, 3); }},
    {"ItemSizePastEnd", [](std::string* b) { PutU32At(b, 36, 0x7fffffffu); }},
    {"UnknownFlags", [](std::string* b) { (*b)[31] = 9; }},
    {"TypeChangedToString", [](std::string* b) { PutU32At(b, 27, B_STRING_TYPE); }},
};

class UnflattenDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(UnflattenDamage, IsRefusedAndLeavesTheMessageEmpty)
{
    BMessage original('SETT');
    // Stored low byte first as 100, 0, 0, 0. Under TypeChangedToString this ends in NUL but has
    // others before it, so it fails the rule for strings. The field must also stay first and keep
    // a five-letter name, or the offsets in the table no longer fit.
    original.AddInt32("width", 100); // four bytes that are not a NUL-terminated string
    original.AddString("name", "pictavo");
    BMessage inner;
    inner.AddRect("frame", BRect(0, 0, 9, 9));
    original.AddMessage("inner", &inner);
    std::string bytes = Flat(original);
    GetParam().damage(&bytes);

    // Starts with a field of its own, so IsEmpty below proves that a failed Unflatten clears old
    // content and not only that it adds nothing.
    BMessage restored('KEEP');
    restored.AddInt32("stale", 1);
    EXPECT_NE(restored.Unflatten(bytes.data(), ssize_t(bytes.size())), B_OK);
    EXPECT_TRUE(restored.IsEmpty());

    // A stream may hold more after a whole message; reading one leaves the rest.
    if (strcmp(GetParam().name, "TrailingBytes") == 0)
        return;
    BMallocIO stream;
    stream.Write(bytes.data(), bytes.size());
    stream.Seek(0, SEEK_SET);
    EXPECT_NE(restored.Unflatten(&stream), B_OK);
    EXPECT_TRUE(restored.IsEmpty());
}

// Each table row runs as a separate test, so a failure names the damage that caused it.
INSTANTIATE_TEST_SUITE_P(Damage, UnflattenDamage, testing::ValuesIn(kDamageCases),
                         [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

TEST(Message, EveryTruncationIsRefused)
{
    std::string bytes = Flat(EveryType());
    // Stops one short of the full size, so each proper prefix is tried, the empty one included. A
    // cut that falls exactly between two fields must fail too, because the header still promises
    // more.
    for (size_t length = 0; length < bytes.size(); length++) {
        BMessage restored;
        EXPECT_NE(restored.Unflatten(bytes.data(), ssize_t(length)), B_OK) << "length " << length;
    }
}

// The flattened form of a message holding one nested message, written out by hand: magic, version,
// what, body size, field count, then the field "child" of type 'MSGG' with one item.
std::string Wrap(const std::string& inner)
{
    std::string field;
    auto u32 = [](std::string* out, uint32 v) { out->append(reinterpret_cast<const char*>(&v), 4); };
    // The literal is split because the c of "child" is a hex digit and would be swallowed by the
    // escape before it. The length 7 is two bytes of name length plus five of name, given
    // explicitly since the data holds a NUL.
    field.append("\x05\x00" "child", 7);
    u32(&field, B_MESSAGE_TYPE);
    // The flags byte, with no flag set.
    field.push_back('\0');
    u32(&field, 1);
    u32(&field, uint32(inner.size()));
    field += inner;
    std::string out;
    u32(&out, 0x4d477650);
    out.append("\x01\x00\x00\x00", 4);
    u32(&out, 0);
    // Counts the field's bytes but not the field count written after it.
    u32(&out, uint32(field.size()));
    u32(&out, 1);
    return out + field;
}

TEST(Message, NestingHasALimit)
{
    BMessage leaf;
    leaf.AddInt32("leaf", 1);
    std::string bytes = Flat(leaf);
    BMessage restored;
    for (int depth = 1; depth <= 40; depth++) {
        // Wrapped by hand, since AddMessage would refuse to go this deep. Each pass adds 40 bytes:
        // a 20-byte header and 20 bytes of field before the inner message.
        bytes = Wrap(bytes);
        // `depth` counts the wrappers around the leaf: 31 of them, 32 messages in all, are still
        // read, and one more is refused.
        status_t expected = depth < 32 ? B_OK : B_BAD_DATA;
        ASSERT_EQ(restored.Unflatten(bytes.data(), ssize_t(bytes.size())), expected) << "depth " << depth;
    }
    // Messages too deep to read back cannot be built either.
    BMessage deep = leaf;
    int depth = 0;
    // The bound of 40 makes a missing limit fail the check below instead of looping without end.
    for (; depth < 40; depth++) {
        BMessage outer;
        if (outer.AddMessage("child", &deep) != B_OK)
            break;
        deep = outer;
    }
    EXPECT_LT(depth, 40);
}

} // namespace
