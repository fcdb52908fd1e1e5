// Thumbnails reduced a row at a time as the decoder gives the rows: the same pixels, byte for byte, as the
// full decode reduced afterwards, for every layout that streams and for files cut short; interlaced
// pictures, whose passes are summed in another order, within the rounding of the sums.

#include "platform/interface/Bitmap.h"
#include "platform/translation/BmpTranslator.h"
#include "platform/translation/GifTranslator.h"
#include "platform/translation/PngTranslator.h"
#include "platform/translation/TiffTranslator.h"
#include "platform/translation/Translator.h"
#include "platform/translation/WebpTranslator.h"

#include "BmpFiles.h"
#include "HugeFiles.h"
#include "PhotoFiles.h"
#include "TestSupport.h"
#include "fuzz/FuzzCommon.h" // SameReduction, which the fuzz targets check too
#include "tests/ProcessStatus.h"
#include "tests/Sanitizers.h"
#include "tests/SpawnArgs.h"

#include <gtest/gtest.h>
#include <webp/demux.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds picture files in memory and checks that a thumbnail made while decoding agrees with the
// one made afterwards. Each row of the case table gives a maker, a translator and how strict to
// be; the parameterised test makes the file once, then for each box runs Decode and
// ReduceForThumbnail against DecodeThumbnail on the same bytes. TIFF cases pass through a
// temporary folder, because their writer needs a path. Two tests stand apart: one takes libwebp's
// animation decoder as its reference, the other runs itself again in a child process with capped
// memory and reads the result from the exit code.
struct StreamCase {
    const char* name;
    const Translator* translator;
    std::vector<uint8> (*make)(const std::string& folder);
    bool exact = true; // byte for byte; else within rounding (SameReduction)
};

// The case table keeps the addresses of these, so they must last as long as the table; kTiff also
// serves the row limit test in the child process.
const PngTranslator kPng;
const BmpTranslator kBmp;
const GifTranslator kGif;
const TiffTranslator kTiff;

// PhotoPixels' B, G, R, A as a row of n-channel samples: R, G, B (and A), or grey (and A).
RowFiller PhotoRows(int32 width, int32 height, int channels, bool alpha)
{
    // The returned filler outlives this call and may be copied, so the pixels sit behind a shared
    // pointer that the lambda captures by value: copies share one buffer, and it is freed with the
    // last of them.
    auto pixels = std::make_shared<std::vector<uint8>>(PhotoPixels(width, height, alpha));
    return [=](int32 y, uint8* row) {
        const uint8* p = &(*pixels)[size_t(y) * size_t(width) * 4];
        for (int32 x = 0; x < width; x++, p += 4) {
            uint8* out = row + size_t(x) * size_t(channels);
            if (channels >= 3) {
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
            } else {
                // Green counts twice and the division by 4 restores the range: B 40, G 100, R 80
                // give 320 / 4 = 80. The sum is taken as int, so even three 255s (1020) do not
                // wrap before the division.
                out[0] = uint8((p[0] + p[1] * 2 + p[2]) / 4);
            }
            // Alpha is the last sample of either layout, out[3] or out[1]. Where the photo is
            // fully clear the value comes from the column instead, 0 to 199 (x = 250 gives 50), so
            // those areas hold many partial alphas rather than one flat zero.
            if (channels == 4 || channels == 2)
                out[channels - 1] = p[3] == 0 ? uint8(x % 200) : p[3]; // partly transparent, too
        }
    };
}

std::vector<uint8> Cut(std::vector<uint8> file, double kept)
{
    // Keeps the leading part of the file, rounded down: 1001 bytes at 0.4 leave 400. The fraction
    // has to be at most 1, since resize would otherwise append zeros instead of cutting.
    file.resize(size_t(double(file.size()) * kept));
    return file;
}

std::vector<uint8> TiffBytes(const std::string& folder, const TiffLayout& layout, const RowFiller& fill)
{
    const std::string path = folder + "/picture.tif";
    // A failed write gives an empty vector, which the test's check for an empty file turns into a
    // failure before anything is decoded.
    if (!WriteTiff(path, layout, fill))
        return {};
    return ReadBytes(path);
}

