#pragma once
// The grid walks of the forward warp. A walk draws one band of grid rows: it goes through the
// band's part of the source grid line by line (grid rows, or grid columns when
// WarpParams.traversal is not 1), has each line displaced into the target, cuts every cell
// between two lines into the triangles (c, r), (c2, r), (c, r2) and (c2, r2), (c2, r), (c, r2) and
// hands each to a triangle kernel. Progress goes to a child of `progress` at the head of every
// line whose own coordinate is a multiple of 10; a KXErr (an abort from the progress chain)
// leaves the walk with its value, and what was drawn stays drawn.
//
// Two walks exist:
// - the textured walk (mip-map, bilinear and nearest kernels): the next line and the far side of
//   a cell are clamped to the source box; the corners carry the source position (normalised,
//   with the point's level of detail, on the mip-map path; in source pixels with 0 otherwise);
// - the vertex-colour walk (grid step 1): the next line is one step away, unclamped; the corners
//   carry the colours of their source pixels, and on the walk by rows a triangle is drawn only
//   where a given mask is non-zero at its three grid points.
//
// Both take (bandFirst, bandEnd, params, amount, progress, the band's line scratch, rowMutexes):
// positions of the current (A) and next (B) line, colours (vertex walk) and levels of detail
// (mip-map path), each indexed by the source coordinate along a line.
#include <cstdint>

#include "imagelib/forward/kxwarpgrid.h"
#include "imagelib/forward/kxwarptri.h"
#include "imagelib/forward/kxwarptrivertex.h"

class QNIdleAndProgressClass;
struct WarpParams;

typedef void WarpGridFunction(int bandFirst, int bandEnd, const WarpParams* params, float amount,
                              QNIdleAndProgressClass* progress, WarpPosition* positionsA, WarpPosition* positionsB,
                              float (*coloursA)[4], float (*coloursB)[4], float* lodsA, float* lodsB,
                              QNMP_Mutex** rowMutexes);
typedef void WarpGridVertexFunction(int bandFirst, int bandEnd, const WarpParams* params, float amount,
                                    QNIdleAndProgressClass* progress, WarpPosition* positionsA,
                                    WarpPosition* positionsB, float (*coloursA)[4], float (*coloursB)[4],
                                    QNMP_Mutex** rowMutexes);

namespace kxforward {

// The textured walk with its kernel; kMip: the mip-map path (normalised positions and levels of
// detail).
template <WarpTriFunction* Kernel, bool kMip>
void WarpGridTextured(int bandFirst, int bandEnd, const WarpParams* params, float amount,
                      QNIdleAndProgressClass* progress, WarpPosition* positionsA, WarpPosition* positionsB,
                      float (*coloursA)[4], float (*coloursB)[4], float* lodsA, float* lodsB, QNMP_Mutex** rowMutexes);

// The vertex-colour walk over a source of component type S with its kernel.
template <class S, WarpTriVertexFunction* Kernel>
void WarpGridVertex(int bandFirst, int bandEnd, const WarpParams* params, float amount,
                    QNIdleAndProgressClass* progress, WarpPosition* positionsA, WarpPosition* positionsB,
                    float (*coloursA)[4], float (*coloursB)[4], QNMP_Mutex** rowMutexes);

#define KX_WARP_GRID_ARGS                                                                                   \
    int, int, const WarpParams*, float, QNIdleAndProgressClass*, WarpPosition*, WarpPosition*, float(*)[4], \
        float(*)[4], float*, float*, QNMP_Mutex**
#define KX_WARP_GRID_VERTEX_ARGS                                                                            \
    int, int, const WarpParams*, float, QNIdleAndProgressClass*, WarpPosition*, WarpPosition*, float(*)[4], \
        float(*)[4], QNMP_Mutex**
extern template void WarpGridTextured<&WarpTriMip_U8toU8_Avg, true>(KX_WARP_GRID_ARGS);
extern template void WarpGridTextured<&WarpTriNearest_U8toU8_Avg, false>(KX_WARP_GRID_ARGS);
extern template void WarpGridTextured<&WarpTriBilinear_U8toU8_Avg, false>(KX_WARP_GRID_ARGS);

extern template void WarpGridVertex<float, &WarpTriVertexN_F32toF32_Last>(KX_WARP_GRID_VERTEX_ARGS);
extern template void WarpGridVertex<float, &WarpTriVertexN_F32toU16_Last>(KX_WARP_GRID_VERTEX_ARGS);
extern template void WarpGridVertex<float, &WarpTriVertexN_F32toU8_Last>(KX_WARP_GRID_VERTEX_ARGS);
extern template void WarpGridVertex<float, &WarpTriVertexN_F32toF32_Avg>(KX_WARP_GRID_VERTEX_ARGS);
extern template void WarpGridVertex<float, &WarpTriVertexN_F32toU16_Avg>(KX_WARP_GRID_VERTEX_ARGS);
extern template void WarpGridVertex<float, &WarpTriVertexN_F32toU8_Avg>(KX_WARP_GRID_VERTEX_ARGS);
extern template void WarpGridVertex<uint16_t, &WarpTriVertexN_U16toF32_Last>(KX_WARP_GRID_VERTEX_ARGS);
extern template void WarpGridVertex<uint16_t, &WarpTriVertexN_U16toU16_Last>(KX_WARP_GRID_VERTEX_ARGS);
extern template void WarpGridVertex<uint16_t, &WarpTriVertexN_U16toU8_Last>(KX_WARP_GRID_VERTEX_ARGS);
extern template void WarpGridVertex<uint16_t, &WarpTriVertexN_U16toF32_Avg>(KX_WARP_GRID_VERTEX_ARGS);
extern template void WarpGridVertex<uint16_t, &WarpTriVertexN_U16toU16_Avg>(KX_WARP_GRID_VERTEX_ARGS);
extern template void WarpGridVertex<uint16_t, &WarpTriVertexN_U16toU8_Avg>(KX_WARP_GRID_VERTEX_ARGS);
extern template void WarpGridVertex<uint8_t, &WarpTriVertexN_U8toF32_Last>(KX_WARP_GRID_VERTEX_ARGS);
extern template void WarpGridVertex<uint8_t, &WarpTriVertexN_U8toU16_Last>(KX_WARP_GRID_VERTEX_ARGS);
extern template void WarpGridVertex<uint8_t, &WarpTriVertexN_U8toU8_Last>(KX_WARP_GRID_VERTEX_ARGS);
extern template void WarpGridVertex<uint8_t, &WarpTriVertexN_U8toF32_Avg>(KX_WARP_GRID_VERTEX_ARGS);
extern template void WarpGridVertex<uint8_t, &WarpTriVertexN_U8toU16_Avg>(KX_WARP_GRID_VERTEX_ARGS);
extern template void WarpGridVertex<uint8_t, &WarpTriVertexN_U8toU8_Avg>(KX_WARP_GRID_VERTEX_ARGS);
#undef KX_WARP_GRID_ARGS
#undef KX_WARP_GRID_VERTEX_ARGS

}  // namespace kxforward

