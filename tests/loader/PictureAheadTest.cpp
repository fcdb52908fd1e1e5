// The image window's decoder thread: what it makes ready, and when it says so.

#include "viewer/ImageWindow.h"
#include "viewer/PictureAhead.h"
#include "viewer/ThumbnailCopy.h"

#include "platform/app/Looper.h"
#include "platform/app/Message.h"
#include "platform/app/Messenger.h"
#include "platform/interface/Bitmap.h"
#include "platform/translation/TranslationUtils.h"

#include "tests/SolidBmp.h"
#include "tests/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr bigtime_t kIdle = 60000000;

// A BMP of grain in every channel, so that any difference in a reduction shows.
void WriteGrain(const std::string& path, int32 width, int32 height, uint32 seed)
{
    std::vector<uint8> data = SolidBmp(width, height, 0, 0, 0);
    for (size_t i = 54; i < data.size(); i++) {
        seed = seed * 1664525u + 1013904223u;
        data[i] = uint8(seed >> 24);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Records the "path" of every kPictureReady it gets.
class ReadyRecorder : public BLooper {
public:
    ReadyRecorder()
        : BLooper("ready recorder")
    {
    }
    void MessageReceived(BMessage* message) override
    {
        const char* path = nullptr;
        if (message->what == PictureAhead::kPictureReady && message->FindString("path", &path) == B_OK) {
            std::lock_guard<std::mutex> guard(lock);
            paths.push_back(path);
        }
    }
    std::vector<std::string> Paths()
    {
        std::lock_guard<std::mutex> guard(lock);
        return paths;
    }

private:
    std::mutex lock;
    std::vector<std::string> paths;
};

} // namespace

// The copy made ready is the one the window's view would draw for itself from the same decode, pixel for
// pixel, at the frame the window gives it: fitted with a fractional size, reduced to the decode's own
// pixels, and not reduced at all.
TEST(PictureAhead, APreparedCopyIsTheCopyDrawingMakes)
{
    struct Case {
        int32 width, height;
        BRect screen;
    };
    const Case cases[] = {
        {2000, 1600, BRect(0, 0, 1023, 767)},  // fitted to 896.36 x 717
        {1500, 1200, BRect(0, 0, 1023, 767)},
        {4000, 3000, BRect(0, 0, 1919, 1079)},
        {300, 200, BRect(0, 0, 1023, 767)},    // shown at its own size
        {20, 10, BRect(0, 0, 1023, 767)},      // smaller than the least window
    };
    TempDir folder;
    for (const Case& c : cases) {
        const std::string file = folder / (std::to_string(c.width) + ".bmp");
        WriteGrain(file, c.width, c.height, uint32(c.width));
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height);
        std::unique_ptr<PreparedPicture> prepared = PictureAhead::Prepare(file.c_str(), c.screen);
        ASSERT_NE(prepared, nullptr) << what;
        EXPECT_EQ(prepared->bounds, BRect(0, 0, float(c.width - 1), float(c.height - 1))) << what;
        EXPECT_EQ(prepared->screen, c.screen);
        ASSERT_EQ(prepared->copy->ColorSpace(), B_RGB32) << what;

        const BRect shown = ImageWindow::FittedBounds(prepared->bounds, c.screen);
        std::unique_ptr<BBitmap> decoded(BTranslationUtils::GetReducedBitmap(
            file.c_str(), int32(std::ceil(shown.Width())) + 1, int32(std::ceil(shown.Height())) + 1));
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(decoded->ColorSpace(), B_RGB32) << what << ": the copy is averaged straight from the decode";
        EXPECT_EQ(prepared->stored_width, decoded->StoredWidth()) << what;
        EXPECT_EQ(prepared->reduced, decoded->IsReduced()) << what;
        const BRect frame = ImageWindow::PictureFrame(prepared->bounds, c.screen);
        std::unique_ptr<BBitmap> drawn(RenderDisplayCopy(decoded.get(), frame, false, 0, 0, B_RGB32_BIG));
        ASSERT_NE(drawn, nullptr);
        ASSERT_EQ(prepared->copy->StoredWidth(), drawn->StoredWidth()) << what;
        ASSERT_EQ(prepared->copy->StoredHeight(), drawn->StoredHeight()) << what;
        int32 wrong = 0;
        for (int32 y = 0; y < drawn->StoredHeight(); y++) {
            const uint8* big = static_cast<const uint8*>(drawn->Bits()) + size_t(y) * size_t(drawn->BytesPerRow());
            const uint8* own =
                static_cast<const uint8*>(prepared->copy->Bits()) + size_t(y) * size_t(prepared->copy->BytesPerRow());
            for (int32 x = 0; x < drawn->StoredWidth(); x++, big += 4, own += 4)
                wrong += big[1] != own[2] || big[2] != own[1] || big[3] != own[0]; // A R G B against B G R x
        }
        EXPECT_EQ(wrong, 0) << what;
    }
}

