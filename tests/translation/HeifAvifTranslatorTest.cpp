// HEIF and AVIF: files made by the tests with libheif's encoder and with avifenc, decoded upright (irot and
// imir, and AVIF's clean aperture), with their alpha straight, deeper than 8 bits scaled to 8 and PQ and
// HLG tone-mapped, an embedded thumbnail used when it covers the box, a sequence's first frame, each codec
// sent to its translator whatever the brand, and the hostile variants refused.

#include "platform/interface/Bitmap.h"
#include "platform/translation/AvifTranslator.h"
#include "platform/translation/HeifTranslator.h"
#include "platform/translation/Sniffer.h"

#include "NewFormatFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <avif/avif.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

const HeifTranslator kHeif;
const AvifTranslator kAvif;

struct HeifImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};

// The picture as an interleaved RGB image of bits (8, 10 or 12) bits a sample.
std::unique_ptr<heif_image, HeifImageDeleter> HeifImage(int32 width, int32 height,
                                                        rgb_color (*pixel)(int32, int32, int32, int32),
                                                        int bits = 8)
{
    heif_image* image = nullptr;
    const bool deep = bits > 8;
    if (heif_image_create(width, height, heif_colorspace_RGB,
                          deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB, &image)
            .code
        != heif_error_Ok)
        return nullptr;
    std::unique_ptr<heif_image, HeifImageDeleter> owned(image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, bits);
    int stride = 0;
    uint8* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const int max = (1 << bits) - 1;
    for (int32 y = 0; y < height; y++) {
        for (int32 x = 0; x < width; x++) {
            const rgb_color c = pixel(x, y, width, height);
            const int values[3] = {c.red * max / 255, c.green * max / 255, c.blue * max / 255};
            for (int i = 0; i < 3; i++) {
                if (deep) {
                    uint8* p = plane + size_t(y) * size_t(stride) + size_t(x) * 6 + size_t(i) * 2;
                    p[0] = uint8(values[i]);
                    p[1] = uint8(values[i] >> 8);
                } else {
                    plane[size_t(y) * size_t(stride) + size_t(x) * 3 + size_t(i)] = uint8(values[i]);
                }
            }
        }
    }
    return owned;
}

// A HEIC file made with libheif's HEVC encoder: the quadrants at width x height stored, turned and mirrored
// by the given orientation (irot/imir), and with a thumbnail of thumbnail_side pixels drawn in yellow (so
// a test sees which of the two it got) when that is not 0.
std::vector<uint8> MakeHeic(const TempDir& dir, int32 width, int32 height, heif_orientation orientation,
                            int thumbnail_side)
{
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    std::vector<uint8> bytes;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_encoding_options* options = heif_encoding_options_alloc();
        options->image_orientation = orientation;
        auto image = HeifImage(width, height, Quadrants);
        heif_image_handle* handle = nullptr;
        if (image
            && heif_context_encode_image(context, image.get(), encoder, options, &handle).code
                   == heif_error_Ok) {
            if (thumbnail_side > 0) {
                // The thumbnail is the yellow picture scaled; libheif scales it to thumbnail_side itself.
                auto yellow = HeifImage(width, height, Yellow);
                heif_image_handle* thumbnail = nullptr;
                heif_context_encode_thumbnail(context, yellow.get(), handle, encoder, options, thumbnail_side,
                                              &thumbnail);
                if (thumbnail != nullptr)
                    heif_image_handle_release(thumbnail);
            }
            heif_image_handle_release(handle);
            const std::string path = dir.Path("made.heic");
            if (heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok)
                bytes = ReadBytes(path);
        }
        heif_encoding_options_free(options);
        heif_encoder_release(encoder);
    }
    heif_context_free(context);
    return bytes;
}

