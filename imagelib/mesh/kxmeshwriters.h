#pragma once
// Write rules of the mesh warp's triangle kernels, on the raster write rules and stores. Values
// keep their numbers between pixel types: nothing is rescaled and nothing is clamped.
//
//   Replace<S, D, N>      the target pixel's N components become the sample's, converted by
//                         number (Convert<S, D>); a same-type sample is copied byte for byte.
//   Over<S, D, 4>         premultiplied over: a source alpha exactly the source's full value F
//                         copies the four components converted by number, alpha 0 (-0.0
//                         included) leaves the pixel, any other (NaN included) blends with the
//                         raster Last rule's blend: t = a / F, colours k d + s, alpha
//                         d + (F - d) t, each stored rounded.
//   PlainWrite<S, D, N>   the rule of the kernels without accumulation: Over for four channels,
//                         Replace for one to three.
//   RunningMean<S, D, N>  the raster Avg rule over N channels in extended precision: the
//                         running mean of every sample that hits the pixel, with the count
//                         image's first byte as its saturating hit counter.
//
// The nearest family reads the source pixel itself (the sampler's Address). Extension point: the
// bilinear and mip-mapped families add their forms of Replace and Over here, chosen by the
// sampler's kFamily.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "imagelib/raster/kxrastersamplers.h"
#include "imagelib/raster/kxrastertap.h"
#include "imagelib/raster/kxwriterules.h"

namespace kxmesh {

template <class S, class D, int N>
struct Replace {
    template <class Sampler>
    static void Write(const Sampler& sampler, const float* a, uint8_t* pixel, uint8_t*)
    {
        static_assert(Sampler::kFamily == kxraster::kNearestFamily, "plain writes of nearest samples only");
        const uint8_t* p = sampler.Address(a);
        if constexpr (std::is_same<S, D>::value) {
            std::memcpy(pixel, p, N * sizeof(S));
        } else {
            for (int c = 0; c < N; ++c) kxraster::Put<D>(pixel, c, kxraster::Convert<S, D>(kxraster::LoadAs<S>(p, c)));
        }
    }
};

template <class S, class D, int N = 4>
struct Over {
    static_assert(N == 4, "over composites four channels, alpha last");
    static constexpr double kFull = kxraster::FullValue<S>::kValue;

    template <class Sampler>
    static void Write(const Sampler& sampler, const float* a, uint8_t* pixel, uint8_t*)
    {
        static_assert(Sampler::kFamily == kxraster::kNearestFamily, "over of nearest samples only");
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
            kxraster::Last<S, D, kxraster::kNearestFamily>::Blend(pixel, s, s[3] / kFull);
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
