/*
 * Checks ReadExifOrientation against hand-built EXIF payloads and PlaceRows against a tiny
 * numbered picture. Exif writes a well-formed payload, or one whose directory offset is false; Cut
 * and WithByte then damage copies of it, and a parameterized test compares each result with the
 * expected orientation, where 0 means none was found. The PlaceRows test shares nothing with these
 * and feeds its picture in two strips.
 */
#include "platform/translation/Orientation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An APP1 payload: "Exif\0\0", a TIFF header in either byte order, and IFD0 with the given entries.
struct Entry {
    uint16 tag;
    uint16 type;
    uint32 count;
    // Written in the first two bytes of the entry's four-byte value field, with zeros after it, in
    // both byte orders.
    uint16 value;
};

// ifd_offset counts from the byte-order mark, six bytes into the payload. It changes only what the
// header says: the directory is still written at 8, so another value makes the header lie.
std::vector<uint8> Exif(bool little, const std::vector<Entry>& entries, uint32 ifd_offset = 8)
{
    std::vector<uint8> out = {'E', 'x', 'i', 'f', 0, 0};
    auto u16 = [&](uint16 v) {
        if (little) {
            out.push_back(uint8(v));
            out.push_back(uint8(v >> 8));
        } else {
            out.push_back(uint8(v >> 8));
            out.push_back(uint8(v));
        }
    };
    auto u32 = [&](uint32 v) {
        if (little) {
            u16(uint16(v));
            u16(uint16(v >> 16));
        } else {
            u16(uint16(v >> 16));
            u16(uint16(v));
        }
    };
    out.push_back(little ? 'I' : 'M');
    out.push_back(little ? 'I' : 'M');
    u16(42);
    u32(ifd_offset);
    u16(uint16(entries.size()));
    for (const Entry& e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        u16(e.value);
        u16(0);
    }
    u32(0); // no next IFD
    return out;
}

constexpr uint16 kOrientation = 0x0112;
constexpr uint16 kShort = 3;
constexpr uint16 kLong = 4;

struct ExifCase {
    // Becomes the test's name suffix, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    std::vector<uint8> payload;
    int expected;
};

class ExifOrientationTest : public testing::TestWithParam<ExifCase> {};

TEST_P(ExifOrientationTest, ReadsTheTagOrNothing)
{
    const ExifCase& c = GetParam();
    // For the empty payload data() may be null, so the size has to be what stops the read.
    EXPECT_EQ(ReadExifOrientation(c.payload.data(), c.payload.size()), c.expected);
}

std::vector<uint8> Cut(std::vector<uint8> bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

// The offset counts from the start of the payload, 'E' being 0, and must lie inside it, as nothing
// checks it.
std::vector<uint8> WithByte(std::vector<uint8> bytes, size_t offset, uint8 value)
{
    bytes[offset] = value;
    return bytes;
}

// The orientation comes second, so the reader must step over another entry. Entries start at 16
// and 28; cutting to 37 bytes leaves 9 of the second one's 12, which splits its value.
const std::vector<uint8> kSix = Exif(true, {{0x010f, 2, 4, 0}, {kOrientation, kShort, 1, 6}});

INSTANTIATE_TEST_SUITE_P(
    Payloads, ExifOrientationTest,
    testing::Values(
        ExifCase{"LittleEndian", kSix, 6},
        ExifCase{"BigEndian", Exif(false, {{kOrientation, kShort, 1, 8}}), 8},
        ExifCase{"EveryValue", Exif(true, {{kOrientation, kShort, 1, 3}}), 3},
        ExifCase{"NoTag", Exif(true, {{0x010f, 2, 4, 0}}), 0}, ExifCase{"NoEntries", Exif(true, {}), 0},
        ExifCase{"ZeroValue", Exif(true, {{kOrientation, kShort, 1, 0}}), 0},
        ExifCase{"ValueNine", Exif(true, {{kOrientation, kShort, 1, 9}}), 0},
        ExifCase{"WrongType", Exif(true, {{kOrientation, kLong, 1, 6}}), 0},
        ExifCase{"ZeroCount", Exif(true, {{kOrientation, kShort, 0, 6}}), 0},
        ExifCase{"EntryCutShort", Cut(kSix, 6 + 8 + 2 + 12 + 9), 0},
        ExifCase{"HeaderOnly", Cut(kSix, 6 + 8), 0}, ExifCase{"NotExif", WithByte(kSix, 0, 'X'), 0},
        ExifCase{"BadByteOrder", WithByte(kSix, 6, 'X'), 0},
        ExifCase{"NotFortyTwo", WithByte(kSix, 8, 41), 0},
        ExifCase{"IfdPastTheEnd", Exif(true, {{kOrientation, kShort, 1, 6}}, 0xfffffff0u), 0},
        ExifCase{"IfdAtTheEnd", Exif(true, {{kOrientation, kShort, 1, 6}}, 8 + 2 + 12 + 4), 0},
        // A count of 65535 entries in a payload that holds two: found before the end, or not at all.
        ExifCase{"CountLiesTagFirst", WithByte(WithByte(kSix, 14, 0xff), 15, 0xff), 6},
        ExifCase{"CountLiesNoTag", WithByte(WithByte(Exif(true, {{0x010f, 2, 4, 0}}), 14, 0xff), 15, 0xff),
                 0},
        ExifCase{"Empty", {}, 0}),
    [](const testing::TestParamInfo<ExifCase>& info) { return info.param.name; });

// A 3 x 2 picture whose pixels are numbered, placed as each orientation says: checks PlaceRows on its own,
// including a strip that starts below the first row.
TEST(PlaceRowsTest, MapsEveryPixel)
{
    const uint32 stored[6] = {1, 2, 3, 4, 5, 6}; // rows {1, 2, 3} and {4, 5, 6}
    struct Case {
        int orientation;
        // Row by row as shown; orientations 5 to 8 swap the sides, making it 2 wide and 3 high.
        // For 6 the rows are {4, 1}, {5, 2} and {6, 3}.
        uint32 upright[6];
    };
    const Case cases[] = {
        {1, {1, 2, 3, 4, 5, 6}}, {2, {3, 2, 1, 6, 5, 4}}, {3, {6, 5, 4, 3, 2, 1}}, {4, {4, 5, 6, 1, 2, 3}},
        {5, {1, 4, 2, 5, 3, 6}}, {6, {4, 1, 5, 2, 6, 3}}, {7, {6, 3, 5, 2, 4, 1}}, {8, {3, 6, 2, 5, 1, 4}},
    };
    for (const Case& c : cases) {
        // Stored pixels start at 1, so a 0 left here marks a place that neither strip wrote.
        uint32 out[6] = {};
        PlaceRows(stored, 3, 2, 0, 1, c.orientation, out);
        // The pointer is to the strip's own first row, while the 1 after the height says where
        // that row lies in the whole picture.
        PlaceRows(stored + 3, 3, 2, 1, 1, c.orientation, out);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(out[i], c.upright[i]) << "orientation " << c.orientation << ", pixel " << i;
    }
}

} // namespace