// An AVIF made by avifenc from a PNG of the picture, with the extra arguments given.
std::vector<uint8> MakeAvif(const TempDir& dir, int32 width, int32 height, bool alpha,
                            rgb_color (*pixel)(int32, int32, int32, int32), std::vector<std::string> extra)
{
    const std::string png = dir.Path("in.png");
    const std::string avif = dir.Path("made.avif");
    if (!WritePng(png, width, height, alpha, pixel))
        return {};
    std::vector<std::string> args = {"avifenc", "-s", "10", "--min", "0", "--max", "8"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(png);
    args.push_back(avif);
    unlink(avif.c_str());
    if (!RunTool(args, dir))
        return {};
    return ReadBytes(avif);
}

struct NclxDeleter {
    void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};

// A HEIC of the picture at bits (8, 10 or 12) bits a sample, its colour information the given CICP colour
// primaries, transfer and BT.2020 matrix (full range), its chroma subsampled as chroma says ("420",
// "444"), turned by orientation.
std::vector<uint8> MakeDeepHeic(const TempDir& dir, int32 width, int32 height,
                                rgb_color (*pixel)(int32, int32, int32, int32), int bits, int primaries,
                                int transfer, const char* chroma, heif_orientation orientation)
{
    auto owned = HeifImage(width, height, pixel, bits);
    if (!owned)
        return {};
    heif_image* image = owned.get();
    std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(heif_nclx_color_profile_alloc());
    heif_nclx_color_profile_set_color_primaries(nclx.get(), uint16(primaries));
    heif_nclx_color_profile_set_transfer_characteristics(nclx.get(), uint16(transfer));
    heif_nclx_color_profile_set_matrix_coefficients(nclx.get(), 9);
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(image, nclx.get());

    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    std::vector<uint8> bytes;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 95);
        heif_encoder_set_parameter(encoder, "chroma", chroma);
        heif_encoding_options* options = heif_encoding_options_alloc();
        options->output_nclx_profile = nclx.get();
        // The colour information goes into a colr box, as cameras write it; libheif's default leaves the
        // box out and the information only in the HEVC stream, where libheif's decoder does not read it.
        options->macOS_compatibility_workaround_no_nclx_profile = 0;
        options->image_orientation = orientation;
        heif_image_handle* handle = nullptr;
        if (heif_context_encode_image(context, image, encoder, options, &handle).code == heif_error_Ok) {
            heif_image_handle_release(handle);
            const std::string path = dir.Path("deep.heic");
            if (heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok)
                bytes = ReadBytes(path);
        }
        heif_encoding_options_free(options);
        heif_encoder_release(encoder);
    }
    heif_context_free(context);
    return bytes;
}

// The file with every ispe property (image spatial extents: version and flags, then the 32-bit width and
// height) claiming the given width.
std::vector<uint8> ClaimingWidth(std::vector<uint8> file, uint32 width)
{
    for (size_t i = 0; i + 20 <= file.size(); i++) {
        if (std::memcmp(file.data() + i, "ispe", 4) == 0) {
            for (int b = 0; b < 4; b++)
                file[i + 8 + size_t(b)] = uint8(width >> (24 - 8 * b));
        }
    }
    return file;
}

TEST(HeifTranslatorTest, OrientationsStandUpright)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    // Stored 64 x 32; each orientation's upright quadrants (TL, TR, BL, BR).
    const struct {
        heif_orientation orientation;
        bool swaps;
        rgb_color tl, tr, bl, br;
    } cases[] = {
        {heif_orientation_normal, false, kRed, kGreen, kBlue, kWhite},
        {heif_orientation_flip_horizontally, false, kGreen, kRed, kWhite, kBlue},
        {heif_orientation_rotate_180, false, kWhite, kBlue, kGreen, kRed},
        {heif_orientation_flip_vertically, false, kBlue, kWhite, kRed, kGreen},
        {heif_orientation_rotate_90_cw, true, kBlue, kRed, kWhite, kGreen},
        {heif_orientation_rotate_270_cw, true, kGreen, kWhite, kRed, kBlue},
    };
    for (const auto& c : cases) {
        const std::vector<uint8> heic = MakeHeic(dir, 64, 32, c.orientation, 0);
        ASSERT_FALSE(heic.empty());
        const Translator* sniffed = SniffTranslator(heic.data(), heic.size());
        ASSERT_NE(sniffed, nullptr);
        EXPECT_STREQ(sniffed->Name(), "HEIF");
        int32 width = 0, height = 0;
        ASSERT_EQ(kHeif.ReadSize(heic.data(), heic.size(), &width, &height), B_OK);
        EXPECT_EQ(width, c.swaps ? 32 : 64);
        EXPECT_EQ(height, c.swaps ? 64 : 32);
        std::unique_ptr<BBitmap> bitmap;
        ASSERT_EQ(kHeif.Decode(heic.data(), heic.size(), &bitmap), B_OK);
        EXPECT_EQ(BitmapWidth(*bitmap), width);
        EXPECT_EQ(BitmapHeight(*bitmap), height);
        EXPECT_EQ(bitmap->ColorSpace(), B_RGB32);
        ExpectQuadrants(*bitmap, c.tl, c.tr, c.bl, c.br, "orientation " + std::to_string(int(c.orientation)));
    }
}

