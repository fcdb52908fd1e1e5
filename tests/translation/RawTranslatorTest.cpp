// Camera RAW: small DNG files written by the test, with an embedded JPEG preview and without one, shown
// upright by the file's orientation; the preview decoded at the box's scale; a file with no preview
// demosaiced at half size; ordinary TIFFs left to the TIFF translator; and the hostile variants refused.

#include "platform/translation/RawTranslator.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/Sniffer.h"
#include "platform/translation/TranslationUtils.h"

#include "NewFormatFiles.h"
#include "PhotoFiles.h"
#include "TestSupport.h"

#include <filesystem>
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

// Where a DNG stores a small JPEG beside its preview: none, in a SubIFD of its own beside the raw data's,
// or in the directory after the first, as JPEGInterchangeFormat.
enum class Small { kNone, kSubIfd, kNextDirectory };

// A DNG of a width x height sensor with the given orientation, and with a JPEG preview of
// preview_width x preview_height (PhotoFiles' picture) when preview_width is not 0: the preview in the
// first directory and the raw image in its SubIFD, with small beside the preview, where given; or, as
// cameras and converters lay a DNG out, when layered, a small uncompressed RGB thumbnail (yellow) in the
// first directory and both the raw image and the preview in its SubIFDs.
std::vector<uint8> MakeDng(int32 width, int32 height, int orientation, int32 preview_width,
                           int32 preview_height, const std::vector<uint8>& small = {},
                           Small where = Small::kNone, bool layered = false)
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
    std::vector<uint32> sub_ifds = {raw_at};
    uint32 next_at = 0;
    if (where == Small::kSubIfd) {
        TiffWriter::Directory d;
        d[0xfe] = TiffWriter::Long({1});
        d[0x103] = TiffWriter::Short({7});
        d[0x111] = TiffWriter::Long({writer.Add(small)});
        d[0x117] = TiffWriter::Long({uint32(small.size())});
        sub_ifds.push_back(writer.AddDirectory(d, false));
    } else if (where == Small::kNextDirectory) {
        TiffWriter::Directory d;
        d[0x103] = TiffWriter::Short({6});
        d[0x201] = TiffWriter::Long({writer.Add(small)});
        d[0x202] = TiffWriter::Long({uint32(small.size())});
        next_at = writer.AddDirectory(d, false);
    }
    preview[0x14a] = TiffWriter::Long(sub_ifds); // SubIFDs
    const uint32 first_at = writer.AddDirectory(preview, true);
    if (next_at != 0) { // the first directory's link to the next, after its entries
        const size_t link = first_at + 2 + preview.size() * 12;
        for (int i = 0; i < 4; i++)
            writer.file[link + size_t(i)] = uint8(next_at >> (8 * i));
    }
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
            const std::vector<uint8> dng = MakeDng(64, 48, c.orientation, 640, 480, {}, Small::kNone, layered);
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

// The number of threads of this process, as the kernel counts them.
static int ThreadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        count++;
    return count;
}

