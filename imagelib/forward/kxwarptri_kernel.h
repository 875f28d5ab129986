#pragma once
// The one textured triangle kernel of the forward warp: the scan converter with the sample policy
// of a family and a write rule. Included only by the few files that define the named kernels.
#include <type_traits>

#include "imagelib/core/kximage.h"
#include "imagelib/forward/kximage2.h"
#include "imagelib/forward/kxwarpbandwrites.h"
#include "imagelib/forward/kxwarptri.h"
#include "imagelib/raster/kxrastersamplers.h"
#include "imagelib/raster/kxscanconvert.h"
#include "imagelib/raster/kxwriterules.h"

namespace kxforward {

template <template <class, int> class Sampling, class S, class D, Rule R>
void WarpTri(const WarpVertex* corners, const KXMipMap* mipMap, const KXImage* source, int sourceLastColumn,
             int sourceLastRow, ptrdiff_t sourceRowStep, KXImage2* target, KXImage2* counter, int lastColumn,
             int lastRow, const WarpBandWrites* bandWrites)
{
    using Sampler = Sampling<S, 4>;
    using Writer = typename std::conditional<R == kAvg, kxraster::Avg<D>,
                                             kxraster::Last<S, D, Sampler::kFamily>>::type;
    const Sampler sampler(kxraster::SampleSource{mipMap, source, sourceLastColumn, sourceLastRow, sourceRowStep});
    kxraster::TexturedStep<Sampler, Writer, KXImage2, KXImage2> step(sampler, *target, *counter);
    DrawBandTriangle(bandWrites, corners, lastColumn, step, [&](auto& locks, auto& bandStep) {
        kxraster::ScanTriangle<Sampler::kAttributes>(corners, lastColumn, lastRow, locks, bandStep);
    });
}

}  // namespace kxforward
