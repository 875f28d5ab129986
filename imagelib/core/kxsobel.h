#pragma once
// The 3 x 3 neighbourhood of a pixel's first component and the Sobel sums over it, written once
// for every operation that measures a gradient. A border rule chooses the neighbour rows and
// columns; the sums are formed in extended precision, so integer components sum exactly.
#include <cmath>
#include <cstddef>

#include "imagelib/core/kxconvert.h"

// Rows y - 1, y and y + 1 of an image and the component offsets of columns x - 1, x and x + 1
// (counted in components of type T, so they already include the channel count).
template <class T>
struct KXWindow3 {
    const T *up, *mid, *down;
    ptrdiff_t l, c, r;
};

// Border rules: which neighbour index stands for i - 1 and i + 1 in a line of n pixels.
struct KXBorderClamp {  // the edge pixel repeats
    static int Before(int i, int) { return i > 0 ? i - 1 : 0; }
    static int After(int i, int n) { return i < n - 1 ? i + 1 : n - 1; }
};
struct KXBorderMirror {  // reflected about the edge pixel, which is not repeated (n of 2 or more)
    static int Before(int i, int) { return i > 0 ? i - 1 : i + 1; }
    static int After(int i, int n) { return i < n - 1 ? i + 1 : i - 1; }
};
struct KXBorderInterior {  // no test: 1 <= i <= n - 2
    static int Before(int i, int) { return i - 1; }
    static int After(int i, int) { return i + 1; }
};

// `stride` is the distance between two pixels in components: the channel count for the first
// component of every pixel.
template <class Border, class T>
inline KXWindow3<T> KXWindowAt(const KXImage* img, int x, int y, ptrdiff_t stride)
{
    return {img->RowAs<const T>(Border::Before(y, img->height)),
            img->RowAs<const T>(y),
            img->RowAs<const T>(Border::After(y, img->height)),
            Border::Before(x, img->width) * stride,
            x * stride,
            Border::After(x, img->width) * stride};
}
template <class Border, class T>
inline KXWindow3<T> KXWindowAt(const KXImage* img, int x, int y)
{
    return KXWindowAt<Border, T>(img, x, y, img->channels);
}

// The gradient sums: gx toward increasing x, gy toward the next row.
template <class T>
inline void KXSobelGradientSums(const KXWindow3<T>& n, long double* gx, long double* gy)
{
    auto a = [](T v) { return (long double)v; };
    *gx = (a(n.up[n.r]) - a(n.up[n.l])) + 2 * (a(n.mid[n.r]) - a(n.mid[n.l])) + (a(n.down[n.r]) - a(n.down[n.l]));
    *gy = (a(n.down[n.l]) + 2 * a(n.down[n.c]) + a(n.down[n.r])) - (a(n.up[n.l]) + 2 * a(n.up[n.c]) + a(n.up[n.r]));
}

// The length of the Sobel gradient of a float image, its sums taken term by term from the
// upper row down.
inline long double KXSobelLength(const KXWindow3<float>& n)
{
    const long double gx =
        (long double)n.up[n.r] - n.up[n.l] + 2.0L * n.mid[n.r] - 2.0L * n.mid[n.l] + n.down[n.r] - n.down[n.l];
    const long double gy =
        (long double)n.up[n.l] + 2.0L * n.up[n.c] + n.up[n.r] - n.down[n.l] - 2.0L * n.down[n.c] - n.down[n.r];
    return std::sqrt(gx * gx + gy * gy);
}
