// JPEG XL: files made by the tests with cjxl and with libjxl's encoder, decoded upright (each of the eight
// orientations), alpha straight, an animation's first frame, a thumbnail from the DC pass close to the full
// decode reduced, PQ and HLG tone-mapped, cut files refused without libjxl's lines on stderr, and the
// hostile variants refused.

#include "platform/translation/JxlTranslator.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/Sniffer.h"

#include "NewFormatFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <jxl/encode.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

namespace {

const JxlTranslator kJxl;

// A smooth picture with detail, for comparing a DC-pass thumbnail with the full decode reduced.
rgb_color Waves(int32 x, int32 y, int32 width, int32 height)
{
    return make_color(uint8(x * 255 / width), uint8(y * 255 / height), uint8((x + y) % 64 * 4), 255);
}

// A lossless file made with libjxl's encoder: the quadrants at width x height stored, with the given
// orientation in its header (cjxl has no option for one).
std::vector<uint8> EncodeOriented(int32 width, int32 height, JxlOrientation orientation)
{
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32(width);
    info.ysize = uint32(height);
    info.bits_per_sample = 8;
    info.uses_original_profile = JXL_TRUE;
    info.orientation = orientation;
    std::vector<uint8> out;
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    std::vector<uint8> pixels(size_t(width) * size_t(height) * 3);
    for (int32 y = 0; y < height; y++) {
        for (int32 x = 0; x < width; x++) {
            const rgb_color c = Quadrants(x, y, width, height);
            uint8* p = pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
            p[0] = c.red;
            p[1] = c.green;
            p[2] = c.blue;
        }
    }
    const JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderSetBasicInfo(encoder, &info) == JXL_ENC_SUCCESS
        && JxlEncoderSetColorEncoding(encoder, &colour) == JXL_ENC_SUCCESS
        && JxlEncoderSetFrameLossless(settings, JXL_TRUE) == JXL_ENC_SUCCESS
        && JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) == JXL_ENC_SUCCESS) {
        JxlEncoderCloseInput(encoder);
        out.resize(4096);
        uint8* next = out.data();
        size_t avail = out.size();
        JxlEncoderStatus status;
        while ((status = JxlEncoderProcessOutput(encoder, &next, &avail)) == JXL_ENC_NEED_MORE_OUTPUT) {
            const size_t used = size_t(next - out.data());
            out.resize(out.size() * 2);
            next = out.data() + used;
            avail = out.size() - used;
        }
        out.resize(status == JXL_ENC_SUCCESS ? size_t(next - out.data()) : 0);
    }
    JxlEncoderDestroy(encoder);
    return out;
}

