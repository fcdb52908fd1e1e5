// The kits on a screen of two device pixels to a unit: frames, sizes and pointer positions stay in units
// while the pixels are the device's, text is drawn at the device's resolution and pictures of the device's
// size one pixel to one pixel.

#include "platform/display/DisplayServer.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/display/ImageSurface.h"
#include "platform/display/Painter.h"
#include "platform/display/TextRenderer.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/Screen.h"
#include "platform/interface/View.h"
#include "platform/interface/Window.h"

#include "tests/HeadlessEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

constexpr int32 kScale = 2;

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new HeadlessEnvironment(640, 480, kScale));

constexpr char kText[] = "Scaled labels, 0123";
constexpr float kFontSize = 9;
const BPoint kBaseline(4, 14);

// Draws a line of text on white, a picture at its left-top when it has one, and records where a press
// lands.
class Canvas : public BView {
public:
    explicit Canvas(BRect frame)
        : BView(frame, "canvas", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW)
    {
        SetViewColor(255, 255, 255);
        SetFontSize(kFontSize);
    }
    void Draw(BRect) override
    {
        SetHighColor(0, 0, 0);
        if (picture != nullptr)
            DrawBitmap(picture.get(), BRect(0, 0, 99, 49));
        else
            DrawString(kText, kBaseline);
    }
    void MouseDown(BPoint where) override
    {
        std::lock_guard guard(lock);
        down = where;
    }
    BPoint Down()
    {
        std::lock_guard guard(lock);
        return down;
    }

    std::unique_ptr<BBitmap> picture;

private:
    std::mutex lock;
    BPoint down{-1, -1};
};

struct ScaledWindow {
    explicit ScaledWindow(std::unique_ptr<BBitmap> picture = nullptr)
        : window(new BWindow(BRect(20, 30, 219, 79), "scaled", B_TITLED_WINDOW, B_NOT_RESIZABLE))
        , canvas(new Canvas(BRect(0, 0, 199, 49)))
    {
        canvas->picture = std::move(picture);
        window->AddChild(canvas);
        window->Show();
        EXPECT_EQ(BWindow::WaitForIdle(), B_OK);
    }
    ~ScaledWindow()
    {
        if (window->Lock())
            window->Quit();
    }
    WindowPixels Pixels() const
    {
        WindowPixels pixels;
        EXPECT_TRUE(Screen()->ReadPixels(window->WindowId(), &pixels));
        return pixels;
    }
    BWindow* window;
    Canvas* canvas;
};

// The mean difference of the colour channels over the pixels the two have in common.
double MeanDifference(const WindowPixels& a, const uint8* b, int32 bytes_per_row)
{
    double sum = 0;
    for (int32 y = 0; y < a.height; y++) {
        const uint32* row = reinterpret_cast<const uint32*>(b + size_t(y) * size_t(bytes_per_row));
        for (int32 x = 0; x < a.width; x++) {
            uint32 p = a.At(x, y);
            uint32 q = row[x];
            for (int shift = 0; shift < 24; shift += 8)
                sum += std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff));
        }
    }
    return sum / (3.0 * a.width * a.height);
}

// The text as a screen of one device pixel to a unit draws it on white, at size (and place) times factor,
// then each pixel enlarged to enlarge x enlarge.
std::unique_ptr<ImageSurface> Reference(float factor, int32 enlarge, int32 width, int32 height)
{
    std::unique_ptr<ImageSurface> text;
    EXPECT_EQ(ImageSurface::Create(width / enlarge, height / enlarge, &text), B_OK);
    {
        Painter painter(text.get());
        painter.SetHighColor(make_color(255, 255, 255));
        painter.FillRect(BRect(0, 0, float(width / enlarge - 1), float(height / enlarge - 1)));
        painter.SetHighColor(make_color(0, 0, 0));
        FontSpec font;
        font.size = kFontSize * factor;
        painter.DrawString(kText, BPoint(kBaseline.x * factor, kBaseline.y * factor), font);
        painter.Flush();
    }
    std::unique_ptr<ImageSurface> result;
    EXPECT_EQ(ImageSurface::Create(width, height, &result), B_OK);
    for (int32 y = 0; y < height; y++) {
        const uint32* from =
            reinterpret_cast<const uint32*>(text->Bits() + size_t(y / enlarge) * text->BytesPerRow());
        uint32* to = reinterpret_cast<uint32*>(result->Bits() + size_t(y) * result->BytesPerRow());
        for (int32 x = 0; x < width; x++)
            to[x] = from[x / enlarge];
    }
    return result;
}

