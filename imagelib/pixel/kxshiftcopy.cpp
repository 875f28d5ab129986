// Shift copies: a source copied into this image displaced by whole pixels, images of different
// sizes placed around their centres, rows moved as raw bytes.
#include <cstring>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kximage.h"

namespace {

// What one axis of a shift copy gives: destination indices t0..t1 from source index u0 on, or
// the verdict that the image is to be cleared and nothing copied.
struct ShiftAxis {
    bool clear = false;       // clear and stop
    bool clearFirst = false;  // the source is smaller: clear, then copy
    int t0 = 0, t1 = -1, u0 = 0;
};

// D this image's size along the axis, S the source's, d the shift.
ShiftAxis WorkOutAxis(int D, int S, int d)
{
    ShiftAxis a;
    if (S < D) {
        a.clearFirst = true;
        const int off = (int)((float)(D - 1) * 0.5f - (float)(S - 1) * 0.5f);
        a.t0 = off + d;
        a.t1 = off + d + S - 1;
        a.u0 = 0;
        if (d > 0) {
            if (a.t0 > D - 1) a.clear = true;
            if (a.t1 > D - 1) a.t1 = D - 1;
        } else if (d < 0) {
            if (a.t1 <= 0) a.clear = true;
            if (a.t0 < 0) {
                a.u0 = -a.t0;
                a.t0 = 0;
            }
        }
    } else if (S == D) {
        if (d > 0) {
            a.t0 = d;
            a.t1 = D - 1;
            a.u0 = 0;
        } else {
            a.t0 = 0;
            a.t1 = D - 1 + d;
            a.u0 = -d;
        }
    } else {
        const int off = (int)((float)(S - 1) * 0.5f - (float)(D - 1) * 0.5f);
        const int e = off + D - 1;  // last source index of the centred window
        if (off + d > S || e + d < 0) {
            a.clear = true;
            return a;
        }
        if (d == 0) {
            a.t0 = 0;
            a.t1 = D - 1;
            a.u0 = off;
            if (D < 2) a.clear = true;
        } else if (d > 0) {
            a.t0 = d;
            a.t1 = D - 1;
            a.u0 = 0;
            if (d > e || D - d < 2) a.clear = true;
        } else {
            a.t0 = 0;
            a.t1 = D - 1 + d;
            a.u0 = S - (D + d);
            if (a.u0 > e || off > S - 1 || D + d < 2) a.clear = true;
        }
    }
    if (a.t1 < a.t0) a.clear = true;
    return a;
}

// The block t0..t1 from u0 on lies inside both images.
bool AxisFits(const ShiftAxis& a, int D, int S)
{
    return a.t0 >= 0 && a.t1 <= D - 1 && a.u0 >= 0 && a.u0 + (a.t1 - a.t0) <= S - 1;
}

}  // namespace

void KXImage::ShiftCopyFrom(const KXImage* src, int dx, int dy)
{
    // Pixels are copied as bytes: both images must have one pixel size.
    if (!src || !src->data || !data || src->bytesPerPixel != bytesPerPixel) return;
    if (dx == 0 && dy == 0) {
        KXCopyImage(this, src);
        return;
    }
    if (!ShiftInRange(src, dx, dy)) {
        FillRGBA(0, 0, 0, 0);
        return;
    }
    const ShiftAxis rows = WorkOutAxis(height, src->height, dy);
    if (rows.clearFirst) FillRGBA(0, 0, 0, 0);
    if (rows.clear) {
        FillRGBA(0, 0, 0, 0);
        return;
    }
    const ShiftAxis cols = WorkOutAxis(width, src->width, dx);
    if (cols.clearFirst) FillRGBA(0, 0, 0, 0);
    if (cols.clear) {
        FillRGBA(0, 0, 0, 0);
        return;
    }
    if (src->pixelType < kKXPixelU8 || src->pixelType > kKXPixelFloat) return;
    if (!AxisFits(rows, height, src->height) || !AxisFits(cols, width, src->width)) return;
    const std::size_t bytes = (std::size_t)(cols.t1 - cols.t0 + 1) * (std::size_t)bytesPerPixel;
    for (int k = 0; k <= rows.t1 - rows.t0; ++k)
        std::memcpy(Row(rows.t0 + k) + (ptrdiff_t)cols.t0 * bytesPerPixel,
                    src->Row(rows.u0 + k) + (ptrdiff_t)cols.u0 * bytesPerPixel, bytes);
}
