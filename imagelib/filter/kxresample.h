#pragma once
// The arithmetic of the corner-aligned bilinear resize (KXImage::ResampleFrom), for code that
// resamples rows on its own and must give the resize's very bits.
#include "imagelib/core/kxbilinearcell.h"
#include "imagelib/core/kxnumeric.h"

// Source position of a destination index along one axis: the sample pair and the fraction.
// The fraction is that of a double (or 1), so a double holds it exactly and loads fast.
struct KXResamplePos {
    int i0, i1;
    double f;
};

// Source step per destination pixel; a destination side of 1 pixel samples the first source
// row or column.
inline float KXResampleRatio(int sourceSize, int destSize)
{
    return destSize > 1 ? (float)(sourceSize - 1) / (float)(destSize - 1) : 0.0f;
}

// A source side of 1 pixel replicates that pixel (both samples are the same and the fraction is
// 0), so nothing outside the image is read.
inline KXResamplePos KXResamplePosition(float ratio, int index, int sourceSize)
{
    // ratio has 24 significant bits and index fewer than 29, so the product is exact in double,
    // and so is its fraction. Neither is ever negative: the index clamp only answers a side of 1.
    const KXCell<double> c = KXCellAt<KXCellIndexClamped, double>((double)ratio * (double)index, sourceSize);
    return {c.i0, c.i1, c.f};
}

// The value of images of one to three channels: along x, then along y, in extended precision.
inline long double KXResampleLerp(long double p00, long double p10, long double p01, long double p11, long double fx,
                                  long double fy)
{
    const long double top = p00 + fx * (p10 - p00);
    const long double bottom = p01 + fx * (p11 - p01);
    return top + fy * (bottom - top);
}
