#pragma once
// The displacement of a 2-channel float vector field at a position in field pixels, as both
// splatting warps read it at the points of their source grids.
#include <cstddef>
#include <cstdint>

#include "imagelib/core/kximage.h"
#include "imagelib/raster/kxrastertap.h"

namespace kxraster {

// The vector (vx, vy) of `field` at field coordinates (fx, fy), interpolated across then down:
// top + (bottom - top) ty with top = v00 + (v10 - v00) tx, in float. The last column and row
// and the signed row step are the caller's; positions are held inside the field as BilinearAxis
// holds them (on or beyond the last index: the last cell with weight 1; a field one pixel wide
// or high reads its single column or row).
inline void FieldSample(const KXImage* field, int lastColumn, int lastRow, ptrdiff_t rowStep, float fx, float fy,
                        float* vx, float* vy)
{
    const AxisTap ax = BilinearAxis(fx, lastColumn);
    const AxisTap ay = BilinearAxis(fy, lastRow);
    const ptrdiff_t stored = field->bottomUp ? (ptrdiff_t)(lastRow - ay.i) : (ptrdiff_t)ay.i;
    const uint8_t* p00 = field->data + stored * field->rowBytes + (ptrdiff_t)ax.i * field->bytesPerPixel;
    const uint8_t* p10 = p00 + (ptrdiff_t)ax.next * field->bytesPerPixel;
    const uint8_t* p01 = p00 + (ptrdiff_t)ay.next * rowStep;
    const uint8_t* p11 = p01 + (ptrdiff_t)ax.next * field->bytesPerPixel;
    float out[2];
    for (int c = 0; c < 2; ++c) {
        const float v00 = Load<float>(p00, c), v10 = Load<float>(p10, c);
        const float v01 = Load<float>(p01, c), v11 = Load<float>(p11, c);
        const float top = v00 + (v10 - v00) * ax.f;
        const float bottom = v01 + (v11 - v01) * ax.f;
        out[c] = top + (bottom - top) * ay.f;
    }
    *vx = out[0];
    *vy = out[1];
}

}  // namespace kxraster