std::vector<uint8> Bmp(int32 width, int32 height, uint16 bits, bool top_down, int alpha_kind)
{
    // alpha_kind: 0 none, 1 an alpha channel, 2 an alpha channel of zeros a writer never meant
    const std::vector<uint8> bgra = PhotoPixels(width, height, alpha_kind == 1);
    BmpLayout l;
    l.width = width;
    // A negative height in the header is how BMP marks rows stored from the top down.
    l.height = top_down ? -height : height;
    l.bits_per_pixel = bits;
    // Bit fields (compression 3) name the place of each channel. These masks put blue in the
    // lowest byte, which in little-endian order is the B, G, R, A of PhotoPixels, so pixels can be
    // copied unchanged. A zero alpha mask declares that there is no alpha channel.
    if (bits == 32) {
        l.header_size = 124;
        l.compression = 3;
        l.masks = {0xff0000, 0xff00, 0xff, alpha_kind != 0 ? 0xff000000u : 0};
    }
    // BMP rows are padded to a multiple of 4 bytes: 901 pixels of 24 bits take 2703 bytes, stored
    // as 2704. The padding stays at the zeros assigned below.
    const size_t stride = (size_t(width) * bits / 8 + 3) / 4 * 4;
    l.pixels.assign(stride * size_t(height), 0);
    for (int32 r = 0; r < height; r++) {
        // r counts rows in file order and y in picture order. Bottom-up, the first of 677 stored
        // rows is picture row 676.
        const int32 y = top_down ? r : height - 1 - r;
        for (int32 x = 0; x < width; x++) {
            const uint8* p = &bgra[(size_t(y) * size_t(width) + size_t(x)) * 4];
            uint8* out = &l.pixels[size_t(r) * stride + size_t(x) * bits / 8];
            // Copies 3 or 4 bytes, so 24 bits drop the alpha. Only these two depths work here: a
            // smaller one would need its channels packed.
            std::memcpy(out, p, bits / 8);
            // The mask still declares alpha, but every value is zero. A decoder that takes one row
            // at a time cannot know that this holds for the whole picture until the last row,
            // which makes it a hard case for streaming.
            if (bits == 32 && alpha_kind == 2)
                out[3] = 0;
        }
    }
    return MakeBmp(l);
}

