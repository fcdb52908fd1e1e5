/*
 * Runs a table of width and height pairs through the bitmap size check, comparing the status and,
 * for accepted sizes, the byte count. A separate test gives the two-factor buffer check products
 * at and beyond the byte limit.
 */
#include "platform/translation/ImageLimits.h"

#include <gtest/gtest.h>

namespace {

struct SizeCase {
    const char* name;
    int64 width;
    int64 height;
    status_t expected;
};

// Refusals sit next to accepted sizes: 16384 x 16384 is 2^28 pixels and passes, 32769 x 8192 is
// 8192 pixels more and fails. 65536 x 65536 is 2^32, which 32-bit arithmetic would wrap to 0.
const SizeCase kSizeCases[] = {
    {"OnePixel", 1, 1, B_OK},
    {"ZeroWidth", 0, 10, B_BAD_VALUE},
    {"NegativeHeight", 10, -1, B_BAD_VALUE},
    {"AtPixelLimit", kMaxSide, int64(kMaxPixels) / kMaxSide, B_OK},
    {"OneRowOver", kMaxSide, int64(kMaxPixels) / kMaxSide + 1, B_NO_MEMORY},
    {"OneColumnOver", 32769, 8192, B_NO_MEMORY},
    {"Square16384", 16384, 16384, B_OK},
    {"HundredThousandSquare", 100000, 100000, B_NO_MEMORY},
    {"ProductWraps32Bits", 65536, 65536, B_NO_MEMORY},
    {"LongestRow", kMaxSide, 1, B_OK},
    {"RowPastFloatPrecision", kMaxSide + 1, 1, B_NO_MEMORY},
    {"TallestColumn", 1, kMaxSide, B_OK},
    {"OneEnormousRow", int64(kMaxPixels) + 1, 1, B_NO_MEMORY},
    {"LargestHeader", INT64_MAX, INT64_MAX, B_NO_MEMORY},
};

class CheckBitmapSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(CheckBitmapSizeTest, AcceptsOnlySizesWithinTheLimits)
{
    const SizeCase& c = GetParam();
    size_t bytes = 0;
    ASSERT_EQ(CheckBitmapSize(c.width, c.height, &bytes), c.expected);
    if (c.expected == B_OK) { // braces: a gtest macro in a bare if draws -Wdangling-else from GCC
        // Four bytes a pixel with no row padding, so 16384 x 16384 must give 2^30.
        EXPECT_EQ(bytes, size_t(c.width) * 4 * size_t(c.height));
        EXPECT_LE(bytes, kMaxBitmapBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CheckBitmapSizeTest, testing::ValuesIn(kSizeCases),
                         [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST(CheckBufferSizeTest, RefusesOverflowAndOversize)
{
    size_t product = 0;
    EXPECT_EQ(CheckBufferSize(1024, 1024, &product), B_OK);
    EXPECT_EQ(product, size_t(1) << 20);
    // The limit itself is still allowed.
    EXPECT_EQ(CheckBufferSize(kMaxBitmapBytes, 1, &product), B_OK);
    EXPECT_EQ(CheckBufferSize(kMaxBitmapBytes, 2, &product), B_NO_MEMORY);
    EXPECT_EQ(CheckBufferSize(SIZE_MAX, 2, &product), B_NO_MEMORY);
}

} // namespace
