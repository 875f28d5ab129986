#pragma once
// Pixel plotters for KXDrawThickLine: blend a colour into one pixel by a coverage of 0..255.
// One blend, over the pixel type, the weight a coverage gives and where the colour goes:
//   4 channels        red, green, blue at the layout's positions toward (r, g, b), alpha toward
//                     full; 8-bit values rounded (v + a (target - v) + 0.5, truncated)
//   3 channels        the first three toward (r, g, b), truncated (never for float images)
//   5 or more         as 3 channels when the layout says so, else nothing
//   1 channel         red, truncated, when the layout says so (never for float images)
//   others            nothing
// Targets: 8-bit the colour itself, 16-bit colour x 256 (full 65535), float colour / 255 (full
// 1.0, whatever the image's white value). Pixels outside the image, coverage 0 and images
// without pixels are left alone.
#include <cstdint>
#include <type_traits>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/pixel/kxdraw.h"

// Per pixel type: the blend target of a colour byte, full alpha, and the store of a blended value.
template <class T>
struct KXPlotDepth;
template <>
struct KXPlotDepth<uint8_t> {
    static constexpr bool kBlendsFewerChannels = true;
    static float Target(unsigned char c) { return (float)c; }
    static constexpr float kFull = 255.0f;
    static uint8_t Store(float v, bool rounded) { return KXCastU8(rounded ? v + 0.5f : v); }
};
template <>
struct KXPlotDepth<uint16_t> {
    static constexpr bool kBlendsFewerChannels = true;
    static float Target(unsigned char c) { return (float)c * 256.0f; }
    static constexpr float kFull = 65535.0f;
    static uint16_t Store(float v, bool) { return KXCastU16(v); }
};
template <>
struct KXPlotDepth<float> {
    static constexpr bool kBlendsFewerChannels = false;
    static float Target(unsigned char c) { return (float)c / 255.0f; }
    static constexpr float kFull = 1.0f;
    static float Store(float v, bool) { return v; }
};

// The weight of a coverage: c / 255, full coverage writing the targets exactly.
struct KXCoverageFraction {
    static float Weight(unsigned char c) { return (float)c / 255.0f; }
    static bool Exact(unsigned char c) { return c == 255; }
};
// The weight of the motion-blur engine's 16-bit overlays: c x 256 / 65535, never exact.
struct KXCoverageShortScale {
    static float Weight(unsigned char c) { return (float)c * 256.0f / 65535.0f; }
    static bool Exact(unsigned char) { return false; }
};

struct KXPlotLayout {
    int r, g, b, a;       // positions of red, green, blue and alpha in a 4-channel pixel
    bool wideAsThree;     // images of 5 or more channels take the 3-channel rule
    bool oneChannelRed;   // 1-channel images blend red
};
inline constexpr KXPlotLayout kKXPlotRGBA = {0, 1, 2, 3, true, false};

template <class T, class Coverage>
void KXPlotBlend(KXImage* img, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                 unsigned char coverage, const KXPlotLayout& layout)
{
    using Depth = KXPlotDepth<T>;
    if (!img || !img->data || coverage == 0 || x < 0 || y < 0 || x >= img->width || y >= img->height) return;
    const int n = img->channels;
    const bool four = n == 4;
    const bool three = Depth::kBlendsFewerChannels && (n == 3 || (n > 4 && layout.wideAsThree));
    const bool one = Depth::kBlendsFewerChannels && n == 1 && layout.oneChannelRed;
    if (!four && !three && !one) return;
    T* p = reinterpret_cast<T*>(img->PixelAddress(x, y));
    const float a = Coverage::Weight(coverage);
    const bool exact = Coverage::Exact(coverage);
    auto blend = [&](T& v, float target, bool rounded) {
        v = Depth::Store(exact ? target : (float)v + a * (target - (float)v), rounded);
    };
    if (four) {
        blend(p[layout.r], Depth::Target(r), true);
        blend(p[layout.g], Depth::Target(g), true);
        blend(p[layout.b], Depth::Target(b), true);
        blend(p[layout.a], Depth::kFull, true);
    } else if (three) {
        blend(p[0], Depth::Target(r), false);
        blend(p[1], Depth::Target(g), false);
        blend(p[2], Depth::Target(b), false);
    } else {
        blend(p[0], Depth::Target(r), false);
    }
}

// The coverage weight of pixel type T: 16-bit pixels by Coverage16, the others by c / 255.
template <class T, class Coverage16>
using KXCoverageOf = std::conditional_t<std::is_same<T, uint16_t>::value, Coverage16, KXCoverageFraction>;

// A plotter (a KXPlotFunc) of pixel type T: the blend into the layout kLayout, 16-bit pixels
// weighted by Coverage16.
template <class T, class Coverage16, const KXPlotLayout& kLayout>
void KXPlotBlendPixel(void* image, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                      unsigned char coverage)
{
    KXPlotBlend<T, KXCoverageOf<T, Coverage16>>(static_cast<KXImage*>(image), x, y, r, g, b, coverage, kLayout);
}

// The plotter of a pixel type (8-bit, 16-bit, float); null for another.
template <class Coverage16, const KXPlotLayout& kLayout>
KXPlotFunc KXPlotBlendForType(int pixelType)
{
    KXPlotFunc plot = nullptr;
    KXWithPixelType(pixelType, [&](auto tag) {
        plot = KXPlotBlendPixel<typename decltype(tag)::type, Coverage16, kLayout>;
    });
    return plot;
}

// The plotters of the corner pin's guides and the retiming engine's tracking sets, by the
// target's pixel type (8-bit, 16-bit, float), on R, G, B, A images. Images of fewer than 3
// channels are left alone; the float plotter draws only into 4-channel images.
inline constexpr KXPlotFunc KXPlotBlendU8 = KXPlotBlendPixel<uint8_t, KXCoverageFraction, kKXPlotRGBA>;
inline constexpr KXPlotFunc KXPlotBlendU16 = KXPlotBlendPixel<uint16_t, KXCoverageFraction, kKXPlotRGBA>;
inline constexpr KXPlotFunc KXPlotBlendF32 = KXPlotBlendPixel<float, KXCoverageFraction, kKXPlotRGBA>;

// The plotter for an image's pixel type; null for a missing image or another pixel type.
KXPlotFunc KXPlotBlendFor(const KXImage* image);
