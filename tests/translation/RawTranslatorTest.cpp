// Camera RAW: small DNG files written by the test, with an embedded JPEG preview and without one, shown
// upright by the file's orientation; the preview decoded at the box's scale; a file with no preview
// demosaiced at half size; ordinary TIFFs left to the TIFF translator; and the hostile variants refused.

#include "platform/translation/RawTranslator.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/Sniffer.h"

#include "NewFormatFiles.h"
#include "PhotoFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

const RawTranslator kRaw;

// A little-endian TIFF writer for the few directories a DNG needs: entries of SHORT, LONG, BYTE, ASCII,
// SRATIONAL and RATIONAL values, the values that do not fit in an entry stored after the directory.
class TiffWriter {
public:
    struct Entry {
        uint16 type;
        uint32 count;
        std::vector<uint8> bytes; // the value, little-endian
    };
    using Directory = std::map<uint16, Entry>; // sorted by tag, as TIFF wants

    static Entry Short(std::vector<uint16> values)
    {
        Entry e{3, uint32(values.size()), {}};
        for (uint16 v : values) {
            e.bytes.push_back(uint8(v));
            e.bytes.push_back(uint8(v >> 8));
        }
        return e;
    }
    static Entry Long(std::vector<uint32> values)
    {
        Entry e{4, uint32(values.size()), {}};
        for (uint32 v : values)
            Put32(&e.bytes, v);
        return e;
    }
    static Entry Bytes(std::vector<uint8> values) { return {1, uint32(values.size()), values}; }
    static Entry Ascii(const std::string& text)
    {
        Entry e{2, uint32(text.size() + 1), std::vector<uint8>(text.begin(), text.end())};
        e.bytes.push_back(0);
        return e;
    }
    static Entry Rational(uint16 type, std::vector<std::pair<int32, int32>> values)
    {
        Entry e{type, uint32(values.size()), {}};
        for (auto [n, d] : values) {
            Put32(&e.bytes, uint32(n));
            Put32(&e.bytes, uint32(d));
        }
        return e;
    }

    static void Put32(std::vector<uint8>* out, uint32 v)
    {
        for (int i = 0; i < 4; i++)
            out->push_back(uint8(v >> (8 * i)));
    }

    // Appends a blob (pixel data) and returns its offset.
    uint32 Add(const std::vector<uint8>& blob)
    {
        const uint32 at = uint32(file.size());
        file.insert(file.end(), blob.begin(), blob.end());
        if (file.size() % 2 != 0)
            file.push_back(0);
        return at;
    }

    // Appends a directory and returns its offset; the first one written becomes IFD0 when first is set.
    uint32 AddDirectory(const Directory& directory, bool first)
    {
        const uint32 at = uint32(file.size());
        const uint32 values_at = at + 2 + uint32(directory.size()) * 12 + 4;
        std::vector<uint8> entries, values;
        entries.push_back(uint8(directory.size()));
        entries.push_back(uint8(directory.size() >> 8));
        for (const auto& [tag, e] : directory) {
            entries.push_back(uint8(tag));
            entries.push_back(uint8(tag >> 8));
            entries.push_back(uint8(e.type));
            entries.push_back(uint8(e.type >> 8));
            Put32(&entries, e.count);
            if (e.bytes.size() <= 4) {
                std::vector<uint8> inline_value = e.bytes;
                inline_value.resize(4, 0);
                entries.insert(entries.end(), inline_value.begin(), inline_value.end());
            } else {
                Put32(&entries, values_at + uint32(values.size()));
                values.insert(values.end(), e.bytes.begin(), e.bytes.end());
                if (values.size() % 2 != 0)
                    values.push_back(0);
            }
        }
        Put32(&entries, 0); // no next directory
        file.insert(file.end(), entries.begin(), entries.end());
        file.insert(file.end(), values.begin(), values.end());
        if (first)
            file[4] = uint8(at), file[5] = uint8(at >> 8), file[6] = uint8(at >> 16),
            file[7] = uint8(at >> 24);
        return at;
    }

