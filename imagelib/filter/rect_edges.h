#pragma once
// Shared pieces of the rectangle operations: the sorted rectangle, the test for a rectangle that
// misses the image, and a pixel copier that leaves alpha alone when asked.
#include <cstring>
#include <utility>

#include "imagelib/core/kximage.h"

enum KXOutsideRectMode : unsigned {
    kKXOutsideClear = 0,
    kKXOutsideFillColor = 1,
    kKXOutsideExtend = 2,
    kKXOutsideMirror = 3,
    kKXOutsideUnchanged = 4,
};

struct KXSortedRect {
    float xmin, ymin, xmax, ymax;
    KXSortedRect(float x0, float y0, float x1, float y1)
        : xmin(x0 < x1 ? x0 : x1), ymin(y0 < y1 ? y0 : y1), xmax(x0 < x1 ? x1 : x0), ymax(y0 < y1 ? y1 : y0)
    {
    }
    bool HasNaN() const { return xmin != xmin || ymin != ymin || xmax != xmax || ymax != ymax; }
};

// True when both corners lie above, below, left or right of the image.
inline bool KXRectMissesImage(const KXImage* img, float x0, float y0, float x1, float y1)
{
    const float right = (float)(img->width - 1), bottom = (float)(img->height - 1);
    return (y0 < 0 && y1 < 0) || (x0 < 0 && x1 < 0) || (x0 > right && x1 > right) || (y0 > bottom && y1 > bottom);
}

// Copies whole pixels, or the three colour components only when alpha is to be kept.
struct KXPixelCopier {
    std::size_t bytes;
    KXPixelCopier(const KXImage* img, bool keepAlpha)
        : bytes((std::size_t)(keepAlpha && img->channels == 4 ? 3 : img->channels) * img->bytesPerComponent)
    {
    }
    void operator()(const KXImage* dst, int dx, int dy, const KXImage* src, int sx, int sy) const
    {
        std::memmove(dst->PixelAddress(dx, dy), src->PixelAddress(sx, sy), bytes);
    }
};