// The textured walks of the 8-bit source and target under the Avg rule, which have no variant
// dispatcher of their own.
inline constexpr WarpGridFunction& WarpGridMip_U8toU8_Avg = kxforward::WarpGridTextured<&WarpTriMip_U8toU8_Avg, true>;
inline constexpr WarpGridFunction& WarpGridNearest_U8toU8_Avg =
    kxforward::WarpGridTextured<&WarpTriNearest_U8toU8_Avg, false>;
inline constexpr WarpGridFunction& WarpGridBilinear_U8toU8_Avg =
    kxforward::WarpGridTextured<&WarpTriBilinear_U8toU8_Avg, false>;

// The vertex-colour walks. N and B call the N and B kernels, which are one kernel, so each B walk
// is its N walk.
#define KX_WARP_GRID_VERTEX(S, K) kxforward::WarpGridVertex<S, &K>
inline constexpr WarpGridVertexFunction& WarpGridVertexN_F32toF32_Last =
    KX_WARP_GRID_VERTEX(float, WarpTriVertexN_F32toF32_Last);
inline constexpr WarpGridVertexFunction& WarpGridVertexB_F32toF32_Last =
    KX_WARP_GRID_VERTEX(float, WarpTriVertexB_F32toF32_Last);
inline constexpr WarpGridVertexFunction& WarpGridVertexN_F32toU16_Last =
    KX_WARP_GRID_VERTEX(float, WarpTriVertexN_F32toU16_Last);
inline constexpr WarpGridVertexFunction& WarpGridVertexB_F32toU16_Last =
    KX_WARP_GRID_VERTEX(float, WarpTriVertexB_F32toU16_Last);
inline constexpr WarpGridVertexFunction& WarpGridVertexN_F32toU8_Last =
    KX_WARP_GRID_VERTEX(float, WarpTriVertexN_F32toU8_Last);
inline constexpr WarpGridVertexFunction& WarpGridVertexB_F32toU8_Last =
    KX_WARP_GRID_VERTEX(float, WarpTriVertexB_F32toU8_Last);
inline constexpr WarpGridVertexFunction& WarpGridVertexN_F32toF32_Avg =
    KX_WARP_GRID_VERTEX(float, WarpTriVertexN_F32toF32_Avg);
inline constexpr WarpGridVertexFunction& WarpGridVertexB_F32toF32_Avg =
    KX_WARP_GRID_VERTEX(float, WarpTriVertexB_F32toF32_Avg);
inline constexpr WarpGridVertexFunction& WarpGridVertexN_F32toU16_Avg =
    KX_WARP_GRID_VERTEX(float, WarpTriVertexN_F32toU16_Avg);
inline constexpr WarpGridVertexFunction& WarpGridVertexB_F32toU16_Avg =
    KX_WARP_GRID_VERTEX(float, WarpTriVertexB_F32toU16_Avg);
inline constexpr WarpGridVertexFunction& WarpGridVertexN_F32toU8_Avg =
    KX_WARP_GRID_VERTEX(float, WarpTriVertexN_F32toU8_Avg);
inline constexpr WarpGridVertexFunction& WarpGridVertexB_F32toU8_Avg =
    KX_WARP_GRID_VERTEX(float, WarpTriVertexB_F32toU8_Avg);
