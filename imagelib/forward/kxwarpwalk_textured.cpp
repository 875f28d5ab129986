// The textured grid walks of the 8-bit source and target under the Avg rule; the variant
// dispatchers instantiate the walks of the other combinations themselves.
#include "imagelib/forward/kxwarpwalk_loop.h"

namespace kxforward {

#define KX_WARP_GRID_ARGS                                                                                   \
    int, int, const WarpParams*, float, QNIdleAndProgressClass*, WarpPosition*, WarpPosition*, float(*)[4], \
        float(*)[4], float*, float*, QNMP_Mutex**
template void WarpGridTextured<&WarpTriMip_U8toU8_Avg, true>(KX_WARP_GRID_ARGS);
template void WarpGridTextured<&WarpTriNearest_U8toU8_Avg, false>(KX_WARP_GRID_ARGS);
template void WarpGridTextured<&WarpTriBilinear_U8toU8_Avg, false>(KX_WARP_GRID_ARGS);
#undef KX_WARP_GRID_ARGS

}  // namespace kxforward
