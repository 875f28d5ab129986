#pragma once
// Pixel visitors shared by the pixel operations: every pixel of an image (or of two images at
// the same logical place), on the calling thread or in row bands of the thread layer. Each
// image is stepped by its own channel count and addressed through its own bottom-up flag.
#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"

template <class T, class F>
void KXVisitRows(const KXImage* img, int first, int last, F& f)
{
    for (int y = first; y <= last; ++y) {
        T* p = img->RowAs<T>(y);
        for (int x = 0; x < img->width; ++x, p += img->channels) f(p);
    }
}

// f(T* pixel) for every pixel, on the calling thread.
template <class T, class F>
void KXForEachPixel(const KXImage* img, F&& f)
{
    KXVisitRows<T>(img, 0, img->height - 1, f);
}

// f(T* pixel) for every pixel, in row bands; a band's KXErr is thrown again.
template <class T, class F>
void KXForEachPixelBands(const KXImage* img, F&& f)
{
    QNMP_ParallelRows(img->height, [&](int, bool, int first, int last) { KXVisitRows<T>(img, first, last, f); });
}

template <class T, class U, class F>
void KXVisitRowPairs(const KXImage* a, const KXImage* b, int first, int last, F& f)
{
    for (int y = first; y <= last; ++y) {
        T* p = a->RowAs<T>(y);
        const U* q = b->RowAs<const U>(y);
        for (int x = 0; x < a->width; ++x, p += a->channels, q += b->channels) f(p, q);
    }
}

// f(T* pixel of a, const U* pixel of b) over a's size, on the calling thread.
template <class T, class U, class F>
void KXForEachPixelPair(const KXImage* a, const KXImage* b, F&& f)
{
    KXVisitRowPairs<T, U>(a, b, 0, a->height - 1, f);
}

// The same in row bands of the thread layer.
template <class T, class U, class F>
void KXForEachPixelPairBands(const KXImage* a, const KXImage* b, F&& f)
{
    QNMP_ParallelRows(a->height, [&](int, bool, int first, int last) { KXVisitRowPairs<T, U>(a, b, first, last, f); });
}