// A file made by cjxl from a PNG of the picture, with the extra arguments given.
std::vector<uint8> MakeJxl(const TempDir& dir, int32 width, int32 height, bool alpha,
                           rgb_color (*pixel)(int32, int32, int32, int32), std::vector<std::string> extra)
{
    const std::string png = dir.Path("in.png");
    const std::string jxl = dir.Path("made.jxl");
    if (!WritePng(png, width, height, alpha, pixel))
        return {};
    std::vector<std::string> args = {"cjxl", png, jxl, "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    unlink(jxl.c_str());
    if (!RunTool(args, dir))
        return {};
    return ReadBytes(jxl);
}

TEST(JxlTranslatorTest, OrientationsStandUpright)
{
    // Stored 64 x 32; each orientation's upright quadrants (TL, TR, BL, BR), as Exif defines them.
    const struct {
        JxlOrientation orientation;
        rgb_color tl, tr, bl, br;
    } cases[] = {
        {JXL_ORIENT_IDENTITY, kRed, kGreen, kBlue, kWhite},
        {JXL_ORIENT_FLIP_HORIZONTAL, kGreen, kRed, kWhite, kBlue},
        {JXL_ORIENT_ROTATE_180, kWhite, kBlue, kGreen, kRed},
        {JXL_ORIENT_FLIP_VERTICAL, kBlue, kWhite, kRed, kGreen},
        {JXL_ORIENT_TRANSPOSE, kRed, kBlue, kGreen, kWhite},
        {JXL_ORIENT_ROTATE_90_CW, kBlue, kRed, kWhite, kGreen},
        {JXL_ORIENT_ANTI_TRANSPOSE, kWhite, kGreen, kBlue, kRed},
        {JXL_ORIENT_ROTATE_90_CCW, kGreen, kWhite, kRed, kBlue},
    };
    for (const auto& c : cases) {
        const std::string what = "orientation " + std::to_string(int(c.orientation));
        const std::vector<uint8> jxl = EncodeOriented(64, 32, c.orientation);
        ASSERT_FALSE(jxl.empty()) << what;
        const Translator* sniffed = SniffTranslator(jxl.data(), jxl.size());
        ASSERT_NE(sniffed, nullptr);
        EXPECT_STREQ(sniffed->Name(), "JPEG XL");
        const bool swaps = c.orientation >= JXL_ORIENT_TRANSPOSE;
        int32 width = 0, height = 0;
        ASSERT_EQ(kJxl.ReadSize(jxl.data(), jxl.size(), &width, &height), B_OK) << what;
        EXPECT_EQ(width, swaps ? 32 : 64) << what;
        EXPECT_EQ(height, swaps ? 64 : 32) << what;
        std::unique_ptr<BBitmap> bitmap;
        ASSERT_EQ(kJxl.Decode(jxl.data(), jxl.size(), &bitmap), B_OK) << what;
        EXPECT_EQ(BitmapWidth(*bitmap), width);
        EXPECT_EQ(BitmapHeight(*bitmap), height);
        EXPECT_EQ(bitmap->ColorSpace(), B_RGB32);
        ExpectQuadrants(*bitmap, c.tl, c.tr, c.bl, c.br, what);
    }
}

// Lossy and lossless, alpha straight, 16-bit input, and an animation's first frame.
TEST(JxlTranslatorTest, AlphaDepthsAndAnimations)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    for (const char* distance : {"0", "1.5"}) {
        const std::vector<uint8> alpha = MakeJxl(dir, 64, 32, true, HalfTransparent, {"-d", distance});
        ASSERT_FALSE(alpha.empty());
        std::unique_ptr<BBitmap> bitmap;
        ASSERT_EQ(kJxl.Decode(alpha.data(), alpha.size(), &bitmap), B_OK) << distance;
        EXPECT_EQ(bitmap->ColorSpace(), B_RGBA32);
        EXPECT_TRUE(ColourNear(*bitmap, 16, 8, kRed, 12)) << distance;
        EXPECT_TRUE(ColourNear(*bitmap, 48, 8, make_color(0, 255, 0, 128), 12)) << distance;
    }
    // Two frames, the quadrants then yellow, as an animated GIF for cjxl: the first is shown.
    ASSERT_TRUE(WritePng(dir.Path("first.png"), 64, 32, false, Quadrants));
    ASSERT_TRUE(WritePng(dir.Path("second.png"), 64, 32, false, Yellow));
    ASSERT_TRUE(RunTool({"convert", "-delay", "20", dir.Path("first.png"), dir.Path("second.png"), "-loop",
                         "0", dir.Path("anim.gif")},
                        dir));
    ASSERT_TRUE(RunTool({"cjxl", dir.Path("anim.gif"), dir.Path("anim.jxl"), "--quiet"}, dir));
    const std::vector<uint8> animation = ReadBytes(dir.Path("anim.jxl"));
    std::unique_ptr<BBitmap> bitmap;
    ASSERT_EQ(kJxl.Decode(animation.data(), animation.size(), &bitmap), B_OK);
    ExpectQuadrants(*bitmap, kRed, kGreen, kBlue, kWhite, "an animation's first frame");
}

