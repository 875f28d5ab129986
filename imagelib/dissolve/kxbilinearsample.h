#pragma once
// The single-precision bilinear read shared by the pyramids' upsampling and the flow dissolve.
// A position at or past the last index reads the last pair with weight 1 on the far sample; an
// axis of one pixel reads that pixel alone.
#include "imagelib/core/kxbilinearcell.h"
#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"

using KXLerpAxis = KXCell<float>;

// Positions between -1 and 0 extrapolate the first pair; those below -1, and NaN, read it.
inline KXLerpAxis KXLerpAxisAt(float p, int size) { return KXCellAt<KXCellIndexClamped, float>(p, size); }

// Channel c of the image between the four neighbours, through the image's component reader.
inline float KXBilinearRead(const KXImage& img, const KXLerpAxis& ax, const KXLerpAxis& ay, int c)
{
    const ptrdiff_t off = (ptrdiff_t)c * img.bytesPerComponent;
    const uint8_t* r0 = img.Row(ay.i0) + off;
    const uint8_t* r1 = img.Row(ay.i1) + off;
    const ptrdiff_t x0 = (ptrdiff_t)ax.i0 * img.bytesPerPixel, x1 = (ptrdiff_t)ax.i1 * img.bytesPerPixel;
    const float s00 = img.reader(r0 + x0), s10 = img.reader(r0 + x1);
    const float s01 = img.reader(r1 + x0), s11 = img.reader(r1 + x1);
    const float top = s00 + (s10 - s00) * ax.f;
    const float bottom = s01 + (s11 - s01) * ax.f;
    return top + (bottom - top) * ay.f;
}

inline float KXBilinearSample(const KXImage& img, float px, float py, int c)
{
    return KXBilinearRead(img, KXLerpAxisAt(px, img.width), KXLerpAxisAt(py, img.height), c);
}
