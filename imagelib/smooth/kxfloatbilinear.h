#pragma once
// Bilinear reads of 1-channel float images in double precision, shared by the smoothing pyramid,
// its resize and the control-driven blur. Positions are in the image's own pixels.
#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"

// One axis of a read: the lower index and the weight of the next one. A position at or past the
// last index reads that index with weight 1 (the pair is lowered by one); a position at or below
// 0, or not a number, reads index 0; an axis of one pixel reads index 0 alone.
struct KXFloatAxis {
    int i;
    int next;
    double t;
};

inline KXFloatAxis KXFloatAxisAt(double p, int size)
{
    if (size < 2) return {0, 0, 0.0};
    if (!(p > 0.0)) return {0, 1, 0.0};
    if (p >= (double)(size - 1)) return {size - 2, size - 1, 1.0};
    const int i = KXTruncInt32(p);
    return {i, i + 1, p - (double)i};
}

// a0 = S(ix, iy) + tx (S(ix + 1, iy) - S(ix, iy)), a1 the same on the next row, a0 + ty (a1 - a0).
inline double KXFloatBilinearAt(const KXImage& img, double x, double y)
{
    const KXFloatAxis ax = KXFloatAxisAt(x, img.width);
    const KXFloatAxis ay = KXFloatAxisAt(y, img.height);
    const float* r0 = img.RowAs<const float>(ay.i);
    const float* r1 = img.RowAs<const float>(ay.next);
    const double a0 = (double)r0[ax.i] + ax.t * ((double)r0[ax.next] - (double)r0[ax.i]);
    const double a1 = (double)r1[ax.i] + ax.t * ((double)r1[ax.next] - (double)r1[ax.i]);
    return a0 + ay.t * (a1 - a0);
}