// The picture asked for is made ready off the caller's thread and announced; while that is under way
// BLooper::WaitForIdle waits for it. Only the latest picture asked for is announced, one that cannot be
// decoded is announced as failed, and a decoder deleted while a picture is under way leaves nothing to
// wait for.
TEST(PictureAhead, AnnouncesThePictureAskedForLast)
{
    TempDir folder;
    const BRect screen(0, 0, 1023, 767);
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        WriteGrain(folder / name, 2000, 1600, uint32(name[0]));
    {
        std::ofstream damaged(folder / "damaged.bmp", std::ios::binary);
        const std::vector<uint8> data = SolidBmp(2000, 1600, 1, 2, 3);
        damaged.write(reinterpret_cast<const char*>(data.data()), 54); // the header, and no pixels
    }
    ReadyRecorder* recorder = new ReadyRecorder;
    recorder->Run();
    auto ahead = std::make_unique<PictureAhead>(BMessenger(recorder));
    std::unique_ptr<PreparedPicture> picture;

    const std::string a = folder / "a.bmp";
    EXPECT_EQ(ahead->Take(a, screen, &picture), PictureAhead::Outcome::Pending);
    ASSERT_EQ(BLooper::WaitForIdle(kIdle), B_OK);
    EXPECT_EQ(recorder->Paths(), std::vector<std::string>{a});
    ASSERT_EQ(ahead->Take(a, screen, &picture), PictureAhead::Outcome::Ready);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->copy->StoredWidth(), 897);
    EXPECT_EQ(picture->copy->StoredHeight(), 718);
    // Taken, it is no longer there: asked again, it is made again.
    EXPECT_EQ(ahead->Take(a, screen, &picture), PictureAhead::Outcome::Pending);
    ASSERT_EQ(BLooper::WaitForIdle(kIdle), B_OK);
    EXPECT_EQ(recorder->Paths().size(), 2u);
    // Made for another screen it does not count: it is made again for this one.
    EXPECT_EQ(ahead->Take(a, BRect(0, 0, 1919, 1079), &picture), PictureAhead::Outcome::Pending);
    ASSERT_EQ(BLooper::WaitForIdle(kIdle), B_OK);
    ASSERT_EQ(ahead->Take(a, BRect(0, 0, 1919, 1079), &picture), PictureAhead::Outcome::Ready);
    EXPECT_EQ(picture->screen, BRect(0, 0, 1919, 1079));

    const std::string damaged = folder / "damaged.bmp";
    EXPECT_EQ(ahead->Take(damaged, screen, &picture), PictureAhead::Outcome::Pending);
    ASSERT_EQ(BLooper::WaitForIdle(kIdle), B_OK);
    EXPECT_EQ(recorder->Paths().back(), damaged);
    EXPECT_EQ(ahead->Take(damaged, screen, &picture), PictureAhead::Outcome::Failed);
    EXPECT_EQ(picture, nullptr);

    // Two asked for at once, as keys pressed quickly do: only the second is announced.
    const size_t before = recorder->Paths().size();
    const std::string b = folder / "b.bmp";
    const std::string c = folder / "c.bmp";
    EXPECT_EQ(ahead->Take(b, screen, &picture), PictureAhead::Outcome::Pending);
    EXPECT_EQ(ahead->Take(c, screen, &picture), PictureAhead::Outcome::Pending);
    ASSERT_EQ(BLooper::WaitForIdle(kIdle), B_OK);
    const std::vector<std::string> paths = recorder->Paths();
    ASSERT_EQ(paths.size(), before + 1);
    EXPECT_EQ(paths.back(), c);
    EXPECT_EQ(ahead->Take(c, screen, &picture), PictureAhead::Outcome::Ready);

    // Deleted with a picture under way.
    EXPECT_EQ(ahead->Take(b, screen, &picture), PictureAhead::Outcome::Pending);
    ahead.reset();
    EXPECT_EQ(BLooper::WaitForIdle(kIdle), B_OK);

    ASSERT_TRUE(recorder->Lock());
    recorder->Quit();
}
