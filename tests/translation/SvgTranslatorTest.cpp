// SVG drawings: rendered at the box's size, sized from width/height or the viewBox, straight alpha, nothing
// read from outside the document, and drawings too large or too deep for librsvg refused in bounded time.

#include "platform/translation/SvgTranslator.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/Sniffer.h"
#include "platform/translation/TranslationUtils.h"

#include "NewFormatFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const SvgTranslator kSvg;

std::vector<uint8> Text(const std::string& text)
{
    return std::vector<uint8>(text.begin(), text.end());
}

// A drawing of the given size: its left half red, its right half blue, and a half-transparent green band
// over its bottom quarter.
std::string Halves(const std::string& size_attributes, double width, double height)
{
    return "<?xml version=\"1.0\"?>\n<!-- halves -->\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
           + size_attributes + ">\n<rect x=\"0\" y=\"0\" width=\"" + std::to_string(width / 2)
           + "\" height=\"" + std::to_string(height) + "\" fill=\"#ff0000\"/>\n<rect x=\""
           + std::to_string(width / 2) + "\" y=\"0\" width=\"" + std::to_string(width / 2) + "\" height=\""
           + std::to_string(height * 3 / 4) + "\" fill=\"#0000ff\"/>\n<rect x=\"" + std::to_string(width / 2)
           + "\" y=\"" + std::to_string(height * 3 / 4) + "\" width=\"" + std::to_string(width / 2)
           + "\" height=\"" + std::to_string(height / 4)
           + "\" fill=\"#00ff00\" fill-opacity=\"0.5\"/>\n</svg>\n";
}

TEST(SvgTranslatorTest, SniffsTheRootPastTheProlog)
{
    struct Case {
        const char* text;
        bool svg;
    };
    const Case cases[] = {
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", true},
        {"\xef\xbb\xbf  \n<?xml version=\"1.0\"?><!-- a > b --><svg>", true},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\" [ <!ENTITY a "
         "\"b>\"> ]>\n<svg\n>",
         true},
        {"<svgfoo>", false},
        {"<?xml version=\"1.0\"?><html><svg>", false},
        {"<!DOCTYPE html><svg>", false},
        {"<?xml version=\"1.0\"", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const std::vector<uint8> bytes = Text(c.text);
        EXPECT_EQ(kSvg.Sniff(bytes.data(), bytes.size()), c.svg) << c.text;
        const Translator* sniffed = SniffTranslator(bytes.data(), bytes.size());
        EXPECT_EQ(sniffed != nullptr && std::string(sniffed->Name()) == "SVG", c.svg) << c.text;
    }
}

// The size shown comes from width and height in pixels or physical units, else from the viewBox; a
// declared size beyond the limit is scaled down with its proportions kept.
TEST(SvgTranslatorTest, SizeFromAttributesOrViewBox)
{
    struct Case {
        const char* attributes;
        int32 width;
        int32 height;
    };
    const Case cases[] = {
        {"width=\"300\" height=\"200\"", 300, 200},
        {"width=\"1in\" height=\"0.5in\"", 96, 48},
        {"viewBox=\"0 0 640 480\"", 640, 480},
        {"width=\"100%\" height=\"100%\" viewBox=\"10 10 50 25\"", 50, 25},
        {"width=\"1000000\" height=\"500000\"", 8192, 4096},
    };
    for (const Case& c : cases) {
        const std::vector<uint8> bytes = Text(Halves(c.attributes, 100, 100));
        int32 width = 0, height = 0;
        ASSERT_EQ(kSvg.ReadSize(bytes.data(), bytes.size(), &width, &height), B_OK) << c.attributes;
        EXPECT_EQ(width, c.width) << c.attributes;
        EXPECT_EQ(height, c.height) << c.attributes;
    }
}

