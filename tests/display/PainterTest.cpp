#include "platform/display/Painter.h"

#include "platform/display/AreaAverage.h"
#include "platform/display/DisplayTypes.h"
#include "platform/display/ImageSurface.h"
#include "platform/display/PixelConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr rgb_color kWhite = make_color(255, 255, 255);
constexpr rgb_color kBlack = make_color(0, 0, 0);
constexpr rgb_color kRed = make_color(255, 0, 0);
constexpr rgb_color kBlue = make_color(0, 0, 255);

// A surface cleared to white with a painter on it, and pixel reads in rgb_color.
class Canvas {
public:
    Canvas(int32 width, int32 height)
    {
        EXPECT_EQ(ImageSurface::Create(width, height, &surface), B_OK);
        painter = std::make_unique<Painter>(surface.get());
        Clear(kWhite);
    }

    void Clear(rgb_color color)
    {
        painter->ClearClipping();
        BPoint origin = painter->Origin();
        painter->SetOrigin(B_ORIGIN);
        rgb_color high = painter->HighColor();
        painter->SetHighColor(color);
        painter->FillRect(BRect(0, 0, float(surface->Width()) - 1, float(surface->Height()) - 1));
        painter->SetHighColor(high);
        painter->SetOrigin(origin);
    }

    uint32_t Raw(int32 x, int32 y)
    {
        painter->Flush();
        uint32_t pixel;
        std::memcpy(&pixel, surface->Bits() + size_t(y) * size_t(surface->BytesPerRow()) + size_t(x) * 4, 4);
        return pixel;
    }
    rgb_color At(int32 x, int32 y) { return ColorFromPremultiplied(Raw(x, y)); }

    // The smallest rectangle holding every pixel that is not `background`; empty when there is none.
    PixelRect Painted(rgb_color background = kWhite)
    {
        int32 left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
        for (int32 y = 0; y < surface->Height(); y++) {
            for (int32 x = 0; x < surface->Width(); x++) {
                if (At(x, y) == background)
                    continue;
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        }
        if (right < 0)
            return PixelRect{};
        return PixelRect{left, top, right - left + 1, bottom - top + 1};
    }

    int32 CountPainted(rgb_color background = kWhite)
    {
        int32 count = 0;
        for (int32 y = 0; y < surface->Height(); y++) {
            for (int32 x = 0; x < surface->Width(); x++)
                count += At(x, y) != background;
        }
        return count;
    }

    std::unique_ptr<ImageSurface> surface;
    std::unique_ptr<Painter> painter;
};

} // namespace

// Readable failures; gtest finds these by argument-dependent lookup in the global namespace.
static std::ostream& operator<<(std::ostream& out, const rgb_color& c)
{
    return out << "rgb(" << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << ", " << int(c.alpha)
               << ")";
}

