#include "platform/translation/ToneMap.h"

#include <algorithm>
#include <cmath>
#include <new>

static constexpr double kSourcePeakNits = 1000; // PQ mastering's common peak; HLG's nominal display
static constexpr double kTargetPeakNits = 203;  // HDR reference white, shown as SDR's white
static constexpr double kHlgGamma = 1.2;        // the OOTF's system gamma at 1000 nits

// The PQ curve: signal (0 to 1) to nits and back.
static double PqToNits(double signal)
{
    constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
    constexpr double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
    const double p = std::pow(std::clamp(signal, 0.0, 1.0), 1 / m2);
    return 10000 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

static double NitsToPq(double nits)
{
    constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
    constexpr double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
    const double y = std::pow(std::clamp(nits / 10000, 0.0, 1.0), m1);
    return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

// The BT.2390 EETF from the source peak to the target peak (both blacks at 0): light up to the knee is
// kept, above it a Hermite spline in PQ's terms reaches the target peak at the source peak. Gives the
// light relative to the target peak, 0 to 1.
static double ToneMapNits(double nits)
{
    static const double source_pq = NitsToPq(kSourcePeakNits);
    static const double max_lum = NitsToPq(kTargetPeakNits) / source_pq;
    static const double knee = 1.5 * max_lum - 0.5;
    const double e1 = std::clamp(NitsToPq(nits) / source_pq, 0.0, 1.0);
    double e2 = e1;
    if (e1 > knee) {
        const double t = (e1 - knee) / (1 - knee), t2 = t * t, t3 = t2 * t;
        e2 = (2 * t3 - 3 * t2 + 1) * knee + (t3 - 2 * t2 + t) * (1 - knee) + (-2 * t3 + 3 * t2) * max_lum;
    }
    return std::min(1.0, PqToNits(e2 * source_pq) / kTargetPeakNits);
}

// HLG's inverse OETF: signal to the scene's light, 0 to 1.
static double HlgToScene(double signal)
{
    constexpr double a = 0.17883277, b = 1 - 4 * a, c = 0.55991073; // c = 0.5 - a ln(4a)
    signal = std::clamp(signal, 0.0, 1.0);
    return signal <= 0.5 ? signal * signal / 3 : (std::exp((signal - c) / a) + b) / 12;
}

namespace {

// ToneMapNits for the display light of HLG, which depends on all three channels: sampled on a square-root
// scale of the light up to the source peak and interpolated.
struct NitsCurve {
    static constexpr int kSteps = 4096;
    float at[kSteps + 1];

    NitsCurve()
    {
        for (int i = 0; i <= kSteps; i++) {
            const double r = double(i) / kSteps;
            at[i] = float(ToneMapNits(r * r * kSourcePeakNits));
        }
    }

    float operator()(float nits) const
    {
        const float x = std::sqrt(std::clamp(nits / float(kSourcePeakNits), 0.0f, 1.0f)) * kSteps;
        const int i = std::min(int(x), kSteps - 1);
        return at[i] + (at[i + 1] - at[i]) * (x - float(i));
    }
};

// sRGB's curve from linear light (0 to 1) to 8 bits, sampled finely enough that its steps are below one
// 8-bit step.
struct SrgbCurve {
    static constexpr int kSteps = 16384;
    uint8 at[kSteps + 1];

    SrgbCurve()
    {
        for (int i = 0; i <= kSteps; i++) {
            const double v = double(i) / kSteps;
            const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            at[i] = uint8(std::lround(std::clamp(e, 0.0, 1.0) * 255));
        }
    }

    uint8 operator()(float v) const { return at[int(std::clamp(v, 0.0f, 1.0f) * kSteps + 0.5f)]; }
};

const NitsCurve& Nits()
{
    static const NitsCurve curve;
    return curve;
}

const SrgbCurve& Srgb()
{
    static const SrgbCurve curve;
    return curve;
}

} // namespace

HdrTransfer HdrTransferFromCicp(int transfer_characteristics)
{
    switch (transfer_characteristics) {
    case 16:
        return HdrTransfer::kPq;
    case 18:
        return HdrTransfer::kHlg;
    default:
        return HdrTransfer::kNone;
    }
}

bool ToneMapper::SetTo(HdrTransfer transfer_, int bits, bool bt2020_)
{
    if (transfer_ == HdrTransfer::kNone || bits < 9 || bits > 16)
        return false;
    transfer = transfer_;
    bt2020 = bt2020_;
    max_code = (int32(1) << bits) - 1;
    signal.reset(new (std::nothrow) float[size_t(max_code) + 1]);
    if (!signal)
        return false;
    for (int32 code = 0; code <= max_code; code++) {
        const double e = double(code) / max_code;
        signal[size_t(code)] = float(transfer == HdrTransfer::kPq ? ToneMapNits(PqToNits(e)) : HlgToScene(e));
    }
    (void)Nits();
    (void)Srgb();
    return true;
}

void ToneMapper::MapRow(const uint16* in, int channels, int32 width, uint32* out) const
{
    const NitsCurve& nits = Nits();
    const SrgbCurve& srgb = Srgb();
    for (int32 x = 0; x < width; x++, in += channels) {
        float r = signal[std::min<int32>(in[0], max_code)];
        float g = signal[std::min<int32>(in[1], max_code)];
        float b = signal[std::min<int32>(in[2], max_code)];
        if (transfer == HdrTransfer::kHlg) {
            // The OOTF: the display's light follows the scene's luminance to the system gamma.
            const float y = 0.2627f * r + 0.6780f * g + 0.0593f * b;
            const float gain = y > 0 ? float(kSourcePeakNits) * std::pow(y, float(kHlgGamma - 1)) : 0;
            r = nits(r * gain);
            g = nits(g * gain);
            b = nits(b * gain);
        }
        if (bt2020) {
            const float r709 = 1.6605f * r - 0.5876f * g - 0.0728f * b;
            const float g709 = -0.1246f * r + 1.1329f * g - 0.0083f * b;
            const float b709 = -0.0182f * r - 0.1006f * g + 1.1187f * b;
            r = r709, g = g709, b = b709;
        }
        const uint32 alpha =
            channels == 4 ? uint32((uint32(std::min<int32>(in[3], max_code)) * 255 + uint32(max_code) / 2)
                                   / uint32(max_code))
                          : 255;
        out[x] = alpha << 24 | uint32(srgb(r)) << 16 | uint32(srgb(g)) << 8 | srgb(b);
    }
}
