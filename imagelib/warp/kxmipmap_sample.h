#pragma once
// Building blocks of the mip-map samplers: which levels a level of detail reads, and the four
// pixels and weights of a bilinear tap inside one level. Shared by every mip-filtered sampler.
#include <cstdint>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"

// Levels a level of detail reads: g alone, or g and g + 1 blended with weight t on g + 1.
// A level not above 0 (NaN included) reads level 0, one at or above levelCount - 1 the last.
struct KXMipLevels {
    int g = 0;
    float t = 0.0f;
    bool blend = false;
};

inline KXMipLevels KXChooseMipLevels(int levelCount, float level)
{
    KXMipLevels r;
    if (!(level > 0.0f)) return r;
    if (level >= (float)(levelCount - 1)) {
        r.g = levelCount > 0 ? levelCount - 1 : 0;
        return r;
    }
    r.g = KXTruncInt32(level);
    r.t = level - (float)r.g;
    r.blend = true;
    return r;
}

// One axis of a bilinear tap at position p (in pixels) on an axis whose last index is `last`:
// the lower index i, the upper index `next` and the weight f of the upper one. Positions below
// 0 (or NaN) read index 0; positions at or beyond the last index read it with weight 1; an axis
// of one pixel reads only that pixel.
struct KXAxisTap {
    int i;
    int next;
    float f;
};

__attribute__((always_inline)) inline KXAxisTap KXFindAxisTap(float p, int last)
{
    if (!(p > 0.0f)) p = 0.0f;
    if (last <= 0) return {0, 0, 0.0f};
    if (p >= (float)last) return {last - 1, last, 1.0f};
    const int i = KXTruncInt32(p);
    return {i, i + 1, p - (float)i};
}

// The four pixels of a bilinear tap and the weights of the right column and lower row.
struct KXBilinearTap {
    const uint8_t* p00;
    const uint8_t* p10;
    const uint8_t* p01;
    const uint8_t* p11;
    float fx;
    float fy;
};

// The fields of an image that a bilinear tap reads, copied out of it: a loop that stores bytes
// (which may alias any field of the image) then keeps them in registers rather than loading
// them again for every sample. Row y lies at row0 + y * rowStep, as KXImage::Row gives it.
struct KXTapView {
    explicit KXTapView(const KXImage& img)
        : row0(img.Row(0)),
          rowStep(img.rowStep),
          bytesPerPixel(img.bytesPerPixel),
          lastColumn(img.lastColumn),
          lastRow(img.lastRow)
    {
    }
    const uint8_t* Row(int y) const { return row0 + (ptrdiff_t)y * rowStep; }
    const uint8_t* row0;
    ptrdiff_t rowStep;
    int bytesPerPixel, lastColumn, lastRow;
};

// The tap of `level` (a KXImage or a KXTapView of one) at (x, y) in its own pixels.
template <class Image>
__attribute__((always_inline)) inline KXBilinearTap KXFindBilinearTap(const Image& level, float x, float y)
{
    const KXAxisTap ax = KXFindAxisTap(x, level.lastColumn);
    const KXAxisTap ay = KXFindAxisTap(y, level.lastRow);
    const uint8_t* row0 = level.Row(ay.i);
    const uint8_t* row1 = row0 + (ay.next - ay.i) * level.rowStep;
    const ptrdiff_t c0 = (ptrdiff_t)ax.i * level.bytesPerPixel;
    const ptrdiff_t c1 = (ptrdiff_t)ax.next * level.bytesPerPixel;
    return {row0 + c0, row0 + c1, row1 + c0, row1 + c1, ax.f, ay.f};
}
