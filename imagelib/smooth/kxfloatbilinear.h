#pragma once
// Bilinear reads of 1-channel float images in double precision, shared by the smoothing pyramid,
// its resize and the control-driven blur. Positions are in the image's own pixels.
#include "imagelib/core/kxbilinearcell.h"
#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"

// One axis of a read: a position at or below 0, or not a number, reads index 0; an axis of one
// pixel reads index 0 alone.
inline KXCell<double> KXFloatAxisAt(double p, int size) { return KXCellAt<KXCellClamped, double>(p, size); }

// a0 = S(ix, iy) + tx (S(ix + 1, iy) - S(ix, iy)), a1 the same on the next row, a0 + ty (a1 - a0).
inline double KXFloatBilinearAt(const KXImage& img, double x, double y)
{
    const KXCell<double> ax = KXFloatAxisAt(x, img.width);
    const KXCell<double> ay = KXFloatAxisAt(y, img.height);
    const float* r0 = img.RowAs<const float>(ay.i0);
    const float* r1 = img.RowAs<const float>(ay.i1);
    const double a0 = (double)r0[ax.i0] + ax.f * ((double)r0[ax.i1] - (double)r0[ax.i0]);
    const double a1 = (double)r1[ax.i0] + ax.f * ((double)r1[ax.i1] - (double)r1[ax.i0]);
    return a0 + ay.f * (a1 - a0);
}