    std::vector<uint8> file = {'I', 'I', 42, 0, 0, 0, 0, 0};
};

// The tags every DNG's first directory has, and the raw image's own.
void AddCameraTags(TiffWriter::Directory* d, int orientation)
{
    (*d)[0x10f] = TiffWriter::Ascii("Pictavo");
    (*d)[0x110] = TiffWriter::Ascii("Test Camera");
    (*d)[0x112] = TiffWriter::Short({uint16(orientation)});
    (*d)[0xc612] = TiffWriter::Bytes({1, 4, 0, 0});
    (*d)[0xc614] = TiffWriter::Ascii("Pictavo Test Camera");
    // ColorMatrix1, XYZ to camera: about sRGB's, so the demosaic shows the colours written.
    (*d)[0xc621] = TiffWriter::Rational(10, {{32406, 10000},
                                             {-15372, 10000},
                                             {-4986, 10000},
                                             {-9689, 10000},
                                             {18758, 10000},
                                             {415, 10000},
                                             {557, 10000},
                                             {-2040, 10000},
                                             {10570, 10000}});
    (*d)[0xc628] = TiffWriter::Rational(5, {{1, 1}, {1, 1}, {1, 1}}); // AsShotNeutral
}

// A raw image of width x height 16-bit samples behind an RGGB colour filter: a scene whose left half is
// bright and whose right half is dark, so that a turn shows.
TiffWriter::Directory RawImage(TiffWriter* writer, int32 width, int32 height)
{
    std::vector<uint8> samples;
    for (int32 y = 0; y < height; y++) {
        for (int32 x = 0; x < width; x++) {
            const uint16 v = x < width / 2 ? 3000 : 300;
            samples.push_back(uint8(v));
            samples.push_back(uint8(v >> 8));
        }
    }
    TiffWriter::Directory d;
    d[0xfe] = TiffWriter::Long({0});
    d[0x100] = TiffWriter::Long({uint32(width)});
    d[0x101] = TiffWriter::Long({uint32(height)});
    d[0x102] = TiffWriter::Short({16});
    d[0x103] = TiffWriter::Short({1});
    d[0x106] = TiffWriter::Short({32803}); // CFA
    d[0x111] = TiffWriter::Long({writer->Add(samples)});
    d[0x115] = TiffWriter::Short({1});
    d[0x116] = TiffWriter::Long({uint32(height)});
    d[0x117] = TiffWriter::Long({uint32(samples.size())});
    d[0x11c] = TiffWriter::Short({1});
    d[0x828d] = TiffWriter::Short({2, 2});
    d[0x828e] = TiffWriter::Bytes({0, 1, 1, 2});
    d[0xc61d] = TiffWriter::Long({4095}); // WhiteLevel
    return d;
}

