#pragma once
// Texture samples of the uv lookups: the bilinear rule on one 4-channel image and the trilinear
// blend of two mip levels. The plain and the anisotropic lookup both sample through these, so
// their samples agree to the last bit.
#include <cstdint>

#include "imagelib/core/kxfloat4.h"
#include "imagelib/core/kximage.h"
#include "imagelib/warp/kxmipmap.h"
#include "imagelib/warp/kxmipmap_sample.h"

// The four raw channel values (0..255, 0..65535 or the stored float) of `image` at (x, y) in its
// own pixels. At or beyond the last column (row) the last pair of pixels is taken with all the
// weight on the last; below 0, NaN, or an axis of one pixel reads index 0 alone. The weights are
// formed from w11 and the four products are added left to right in single precision.
// The four channels are computed side by side, lane by lane.
template <class T, class Image>
inline KXFloat4 UVMapBilinear4(const Image& image, float x, float y)
{
    const KXBilinearTap tap = KXFindBilinearTap(image, x, y);
    const float fx = tap.fx, fy = tap.fy;
    const float w11 = fx * fy;
    const float w00 = (1.0f - fx) - fy + w11;
    const float w10 = fx - w11;
    const float w01 = fy - w11;
    const KXFloat4 p00 = KXLoad4(reinterpret_cast<const T*>(tap.p00));
    const KXFloat4 p10 = KXLoad4(reinterpret_cast<const T*>(tap.p10));
    const KXFloat4 p01 = KXLoad4(reinterpret_cast<const T*>(tap.p01));
    const KXFloat4 p11 = KXLoad4(reinterpret_cast<const T*>(tap.p11));
    return KXSplat4(w00) * p00 + KXSplat4(w10) * p10 + KXSplat4(w01) * p01 + KXSplat4(w11) * p11;
}

template <class T>
inline void UVMapBilinear(const KXImage& image, float x, float y, float* out)
{
    KXStore4(out, UVMapBilinear4<T>(image, x, y));
}

// The trilinear value at normalised (u, v) (0 the first, 1 the last column or row of every
// level) and a fractional level: level 0 alone at or below 0 (NaN included), the last level alone
// at or above levelCount - 1, otherwise the bilinear values b0 of level trunc(level) and b1 of
// the next blended as b0 + (b1 - b0) * fraction. Integer destinations round the blended value
// once.
template <class T>
inline KXFloat4 UVMapTrilinear4(const KXMipMap& mip, float level, float u, float v)
{
    const KXMipLevels sel = KXChooseMipLevels(mip.levelCount, level);
    const KXImage& a = *mip.levels[sel.g];
    const KXFloat4 s0 = UVMapBilinear4<T>(a, u * (float)a.lastColumn, v * (float)a.lastRow);
    if (!sel.blend) return s0;
    const KXImage& b = *mip.levels[sel.g + 1];
    const KXFloat4 s1 = UVMapBilinear4<T>(b, u * (float)b.lastColumn, v * (float)b.lastRow);
    return s0 + (s1 - s0) * KXSplat4(sel.t);
}

template <class T>
inline void UVMapTrilinear(const KXMipMap& mip, float level, float u, float v, float* out)
{
    KXStore4(out, UVMapTrilinear4<T>(mip, level, u, v));
}

// A position in texture pixels as a fraction of the axis whose last index is `last`; an axis of
// one pixel has the fraction 0, so that every level reads its single column (row).
inline float UVMapNormalise(float p, int last) { return last > 0 ? p / (float)last : 0.0f; }
