#pragma once
// The textured triangle kernels of the forward warp: one displaced triangle drawn into the
// target, each covered pixel sampled from the source (Nearest: the whole pixel at the position;
// Bilinear: a bilinear sample; Mip: a trilinear sample of the source's pyramid) and written by
// the Last rule (premultiplied over, counter set to 1) or the Avg rule (running mean with the
// counter). Every kernel takes the same eleven arguments and reads the share its family needs:
// the mip kernels the pyramid, the nearest kernels the source, the bilinear kernels the source
// with its last column, last row and signed row step. Each span is written under the lock of its
// target row when the table has one. Names carry the family, source type, target type and rule.
#include <cstddef>

#include "imagelib/raster/kxscanedge.h"

class KXImage;
class KXImage2;
class KXMipMap;
struct QNMP_Mutex;

namespace kxforward {
// The write rules: Last composites each triangle over the target, Avg keeps a running mean.
enum Rule { kLast, kAvg };
}  // namespace kxforward

typedef void WarpTriFunction(const WarpVertex* corners, const KXMipMap* mipMap, const KXImage* source,
                             int sourceLastColumn, int sourceLastRow, ptrdiff_t sourceRowStep, KXImage2* target,
                             KXImage2* counter, int lastColumn, int lastRow, QNMP_Mutex** rowMutexes);
typedef WarpTriFunction* WarpTriKernel;

// Mip: corners carry (u, v) normalised to the source's last column and row, and the level of
// detail with its bias.
WarpTriFunction WarpTriMip_F32toF32_Last, WarpTriMip_F32toU16_Last, WarpTriMip_F32toU8_Last;
WarpTriFunction WarpTriMip_F32toF32_Avg, WarpTriMip_F32toU16_Avg, WarpTriMip_F32toU8_Avg;
WarpTriFunction WarpTriMip_U16toF32_Last, WarpTriMip_U16toU16_Last, WarpTriMip_U16toU8_Last;
WarpTriFunction WarpTriMip_U16toF32_Avg, WarpTriMip_U16toU16_Avg, WarpTriMip_U16toU8_Avg;
WarpTriFunction WarpTriMip_U8toF32_Last, WarpTriMip_U8toU16_Last, WarpTriMip_U8toU8_Last;
WarpTriFunction WarpTriMip_U8toF32_Avg, WarpTriMip_U8toU16_Avg, WarpTriMip_U8toU8_Avg;

// Nearest: corners carry the source position in source pixels.
WarpTriFunction WarpTriNearest_F32toF32_Last, WarpTriNearest_F32toU16_Last, WarpTriNearest_F32toU8_Last;
WarpTriFunction WarpTriNearest_F32toF32_Avg, WarpTriNearest_F32toU16_Avg, WarpTriNearest_F32toU8_Avg;
WarpTriFunction WarpTriNearest_U16toF32_Last, WarpTriNearest_U16toU16_Last, WarpTriNearest_U16toU8_Last;
WarpTriFunction WarpTriNearest_U16toF32_Avg, WarpTriNearest_U16toU16_Avg, WarpTriNearest_U16toU8_Avg;
WarpTriFunction WarpTriNearest_U8toF32_Last, WarpTriNearest_U8toU16_Last, WarpTriNearest_U8toU8_Last;
WarpTriFunction WarpTriNearest_U8toF32_Avg, WarpTriNearest_U8toU16_Avg, WarpTriNearest_U8toU8_Avg;

// Bilinear: corners carry the source position in source pixels.
WarpTriFunction WarpTriBilinear_F32toF32_Last, WarpTriBilinear_F32toU16_Last, WarpTriBilinear_F32toU8_Last;
WarpTriFunction WarpTriBilinear_F32toF32_Avg, WarpTriBilinear_F32toU16_Avg, WarpTriBilinear_F32toU8_Avg;
WarpTriFunction WarpTriBilinear_U16toF32_Last, WarpTriBilinear_U16toU16_Last, WarpTriBilinear_U16toU8_Last;
WarpTriFunction WarpTriBilinear_U16toF32_Avg, WarpTriBilinear_U16toU16_Avg, WarpTriBilinear_U16toU8_Avg;
WarpTriFunction WarpTriBilinear_U8toF32_Last, WarpTriBilinear_U8toU16_Last, WarpTriBilinear_U8toU8_Last;
WarpTriFunction WarpTriBilinear_U8toF32_Avg, WarpTriBilinear_U8toU16_Avg, WarpTriBilinear_U8toU8_Avg;