// The embedded thumbnail (yellow here) is used when it covers the box, the picture itself otherwise; the
// bounds are the picture's either way.
TEST(HeifTranslatorTest, EmbeddedThumbnailWhenItCoversTheBox)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    const std::vector<uint8> heic = MakeHeic(dir, 640, 480, heif_orientation_rotate_90_cw, 160);
    ASSERT_FALSE(heic.empty());
    std::unique_ptr<BBitmap> small;
    ASSERT_EQ(kHeif.DecodeThumbnail(heic.data(), heic.size(), 64, 64, &small), B_OK);
    EXPECT_EQ(BitmapWidth(*small), 480);
    EXPECT_EQ(BitmapHeight(*small), 640);
    EXPECT_LT(small->StoredWidth(), 100);
    EXPECT_TRUE(ColourNear(*small, small->StoredWidth() / 2, small->StoredHeight() / 2,
                           make_color(255, 255, 0, 255), 24));
    EXPECT_GT(small->StoredHeight(), small->StoredWidth()) << "the thumbnail is turned as the picture is";

    std::unique_ptr<BBitmap> large;
    ASSERT_EQ(kHeif.DecodeThumbnail(heic.data(), heic.size(), 300, 300, &large), B_OK);
    EXPECT_EQ(BitmapWidth(*large), 480);
    EXPECT_EQ(BitmapHeight(*large), 640);
    ExpectQuadrants(*large, kBlue, kRed, kWhite, kGreen, "a box larger than the thumbnail");
}

// PQ and HLG pictures deeper than 8 bits are tone-mapped to sRGB, in full and for a thumbnail; the same
// signals marked as SDR are shown as their codes.
TEST(HeifTranslatorTest, HdrPicturesAreToneMapped)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    const struct {
        int bits, primaries, transfer;
        rgb_color (*pixel)(int32, int32, int32, int32);
        HdrSignal signal;
    } cases[] = {
        {10, 9, 16, PqGreyAndWhite, HdrSignal::kPq},   {12, 9, 16, PqGreyAndWhite, HdrSignal::kPq},
        {10, 9, 18, HlgGreyAndWhite, HdrSignal::kHlg}, {10, 1, 13, PqGreyAndWhite, HdrSignal::kSdr},
        {8, 9, 16, PqGreyAndWhite, HdrSignal::kSdr},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.bits) + " bits, transfer " + std::to_string(c.transfer);
        const std::vector<uint8> heic = MakeDeepHeic(dir, 64, 32, c.pixel, c.bits, c.primaries, c.transfer,
                                                     "444", heif_orientation_normal);
        ASSERT_FALSE(heic.empty()) << what;
        std::unique_ptr<BBitmap> bitmap;
        ASSERT_EQ(kHeif.Decode(heic.data(), heic.size(), &bitmap), B_OK) << what;
        ExpectGreyAndWhite(*bitmap, c.signal, c.pixel == PqGreyAndWhite, what);
        ASSERT_EQ(kHeif.DecodeThumbnail(heic.data(), heic.size(), 16, 16, &bitmap), B_OK) << what;
        ExpectGreyAndWhite(*bitmap, c.signal, c.pixel == PqGreyAndWhite, what + ", thumbnail");
    }
}