// A DNG of a width x height sensor with the given orientation, and with a JPEG preview of
// preview_width x preview_height (PhotoFiles' picture) when preview_width is not 0: the preview in the
// first directory and the raw image in its SubIFD, or, as cameras and converters lay a DNG out, when
// layered, a small uncompressed RGB thumbnail (yellow) in the first directory and both the raw image and
// the preview in its SubIFDs.
std::vector<uint8> MakeDng(int32 width, int32 height, int orientation, int32 preview_width,
                           int32 preview_height, bool layered = false)
{
    TiffWriter writer;
    TiffWriter::Directory raw = RawImage(&writer, width, height);
    if (preview_width == 0) {
        AddCameraTags(&raw, orientation);
        writer.AddDirectory(raw, true);
        return writer.file;
    }
    const std::vector<uint8> jpeg = EncodeJpeg(preview_width, preview_height, 0);
    TiffWriter::Directory preview;
    preview[0xfe] = TiffWriter::Long({1});
    preview[0x100] = TiffWriter::Long({uint32(preview_width)});
    preview[0x101] = TiffWriter::Long({uint32(preview_height)});
    preview[0x102] = TiffWriter::Short({8, 8, 8});
    preview[0x103] = TiffWriter::Short({7}); // JPEG
    preview[0x106] = TiffWriter::Short({6}); // YCbCr
    preview[0x111] = TiffWriter::Long({writer.Add(jpeg)});
    preview[0x115] = TiffWriter::Short({3});
    preview[0x116] = TiffWriter::Long({uint32(preview_height)});
    preview[0x117] = TiffWriter::Long({uint32(jpeg.size())});
    if (layered) {
        const uint32 raw_at = writer.AddDirectory(raw, false);
        const uint32 preview_at = writer.AddDirectory(preview, false);
        const int32 side_w = 160, side_h = 120;
        std::vector<uint8> yellow;
        for (int32 i = 0; i < side_w * side_h; i++)
            yellow.insert(yellow.end(), {255, 255, 0});
        TiffWriter::Directory thumbnail;
        thumbnail[0xfe] = TiffWriter::Long({1});
        thumbnail[0x100] = TiffWriter::Long({uint32(side_w)});
        thumbnail[0x101] = TiffWriter::Long({uint32(side_h)});
        thumbnail[0x102] = TiffWriter::Short({8, 8, 8});
        thumbnail[0x103] = TiffWriter::Short({1});
        thumbnail[0x106] = TiffWriter::Short({2}); // RGB
        thumbnail[0x111] = TiffWriter::Long({writer.Add(yellow)});
        thumbnail[0x115] = TiffWriter::Short({3});
        thumbnail[0x116] = TiffWriter::Long({uint32(side_h)});
        thumbnail[0x117] = TiffWriter::Long({uint32(yellow.size())});
        thumbnail[0x14a] = TiffWriter::Long({raw_at, preview_at}); // SubIFDs
        AddCameraTags(&thumbnail, orientation);
        writer.AddDirectory(thumbnail, true);
        return writer.file;
    }
    AddCameraTags(&preview, orientation);
    const uint32 raw_at = writer.AddDirectory(raw, false);
    preview[0x14a] = TiffWriter::Long({raw_at}); // SubIFDs
    writer.AddDirectory(preview, true);
    return writer.file;
}

// The PhotoFiles picture's hard edge: red ramps up across its left half and is 20 in its right half.
bool RedSideIsLeft(const BBitmap& b)
{
    const int32 w = b.StoredWidth(), h = b.StoredHeight();
    return PixelAt(b, w * 3 / 8, h / 2).red > 100 && PixelAt(b, w * 3 / 4, h / 2).red < 40;
}

bool RedSideIsTop(const BBitmap& b)
{
    const int32 w = b.StoredWidth(), h = b.StoredHeight();
    return PixelAt(b, w / 2, h * 3 / 8).red > 100 && PixelAt(b, w / 2, h * 3 / 4).red < 40;
}

