// The shapes of one tracking set, and the mark of one tracking point.
#include "imagelib/projective/kxtrackingdraw.h"

#include <cmath>

#include "imagelib/core/kxnumeric.h"

void KXDrawTrackingSet(KXImage* target, KXPlotFunc plot, int count, const float* x, const float* y, float w,
                       unsigned char r, unsigned char g, unsigned char b)
{
    // Clipped to the target: its plot draws nothing outside it, and a far point then costs no
    // walk over a window of pixels off the image.
    const float width = 1.5f * w;
    if (count == 1) {
        KXDrawThickLine(target, x[0] - 3 * w, y[0], x[0] + 3 * w, y[0], width, r, g, b, plot, target);
        KXDrawThickLine(target, x[0], y[0] - 3 * w, x[0], y[0] + 3 * w, width, r, g, b, plot, target);
    } else if (count == 2 && std::fabs((double)x[0] - x[1]) < 0.01 && std::fabs((double)y[0] - y[1]) < 0.01) {
        KXDrawThickLine(target, x[0], y[0], x[0], y[0], 4 * w, r, g, b, plot, target);
    } else {
        for (int i = 0; i + 1 < count; ++i)
            KXDrawThickLine(target, x[i], y[i], x[i + 1], y[i + 1], width, r, g, b, plot, target);
    }
}

void KXMarkTrackingPoint(KXImage* image, float fx, float fy, int width, int height)
{
    if (!image || !image->data || image->channels < 4) return;
    if (!(fx >= 0.0f && fx <= (float)(width - 1) && fy >= 0.0f && fy <= (float)(height - 1))) return;
    const int x = KXTruncInt32(fx), y = KXTruncInt32(fy);
    if (x >= image->width || y >= image->height) return;  // a frame larger than the image
    uint8_t* p = image->PixelAddress(x, y);
    switch (image->pixelType) {
    case kKXPixelU8: p[0] = p[3] = 255; break;
    case kKXPixelU16: reinterpret_cast<uint16_t*>(p)[0] = reinterpret_cast<uint16_t*>(p)[3] = 65535; break;
    case kKXPixelFloat: reinterpret_cast<float*>(p)[0] = reinterpret_cast<float*>(p)[3] = 1.0f; break;
    default: break;
    }
}