// The file's major brand, the four bytes after "ftyp", replaced.
std::vector<uint8> WithMajorBrand(std::vector<uint8> file, const char* brand)
{
    if (file.size() >= 12 && std::memcmp(file.data() + 4, "ftyp", 4) == 0)
        std::memcpy(file.data() + 8, brand, 4);
    return file;
}

// Files as the two libraries' own tools write them, and with the generic mif1 as their major brand: AV1
// items go to the AVIF translator whichever brand comes first, HEVC ones to the HEIF translator, and every
// one shows its picture.
TEST(HeifTranslatorTest, EachCodecGoesToItsTranslatorWhateverTheBrand)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    ASSERT_TRUE(WritePng(dir.Path("in.png"), 64, 32, false, Quadrants));
    ASSERT_TRUE(RunTool({"heif-enc", "-q", "90", "-o", dir.Path("libheif.heic"), dir.Path("in.png")}, dir));
    ASSERT_TRUE(
        RunTool({"heif-enc", "-A", "-q", "90", "-o", dir.Path("libheif.avif"), dir.Path("in.png")}, dir));
    const std::vector<uint8> heic = ReadBytes(dir.Path("libheif.heic"));
    const std::vector<uint8> libheif_avif = ReadBytes(dir.Path("libheif.avif"));
    const std::vector<uint8> avifenc_avif = MakeAvif(dir, 64, 32, false, Quadrants, {});
    const struct {
        const char* what;
        std::vector<uint8> bytes;
        const char* translator;
    } cases[] = {
        {"heif-enc's HEIC", heic, "HEIF"},
        {"heif-enc's HEIC with mif1 first", WithMajorBrand(heic, "mif1"), "HEIF"},
        {"heif-enc's AVIF", libheif_avif, "AVIF"},
        {"heif-enc's AVIF with mif1 first", WithMajorBrand(libheif_avif, "mif1"), "AVIF"},
        {"avifenc's AVIF", avifenc_avif, "AVIF"},
        {"avifenc's AVIF with mif1 first", WithMajorBrand(avifenc_avif, "mif1"), "AVIF"},
    };
    for (const auto& c : cases) {
        ASSERT_GT(c.bytes.size(), 12u) << c.what;
        const std::string path = dir.Path("picture");
        WriteBytes(path, c.bytes);
        const Translator* sniffed = SniffTranslator(c.bytes.data(), c.bytes.size());
        ASSERT_NE(sniffed, nullptr) << c.what;
        EXPECT_STREQ(sniffed->Name(), c.translator) << c.what;
        std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmapFile(path.c_str()));
        ASSERT_NE(bitmap, nullptr) << c.what;
        ExpectQuadrants(*bitmap, kRed, kGreen, kBlue, kWhite, c.what);
    }
}

TEST(HeifTranslatorTest, HostileVariants)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    const std::vector<uint8> heic = MakeHeic(dir, 64, 32, heif_orientation_normal, 0);
    ExpectHostileVariantsRefused(kHeif, heic, 64, 32, "heic");
    // A picture that says it is 20000 pixels wide in its ispe: refused by libheif's limit before decoding.
    const std::vector<uint8> lie = ClaimingWidth(heic, 20000);
    ASSERT_NE(lie, heic);
    std::unique_ptr<BBitmap> bitmap;
    EXPECT_NE(kHeif.Decode(lie.data(), lie.size(), &bitmap), B_OK);
    EXPECT_EQ(bitmap, nullptr);
}

