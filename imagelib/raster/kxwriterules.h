#pragma once
// Write rules of the textured triangle kernels: how a pixel's sample is combined with the target
// pixel and its 8-bit hit counter, and how a computed value is stored into the target's type.
// Values keep their numbers between pixel types: nothing is rescaled and nothing is clamped.
//
//   Store<D>         Rounded(v): v + 0.5 truncated, the low 8 or 16 bits kept (float: v), in
//                    double or, given a long double, in extended precision;
//                    Truncated(v): v truncated, the low bits kept (float: v). A value outside
//                    the intermediate integer's range (int16 for 8 bits, int32 for 16) stores 0.
//                    LowBits(i): the low bits of an unsigned integer itself (float: i).
//   Convert<S, D>(v) a stored source value by number: a float into an integer type Rounded
//                    (v + 0.5 formed in double), an integer into an integer type its low bits,
//                    anything into float the same number (a float bit for bit).
//   Avg<D, N, W>     running mean: the counter counts the samples (saturating at 255); from
//                    the 256th on each sample enters with weight 1/256. Alpha is averaged like
//                    colour, alpha 0 included. Sums and products are formed in W (double, or
//                    long double for extended precision) and rounded once, when stored.
//   Last<S, D, F>    premultiplied over, newer on top: the counter is set to 1 before sampling;
//                    alpha exactly the full value F of the source copies, alpha 0 leaves the
//                    pixel, anything else blends. F (a sampling family) fixes the form of the
//                    sample the alpha is tested on, the opaque copy and the weight t:
//                      nearest             stored values; copy without the bias; t = a / F
//                      bilinear, integer D values converted with the bias first; copy of the
//                                          four; t = a x float(1/F)
//                      bilinear, float D   and mip: the sampled floats; copy with the bias,
//                                          alpha F; t = a x float(1/F)
//                      vertex colour       the interpolated floats; copy with the bias, alpha F;
//                                          t = a / F
//                    The opaque alpha is F kept in D's low bits.
//
// A write rule has Write(sampler, attributes, pixel, counter); TexturedStep joins a sample policy
// (kxrastersamplers.h) and a write rule into the per-pixel step of the scan converter, for any
// target and counter image with Row(y) and bytesPerPixel (KXImage, KXImage2); NoCounter stands
// for the counter of a rule that keeps none.
//
// Extension points: Avg and the samplers take any channel count N; another write rule (a plain
// write without a counter, say) is one more type with the same Write.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/raster/kxrastersamplers.h"
#include "imagelib/raster/kxrastertap.h"

namespace kxraster {

// Full value of a source type (its opaque alpha) and its reciprocal held as a float.
template <class S>
struct FullValue;
template <>
struct FullValue<float> {
    static constexpr double kValue = 1.0;
    static constexpr float kReciprocal = 1.0f;
};
template <>
struct FullValue<uint16_t> {
    static constexpr double kValue = 65535.0;
    static constexpr float kReciprocal = (float)(1.0 / 65535.0);
};
template <>
struct FullValue<uint8_t> {
    static constexpr double kValue = 255.0;
    static constexpr float kReciprocal = (float)(1.0 / 255.0);
};

template <class D>
struct Store;
template <>
struct Store<float> {
    // The bias of a float target is 0, and adding it turns a negative zero into a positive one.
    static float Rounded(double v) { return (float)(v + 0.0); }
    // The running mean's working precision: rounded once, nothing added.
    static float Rounded(long double v) { return (float)v; }
    static float Truncated(double v) { return (float)v; }
    static float LowBits(uint32_t i) { return (float)i; }
};
template <>
struct Store<uint16_t> {
    static uint16_t Rounded(double v) { return KXRoundLowU16(v); }
    static uint16_t Rounded(long double v) { return KXRoundLowU16L(v); }
    static uint16_t Truncated(double v) { return KXCastU16(v); }
    static uint16_t LowBits(uint32_t i) { return KXLow16(i); }
};
template <>
struct Store<uint8_t> {
    static uint8_t Rounded(double v) { return KXRoundLowU8(v); }
    static uint8_t Rounded(long double v) { return KXRoundLowU8L(v); }
    static uint8_t Truncated(double v) { return KXCastU8(v); }
    static uint8_t LowBits(uint32_t i) { return KXLow8(i); }
};

template <class S, class D>
inline D Convert(S v)
{
    if constexpr (std::is_same<S, D>::value)
        return v;
    else if constexpr (std::is_same<S, float>::value)
        return Store<D>::Rounded((double)v);
    else
        return Store<D>::LowBits((uint32_t)v);
}

// The counter of a write rule that keeps none: every pixel's counter address is null.
struct NoCounter {
    static constexpr int bytesPerPixel = 0;
    uint8_t* Row(int) const { return nullptr; }
};

// The alpha an opaque sample of source type S stores into D: F itself in a float target, F's
// low bits in an integer one.
template <class S, class D>
constexpr D OpaqueAlpha()
{
    if constexpr (std::is_same<D, float>::value)
        return (float)FullValue<S>::kValue;
    else
        return (D)((uint32_t)FullValue<S>::kValue & (uint32_t)(D)~(D)0);
}

template <class D, int N = 4, class W = double>
struct Avg {
    static_assert(std::is_same<W, double>::value || std::is_same<W, long double>::value,
                  "the running mean is formed in double or long double");
    template <class Sampler>
    static void Write(const Sampler& sampler, const float* a, uint8_t* pixel, uint8_t* counter)
    {
        float v[N];
        sampler.Sample(a, v);
        const int n = *counter;
        if (n == 0) {
            for (int c = 0; c < N; ++c) Put<D>(pixel, c, Store<D>::Rounded((W)v[c]));
            *counter = 1;
            return;
        }
        // The weight 1 / (n + 1) is held as a float; 1/256 is exact.
        const W k = n < 255 ? (W)(1.0f / (float)(n + 1)) : (W)0.00390625;
        for (int c = 0; c < N; ++c)
            Put<D>(pixel, c, Store<D>::Rounded(((W)n * (W)LoadAs<D>(pixel, c) + (W)v[c]) * k));
        if (n < 255) *counter = (uint8_t)(n + 1);
    }
};

template <class S, class D, Family F>
struct Last {
    static constexpr double kFull = FullValue<S>::kValue;
    static constexpr double kReciprocal = FullValue<S>::kReciprocal;

