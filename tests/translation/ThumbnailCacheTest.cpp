// The shared thumbnail cache behind GetThumbnailBitmap: entries named and keyed as the file manager names
// and reads them, read back instead of decoding, and ignored and replaced when stale or damaged. Every test
// has a temporary XDG_CACHE_HOME of its own.

#include "platform/translation/ThumbnailCache.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/Reduce.h"
#include "platform/translation/TranslationUtils.h"
#include "platform/translation/Translator.h"

#include "PhotoFiles.h"
#include "TestSupport.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// What a cache PNG holds, read with libpng directly.
struct PngFile {
    int32 width = 0;
    int32 height = 0;
    bool alpha = false;
    std::map<std::string, std::string> keys;
    std::vector<uint8> pixels; // rows of R, G, B (and A), packed
};

} // namespace

static bool ReadPngFile(const std::string& path, PngFile* out)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    out->width = int32(png_get_image_width(png, info));
    out->height = int32(png_get_image_height(png, info));
    out->alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0;
    const size_t row_bytes = png_get_rowbytes(png, info);
    png_bytepp rows = png_get_rows(png, info);
    out->pixels.clear();
    for (int32 y = 0; rows != nullptr && y < out->height; y++)
        out->pixels.insert(out->pixels.end(), rows[y], rows[y] + row_bytes);
    png_textp text = nullptr;
    const int count = png_get_text(png, info, &text, nullptr);
    for (int i = 0; i < count; i++)
        out->keys[text[i].key] = text[i].text;
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
    return true;
}

// Writes the PNG from rows of R, G, B, row_step bytes apart (0: the one row every time); holds nothing
// with a destructor, since libpng's errors jump back here.
static bool EncodeRgbPng(FILE* file, int32 width, int32 height, png_textp text, int text_count,
                         const uint8* rows, size_t row_step)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_text(png, info, text, text_count);
    png_write_info(png, info);
    for (int32 y = 0; y < height; y++)
        png_write_row(png, rows + size_t(y) * row_step);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// An opaque width x height PNG with the given text keys, as another program might write one: grey, or the
// given rows of R, G, B.
static bool WritePngFile(const std::string& path, int32 width, int32 height,
                         const std::vector<std::pair<std::string, std::string>>& keys,
                         const std::vector<uint8>& rgb = {})
{
    std::vector<png_text> text(keys.size());
    for (size_t i = 0; i < keys.size(); i++) {
        text[i] = png_text{};
        text[i].compression = PNG_TEXT_COMPRESSION_NONE;
        text[i].key = const_cast<char*>(keys[i].first.c_str());
        text[i].text = const_cast<char*>(keys[i].second.c_str());
    }
    const std::vector<uint8> grey(size_t(width) * 3, 128);
    if (!rgb.empty() && rgb.size() != size_t(width) * size_t(height) * 3)
        return false;
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written =
        rgb.empty()
            ? EncodeRgbPng(file, width, height, text.data(), int(text.size()), grey.data(), 0)
            : EncodeRgbPng(file, width, height, text.data(), int(text.size()), rgb.data(), size_t(width) * 3);
    return fclose(file) == 0 && written;
}

namespace {

bool SamePixels(const BBitmap& a, const BBitmap& b)
{
    return a.Bounds() == b.Bounds() && a.ColorSpace() == b.ColorSpace() && a.StoredWidth() == b.StoredWidth()
           && a.StoredHeight() == b.StoredHeight() && a.BitsLength() == b.BitsLength()
           && std::memcmp(a.Bits(), b.Bits(), size_t(a.BitsLength())) == 0;
}

// Every file under folder, recursively, by its path below it.
void ListFiles(const std::string& folder, const std::string& prefix, std::vector<std::string>* files)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (lstat((folder + "/" + name).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            ListFiles(folder + "/" + name, prefix + name + "/", files);
        else
            files->push_back(prefix + name);
    }
    closedir(dir);
}

std::vector<std::string> CacheFiles(const ScopedCacheHome& cache)
{
    std::vector<std::string> files;
    ListFiles(cache.Thumbnails(), "", &files);
    return files;
}

bool MakeDirs(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    const size_t slash = folder.find_last_of('/');
    return errno == ENOENT && slash != std::string::npos && slash > 0 && MakeDirs(folder.substr(0, slash))
           && mkdir(folder.c_str(), 0700) == 0;
}

int Mode(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

void SetMTime(const std::string& path, int64 seconds)
{
    const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The file:// URI and entry name the file manager gives a path, from GLib itself.
std::string GlibUri(const std::string& path)
{
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string result = uri != nullptr ? uri : "";
    g_free(uri);
    return result;
}

std::string GlibEntryName(const std::string& path)
{
    gchar* md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, GlibUri(path).c_str(), -1);
    std::string result = std::string(md5) + ".png";
    g_free(md5);
    return result;
}

std::string RealFolder(const std::string& folder)
{
    char* real = realpath(folder.c_str(), nullptr);
    std::string result = real != nullptr ? real : "";
    free(real);
    return result;
}

std::unique_ptr<BBitmap> Thumbnail(const std::string& path, int32 box = 100)
{
    return std::unique_ptr<BBitmap>(BTranslationUtils::GetThumbnailBitmap(path.c_str(), box, box));
}

// A temporary cache and a folder of pictures; the pictures' mtimes are set well in the past, so that a
// test that touches one sees a different second.
class ThumbnailCacheTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cache.Valid());
        ASSERT_TRUE(pictures.Valid());
    }

    std::string AddPicture(const std::string& name, const std::vector<uint8>& bytes)
    {
        const std::string path = pictures.Path(name);
        WriteBytes(path, bytes);
        SetMTime(path, 1500000000);
        return path;
    }

    std::string EntryFor(const std::string& path, const char* folder = "normal")
    {
        const std::string real = RealFolder(pictures.Path("")) + path.substr(path.find_last_of('/'));
        return cache.Thumbnails() + "/" + folder + "/" + GlibEntryName(real);
    }

    ScopedCacheHome cache;
    TempDir pictures;
};

} // namespace

// The URI is escaped byte for byte as GLib escapes it, and named by its MD5 as the standard's own example.
TEST(ThumbnailCacheNameTest, UriAndNameAsTheDesktopComputesThem)
{
    EXPECT_EQ(Md5Hex("file:///home/jens/photos/me.png"), "c6ee772d9e49320e97ec29a7eb5b1697");
    EXPECT_EQ(FileUri("/home/a b/caf\xc3\xa9 \xff%#?.jpg"),
              "file:///home/a%20b/caf%C3%A9%20%FF%25%23%3F.jpg");
    std::string every_byte = "/";
    for (int c = 1; c < 256; c++)
        every_byte += char(c);
    EXPECT_EQ(FileUri(every_byte), GlibUri(every_byte));
}

