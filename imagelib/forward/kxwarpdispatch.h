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
// Every variant takes (bandFirst, bandEnd, params, amount, progress, positionsA, positionsB,
// coloursA, coloursB, lodsA, lodsB, rowMutexes); the 8-bit source and target under the Avg rule
// has no named variant: WarpDispatch makes the same choice with the walks of that key.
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

void WarpDispatch(int bandFirst, int bandEnd, const KXImage* dst, const WarpParams* params, float amount,
                  QNIdleAndProgressClass* progress, WarpPosition* positionsA, WarpPosition* positionsB,
                  float (*coloursA)[4], float (*coloursB)[4], float* lodsA, float* lodsB, QNMP_Mutex** rowMutexes);

namespace kxforward {

// The variant of source type S, target type D and rule R.
template <class S, class D, Rule R>
void WarpDispatchVariant(int bandFirst, int bandEnd, const WarpParams* params, float amount,
                         QNIdleAndProgressClass* progress, WarpPosition* positionsA, WarpPosition* positionsB,
                         float (*coloursA)[4], float (*coloursB)[4], float* lodsA, float* lodsB,
                         QNMP_Mutex** rowMutexes);

#define KX_WARP_GRID_ARGS                                                                                   \
    int, int, const WarpParams*, float, QNIdleAndProgressClass*, WarpPosition*, WarpPosition*, float(*)[4], \
        float(*)[4], float*, float*, QNMP_Mutex**
extern template void WarpDispatchVariant<float, float, kLast>(KX_WARP_GRID_ARGS);
extern template void WarpDispatchVariant<float, uint16_t, kLast>(KX_WARP_GRID_ARGS);
extern template void WarpDispatchVariant<float, uint8_t, kLast>(KX_WARP_GRID_ARGS);
extern template void WarpDispatchVariant<float, float, kAvg>(KX_WARP_GRID_ARGS);
extern template void WarpDispatchVariant<float, uint16_t, kAvg>(KX_WARP_GRID_ARGS);
extern template void WarpDispatchVariant<float, uint8_t, kAvg>(KX_WARP_GRID_ARGS);
extern template void WarpDispatchVariant<uint16_t, float, kLast>(KX_WARP_GRID_ARGS);
extern template void WarpDispatchVariant<uint16_t, uint16_t, kLast>(KX_WARP_GRID_ARGS);
extern template void WarpDispatchVariant<uint16_t, uint8_t, kLast>(KX_WARP_GRID_ARGS);
extern template void WarpDispatchVariant<uint16_t, float, kAvg>(KX_WARP_GRID_ARGS);
extern template void WarpDispatchVariant<uint16_t, uint16_t, kAvg>(KX_WARP_GRID_ARGS);
extern template void WarpDispatchVariant<uint16_t, uint8_t, kAvg>(KX_WARP_GRID_ARGS);
extern template void WarpDispatchVariant<uint8_t, float, kLast>(KX_WARP_GRID_ARGS);
extern template void WarpDispatchVariant<uint8_t, uint16_t, kLast>(KX_WARP_GRID_ARGS);
extern template void WarpDispatchVariant<uint8_t, uint8_t, kLast>(KX_WARP_GRID_ARGS);
extern template void WarpDispatchVariant<uint8_t, float, kAvg>(KX_WARP_GRID_ARGS);
extern template void WarpDispatchVariant<uint8_t, uint16_t, kAvg>(KX_WARP_GRID_ARGS);
#undef KX_WARP_GRID_ARGS

}  // namespace kxforward

inline constexpr WarpGridFunction& WarpDispatch_F32toF32_Last =
    kxforward::WarpDispatchVariant<float, float, kxforward::kLast>;
inline constexpr WarpGridFunction& WarpDispatch_F32toU16_Last =
    kxforward::WarpDispatchVariant<float, uint16_t, kxforward::kLast>;
inline constexpr WarpGridFunction& WarpDispatch_F32toU8_Last =
    kxforward::WarpDispatchVariant<float, uint8_t, kxforward::kLast>;
inline constexpr WarpGridFunction& WarpDispatch_F32toF32_Avg =
    kxforward::WarpDispatchVariant<float, float, kxforward::kAvg>;
inline constexpr WarpGridFunction& WarpDispatch_F32toU16_Avg =
    kxforward::WarpDispatchVariant<float, uint16_t, kxforward::kAvg>;
inline constexpr WarpGridFunction& WarpDispatch_F32toU8_Avg =
    kxforward::WarpDispatchVariant<float, uint8_t, kxforward::kAvg>;
inline constexpr WarpGridFunction& WarpDispatch_U16toF32_Last =
    kxforward::WarpDispatchVariant<uint16_t, float, kxforward::kLast>;
inline constexpr WarpGridFunction& WarpDispatch_U16toU16_Last =
    kxforward::WarpDispatchVariant<uint16_t, uint16_t, kxforward::kLast>;
inline constexpr WarpGridFunction& WarpDispatch_U16toU8_Last =
    kxforward::WarpDispatchVariant<uint16_t, uint8_t, kxforward::kLast>;
inline constexpr WarpGridFunction& WarpDispatch_U16toF32_Avg =
    kxforward::WarpDispatchVariant<uint16_t, float, kxforward::kAvg>;
inline constexpr WarpGridFunction& WarpDispatch_U16toU16_Avg =
    kxforward::WarpDispatchVariant<uint16_t, uint16_t, kxforward::kAvg>;
inline constexpr WarpGridFunction& WarpDispatch_U16toU8_Avg =
    kxforward::WarpDispatchVariant<uint16_t, uint8_t, kxforward::kAvg>;
inline constexpr WarpGridFunction& WarpDispatch_U8toF32_Last =
    kxforward::WarpDispatchVariant<uint8_t, float, kxforward::kLast>;
inline constexpr WarpGridFunction& WarpDispatch_U8toU16_Last =
    kxforward::WarpDispatchVariant<uint8_t, uint16_t, kxforward::kLast>;
inline constexpr WarpGridFunction& WarpDispatch_U8toU8_Last =
    kxforward::WarpDispatchVariant<uint8_t, uint8_t, kxforward::kLast>;
inline constexpr WarpGridFunction& WarpDispatch_U8toF32_Avg =
    kxforward::WarpDispatchVariant<uint8_t, float, kxforward::kAvg>;
inline constexpr WarpGridFunction& WarpDispatch_U8toU16_Avg =
    kxforward::WarpDispatchVariant<uint8_t, uint16_t, kxforward::kAvg>;