TEST(AvifTranslatorTest, OrientationsStandUpright)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    const struct {
        std::vector<std::string> arguments;
        bool swaps;
        rgb_color tl, tr, bl, br;
    } cases[] = {
        {{}, false, kRed, kGreen, kBlue, kWhite},
        {{"--irot", "1"}, true, kGreen, kWhite, kRed, kBlue}, // a quarter anti-clockwise
        {{"--irot", "2"}, false, kWhite, kBlue, kGreen, kRed},
        {{"--irot", "3"}, true, kBlue, kRed, kWhite, kGreen},
        {{"--imir", "0"}, false, kBlue, kWhite, kRed, kGreen}, // top to bottom
        {{"--imir", "1"}, false, kGreen, kRed, kWhite, kBlue}, // left to right
        {{"--irot", "1", "--imir", "0"}, true, kRed, kBlue, kGreen, kWhite},
        {{"--irot", "1", "--imir", "1"}, true, kWhite, kGreen, kBlue, kRed},
    };
    for (const auto& c : cases) {
        std::string what = "avifenc";
        for (const std::string& a : c.arguments)
            what += " " + a;
        const std::vector<uint8> avif = MakeAvif(dir, 64, 32, false, Quadrants, c.arguments);
        ASSERT_FALSE(avif.empty()) << what;
        const Translator* sniffed = SniffTranslator(avif.data(), avif.size());
        ASSERT_NE(sniffed, nullptr);
        EXPECT_STREQ(sniffed->Name(), "AVIF");
        std::unique_ptr<BBitmap> bitmap;
        ASSERT_EQ(kAvif.Decode(avif.data(), avif.size(), &bitmap), B_OK) << what;
        EXPECT_EQ(BitmapWidth(*bitmap), c.swaps ? 32 : 64) << what;
        EXPECT_EQ(BitmapHeight(*bitmap), c.swaps ? 64 : 32) << what;
        EXPECT_EQ(bitmap->ColorSpace(), B_RGB32);
        ExpectQuadrants(*bitmap, c.tl, c.tr, c.bl, c.br, what);
    }
}

// Alpha straight as for PNG; 10 and 12 bits shown as 8; a sequence's first frame.
TEST(AvifTranslatorTest, AlphaDepthsAndSequences)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    const std::vector<uint8> alpha = MakeAvif(dir, 64, 32, true, HalfTransparent, {"-l"});
    std::unique_ptr<BBitmap> bitmap;
    ASSERT_EQ(kAvif.Decode(alpha.data(), alpha.size(), &bitmap), B_OK);
    EXPECT_EQ(bitmap->ColorSpace(), B_RGBA32);
    EXPECT_TRUE(ColourNear(*bitmap, 16, 8, kRed, 8));
    EXPECT_TRUE(ColourNear(*bitmap, 48, 8, make_color(0, 255, 0, 128), 8));

    for (const char* depth : {"10", "12"}) {
        const std::vector<uint8> deep = MakeAvif(dir, 64, 32, false, Quadrants, {"-d", depth});
        ASSERT_EQ(kAvif.Decode(deep.data(), deep.size(), &bitmap), B_OK) << depth;
        ExpectQuadrants(*bitmap, kRed, kGreen, kBlue, kWhite, std::string(depth) + " bits");
    }

    // Two frames: quadrants, then yellow; the first is shown.
    ASSERT_TRUE(WritePng(dir.Path("first.png"), 64, 32, false, Quadrants));
    ASSERT_TRUE(WritePng(dir.Path("second.png"), 64, 32, false, Yellow));
    ASSERT_TRUE(RunTool(
        {"avifenc", "-s", "10", dir.Path("first.png"), dir.Path("second.png"), dir.Path("anim.avif")}, dir));
    const std::vector<uint8> sequence = ReadBytes(dir.Path("anim.avif"));
    const Translator* sniffed = SniffTranslator(sequence.data(), sequence.size());
    ASSERT_NE(sniffed, nullptr);
    EXPECT_STREQ(sniffed->Name(), "AVIF");
    ASSERT_EQ(kAvif.Decode(sequence.data(), sequence.size(), &bitmap), B_OK);
    ExpectQuadrants(*bitmap, kRed, kGreen, kBlue, kWhite, "a sequence's first frame");
    std::unique_ptr<BBitmap> thumbnail;
    ASSERT_EQ(kAvif.DecodeThumbnail(sequence.data(), sequence.size(), 16, 16, &thumbnail), B_OK);
    EXPECT_EQ(BitmapWidth(*thumbnail), 64);
}

