#pragma once
// Where a band of the forward warp turns from generic to typed code. WarpDispatch chooses, by
// the destination's pixel type (which stands for the source's), the write rule (1 Avg, any other
// value Last) and the target's pixel type, the variant that draws the band; a variant chooses the
// path:
//   grid step 1 without a mip-map    the vertex-colour walk (B when WarpParams.bilinear is 1,
//                                    else N; the two are one walk)
//   a mip-map, whatever the step     the textured walk with the mip-map kernel
//   otherwise                        the textured walk with the bilinear kernel (bilinear 1) or
//                                    the nearest kernel (any other value)
// The textured paths never read the mask. Pixel types other than 8-bit, 16-bit and float draw
// nothing. A KXErr of the walk (an abort through the progress chain) passes with its value.
//
// Every variant takes (params, band); the 8-bit source and target under the Avg rule has no named
// variant: WarpDispatch makes the same choice with the walks of that key.
#include <cstdint>

#include "imagelib/forward/kxwarpwalks.h"

class KXImage;

// The callees of a band: the vertex-colour walk, or a textured walk with its kernel; all null
// when no kernel set exists for the types.
struct WarpBandChoice {
    WarpGridVertexFunction* vertexWalk;
    WarpGridFunction* texturedWalk;
    WarpTriFunction* kernel;
};

WarpBandChoice WarpChooseBand(const KXImage* dst, const WarpParams* params);

void WarpDispatch(const KXImage* dst, const WarpParams* params, const WarpBand* band);

namespace kxforward {

// The variant of source type S, target type D and rule R.
template <class S, class D, Rule R>
void WarpDispatchVariant(const WarpParams* params, const WarpBand* band);

}  // namespace kxforward

// The named variants WarpDispatch_<S>to<D>_<Rule>, one row of the key table each.
#define KX_WARP_DISPATCH_OF(S, D, R) kxforward::WarpDispatchVariant<S, D, kxforward::k##R>
#define KX_WARP_DISPATCH_DECLARE(A, SName, S, DName, D, R)                \
    extern template void KX_WARP_DISPATCH_OF(S, D, R)(KX_WARP_GRID_ARGS); \
    inline constexpr WarpGridFunction& WarpDispatch_##SName##to##DName##_##R = KX_WARP_DISPATCH_OF(S, D, R);
#define KX_WARP_DISPATCH_INSTANCE(A, SName, S, DName, D, R) \
    template void KX_WARP_DISPATCH_OF(S, D, R)(KX_WARP_GRID_ARGS);

KX_WARP_DISPATCH_KEYS(KX_WARP_DISPATCH_DECLARE, )