TEST(SvgTranslatorTest, ThumbnailIsRenderedAtTheStoresSize)
{
    // A drawing that declares 20000 x 10000 pixels: the thumbnail is rendered at the box's size, never at
    // its own (that would be 800 MB).
    const std::vector<uint8> bytes = Text(Halves("width=\"20000\" height=\"10000\"", 20000, 10000));
    std::unique_ptr<BBitmap> thumbnail;
    ASSERT_EQ(kSvg.DecodeThumbnail(bytes.data(), bytes.size(), 100, 100, &thumbnail), B_OK);
    EXPECT_EQ(BitmapWidth(*thumbnail), 8192);
    EXPECT_EQ(BitmapHeight(*thumbnail), 4096);
    ASSERT_TRUE(thumbnail->IsReduced());
    EXPECT_LE(thumbnail->StoredWidth(), 102);
    EXPECT_LE(thumbnail->StoredHeight(), 52);
    const int32 w = thumbnail->StoredWidth();
    const int32 h = thumbnail->StoredHeight();
    EXPECT_TRUE(ColourNear(*thumbnail, w / 4, h / 2, make_color(255, 0, 0, 255), 2));
    EXPECT_TRUE(ColourNear(*thumbnail, w * 3 / 4, h / 4, make_color(0, 0, 255, 255), 2));
    // Straight alpha, as for PNG: the half-transparent green keeps its full green.
    EXPECT_TRUE(ColourNear(*thumbnail, w * 3 / 4, h - 3, make_color(0, 255, 0, 128), 2));
}

TEST(SvgTranslatorTest, FullDecodeAtTheDrawingsSize)
{
    const std::vector<uint8> bytes = Text(Halves("width=\"64\" height=\"32\"", 64, 32));
    std::unique_ptr<BBitmap> bitmap;
    ASSERT_EQ(kSvg.Decode(bytes.data(), bytes.size(), &bitmap), B_OK);
    EXPECT_EQ(BitmapWidth(*bitmap), 64);
    EXPECT_EQ(BitmapHeight(*bitmap), 32);
    EXPECT_FALSE(bitmap->IsReduced());
    EXPECT_EQ(bitmap->ColorSpace(), B_RGBA32);
    EXPECT_TRUE(ColourNear(*bitmap, 5, 5, make_color(255, 0, 0, 255), 0));
    EXPECT_TRUE(ColourNear(*bitmap, 60, 5, make_color(0, 0, 255, 255), 0));
    EXPECT_TRUE(ColourNear(*bitmap, 60, 30, make_color(0, 255, 0, 128), 2));
}

// Nothing outside the document is read, however it is referred to: an image by absolute path, by relative
// path next to the drawing, a stylesheet, an external entity, a <use> of another file. The private files
// hold large red areas; the drawing must show none of them.
TEST(SvgTranslatorTest, ReadsNothingOutsideTheDocument)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    ASSERT_TRUE(WritePng(dir.Path("red.png"), 8, 8, false,
                         [](int32, int32, int32, int32) { return make_color(255, 0, 0, 255); }));
    WriteBytes(dir.Path("red.svg"),
               Text("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
                    "<rect id=\"r\" width=\"64\" height=\"64\" fill=\"red\"/></svg>"));
    WriteBytes(dir.Path("part.xml"), Text("<rect width=\"64\" height=\"64\" fill=\"red\"/>"));
    WriteBytes(dir.Path("red.css"), Text("rect { fill: red; }"));
    const std::string head =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"64\" height=\"64\">";
    const std::string references[] = {
        head + "<image width=\"64\" height=\"64\" xlink:href=\"file://" + dir.Path("red.png") + "\"/></svg>",
        head + "<image width=\"64\" height=\"64\" xlink:href=\"red.png\"/></svg>",
        head + "<image width=\"64\" height=\"64\" href=\"" + dir.Path("red.png") + "\"/></svg>",
        head + "<use xlink:href=\"red.svg#r\"/></svg>",
        "<?xml-stylesheet type=\"text/css\" href=\"red.css\"?>" + head
            + "<rect width=\"64\" height=\"64\" fill=\"none\"/></svg>",
        "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY x SYSTEM \"" + dir.Path("part.xml") + "\">]>" + head
            + "&x;</svg>",
        head + "<image width=\"64\" height=\"64\" xlink:href=\"http://127.0.0.1:9/red.png\"/></svg>",
    };
    for (const std::string& text : references) {
        WriteBytes(dir.Path("drawing.svg"), Text(text));
        std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmapFile(dir.Path("drawing.svg").c_str()));
        if (bitmap == nullptr)
            continue; // refused outright: nothing was shown either
        EXPECT_EQ(PixelAt(*bitmap, 32, 32).red, 0) << text;
        EXPECT_EQ(PixelAt(*bitmap, 32, 32).alpha, 0) << text;
    }
    // A data: URL is part of the document and is drawn.
    const std::vector<uint8> png = ReadBytes(dir.Path("red.png"));
    static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (size_t i = 0; i < png.size(); i += 3) {
        const uint32 v = uint32(png[i]) << 16 | uint32(i + 1 < png.size() ? png[i + 1] : 0) << 8
                         | uint32(i + 2 < png.size() ? png[i + 2] : 0);
        encoded += kBase64[v >> 18 & 63];
        encoded += kBase64[v >> 12 & 63];
        encoded += i + 1 < png.size() ? kBase64[v >> 6 & 63] : '=';
        encoded += i + 2 < png.size() ? kBase64[v & 63] : '=';
    }
    const std::vector<uint8> inline_image =
        Text(head + "<image width=\"64\" height=\"64\" xlink:href=\"data:image/png;base64," + encoded
             + "\"/></svg>");
    std::unique_ptr<BBitmap> bitmap;
    ASSERT_EQ(kSvg.Decode(inline_image.data(), inline_image.size(), &bitmap), B_OK);
    EXPECT_TRUE(ColourNear(*bitmap, 32, 32, make_color(255, 0, 0, 255), 2));
}

