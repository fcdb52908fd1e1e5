// Files that are not images, damaged images, images that claim to be enormous, and entries that are not
// files at all: each must give no bitmap (or, for a damaged image, the part that was readable) within a
// second, without a crash, a hang or a large allocation.

#include "platform/interface/Bitmap.h"
#include "platform/translation/TranslationUtils.h"

#include "BmpFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace {

enum class Outcome {
    kNothing,          // no bitmap
    kNothingOrPartial, // no bitmap, or one of the size the header gives (the part before the damage)
    kPicture,          // decodes in full: the hostile part is skipped
};

struct HostileCase {
    const char* name;
    // Makes the entry in dir and returns its path.
    std::function<std::string(const TempDir& dir)> make;
    Outcome outcome;
    int32 width = 32; // for kNothingOrPartial and kPicture
    int32 height = 16;
};

std::string File(const TempDir& dir, const char* name, const std::vector<uint8>& bytes)
{
    WriteBytes(dir.Path(name), bytes);
    return dir.Path(name);
}

std::vector<uint8> Fixture(const char* name)
{
    return ReadBytes(FixturePath(name));
}

std::vector<uint8> Prefix(std::vector<uint8> bytes, size_t size)
{
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

std::vector<uint8> Bytes(const std::string& text)
{
    return std::vector<uint8>(text.begin(), text.end());
}

void Put32Big(std::vector<uint8>* out, uint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(uint8(v >> shift));
}

void PngChunk(std::vector<uint8>* out, const char* type, const std::vector<uint8>& data)
{
    Put32Big(out, uint32(data.size()));
    const size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    Put32Big(out, uint32(crc32(0, out->data() + start, uInt(out->size() - start))));
}

std::vector<uint8> Deflate(const std::vector<uint8>& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8> out(size);
    if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// A well-formed grey PNG whose header claims width x height; its data holds `rows` rows of zeros.
std::vector<uint8> Png(uint32 width, uint32 height, uint32 rows, const std::vector<uint8>& extra_chunk = {},
                       const char* extra_type = nullptr)
{
    std::vector<uint8> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8> ihdr;
    Put32Big(&ihdr, width);
    Put32Big(&ihdr, height);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0}); // 8-bit grey, no interlace
    PngChunk(&out, "IHDR", ihdr);
    if (extra_type != nullptr)
        PngChunk(&out, extra_type, extra_chunk);
    PngChunk(&out, "IDAT", Deflate(std::vector<uint8>(size_t(rows) * (width + 1), 0)));
    PngChunk(&out, "IEND", {});
    return out;
}

// A zTXt chunk whose text inflates to 64 MiB: libpng must not inflate it at all.
std::vector<uint8> TextBomb()
{
    std::vector<uint8> chunk = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const std::vector<uint8> packed = Deflate(std::vector<uint8>(size_t(64) << 20, 'A'));
    chunk.insert(chunk.end(), packed.begin(), packed.end());
    return chunk;
}

// The baseline JPEG fixture with the frame header's sides replaced.
std::vector<uint8> JpegClaiming(uint16 width, uint16 height)
{
    std::vector<uint8> bytes = Fixture("jpeg_baseline.jpg");
    for (size_t i = 0; i + 9 < bytes.size(); i++) {
        if (bytes[i] == 0xff && bytes[i + 1] == 0xc0) {
            bytes[i + 5] = uint8(height >> 8);
            bytes[i + 6] = uint8(height);
            bytes[i + 7] = uint8(width >> 8);
            bytes[i + 8] = uint8(width);
            break;
        }
    }
    return bytes;
}

// Garbage over the middle of the entropy-coded data of the baseline JPEG.
std::vector<uint8> DamagedJpeg()
{
    std::vector<uint8> bytes = Fixture("jpeg_baseline.jpg");
    for (size_t i = bytes.size() / 2; i < bytes.size() - 2; i++)
        bytes[i] = uint8(i * 131 + 7);
    return bytes;
}

