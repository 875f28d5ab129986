// The kernel-set switch and the variant dispatchers of the forward warp; the textured walks of
// every key are instantiated here.
#include "imagelib/forward/kxwarpdispatch.h"

#include "imagelib/core/kximage.h"
#include "imagelib/forward/kximage2.h"
#include "imagelib/forward/kxwarpwalk_loop.h"

namespace kxforward {
namespace {

// Everything a key can draw a band with.
struct KernelSet {
    // The vertex walks do their own drawing, so Choose returns them without a kernel.
    WarpGridVertexFunction* vertexN;
    WarpGridVertexFunction* vertexB;
    WarpTriFunction* mip;
    WarpTriFunction* bilinear;
    WarpTriFunction* nearest;
    // Each textured walk has its kernel built in as a template argument; the bare kernel pointer
    // that Choose returns beside it is information for the caller, and Run does not use it.
    WarpGridFunction* mipWalk;
    WarpGridFunction* bilinearWalk;
    WarpGridFunction* nearestWalk;
};

// Only declared here, so a combination that has no row in the key table fails to compile instead
// of failing while drawing.
template <class S, class D, Rule R>
struct Key;

// Pastes the names and the rule into one specialization per table row. Only the mip-map walk is
// instantiated with true as its second argument.
#define KX_WARP_KEY(A, SName, S, DName, D, R)                                    \
    template <>                                                                  \
    struct Key<S, D, k##R> {                                                     \
        static constexpr KernelSet kSet = {                                      \
            &WarpGridVertexN_##SName##to##DName##_##R,                           \
            &WarpGridVertexB_##SName##to##DName##_##R,                           \
            &WarpTriMip_##SName##to##DName##_##R,                                \
            &WarpTriBilinear_##SName##to##DName##_##R,                           \
            &WarpTriNearest_##SName##to##DName##_##R,                            \
            &WarpGridTextured<&WarpTriMip_##SName##to##DName##_##R, true>,       \
            &WarpGridTextured<&WarpTriBilinear_##SName##to##DName##_##R, false>, \
            &WarpGridTextured<&WarpTriNearest_##SName##to##DName##_##R, false>,  \
        };                                                                       \
    };
KX_WARP_KEYS(KX_WARP_KEY, )
#undef KX_WARP_KEY

// The path of a band: tested in this order, so a mip-map wins over grid step 1 and over the
// bilinear flag.
WarpBandChoice Choose(const KernelSet& k, const WarpParams* p)
{
    if (p->gridStep == 1 && !p->mipMap) return {p->bilinear == 1 ? k.vertexB : k.vertexN, nullptr, nullptr};
    if (p->mipMap) return {nullptr, k.mipWalk, k.mip};
    if (p->bilinear == 1) return {nullptr, k.bilinearWalk, k.bilinear};
    return {nullptr, k.nearestWalk, k.nearest};
}

template <class S, class D>
WarpBandChoice ChooseRule(const WarpParams* p)
{
    // Both rules are instantiated for each type pair that ChooseTarget can reach, so the key table
    // must hold all 18 keys: three sources, three targets, two rules.
    return p->writeRule == 1 ? Choose(Key<S, D, kAvg>::kSet, p) : Choose(Key<S, D, kLast>::kSet, p);
}

template <class S>
WarpBandChoice ChooseTarget(const WarpParams* p)
{
    // The target must already be set in the params, because its type is read here before any band
    // is drawn.
    switch (p->target->pixelType) {
    case kKXPixelU8:
        return ChooseRule<S, uint8_t>(p);
    case kKXPixelU16:
        return ChooseRule<S, uint16_t>(p);
    case kKXPixelFloat:
        return ChooseRule<S, float>(p);
    default:
        return {nullptr, nullptr, nullptr};
    }
}

void Run(const WarpBandChoice& c, const WarpParams* params, const WarpBand* band)
{
    // Choose sets at most one of the two walks. With both null, as for an unsupported pixel type,
    // the band is silently left undrawn.
    if (c.vertexWalk)
        c.vertexWalk(params, band);
    else if (c.texturedWalk)
        c.texturedWalk(params, band);
}

}  // namespace

template <class S, class D, Rule R>
void WarpDispatchVariant(const WarpParams* params, const WarpBand* band)
{
    // The types and the rule come from the template arguments alone; the pixel types and writeRule
    // in params are not consulted, so the caller must pass params that match them.
    Run(Choose(Key<S, D, R>::kSet, params), params, band);
}

}  // namespace kxforward

KX_WARP_DISPATCH_KEYS(KX_WARP_DISPATCH_INSTANCE, )

WarpBandChoice WarpChooseBand(const KXImage* dst, const WarpParams* params)
{
    using namespace kxforward;
    switch (dst->pixelType) {
    case kKXPixelU8:
        return ChooseTarget<uint8_t>(params);
    case kKXPixelU16:
        return ChooseTarget<uint16_t>(params);
    case kKXPixelFloat:
        return ChooseTarget<float>(params);
    default:
        return {nullptr, nullptr, nullptr};
    }
}

void WarpDispatch(const KXImage* dst, const WarpParams* params, const WarpBand* band)
{
    kxforward::Run(WarpChooseBand(dst, params), params, band);
}
