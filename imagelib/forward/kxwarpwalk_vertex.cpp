// The vertex-colour grid walks of the forward warp, one per source type, target type and rule.
#include "imagelib/forward/kxwarpwalk_loop.h"

namespace kxforward {

#define KX_WARP_GRID_VERTEX_ARGS                                                                            \
    int, int, const WarpParams*, float, QNIdleAndProgressClass*, WarpPosition*, WarpPosition*, float(*)[4], \
        float(*)[4], QNMP_Mutex**
template void WarpGridVertex<float, &WarpTriVertexN_F32toF32_Last>(KX_WARP_GRID_VERTEX_ARGS);
template void WarpGridVertex<float, &WarpTriVertexN_F32toU16_Last>(KX_WARP_GRID_VERTEX_ARGS);
template void WarpGridVertex<float, &WarpTriVertexN_F32toU8_Last>(KX_WARP_GRID_VERTEX_ARGS);
template void WarpGridVertex<float, &WarpTriVertexN_F32toF32_Avg>(KX_WARP_GRID_VERTEX_ARGS);
template void WarpGridVertex<float, &WarpTriVertexN_F32toU16_Avg>(KX_WARP_GRID_VERTEX_ARGS);
template void WarpGridVertex<float, &WarpTriVertexN_F32toU8_Avg>(KX_WARP_GRID_VERTEX_ARGS);
template void WarpGridVertex<uint16_t, &WarpTriVertexN_U16toF32_Last>(KX_WARP_GRID_VERTEX_ARGS);
template void WarpGridVertex<uint16_t, &WarpTriVertexN_U16toU16_Last>(KX_WARP_GRID_VERTEX_ARGS);
template void WarpGridVertex<uint16_t, &WarpTriVertexN_U16toU8_Last>(KX_WARP_GRID_VERTEX_ARGS);
template void WarpGridVertex<uint16_t, &WarpTriVertexN_U16toF32_Avg>(KX_WARP_GRID_VERTEX_ARGS);
template void WarpGridVertex<uint16_t, &WarpTriVertexN_U16toU16_Avg>(KX_WARP_GRID_VERTEX_ARGS);
template void WarpGridVertex<uint16_t, &WarpTriVertexN_U16toU8_Avg>(KX_WARP_GRID_VERTEX_ARGS);
template void WarpGridVertex<uint8_t, &WarpTriVertexN_U8toF32_Last>(KX_WARP_GRID_VERTEX_ARGS);
template void WarpGridVertex<uint8_t, &WarpTriVertexN_U8toU16_Last>(KX_WARP_GRID_VERTEX_ARGS);
template void WarpGridVertex<uint8_t, &WarpTriVertexN_U8toU8_Last>(KX_WARP_GRID_VERTEX_ARGS);
template void WarpGridVertex<uint8_t, &WarpTriVertexN_U8toF32_Avg>(KX_WARP_GRID_VERTEX_ARGS);
template void WarpGridVertex<uint8_t, &WarpTriVertexN_U8toU16_Avg>(KX_WARP_GRID_VERTEX_ARGS);
template void WarpGridVertex<uint8_t, &WarpTriVertexN_U8toU8_Avg>(KX_WARP_GRID_VERTEX_ARGS);
#undef KX_WARP_GRID_VERTEX_ARGS

}  // namespace kxforward