TEST(RawTranslatorTest, PreviewShownUprightAtTheBoxsScale)
{
    const struct {
        int orientation;
        bool swaps;
        bool (*red_side)(const BBitmap&);
    } cases[] = {
        {1, false, RedSideIsLeft},
        {6, true, RedSideIsTop}, // turned a quarter clockwise: the left edge goes to the top
        {3, false,
         [](const BBitmap& b) {
             return PixelAt(b, b.StoredWidth() * 5 / 8, b.StoredHeight() / 2).red > 100
                    && PixelAt(b, b.StoredWidth() / 4, b.StoredHeight() / 2).red < 40;
         }},
    };
    for (const auto& c : cases) {
        for (const bool layered : {false, true}) {
            SCOPED_TRACE("orientation " + std::to_string(c.orientation)
                         + (layered ? ", thumbnail first" : ""));
            const std::vector<uint8> dng = MakeDng(64, 48, c.orientation, 640, 480, layered);
            const Translator* sniffed = SniffTranslator(dng.data(), dng.size());
            ASSERT_NE(sniffed, nullptr);
            EXPECT_STREQ(sniffed->Name(), "RAW");
            int32 width = 0, height = 0;
            ASSERT_EQ(kRaw.ReadSize(dng.data(), dng.size(), &width, &height), B_OK);
            EXPECT_EQ(width, c.swaps ? 480 : 640);
            EXPECT_EQ(height, c.swaps ? 640 : 480);
            std::unique_ptr<BBitmap> full;
            ASSERT_EQ(kRaw.Decode(dng.data(), dng.size(), &full), B_OK);
            EXPECT_EQ(BitmapWidth(*full), width);
            EXPECT_EQ(BitmapHeight(*full), height);
            EXPECT_TRUE(c.red_side(*full));
            std::unique_ptr<BBitmap> thumbnail;
            ASSERT_EQ(kRaw.DecodeThumbnail(dng.data(), dng.size(), 80, 80, &thumbnail), B_OK);
            EXPECT_EQ(BitmapWidth(*thumbnail), width);
            EXPECT_EQ(BitmapHeight(*thumbnail), height);
            EXPECT_TRUE(thumbnail->IsReduced());
            EXPECT_LE(std::max(thumbnail->StoredWidth(), thumbnail->StoredHeight()), 100);
            EXPECT_EQ(thumbnail->StoredWidth() > thumbnail->StoredHeight(), !c.swaps);
            EXPECT_TRUE(c.red_side(*thumbnail));
        }
    }
}

// With no preview the sensor data is demosaiced at half size, upright: the bright half of the scene stays
// where the orientation puts it.
TEST(RawTranslatorTest, FileWithoutPreviewIsDemosaicedAtHalfSize)
{
    for (int orientation : {1, 6}) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const std::vector<uint8> dng = MakeDng(128, 64, orientation, 0, 0);
        std::unique_ptr<BBitmap> bitmap;
        ASSERT_EQ(kRaw.Decode(dng.data(), dng.size(), &bitmap), B_OK);
        const bool swaps = orientation == 6;
        EXPECT_EQ(BitmapWidth(*bitmap), swaps ? 32 : 64);
        EXPECT_EQ(BitmapHeight(*bitmap), swaps ? 64 : 32);
        EXPECT_EQ(bitmap->ColorSpace(), B_RGB32);
        const int32 w = BitmapWidth(*bitmap), h = BitmapHeight(*bitmap);
        const rgb_color bright = swaps ? PixelAt(*bitmap, w / 2, h / 4) : PixelAt(*bitmap, w / 4, h / 2);
        const rgb_color dark =
            swaps ? PixelAt(*bitmap, w / 2, h * 3 / 4) : PixelAt(*bitmap, w * 3 / 4, h / 2);
        EXPECT_GT(bright.green, dark.green + 40);
        std::unique_ptr<BBitmap> thumbnail;
        ASSERT_EQ(kRaw.DecodeThumbnail(dng.data(), dng.size(), 16, 16, &thumbnail), B_OK);
        EXPECT_EQ(BitmapWidth(*thumbnail), w);
    }
}

// A TIFF with a camera's Make but no raw data (an exported photo) and a plain TIFF are not RAW.
TEST(RawTranslatorTest, OrdinaryTiffsAreNotClaimed)
{
    TiffWriter writer;
    TiffWriter::Directory d;
    const std::vector<uint8> rgb(16 * 8 * 3, 128);
    d[0x100] = TiffWriter::Long({16});
    d[0x101] = TiffWriter::Long({8});
    d[0x102] = TiffWriter::Short({8, 8, 8});
    d[0x103] = TiffWriter::Short({1});
    d[0x106] = TiffWriter::Short({2});
    d[0x10f] = TiffWriter::Ascii("NIKON CORPORATION");
    d[0x111] = TiffWriter::Long({writer.Add(rgb)});
    d[0x115] = TiffWriter::Short({3});
    d[0x116] = TiffWriter::Long({8});
    d[0x117] = TiffWriter::Long({uint32(rgb.size())});
    writer.AddDirectory(d, true);
    EXPECT_FALSE(kRaw.Sniff(writer.file.data(), writer.file.size()));
    const Translator* sniffed = SniffTranslator(writer.file.data(), writer.file.size());
    ASSERT_NE(sniffed, nullptr);
    EXPECT_STREQ(sniffed->Name(), "TIFF");
    const std::vector<uint8> fixture = ReadBytes(FixturePath("tiff_rgb.tif"));
    EXPECT_FALSE(kRaw.Sniff(fixture.data(), fixture.size()));
}