RowFiller GifRows(int width)
{
    // Value 5 fills blocks 3 wide and 5 high along diagonals, one block in seven; elsewhere a
    // slope runs across the picture and wraps at 256, so x = 799, y = 499 gives 449, stored as
    // 193. The frame-on-canvas cases pass the same 5 to MakeGif, where the others pass -1.
    return [=](int32 y, uint8* row) {
        for (int x = 0; x < width; x++)
            row[x] = uint8((x / 3 + y / 5) % 7 == 0 ? 5 : (x + 2 * y) / 4);
    };
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. A case is compared byte for byte unless it ends in false, as the interlaced ones
// do.
const StreamCase kStreamCases[] = {
    {"PngRgb", &kPng,
     [](const std::string&) {
         return MakePng(900, 700, PNG_COLOR_TYPE_RGB, 8, false, PhotoRows(900, 700, 3, false));
     }},
    {"PngRgba", &kPng,
     [](const std::string&) {
         return MakePng(801, 603, PNG_COLOR_TYPE_RGBA, 8, false, PhotoRows(801, 603, 4, true));
     }},
    {"PngGreyAlpha", &kPng,
     [](const std::string&) {
         return MakePng(640, 480, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, PhotoRows(640, 480, 2, true));
     }},
    {"PngCutShort", &kPng,
     [](const std::string&) {
         // Both decodes must still return B_OK for a cut file, and agree on the part that never
         // arrived as well as on the rows before it.
         return Cut(MakePng(900, 700, PNG_COLOR_TYPE_RGB, 8, false, PhotoRows(900, 700, 3, false)), 0.4);
     }},
    {"PngInterlacedRgb", &kPng,
     [](const std::string&) {
         return MakePng(900, 700, PNG_COLOR_TYPE_RGB, 8, true, PhotoRows(900, 700, 3, false));
     },
     false},
    {"PngInterlacedGreyAlpha", &kPng,
     [](const std::string&) {
         return MakePng(643, 481, PNG_COLOR_TYPE_GRAY_ALPHA, 8, true, PhotoRows(643, 481, 2, true));
     },
     false},
    {"PngInterlacedCutShort", &kPng,
     [](const std::string&) {
         return Cut(MakePng(900, 700, PNG_COLOR_TYPE_RGB, 8, true, PhotoRows(900, 700, 3, false)), 0.9);
     },
     false},
    {"GifInterlacedFrameOnCanvas", &kGif,
     [](const std::string&) { return MakeGif(800, 600, 37, 21, 700, 500, 5, true, GifRows(700)); }, false},
    {"BmpBottomUp", &kBmp, [](const std::string&) { return Bmp(901, 677, 24, false, 0); }},
    {"BmpTopDownAlpha", &kBmp, [](const std::string&) { return Bmp(700, 500, 32, true, 1); }},
    {"BmpZeroAlpha", &kBmp, [](const std::string&) { return Bmp(700, 500, 32, false, 2); }},
    {"BmpCutShort", &kBmp, [](const std::string&) { return Cut(Bmp(901, 677, 24, false, 0), 0.6); }},
    {"BmpZeroAlphaCutShort", &kBmp, [](const std::string&) { return Cut(Bmp(700, 500, 32, true, 2), 0.5); }},
    {"GifFrameOnCanvas", &kGif,
     [](const std::string&) { return MakeGif(800, 600, 37, 21, 700, 500, 5, false, GifRows(700)); }},
    {"GifWholeCanvas", &kGif,
     [](const std::string&) { return MakeGif(640, 480, 0, 0, 640, 480, -1, false, GifRows(640)); }},
    {"GifCutShort", &kGif,
     [](const std::string&) {
         return Cut(MakeGif(800, 600, 0, 30, 800, 500, -1, false, GifRows(800)), 0.5);
     }},
    {"TiffRgbLzwStrips", &kTiff,
     [](const std::string& f) {
         TiffLayout l{900, 700, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, 16, false};
         return TiffBytes(f, l, PhotoRows(900, 700, 3, false));
     }},
    {"TiffRgbaDeflate", &kTiff,
     [](const std::string& f) {
         TiffLayout l{800, 600, 4, 8, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 0, true};
         return TiffBytes(f, l, PhotoRows(800, 600, 4, true));
     }},
    {"TiffGreyDeflate", &kTiff,
     [](const std::string& f) {
         TiffLayout l{1000, 750, 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, 0, false};
         return TiffBytes(f, l, PhotoRows(1000, 750, 1, false));
     }},
    {"TiffRgbTiles", &kTiff,
     [](const std::string& f) {
         TiffLayout l{900, 700, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, 0, false};
         // Neither side is a multiple of 64: the fifteenth tile across holds only 4 picture
         // columns and the eleventh down only 60 rows, so padding inside edge tiles must stay out
         // of the sums.
         l.tile = 64;
         return TiffBytes(f, l, PhotoRows(900, 700, 3, false));
     }},
    {"TiffBilevelTiles", &kTiff,
     [](const std::string& f) {
         TiffLayout l{1000, 800, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 0, false};
         l.tile = 128;
         // One bit a pixel makes 1000 pixels 125 bytes. Every third byte is half set, and the
         // pattern moves by one byte every 8 rows, so black and white meet inside bytes as well as
         // between them.
         return TiffBytes(f, l, [](int32 y, uint8* row) {
             for (int x = 0; x < 125; x++)
                 row[x] = uint8((x + y / 8) % 3 == 0 ? 0xf0 : 0x00);
         });
     }},
    {"TiffBilevelG4", &kTiff,
     [](const std::string& f) {
         TiffLayout l{1000, 800, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 0, false};
         return TiffBytes(f, l, [](int32 y, uint8* row) {
             for (int x = 0; x < 125; x++)
                 row[x] = uint8((x + y / 8) % 3 == 0 ? 0xf0 : 0x00);
         });
     }},
};

class StreamingThumbnailTest : public testing::TestWithParam<StreamCase> {};

} // namespace

