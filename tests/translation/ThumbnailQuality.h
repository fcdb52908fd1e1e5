#pragma once

// How a thumbnail looks on screen, and how far that is from the ideal: shared by the thumbnail tests and
// bench_quality.

#include "platform/interface/Bitmap.h"
#include "platform/interface/View.h"

#include <algorithm>
#include <cmath>
#include <memory>

// The display copy the grid's thumbnail view makes of picture in a box x box cell: the picture fitted by
// its full size, drawn with DrawBitmap over the cell's grey.
inline std::unique_ptr<BBitmap> ThumbnailDisplayCopy(const BBitmap* picture, int32 box)
{
    const BRect b(0, 0, float(box - 1), float(box - 1));
    BRect d = b;
    const float w = picture->Bounds().Width();
    const float h = picture->Bounds().Height();
    const float factor = std::max(w / float(box), h / float(box));
    if (factor > 0) {
        d.right = w / factor;
        d.bottom = h / factor;
    }
    auto copy = std::make_unique<BBitmap>(b, B_RGB32, true);
    BView* view = new BView(b, "copy", 0, 0);
    copy->Lock();
    copy->AddChild(view);
    view->SetHighColor(make_color(210, 210, 210));
    view->FillRect(b);
    view->DrawBitmap(picture, d);
    view->Sync();
    copy->RemoveChild(view);
    copy->Unlock();
    delete view;
    return copy;
}

// The same display copy by exact area averaging of an opaque full picture (B_RGB32, not reduced): each
// pixel of the fitted rectangle is the mean of the picture's pixels it covers, weighted by area.
inline std::unique_ptr<BBitmap> ExactDisplayCopy(const BBitmap* picture, int32 box)
{
    const BRect b(0, 0, float(box - 1), float(box - 1));
    auto copy = std::make_unique<BBitmap>(b, B_RGB32);
    const int32 w = picture->Bounds().IntegerWidth() + 1;
    const int32 h = picture->Bounds().IntegerHeight() + 1;
    const float factor = std::max((w - 1) / float(box), (h - 1) / float(box));
    // The rectangle as the painter rounds it: whole pixels from 0 to the rounded far edge.
    const int32 dw = factor > 0 ? int32(std::floor((w - 1) / factor + 0.5f)) + 1 : w;
    const int32 dh = factor > 0 ? int32(std::floor((h - 1) / factor + 0.5f)) + 1 : h;
    auto* out = static_cast<uint8*>(copy->Bits());
    for (int32 i = 0; i < box * box; i++) {
        out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = 210;
        out[i * 4 + 3] = 255;
    }
    const double sx = double(w) / dw;
    const double sy = double(h) / dh;
    const auto* in = static_cast<const uint8*>(picture->Bits());
    for (int32 y = 0; y < std::min(dh, box); y++) {
        const double y0 = y * sy, y1 = (y + 1) * sy;
        for (int32 x = 0; x < std::min(dw, box); x++) {
            const double x0 = x * sx, x1 = (x + 1) * sx;
            double acc[3] = {0, 0, 0};
            double total = 0;
            for (int32 py = int32(y0); py < std::min(h, int32(std::ceil(y1))); py++) {
                const double wy = std::min(y1, py + 1.0) - std::max(y0, double(py));
                for (int32 px = int32(x0); px < std::min(w, int32(std::ceil(x1))); px++) {
                    const double wx = std::min(x1, px + 1.0) - std::max(x0, double(px));
                    const uint8* p = in + size_t(py) * size_t(picture->BytesPerRow()) + size_t(px) * 4;
                    for (int c = 0; c < 3; c++)
                        acc[c] += p[c] * wx * wy;
                    total += wx * wy;
                }
            }
            for (int c = 0; c < 3; c++)
                out[(y * box + x) * 4 + c] = uint8(std::lround(acc[c] / total));
        }
    }
    return copy;
}

// Peak signal-to-noise ratio of two bitmaps of one size over their B, G and R bytes; 99 for identical ones.
inline double Psnr(const BBitmap& a, const BBitmap& b)
{
    const auto* p = static_cast<const uint8*>(a.Bits());
    const auto* q = static_cast<const uint8*>(b.Bits());
    double sum = 0;
    const int32 pixels = std::min(a.BitsLength(), b.BitsLength()) / 4;
    for (int32 i = 0; i < pixels; i++) {
        for (int c = 0; c < 3; c++) {
            const double d = double(p[i * 4 + c]) - double(q[i * 4 + c]);
            sum += d * d;
        }
    }
    const double mse = sum / (double(pixels) * 3);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}