// A camera's TIFF-structured raw file as far as the sniffer reads it: a first directory with the Make and
// the SubIFDs of the raw data.
std::vector<uint8> CameraTiffHeader(const std::string& make)
{
    TiffWriter writer;
    TiffWriter::Directory raw = RawImage(&writer, 8, 8);
    const uint32 raw_at = writer.AddDirectory(raw, false);
    TiffWriter::Directory d;
    d[0x10f] = TiffWriter::Ascii(make);
    d[0x14a] = TiffWriter::Long({raw_at});
    writer.AddDirectory(d, true);
    return writer.file;
}

std::vector<uint8> Signature(std::string bytes)
{
    bytes.resize(64, '\0');
    return std::vector<uint8>(bytes.begin(), bytes.end());
}

// Each raw format's type comes from its signature or its first directory's tags, never from a name; a
// DNG is a DNG whoever made the camera, and what Sniff leaves to others has none.
TEST(RawTranslatorTest, MimeTypeFollowsTheSignature)
{
    const struct {
        const char* what;
        std::vector<uint8> head;
        const char* mime;
    } cases[] = {
        {"DNG", MakeDng(16, 16, 1, 64, 48), "image/x-adobe-dng"},
        {"CR3",
         Signature(std::string("\0\0\0\x18"
                               "ftypcrx ",
                               12)),
         "image/x-canon-cr3"},
        {"CR2", Signature(std::string("II*\0\x10\0\0\0CR\x02\0", 13)), "image/x-canon-cr2"},
        {"RAF", Signature("FUJIFILMCCD-RAW 0201"), "image/x-fuji-raf"},
        {"ORF", Signature("IIRO\x08"), "image/x-olympus-orf"},
        {"ORF, big-endian", Signature("MMOR"), "image/x-olympus-orf"},
        {"RW2", Signature(std::string("IIU\0\x08\0\0\0", 8)), "image/x-panasonic-rw2"},
        {"NEF", CameraTiffHeader("NIKON CORPORATION"), "image/x-nikon-nef"},
        {"ARW", CameraTiffHeader("SONY"), "image/x-sony-arw"},
        {"PEF", CameraTiffHeader("PENTAX Corporation"), "image/x-pentax-pef"},
        {"PEF of a Ricoh", CameraTiffHeader("RICOH IMAGING COMPANY, LTD."), "image/x-pentax-pef"},
        {"another maker's", CameraTiffHeader("LEICA"), "image/x-dcraw"},
        {"a camera's exported TIFF", Signature(std::string("II*\0\x08\0\0\0\0\0", 10)), nullptr},
        {"JPEG", Signature("\xff\xd8\xff\xe0"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const char* mime = RawMimeType(c.head.data(), c.head.size());
        EXPECT_STREQ(mime, c.mime);
        EXPECT_EQ(kRaw.Sniff(c.head.data(), c.head.size()), c.mime != nullptr);
    }
}

TEST(RawTranslatorTest, HostileVariants)
{
    ExpectHostileVariantsRefused(kRaw, MakeDng(64, 48, 1, 320, 240), 320, 240, "dng");
    ExpectHostileVariantsRefused(kRaw, MakeDng(64, 48, 1, 0, 0), 32, 24, "dng");
    // A sensor that says it is 100000 x 100000: refused from the header.
    std::vector<uint8> lie = MakeDng(100000, 1, 1, 0, 0);
    std::unique_ptr<BBitmap> bitmap;
    EXPECT_NE(kRaw.Decode(lie.data(), lie.size(), &bitmap), B_OK);
}

} // namespace