TEST_P(StreamingThumbnailTest, SamePixelsAsTheFullDecodeReduced)
{
    const StreamCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    const std::vector<uint8> file = c.make(dir.Path(""));
    ASSERT_FALSE(file.empty());
    // The boxes differ in which side is the tighter. For 900 x 700, the width is in 100 x 100 (9
    // times against 7) and the height in 300 x 90 (7.8 against 3).
    for (auto [box_width, box_height] : {std::pair{100, 100}, std::pair{37, 53}, std::pair{300, 90}}) {
        SCOPED_TRACE(testing::Message() << box_width << " x " << box_height);
        std::unique_ptr<BBitmap> picture;
        // Decoded afresh for each box, because ReduceForThumbnail takes the picture over.
        ASSERT_EQ(c.translator->Decode(file.data(), file.size(), &picture), B_OK);
        std::unique_ptr<BBitmap> expected;
        ASSERT_EQ(ReduceForThumbnail(std::move(picture), box_width, box_height, &expected), B_OK);
        std::unique_ptr<BBitmap> streamed;
        ASSERT_EQ(c.translator->DecodeThumbnail(file.data(), file.size(), box_width, box_height, &streamed),
                  B_OK);
        ASSERT_TRUE(streamed->IsReduced());
        EXPECT_EQ(streamed->Bounds(), expected->Bounds());
        EXPECT_EQ(streamed->ColorSpace(), expected->ColorSpace());
        // These stop the test on a mismatch, since the memcmp below reads the expected length from
        // both bitmaps.
        ASSERT_EQ(streamed->StoredWidth(), expected->StoredWidth());
        ASSERT_EQ(streamed->StoredHeight(), expected->StoredHeight());
        if (c.exact)
            EXPECT_EQ(std::memcmp(streamed->Bits(), expected->Bits(), size_t(expected->BitsLength())), 0);
        else
            EXPECT_TRUE(SameReduction(*streamed, *expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, StreamingThumbnailTest, testing::ValuesIn(kStreamCases),
                         [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

// An animated WebP's first frame, decoded through the demuxer into its place on the canvas: the animation
// decoder's picture (within its blending's rounding where the frame is partly transparent), and for a
// thumbnail the frame scaled into the same place of the store, the rest transparent.
TEST(AnimatedWebpFirstFrameTest, ComposedAsTheAnimationDecoderComposesIt)
{
    constexpr int kCanvasWidth = 600, kCanvasHeight = 400;
    // The frame covers columns 100 to 299 and rows 50 to 149. WebP stores frame offsets halved, so
    // left and top must be even.
    constexpr int kLeft = 100, kTop = 50, kWidth = 200, kHeight = 100;
    std::vector<uint8> frame(size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            uint8* p = &frame[(size_t(y) * kWidth + size_t(x)) * 4];
            p[0] = uint8(x);
            p[1] = uint8(200 - y);
            p[2] = uint8(x < kWidth / 2 ? 250 : 10);
            p[3] = uint8(y < kHeight / 2 ? 255 : 128 + x / 4); // half opaque, half partly transparent
        }
    }
    const std::vector<uint8> file =
        MakeAnimatedWebp(kCanvasWidth, kCanvasHeight, kLeft, kTop, kWidth, kHeight, frame);
    const WebpTranslator translator;

    // The init call fills in the defaults, so the colour mode is set after it; BGRA matches the
    // bitmap's byte order and lets the channels be compared index by index.
    WebPAnimDecoderOptions options;
    ASSERT_TRUE(WebPAnimDecoderOptionsInit(&options));
    options.color_mode = MODE_BGRA;
    const WebPData data = {file.data(), file.size()};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    ASSERT_NE(decoder, nullptr);
    // The canvas belongs to the decoder, so the comparison has to finish before
    // WebPAnimDecoderDelete.
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    ASSERT_TRUE(WebPAnimDecoderGetNext(decoder, &canvas, &timestamp));
    std::unique_ptr<BBitmap> picture;
    ASSERT_EQ(translator.Decode(file.data(), file.size(), &picture), B_OK);
    ASSERT_EQ(picture->Bounds(), BRect(0, 0, kCanvasWidth - 1, kCanvasHeight - 1));
    const auto* bits = static_cast<const uint8*>(picture->Bits());
    int differing = 0;
    for (size_t i = 0; i < size_t(kCanvasWidth) * kCanvasHeight * 4; i += 4) {
        // Only partly transparent pixels may differ, by 1 a channel. Differences are counted and
        // checked once, not with an expectation for each of the 960000 bytes.
        const bool opaque_or_clear = canvas[i + 3] == 255 || canvas[i + 3] == 0;
        for (int c = 0; c < 4; c++) {
            const int d = std::abs(int(bits[i + size_t(c)]) - int(canvas[i + size_t(c)]));
            differing += d > (opaque_or_clear ? 0 : 1) ? 1 : 0;
        }
    }
    WebPAnimDecoderDelete(decoder);
    EXPECT_EQ(differing, 0);

    std::unique_ptr<BBitmap> thumbnail;
    ASSERT_EQ(translator.DecodeThumbnail(file.data(), file.size(), 100, 100, &thumbnail), B_OK);
    ASSERT_TRUE(thumbnail->IsReduced());
    EXPECT_EQ(thumbnail->Bounds(), picture->Bounds());
    // Turns picture positions into store positions. With a store 100 wide, sx is 1/6: the frame
    // starts at 16.7, the inside sample falls at 20 and the one to its left at 15, both clear of
    // edge pixels that mix frame and canvas.
    const double sx = double(thumbnail->StoredWidth()) / kCanvasWidth;
    const double sy = double(thumbnail->StoredHeight()) / kCanvasHeight;
    EXPECT_EQ(PixelAt(*thumbnail, 1, 1).alpha, 0);
    EXPECT_EQ(PixelAt(*thumbnail, thumbnail->StoredWidth() - 2, thumbnail->StoredHeight() - 2).alpha, 0);
    // 20 across and 10 down in the frame lies in its left half, where red is 250, and its top
    // half, where alpha is 255.
    const rgb_color inside = PixelAt(*thumbnail, int32((kLeft + 20) * sx), int32((kTop + 10) * sy));
    EXPECT_EQ(inside.alpha, 255);
    EXPECT_NEAR(inside.red, 250, 8);
    EXPECT_EQ(PixelAt(*thumbnail, int32((kLeft - 10) * sx), int32((kTop + 10) * sy)).alpha, 0);
    EXPECT_EQ(PixelAt(*thumbnail, int32((kLeft + 20) * sx), int32((kTop + kHeight + 10) * sy)).alpha, 0);
}

// A 210-byte strip TIFF whose fields make one row 4.8 GB before any pixel is read (36896 pixels of 65535
// samples). The row buffer is refused as libtiff refuses an allocation over its limit: damage, not a lack
// of memory that would leave the file to be tried again. Checked in a fresh child process (this test
// program again, for this test alone) whose address space is capped 1 GiB above what it has mapped, where
// asking for the row fails for lack of memory.
TEST(TiffRowLimitTest, ARowLargerThanTheLibrarysLimitIsDamage)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers map their own memory as the process goes, which a cap would deny";
    // The variable marks the child. This branch always ends in _exit, so the child never reaches
    // the call below that would start another one.
    if (getenv("PICTAVO_CAPPED_TIFF") != nullptr) {
        static const uint8 kFile[] = {
            0x49, 0x49, 0x2a, 0x00, 0x24, 0x00, 0x00, 0x00, 0x78, 0xda, 0x63, 0x60, 0xc0, 0x0f, 0x42,
            0x43, 0x19, 0xa8, 0x02, 0xa3, 0xfa, 0x07, 0xb7, 0xfe, 0x55, 0x46, 0xab, 0xf5, 0x8f, 0x64,
            0xfd, 0x00, 0x2f, 0x4f, 0x15, 0x41, 0x0e, 0x00, 0x00, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00,
            0x00, 0x20, 0x90, 0x00, 0x00, 0x01, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00,
            0x00, 0x00, 0x02, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x03,
            0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00,
            0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0a, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00,
            0x00, 0x01, 0x00, 0x00, 0x00, 0x11, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00,
            0x00, 0x00, 0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x15,
            0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xe9, 0xfe, 0xfc, 0xff,
            0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x17, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00,
            0x00, 0x1c, 0x00, 0x00, 0x00, 0x1c, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
            0x00, 0x00, 0x29, 0x01, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x3d,
            0x01, 0x03, 0x00, 0x01, 0x2d, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        };
        // The cap counts address space already mapped, so it is measured here, just before use.
        // With 1 GiB to spare ordinary work goes on, while a 4.8 GB request fails at once instead
        // of being granted and left untouched.
        const rlim_t cap = rlim_t(StatusKiB("VmSize:")) * 1024 + (rlim_t(1) << 30);
        // The hard limit is lowered too, which an ordinary process cannot undo; that is one reason
        // to do this in a child.
        const rlimit limit = {cap, cap};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(2);
        std::unique_ptr<BBitmap> bitmap;
        const status_t status = kTiff.DecodeThumbnail(kFile, sizeof(kFile), 100, 100, &bitmap);
        // _exit leaves without the test framework's report or any clean-up, so the exit code alone
        // carries the result to the parent.
        _exit(status == B_ILLEGAL_DATA ? 0 : status == B_NO_MEMORY ? 1 : 3);
    }
    // The name is a plain string and must follow the TEST line above if that is renamed, or the
    // child would not find this test.
    const int status =
        RunTestAlone("TiffRowLimitTest.ARowLargerThanTheLibrarysLimitIsDamage", "PICTAVO_CAPPED_TIFF", "1");
    // The exit code means something only after a normal exit, so a child ended by a signal stops
    // here with its raw status.
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: no memory, as for a file to try again; 2: no cap; 3: another result";
}