// The progressive JPEG fixture with its last scan repeated a thousand times: each repeat is one more pass
// over the coefficients, the way a small file can cost minutes.
std::vector<uint8> JpegThousandScans()
{
    const std::vector<uint8> bytes = Fixture("jpeg_progressive.jpg");
    size_t last_scan = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i++) {
        if (bytes[i] == 0xff && bytes[i + 1] == 0xda)
            last_scan = i;
    }
    const size_t end = bytes.size() - 2; // the end-of-image marker
    if (last_scan == 0 || last_scan >= end)
        return {};
    std::vector<uint8> out(bytes.begin(), bytes.begin() + std::ptrdiff_t(end));
    for (int i = 0; i < 1000; i++)
        out.insert(out.end(), bytes.begin() + std::ptrdiff_t(last_scan), bytes.begin() + std::ptrdiff_t(end));
    out.insert(out.end(), {0xff, 0xd9});
    return out;
}

// A GIF with a logical screen and one frame of the given sides and a little LZW data.
std::vector<uint8> Gif(uint16 width, uint16 height, bool color_table = true)
{
    std::vector<uint8> out = Bytes("GIF89a");
    Put16(&out, width);
    Put16(&out, height);
    out.insert(out.end(), {uint8(color_table ? 0x80 : 0x00), 0, 0});
    if (color_table)
        out.insert(out.end(), {0, 0, 0, 255, 255, 255});
    out.push_back(',');
    Put16(&out, 0);
    Put16(&out, 0);
    Put16(&out, width);
    Put16(&out, height);
    out.push_back(0);
    out.insert(out.end(), {2, 2, 0x4c, 0x01, 0, ';'}); // minimum code size 2, one short block
    return out;
}

// A little-endian TIFF directory claiming width x height 8-bit grey, one strip of strip_bytes at
// strip_offset.
std::vector<uint8> Tiff(uint32 width, uint32 height, uint32 strip_offset, uint32 strip_bytes)
{
    std::vector<uint8> out = {'I', 'I', 42, 0};
    Put32(&out, 8);
    struct Tag {
        uint16 tag, type;
        uint32 value;
    };
    const Tag tags[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},
                        {259, 3, 1},     {262, 3, 1},      {273, 4, strip_offset},
                        {277, 3, 1},     {278, 4, height}, {279, 4, strip_bytes}};
    Put16(&out, uint32(std::size(tags)));
    for (const Tag& t : tags) {
        Put16(&out, t.tag);
        Put16(&out, t.type);
        Put32(&out, 1);
        Put32(&out, t.value);
    }
    Put32(&out, 0);
    out.resize(out.size() + 64, 0x80);
    return out;
}