static std::ostream& operator<<(std::ostream& out, const PixelRect& r)
{
    return out << "PixelRect(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}

struct FillCase {
    const char* name;
    BRect rect;
    PixelRect expected;
};

const FillCase kFillCases[] = {
    {"TenByTen", BRect(0, 0, 9, 9), PixelRect{0, 0, 10, 10}},
    {"OnePixel", BRect(3, 4, 3, 4), PixelRect{3, 4, 1, 1}},
    {"OneRow", BRect(2, 5, 12, 5), PixelRect{2, 5, 11, 1}},
    {"Invalid", BRect(5, 5, 4, 4), PixelRect{}},
    {"FractionalEdgesRound", BRect(1.4f, 1.6f, 3.4f, 3.6f), PixelRect{1, 2, 3, 3}},
    {"ClippedBySurface", BRect(-5, -5, 2, 2), PixelRect{0, 0, 3, 3}},
    {"HugeCoordinates", BRect(-1e30f, 18, 1e30f, 1e30f), PixelRect{0, 18, 20, 2}},
};

class FillRectTest : public testing::TestWithParam<FillCase> {};

TEST_P(FillRectTest, FillsExactlyThePixelsOfTheInclusiveRectangle)
{
    const FillCase& c = GetParam();
    Canvas canvas(20, 20);
    canvas.painter->SetHighColor(kBlack);
    canvas.painter->FillRect(c.rect);
    PixelRect painted = canvas.Painted();
    EXPECT_EQ(painted, c.expected);
    EXPECT_EQ(canvas.CountPainted(), c.expected.width * c.expected.height) << "the painted area has holes";
}

INSTANTIATE_TEST_SUITE_P(Rects, FillRectTest, testing::ValuesIn(kFillCases),
                         [](const testing::TestParamInfo<FillCase>& info) { return info.param.name; });

TEST(PainterTest, StrokeRectPaintsTheOuterRingOfTheArea)
{
    Canvas canvas(20, 20);
    canvas.painter->SetHighColor(kBlack);
    canvas.painter->StrokeRect(BRect(0, 0, 9, 9));
    for (int32 y = 0; y < 20; y++) {
        for (int32 x = 0; x < 20; x++) {
            bool inside = x <= 9 && y <= 9;
            bool ring = inside && (x == 0 || x == 9 || y == 0 || y == 9);
            ASSERT_EQ(canvas.At(x, y), ring ? kBlack : kWhite) << "at " << x << ", " << y;
        }
    }
    EXPECT_EQ(canvas.CountPainted(), 36);
}

TEST(PainterTest, StrokeRectOfThinRectanglesPaintsEachPixelOnce)
{
    struct Case {
        BRect rect;
        int32 pixels;
    } cases[] = {
        {BRect(2, 2, 2, 2), 1}, {BRect(2, 2, 7, 2), 6}, {BRect(2, 2, 2, 7), 6},
        {BRect(2, 2, 3, 3), 4}, {BRect(2, 2, 4, 4), 8},
    };
    for (const Case& c : cases) {
        Canvas canvas(12, 12);
        canvas.painter->SetHighColor(kBlack);
        canvas.painter->StrokeRect(c.rect);
        EXPECT_EQ(canvas.CountPainted(), c.pixels)
            << c.rect.left << "," << c.rect.top << " - " << c.rect.right << "," << c.rect.bottom;
        EXPECT_EQ(canvas.Painted(), PixelRectFromBRect(c.rect));
    }
}

TEST(PainterTest, StrokeLineIncludesBothEndPixels)
{
    struct Case {
        BPoint from;
        BPoint to;
        PixelRect expected;
    } cases[] = {
        {BPoint(2, 5), BPoint(7, 5), PixelRect{2, 5, 6, 1}},
        {BPoint(7, 5), BPoint(2, 5), PixelRect{2, 5, 6, 1}},
        {BPoint(4, 1), BPoint(4, 8), PixelRect{4, 1, 1, 8}},
        {BPoint(3, 3), BPoint(3, 3), PixelRect{3, 3, 1, 1}},
    };
    for (const Case& c : cases) {
        Canvas canvas(12, 12);
        canvas.painter->SetHighColor(kBlack);
        canvas.painter->StrokeLine(c.from, c.to);
        EXPECT_EQ(canvas.Painted(), c.expected);
        EXPECT_EQ(canvas.CountPainted(), c.expected.width * c.expected.height);
    }
}

TEST(PainterTest, DiagonalLineReachesBothEnds)
{
    Canvas canvas(12, 12);
    canvas.painter->SetHighColor(kBlack);
    canvas.painter->StrokeLine(BPoint(1, 1), BPoint(8, 8));
    EXPECT_EQ(canvas.Painted(), (PixelRect{1, 1, 8, 8}));
    for (int32 i = 1; i <= 8; i++)
        EXPECT_LT(canvas.At(i, i).red, 128) << "the diagonal pixel " << i << " is barely painted";
}

TEST(PainterTest, LowColorPaintsWhenAsked)
{
    Canvas canvas(8, 8);
    canvas.painter->SetHighColor(kRed);
    canvas.painter->SetLowColor(kBlue);
    canvas.painter->FillRect(BRect(0, 0, 3, 3), PaintColor::Low);
    canvas.painter->FillRect(BRect(4, 4, 7, 7));
    EXPECT_EQ(canvas.At(1, 1), kBlue);
    EXPECT_EQ(canvas.At(5, 5), kRed);
}

TEST(PainterTest, ColorsPaintOpaqueWhateverTheirAlpha)
{
    Canvas canvas(4, 4);
    canvas.painter->SetHighColor(make_color(10, 20, 30, 0));
    canvas.painter->FillRect(BRect(0, 0, 3, 3));
    EXPECT_EQ(canvas.At(2, 2), make_color(10, 20, 30, 255));
}

TEST(PainterTest, ClippingLimitsDrawingToTheUnionOfItsRectangles)
{
    Canvas canvas(20, 20);
    const BRect clip[] = {BRect(0, 0, 4, 4), BRect(10, 10, 14, 19)};
    canvas.painter->SetClipping(clip, 2);
    canvas.painter->SetHighColor(kBlack);
    canvas.painter->FillRect(BRect(0, 0, 19, 19));
    for (int32 y = 0; y < 20; y++) {
        for (int32 x = 0; x < 20; x++) {
            bool in_clip = (x <= 4 && y <= 4) || (x >= 10 && x <= 14 && y >= 10);
            ASSERT_EQ(canvas.At(x, y), in_clip ? kBlack : kWhite) << "at " << x << ", " << y;
        }
    }
}

TEST(PainterTest, EmptyClippingDrawsNothingAndClearingItDrawsEverywhere)
{
    Canvas canvas(10, 10);
    canvas.painter->SetHighColor(kBlack);
    canvas.painter->SetClipping(nullptr, 0);
    canvas.painter->FillRect(BRect(0, 0, 9, 9));
    canvas.painter->DrawString("Hello", BPoint(0, 9), FontSpec{"DejaVu Sans", 10, false});
    EXPECT_EQ(canvas.CountPainted(), 0);

    canvas.painter->ClearClipping();
    canvas.painter->FillRect(BRect(0, 0, 9, 9));
    EXPECT_EQ(canvas.CountPainted(), 100);
}

TEST(PainterTest, OriginMovesDrawingButNotClipping)
{
    Canvas canvas(20, 20);
    canvas.painter->SetOrigin(BPoint(5, 6));
    const BRect clip[] = {BRect(0, 0, 7, 19)}; // surface pixels 0..7, whatever the origin
    canvas.painter->SetClipping(clip, 1);
    canvas.painter->SetHighColor(kBlack);
    canvas.painter->FillRect(BRect(0, 0, 4, 1)); // surface 5..9 x 6..7, cut at column 7
    EXPECT_EQ(canvas.Painted(), (PixelRect{5, 6, 3, 2}));

    // A later origin keeps the clipping.
    canvas.painter->SetOrigin(BPoint(-10, 0));
    canvas.painter->FillRect(BRect(10, 15, 30, 15));
    EXPECT_EQ(canvas.At(0, 15), kBlack);
    EXPECT_EQ(canvas.At(8, 15), kWhite);
}

// ---- Text ----

const FontSpec kDejaVu{"DejaVu Sans", 12, false};

TEST(TextTest, DrawsDarkPixelsBetweenAscentAndDescentOfTheBaseline)
{
    Canvas canvas(80, 30);
    canvas.painter->SetHighColor(kBlack);
    const BPoint baseline(4, 20);
    canvas.painter->DrawString("Hello", baseline, kDejaVu);
    FontMetrics metrics = TextRenderer::Metrics(kDejaVu);
    float width = TextRenderer::StringWidth(kDejaVu, "Hello");

    PixelRect ink = canvas.Painted();
    ASSERT_FALSE(ink.IsEmpty()) << "no text was drawn";
    EXPECT_GE(ink.x, 4);
    EXPECT_LE(ink.x + ink.width, int32(baseline.x + width) + 1);
    EXPECT_GE(ink.y, int32(baseline.y - metrics.ascent) - 1);
    EXPECT_LE(ink.y + ink.height, int32(baseline.y) + 1) << "'Hello' has no descender";
    // 'H' has a full-height stem: some pixels must be really black, not only antialiasing.
    int32 dark = 0;
    for (int32 y = ink.y; y < ink.y + ink.height; y++) {
        for (int32 x = ink.x; x < ink.x + ink.width; x++)
            dark += canvas.At(x, y).red < 64;
    }
    EXPECT_GT(dark, 20);
}

TEST(TextTest, DrawsInTheHighColor)
{
    Canvas canvas(40, 30);
    canvas.painter->SetHighColor(kRed);
    canvas.painter->DrawString("H", BPoint(4, 20), kDejaVu);
    int32 red = 0;
    for (int32 y = 0; y < 30; y++) {
        for (int32 x = 0; x < 40; x++) {
            rgb_color c = canvas.At(x, y);
            EXPECT_EQ(c.red, 255) << "antialiasing toward red keeps red at full";
            red += c.green < 64 && c.blue < 64;
        }
    }
    EXPECT_GT(red, 10);
}

TEST(TextTest, WidthsFollowTheTextTheFaceAndTheSize)
{
    float hello = TextRenderer::StringWidth(kDejaVu, "Hello");
    EXPECT_GT(hello, 20);
    EXPECT_LT(hello, 40);
    EXPECT_NEAR(TextRenderer::StringWidth(kDejaVu, "HelloHello"), 2 * hello, 0.5);
    EXPECT_EQ(TextRenderer::StringWidth(kDejaVu, ""), 0);
    EXPECT_GT(TextRenderer::StringWidth(FontSpec{"DejaVu Sans", 12, true}, "Hello"), hello);
    // Pango rounds each glyph's position to whole pixels, so doubling the size may be a pixel per glyph off.
    EXPECT_NEAR(TextRenderer::StringWidth(FontSpec{"DejaVu Sans", 24, false}, "Hello"), 2 * hello, 5.0);
    EXPECT_LT(TextRenderer::StringWidth(kDejaVu, "iiii"), TextRenderer::StringWidth(kDejaVu, "WWWW"));
}

TEST(TextTest, SizesCountInPixels)
{
    // DejaVu Sans's ascent and descent are 0.928 and 0.236 of its size; at 72 dpi a size is pixels.
    FontMetrics ten = TextRenderer::Metrics(FontSpec{"DejaVu Sans", 10, false});
    EXPECT_NEAR(ten.ascent, 9.28, 0.5);
    EXPECT_NEAR(ten.descent, 2.36, 0.5);
    EXPECT_GE(ten.leading, 0);
    FontMetrics twenty = TextRenderer::Metrics(FontSpec{"DejaVu Sans", 20, false});
    EXPECT_NEAR(twenty.ascent, 2 * ten.ascent, 0.5);

    // The label strip of a thumbnail is 15 pixels high and holds a line of 9-point text.
    FontMetrics label = TextRenderer::Metrics(FontSpec{"sans-serif", 9, false});
    EXPECT_LE(label.ascent + label.descent + label.leading, 15);
}

TEST(TextTest, InvalidBytesShowAsReplacementCharacters)
{
    const FontSpec font = kDejaVu;
    float replaced = TextRenderer::StringWidth(font, "ab\xef\xbf\xbd");
    EXPECT_FLOAT_EQ(TextRenderer::StringWidth(font, "ab\xff"), replaced);
    EXPECT_GT(replaced, TextRenderer::StringWidth(font, "ab"));

    Canvas canvas(60, 30);
    canvas.painter->SetHighColor(kBlack);
    canvas.painter->DrawString(std::string_view("\xff\xfe\x80", 3), BPoint(2, 20), font);
    EXPECT_GT(canvas.CountPainted(), 20) << "the replacement characters are visible";
}

struct Utf8Case {
    const char* name;
    std::string_view bytes;
    std::string_view expected;
};

#define FFFD "\xef\xbf\xbd"
const Utf8Case kUtf8Cases[] = {
    {"Ascii", "photo.jpg", "photo.jpg"},
    {"TwoByte", "caf\xc3\xa9", "caf\xc3\xa9"},
    {"ThreeByte", "\xe2\x82\xac", "\xe2\x82\xac"},
    {"FourByte", "\xf0\x9f\x93\xb7", "\xf0\x9f\x93\xb7"},
    {"Latin1", "caf\xe9.jpg", "caf" FFFD ".jpg"},
    {"LoneContinuation", "a\x80z", "a" FFFD "z"},
    {"TruncatedAtEnd", "a\xe2\x82", "a" FFFD FFFD},
    {"Overlong", "\xc0\xaf", FFFD FFFD},
    {"OverlongThreeByte", "\xe0\x80\xaf", FFFD FFFD FFFD},
    {"Surrogate", "\xed\xa0\x80", FFFD FFFD FFFD},
    {"BeyondUnicode", "\xf4\x90\x80\x80", FFFD FFFD FFFD FFFD},
    {"F5", "\xf5", FFFD},
    {"EmbeddedNul", std::string_view("a\0b", 3), "a" FFFD "b"},
};
#undef FFFD

class ValidUtf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(ValidUtf8Test, ReplacesEachBadByte)
{
    EXPECT_EQ(TextRenderer::ValidUtf8(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Bytes, ValidUtf8Test, testing::ValuesIn(kUtf8Cases),
                         [](const testing::TestParamInfo<Utf8Case>& info) { return info.param.name; });

TEST(TextTest, AnyBytesBecomeValidTextThatDrawsAndMeasures)
{
    // File names are bytes. Whatever they hold, the cleaned text is a fixed point of the cleaning (so it is
    // valid UTF-8) and drawing and measuring it never fail.
    std::mt19937 random(20261222);
    Canvas canvas(200, 20);
    for (int round = 0; round < 300; round++) {
        std::string bytes(random() % 40, '\0');
        for (char& c : bytes) // weighted toward the bytes that make multi-byte sequences
            c = char(random() % 3 == 0 ? 0x80 + random() % 0x80 : random() % 0x100);
        std::string text = TextRenderer::ValidUtf8(bytes);
        ASSERT_EQ(TextRenderer::ValidUtf8(text), text) << "round " << round;
        EXPECT_GE(TextRenderer::StringWidth(kDejaVu, bytes), 0);
        canvas.painter->DrawString(bytes, BPoint(0, 15), kDejaVu);
    }
}

// ---- Bitmaps ----

// A bitmap of one colour space, built pixel by pixel from rgb_color values with straight alpha.
struct TestBitmap {
    TestBitmap(int32 width, int32 height, color_space space, int32 padding = 0)
        : width(width)
        , height(height)
        , bytes_per_row(width * 4 + padding)
        , space(space)
        , bits(size_t(bytes_per_row) * size_t(height), 0)
    {
    }

    void Set(int32 x, int32 y, rgb_color c)
    {
        uint8* p = bits.data() + size_t(y) * size_t(bytes_per_row) + size_t(x) * 4;
        if (space == B_RGB32 || space == B_RGBA32) {
            p[0] = c.blue;
            p[1] = c.green;
            p[2] = c.red;
            p[3] = c.alpha;
        } else {
            p[0] = c.alpha;
            p[1] = c.red;
            p[2] = c.green;
            p[3] = c.blue;
        }
    }
    void Fill(rgb_color c)
    {
        for (int32 y = 0; y < height; y++) {
            for (int32 x = 0; x < width; x++)
                Set(x, y, c);
        }
    }
    BitmapPixels Pixels() const { return BitmapPixels{bits.data(), width, height, bytes_per_row, space}; }
    BRect Bounds() const { return BRect(0, 0, float(width) - 1, float(height) - 1); }

    int32 width;
    int32 height;
    int32 bytes_per_row;
    color_space space;
    std::vector<uint8> bits;
};

TEST(DrawBitmapTest, UnscaledCopyIsExact)
{
    TestBitmap bitmap(4, 3, B_RGB32, 8);
    for (int32 y = 0; y < 3; y++) {
        for (int32 x = 0; x < 4; x++)
            bitmap.Set(x, y, make_color(uint8(x * 60), uint8(y * 100), uint8(x * 10 + y), 0));
    }
    Canvas canvas(10, 10);
    ASSERT_EQ(canvas.painter->DrawBitmap(bitmap.Pixels(), bitmap.Bounds(), BRect(2, 3, 5, 5)), B_OK);
    EXPECT_EQ(canvas.Painted(), (PixelRect{2, 3, 4, 3}));
    for (int32 y = 0; y < 3; y++) {
        for (int32 x = 0; x < 4; x++) {
            EXPECT_EQ(canvas.At(2 + x, 3 + y), make_color(uint8(x * 60), uint8(y * 100), uint8(x * 10 + y)))
                << "B_RGB32's alpha byte is ignored; at " << x << ", " << y;
        }
    }
}

// The bitmap drawn at destination (in units) on white, on a surface of 16 x 12 device pixels at a scale of
// 2; the surface's colours, row by row.
std::vector<rgb_color> DrawnAtScaleTwo(const TestBitmap& bitmap, BRect destination)
{
    std::vector<rgb_color> colours;
    std::unique_ptr<ImageSurface> surface;
    EXPECT_EQ(ImageSurface::Create(16, 12, &surface), B_OK);
    if (surface == nullptr)
        return colours;
    surface->SetScale(2);
    Painter painter(surface.get());
    painter.SetHighColor(kWhite);
    painter.FillRect(BRect(0, 0, 7, 5));
    EXPECT_EQ(painter.DrawBitmap(bitmap.Pixels(), bitmap.Bounds(), destination), B_OK);
    painter.Flush();
    for (int32 y = 0; y < surface->Height(); y++) {
        for (int32 x = 0; x < surface->Width(); x++) {
            uint32_t raw;
            std::memcpy(&raw, surface->Bits() + size_t(y) * size_t(surface->BytesPerRow()) + size_t(x) * 4,
                        4);
            colours.push_back(ColorFromPremultiplied(raw));
        }
    }
    return colours;
}

// On a surface at a scale of 2 a bitmap drawn one pixel to one device pixel may start and end on any device
// pixel, half a unit included: of odd sides and given its own size in device pixels, it is copied there
// one to one, whatever the edges. A destination of any other size keeps its edges on units, as at a scale
// of 1, where a display copy made for the rounded size expects them.
TEST(DrawBitmapTest, AtAScaleADestinationKeepsItsDevicePixels)
{
    TestBitmap bitmap(5, 3, B_RGB32);
    for (int32 y = 0; y < 3; y++) {
        for (int32 x = 0; x < 5; x++)
            bitmap.Set(x, y, make_color(uint8(40 + x * 50), uint8(y * 120), uint8(x * 7 + y)));
    }
    struct Case {
        BPoint at;        // in units
        PixelRect device; // where the 5 x 3 pixels must land
    };
    for (const Case& c :
         {Case{BPoint(1, 1), PixelRect{2, 2, 5, 3}}, Case{BPoint(1.5f, 0.5f), PixelRect{3, 1, 5, 3}},
          Case{BPoint(-0.5f, 2), PixelRect{-1, 4, 5, 3}}}) {
        // 5 x 3 device pixels are 2.5 x 1.5 units.
        const std::vector<rgb_color> drawn =
            DrawnAtScaleTwo(bitmap, BRect(c.at.x, c.at.y, c.at.x + 1.5f, c.at.y + 0.5f));
        ASSERT_EQ(drawn.size(), 16u * 12u);
        for (int32 y = 0; y < 12; y++) {
            for (int32 x = 0; x < 16; x++) {
                const int32 bx = x - c.device.x;
                const int32 by = y - c.device.y;
                const bool inside = bx >= 0 && by >= 0 && bx < c.device.width && by < c.device.height;
                const rgb_color expected =
                    inside ? make_color(uint8(40 + bx * 50), uint8(by * 120), uint8(bx * 7 + by)) : kWhite;
                EXPECT_EQ(drawn[size_t(y * 16 + x)], expected)
                    << "at device pixel " << x << ", " << y << " for a destination at " << c.at.x << ", "
                    << c.at.y;
            }
        }
    }
    struct Stretched {
        BRect destination; // in units
        PixelRect device;  // the device pixels it must cover
    };
    TestBitmap red(5, 3, B_RGB32);
    red.Fill(kRed);
    for (const Stretched& c : {Stretched{BRect(0, 0, 2.2f, 1.2f), PixelRect{0, 0, 6, 4}},
                               Stretched{BRect(0.5f, 0.5f, 3.5f, 1.4f), PixelRect{2, 2, 8, 2}}}) {
        const std::vector<rgb_color> drawn = DrawnAtScaleTwo(red, c.destination);
        ASSERT_EQ(drawn.size(), 16u * 12u);
        for (int32 y = 0; y < 12; y++) {
            for (int32 x = 0; x < 16; x++) {
                const bool inside = x >= c.device.x && y >= c.device.y && x < c.device.x + c.device.width
                                    && y < c.device.y + c.device.height;
                EXPECT_EQ(drawn[size_t(y * 16 + x)], inside ? kRed : kWhite)
                    << "at device pixel " << x << ", " << y << " for a destination to " << c.destination.right
                    << ", " << c.destination.bottom;
            }
        }
    }
}

TEST(DrawBitmapTest, EveryColorSpaceGivesTheSameColors)
{
    const rgb_color color = make_color(200, 120, 40);
    for (color_space space : {B_RGB32, B_RGBA32, B_RGB32_BIG, B_RGBA32_BIG}) {
        TestBitmap bitmap(2, 2, space);
        bitmap.Fill(color);
        Canvas canvas(4, 4);
        ASSERT_EQ(canvas.painter->DrawBitmap(bitmap.Pixels(), bitmap.Bounds(), BRect(0, 0, 1, 1)), B_OK);
        EXPECT_EQ(canvas.At(1, 1), color) << "colour space " << std::hex << space;
    }
}

TEST(DrawBitmapTest, ReducingAveragesRatherThanSamples)
{
    // A one-pixel black and white checkerboard reduced eight times: sampling gives black or white pixels,
    // averaging gives mid-grey everywhere.
    TestBitmap bitmap(64, 64, B_RGB32);
    for (int32 y = 0; y < 64; y++) {
        for (int32 x = 0; x < 64; x++)
            bitmap.Set(x, y, (x + y) % 2 == 0 ? kBlack : kWhite);
    }
    Canvas canvas(8, 8);
    ASSERT_EQ(canvas.painter->DrawBitmap(bitmap.Pixels(), bitmap.Bounds(), BRect(0, 0, 7, 7)), B_OK);
    for (int32 y = 0; y < 8; y++) {
        for (int32 x = 0; x < 8; x++) {
            rgb_color c = canvas.At(x, y);
            EXPECT_NEAR(c.red, 128, 24) << "at " << x << ", " << y;
            EXPECT_EQ(c.red, c.green);
        }
    }
}

TEST(DrawBitmapTest, ReducingAPhotoSizedBitmapKeepsItsColors)
{
    // Left half red, right half blue, reduced to a thumbnail: the halves stay pure, the seam blends.
    TestBitmap bitmap(1200, 900, B_RGB32_BIG);
    for (int32 y = 0; y < 900; y++) {
        for (int32 x = 0; x < 1200; x++)
            bitmap.Set(x, y, x < 600 ? kRed : kBlue);
    }
    Canvas canvas(120, 90);
    ASSERT_EQ(canvas.painter->DrawBitmap(bitmap.Pixels(), bitmap.Bounds(), BRect(0, 0, 119, 89)), B_OK);
    EXPECT_EQ(canvas.At(10, 45), kRed);
    EXPECT_EQ(canvas.At(110, 45), kBlue);
    EXPECT_EQ(canvas.At(0, 0), kRed) << "the edges do not fade";
    EXPECT_EQ(canvas.At(119, 89), kBlue) << "the edges do not fade";
}

TEST(DrawBitmapTest, SourceRectangleSelectsPixelsWithoutBleeding)
{
    TestBitmap bitmap(8, 4, B_RGB32);
    for (int32 y = 0; y < 4; y++) {
        for (int32 x = 0; x < 8; x++)
            bitmap.Set(x, y, x < 4 ? kRed : kBlue);
    }
    Canvas canvas(20, 20);
    // Only the blue half, enlarged: no red may leak in at the seam.
    ASSERT_EQ(canvas.painter->DrawBitmap(bitmap.Pixels(), BRect(4, 0, 7, 3), BRect(0, 0, 15, 15)), B_OK);
    for (int32 y = 0; y < 16; y++) {
        for (int32 x = 0; x < 16; x++)
            ASSERT_EQ(canvas.At(x, y), kBlue) << "at " << x << ", " << y;
    }
    EXPECT_EQ(canvas.At(16, 16), kWhite);
}

TEST(DrawBitmapTest, TransparencyShowsTheBackground)
{
    TestBitmap bitmap(3, 1, B_RGBA32);
    bitmap.Set(0, 0, make_color(255, 255, 255, 0));   // fully transparent
    bitmap.Set(1, 0, make_color(255, 255, 255, 128)); // half
    bitmap.Set(2, 0, make_color(0, 0, 255, 255));     // opaque
    Canvas canvas(3, 1);
    canvas.Clear(kBlack);
    ASSERT_EQ(canvas.painter->DrawBitmap(bitmap.Pixels(), bitmap.Bounds(), BRect(0, 0, 2, 0)), B_OK);
    EXPECT_EQ(canvas.At(0, 0), kBlack);
    EXPECT_NEAR(canvas.At(1, 0).red, 128, 2);
    EXPECT_EQ(canvas.At(1, 0).alpha, 255) << "the backing store stays opaque";
    EXPECT_EQ(canvas.At(2, 0), kBlue);
}

TEST(DrawBitmapTest, DrawsWithTheOriginAndTheClipping)
{
    TestBitmap bitmap(4, 4, B_RGB32);
    bitmap.Fill(kRed);
    Canvas canvas(20, 20);
    canvas.painter->SetOrigin(BPoint(10, 10));
    const BRect clip[] = {BRect(0, 0, 11, 19)};
    canvas.painter->SetClipping(clip, 1);
    ASSERT_EQ(canvas.painter->DrawBitmap(bitmap.Pixels(), bitmap.Bounds(), BRect(0, 0, 3, 3)), B_OK);
    EXPECT_EQ(canvas.Painted(), (PixelRect{10, 10, 2, 4}));
}

TEST(DrawBitmapTest, RefusesPixelsThatDoNotFitTheirDescription)
{
    TestBitmap good(4, 4, B_RGB32);
    good.Fill(kRed);
    struct Case {
        const char* name;
        BitmapPixels pixels;
    } cases[] = {
        {"NoBits", BitmapPixels{nullptr, 4, 4, 16, B_RGB32}},
        {"RowsTooShort", BitmapPixels{good.bits.data(), 4, 4, 12, B_RGB32}},
        {"UnknownColorSpace", BitmapPixels{good.bits.data(), 4, 4, 16, color_space(0x0005)}},
        {"ZeroWidth", BitmapPixels{good.bits.data(), 0, 4, 16, B_RGB32}},
    };
    for (const Case& c : cases) {
        Canvas canvas(8, 8);
        EXPECT_EQ(canvas.painter->DrawBitmap(c.pixels, BRect(0, 0, 3, 3), BRect(0, 0, 3, 3)), B_BAD_VALUE)
            << c.name;
        EXPECT_EQ(canvas.CountPainted(), 0) << c.name;
    }
    // A source rectangle beyond the bitmap is cut to it, and one entirely outside draws nothing.
    Canvas canvas(8, 8);
    EXPECT_EQ(canvas.painter->DrawBitmap(good.Pixels(), BRect(10, 10, 20, 20), BRect(0, 0, 3, 3)), B_OK);
    EXPECT_EQ(canvas.CountPainted(), 0);
}

TEST(PixelConvertTest, RoundTripsEveryColorSpace)
{
    // One row of every kind of pixel, converted at once: each word must be exactly the premultiplied colour,
    // at its own place, and converting back must give the layout's bytes again. Rows go four pixels at a
    // time, so the row has an opaque group, a mixed group and a pixel left over.
    const rgb_color colors[] = {
        make_color(255, 255, 255), make_color(12, 200, 99, 255), make_color(0, 0, 0, 255),
        make_color(1, 2, 3, 255),  make_color(0, 0, 0, 0),       make_color(250, 128, 3, 200),
        make_color(1, 2, 3, 4),    make_color(7, 8, 9, 255),     make_color(200, 100, 50, 128)};
    constexpr int32 kCount = int32(std::size(colors));
    for (color_space space : {B_RGB32, B_RGBA32, B_RGB32_BIG, B_RGBA32_BIG}) {
        TestBitmap bitmap(kCount, 1, space);
        TestBitmap expected_back(kCount, 1, space);
        std::vector<uint32_t> expected_native;
        for (int32 i = 0; i < kCount; i++) {
            bitmap.Set(i, 0, colors[i]);
            rgb_color expected =
                HasAlpha(space) ? colors[i] : make_color(colors[i].red, colors[i].green, colors[i].blue);
            expected_native.push_back(PremultipliedFromColor(expected));
            expected_back.Set(i, 0, ColorFromPremultiplied(expected_native.back()));
        }
        std::vector<uint32_t> native(kCount);
        ConvertToNative(bitmap.bits.data(), space, native.data(), kCount);
        EXPECT_EQ(native, expected_native) << std::hex << space;

        std::vector<uint8> back(size_t(kCount) * 4);
        ConvertFromNative(native.data(), space, back.data(), kCount);
        EXPECT_EQ(back, expected_back.bits) << std::hex << space;
        std::vector<uint32_t> again(kCount);
        ConvertToNative(back.data(), space, again.data(), kCount);
        EXPECT_EQ(again, native) << "converting back and forth is stable, space " << std::hex << space;
    }
}

TEST(ImageSurfaceTest, DrawingIntoABitmapBlendsOntoItsBytes)
{
    // A B_RGB32 bitmap with padded rows, drawn into through a wrapping surface: colours land in its B, G, R
    // bytes and blend with what is there; the padding stays as it was.
    constexpr int32 kWidth = 4, kHeight = 2, kBytesPerRow = 20; // rows padded
    alignas(4) uint8 bits[kBytesPerRow * kHeight] = {};
    std::unique_ptr<ImageSurface> surface;
    ASSERT_EQ(ImageSurface::Wrap(bits, kWidth, kHeight, kBytesPerRow, &surface), B_OK);
    Painter painter(surface.get());
    painter.SetHighColor(make_color(255, 255, 255));
    painter.FillRect(BRect(0, 0, 3, 1));
    TestBitmap half(1, 1, B_RGBA32);
    half.Set(0, 0, make_color(0, 0, 0, 128)); // half-transparent black
    ASSERT_EQ(painter.DrawBitmap(half.Pixels(), half.Bounds(), BRect(0, 0, 3, 1)), B_OK);
    painter.Flush();
    for (int32 x = 0; x < kWidth; x++) {
        const uint8* p = bits + kBytesPerRow + x * 4;
        EXPECT_NEAR(p[0], 127, 2) << "blue at " << x;
        EXPECT_NEAR(p[2], 127, 2) << "red at " << x;
    }
    EXPECT_EQ(bits[kWidth * 4], 0) << "the row padding is not touched";

    EXPECT_EQ(ImageSurface::Wrap(bits + 1, kWidth, kHeight, kBytesPerRow, &surface), B_BAD_VALUE)
        << "unaligned";
    EXPECT_EQ(ImageSurface::Wrap(bits, kWidth, kHeight, 14, &surface), B_BAD_VALUE) << "rows too short";
    EXPECT_EQ(ImageSurface::Create(0, 10, &surface), B_BAD_VALUE);
    EXPECT_EQ(ImageSurface::Create(40000, 10, &surface), B_BAD_VALUE);
}

// Area averaging on its own: each output pixel is the mean of what it covers, weighted by the part of
// each source pixel covered, in every alpha form and over spans of any length.
TEST(AreaAverageTest, SharesOfPartlyCoveredPixels)
{
    // Three pixels to two: the middle one is split between both outputs, a third of each.
    const uint8 row[12] = {30, 60, 90, 255, 120, 150, 180, 255, 210, 240, 0, 255};
    uint8 out[8];
    ASSERT_EQ(AreaAverage(row, 3, 1, 12, AlphaForm::Opaque, out, 2, 1, 8, AlphaForm::Opaque), B_OK);
    const uint8 expected[8] = {60, 90, 120, 255, 180, 210, 60, 255}; // (2a + b) / 3 and (b + 2c) / 3
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(AreaAverageTest, TransparentPixelsLendNoColour)
{
    // Opaque red beside fully transparent green, to one pixel: half-transparent red, not brown.
    const uint8 straight[8] = {0, 0, 255, 255, 0, 255, 0, 0};
    uint8 out[4];
    ASSERT_EQ(AreaAverage(straight, 2, 1, 8, AlphaForm::Straight, out, 1, 1, 4, AlphaForm::Straight), B_OK);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[3], 128);
    // The same pair to premultiplied: the colour halves with the alpha.
    ASSERT_EQ(AreaAverage(straight, 2, 1, 8, AlphaForm::Straight, out, 1, 1, 4, AlphaForm::Premultiplied),
              B_OK);
    EXPECT_EQ(out[2], 128);
    EXPECT_EQ(out[3], 128);
}

TEST(AreaAverageTest, LongSpansKeepTheirColour)
{
    // 200,000 pixels of one colour to one and to three: no sum may overflow on the way.
    struct Case {
        AlphaForm form;
        uint8 pixel[4];
    };
    for (const Case& c :
         {Case{AlphaForm::Opaque, {17, 99, 250, 255}}, Case{AlphaForm::Straight, {17, 99, 250, 200}},
          Case{AlphaForm::Premultiplied, {13, 77, 196, 200}}}) {
        const int32 width = 200000;
        std::vector<uint8> row(size_t(width) * 4);
        for (int32 x = 0; x < width; x++)
            std::memcpy(&row[size_t(x) * 4], c.pixel, 4);
        for (int32 out_width : {1, 3}) {
            std::vector<uint8> out(size_t(out_width) * 4);
            ASSERT_EQ(AreaAverage(row.data(), width, 1, width * 4, c.form, out.data(), out_width, 1,
                                  out_width * 4, c.form),
                      B_OK);
            for (int32 i = 0; i < out_width * 4; i++)
                EXPECT_NEAR(out[size_t(i)], c.pixel[i % 4], 1) << int(c.form) << " " << i;
        }
    }
}

TEST(AreaAverageTest, RefusesSizesThatDoNotFit)
{
    uint8 pixels[16] = {};
    uint8 out[16];
    EXPECT_EQ(AreaAverage(pixels, 2, 2, 8, AlphaForm::Opaque, out, 3, 1, 12, AlphaForm::Opaque), B_BAD_VALUE);
    EXPECT_EQ(AreaAverage(pixels, 2, 2, 4, AlphaForm::Opaque, out, 1, 1, 4, AlphaForm::Opaque), B_BAD_VALUE);
    EXPECT_EQ(AreaAverage(pixels, 2, 2, 8, AlphaForm::Opaque, out, 0, 1, 4, AlphaForm::Opaque), B_BAD_VALUE);
    EXPECT_EQ(AreaAverage(nullptr, 2, 2, 8, AlphaForm::Opaque, out, 1, 1, 4, AlphaForm::Opaque), B_BAD_VALUE);
}

// The reduction shared among threads makes each band of rows as the whole reduction does: the same bytes,
// for ratios just above one (spans of two partly covered pixels), large ones, bands of a row or two, and
// straight alpha.
TEST(AreaAverageTest, BandsOnThreadsGiveTheBytesOfTheWholeReduction)
{
    struct Case {
        int32 width, height, out_width, out_height, threads;
        AlphaForm form;
    };
    const Case cases[] = {
        {1500, 1125, 1373, 1030, 4, AlphaForm::Opaque},  // a 12 MP photo at 3/8, fitted to a 1080p screen
        {2000, 1601, 1999, 1600, 3, AlphaForm::Opaque},
        {997, 601, 100, 37, 4, AlphaForm::Straight},
        {640, 480, 333, 17, 16, AlphaForm::Premultiplied}, // fewer rows than threads make bands of a row
        {50, 40, 50, 40, 2, AlphaForm::Opaque},           // the same size: a copy
    };
    uint32 noise = 12345;
    for (const Case& c : cases) {
        std::vector<uint8> source(size_t(c.width) * size_t(c.height) * 4);
        for (uint8& byte : source) {
            noise = noise * 1664525u + 1013904223u;
            byte = uint8(noise >> 24);
        }
        if (c.form == AlphaForm::Premultiplied) { // colour never above its alpha
            for (size_t i = 0; i < source.size(); i += 4)
                for (size_t k = 0; k < 3; k++)
                    source[i + k] = std::min(source[i + k], source[i + 3]);
        }
        const size_t out_bytes = size_t(c.out_width) * size_t(c.out_height) * 4;
        std::vector<uint8> whole(out_bytes, 1);
        std::vector<uint8> banded(out_bytes, 2);
        ASSERT_EQ(AreaAverage(source.data(), c.width, c.height, c.width * 4, c.form, whole.data(), c.out_width,
                              c.out_height, c.out_width * 4, c.form),
                  B_OK);
        ASSERT_EQ(AreaAverage(source.data(), c.width, c.height, c.width * 4, c.form, banded.data(), c.out_width,
                              c.out_height, c.out_width * 4, c.form, c.threads),
                  B_OK);
        EXPECT_TRUE(whole == banded) << c.width << " x " << c.height << " to " << c.out_width << " x "
                                     << c.out_height << " on " << c.threads;
    }
    uint8 pixels[16] = {};
    uint8 out[16];
    EXPECT_EQ(AreaAverage(pixels, 2, 2, 8, AlphaForm::Opaque, out, 3, 1, 12, AlphaForm::Opaque, 4), B_BAD_VALUE);
    EXPECT_EQ(AreaAverage(nullptr, 2, 2, 8, AlphaForm::Opaque, out, 1, 1, 4, AlphaForm::Opaque, 4), B_BAD_VALUE);
}
