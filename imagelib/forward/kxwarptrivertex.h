#pragma once
// The vertex-colour triangle kernels of the forward warp. At grid step 1 every source pixel is a
// grid corner: a triangle is filled with the colours of its three corners interpolated linearly
// (no source sampling) and written by the Last rule (premultiplied over, counter set to 1; the
// full value F of the source type is the opaque alpha) or the Avg rule (running mean with the
// counter). Colours stay in the source's units whatever the target type.
//
// Every kernel takes (corners, target, counter, lastColumn, lastRow, rowMutexes) and clips to the
// whole target; each span is written under the lock of its target row when the table has one.
// A horizontal bottom side on the last target row is drawn only when it spans more than one
// column (the textured kernels draw a single column there too).
//
// The N and B names of one source type, target type and rule are one kernel (the sampling flag
// only decides which grid walk runs), and the Avg kernel depends on the target type alone, so the
// 36 names are aliases of nine Last and three Avg instances.
#include <cstdint>

class KXImage2;
struct QNMP_Mutex;

// One corner: target position, then the four channels of its source pixel (alpha last).
struct WarpColorVertex {
    float x;
    float y;
    float color[4];
};
static_assert(sizeof(WarpColorVertex) == 6 * sizeof(float), "WarpColorVertex is six floats");

inline float RasterAttribute(const WarpColorVertex& v, int k) { return v.color[k]; }

typedef void WarpTriVertexFunction(const WarpColorVertex* corners, KXImage2* target, KXImage2* counter, int lastColumn,
                                   int lastRow, QNMP_Mutex** rowMutexes);

namespace kxforward {

// S: source component type (it fixes F); D: target component type.
template <class S, class D>
void WarpTriVertexLast(const WarpColorVertex* corners, KXImage2* target, KXImage2* counter, int lastColumn, int lastRow,
                       QNMP_Mutex** rowMutexes);
template <class D>
void WarpTriVertexAvg(const WarpColorVertex* corners, KXImage2* target, KXImage2* counter, int lastColumn, int lastRow,
                      QNMP_Mutex** rowMutexes);

#define KX_WARP_TRI_VERTEX_ARGS const WarpColorVertex*, KXImage2*, KXImage2*, int, int, QNMP_Mutex**
extern template void WarpTriVertexLast<float, float>(KX_WARP_TRI_VERTEX_ARGS);
extern template void WarpTriVertexLast<float, uint16_t>(KX_WARP_TRI_VERTEX_ARGS);
extern template void WarpTriVertexLast<float, uint8_t>(KX_WARP_TRI_VERTEX_ARGS);
extern template void WarpTriVertexLast<uint16_t, float>(KX_WARP_TRI_VERTEX_ARGS);
extern template void WarpTriVertexLast<uint16_t, uint16_t>(KX_WARP_TRI_VERTEX_ARGS);
extern template void WarpTriVertexLast<uint16_t, uint8_t>(KX_WARP_TRI_VERTEX_ARGS);
extern template void WarpTriVertexLast<uint8_t, float>(KX_WARP_TRI_VERTEX_ARGS);
extern template void WarpTriVertexLast<uint8_t, uint16_t>(KX_WARP_TRI_VERTEX_ARGS);
extern template void WarpTriVertexLast<uint8_t, uint8_t>(KX_WARP_TRI_VERTEX_ARGS);
extern template void WarpTriVertexAvg<float>(KX_WARP_TRI_VERTEX_ARGS);
extern template void WarpTriVertexAvg<uint16_t>(KX_WARP_TRI_VERTEX_ARGS);
extern template void WarpTriVertexAvg<uint8_t>(KX_WARP_TRI_VERTEX_ARGS);
#undef KX_WARP_TRI_VERTEX_ARGS

}  // namespace kxforward