    template <class Sampler>
    static void Write(const Sampler& sampler, const float* a, uint8_t* pixel, uint8_t* counter)
    {
        *counter = 1;
        if constexpr (F == kNearestFamily) {
            S v[4];
            sampler.Fetch(a, v);
            if (v[3] == (S)kFull) {
                for (int c = 0; c < 3; ++c) Put<D>(pixel, c, Store<D>::Truncated((double)v[c]));
                Put<D>(pixel, 3, OpaqueAlpha<S, D>());
            } else if (v[3] != (S)0) {
                const double s[4] = {(double)v[0], (double)v[1], (double)v[2], (double)v[3]};
                Blend(pixel, s, s[3] / kFull);
            }
        } else if constexpr (F == kBilinearFamily && !std::is_same<D, float>::value) {
            float f[4];
            sampler.Sample(a, f);
            D v[4];
            for (int c = 0; c < 4; ++c) v[c] = Store<D>::Rounded(f[c]);
            if (v[3] == (D)0) return;
            if ((double)v[3] == kFull) {
                for (int c = 0; c < 4; ++c) Put<D>(pixel, c, v[c]);
                return;
            }
            const double s[4] = {(double)v[0], (double)v[1], (double)v[2], (double)v[3]};
            Blend(pixel, s, s[3] * kReciprocal);
        } else {
            float f[4];
            sampler.Sample(a, f);
            if (f[3] == (float)kFull) {
                for (int c = 0; c < 3; ++c) Put<D>(pixel, c, Store<D>::Rounded(f[c]));
                Put<D>(pixel, 3, OpaqueAlpha<S, D>());
            } else if (f[3] != 0.0f) {
                const double s[4] = {(double)f[0], (double)f[1], (double)f[2], (double)f[3]};
                Blend(pixel, s, F == kVertexFamily ? s[3] / kFull : s[3] * kReciprocal);
            }
        }
    }

    // Colours k d + s with k = 1 - t, alpha d + (F - d) t.
    static void Blend(uint8_t* pixel, const double* s, double t)
    {
        const double k = 1.0 - t;
        for (int c = 0; c < 3; ++c) Put<D>(pixel, c, Store<D>::Rounded(k * (double)LoadAs<D>(pixel, c) + s[c]));
        const double d = (double)LoadAs<D>(pixel, 3);
        Put<D>(pixel, 3, Store<D>::Rounded(d + (kFull - d) * t));
    }
};

template <class Sampler, class Writer, class Target, class Counter>
class TexturedStep {
public:
    TexturedStep(const Sampler& sampler, const Target& target, const Counter& counter)
        : sampler(sampler), target(target), counter(counter)
    {
    }
    void Row(int y)
    {
        targetRow = target.Row(y);
        counterRow = counter.Row(y);
    }
    void Pixel(int x, const float* a)
    {
        Writer::Write(sampler, a, targetRow + (ptrdiff_t)x * target.bytesPerPixel,
                      counterRow + (ptrdiff_t)x * counter.bytesPerPixel);
    }

private:
    const Sampler& sampler;
    const Target& target;
    const Counter& counter;
    uint8_t* targetRow = nullptr;
    uint8_t* counterRow = nullptr;
};

}  // namespace kxraster