// A WebP extended header whose canvas is 2^24 pixels a side, the most the format can state.
std::vector<uint8> WebpHugeCanvas()
{
    std::vector<uint8> out = Bytes("RIFF");
    Put32(&out, 4 + 8 + 10);
    const std::vector<uint8> rest = Bytes("WEBPVP8X");
    out.insert(out.end(), rest.begin(), rest.end());
    Put32(&out, 10);
    out.insert(out.end(), {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
    return out;
}

BmpLayout BmpHeader(int32 width, int32 height, uint16 bits = 24, uint32 compression = 0)
{
    BmpLayout l;
    l.width = width;
    l.height = height;
    l.bits_per_pixel = bits;
    l.compression = compression;
    l.pixels.assign(64, 0x55);
    return l;
}

BmpLayout WithOffset(BmpLayout l, int32 adjust)
{
    l.pixel_offset_adjust = adjust;
    return l;
}

std::string Symlink(const TempDir& dir, const char* name, const std::string& target)
{
    if (symlink(target.c_str(), dir.Path(name).c_str()) != 0)
        return "";
    return dir.Path(name);
}

const HostileCase kCases[] = {
    {"Folder",
     [](const TempDir& d) {
         return mkdir(d.Path("folder.jpg").c_str(), 0755) == 0 ? d.Path("folder.jpg") : "";
     },
     Outcome::kNothing},
    {"TextFile", [](const TempDir& d) { return File(d, "notes.txt", Bytes("notes about this folder\n")); },
     Outcome::kNothing},
    {"TextNamedPng", [](const TempDir& d) { return File(d, "text.png", Bytes("not an image\n")); },
     Outcome::kNothing},
    {"ZeroBytes", [](const TempDir& d) { return File(d, "empty.jpg", {}); }, Outcome::kNothing},
    {"Missing", [](const TempDir& d) { return d.Path("missing.jpg"); }, Outcome::kNothing},
    {"SignatureOnly",
     [](const TempDir& d) {
         return File(d, "sig.jpg", {0xff, 0xd8, 0xff});
     },
     Outcome::kNothing},

    {"TruncatedJpeg",
     [](const TempDir& d) { return File(d, "t.jpg", Prefix(Fixture("jpeg_baseline.jpg"), 250)); },
     Outcome::kNothingOrPartial},
    {"TruncatedProgressiveJpeg",
     [](const TempDir& d) { return File(d, "t.jpg", Prefix(Fixture("jpeg_progressive.jpg"), 300)); },
     Outcome::kNothingOrPartial},
    {"JpegHeaderOnly",
     [](const TempDir& d) { return File(d, "t.jpg", Prefix(Fixture("jpeg_baseline.jpg"), 160)); },
     Outcome::kNothingOrPartial},
    {"JpegThousandScans", [](const TempDir& d) { return File(d, "scans.jpg", JpegThousandScans()); },
     Outcome::kNothing},
    {"DamagedJpeg", [](const TempDir& d) { return File(d, "d.jpg", DamagedJpeg()); },
     Outcome::kNothingOrPartial},
    {"TruncatedPng", [](const TempDir& d) { return File(d, "t.png", Prefix(Fixture("png_rgb.png"), 100)); },
     Outcome::kNothingOrPartial},
    {"TruncatedInterlacedPng",
     [](const TempDir& d) { return File(d, "t.png", Prefix(Fixture("png_interlaced.png"), 120)); },
     Outcome::kNothing},
    {"TruncatedGif", [](const TempDir& d) { return File(d, "t.gif", Prefix(Fixture("gif_quad.gif"), 60)); },
     Outcome::kNothingOrPartial},
    {"TruncatedWebp",
     [](const TempDir& d) { return File(d, "t.webp", Prefix(Fixture("webp_lossy.webp"), 100)); },
     Outcome::kNothingOrPartial},
    {"TruncatedTiff", [](const TempDir& d) { return File(d, "t.tif", Prefix(Fixture("tiff_rgb.tif"), 900)); },
     Outcome::kNothingOrPartial},
    {"TruncatedBmp", [](const TempDir& d) { return File(d, "t.bmp", Prefix(Fixture("bmp_rgb24.bmp"), 40)); },
     Outcome::kNothing},

    {"PngClaims100000Square", [](const TempDir& d) { return File(d, "huge.png", Png(100000, 100000, 2)); },
     Outcome::kNothing},
    {"PngClaimsTwoBillionWide", [](const TempDir& d) { return File(d, "huge.png", Png(0x7fffffff, 1, 0)); },
     Outcome::kNothing},
    // 400 megapixels of zeros compress to a few hundred bytes a row; the header alone is refused.
    {"PngDecompressionBomb", [](const TempDir& d) { return File(d, "bomb.png", Png(20000, 20000, 50)); },
     Outcome::kNothing},
    {"PngTextBomb", [](const TempDir& d) { return File(d, "text.png", Png(1, 1, 1, TextBomb(), "zTXt")); },
     Outcome::kPicture, 1, 1},
    {"JpegClaims65500Square",
     [](const TempDir& d) { return File(d, "huge.jpg", JpegClaiming(65500, 65500)); }, Outcome::kNothing},
    {"GifClaims65535Square", [](const TempDir& d) { return File(d, "huge.gif", Gif(65535, 65535)); },
     Outcome::kNothing},
    {"GifWithoutColours", [](const TempDir& d) { return File(d, "nocolours.gif", Gif(4, 4, false)); },
     Outcome::kNothing},
    {"TiffClaims100000Square",
     [](const TempDir& d) { return File(d, "huge.tif", Tiff(100000, 100000, 8, 64)); }, Outcome::kNothing},
    {"TiffStripPastTheEnd",
     [](const TempDir& d) { return File(d, "strip.tif", Tiff(16, 16, 1u << 30, 256)); }, Outcome::kNothing},
    {"WebpHugeCanvas", [](const TempDir& d) { return File(d, "huge.webp", WebpHugeCanvas()); },
     Outcome::kNothing},
    {"BmpClaims100000Square",
     [](const TempDir& d) { return File(d, "huge.bmp", MakeBmp(BmpHeader(100000, 100000))); },
     Outcome::kNothing},
    {"BmpHeightIntMin", [](const TempDir& d) { return File(d, "min.bmp", MakeBmp(BmpHeader(4, INT32_MIN))); },
     Outcome::kNothing},
    {"BmpSevenBits", [](const TempDir& d) { return File(d, "seven.bmp", MakeBmp(BmpHeader(4, 4, 7))); },
     Outcome::kNothing},
    {"BmpEmbeddedJpeg", [](const TempDir& d) { return File(d, "jpeg.bmp", MakeBmp(BmpHeader(4, 4, 0, 4))); },
     Outcome::kNothing},
    {"BmpPixelsPastTheEnd",
     [](const TempDir& d) { return File(d, "past.bmp", MakeBmp(WithOffset(BmpHeader(4, 4), 1 << 30))); },
     Outcome::kNothing},
    // Runs of 255 pixels on a 4-pixel-wide picture, lines past its top: clipped, never written outside.
    {"BmpRleOffTheEdges",
     [](const TempDir& d) {
         BmpLayout l = BmpHeader(4, 4, 8, 1);
         l.palette.assign(2, make_color(255, 255, 255));
         l.pixels = {255, 1, 0, 2, 255, 255, 255, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 1};
         return File(d, "rle.bmp", MakeBmp(l));
     },
     Outcome::kNothingOrPartial, 4, 4},

    {"Fifo",
     [](const TempDir& d) { return mkfifo(d.Path("fifo.jpg").c_str(), 0644) == 0 ? d.Path("fifo.jpg") : ""; },
     Outcome::kNothing},
    {"Socket",
     [](const TempDir& d) -> std::string {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = d.Path("socket.png");
         if (fd < 0 || path.size() >= sizeof(address.sun_path))
             return "";
         std::strcpy(address.sun_path, path.c_str());
         const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
         close(fd); // the socket file stays
         return bound ? path : "";
     },
     Outcome::kNothing},
    {"DeviceNull", [](const TempDir&) { return std::string("/dev/null"); }, Outcome::kNothing},
    {"LinkToDevZero", [](const TempDir& d) { return Symlink(d, "zero.jpg", "/dev/zero"); },
     Outcome::kNothing},
    {"LinkToDevUrandom", [](const TempDir& d) { return Symlink(d, "random.png", "/dev/urandom"); },
     Outcome::kNothing},
    {"LinkLoop",
     [](const TempDir& d) {
         Symlink(d, "b.jpg", d.Path("a.jpg"));
         return Symlink(d, "a.jpg", d.Path("b.jpg"));
     },
     Outcome::kNothing},
    {"DanglingLink", [](const TempDir& d) { return Symlink(d, "dangling.jpg", d.Path("nothing")); },
     Outcome::kNothing},
    // A link to a regular file is that file.
    {"LinkToImage", [](const TempDir& d) { return Symlink(d, "link.png", FixturePath("png_rgb.png")); },
     Outcome::kPicture},
};

class HostileInputTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInputTest, GivesNoBitmapQuickly)
{
    const HostileCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    const std::string path = c.make(dir);
    ASSERT_FALSE(path.empty()) << "could not make the entry";

    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmapFile(path.c_str()));
    EXPECT_LT(SecondsSince(start), 1.0);
    switch (c.outcome) {
    case Outcome::kNothing:
        EXPECT_EQ(bitmap, nullptr);
        break;
    case Outcome::kNothingOrPartial:
        if (bitmap != nullptr) {
            EXPECT_EQ(BitmapWidth(*bitmap), c.width);
            EXPECT_EQ(BitmapHeight(*bitmap), c.height);
        }
        break;
    case Outcome::kPicture:
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(BitmapWidth(*bitmap), c.width);
        EXPECT_EQ(BitmapHeight(*bitmap), c.height);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostileInputTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST(GetBitmapFileTest, NullPath)
{
    EXPECT_EQ(BTranslationUtils::GetBitmapFile(nullptr), nullptr);
}

// A file the user may not read gives no bitmap. Root reads every file, so as root the check runs in a child
// process that has become the unprivileged user "nobody"; a readable copy beside it shows that the child
// could otherwise decode.
TEST(GetBitmapFileTest, UnreadableFile)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    ASSERT_EQ(chmod(dir.Path("").c_str(), 0755), 0);
    const std::string locked = File(dir, "locked.png", Fixture("png_rgb.png"));
    const std::string open = File(dir, "open.png", Fixture("png_rgb.png"));
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    ASSERT_EQ(chmod(open.c_str(), 0644), 0);
    if (geteuid() != 0) {
        EXPECT_EQ(BTranslationUtils::GetBitmapFile(locked.c_str()), nullptr);
        return;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(2);
        BBitmap* readable = BTranslationUtils::GetBitmapFile(open.c_str());
        BBitmap* unreadable = BTranslationUtils::GetBitmapFile(locked.c_str());
        _exit(readable != nullptr && unreadable == nullptr ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the locked file decoded or the open one did not; 2: no setuid";
}

// libjpeg, libpng and libtiff print warnings and errors by default (and libjpeg's default error handler
// exits); with our hooks nothing reaches standard output or standard error. Inputs chosen to make each
// library complain: corrupt JPEG data, a PNG chunk with a wrong checksum, a TIFF cut inside its strip.
TEST(GetBitmapFileTest, LibrariesPrintNothing)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    std::vector<uint8> bad_crc = Fixture("png_rgb.png");
    bad_crc[bad_crc.size() - 16] ^= 0xff; // inside the last IDAT's checksum
    const std::vector<std::string> paths = {
        File(dir, "damaged.jpg", DamagedJpeg()),
        File(dir, "truncated.jpg", Prefix(Fixture("jpeg_progressive.jpg"), 300)),
        File(dir, "crc.png", bad_crc),
        File(dir, "truncated.tif", Prefix(Fixture("tiff_lzw.tif"), 200)),
        File(dir, "strip.tif", Tiff(16, 16, 1u << 30, 256)),
        File(dir, "truncated.gif", Prefix(Fixture("gif_quad.gif"), 60)),
        File(dir, "truncated.webp", Prefix(Fixture("webp_lossy.webp"), 100)),
    };
    const std::string captured = dir.Path("output");
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = dup(STDOUT_FILENO);
    const int saved_err = dup(STDERR_FILENO);
    const int sink = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(sink, 0);
    dup2(sink, STDOUT_FILENO);
    dup2(sink, STDERR_FILENO);
    close(sink);
    for (const std::string& path : paths)
        delete BTranslationUtils::GetBitmapFile(path.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);
    close(saved_out);
    close(saved_err);
    const std::vector<uint8> output = ReadBytes(captured);
    EXPECT_TRUE(output.empty()) << std::string(output.begin(), output.end());
}

} // namespace
