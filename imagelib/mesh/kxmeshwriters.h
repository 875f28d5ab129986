#pragma once
// Write rules of the mesh warp's triangle kernels, on the raster write rules and stores. Values
// keep their numbers between pixel types: nothing is rescaled and nothing is clamped.
//
//   Replace<S, D, N>      the target pixel's N components become the sample's, converted by
//                         number: a nearest sample by Convert<S, D> (a same-type sample is
//                         copied byte for byte), a bilinear or trilinear sample by Conv<D>.
//   Over<S, D, 4>         premultiplied over with the source's full value F, in the form of the
//                         sampling family; the blend itself is the raster Last rule's (t the
//                         alpha weight, colours (1 - t) d + s, alpha d + (F - d) t, each stored
//                         rounded):
//                           nearest    stored alpha exactly F copies the four components
//                                      converted by number, 0 (-0.0 included) leaves the pixel,
//                                      anything else (NaN included) blends with t = a / F;
//                           bilinear   the four values are converted (Conv<D>) first and the
//                                      converted alpha a is tested: F copies the converted
//                                      four, 0 leaves the pixel, anything else blends the
//                                      converted values with t = a x float(1/F);
//                           mip        the sampled float alpha is tested exactly against F
//                                      and 0: F copies the four values converted, 0 (-0.0
//                                      included) leaves the pixel, anything else (NaN
//                                      included) blends the sampled values with
//                                      t = alpha x float(1/F).
//                         F is 1 for a float source (and float(1/F) then 1), whatever the target.
//   PlainWrite<S, D, N>   the rule of the kernels without accumulation: Over for four channels,
//                         Replace for one to three.
//   RunningMean<S, D, N>  the raster Avg rule over N channels in extended precision: the
//                         running mean of every sample that hits the pixel, with the count
//                         image's first byte as its saturating hit counter.
//
// Conv<D>(v) stores a computed value: the raster Store's Rounded, v + 0.0 (so that a negative
// zero lands as +0.0) rounded to float, or v + 0.5 truncated and kept to D's low bits (through int32 for 16 bits, through int16
// for 8 bits; NaN and values beyond that integer store 0). The bilinear family hands its samples
// over in double, so that nothing is rounded to float before an integer conversion; the mip
// family's samples are floats.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "imagelib/raster/kxrastersamplers.h"
#include "imagelib/raster/kxrastertap.h"
#include "imagelib/raster/kxwriterules.h"

namespace kxmesh {

template <class D>
inline D Conv(double v)
{
    return kxraster::Store<D>::Rounded(v);
}

// The type a family's sample is handed over in.
template <class Sampler>
using SampleOf = typename std::conditional<Sampler::kFamily == kxraster::kBilinearFamily, double, float>::type;

template <class S, class D, int N>
struct Replace {
    template <class Sampler>
    static void Write(const Sampler& sampler, const float* a, uint8_t* pixel, uint8_t*)
    {
        if constexpr (Sampler::kFamily == kxraster::kNearestFamily) {
            const uint8_t* p = sampler.Address(a);
            if constexpr (std::is_same<S, D>::value) {
                std::memcpy(pixel, p, N * sizeof(S));
            } else {
                for (int c = 0; c < N; ++c)
                    kxraster::Put<D>(pixel, c, kxraster::Convert<S, D>(kxraster::LoadAs<S>(p, c)));
            }
        } else {
            SampleOf<Sampler> v[N];
            sampler.Sample(a, v);
            for (int c = 0; c < N; ++c) kxraster::Put<D>(pixel, c, Conv<D>(v[c]));
        }
    }
};

template <class S, class D, int N = 4>
struct Over {
    static_assert(N == 4, "over composites four channels, alpha last");
    static constexpr double kFull = kxraster::FullValue<S>::kValue;
    static constexpr double kReciprocal = kxraster::FullValue<S>::kReciprocal;

    template <class Sampler>
    static void Write(const Sampler& sampler, const float* a, uint8_t* pixel, uint8_t*)
    {
        constexpr kxraster::Family F = Sampler::kFamily;
        using Last = kxraster::Last<S, D, F>;
        if constexpr (F == kxraster::kNearestFamily) {
            const uint8_t* p = sampler.Address(a);
            const S alpha = kxraster::LoadAs<S>(p, 3);
            if (alpha == (S)kFull) {
                if constexpr (std::is_same<S, D>::value) {
                    std::memcpy(pixel, p, 4 * sizeof(S));
                } else {
                    for (int c = 0; c < 4; ++c)
                        kxraster::Put<D>(pixel, c, kxraster::Convert<S, D>(kxraster::LoadAs<S>(p, c)));
                }
            } else if (alpha != (S)0) {
                double s[4];
                for (int c = 0; c < 4; ++c) s[c] = (double)kxraster::LoadAs<S>(p, c);
                Last::Blend(pixel, s, s[3] / kFull);
            }
        } else if constexpr (F == kxraster::kBilinearFamily) {
            double f[4];
            sampler.Sample(a, f);
            D v[4];
            for (int c = 0; c < 4; ++c) v[c] = Conv<D>(f[c]);
            if ((double)v[3] == kFull) {
                for (int c = 0; c < 4; ++c) kxraster::Put<D>(pixel, c, v[c]);
            } else if (v[3] != (D)0) {
                const double s[4] = {(double)v[0], (double)v[1], (double)v[2], (double)v[3]};
                Last::Blend(pixel, s, s[3] * kReciprocal);
            }
        } else {
            float f[4];
            sampler.Sample(a, f);
            if (f[3] == (float)kFull) {
                for (int c = 0; c < 4; ++c) kxraster::Put<D>(pixel, c, Conv<D>(f[c]));
            } else if (f[3] != 0.0f) {
                const double s[4] = {(double)f[0], (double)f[1], (double)f[2], (double)f[3]};
                Last::Blend(pixel, s, s[3] * kReciprocal);
            }
        }
    }
};

template <class S, class D, int N>
using PlainWrite = typename std::conditional<N == 4, Over<S, D, 4>, Replace<S, D, N>>::type;

template <class S, class D, int N>
using RunningMean = kxraster::Avg<D, N, long double>;

// Whether a rule reads and writes the count image.
template <class Writer>
struct KeepsCount : std::true_type {
};
template <class S, class D, int N>
struct KeepsCount<Replace<S, D, N>> : std::false_type {
};
template <class S, class D, int N>
struct KeepsCount<Over<S, D, N>> : std::false_type {
};

}  // namespace kxmesh