// A thumbnail much smaller than a lossy picture comes from its DC pass: close to the full decode reduced.
TEST(JxlTranslatorTest, ThumbnailFromTheDcPassMatchesTheFullDecode)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    for (const char* distance : {"1", "0"}) {
        const std::vector<uint8> jxl = MakeJxl(dir, 800, 600, false, Waves, {"-d", distance});
        ASSERT_FALSE(jxl.empty());
        std::unique_ptr<BBitmap> thumbnail;
        ASSERT_EQ(kJxl.DecodeThumbnail(jxl.data(), jxl.size(), 64, 64, &thumbnail), B_OK);
        EXPECT_EQ(BitmapWidth(*thumbnail), 800);
        EXPECT_EQ(BitmapHeight(*thumbnail), 600);
        ASSERT_TRUE(thumbnail->IsReduced());
        std::unique_ptr<BBitmap> full, reduced;
        ASSERT_EQ(kJxl.Decode(jxl.data(), jxl.size(), &full), B_OK);
        ASSERT_EQ(ReduceForThumbnail(std::move(full), 64, 64, &reduced), B_OK);
        ASSERT_EQ(reduced->StoredWidth(), thumbnail->StoredWidth());
        ASSERT_EQ(reduced->StoredHeight(), thumbnail->StoredHeight());
        int worst = 0;
        for (int32 y = 0; y < reduced->StoredHeight(); y++) {
            for (int32 x = 0; x < reduced->StoredWidth(); x++) {
                const rgb_color a = PixelAt(*reduced, x, y);
                const rgb_color b = PixelAt(*thumbnail, x, y);
                worst = std::max(
                    {worst, std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
            }
        }
        EXPECT_LE(worst, 40) << "distance " << distance;
    }
}

// A file made by cjxl from a PPM of the picture, which has no colour information of its own (a PNG's sRGB
// chunk would win over cjxl's hint), taken to be in the given colour space.
std::vector<uint8> MakeJxlFromPpm(const TempDir& dir, int32 width, int32 height,
                                  rgb_color (*pixel)(int32, int32, int32, int32), const char* colour_space,
                                  const char* distance)
{
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int32 y = 0; y < height; y++) {
        for (int32 x = 0; x < width; x++) {
            const rgb_color c = pixel(x, y, width, height);
            ppm += {char(c.red), char(c.green), char(c.blue)};
        }
    }
    const std::string in = dir.Path("in.ppm");
    const std::string jxl = dir.Path("made.jxl");
    FILE* file = fopen(in.c_str(), "wb");
    if (file == nullptr)
        return {};
    const bool written = fwrite(ppm.data(), 1, ppm.size(), file) == ppm.size();
    if (fclose(file) != 0 || !written)
        return {};
    unlink(jxl.c_str());
    if (!RunTool(
            {"cjxl", in, jxl, "--quiet", "-x", std::string("color_space=") + colour_space, "-d", distance},
            dir))
        return {};
    return ReadBytes(jxl);
}

// PQ and HLG pictures are tone-mapped to sRGB, lossy (XYB, whose pixels libjxl gives in the file's colour
// encoding) and lossless, in full and from the DC pass for a thumbnail; the same signals as sRGB are shown
// as their codes.
TEST(JxlTranslatorTest, HdrPicturesAreToneMapped)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    const struct {
        const char* colour_space;
        const char* distance;
        rgb_color (*pixel)(int32, int32, int32, int32);
        HdrSignal signal;
    } cases[] = {
        {"RGB_D65_202_Rel_PeQ", "1", PqGreyAndWhite, HdrSignal::kPq},
        {"RGB_D65_202_Rel_PeQ", "0", PqGreyAndWhite, HdrSignal::kPq},
        {"RGB_D65_202_Rel_HLG", "1", HlgGreyAndWhite, HdrSignal::kHlg},
        {"RGB_D65_SRG_Rel_SRG", "0", PqGreyAndWhite, HdrSignal::kSdr},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.colour_space) + ", distance " + c.distance;
        const std::vector<uint8> jxl = MakeJxlFromPpm(dir, 256, 128, c.pixel, c.colour_space, c.distance);
        ASSERT_FALSE(jxl.empty()) << what;
        std::unique_ptr<BBitmap> bitmap;
        ASSERT_EQ(kJxl.Decode(jxl.data(), jxl.size(), &bitmap), B_OK) << what;
        ExpectGreyAndWhite(*bitmap, c.signal, c.pixel == PqGreyAndWhite, what);
        ASSERT_EQ(kJxl.DecodeThumbnail(jxl.data(), jxl.size(), 16, 16, &bitmap), B_OK) << what;
        ExpectGreyAndWhite(*bitmap, c.signal, c.pixel == PqGreyAndWhite, what + ", thumbnail");
    }
}