TEST(ScaledScreen, FramesStayInUnitsAndWindowsHaveTheDevicePixels)
{
    EXPECT_EQ(BScreen().Frame(), BRect(0, 0, 639, 479));
    ScaledWindow scaled;
    EXPECT_EQ(scaled.window->Frame(), BRect(20, 30, 219, 79));
    EXPECT_EQ(DisplayServer::Get()->WindowFrame(scaled.window->WindowId()), BRect(20, 30, 219, 79));
    WindowPixels pixels = scaled.Pixels();
    EXPECT_EQ(pixels.width, 400);
    EXPECT_EQ(pixels.height, 100);
}

TEST(ScaledScreen, TextIsDrawnAtTheDeviceResolution)
{
    ScaledWindow scaled;
    WindowPixels pixels = scaled.Pixels();
    ASSERT_EQ(pixels.width, 400);
    // Pango's own rendering at one pixel to a unit, while the window is idle.
    TextRenderer::SetScale(1);
    std::unique_ptr<ImageSurface> sharp = Reference(kScale, 1, pixels.width, pixels.height);
    std::unique_ptr<ImageSurface> enlarged = Reference(1, kScale, pixels.width, pixels.height);
    TextRenderer::SetScale(kScale);
    double from_sharp = MeanDifference(pixels, sharp->Bits(), sharp->BytesPerRow());
    double from_enlarged = MeanDifference(pixels, enlarged->Bits(), enlarged->BytesPerRow());
    // Text there is: the enlarged copy differs from white.
    WindowPixels white = pixels;
    std::fill(white.pixels.begin(), white.pixels.end(), 0xffffffffu);
    EXPECT_GT(MeanDifference(white, enlarged->Bits(), enlarged->BytesPerRow()), 2.0);
    EXPECT_LT(from_sharp, 0.5) << "against the text at 18 pixels";
    EXPECT_LT(from_sharp * 4, from_enlarged) << "against the text at 9 pixels enlarged";
}

TEST(ScaledScreen, APictureOfTheDeviceSizeIsDrawnPixelForPixel)
{
    // One-pixel stripes and a gradient, which any resampling would blur.
    auto picture = std::make_unique<BBitmap>(BRect(0, 0, 199, 99), B_RGB32);
    for (int32 y = 0; y < 100; y++) {
        uint8* row = static_cast<uint8*>(picture->Bits()) + size_t(y) * size_t(picture->BytesPerRow());
        for (int32 x = 0; x < 200; x++) {
            uint8 on = ((x + y) % 2) != 0 ? 255 : 0;
            row[x * 4 + 0] = on;
            row[x * 4 + 1] = uint8(x);
            row[x * 4 + 2] = uint8(y * 2);
            row[x * 4 + 3] = 255;
        }
    }
    std::unique_ptr<BBitmap> copy = std::make_unique<BBitmap>(*picture);
    ScaledWindow scaled(std::move(picture));
    WindowPixels pixels = scaled.Pixels();
    ASSERT_EQ(pixels.width, 400);
    int32 wrong = 0;
    for (int32 y = 0; y < 100; y++) {
        const uint8* row = static_cast<const uint8*>(copy->Bits()) + size_t(y) * size_t(copy->BytesPerRow());
        for (int32 x = 0; x < 200; x++) {
            uint32 expected =
                0xff000000u | uint32(row[x * 4 + 2]) << 16 | uint32(row[x * 4 + 1]) << 8 | row[x * 4];
            if (pixels.At(x, y) != expected)
                wrong++;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(ScaledScreen, PointerPositionsArriveInUnits)
{
    ScaledWindow scaled;
    // Device pixel (40 + 101, 60 + 21): unit (50, 10) of the window, whose left-top is at device (40, 60).
    Screen()->InjectClick(BPoint(141, 81));
    EXPECT_EQ(BWindow::WaitForIdle(), B_OK);
    EXPECT_EQ(scaled.canvas->Down(), BPoint(50, 10));
    BPoint where;
    uint32 buttons = 0;
    DisplayServer::Get()->GetMouse(&where, &buttons);
    EXPECT_EQ(where, BPoint(70, 40));
}

} // namespace