// The first lookup decodes and writes the entry the file manager would look for, with its keys and modes;
// the second reads it back: no decode, the same bounds and pixels.
TEST_F(ThumbnailCacheTest, MissWritesTheEntryAndAHitReadsItBack)
{
    struct Case {
        const char* name;
        std::vector<uint8> bytes;
        int32 width, height;
        bool alpha;
        const char* mime;
    };
    const Case cases[] = {
        {"photo with space \xff.jpg", EncodeJpeg(1600, 1200, 0), 1600, 1200, false, "image/jpeg"},
        {"alpha.png", ReadBytes(FixturePath("png_alpha.png")), 0, 0, true, "image/png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = AddPicture(c.name, c.bytes);
        const int64 decodes = TranslatorDecodeCount();
        std::unique_ptr<BBitmap> first = Thumbnail(path);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(TranslatorDecodeCount(), decodes + 1);
        const int32 width = c.width > 0 ? c.width : BitmapWidth(*first);
        const int32 height = c.height > 0 ? c.height : BitmapHeight(*first);

        const std::string entry = EntryFor(path);
        PngFile png;
        ASSERT_TRUE(ReadPngFile(entry, &png)) << entry;
        // The entry has its folder's size; the thumbnail is made from it for the box.
        EXPECT_EQ(std::max(png.width, png.height), std::min<int32>(128, std::max(width, height)));
        EXPECT_LE(first->StoredWidth(), png.width);
        EXPECT_LE(first->StoredHeight(), png.height);
        EXPECT_EQ(png.alpha, c.alpha);
        EXPECT_EQ(png.keys["Thumb::URI"], GlibUri(RealFolder(pictures.Path("")) + "/" + c.name));
        EXPECT_EQ(png.keys["Thumb::MTime"], "1500000000");
        EXPECT_EQ(png.keys["Thumb::Size"], std::to_string(c.bytes.size()));
        EXPECT_EQ(png.keys["Thumb::Image::Width"], std::to_string(width));
        EXPECT_EQ(png.keys["Thumb::Image::Height"], std::to_string(height));
        EXPECT_EQ(png.keys["Thumb::Mimetype"], c.mime);
        EXPECT_EQ(png.keys["Software"], "Pictavo 3.0.0");
        EXPECT_EQ(Mode(cache.Thumbnails()), 0700);
        EXPECT_EQ(Mode(cache.Thumbnails() + "/normal"), 0700);
        EXPECT_EQ(Mode(entry), 0600);

        std::unique_ptr<BBitmap> second = Thumbnail(path);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(TranslatorDecodeCount(), decodes + 1);
        EXPECT_TRUE(SamePixels(*first, *second));
        EXPECT_EQ(second->Bounds(), BRect(0, 0, float(width - 1), float(height - 1)));
        EXPECT_EQ(second->ColorSpace(), c.alpha ? B_RGBA32 : B_RGB32);
    }
    // Only the entries: no temporary file is left behind.
    EXPECT_EQ(CacheFiles(cache).size(), 2u);
}

// The newer formats' entries are typed by what the sniffer found in the file, whatever its name says; a
// camera raw file by its own format, not as raw in general.
TEST_F(ThumbnailCacheTest, EntriesOfTheNewerFormatsAreTypedByContent)
{
    const struct {
        const char* sample;
        const char* name;
        const char* mime;
    } cases[] = {
        {"drawing.svg", "drawing.png", "image/svg+xml"},
        {"photo_with_thumbnail.heic", "phone.jpg", "image/heif"},
        {"alpha.avif", "alpha.heic", "image/avif"},
        {"photo.jxl", "photo.webp", "image/jxl"},
        {"camera.dng", "camera.nef", "image/x-adobe-dng"},
        {"camera_no_preview.dng", "camera.tif", "image/x-adobe-dng"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        const std::string path = AddPicture(c.name, ReadBytes(std::string(PICTAVO_SAMPLES) + "/" + c.sample));
        ASSERT_NE(Thumbnail(path), nullptr);
        PngFile png;
        ASSERT_TRUE(ReadPngFile(EntryFor(path), &png));
        EXPECT_EQ(png.keys["Thumb::Mimetype"], c.mime);
    }
}

// The box picks the size folder that covers it; a box too large for any uses no cache.
TEST_F(ThumbnailCacheTest, TheBoxPicksTheSizeFolder)
{
    const std::string path = AddPicture("photo.jpg", EncodeJpeg(2400, 1800, 0));
    const struct {
        int32 box;
        const char* folder;
        int32 side;
    } cases[] = {{100, "normal", 128}, {200, "large", 256}, {400, "x-large", 512}, {1000, "xx-large", 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        std::unique_ptr<BBitmap> thumbnail = Thumbnail(path, c.box);
        ASSERT_NE(thumbnail, nullptr);
        PngFile png;
        ASSERT_TRUE(ReadPngFile(EntryFor(path, c.folder), &png));
        EXPECT_EQ(png.width, c.side);
        EXPECT_EQ(png.height, c.side * 3 / 4);
        int32 width, height;
        ThumbnailStoreSize(2400, 1800, c.box, c.box, &width, &height);
        EXPECT_EQ(thumbnail->StoredWidth(), width);
        EXPECT_EQ(thumbnail->StoredHeight(), height);
    }
    EXPECT_EQ(CacheFiles(cache).size(), 4u);
    ASSERT_NE(Thumbnail(path, 1100), nullptr);
    EXPECT_EQ(CacheFiles(cache).size(), 4u);
}

// A file touched since its entry was written is decoded again and its entry replaced.
TEST_F(ThumbnailCacheTest, TouchedFileIsDecodedAgain)
{
    const std::string path = AddPicture("photo.jpg", EncodeJpeg(1600, 1200, 0));
    ASSERT_NE(Thumbnail(path), nullptr);
    SetMTime(path, 1600000000);
    const int64 decodes = TranslatorDecodeCount();
    ASSERT_NE(Thumbnail(path), nullptr);
    EXPECT_EQ(TranslatorDecodeCount(), decodes + 1);
    PngFile png;
    ASSERT_TRUE(ReadPngFile(EntryFor(path), &png));
    EXPECT_EQ(png.keys["Thumb::MTime"], "1600000000");
    ASSERT_NE(Thumbnail(path), nullptr);
    EXPECT_EQ(TranslatorDecodeCount(), decodes + 1);
}

// An entry that is not for this file as it is now, or not a whole PNG, is ignored and written anew.
TEST_F(ThumbnailCacheTest, BadEntriesAreIgnoredAndReplaced)
{
    const std::string path = AddPicture("photo.jpg", EncodeJpeg(1600, 1200, 0));
    std::unique_ptr<BBitmap> reference = Thumbnail(path);
    ASSERT_NE(reference, nullptr);
    const std::string entry = EntryFor(path);
    const std::vector<uint8> good = ReadBytes(entry);
    const std::string uri = GlibUri(RealFolder(pictures.Path("")) + "/photo.jpg");
    using Keys = std::vector<std::pair<std::string, std::string>>;
    const Keys size_keys = {{"Thumb::Image::Width", "1600"}, {"Thumb::Image::Height", "1200"}};

    struct Case {
        const char* name;
        Keys keys;             // written as another program's entry when not empty
        size_t keep_bytes = 0; // else the good entry cut to this many bytes
        int flip_at = -1;      // or with this byte changed
    };
    const Case cases[] = {
        {"WrongUri", {{"Thumb::URI", uri + "x"}, {"Thumb::MTime", "1500000000"}}},
        {"OtherMTime", {{"Thumb::URI", uri}, {"Thumb::MTime", "1500000001"}}},
        {"MTimeNotANumber", {{"Thumb::URI", uri}, {"Thumb::MTime", "15e8"}}},
        {"NoMTime", {{"Thumb::URI", uri}}},
        {"NoUri", {{"Thumb::MTime", "1500000000"}}},
        {"CutShort", {}, good.size() / 2},
        {"DamagedImageData", {}, 0, int(good.size()) - 40},
        {"NotAPng", {}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.keys.empty()) {
            Keys keys = c.keys;
            keys.insert(keys.end(), size_keys.begin(), size_keys.end());
            ASSERT_TRUE(WritePngFile(entry, 128, 96, keys));
        } else {
            std::vector<uint8> bad = good;
            if (c.keep_bytes > 0)
                bad.resize(c.keep_bytes);
            if (c.flip_at >= 0)
                bad[size_t(c.flip_at)] ^= 0x55;
            WriteBytes(entry, bad);
        }
        const int64 decodes = TranslatorDecodeCount();
        std::unique_ptr<BBitmap> thumbnail = Thumbnail(path);
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_EQ(TranslatorDecodeCount(), decodes + 1);
        EXPECT_TRUE(SamePixels(*thumbnail, *reference));
        EXPECT_EQ(ReadBytes(entry), good);
    }
    // Replaced in place: no temporary file is left behind.
    EXPECT_EQ(CacheFiles(cache), std::vector<std::string>{entry.substr(cache.Thumbnails().size() + 1)});
}

// Another program's entry: used when it covers the box, its size keys replaced by the file's header when
// they are missing or give the stored rather than the upright size; one too small for the box is not used.
TEST_F(ThumbnailCacheTest, OtherProgramsEntries)
{
    const std::string path = AddPicture("turned.jpg", EncodeJpeg(1600, 1200, 6)); // upright 1200 x 1600
    const std::string entry = EntryFor(path);
    const std::string uri = GlibUri(RealFolder(pictures.Path("")) + "/turned.jpg");
    using Keys = std::vector<std::pair<std::string, std::string>>;
    const Keys required = {{"Thumb::URI", uri}, {"Thumb::MTime", "1500000000"}};
    struct Case {
        const char* name;
        Keys size_keys;
        int32 width, height;
        bool hit;
    };
    const Case cases[] = {
        {"UprightSize", {{"Thumb::Image::Width", "1200"}, {"Thumb::Image::Height", "1600"}}, 96, 128, true},
        {"NoSize", {}, 96, 128, true},
        {"StoredSize", {{"Thumb::Image::Width", "1600"}, {"Thumb::Image::Height", "1200"}}, 96, 128, true},
        {"SizeNotANumber",
         {{"Thumb::Image::Width", "wide"}, {"Thumb::Image::Height", "1600"}},
         96,
         128,
         true},
        {"TooSmallForTheBox", {}, 48, 64, false},
        {"LargerThanTheFolder", {}, 150, 200, false},
        {"TurnedPixels", {}, 128, 96, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)MakeDirs(cache.Thumbnails() + "/normal");
        Keys keys = required;
        keys.insert(keys.end(), c.size_keys.begin(), c.size_keys.end());
        ASSERT_TRUE(WritePngFile(entry, c.width, c.height, keys));
        const int64 decodes = TranslatorDecodeCount();
        std::unique_ptr<BBitmap> thumbnail = Thumbnail(path);
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_EQ(TranslatorDecodeCount(), decodes + (c.hit ? 0 : 1));
        EXPECT_EQ(thumbnail->Bounds(), BRect(0, 0, 1199, 1599));
        if (c.hit) {
            // The entry reduced to the box's store.
            int32 width, height;
            ThumbnailStoreSize(1200, 1600, 100, 100, &width, &height);
            EXPECT_EQ(thumbnail->StoredWidth(), width);
            EXPECT_EQ(thumbnail->StoredHeight(), height);
            EXPECT_EQ(PixelAt(*thumbnail, 5, 5).red, 128); // the grey of the entry
        }
    }
}

// A turned JPEG's entry holds the upright picture and its upright size.
TEST_F(ThumbnailCacheTest, TurnedJpegEntryIsUpright)
{
    const std::string path = AddPicture("turned.jpg", EncodeJpeg(1600, 1200, 6));
    std::unique_ptr<BBitmap> thumbnail = Thumbnail(path);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->Bounds(), BRect(0, 0, 1199, 1599));
    PngFile png;
    ASSERT_TRUE(ReadPngFile(EntryFor(path), &png));
    EXPECT_LT(png.width, png.height);
    EXPECT_EQ(png.keys["Thumb::Image::Width"], "1200");
    EXPECT_EQ(png.keys["Thumb::Image::Height"], "1600");
    std::unique_ptr<BBitmap> again = Thumbnail(path);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(SamePixels(*thumbnail, *again));
}

// Entries have their folder's size whatever box asked: one decode serves every box the folder covers. An
// entry of the earlier sizing (the box's store alone, smaller than the folder's size while the picture is
// larger) is stale: decoded again and replaced by one of the folder's size. A picture smaller than the folder
// keeps its own size and is not stale.
TEST_F(ThumbnailCacheTest, EntriesSmallerThanTheirFolderAreReplaced)
{
    const std::string path = AddPicture("photo.jpg", EncodeJpeg(3000, 2000, 0));
    const std::string uri = GlibUri(RealFolder(pictures.Path("")) + "/photo.jpg");
    const std::vector<std::pair<std::string, std::string>> keys = {{"Thumb::URI", uri},
                                                                   {"Thumb::MTime", "1500000000"},
                                                                   {"Thumb::Image::Width", "3000"},
                                                                   {"Thumb::Image::Height", "2000"}};
    ASSERT_TRUE(MakeDirs(cache.Thumbnails() + "/normal"));
    for (const auto& [width, height] : {std::pair{101, 68}, std::pair{127, 85}}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(WritePngFile(EntryFor(path), width, height, keys));
        const int64 decodes = TranslatorDecodeCount();
        ASSERT_NE(Thumbnail(path, 70), nullptr);
        EXPECT_EQ(TranslatorDecodeCount(), decodes + 1);
        PngFile png;
        ASSERT_TRUE(ReadPngFile(EntryFor(path), &png));
        EXPECT_EQ(png.width, 128);
        EXPECT_EQ(png.height, 85);
        for (int32 box : {70, 100, 120, 128})
            ASSERT_NE(Thumbnail(path, box), nullptr) << box;
        EXPECT_EQ(TranslatorDecodeCount(), decodes + 1);
    }
    const std::string small = AddPicture("small.jpg", EncodeJpeg(90, 60, 0));
    ASSERT_NE(Thumbnail(small, 100), nullptr);
    const int64 decodes = TranslatorDecodeCount();
    ASSERT_NE(Thumbnail(small, 100), nullptr);
    EXPECT_EQ(TranslatorDecodeCount(), decodes);
}

// A folder the file manager showed with large previews only: its large entry serves the normal box, with
// no decode and nothing written to normal; a stale one in large does not.
TEST_F(ThumbnailCacheTest, LargerFoldersServeSmallerBoxes)
{
    const std::string path = AddPicture("photo.jpg", EncodeJpeg(1600, 1200, 0));
    const std::string uri = GlibUri(RealFolder(pictures.Path("")) + "/photo.jpg");
    ASSERT_TRUE(MakeDirs(cache.Thumbnails() + "/large"));
    ASSERT_TRUE(WritePngFile(EntryFor(path, "large"), 256, 192,
                             {{"Thumb::URI", uri}, {"Thumb::MTime", "1500000000"}}));
    const int64 decodes = TranslatorDecodeCount();
    std::unique_ptr<BBitmap> thumbnail = Thumbnail(path, 100);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(TranslatorDecodeCount(), decodes);
    EXPECT_EQ(thumbnail->Bounds(), BRect(0, 0, 1599, 1199));
    int32 width, height;
    ThumbnailStoreSize(1600, 1200, 100, 100, &width, &height);
    EXPECT_EQ(thumbnail->StoredWidth(), width);     // the box's store, made from the large entry
    EXPECT_TRUE(ReadBytes(EntryFor(path)).empty()); // nothing in normal

    SetMTime(path, 1600000000); // the large entry is stale now
    ASSERT_NE(Thumbnail(path, 100), nullptr);
    EXPECT_EQ(TranslatorDecodeCount(), decodes + 1);
    EXPECT_FALSE(ReadBytes(EntryFor(path)).empty()); // the new entry went to normal
}

// Links: a linked folder is the folder itself; a linked picture is an entry of its own, as listed.
TEST_F(ThumbnailCacheTest, FolderLinksAreResolvedLeafLinksAreNot)
{
    const std::string path = AddPicture("photo.jpg", EncodeJpeg(1600, 1200, 0));
    ASSERT_EQ(mkdir(pictures.Path("sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink(pictures.Path("").c_str(), pictures.Path("sub/folder").c_str()), 0);
    ASSERT_EQ(symlink(path.c_str(), pictures.Path("link.jpg").c_str()), 0);
    ASSERT_NE(Thumbnail(pictures.Path("sub/folder/photo.jpg")), nullptr);
    EXPECT_TRUE(ReadBytes(EntryFor(path)).size() > 0);
    EXPECT_EQ(CacheFiles(cache).size(), 1u);
    ASSERT_NE(Thumbnail(pictures.Path("link.jpg")), nullptr);
    EXPECT_TRUE(ReadBytes(EntryFor(pictures.Path("link.jpg"))).size() > 0);
    EXPECT_EQ(CacheFiles(cache).size(), 2u);

    // The link turned to another folder between two lookups through it, then replaced by a folder of its
    // own: each time the entry is the picture's that is there now, under the name of where it really is.
    ASSERT_EQ(mkdir(pictures.Path("other").c_str(), 0700), 0);
    WriteBytes(pictures.Path("other/photo.jpg"), EncodeJpeg(800, 600, 0));
    ASSERT_NE(Thumbnail(pictures.Path("sub/folder/photo.jpg")), nullptr); // the first photo's, read back
    ASSERT_EQ(unlink(pictures.Path("sub/folder").c_str()), 0);
    ASSERT_EQ(symlink(pictures.Path("other").c_str(), pictures.Path("sub/folder").c_str()), 0);
    std::unique_ptr<BBitmap> other = Thumbnail(pictures.Path("sub/folder/photo.jpg"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Bounds(), BRect(0, 0, 799, 599));
    const std::string other_entry =
        cache.Thumbnails() + "/normal/" + GlibEntryName(RealFolder(pictures.Path("other")) + "/photo.jpg");
    EXPECT_TRUE(ReadBytes(other_entry).size() > 0);
    EXPECT_EQ(CacheFiles(cache).size(), 3u);
    ASSERT_NE(Thumbnail(pictures.Path("sub/folder/photo.jpg")), nullptr); // the other photo's, read back
    ASSERT_EQ(unlink(pictures.Path("sub/folder").c_str()), 0);
    ASSERT_EQ(mkdir(pictures.Path("sub/folder").c_str(), 0700), 0);
    WriteBytes(pictures.Path("sub/folder/photo.jpg"), EncodeJpeg(400, 300, 0));
    std::unique_ptr<BBitmap> real = Thumbnail(pictures.Path("sub/folder/photo.jpg"));
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->Bounds(), BRect(0, 0, 399, 299));
    EXPECT_TRUE(ReadBytes(cache.Thumbnails() + "/normal/"
                          + GlibEntryName(RealFolder(pictures.Path("sub/folder")) + "/photo.jpg"))
                    .size()
                > 0);
    EXPECT_EQ(CacheFiles(cache).size(), 4u);
}

// A file a translator claims but cannot decode is recorded as failed and not tried again until it changes.
TEST_F(ThumbnailCacheTest, DamagedPictureGetsAFailureRecord)
{
    std::vector<uint8> damaged = {0xff, 0xd8, 0xff, 0xe0, 0, 2};
    damaged.resize(400, 0x5a);
    const std::string path = AddPicture("damaged.jpg", damaged);
    const int64 decodes = TranslatorDecodeCount();
    EXPECT_EQ(Thumbnail(path), nullptr);
    EXPECT_EQ(TranslatorDecodeCount(), decodes + 1);
    const std::string record = cache.Thumbnails() + "/fail/pictavo-3.0.0/"
                               + GlibEntryName(RealFolder(pictures.Path("")) + "/damaged.jpg");
    PngFile png;
    ASSERT_TRUE(ReadPngFile(record, &png));
    EXPECT_EQ(png.keys["Thumb::URI"], GlibUri(RealFolder(pictures.Path("")) + "/damaged.jpg"));
    EXPECT_EQ(png.keys["Thumb::MTime"], "1500000000");
    EXPECT_EQ(Mode(record), 0600);
    EXPECT_EQ(Mode(cache.Thumbnails() + "/fail/pictavo-3.0.0"), 0700);

    EXPECT_EQ(Thumbnail(path), nullptr);
    EXPECT_EQ(TranslatorDecodeCount(), decodes + 1);
    SetMTime(path, 1600000000);
    EXPECT_EQ(Thumbnail(path), nullptr);
    EXPECT_EQ(TranslatorDecodeCount(), decodes + 2);

    // Mended, it is decoded and its record goes.
    WriteBytes(path, EncodeJpeg(800, 600, 0));
    SetMTime(path, 1700000000);
    ASSERT_NE(Thumbnail(path), nullptr);
    EXPECT_EQ(Mode(record), -1);
}

// What no translator reads leaves nothing in the cache: text, an empty file, a folder, a FIFO, a missing
// file.
TEST_F(ThumbnailCacheTest, NoEntriesForWhatIsNoPicture)
{
    const std::string text = AddPicture("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    const std::string empty = AddPicture("empty.jpg", {});
    ASSERT_EQ(mkdir(pictures.Path("folder.jpg").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(pictures.Path("pipe.jpg").c_str(), 0600), 0);
    for (const std::string& path : {text, empty, pictures.Path("folder.jpg"), pictures.Path("pipe.jpg"),
                                    pictures.Path("missing.jpg")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Thumbnail(path), nullptr);
        EXPECT_EQ(Thumbnail(path), nullptr);
    }
    EXPECT_TRUE(CacheFiles(cache).empty());
}

// Pictures inside the cache are shown but not thumbnailed into it.
TEST_F(ThumbnailCacheTest, NoEntriesForFilesInsideTheCache)
{
    ASSERT_TRUE(MakeDirs(cache.Thumbnails() + "/mine"));
    const std::string path = cache.Thumbnails() + "/mine/photo.jpg";
    WriteBytes(path, EncodeJpeg(1600, 1200, 0));
    ASSERT_NE(Thumbnail(path), nullptr);
    EXPECT_EQ(CacheFiles(cache), std::vector<std::string>{"mine/photo.jpg"});
}

// A cache that cannot be written still gives thumbnails, silently and without entries.
TEST_F(ThumbnailCacheTest, UnwritableCacheGivesThumbnailsWithoutEntries)
{
    const std::string path = AddPicture("photo.jpg", EncodeJpeg(1600, 1200, 0));
    {
        // The cache home is a file: no folder can be made in it.
        ASSERT_TRUE(MakeDirs(cache.Home().substr(0, cache.Home().rfind('/'))));
        WriteBytes(cache.Home(), {'x'});
        std::unique_ptr<BBitmap> thumbnail = Thumbnail(path);
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_TRUE(thumbnail->IsReduced());
        ASSERT_EQ(unlink(cache.Home().c_str()), 0);
    }
    ASSERT_TRUE(MakeDirs(cache.Thumbnails() + "/normal"));
    ASSERT_EQ(chmod((cache.Thumbnails() + "/normal").c_str(), 0500), 0);
    if (access((cache.Thumbnails() + "/normal").c_str(), W_OK) == 0) {
        (void)chmod((cache.Thumbnails() + "/normal").c_str(), 0700);
        GTEST_SKIP() << "permissions do not stop this user's writes (root)";
    }
    std::unique_ptr<BBitmap> thumbnail = Thumbnail(path);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_TRUE(CacheFiles(cache).empty());
    (void)chmod((cache.Thumbnails() + "/normal").c_str(), 0700);
}

// Several threads look up the same pictures at once, misses and hits mixed: every thread gets the pixels one
// thread alone gets, and the entries end up whole. Run under ThreadSanitizer.
TEST_F(ThumbnailCacheTest, ConcurrentLookupsOfTheSameFiles)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 4; i++)
        paths.push_back(
            AddPicture("photo" + std::to_string(i) + ".jpg", EncodeJpeg(1200 + 100 * i, 900, i * 2)));
    paths.push_back(AddPicture("alpha.png", ReadBytes(FixturePath("png_alpha.png"))));
    std::vector<std::unique_ptr<BBitmap>> reference;
    {
        ScopedCacheHome elsewhere; // the serial decodes write to another cache
        for (const std::string& path : paths) {
            reference.push_back(Thumbnail(path));
            ASSERT_NE(reference.back(), nullptr);
        }
    }
    std::atomic<int> mismatches{0};
    auto work = [&](int first) {
        for (int round = 0; round < 3; round++) {
            for (size_t i = 0; i < paths.size(); i++) {
                const size_t f = (i + size_t(first)) % paths.size();
                std::unique_ptr<BBitmap> thumbnail = Thumbnail(paths[f]);
                if (thumbnail == nullptr || !SamePixels(*thumbnail, *reference[f]))
                    mismatches++;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; t++)
        threads.emplace_back(work, t % 2);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(CacheFiles(cache).size(), paths.size());
    for (const std::string& path : paths) {
        PngFile png;
        EXPECT_TRUE(ReadPngFile(EntryFor(path), &png)) << path;
    }
}

// The standard's sizes, read back from the entries' PNG headers: each folder's square fits the picture, its
// longer side the square's, landscape and portrait alike; a picture smaller than the square is stored at its
// own size. The thumbnail itself is the box's store, and a second visit decodes nothing.
TEST_F(ThumbnailCacheTest, EntriesHaveTheStandardsSizes)
{
    const struct {
        int32 box;
        const char* folder;
        int32 width, height;             // the picture
        int32 entry_width, entry_height; // its entry
    } cases[] = {
        {100, "normal", 3000, 2000, 128, 85},      {100, "normal", 2000, 3000, 85, 128},
        {100, "normal", 120, 90, 120, 90},         {100, "normal", 90, 120, 90, 120},
        {200, "large", 3000, 2000, 256, 171},      {200, "large", 2000, 3000, 171, 256},
        {200, "large", 250, 100, 250, 100},        {200, "large", 100, 250, 100, 250},
        {400, "x-large", 3000, 2000, 512, 341},    {400, "x-large", 2000, 3000, 341, 512},
        {400, "x-large", 500, 300, 500, 300},      {400, "x-large", 300, 500, 300, 500},
        {1000, "xx-large", 3000, 2000, 1024, 683}, {1000, "xx-large", 2000, 3000, 683, 1024},
        {1000, "xx-large", 1000, 700, 1000, 700},  {1000, "xx-large", 700, 1000, 700, 1000},
    };
    for (const auto& c : cases) {
        const std::string name =
            std::to_string(c.box) + "-" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".jpg";
        SCOPED_TRACE(name);
        const std::string path = AddPicture(name, EncodeJpeg(c.width, c.height, 0));
        const int64 decodes = TranslatorDecodeCount();
        std::unique_ptr<BBitmap> thumbnail = Thumbnail(path, c.box);
        ASSERT_NE(thumbnail, nullptr);
        PngFile png;
        ASSERT_TRUE(ReadPngFile(EntryFor(path, c.folder), &png));
        EXPECT_EQ(png.width, c.entry_width);
        EXPECT_EQ(png.height, c.entry_height);
        int32 width, height;
        ThumbnailStoreSize(c.width, c.height, c.box, c.box, &width, &height);
        EXPECT_EQ(thumbnail->StoredWidth(), std::min(width, c.entry_width));
        EXPECT_EQ(thumbnail->StoredHeight(), std::min(height, c.entry_height));
        ASSERT_NE(Thumbnail(path, c.box), nullptr);
        EXPECT_EQ(TranslatorDecodeCount(), decodes + 1);
    }
}

namespace {

// The exact area average of an R, G, B (and A, which is ignored) picture at out_width x out_height, in
// doubles: each output pixel the mean of the input it covers, weighted by the part covered. Written apart
// from the kit's reduction, as the reference it must meet.
std::vector<double> ExactAverage(const std::vector<uint8>& in, int32 width, int32 height, int channels,
                                 int32 out_width, int32 out_height)
{
    std::vector<double> out(size_t(out_width) * size_t(out_height) * 3);
    const double sx = double(width) / out_width, sy = double(height) / out_height;
    for (int32 y = 0; y < out_height; y++) {
        for (int32 x = 0; x < out_width; x++) {
            double sum[3] = {0, 0, 0}, total = 0;
            for (int32 py = int32(y * sy); py < std::min(height, int32(std::ceil((y + 1) * sy))); py++) {
                const double wy = std::min((y + 1) * sy, py + 1.0) - std::max(y * sy, double(py));
                for (int32 px = int32(x * sx); px < std::min(width, int32(std::ceil((x + 1) * sx))); px++) {
                    const double w = wy * (std::min((x + 1) * sx, px + 1.0) - std::max(x * sx, double(px)));
                    for (int c = 0; c < 3; c++)
                        sum[c] +=
                            w * in[(size_t(py) * size_t(width) + size_t(px)) * size_t(channels) + size_t(c)];
                    total += w;
                }
            }
            for (int c = 0; c < 3; c++)
                out[(size_t(y) * size_t(out_width) + size_t(x)) * 3 + size_t(c)] = sum[c] / total;
        }
    }
    return out;
}

// The largest difference, in levels, between a B_RGB32 thumbnail's stored pixels and the reference.
double LargestDifference(const BBitmap& thumbnail, const std::vector<double>& reference)
{
    double largest = 0;
    const auto* bits = static_cast<const uint8*>(thumbnail.Bits());
    for (int32 y = 0; y < thumbnail.StoredHeight(); y++) {
        for (int32 x = 0; x < thumbnail.StoredWidth(); x++) {
            const uint8* p = bits + size_t(y) * size_t(thumbnail.BytesPerRow()) + size_t(x) * 4;
            const double* r = &reference[(size_t(y) * size_t(thumbnail.StoredWidth()) + size_t(x)) * 3];
            for (int c = 0; c < 3; c++) // the bitmap's B, G, R against R, G, B
                largest = std::max(largest, std::abs(p[2 - c] - r[c]));
        }
    }
    return largest;
}

} // namespace

// The box's thumbnail is the exact area average of the entry, on a miss (the entry just written) and on a hit
// (an entry of fine detail planted in the cache) alike, for boxes of several sizes below the folder's.
TEST_F(ThumbnailCacheTest, TheBoxsThumbnailIsTheEntryAveraged)
{
    const std::string path = AddPicture("photo.jpg", EncodeJpeg(1600, 1200, 0));
    const std::string uri = GlibUri(RealFolder(pictures.Path("")) + "/photo.jpg");
    for (int32 box : {100, 77, 64}) {
        SCOPED_TRACE(box);
        ASSERT_TRUE(unlink(EntryFor(path).c_str()) == 0 || errno == ENOENT);
        const int64 decodes = TranslatorDecodeCount();
        std::unique_ptr<BBitmap> missed = Thumbnail(path, box);
        ASSERT_NE(missed, nullptr);
        EXPECT_EQ(TranslatorDecodeCount(), decodes + 1);
        PngFile written;
        ASSERT_TRUE(ReadPngFile(EntryFor(path), &written));
        ASSERT_EQ(written.width, 128);
        ASSERT_EQ(written.height, 96);
        int32 width, height;
        ThumbnailStoreSize(1600, 1200, box, box, &width, &height);
        ASSERT_EQ(missed->StoredWidth(), width);
        ASSERT_EQ(missed->StoredHeight(), height);
        EXPECT_LE(LargestDifference(*missed, ExactAverage(written.pixels, 128, 96, 3, width, height)), 1.0);

        std::vector<uint8> planted(128 * 96 * 3);
        for (size_t i = 0; i < planted.size(); i++) // a checkerboard of single pixels, in every channel
            planted[i] = uint8((i / 3 + i / 3 / 128) % 2 == 0 ? 240 : 10 + 30 * (i % 3));
        ASSERT_TRUE(WritePngFile(EntryFor(path), 128, 96,
                                 {{"Thumb::URI", uri},
                                  {"Thumb::MTime", "1500000000"},
                                  {"Thumb::Image::Width", "1600"},
                                  {"Thumb::Image::Height", "1200"}},
                                 planted));
        std::unique_ptr<BBitmap> hit = Thumbnail(path, box);
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(TranslatorDecodeCount(), decodes + 1);
        ASSERT_EQ(hit->StoredWidth(), width);
        ASSERT_EQ(hit->StoredHeight(), height);
        EXPECT_LE(LargestDifference(*hit, ExactAverage(planted, 128, 96, 3, width, height)), 1.0);
    }
}

namespace {

uid_t Owner(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
}

} // namespace

// The cache's own folders and entries, left too open (by hand, another program, a loose umask), lose the
// bits of group and others and are used: the standard's 0700 and 0600.
TEST_F(ThumbnailCacheTest, OpenFoldersAndEntriesOfOursAreRepaired)
{
    const std::string path = AddPicture("photo.jpg", EncodeJpeg(1600, 1200, 0));
    std::vector<uint8> damaged = {0xff, 0xd8, 0xff, 0xe0, 0, 2};
    damaged.resize(400, 0x5a);
    const std::string broken = AddPicture("damaged.jpg", damaged);
    ASSERT_NE(Thumbnail(path), nullptr);
    ASSERT_EQ(Thumbnail(broken), nullptr);
    const std::string fail = cache.Thumbnails() + "/fail/pictavo-3.0.0";
    const std::string record = fail + "/" + GlibEntryName(RealFolder(pictures.Path("")) + "/damaged.jpg");
    const std::vector<std::pair<std::string, int>> modes = {{cache.Thumbnails(), 0777},
                                                            {cache.Thumbnails() + "/normal", 0777},
                                                            {EntryFor(path), 0666},
                                                            {cache.Thumbnails() + "/fail", 0775},
                                                            {fail, 0777},
                                                            {record, 0644}};
    for (const auto& [file, mode] : modes)
        ASSERT_EQ(chmod(file.c_str(), mode_t(mode)), 0) << file;

    const int64 decodes = TranslatorDecodeCount();
    ASSERT_NE(Thumbnail(path), nullptr);
    EXPECT_EQ(Thumbnail(broken), nullptr);
    EXPECT_EQ(TranslatorDecodeCount(), decodes); // both read from the cache
    for (const auto& [file, mode] : modes) {
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(Mode(file), S_ISDIR(st.st_mode) ? 0700 : 0600) << file;
    }
}

// What another user owns is not trusted: their entry in our folder, their size folder, their cache root,
// each left open to everyone. Their entry is not read (the picture is decoded and shown) and nothing is
// written into their folders; in our own folder our entry replaces theirs.
TEST_F(ThumbnailCacheTest, WhatAnotherUserOwnsIsNotUsed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making files that another user owns takes root";
    constexpr uid_t kOther = 65534;
    const std::string path = AddPicture("photo.jpg", EncodeJpeg(1600, 1200, 0));
    const std::string uri = GlibUri(RealFolder(pictures.Path("")) + "/photo.jpg");
    enum class Theirs { Entry, SizeFolder, Root };
    for (Theirs theirs : {Theirs::Entry, Theirs::SizeFolder, Theirs::Root}) {
        SCOPED_TRACE(int(theirs));
        ScopedCacheHome fresh;
        ASSERT_TRUE(MakeDirs(fresh.Thumbnails() + "/normal"));
        const std::string entry =
            fresh.Thumbnails() + "/normal/" + GlibEntryName(RealFolder(pictures.Path("")) + "/photo.jpg");
        ASSERT_TRUE(WritePngFile(entry, 128, 96, {{"Thumb::URI", uri}, {"Thumb::MTime", "1500000000"}}));
        const std::string given = theirs == Theirs::Entry        ? entry
                                  : theirs == Theirs::SizeFolder ? fresh.Thumbnails() + "/normal"
                                                                 : fresh.Thumbnails();
        ASSERT_EQ(chown(entry.c_str(), kOther, kOther), 0);
        ASSERT_EQ(chown(given.c_str(), kOther, kOther), 0);
        ASSERT_EQ(chmod(given.c_str(), theirs == Theirs::Entry ? 0666 : 0777), 0);
        const std::vector<uint8> planted = ReadBytes(entry);

        const int64 decodes = TranslatorDecodeCount();
        std::unique_ptr<BBitmap> thumbnail = Thumbnail(path);
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_EQ(TranslatorDecodeCount(), decodes + 1);
        EXPECT_NE(PixelAt(*thumbnail, 5, 5).red, 128); // not the planted grey
        if (theirs == Theirs::Entry) {
            EXPECT_EQ(Owner(entry), geteuid());
            EXPECT_EQ(Mode(entry), 0600);
        } else {
            EXPECT_EQ(Mode(given), 0777); // theirs, left as it is
            EXPECT_EQ(ReadBytes(entry), planted);
            std::vector<std::string> files;
            ListFiles(fresh.Thumbnails(), "", &files);
            EXPECT_EQ(files.size(), 1u); // nothing of ours beside it, nor a failure record
        }
    }
}

// An entry that is a link (to a good entry elsewhere) or a FIFO is not read, and the FIFO does not hold the
// lookup up: the picture is decoded and our entry takes the name. A size folder that is a link is not used.
TEST_F(ThumbnailCacheTest, LinksAndFifosAreNotReadAsEntries)
{
    const std::string path = AddPicture("photo.jpg", EncodeJpeg(1600, 1200, 0));
    const std::string uri = GlibUri(RealFolder(pictures.Path("")) + "/photo.jpg");
    TempDir elsewhere;
    ASSERT_TRUE(elsewhere.Valid());
    const std::string good = elsewhere.Path(GlibEntryName(RealFolder(pictures.Path("")) + "/photo.jpg"));
    ASSERT_TRUE(WritePngFile(good, 128, 96, {{"Thumb::URI", uri}, {"Thumb::MTime", "1500000000"}}));
    const std::vector<uint8> good_bytes = ReadBytes(good);
    const std::string normal = cache.Thumbnails() + "/normal";
    const std::string entry = EntryFor(path);
    enum class Planted { LinkedEntry, Fifo, LinkedFolder };
    for (Planted planted : {Planted::LinkedEntry, Planted::Fifo, Planted::LinkedFolder}) {
        SCOPED_TRACE(int(planted));
        (void)unlink(entry.c_str());
        (void)unlink(normal.c_str());
        ASSERT_TRUE(MakeDirs(cache.Thumbnails()));
        if (planted == Planted::LinkedFolder) {
            (void)rmdir(normal.c_str());
            ASSERT_EQ(symlink(elsewhere.Path("").c_str(), normal.c_str()), 0);
        } else {
            ASSERT_TRUE(MakeDirs(normal));
            ASSERT_EQ(planted == Planted::Fifo ? mkfifo(entry.c_str(), 0600)
                                               : symlink(good.c_str(), entry.c_str()),
                      0);
        }
        const int64 decodes = TranslatorDecodeCount();
        std::unique_ptr<BBitmap> thumbnail = Thumbnail(path);
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_EQ(TranslatorDecodeCount(), decodes + 1);
        EXPECT_NE(PixelAt(*thumbnail, 5, 5).red, 128); // not the linked grey entry
        EXPECT_EQ(ReadBytes(good), good_bytes);
        struct stat st;
        ASSERT_EQ(lstat(planted == Planted::LinkedFolder ? normal.c_str() : entry.c_str(), &st), 0);
        if (planted == Planted::LinkedFolder)
            EXPECT_TRUE(S_ISLNK(st.st_mode)); // and nothing written through it
        else
            EXPECT_TRUE(S_ISREG(st.st_mode)); // our entry, in the link's or the FIFO's place
    }
    std::vector<std::string> files;
    ListFiles(elsewhere.Path(""), "", &files);
    EXPECT_EQ(files.size(), 1u);
}

namespace {

constexpr uid_t kNobody = 65534;

// Runs check in a child process as the unprivileged user nobody: its exit status, or -1 when it did not
// exit. 100 says the child could not become nobody.
int RunAsNobody(const std::function<int()>& check)
{
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(100);
        _exit(check());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

// As the user the cache protects: an unprivileged process whose cache root another user (root here) made
// and left open to everyone, with an entry planted in it, decodes the picture and writes nothing there; in
// a cache root of its own left open, it closes the folder and replaces the entry another user planted in it
// with its own.
TEST_F(ThumbnailCacheTest, AnUnprivilegedUserTrustsOnlyItsOwnCache)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "running a child as another user takes root";
    const std::string path = AddPicture("photo.jpg", EncodeJpeg(1600, 1200, 0));
    ASSERT_EQ(chmod(pictures.Path("").c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    const std::string uri = GlibUri(RealFolder(pictures.Path("")) + "/photo.jpg");
    // 0: decoded and shown; 1: no thumbnail; 2: the planted entry was used; 3: the picture is out of reach.
    auto decodes_it = [&path] {
        if (access(path.c_str(), R_OK) != 0)
            return 3;
        const int64 decodes = TranslatorDecodeCount();
        std::unique_ptr<BBitmap> thumbnail(BTranslationUtils::GetThumbnailBitmap(path.c_str(), 100, 100));
        if (thumbnail == nullptr)
            return 1;
        return TranslatorDecodeCount() == decodes + 1 && PixelAt(*thumbnail, 5, 5).red != 128 ? 0 : 2;
    };
    for (const bool own_root : {false, true}) {
        SCOPED_TRACE(own_root ? "its own root" : "root's root");
        ScopedCacheHome home;
        ASSERT_EQ(chmod(home.Home().substr(0, home.Home().rfind('/')).c_str(), 0755), 0);
        ASSERT_TRUE(MakeDirs(home.Thumbnails() + "/normal"));
        const std::string entry =
            home.Thumbnails() + "/normal/" + GlibEntryName(RealFolder(pictures.Path("")) + "/photo.jpg");
        ASSERT_TRUE(WritePngFile(entry, 128, 96, {{"Thumb::URI", uri}, {"Thumb::MTime", "1500000000"}}));
        const std::vector<uint8> planted = ReadBytes(entry);
        for (const std::string& folder : {home.Home(), home.Thumbnails(), home.Thumbnails() + "/normal"})
            ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        ASSERT_EQ(chmod(entry.c_str(), 0666), 0);
        if (own_root) {
            ASSERT_EQ(chown(home.Thumbnails().c_str(), kNobody, kNobody), 0);
            ASSERT_EQ(chown((home.Thumbnails() + "/normal").c_str(), kNobody, kNobody), 0);
        }

        const int result = RunAsNobody(decodes_it);
        if (result == 3)
            GTEST_SKIP() << "the temporary folders are out of nobody's reach";
        ASSERT_EQ(result, 0);
        if (own_root) {
            EXPECT_EQ(Mode(home.Thumbnails()), 0700);
            EXPECT_EQ(Mode(home.Thumbnails() + "/normal"), 0700);
            EXPECT_EQ(Owner(entry), kNobody);
            EXPECT_EQ(Mode(entry), 0600);
            PngFile png;
            ASSERT_TRUE(ReadPngFile(entry, &png));
            EXPECT_EQ(png.width, 128);
        } else {
            EXPECT_EQ(Mode(home.Thumbnails()), 0777);
            EXPECT_EQ(ReadBytes(entry), planted);
            EXPECT_EQ(CacheFiles(home).size(), 1u);
        }
    }
}

// The cheap look at the folders: an entry the user's own in the folder for the box or a larger one counts,
// nothing else does (the walk then leaves reading it to the decode).
TEST_F(ThumbnailCacheTest, MayHaveCachedThumbnailLooksForTheUsersEntry)
{
    const std::string path = AddPicture("photo.jpg", EncodeJpeg(1600, 1200, 0));
    EXPECT_FALSE(BTranslationUtils::MayHaveCachedThumbnail(path.c_str(), 100, 100));
    ASSERT_NE(Thumbnail(path, 200), nullptr); // writes large/
    EXPECT_TRUE(BTranslationUtils::MayHaveCachedThumbnail(path.c_str(), 100, 100)) << "a larger folder's";
    EXPECT_TRUE(BTranslationUtils::MayHaveCachedThumbnail(path.c_str(), 200, 200));
    EXPECT_FALSE(BTranslationUtils::MayHaveCachedThumbnail(path.c_str(), 400, 400)) << "x-large holds none";
    const std::string other = AddPicture("other.jpg", EncodeJpeg(1600, 1200, 0));
    EXPECT_FALSE(BTranslationUtils::MayHaveCachedThumbnail(other.c_str(), 100, 100));
    if (geteuid() == 0) {
        // Another user's entry is no entry of the user's.
        ASSERT_NE(Thumbnail(other), nullptr);
        ASSERT_EQ(chown(EntryFor(other).c_str(), 65534, 65534), 0);
        EXPECT_FALSE(BTranslationUtils::MayHaveCachedThumbnail(other.c_str(), 100, 100));
    }
}

namespace {

// How a test entry is laid out: what libpng writes it with.
struct EntryLayout {
    const char* name;
    bool alpha = false;
    int filter = PNG_FILTER_SUB;
    size_t idat_bytes = 8192; // libpng's buffer: smaller ones split the image data over many IDAT chunks
    bool text_after_image = false;
    bool compressed_text = false;
    bool interlaced = false;
    bool sixteen_bits = false;
};

// Writes the width x height entry from rows of R, G, B (and A) of 8 bits, every value doubled to 16
// bits when asked, with the keys; holds nothing with a destructor, since libpng's errors jump back here.
bool EncodeEntry(FILE* file, const EntryLayout& layout, int32 width, int32 height, const uint8* pixels,
                 png_textp text, int text_count)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    static thread_local std::vector<uint8> wide;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_buffer_size(png, layout.idat_bytes);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, layout.filter);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), layout.sixteen_bits ? 16 : 8,
                 layout.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    for (int i = 0; i < text_count; i++)
        text[i].compression = layout.compressed_text ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
    if (!layout.text_after_image)
        png_set_text(png, info, text, text_count);
    png_write_info(png, info);
    const size_t channels = layout.alpha ? 4 : 3;
    const size_t row_bytes = size_t(width) * channels;
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; pass++) {
        for (int32 y = 0; y < height; y++) {
            const uint8* row = pixels + size_t(y) * row_bytes;
            if (!layout.sixteen_bits) {
                png_write_row(png, row);
                continue;
            }
            wide.resize(row_bytes * 2);
            for (size_t i = 0; i < row_bytes; i++)
                wide[2 * i] = wide[2 * i + 1] = row[i];
            png_write_row(png, wide.data());
        }
    }
    if (layout.text_after_image)
        png_set_text(png, info, text, text_count);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

// Entries as every program may write them are read alike: each filter, the image data in one chunk or in
// many, the keys before or after it, compressed keys, interlaced, 16 bits, with or without alpha. Each
// entry holds a picture's own pixels (a picture smaller than its folder), so the thumbnail is the entry,
// pixel for pixel, and no decode happens. Then an entry cut, or with a byte changed, at places all over it
// is read as damaged (the picture is decoded again) or as the entry itself, never as other pixels.
TEST_F(ThumbnailCacheTest, EveryLayoutOfAnEntryReadsAlike)
{
    constexpr int32 kWidth = 61; // odd, so that rows are no multiple of anything
    constexpr int32 kHeight = 45;
    const std::string path = AddPicture("small.jpg", EncodeJpeg(kWidth, kHeight, 0));
    const std::string entry = EntryFor(path);
    ASSERT_TRUE(MakeDirs(cache.Thumbnails() + "/normal"));
    const std::string uri = GlibUri(RealFolder(pictures.Path("")) + "/small.jpg");
    std::string keys[][2] = {{"Thumb::URI", uri},
                             {"Thumb::MTime", "1500000000"},
                             {"Thumb::Image::Width", std::to_string(kWidth)},
                             {"Thumb::Image::Height", std::to_string(kHeight)}};

    const EntryLayout layouts[] = {
        {"None", false, PNG_FILTER_NONE},
        {"Sub", false, PNG_FILTER_SUB},
        {"Up", false, PNG_FILTER_UP},
        {"Average", false, PNG_FILTER_AVG},
        {"Paeth", false, PNG_FILTER_PAETH},
        {"EveryFilter", false, PNG_ALL_FILTERS},
        {"EveryFilterWithAlpha", true, PNG_ALL_FILTERS},
        {"PaethWithAlpha", true, PNG_FILTER_PAETH},
        {"ManyImageChunks", false, PNG_ALL_FILTERS, 64},
        {"KeysAfterTheImage", true, PNG_FILTER_UP, 8192, true},
        {"CompressedKeys", false, PNG_FILTER_SUB, 8192, false, true},
        {"Interlaced", true, PNG_ALL_FILTERS, 8192, false, false, true},
        {"SixteenBits", false, PNG_FILTER_AVG, 8192, false, false, false, true},
    };
    std::vector<uint8> good_entry;
    for (const EntryLayout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const size_t channels = layout.alpha ? 4 : 3;
        // Above, smooth ramps with noise over them: every filter finds something to predict, and gets it
        // wrong. Below, a few values in a pattern: predictions that tie, where a filter must choose as
        // the standard says.
        std::vector<uint8> pixels(size_t(kWidth) * kHeight * channels);
        uint32 noise = 12345;
        for (size_t i = 0; i < pixels.size(); i++) {
            noise = noise * 1103515245 + 12345;
            const size_t pixel = i / channels;
            const size_t x = pixel % kWidth;
            const size_t y = pixel / kWidth;
            pixels[i] = y < kHeight / 2 ? uint8(x * 3 + y * 2 + i % channels * 40 + (noise >> 28))
                                        : uint8((x * 7 + y * 3 + i % channels + (noise >> 30)) % 5 * 50);
        }
        png_text text[4];
        for (int i = 0; i < 4; i++) {
            text[i] = png_text{};
            text[i].key = keys[i][0].data();
            text[i].text = keys[i][1].data();
        }
        FILE* file = fopen(entry.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const bool written = EncodeEntry(file, layout, kWidth, kHeight, pixels.data(), text, 4);
        ASSERT_EQ(fclose(file), 0);
        ASSERT_TRUE(written);

        const int64 decodes = TranslatorDecodeCount();
        std::unique_ptr<BBitmap> thumbnail = Thumbnail(path);
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_EQ(TranslatorDecodeCount(), decodes) << "the entry was not used";
        ASSERT_EQ(thumbnail->StoredWidth(), kWidth);
        ASSERT_EQ(thumbnail->StoredHeight(), kHeight);
        int wrong = 0;
        for (int32 y = 0; y < kHeight; y++) {
            for (int32 x = 0; x < kWidth; x++) {
                const uint8* want = pixels.data() + (size_t(y) * kWidth + size_t(x)) * channels;
                const rgb_color got = PixelAt(*thumbnail, x, y);
                wrong += got.red != want[0] || got.green != want[1] || got.blue != want[2]
                         || got.alpha != (layout.alpha ? want[3] : 255);
            }
        }
        EXPECT_EQ(wrong, 0);
        if (layout.filter == PNG_ALL_FILTERS && layout.alpha && !layout.interlaced)
            good_entry = ReadBytes(entry);
    }

    // Damaged: cut anywhere, or a byte changed anywhere; the picture is decoded instead, or, where the
    // damage touches nothing that is read (a byte of a chunk libpng does not check), the entry's own pixels.
    ASSERT_FALSE(good_entry.empty());
    std::unique_ptr<BBitmap> from_entry;
    {
        WriteBytes(entry, good_entry);
        from_entry = Thumbnail(path);
        ASSERT_NE(from_entry, nullptr);
    }
    // Every byte of the signature, header and keys, then bytes spread over the image data.
    for (size_t at = 0; at < good_entry.size(); at += at < 192 ? 1 : 331) {
        for (const bool cut : {true, false}) {
            std::vector<uint8> bad = good_entry;
            if (cut)
                bad.resize(at);
            else
                bad[at] ^= 0x10;
            WriteBytes(entry, bad);
            const int64 decodes = TranslatorDecodeCount();
            std::unique_ptr<BBitmap> thumbnail = Thumbnail(path);
            ASSERT_NE(thumbnail, nullptr) << (cut ? "cut at " : "changed at ") << at;
            if (TranslatorDecodeCount() == decodes) {
                EXPECT_TRUE(SamePixels(*thumbnail, *from_entry)) << (cut ? "cut at " : "changed at ") << at;
            }
        }
    }
}