inline constexpr WarpGridVertexFunction& WarpGridVertexN_U16toF32_Last =
    KX_WARP_GRID_VERTEX(uint16_t, WarpTriVertexN_U16toF32_Last);
inline constexpr WarpGridVertexFunction& WarpGridVertexB_U16toF32_Last =
    KX_WARP_GRID_VERTEX(uint16_t, WarpTriVertexB_U16toF32_Last);
inline constexpr WarpGridVertexFunction& WarpGridVertexN_U16toU16_Last =
    KX_WARP_GRID_VERTEX(uint16_t, WarpTriVertexN_U16toU16_Last);
inline constexpr WarpGridVertexFunction& WarpGridVertexB_U16toU16_Last =
    KX_WARP_GRID_VERTEX(uint16_t, WarpTriVertexB_U16toU16_Last);
inline constexpr WarpGridVertexFunction& WarpGridVertexN_U16toU8_Last =
    KX_WARP_GRID_VERTEX(uint16_t, WarpTriVertexN_U16toU8_Last);
inline constexpr WarpGridVertexFunction& WarpGridVertexB_U16toU8_Last =
    KX_WARP_GRID_VERTEX(uint16_t, WarpTriVertexB_U16toU8_Last);
inline constexpr WarpGridVertexFunction& WarpGridVertexN_U16toF32_Avg =
    KX_WARP_GRID_VERTEX(uint16_t, WarpTriVertexN_U16toF32_Avg);
inline constexpr WarpGridVertexFunction& WarpGridVertexB_U16toF32_Avg =
    KX_WARP_GRID_VERTEX(uint16_t, WarpTriVertexB_U16toF32_Avg);
inline constexpr WarpGridVertexFunction& WarpGridVertexN_U16toU16_Avg =
    KX_WARP_GRID_VERTEX(uint16_t, WarpTriVertexN_U16toU16_Avg);
inline constexpr WarpGridVertexFunction& WarpGridVertexB_U16toU16_Avg =
    KX_WARP_GRID_VERTEX(uint16_t, WarpTriVertexB_U16toU16_Avg);
inline constexpr WarpGridVertexFunction& WarpGridVertexN_U16toU8_Avg =
    KX_WARP_GRID_VERTEX(uint16_t, WarpTriVertexN_U16toU8_Avg);
inline constexpr WarpGridVertexFunction& WarpGridVertexB_U16toU8_Avg =
    KX_WARP_GRID_VERTEX(uint16_t, WarpTriVertexB_U16toU8_Avg);
inline constexpr WarpGridVertexFunction& WarpGridVertexN_U8toF32_Last =
    KX_WARP_GRID_VERTEX(uint8_t, WarpTriVertexN_U8toF32_Last);
inline constexpr WarpGridVertexFunction& WarpGridVertexB_U8toF32_Last =
    KX_WARP_GRID_VERTEX(uint8_t, WarpTriVertexB_U8toF32_Last);
inline constexpr WarpGridVertexFunction& WarpGridVertexN_U8toU16_Last =
    KX_WARP_GRID_VERTEX(uint8_t, WarpTriVertexN_U8toU16_Last);
inline constexpr WarpGridVertexFunction& WarpGridVertexB_U8toU16_Last =
    KX_WARP_GRID_VERTEX(uint8_t, WarpTriVertexB_U8toU16_Last);
inline constexpr WarpGridVertexFunction& WarpGridVertexN_U8toU8_Last =
    KX_WARP_GRID_VERTEX(uint8_t, WarpTriVertexN_U8toU8_Last);
inline constexpr WarpGridVertexFunction& WarpGridVertexB_U8toU8_Last =
    KX_WARP_GRID_VERTEX(uint8_t, WarpTriVertexB_U8toU8_Last);
inline constexpr WarpGridVertexFunction& WarpGridVertexN_U8toF32_Avg =
    KX_WARP_GRID_VERTEX(uint8_t, WarpTriVertexN_U8toF32_Avg);
inline constexpr WarpGridVertexFunction& WarpGridVertexB_U8toF32_Avg =
    KX_WARP_GRID_VERTEX(uint8_t, WarpTriVertexB_U8toF32_Avg);
inline constexpr WarpGridVertexFunction& WarpGridVertexN_U8toU16_Avg =
    KX_WARP_GRID_VERTEX(uint8_t, WarpTriVertexN_U8toU16_Avg);
inline constexpr WarpGridVertexFunction& WarpGridVertexB_U8toU16_Avg =
    KX_WARP_GRID_VERTEX(uint8_t, WarpTriVertexB_U8toU16_Avg);
inline constexpr WarpGridVertexFunction& WarpGridVertexN_U8toU8_Avg =
    KX_WARP_GRID_VERTEX(uint8_t, WarpTriVertexN_U8toU8_Avg);
inline constexpr WarpGridVertexFunction& WarpGridVertexB_U8toU8_Avg =
    KX_WARP_GRID_VERTEX(uint8_t, WarpTriVertexB_U8toU8_Avg);
#undef KX_WARP_GRID_VERTEX