// A demosaic runs on the decoding thread alone: libraw's OpenMP would otherwise start a team of one thread
// per processor for each decoder, and keep it.
TEST(RawTranslatorTest, DemosaicStartsNoThreads)
{
    const std::vector<uint8> dng = MakeDng(256, 128, 1, 0, 0);
    const int before = ThreadCount();
    std::unique_ptr<BBitmap> bitmap;
    ASSERT_EQ(kRaw.Decode(dng.data(), dng.size(), &bitmap), B_OK);
    EXPECT_EQ(ThreadCount(), before);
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


// The walk's first thumbnail of a RAW file: the small JPEG the file stores beside its preview (solid blue
// here, where the preview is the photo's picture, so it shows which was decoded), with the picture's size
// and turn as ReadSize gives them; none where the preview is the file's only JPEG (its thumbnail is that
// preview at the box's scale: decoding it first would be the same work twice) or the small one does not
// serve the box. From a file as the walk reads it, and from every cut of one without a crash.
TEST(RawTranslatorTest, FirstThumbnailFromTheSmallPictureBesideThePreview)
{
    auto solid = [](int32 width, int32 height) {
        std::vector<uint8> bgra(size_t(width) * size_t(height) * 4);
        for (size_t i = 0; i < bgra.size(); i += 4)
            bgra[i] = 230, bgra[i + 1] = 30, bgra[i + 2] = 20, bgra[i + 3] = 255;
        return EncodeBgraJpeg(bgra, width, height, 92, 0);
    };
    const struct {
        const char* name;
        int orientation;
        int32 small_width, small_height;
        Small where;
        int32 box;
        bool found;
    } cases[] = {
        {"in a SubIFD", 1, 160, 120, Small::kSubIfd, 100, true},
        {"in the next directory", 1, 160, 120, Small::kNextDirectory, 100, true},
        {"turned a quarter", 6, 160, 120, Small::kSubIfd, 100, true},
        {"turned half", 3, 320, 240, Small::kNextDirectory, 200, true},
        {"smaller than the box", 1, 160, 120, Small::kSubIfd, 200, false},
        {"of another shape", 1, 160, 90, Small::kSubIfd, 100, false},
        {"the preview alone", 1, 0, 0, Small::kNone, 100, false},
    };
    TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8> dng =
            MakeDng(64, 48, c.orientation, 640, 480,
                    c.small_width > 0 ? solid(c.small_width, c.small_height) : std::vector<uint8>{}, c.where);
        auto fetch = [&](uint64 offset, size_t length, std::unique_ptr<uint8[]>*) -> const uint8* {
            return offset <= dng.size() && dng.size() - offset >= length ? dng.data() + offset : nullptr;
        };
        int32 width = 0, height = 0;
        ASSERT_EQ(kRaw.ReadSize(dng.data(), dng.size(), &width, &height), B_OK);
        std::unique_ptr<BBitmap> first;
        const status_t status =
            kRaw.DecodeFirstThumbnail(dng.data(), dng.size(), dng.size(), fetch, c.box, c.box, &first);
        const std::string path = folder.Path(std::string(c.name) + ".dng");
        WriteBytes(path, dng);
        std::unique_ptr<BBitmap> walked(BTranslationUtils::GetEmbeddedThumbnailBitmap(path.c_str(), c.box, c.box));
        if (!c.found) {
            EXPECT_EQ(status, B_NAME_NOT_FOUND);
            EXPECT_EQ(walked, nullptr);
            continue;
        }
        ASSERT_EQ(status, B_OK);
        ASSERT_NE(walked, nullptr);
        for (const BBitmap* b : {first.get(), walked.get()}) {
            EXPECT_EQ(BitmapWidth(*b), width);
            EXPECT_EQ(BitmapHeight(*b), height);
            EXPECT_TRUE(b->IsReduced());
            EXPECT_LE(std::max(b->StoredWidth(), b->StoredHeight()), c.small_width);
            EXPECT_EQ(b->StoredWidth() > b->StoredHeight(), width > height);
            EXPECT_TRUE(ColourNear(*b, b->StoredWidth() / 2, b->StoredHeight() / 2, make_color(20, 30, 230, 255), 12));
        }
        std::unique_ptr<BBitmap> own;
        ASSERT_EQ(kRaw.DecodeThumbnail(dng.data(), dng.size(), c.box, c.box, &own), B_OK);
        EXPECT_EQ(BitmapWidth(*own), width);
        EXPECT_FALSE(ColourNear(*own, own->StoredWidth() / 2, own->StoredHeight() / 2, make_color(20, 30, 230, 255), 12));
    }

    // Every cut, the head alone or the whole cut file given: refused, or the same picture's size.
    const std::vector<uint8> dng = MakeDng(64, 48, 1, 640, 480, solid(160, 120), Small::kSubIfd);
    for (size_t size = 0; size < dng.size(); size += 5) {
        auto fetch = [&](uint64 offset, size_t length, std::unique_ptr<uint8[]>*) -> const uint8* {
            return offset <= size && size - offset >= length ? dng.data() + offset : nullptr;
        };
        for (size_t head : {size, std::min<size_t>(size, 256)}) {
            std::unique_ptr<BBitmap> first;
            if (kRaw.DecodeFirstThumbnail(dng.data(), head, size, fetch, 100, 100, &first) == B_OK) {
                EXPECT_EQ(BitmapWidth(*first), 640) << size;
                EXPECT_EQ(BitmapHeight(*first), 480) << size;
            }
        }
    }
}

} // namespace