inline constexpr WarpTriVertexFunction& WarpTriVertexN_F32toF32_Last = kxforward::WarpTriVertexLast<float, float>;
inline constexpr WarpTriVertexFunction& WarpTriVertexB_F32toF32_Last = kxforward::WarpTriVertexLast<float, float>;
inline constexpr WarpTriVertexFunction& WarpTriVertexN_F32toU16_Last = kxforward::WarpTriVertexLast<float, uint16_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexB_F32toU16_Last = kxforward::WarpTriVertexLast<float, uint16_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexN_F32toU8_Last = kxforward::WarpTriVertexLast<float, uint8_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexB_F32toU8_Last = kxforward::WarpTriVertexLast<float, uint8_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexN_U16toF32_Last = kxforward::WarpTriVertexLast<uint16_t, float>;
inline constexpr WarpTriVertexFunction& WarpTriVertexB_U16toF32_Last = kxforward::WarpTriVertexLast<uint16_t, float>;
inline constexpr WarpTriVertexFunction& WarpTriVertexN_U16toU16_Last = kxforward::WarpTriVertexLast<uint16_t, uint16_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexB_U16toU16_Last = kxforward::WarpTriVertexLast<uint16_t, uint16_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexN_U16toU8_Last = kxforward::WarpTriVertexLast<uint16_t, uint8_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexB_U16toU8_Last = kxforward::WarpTriVertexLast<uint16_t, uint8_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexN_U8toF32_Last = kxforward::WarpTriVertexLast<uint8_t, float>;
inline constexpr WarpTriVertexFunction& WarpTriVertexB_U8toF32_Last = kxforward::WarpTriVertexLast<uint8_t, float>;
inline constexpr WarpTriVertexFunction& WarpTriVertexN_U8toU16_Last = kxforward::WarpTriVertexLast<uint8_t, uint16_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexB_U8toU16_Last = kxforward::WarpTriVertexLast<uint8_t, uint16_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexN_U8toU8_Last = kxforward::WarpTriVertexLast<uint8_t, uint8_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexB_U8toU8_Last = kxforward::WarpTriVertexLast<uint8_t, uint8_t>;

inline constexpr WarpTriVertexFunction& WarpTriVertexN_F32toF32_Avg = kxforward::WarpTriVertexAvg<float>;
inline constexpr WarpTriVertexFunction& WarpTriVertexB_F32toF32_Avg = kxforward::WarpTriVertexAvg<float>;
inline constexpr WarpTriVertexFunction& WarpTriVertexN_F32toU16_Avg = kxforward::WarpTriVertexAvg<uint16_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexB_F32toU16_Avg = kxforward::WarpTriVertexAvg<uint16_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexN_F32toU8_Avg = kxforward::WarpTriVertexAvg<uint8_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexB_F32toU8_Avg = kxforward::WarpTriVertexAvg<uint8_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexN_U16toF32_Avg = kxforward::WarpTriVertexAvg<float>;
inline constexpr WarpTriVertexFunction& WarpTriVertexB_U16toF32_Avg = kxforward::WarpTriVertexAvg<float>;
inline constexpr WarpTriVertexFunction& WarpTriVertexN_U16toU16_Avg = kxforward::WarpTriVertexAvg<uint16_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexB_U16toU16_Avg = kxforward::WarpTriVertexAvg<uint16_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexN_U16toU8_Avg = kxforward::WarpTriVertexAvg<uint8_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexB_U16toU8_Avg = kxforward::WarpTriVertexAvg<uint8_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexN_U8toF32_Avg = kxforward::WarpTriVertexAvg<float>;
inline constexpr WarpTriVertexFunction& WarpTriVertexB_U8toF32_Avg = kxforward::WarpTriVertexAvg<float>;
inline constexpr WarpTriVertexFunction& WarpTriVertexN_U8toU16_Avg = kxforward::WarpTriVertexAvg<uint16_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexB_U8toU16_Avg = kxforward::WarpTriVertexAvg<uint16_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexN_U8toU8_Avg = kxforward::WarpTriVertexAvg<uint8_t>;
inline constexpr WarpTriVertexFunction& WarpTriVertexB_U8toU8_Avg = kxforward::WarpTriVertexAvg<uint8_t>;
