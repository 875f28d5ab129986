#pragma once
// Reading source pixels for the splatting warps: the cell of a bilinear sample along one axis,
// the index of a nearest sample, component loads and stores at any alignment, and the bilinear
// value of a cell that the triangle kernels and mip samplers share: four channels in the weighted
// form, one to three in two steps.
//
// Every position is held inside the image: positions at or below -1 and NaN read index 0,
// positions on or beyond the last index (infinity included) read the last one, and an axis of a
// single pixel reads that pixel only. Positions between -1 and 0 keep the negative fraction of
// cell 0, so a sample there extrapolates from indices 0 and 1.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"

namespace kxraster {

template <class T>
inline T LoadAs(const uint8_t* pixel, int c)
{
    T v;
    std::memcpy(&v, pixel + (ptrdiff_t)c * (ptrdiff_t)sizeof(T), sizeof(T));
    return v;
}

template <class T>
inline float Load(const uint8_t* pixel, int c)
{
    return (float)LoadAs<T>(pixel, c);
}

template <class T>
inline void Put(uint8_t* pixel, int c, T v)
{
    std::memcpy(pixel + (ptrdiff_t)c * (ptrdiff_t)sizeof(T), &v, sizeof(T));
}

// One axis of a bilinear cell: the lower index, the distance (0 or 1) to the upper index, and
// the weight of the upper one.
struct AxisTap {
    int i;
    int next;
    float f;
};

// Position p on an axis whose last index is `last`: index truncated toward zero and the fraction;
// an index at or beyond the last becomes last - 1 with fraction 1.
inline AxisTap BilinearAxis(float p, int last)
{
    if (last <= 0) return {0, 0, 0.0f};
    if (!(p > -1.0f)) return {0, 1, 0.0f};
    if ((double)p >= (double)last) return {last - 1, 1, 1.0f};
    const int i = KXTruncInt32(p);
    return {i, 1, p - (float)i};
}

// Position p on an axis whose last index is `last`, truncated toward zero to a whole pixel.
inline int NearestIndex(float p, int last)
{
    if (!(p > -1.0f) || last <= 0) return 0;
    if ((double)p >= (double)last + 1.0) return last;
    return KXTruncInt32(p);
}

// The bilinear value of N channels of the cell whose top-left pixel is p00, the right pixel
// `right` bytes and the lower row `down` bytes further, weighted
// w11 = fx fy, w00 = ((1 - fx) - fy) + w11, w10 = fx - w11, w01 = fy - w11 and summed
// ((w00 p00 + w10 p10) + w01 p01) + w11 p11. Weights and sums are held in double, so that the
// weights sum to exactly 1 and a cell of equal values returns that value; each value is rounded
// once, to Out (float, or double for a caller that rounds later itself).
template <class T, int N, class Out = float>
inline void BilinearCell(const uint8_t* p00, ptrdiff_t right, ptrdiff_t down, float fx, float fy, Out* out)
{
    const double w11 = (double)fx * (double)fy;
    const double w00 = ((1.0 - (double)fx) - (double)fy) + w11;
    const double w10 = (double)fx - w11;
    const double w01 = (double)fy - w11;
    const uint8_t* p10 = p00 + right;
    const uint8_t* p01 = p00 + down;
    const uint8_t* p11 = p01 + right;
    for (int c = 0; c < N; ++c)
        out[c] = (Out)(((w00 * Load<T>(p00, c) + w10 * Load<T>(p10, c)) + w01 * Load<T>(p01, c)) +
                       w11 * Load<T>(p11, c));
}

// The same cell in two steps: across both rows, then down, per channel
// top = p00 + (p10 - p00) fx, bottom = p01 + (p11 - p01) fx, top + (bottom - top) fy, in double
// and rounded once, to Out.
template <class T, int N, class Out = float>
inline void BilinearCellTwoStep(const uint8_t* p00, ptrdiff_t right, ptrdiff_t down, float fx, float fy, Out* out)
{
    const uint8_t* p10 = p00 + right;
    const uint8_t* p01 = p00 + down;
    const uint8_t* p11 = p01 + right;
    for (int c = 0; c < N; ++c) {
        const double a = Load<T>(p00, c), b = Load<T>(p01, c);
        const double top = a + ((double)Load<T>(p10, c) - a) * (double)fx;
        const double bottom = b + ((double)Load<T>(p11, c) - b) * (double)fx;
        out[c] = (Out)(top + (bottom - top) * (double)fy);
    }
}

// The bilinear sample of N channels of type T at (x, y), in pixels of `image`, whose last column
// and row and signed row step the caller gives. Pixels of N components lie side by side. Four
// channels take the weighted form, one to three the two-step form.
template <class T, int N, class Out = float>
inline void BilinearAt(const KXImage& image, int lastColumn, int lastRow, ptrdiff_t rowStep, float x, float y,
                       Out* out)
{
    const AxisTap ax = BilinearAxis(x, lastColumn);
    const AxisTap ay = BilinearAxis(y, lastRow);
    const uint8_t* p00 = image.Row(ay.i) + (ptrdiff_t)ax.i * image.bytesPerPixel;
    const ptrdiff_t right = (ptrdiff_t)ax.next * (ptrdiff_t)(N * sizeof(T)), down = (ptrdiff_t)ay.next * rowStep;
    if constexpr (N == 4)
        BilinearCell<T, N, Out>(p00, right, down, ax.f, ay.f, out);
    else
        BilinearCellTwoStep<T, N, Out>(p00, right, down, ax.f, ay.f, out);
}

}  // namespace kxraster
