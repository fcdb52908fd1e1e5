/*
 * Checks bitmap geometry, storage, copying and refusal of bad sizes by building bitmaps on the
 * stack and reading back their properties and raw bytes. The tests share no state, so they can run
 * in any order. The final one goes furthest: it fills a small pixel store by hand, copies it, then
 * draws it through a view attached to a second bitmap and samples the result. There the order
 * matters: attach the view under the lock, draw, sync, and only then read pixels.
 */
#include "platform/interface/Bitmap.h"

#include "platform/interface/View.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// Edges 0 to 99 and 0 to 49 both count, giving 100 x 50 pixels; at 4 bytes each a row takes 400
// bytes and the store 20000.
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
    // 10 to 19 is ten columns and 20 to 24 five rows, so the size survives as (0, 0, 9, 4) while
    // the offset is dropped.
    BBitmap bitmap(BRect(10, 20, 19, 24), B_RGBA32);
    ASSERT_EQ(bitmap.InitCheck(), B_OK);
    EXPECT_EQ(bitmap.Bounds(), BRect(0, 0, 9, 4));
}

TEST(BitmapTest, StartsZeroed)
{
    BBitmap bitmap(BRect(0, 0, 63, 63), B_RGB32_BIG);
    // Must stop the test on failure, since the loop below reads through the pointer.
    ASSERT_EQ(bitmap.InitCheck(), B_OK);
    const auto* bits = static_cast<const uint8*>(bitmap.Bits());
    for (int32 i = 0; i < bitmap.BitsLength(); i++)
        ASSERT_EQ(bits[i], 0) << "byte " << i;
}

TEST(BitmapTest, CopyIsIndependent)
{
    BBitmap original(BRect(0, 0, 3, 3), B_RGBA32, true);
    ASSERT_EQ(original.InitCheck(), B_OK);
    // A non-zero pattern, so a copy that merely got a fresh zeroed store fails the comparison.
    std::memset(original.Bits(), 0x5a, size_t(original.BitsLength()));
    BBitmap copy(original);
    ASSERT_EQ(copy.InitCheck(), B_OK);
    EXPECT_NE(copy.Bits(), original.Bits());
    EXPECT_EQ(copy.Bounds(), original.Bounds());
    EXPECT_EQ(copy.ColorSpace(), B_RGBA32);
    EXPECT_TRUE(copy.AcceptsViews());
    EXPECT_EQ(std::memcmp(copy.Bits(), original.Bits(), size_t(copy.BitsLength())), 0);
    // Equal bytes alone would not rule out shared memory; changing one side afterwards does.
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
    // The overflow case needs 65536 x 65536 x 4 = 2^34 bytes, more than an int32 length can
    // express.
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
        // Copying a refused bitmap must give another invalid one.
        BBitmap copy(bitmap);
        EXPECT_FALSE(copy.IsValid()) << c.name;
    }
}

// A reduced bitmap: the picture's bounds over a smaller store, which copies keep and DrawBitmap maps onto
// the destination as the whole picture.
TEST(BitmapTest, ReducedStoreBehindFullBounds)
{
    BBitmap reduced(BRect(0, 0, 199, 99), B_RGB32, 2, 2);
    ASSERT_EQ(reduced.InitCheck(), B_OK);
    EXPECT_TRUE(reduced.IsReduced());
    EXPECT_FALSE(reduced.AcceptsViews());
    EXPECT_EQ(reduced.Bounds(), BRect(0, 0, 199, 99));
    EXPECT_EQ(reduced.StoredWidth(), 2);
    EXPECT_EQ(reduced.StoredHeight(), 2);
    EXPECT_EQ(reduced.BytesPerRow(), 8);
    EXPECT_EQ(reduced.BitsLength(), 16);
    // Red, green / blue, white, as B, G, R, A.
    const uint8 quad[16] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    // One memcpy suffices because two 4-byte pixels fill the 8-byte row exactly, with no padding.
    std::memcpy(reduced.Bits(), quad, sizeof(quad));

    BBitmap full(BRect(0, 0, 9, 9), B_RGB32);
    EXPECT_FALSE(full.IsReduced());
    EXPECT_EQ(full.StoredWidth(), 10);

    // The second form passes true, yet the copy must still refuse views, as its source does.
    for (const BBitmap& copy : {BBitmap(reduced), BBitmap(&reduced, true)}) {
        EXPECT_TRUE(copy.IsReduced());
        EXPECT_FALSE(copy.AcceptsViews());
        EXPECT_EQ(copy.Bounds(), reduced.Bounds());
        ASSERT_EQ(copy.BitsLength(), 16);
        EXPECT_EQ(std::memcmp(copy.Bits(), quad, sizeof(quad)), 0);
    }

    struct Refused {
        const char* name;
        int32 width;
        int32 height;
    };
    // The bounds are 200 x 100, so 201 and 101 are each one past the largest store allowed.
    for (const Refused& r : {Refused{"Zero", 0, 2}, Refused{"Negative", 2, -1},
                             Refused{"WiderThanBounds", 201, 2}, Refused{"TallerThanBounds", 2, 101}}) {
        BBitmap bad(BRect(0, 0, 199, 99), B_RGB32, r.width, r.height);
        EXPECT_NE(bad.InitCheck(), B_OK) << r.name;
        EXPECT_FALSE(bad.IsReduced()) << r.name;
    }

    // Drawn at its full size, each stored pixel covers a 100 x 50 quarter; half the picture's source
    // rectangle is half the store.
    BBitmap canvas(BRect(0, 0, 199, 99), B_RGB32, true);
    BView* view = new BView(canvas.Bounds(), "canvas", 0, 0);
    canvas.Lock();
    canvas.AddChild(view);
    view->DrawBitmap(&reduced, BRect(0, 0, 199, 99));
    // Drawing may still be pending until this returns, so the pixels are read only afterwards.
    view->Sync();
    EXPECT_EQ(PixelAt(canvas, 20, 10), make_color(255, 0, 0));
    EXPECT_EQ(PixelAt(canvas, 180, 10), make_color(0, 255, 0));
    EXPECT_EQ(PixelAt(canvas, 20, 90), make_color(0, 0, 255));
    EXPECT_EQ(PixelAt(canvas, 180, 90), make_color(255, 255, 255));
    // Columns 100 to 199 map to the second stored column, green above white, now stretched over
    // the whole canvas; x = 20 therefore changes from red to green.
    view->DrawBitmap(&reduced, BRect(100, 0, 199, 99), BRect(0, 0, 199, 99));
    view->Sync();
    EXPECT_EQ(PixelAt(canvas, 20, 10), make_color(0, 255, 0));
    EXPECT_EQ(PixelAt(canvas, 20, 90), make_color(255, 255, 255));
    // Detaching leaves the view to the test, which deletes it itself.
    canvas.RemoveChild(view);
    canvas.Unlock();
    delete view;
}