// libavif's own conversion of a whole SDR picture to 8-bit BGRA, as the translator made it before the clean
// aperture and tone mapping came in.
std::vector<uint8> LibavifBgra(const std::vector<uint8>& file)
{
    avifDecoder* decoder = avifDecoderCreate();
    std::vector<uint8> pixels;
    if (avifDecoderSetIOMemory(decoder, file.data(), file.size()) == AVIF_RESULT_OK
        && avifDecoderParse(decoder) == AVIF_RESULT_OK && avifDecoderNextImage(decoder) == AVIF_RESULT_OK) {
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, decoder->image);
        rgb.format = AVIF_RGB_FORMAT_BGRA;
        rgb.depth = 8;
        rgb.rowBytes = decoder->image->width * 4;
        pixels.resize(size_t(rgb.rowBytes) * decoder->image->height);
        rgb.pixels = pixels.data();
        if (avifImageYUVToRGB(decoder->image, &rgb) != AVIF_RESULT_OK)
            pixels.clear();
    }
    avifDecoderDestroy(decoder);
    return pixels;
}

// SDR pictures at every depth and chroma, with and without alpha, decode to exactly libavif's conversion.
TEST(AvifTranslatorTest, SdrPicturesAreLibavifsConversionByteForByte)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    const struct {
        bool alpha;
        std::vector<std::string> args;
    } cases[] = {
        {false, {"-d", "8", "-y", "420"}},
        {false, {"-d", "10", "-y", "444"}},
        {false, {"-d", "12", "-y", "422", "--cicp", "1/13/1"}},
        {true, {"-d", "10", "-y", "420"}},
    };
    for (const auto& c : cases) {
        const std::vector<uint8> avif =
            MakeAvif(dir, 67, 35, c.alpha, c.alpha ? HalfTransparent : Quadrants, c.args);
        ASSERT_FALSE(avif.empty()) << c.args[1];
        const std::vector<uint8> expected = LibavifBgra(avif);
        ASSERT_FALSE(expected.empty());
        std::unique_ptr<BBitmap> bitmap;
        ASSERT_EQ(kAvif.Decode(avif.data(), avif.size(), &bitmap), B_OK);
        ASSERT_EQ(size_t(bitmap->BitsLength()), expected.size());
        EXPECT_EQ(std::memcmp(bitmap->Bits(), expected.data(), expected.size()), 0)
            << c.args[1] << " bits, " << c.args[3] << (c.alpha ? ", alpha" : "");
    }
}

// PQ and HLG pictures deeper than 8 bits are tone-mapped to sRGB, in full and for a thumbnail; the same
// signals marked as SDR are shown as their codes.
TEST(AvifTranslatorTest, HdrPicturesAreToneMapped)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    const struct {
        const char* depth;
        const char* cicp;
        rgb_color (*pixel)(int32, int32, int32, int32);
        HdrSignal signal;
    } cases[] = {
        {"10", "9/16/9", PqGreyAndWhite, HdrSignal::kPq},
        {"12", "9/16/9", PqGreyAndWhite, HdrSignal::kPq},
        {"10", "9/18/9", HlgGreyAndWhite, HdrSignal::kHlg},
        {"12", "9/18/9", HlgGreyAndWhite, HdrSignal::kHlg},
        {"10", "1/13/1", PqGreyAndWhite, HdrSignal::kSdr},
        {"8", "9/16/9", PqGreyAndWhite, HdrSignal::kSdr},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.depth) + " bits, CICP " + c.cicp;
        const std::vector<uint8> avif =
            MakeAvif(dir, 64, 32, false, c.pixel, {"-d", c.depth, "--cicp", c.cicp, "-y", "444"});
        ASSERT_FALSE(avif.empty()) << what;
        std::unique_ptr<BBitmap> bitmap;
        ASSERT_EQ(kAvif.Decode(avif.data(), avif.size(), &bitmap), B_OK) << what;
        ExpectGreyAndWhite(*bitmap, c.signal, c.pixel == PqGreyAndWhite, what);
        ASSERT_EQ(kAvif.DecodeThumbnail(avif.data(), avif.size(), 16, 16, &bitmap), B_OK) << what;
        ExpectGreyAndWhite(*bitmap, c.signal, c.pixel == PqGreyAndWhite, what + ", thumbnail");
    }
}

