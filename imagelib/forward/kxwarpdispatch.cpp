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
    WarpGridVertexFunction* vertexN;
    WarpGridVertexFunction* vertexB;
    WarpTriFunction* mip;
    WarpTriFunction* bilinear;
    WarpTriFunction* nearest;
    WarpGridFunction* mipWalk;
    WarpGridFunction* bilinearWalk;
    WarpGridFunction* nearestWalk;
};

template <class S, class D, Rule R>
struct Key;

#define KX_WARP_KEY(SName, S, DName, D, R)                                       \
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
#define KX_WARP_KEYS_OF(SName, S)              \
    KX_WARP_KEY(SName, S, F32, float, Last)    \
    KX_WARP_KEY(SName, S, U16, uint16_t, Last) \
    KX_WARP_KEY(SName, S, U8, uint8_t, Last)   \
    KX_WARP_KEY(SName, S, F32, float, Avg)     \
    KX_WARP_KEY(SName, S, U16, uint16_t, Avg)  \
    KX_WARP_KEY(SName, S, U8, uint8_t, Avg)
KX_WARP_KEYS_OF(F32, float)
KX_WARP_KEYS_OF(U16, uint16_t)
KX_WARP_KEYS_OF(U8, uint8_t)
#undef KX_WARP_KEYS_OF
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
    return p->writeRule == 1 ? Choose(Key<S, D, kAvg>::kSet, p) : Choose(Key<S, D, kLast>::kSet, p);
}

template <class S>
WarpBandChoice ChooseTarget(const WarpParams* p)
{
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

void Run(const WarpBandChoice& c, int bandFirst, int bandEnd, const WarpParams* params, float amount,
         QNIdleAndProgressClass* progress, WarpPosition* positionsA, WarpPosition* positionsB, float (*coloursA)[4],
         float (*coloursB)[4], float* lodsA, float* lodsB, QNMP_Mutex** rowMutexes)
{
    if (c.vertexWalk)
        c.vertexWalk(bandFirst, bandEnd, params, amount, progress, positionsA, positionsB, coloursA, coloursB,
                     rowMutexes);
    else if (c.texturedWalk)
        c.texturedWalk(bandFirst, bandEnd, params, amount, progress, positionsA, positionsB, coloursA, coloursB, lodsA,
                       lodsB, rowMutexes);
}

}  // namespace

template <class S, class D, Rule R>
void WarpDispatchVariant(int bandFirst, int bandEnd, const WarpParams* params, float amount,
                         QNIdleAndProgressClass* progress, WarpPosition* positionsA, WarpPosition* positionsB,
                         float (*coloursA)[4], float (*coloursB)[4], float* lodsA, float* lodsB,
                         QNMP_Mutex** rowMutexes)
{
    Run(Choose(Key<S, D, R>::kSet, params), bandFirst, bandEnd, params, amount, progress, positionsA, positionsB,
        coloursA, coloursB, lodsA, lodsB, rowMutexes);
}

#define KX_WARP_GRID_ARGS                                                                                   \
    int, int, const WarpParams*, float, QNIdleAndProgressClass*, WarpPosition*, WarpPosition*, float(*)[4], \
        float(*)[4], float*, float*, QNMP_Mutex**
template void WarpDispatchVariant<float, float, kLast>(KX_WARP_GRID_ARGS);
template void WarpDispatchVariant<float, uint16_t, kLast>(KX_WARP_GRID_ARGS);
template void WarpDispatchVariant<float, uint8_t, kLast>(KX_WARP_GRID_ARGS);
template void WarpDispatchVariant<float, float, kAvg>(KX_WARP_GRID_ARGS);
template void WarpDispatchVariant<float, uint16_t, kAvg>(KX_WARP_GRID_ARGS);
template void WarpDispatchVariant<float, uint8_t, kAvg>(KX_WARP_GRID_ARGS);
template void WarpDispatchVariant<uint16_t, float, kLast>(KX_WARP_GRID_ARGS);
template void WarpDispatchVariant<uint16_t, uint16_t, kLast>(KX_WARP_GRID_ARGS);
template void WarpDispatchVariant<uint16_t, uint8_t, kLast>(KX_WARP_GRID_ARGS);
template void WarpDispatchVariant<uint16_t, float, kAvg>(KX_WARP_GRID_ARGS);
template void WarpDispatchVariant<uint16_t, uint16_t, kAvg>(KX_WARP_GRID_ARGS);
template void WarpDispatchVariant<uint16_t, uint8_t, kAvg>(KX_WARP_GRID_ARGS);
template void WarpDispatchVariant<uint8_t, float, kLast>(KX_WARP_GRID_ARGS);
template void WarpDispatchVariant<uint8_t, uint16_t, kLast>(KX_WARP_GRID_ARGS);
template void WarpDispatchVariant<uint8_t, uint8_t, kLast>(KX_WARP_GRID_ARGS);
template void WarpDispatchVariant<uint8_t, float, kAvg>(KX_WARP_GRID_ARGS);
template void WarpDispatchVariant<uint8_t, uint16_t, kAvg>(KX_WARP_GRID_ARGS);
#undef KX_WARP_GRID_ARGS

}  // namespace kxforward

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

void WarpDispatch(int bandFirst, int bandEnd, const KXImage* dst, const WarpParams* params, float amount,
                  QNIdleAndProgressClass* progress, WarpPosition* positionsA, WarpPosition* positionsB,
                  float (*coloursA)[4], float (*coloursB)[4], float* lodsA, float* lodsB, QNMP_Mutex** rowMutexes)
{
    kxforward::Run(WarpChooseBand(dst, params), bandFirst, bandEnd, params, amount, progress, positionsA, positionsB,
                   coloursA, coloursB, lodsA, lodsB, rowMutexes);
}