// What libjxl writes on the descriptor 2 while decode runs, read back from a file in dir.
std::string StderrDuring(const TempDir& dir, const std::function<void()>& decode)
{
    const std::string log = dir.Path("stderr.log");
    const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0)
        return "cannot open " + log;
    fflush(stderr);
    const int saved = dup(2);
    dup2(file, 2);
    decode();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(file);
    const std::vector<uint8> bytes = ReadBytes(log);
    return std::string(bytes.begin(), bytes.end());
}

// A file cut anywhere, zero bytes and a bad signature are refused without a line from libjxl on stderr.
// (Damage inside a complete file still prints: Debian's libjxl is built to print each internal failure,
// with no way to turn it off.)
TEST(JxlTranslatorTest, CutFilesAreRefusedQuietly)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    const std::vector<uint8> jxl = MakeJxl(dir, 64, 32, true, HalfTransparent, {"-d", "1"});
    ASSERT_FALSE(jxl.empty());
    const std::string printed = StderrDuring(dir, [&] {
        for (size_t cut = 0; cut < jxl.size(); cut++) {
            std::unique_ptr<BBitmap> bitmap;
            EXPECT_NE(kJxl.Decode(jxl.data(), cut, &bitmap), B_OK) << "cut at " << cut;
            EXPECT_NE(kJxl.DecodeThumbnail(jxl.data(), cut, 16, 16, &bitmap), B_OK) << "cut at " << cut;
        }
        std::vector<uint8> bad = jxl;
        bad[1] ^= 0xff;
        const std::vector<uint8> zeros(jxl.size(), 0);
        for (const std::vector<uint8>* bytes : {static_cast<const std::vector<uint8>*>(&bad), &zeros}) {
            std::unique_ptr<BBitmap> bitmap;
            EXPECT_NE(kJxl.Decode(bytes->data(), bytes->size(), &bitmap), B_OK);
        }
    });
    EXPECT_EQ(printed, "");
}

TEST(JxlTranslatorTest, HostileVariants)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    const std::vector<uint8> jxl = MakeJxl(dir, 64, 32, true, HalfTransparent, {"-d", "1"});
    ExpectHostileVariantsRefused(kJxl, jxl, 64, 32, "jxl");
    // A codestream whose size header says 2^30 x 2^30 (30-bit sides), then default metadata: refused from
    // the basic info, before any buffer. Bits, least significant first: not small, height selector 3 and
    // 2^30 - 1, ratio 0, width selector 3 and 2^30 - 1, all_default.
    const std::vector<uint8> huge = {0xff, 0x0a, 0xfe, 0xff, 0xff, 0xff, 0xf1, 0xff, 0xff, 0xff, 0x1f};
    int32 width, height;
    EXPECT_EQ(kJxl.ReadSize(huge.data(), huge.size(), &width, &height), B_NO_MEMORY);
    std::unique_ptr<BBitmap> bitmap;
    EXPECT_NE(kJxl.Decode(huge.data(), huge.size(), &bitmap), B_OK);
}

} // namespace