// The clean aperture (clap) crops the stored picture before irot and imir turn it: the size and pixels are
// the crop's, upright. One that does not fit the picture is ignored, and the whole picture shown.
TEST(AvifTranslatorTest, CleanApertureCropsBeforeTheTurn)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    // Stored 64 x 32 quadrants: red TL, green TR, blue BL, white BR.
    const struct {
        const char* crop;    // x,y,w,h of the stored picture
        const char* irot;    // anti-clockwise quarters
        int32 width, height; // shown
        rgb_color tl, tr, bl, br;
    } cases[] = {
        {"0,0,32,16", "0", 32, 16, kRed, kRed, kRed, kRed},
        {"32,16,32,16", "0", 32, 16, kWhite, kWhite, kWhite, kWhite},
        {"8,4,48,24", "0", 48, 24, kRed, kGreen, kBlue, kWhite},
        {"32,0,32,16", "1", 16, 32, kGreen, kGreen, kGreen, kGreen},
        {"8,4,48,24", "1", 24, 48, kGreen, kWhite, kRed, kBlue},
    };
    for (const auto& c : cases) {
        const std::string what = std::string("crop ") + c.crop + ", irot " + c.irot;
        const std::vector<uint8> avif =
            MakeAvif(dir, 64, 32, false, Quadrants, {"--crop", c.crop, "--irot", c.irot});
        ASSERT_FALSE(avif.empty()) << what;
        int32 width = 0, height = 0;
        ASSERT_EQ(kAvif.ReadSize(avif.data(), avif.size(), &width, &height), B_OK) << what;
        EXPECT_EQ(width, c.width) << what;
        EXPECT_EQ(height, c.height) << what;
        std::unique_ptr<BBitmap> bitmap;
        ASSERT_EQ(kAvif.Decode(avif.data(), avif.size(), &bitmap), B_OK) << what;
        EXPECT_EQ(BitmapWidth(*bitmap), c.width) << what;
        EXPECT_EQ(BitmapHeight(*bitmap), c.height) << what;
        ExpectQuadrants(*bitmap, c.tl, c.tr, c.bl, c.br, what);
    }

    // A clap box whose width is more than the picture's: ignored.
    std::vector<uint8> avif = MakeAvif(dir, 64, 32, false, Quadrants, {"--crop", "0,0,32,16"});
    const auto clap = std::search(avif.begin(), avif.end(), std::begin("clap"), std::end("clap") - 1);
    ASSERT_NE(clap, avif.end());
    const size_t width_at = size_t(clap - avif.begin()) + 4; // widthN, 32 bits, big-endian
    ASSERT_LE(width_at + 4, avif.size());
    avif[width_at + 2] = 0x10; // 4096 + 32
    int32 width = 0, height = 0;
    ASSERT_EQ(kAvif.ReadSize(avif.data(), avif.size(), &width, &height), B_OK);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    std::unique_ptr<BBitmap> bitmap;
    ASSERT_EQ(kAvif.Decode(avif.data(), avif.size(), &bitmap), B_OK);
    ExpectQuadrants(*bitmap, kRed, kGreen, kBlue, kWhite, "a clap that does not fit");
}

TEST(AvifTranslatorTest, HostileVariants)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    const std::vector<uint8> avif = MakeAvif(dir, 64, 32, true, HalfTransparent, {});
    ExpectHostileVariantsRefused(kAvif, avif, 64, 32, "avif");
    const std::vector<uint8> lie = ClaimingWidth(avif, 20000);
    ASSERT_NE(lie, avif);
    std::unique_ptr<BBitmap> bitmap;
    EXPECT_NE(kAvif.Decode(lie.data(), lie.size(), &bitmap), B_OK);
}

} // namespace
