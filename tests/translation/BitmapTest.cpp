#include "platform/interface/Bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

TEST(BitmapTest, InclusiveBoundsGiveThePixelCount)
{
    BBitmap bitmap(BRect(0, 0, 99, 49), B_RGB32);
    ASSERT_EQ(bitmap.InitCheck(), B_OK);
    EXPECT_TRUE(bitmap.IsValid());
    EXPECT_EQ(bitmap.Bounds(), BRect(0, 0, 99, 49));
    EXPECT_EQ(bitmap.BytesPerRow(), 400);
    EXPECT_EQ(bitmap.BitsLength(), 400 * 50);
    EXPECT_EQ(bitmap.ColorSpace(), B_RGB32);
}

TEST(BitmapTest, BoundsStartAtZeroWhateverTheFrame)
{
    BBitmap bitmap(BRect(10, 20, 19, 24), B_RGBA32);
    ASSERT_EQ(bitmap.InitCheck(), B_OK);
    EXPECT_EQ(bitmap.Bounds(), BRect(0, 0, 9, 4));
}

TEST(BitmapTest, StartsZeroed)
{
    BBitmap bitmap(BRect(0, 0, 63, 63), B_RGB32_BIG);
    ASSERT_EQ(bitmap.InitCheck(), B_OK);
    const auto* bits = static_cast<const uint8*>(bitmap.Bits());
    for (int32 i = 0; i < bitmap.BitsLength(); i++)
        ASSERT_EQ(bits[i], 0) << "byte " << i;
}

TEST(BitmapTest, CopyIsIndependent)
{
    BBitmap original(BRect(0, 0, 3, 3), B_RGBA32, true);
    ASSERT_EQ(original.InitCheck(), B_OK);
    std::memset(original.Bits(), 0x5a, size_t(original.BitsLength()));
    BBitmap copy(original);
    ASSERT_EQ(copy.InitCheck(), B_OK);
    EXPECT_NE(copy.Bits(), original.Bits());
    EXPECT_EQ(copy.Bounds(), original.Bounds());
    EXPECT_EQ(copy.ColorSpace(), B_RGBA32);
    EXPECT_TRUE(copy.AcceptsViews());
    EXPECT_EQ(std::memcmp(copy.Bits(), original.Bits(), size_t(copy.BitsLength())), 0);
    static_cast<uint8*>(original.Bits())[0] = 1;
    EXPECT_EQ(static_cast<const uint8*>(copy.Bits())[0], 0x5a);
}

TEST(BitmapTest, RefusesWhatItCannotHold)
{
    struct Case {
        const char* name;
        BRect bounds;
        color_space space;
    };
    const Case cases[] = {
        {"EmptyRect", BRect(), B_RGB32},
        {"Inverted", BRect(10, 10, 0, 0), B_RGB32},
        {"NotANumber", BRect(0, 0, NAN, 10), B_RGB32},
        {"Infinite", BRect(0, 0, INFINITY, 10), B_RGB32},
        {"BytesOverflowInt32", BRect(0, 0, 65535, 65535), B_RGB32},
        {"UnknownSpace", BRect(0, 0, 9, 9), B_NO_COLOR_SPACE},
    };
    for (const Case& c : cases) {
        BBitmap bitmap(c.bounds, c.space);
        EXPECT_NE(bitmap.InitCheck(), B_OK) << c.name;
        EXPECT_FALSE(bitmap.IsValid()) << c.name;
        EXPECT_EQ(bitmap.Bits(), nullptr) << c.name;
        EXPECT_EQ(bitmap.BitsLength(), 0) << c.name;
        BBitmap copy(bitmap);
        EXPECT_FALSE(copy.IsValid()) << c.name;
    }
}
