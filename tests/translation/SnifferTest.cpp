/*
 * Feeds short byte strings to the translator lookup and checks which format is recognised, if any,
 * then offers the same strings to each translator in turn to find overlapping claims.
 */
#include "platform/translation/Sniffer.h"

#include "platform/translation/Translator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SniffCase {
    // Also becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Entries with zero bytes pass an explicit length, because a bare literal would end at the
    // first one: "II*\0" would shrink from 4 bytes to 3.
    std::string bytes;
    const char* format; // nullptr: no translator
};

const SniffCase kSniffCases[] = {
    {"Jpeg", std::string("\xff\xd8\xff\xe0", 4), "JPEG"},
    {"JpegTwoBytes", std::string("\xff\xd8", 2), nullptr},
    {"Png", std::string("\x89PNG\r\n\x1a\n", 8), "PNG"},
    {"PngWithoutLineEnds", std::string("\x89PNG", 4), nullptr},
    {"Gif87", "GIF87a", "GIF"},
    {"Gif89", "GIF89a", "GIF"},
    {"GifOtherVersion", "GIF90a", nullptr},
    {"Webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "WebP"},
    {"RiffWave", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), nullptr},
    {"TiffLittle", std::string("II*\0", 4), "TIFF"},
    {"TiffBig", std::string("MM\0*", 4), "TIFF"},
    {"BigTiff", std::string("II+\0", 4), "TIFF"},
    {"Bmp", std::string("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18), "BMP"},
    {"TextStartingWithBM", "BMW service notes\n", nullptr},
    {"Text", "hello, world\n", nullptr},
    {"Empty", "", nullptr},
};

class SnifferTest : public testing::TestWithParam<SniffCase> {};

TEST_P(SnifferTest, RecognisesSignatures)
{
    const SniffCase& c = GetParam();
    const Translator* t = SniffTranslator(reinterpret_cast<const uint8*>(c.bytes.data()), c.bytes.size());
    if (c.format == nullptr) {
        EXPECT_EQ(t, nullptr) << (t != nullptr ? t->Name() : "");
        return;
    }
    // Stops here on null, since the next line dereferences the result.
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->Name(), c.format);
}

INSTANTIATE_TEST_SUITE_P(Signatures, SnifferTest, testing::ValuesIn(kSniffCases),
                         [](const testing::TestParamInfo<SniffCase>& info) { return info.param.name; });

// No two translators claim the same signature, so the order of the table cannot change a result.
TEST(SnifferTest, SignaturesDoNotOverlap)
{
    for (const SniffCase& c : kSniffCases) {
        int claims = 0;
        // Walks the null-terminated table directly, as SniffTranslator returns a single translator
        // and would hide a second claim.
        for (const Translator* const* t = AllTranslators(); *t != nullptr; t++)
            claims += (*t)->Sniff(reinterpret_cast<const uint8*>(c.bytes.data()), c.bytes.size()) ? 1 : 0;
        // Zero is allowed for the entries whose format is nullptr.
        EXPECT_LE(claims, 1) << c.name;
    }
}

} // namespace