std::string Repeat(const std::string& s, size_t n)
{
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; i++)
        out += s;
    return out;
}

// Drawings made to exhaust librsvg: each gives no picture, within seconds and without the gigabytes a
// million elements would take (the decode budget is set small enough that such a reservation fails).
TEST(SvgTranslatorTest, RefusesDrawingsTooLargeOrTooDeep)
{
    const std::string head =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"100\" height=\"100\">";
    std::string use_tree = head + "<defs><rect id=\"a0\" width=\"1\" height=\"1\"/>";
    for (int i = 1; i < 20; i++)
        use_tree += "<g id=\"a" + std::to_string(i) + "\">"
                    + Repeat("<use xlink:href=\"#a" + std::to_string(i - 1) + "\"/>", 10) + "</g>";
    use_tree += "</defs><use xlink:href=\"#a19\"/></svg>";
    std::string entities =
        "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a0 \"<rect width='1' height='1'/>\">";
    for (int i = 1; i < 12; i++)
        entities +=
            "<!ENTITY a" + std::to_string(i) + " \"" + Repeat("&a" + std::to_string(i - 1) + ";", 10) + "\">";
    entities += "]>" + head + "&a11;</svg>";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"MillionElements", head + Repeat("<rect width=\"1\" height=\"1\"/>", 1100000) + "</svg>"},
        {"UseTreeOfTenToTheNineteen", use_tree},
        {"UseOfItsOwnAncestor", head + "<g id=\"g\"><use xlink:href=\"#g\"/></g></svg>"},
        {"NestedHundredThousandDeep", head + Repeat("<g>", 100000) + Repeat("</g>", 100000) + "</svg>"},
        {"EntityExpansion", entities},
        {"CutShort", Halves("width=\"64\" height=\"64\"", 64, 64).substr(0, 150)},
        {"ZeroSize", Halves("width=\"0\" height=\"64\"", 64, 64)},
        {"NegativeSize", Halves("width=\"-10\" height=\"64\"", 64, 64)},
        {"NoSizeAtAll", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"5\" height=\"5\"/></svg>"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8> bytes = Text(c.text);
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<BBitmap> thumbnail;
        const status_t status = kSvg.DecodeThumbnail(bytes.data(), bytes.size(), 128, 128, &thumbnail);
        if (std::string(c.name) == "UseOfItsOwnAncestor" && status == B_OK) {
            // librsvg draws the group and leaves the recursive <use> out: a picture, and nothing more.
            EXPECT_EQ(BitmapWidth(*thumbnail), 100);
        } else {
            EXPECT_NE(status, B_OK) << c.name;
            EXPECT_EQ(thumbnail, nullptr) << c.name;
        }
        EXPECT_LT(SecondsSince(start), 30.0) << c.name; // a hang, not a speed: librsvg's own limit takes ~2 s
    }
}

TEST(SvgTranslatorTest, HostileVariants)
{
    ExpectHostileVariantsRefused(kSvg, Text(Halves("width=\"64\" height=\"32\"", 64, 32)), 64, 32, "svg");
}

} // namespace
