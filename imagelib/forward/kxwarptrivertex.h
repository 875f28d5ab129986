#pragma once
// The vertex-colour triangle kernels of the forward warp. At grid step 1 every source pixel is a
// grid corner: a triangle is filled with the colours of its three corners interpolated linearly
// (no source sampling) and written by the Last rule (premultiplied over, counter set to 1; the
// full value F of the source type is the opaque alpha) or the Avg rule (running mean with the
// counter). Colours stay in the source's units whatever the target type.
//
// Every kernel takes (corners, target, counter, lastColumn, lastRow, bandWrites) and clips to the
// whole target; each span is written under the lock of its target row and its pixels are marked
// as the band's writes (kxwarpbandwrites.h, null for none) ask.
// A horizontal bottom side on the last target row is drawn only when it spans more than one
// column (the textured kernels draw a single column there too).
//
// The N and B names of one source type, target type and rule are one kernel (the sampling flag
// only decides which grid walk runs), and the Avg kernel depends on the target type alone, so the
// 36 names are aliases of nine Last and three Avg instances.
#include <cstdint>

#include "imagelib/forward/kxwarptri.h"

class KXImage2;
struct WarpBandWrites;

// One corner: target position, then the four channels of its source pixel (alpha last).
struct WarpColorVertex {
    float x;
    float y;
    float color[4];
};
static_assert(sizeof(WarpColorVertex) == 6 * sizeof(float), "WarpColorVertex is six floats");

inline float RasterAttribute(const WarpColorVertex& v, int k) { return v.color[k]; }

typedef void WarpTriVertexFunction(const WarpColorVertex* corners, KXImage2* target, KXImage2* counter, int lastColumn,
                                   int lastRow, const WarpBandWrites* bandWrites);

namespace kxforward {

// S: source component type (it fixes F); D: target component type.
template <class S, class D>
void WarpTriVertexLast(const WarpColorVertex* corners, KXImage2* target, KXImage2* counter, int lastColumn, int lastRow,
                       const WarpBandWrites* bandWrites);
template <class D>
void WarpTriVertexAvg(const WarpColorVertex* corners, KXImage2* target, KXImage2* counter, int lastColumn, int lastRow,
                      const WarpBandWrites* bandWrites);

// The kernel of a key: the Last kernel depends on both types, the Avg kernel on the target's alone.
template <class S, class D, Rule R>
struct VertexKernelOf {
    static constexpr WarpTriVertexFunction& kKernel = WarpTriVertexLast<S, D>;
};
template <class S, class D>
struct VertexKernelOf<S, D, kAvg> {
    static constexpr WarpTriVertexFunction& kKernel = WarpTriVertexAvg<D>;
};

}  // namespace kxforward

// The argument types of every vertex-colour kernel, written once for the tables below.
#define KX_WARP_TRI_VERTEX_ARGS const WarpColorVertex*, KXImage2*, KXImage2*, int, int, const WarpBandWrites*

// The instance behind a key, by rule, its explicit instantiation after the prefix P (extern for a
// declaration): a Last kernel per key, an Avg kernel per target type, from the rows of the float
// source.
#define KX_WARP_TRI_VERTEX_INSTANCE_OF_Last(P, SName, S, D) \
    P template void kxforward::WarpTriVertexLast<S, D>(KX_WARP_TRI_VERTEX_ARGS);
#define KX_WARP_TRI_VERTEX_INSTANCE_OF_Avg(P, SName, S, D) KX_WARP_TRI_VERTEX_AVG_FROM_##SName(P, D)
#define KX_WARP_TRI_VERTEX_AVG_FROM_F32(P, D) P template void kxforward::WarpTriVertexAvg<D>(KX_WARP_TRI_VERTEX_ARGS);
#define KX_WARP_TRI_VERTEX_AVG_FROM_U16(P, D)
#define KX_WARP_TRI_VERTEX_AVG_FROM_U8(P, D)
#define KX_WARP_TRI_VERTEX_INSTANCE(A, SName, S, DName, D, R) KX_WARP_TRI_VERTEX_INSTANCE_OF_##R(, SName, S, D)

// The named kernels WarpTriVertexN_<S>to<D>_<Rule> and WarpTriVertexB_<S>to<D>_<Rule> of every
// key: references to the key's instance.
#define KX_WARP_TRI_VERTEX_DECLARE(A, SName, S, DName, D, R)                       \
    KX_WARP_TRI_VERTEX_INSTANCE_OF_##R(extern, SName, S, D)                           \
    inline constexpr WarpTriVertexFunction& WarpTriVertexN_##SName##to##DName##_##R = \
        kxforward::VertexKernelOf<S, D, kxforward::k##R>::kKernel;                    \
    inline constexpr WarpTriVertexFunction& WarpTriVertexB_##SName##to##DName##_##R = \
        kxforward::VertexKernelOf<S, D, kxforward::k##R>::kKernel;

KX_WARP_KEYS(KX_WARP_TRI_VERTEX_DECLARE, )
