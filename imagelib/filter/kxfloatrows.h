#pragma once
// Row helpers of the float operations: which images qualify, and loops over the logical rows of
// one image or of two images' common size, on the calling thread or in row bands.
#include <algorithm>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp_blocks.h"

inline bool KXIsMonoFloat(const KXImage* img)
{
    return img && img->data && img->channels == 1 && img->pixelType == kKXPixelFloat;
}
inline bool KXIsFloatData(const KXImage* img) { return img && img->data && img->pixelType == kKXPixelFloat; }

// Calls f(y) for rows first..last of `rows`, in bands when asked.
template <class F>
void KXForRows(int rows, bool banded, F&& f)
{
    if (rows < 1) return;
    if (!banded) {
        for (int y = 0; y < rows; ++y) f(y);
        return;
    }
    QNMP_ParallelRowBlocks(rows, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) f(y);
    });
}

// f(float* v, count) over the first `width` floats of every row of a float image.
template <class F>
void KXForFloatRows(KXImage* img, bool banded, F&& f)
{
    if (!KXIsFloatData(img) || img->width < 1) return;
    KXForRows(img->height, banded, [&](int y) { f(img->RowAs<float>(y), img->width); });
}

// f(float* v, const float* o, count) over the common size of two float images.
template <class F>
void KXForFloatRows2(KXImage* img, const KXImage* other, bool banded, F&& f)
{
    if (!KXIsFloatData(img) || !KXIsFloatData(other)) return;
    const int w = std::min(img->width, other->width);
    if (w < 1) return;
    KXForRows(std::min(img->height, other->height), banded,
              [&](int y) { f(img->RowAs<float>(y), other->RowAs<const float>(y), w); });
}
