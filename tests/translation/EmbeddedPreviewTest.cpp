// The first thumbnail made from the pictures a camera stores inside a JPEG: which one is chosen, how it is
// turned, and that a damaged, hostile or merely unsuitable one is passed over. The photos are written here:
// an encoded photo with an EXIF thumbnail (APP1, second directory) and an MPF preview (APP2, appended after
// the photo's data) spliced in as a camera writes them.

#include "platform/translation/EmbeddedPreview.h"

#include "platform/translation/TranslationUtils.h"
#include "platform/translation/Translator.h"

#include "PhotoFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A width x height JPEG whose left half is left and right half right; orientation as EncodeJpeg writes it.
std::vector<uint8> EncodeHalves(int32 width, int32 height, rgb_color left, rgb_color right,
                                int orientation = 0)
{
    std::vector<uint8> bgra(size_t(width) * size_t(height) * 4);
    for (int32 y = 0; y < height; y++) {
        for (int32 x = 0; x < width; x++) {
            const rgb_color c = x < width / 2 ? left : right;
            uint8* p = &bgra[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = c.blue;
            p[1] = c.green;
            p[2] = c.red;
            p[3] = 255;
        }
    }
    return EncodeBgraJpeg(bgra, width, height, 90, orientation);
}

void Put16(std::vector<uint8>* v, uint32 value)
{
    v->push_back(uint8(value));
    v->push_back(uint8(value >> 8));
}

void Put32(std::vector<uint8>* v, uint32 value)
{
    Put16(v, value & 0xffff);
    Put16(v, value >> 16);
}

void PutEntry(std::vector<uint8>* v, uint16 tag, uint16 type, uint32 count, uint32 value)
{
    Put16(v, tag);
    Put16(v, type);
    Put32(v, count);
    Put32(v, value);
}

// How a camera file is put together, and the lies a hostile one may tell.
struct CameraFile {
    int orientation = 0;
    std::vector<uint8> thumbnail;     // the EXIF thumbnail, none when empty
    std::vector<uint8> preview;       // the MPF preview, none when empty
    int64 thumbnail_length_delta = 0; // added to JPEGInterchangeFormatLength
    int64 thumbnail_offset_delta = 0; // added to JPEGInterchangeFormat
    uint16 second_ifd_count = 2;      // the entry count of EXIF's second directory
    uint32 second_ifd_offset = 26;    // where IFD0 says it is
    int64 preview_offset_delta = 0;   // added to the MP entry's offset
    uint32 mp_entry_count = 32;       // the MP Entry tag's count, 16 bytes an image
};

// The photo (an encoded JPEG without APP1) with the EXIF and MPF segments after its SOI and the preview
// after its end.
std::vector<uint8> Assemble(const std::vector<uint8>& photo, const CameraFile& file)
{
    std::vector<uint8> app1 = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    const bool with_thumbnail = !file.thumbnail.empty();
    // IFD0 at 8: the orientation; IFD1 at 26: the thumbnail's place; the thumbnail at 8 + 18 + 30 = 56.
    Put16(&app1, 1);
    PutEntry(&app1, 0x0112, 3, 1, uint32(file.orientation == 0 ? 1 : file.orientation));
    Put32(&app1, with_thumbnail ? file.second_ifd_offset : 0);
    if (with_thumbnail) {
        Put16(&app1, file.second_ifd_count);
        PutEntry(&app1, 0x0201, 4, 1, uint32(56 + file.thumbnail_offset_delta));
        PutEntry(&app1, 0x0202, 4, 1, uint32(int64(file.thumbnail.size()) + file.thumbnail_length_delta));
        Put32(&app1, 0);
        app1.insert(app1.end(), file.thumbnail.begin(), file.thumbnail.end());
    }
    std::vector<uint8> app2 = {'M', 'P', 'F', 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    if (!file.preview.empty()) {
        // The index directory at 8, its two 16-byte image entries at 26.
        Put16(&app2, 1);
        PutEntry(&app2, 0xb002, 7, file.mp_entry_count, 26);
        Put32(&app2, 0);
        Put32(&app2, 0x20030000); // the photo: a baseline primary image, at offset 0
        Put32(&app2, uint32(photo.size()));
        Put32(&app2, 0);
        Put32(&app2, 0);
        Put32(&app2, 0x00010001); // a large thumbnail
        Put32(&app2, uint32(file.preview.size()));
        Put32(&app2, 0); // the offset, written below
        Put32(&app2, 0);
    }
    std::vector<uint8> out = {0xff, 0xd8};
    auto segment = [&](uint8 marker, const std::vector<uint8>& payload) {
        out.push_back(0xff);
        out.push_back(marker);
        out.push_back(uint8((payload.size() + 2) >> 8));
        out.push_back(uint8(payload.size() + 2));
        out.insert(out.end(), payload.begin(), payload.end());
    };
    segment(0xe1, app1);
    size_t mpf_origin = 0;
    if (!file.preview.empty()) {
        mpf_origin = out.size() + 4 + 4; // the TIFF header after the marker, the length and "MPF\0"
        segment(0xe2, app2);
    }
    out.insert(out.end(), photo.begin() + 2, photo.end());
    if (!file.preview.empty()) {
        const uint32 offset = uint32(int64(out.size() - mpf_origin) + file.preview_offset_delta);
        for (int i = 0; i < 4; i++)
            out[mpf_origin + 26 + 16 + 8 + size_t(i)] = uint8(offset >> (8 * i));
        out.insert(out.end(), file.preview.begin(), file.preview.end());
    }
    return out;
}

const rgb_color kRed = make_color(230, 20, 20);
const rgb_color kBlue = make_color(20, 20, 230);
const rgb_color kGreen = make_color(20, 200, 20);
const rgb_color kGrey = make_color(128, 128, 128);

bool Near(rgb_color a, rgb_color b)
{
    return std::abs(a.red - b.red) < 40 && std::abs(a.green - b.green) < 40 && std::abs(a.blue - b.blue) < 40;
}

std::unique_ptr<BBitmap> Preview(const std::vector<uint8>& file, int32 box)
{
    std::unique_ptr<BBitmap> bitmap;
    if (DecodeEmbeddedPreview(file.data(), file.size(), box, box, &bitmap) != B_OK)
        return nullptr;
    return bitmap;
}

// The colour at a fraction of the stored pixels' width and height.
rgb_color At(const BBitmap& bitmap, double u, double v)
{
    return PixelAt(bitmap, int32(u * (bitmap.StoredWidth() - 1)), int32(v * (bitmap.StoredHeight() - 1)));
}

} // namespace

// The smallest picture that covers the box serves it, with the photo's bounds and at most the box's pixels;
// none serves a box larger than both.
TEST(EmbeddedPreviewTest, ChoosesTheSmallestPictureThatCoversTheBox)
{
    const std::vector<uint8> photo = EncodeHalves(2000, 1500, kGrey, kGrey);
    CameraFile camera;
    camera.thumbnail = EncodeHalves(160, 120, kRed, kRed);
    camera.preview = EncodeHalves(800, 600, kGreen, kGreen);
    const std::vector<uint8> file = Assemble(photo, camera);

    struct Case {
        int32 box;
        bool found;
        rgb_color colour;
    };
    for (const Case& c : {Case{96, true, kRed}, Case{160, true, kRed}, Case{161, true, kGreen},
                          Case{512, true, kGreen}, Case{801, false, kGrey}}) {
        SCOPED_TRACE(c.box);
        std::unique_ptr<BBitmap> bitmap = Preview(file, c.box);
        ASSERT_EQ(bitmap != nullptr, c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(BitmapWidth(*bitmap), 2000);
        EXPECT_EQ(BitmapHeight(*bitmap), 1500);
        // At the DCT scale that covers the box, under twice its size.
        EXPECT_LT(bitmap->StoredWidth(), 2 * (c.box + 1));
        EXPECT_TRUE(Near(At(*bitmap, 0.5, 0.5), c.colour));
    }
}

// The picture is turned as the photo is: by the photo's orientation when it carries none of its own, by its
// own when that is the photo's; one turned otherwise than the photo is refused.
TEST(EmbeddedPreviewTest, TurnsThePictureAsThePhoto)
{
    const std::vector<uint8> photo = EncodeHalves(800, 600, kGrey, kGrey);
    struct Case {
        int photo_orientation;
        int picture_orientation;
        bool found;
        int32 width, height;
        rgb_color top_left;
    };
    // Left red, right blue as stored. 6 turns it a quarter clockwise: the left half goes to the top; 3 half
    // a turn: the left half goes right.
    for (const Case& c : {Case{0, 0, true, 800, 600, kRed}, Case{6, 0, true, 600, 800, kRed},
                          Case{3, 0, true, 800, 600, kBlue}, Case{8, 0, true, 600, 800, kBlue},
                          Case{6, 6, true, 600, 800, kRed}, Case{6, 3, false, 0, 0, kGrey}}) {
        SCOPED_TRACE(testing::Message() << c.photo_orientation << " " << c.picture_orientation);
        CameraFile camera;
        camera.orientation = c.photo_orientation;
        camera.preview = EncodeHalves(320, 240, kRed, kBlue, c.picture_orientation);
        std::unique_ptr<BBitmap> bitmap = Preview(Assemble(photo, camera), 200);
        ASSERT_EQ(bitmap != nullptr, c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(BitmapWidth(*bitmap), c.width);
        EXPECT_EQ(BitmapHeight(*bitmap), c.height);
        EXPECT_EQ(bitmap->StoredWidth() > bitmap->StoredHeight(), c.width > c.height);
        EXPECT_TRUE(Near(At(*bitmap, 0.1, 0.1), c.top_left));
        EXPECT_FALSE(Near(At(*bitmap, 0.9, 0.9), c.top_left));
    }
}

// Every way a thumbnail can be unfit or lie: each is passed over without a crash, and the file's sound MPF
// preview still serves the box where it has one.
TEST(EmbeddedPreviewTest, PassesOverDamagedAndHostilePictures)
{
    const std::vector<uint8> photo = EncodeHalves(640, 480, kGrey, kGrey);
    const std::vector<uint8> thumbnail = EncodeHalves(160, 120, kRed, kRed);
    // The thumbnail's frame header says 320 x 240 over 160 x 120's data.
    std::vector<uint8> size_lie = thumbnail;
    for (size_t i = 2; i + 8 < size_lie.size(); i++) {
        if (size_lie[i] == 0xff && size_lie[i + 1] == 0xc0) {
            size_lie[i + 5] = 0;
            size_lie[i + 6] = 240;
            size_lie[i + 7] = 320 >> 8;
            size_lie[i + 8] = 320 & 0xff;
            break;
        }
    }
    std::vector<uint8> not_jpeg(thumbnail.size(), 0x5a);
    not_jpeg[not_jpeg.size() - 2] = 0xff;
    not_jpeg[not_jpeg.size() - 1] = 0xd9;
    // Damaged data inside: the end marker is there but the scan is noise from the middle on.
    std::vector<uint8> damaged = thumbnail;
    for (size_t i = damaged.size() / 2; i + 2 < damaged.size(); i++)
        damaged[i] = uint8(i * 131);

    struct Case {
        const char* name;
        std::function<void(CameraFile*)> change;
    };
    const Case cases[] = {
        {"length past the segment", [](CameraFile* c) { c->thumbnail_length_delta = 70000; }},
        {"length cut short", [](CameraFile* c) { c->thumbnail_length_delta = -200; }},
        {"offset past the segment", [](CameraFile* c) { c->thumbnail_offset_delta = 1 << 30; }},
        {"offset into the directory", [](CameraFile* c) { c->thumbnail_offset_delta = -30; }},
        {"empty directory", [](CameraFile* c) { c->second_ifd_count = 0; }},
        {"directory past the payload", [](CameraFile* c) { c->second_ifd_offset = 0xfffffff0; }},
        {"directory on the first", [](CameraFile* c) { c->second_ifd_offset = 8; }},
        {"not a JPEG", [&](CameraFile* c) { c->thumbnail = not_jpeg; }},
        {"size lie", [&](CameraFile* c) { c->thumbnail = size_lie; }},
        {"damaged scan", [&](CameraFile* c) { c->thumbnail = damaged; }},
        {"larger than the photo", [](CameraFile* c) { c->thumbnail = EncodeHalves(800, 600, kRed, kRed); }},
        {"letterboxed", [](CameraFile* c) { c->thumbnail = EncodeHalves(160, 90, kRed, kRed); }},
        {"2.5% off the shape", [](CameraFile* c) { c->thumbnail = EncodeHalves(164, 120, kRed, kRed); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraFile camera;
        camera.thumbnail = thumbnail;
        c.change(&camera);
        const std::vector<uint8> alone = Assemble(photo, camera);
        EXPECT_EQ(Preview(alone, 128), nullptr);
        camera.preview = EncodeHalves(400, 300, kGreen, kGreen);
        std::unique_ptr<BBitmap> bitmap = Preview(Assemble(photo, camera), 128);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_TRUE(Near(At(*bitmap, 0.5, 0.5), kGreen));
        // Every prefix of the file: the pictures it names are checked against the bytes there are.
        for (size_t size = 0; size < alone.size(); size += 97) {
            std::unique_ptr<BBitmap> cut;
            (void)DecodeEmbeddedPreview(alone.data(), size, 128, 128, &cut);
        }
    }
    // Within 2% of the shape is the shape: rounding a photo's sides to a thumbnail's does that.
    CameraFile close;
    close.thumbnail = EncodeHalves(162, 120, kRed, kRed);
    EXPECT_NE(Preview(Assemble(photo, close), 128), nullptr);

    // MPF's own lies: a preview past the end, an offset into the photo, an entry table past the payload.
    for (auto change : std::vector<std::function<void(CameraFile*)>>{
             [](CameraFile* c) { c->preview_offset_delta = 1 << 20; },
             [](CameraFile* c) { c->preview_offset_delta = -5000; },
             [](CameraFile* c) { c->mp_entry_count = 16 * 4096; }}) {
        CameraFile camera;
        camera.preview = EncodeHalves(400, 300, kGreen, kGreen);
        change(&camera);
        SCOPED_TRACE(camera.preview_offset_delta);
        EXPECT_EQ(Preview(Assemble(photo, camera), 128), nullptr);
    }
}

// A planted thumbnail of another picture shows first, but the photo's thumbnail and its cache entry are the
// photo's own, also when the preview was asked for first. Through the file entry point, with the thumbnail
// written by exiftool as photo tools write it.
TEST(EmbeddedPreviewTest, PlantedThumbnailNeverReachesTheCache)
{
    TempDir dir;
    const std::string photo_path = dir.Path("photo.jpg");
    const std::string thumb_path = dir.Path("thumb.jpg");
    WriteBytes(photo_path, EncodeHalves(1200, 900, kBlue, kBlue, 6));
    WriteBytes(thumb_path, EncodeHalves(160, 120, kRed, kRed));
    const std::string command = "exiftool -q -q -overwrite_original '-ThumbnailImage<=" + thumb_path + "' '"
                                + photo_path + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "exiftool (libimage-exiftool-perl) is needed";

    const int64 decodes = TranslatorDecodeCount();
    std::unique_ptr<BBitmap> preview(
        BTranslationUtils::GetEmbeddedThumbnailBitmap(photo_path.c_str(), 128, 128));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(TranslatorDecodeCount(), decodes);
    EXPECT_EQ(BitmapWidth(*preview), 900);
    EXPECT_EQ(BitmapHeight(*preview), 1200);
    EXPECT_TRUE(Near(At(*preview, 0.5, 0.5), kRed));

    // Nothing in the cache yet, so a caller would show the embedded picture.
    EXPECT_EQ(BTranslationUtils::GetCachedThumbnailBitmap(photo_path.c_str(), 128, 128), nullptr);
    for (int visit = 0; visit < 2; visit++) { // decoded, then read from the cache
        SCOPED_TRACE(visit);
        std::unique_ptr<BBitmap> real(BTranslationUtils::GetThumbnailBitmap(photo_path.c_str(), 128, 128));
        ASSERT_NE(real, nullptr);
        EXPECT_EQ(BitmapWidth(*real), 900);
        EXPECT_TRUE(Near(At(*real, 0.5, 0.5), kBlue));
    }
    // The cache alone now gives the photo's own thumbnail, without a decode.
    std::unique_ptr<BBitmap> cached(
        BTranslationUtils::GetCachedThumbnailBitmap(photo_path.c_str(), 128, 128));
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(BitmapHeight(*cached), 1200);
    EXPECT_TRUE(Near(At(*cached, 0.5, 0.5), kBlue));
    EXPECT_EQ(TranslatorDecodeCount(), decodes + 1);

    // A box larger than the thumbnail, a file that is not there, a folder: nothing.
    EXPECT_EQ(BTranslationUtils::GetEmbeddedThumbnailBitmap(photo_path.c_str(), 256, 256), nullptr);
    EXPECT_EQ(BTranslationUtils::GetEmbeddedThumbnailBitmap((dir.Path("none.jpg")).c_str(), 128, 128),
              nullptr);
    EXPECT_EQ(BTranslationUtils::GetEmbeddedThumbnailBitmap(dir.Path("").c_str(), 128, 128), nullptr);
}

// An MPF preview after the photo's data, past the part of the file read at first, is read on its own.
TEST(EmbeddedPreviewTest, ReadsAPreviewFarIntoTheFile)
{
    TempDir dir;
    const std::string path = dir.Path("camera.jpg");
    CameraFile camera;
    camera.thumbnail = EncodeHalves(160, 120, kRed, kRed);
    camera.preview = EncodeHalves(1024, 768, kGreen, kGreen);
    const std::vector<uint8> photo = EncodeJpeg(2048, 1536, 0); // detail enough to pass the first 256 KiB
    const std::vector<uint8> file = Assemble(photo, camera);
    ASSERT_GT(file.size() - camera.preview.size(), size_t(256 * 1024));
    WriteBytes(path, file);
    std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetEmbeddedThumbnailBitmap(path.c_str(), 400, 400));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(BitmapWidth(*bitmap), 2048);
    EXPECT_TRUE(Near(At(*bitmap, 0.5, 0.5), kGreen));
}
