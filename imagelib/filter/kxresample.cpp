// Bilinear resize with the corners of the two images aligned: one row loop, a template over the
// destination type, the source type, the channel count and whether the white point changes.
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"

namespace {

// Source position of a destination index along one axis. A source side of 1 pixel replicates that
// pixel (both samples are the same and the fraction is 0), so nothing outside the image is read.
struct AxisPos {
    int i0, i1;
    long double f;
};

inline AxisPos SourcePosition(float ratio, int index, int sourceSize)
{
    if (sourceSize < 2) return {0, 0, 0.0L};
    // ratio has 24 significant bits and index fewer than 29, so the product is exact in double.
    const double s = (double)ratio * (double)index;
    int i0 = KXTruncInt32(s);
    long double f = (long double)s - (long double)i0;
    if (i0 >= sourceSize - 1) {
        i0 = sourceSize - 2;
        f = 1.0L;
    }
    return {i0, i0 + 1, f};
}

template <class T>
inline void StoreResampled(T* dst, long double v)
{
    if constexpr (KXPixelTraits<T>::kIsFloat)
        *dst = (float)v;
    else if constexpr (sizeof(T) == 1)
        *dst = KXRoundLowU8L(v);
    else
        *dst = KXRoundLowU16L(v);
}

// A destination side of 1 pixel samples the first source row or column.
inline float Ratio(int sourceSize, int destSize)
{
    return destSize > 1 ? (float)(sourceSize - 1) / (float)(destSize - 1) : 0.0f;
}

template <class D, class S, int C, bool Rescale>
void ResampleRows(KXImage* dst, const KXImage* src, int first, int last)
{
    const int W = src->width, H = src->height, w = dst->width;
    const float rx = Ratio(W, w), ry = Ratio(H, dst->height);
    const long double scale = (long double)dst->maxValue / (long double)src->maxValue;
    for (int y = first; y <= last; ++y) {
        const AxisPos py = SourcePosition(ry, y, H);
        const long double fy = py.f;
        const S* r0 = src->RowAs<S>(py.i0);
        const S* r1 = src->RowAs<S>(py.i1);
        D* out = dst->RowAs<D>(y);
        for (int x = 0; x < w; ++x) {
            const AxisPos px = SourcePosition(rx, x, W);
            const long double fx = px.f;
            const S* a0 = r0 + (std::size_t)px.i0 * C;
            const S* a1 = r0 + (std::size_t)px.i1 * C;
            const S* b0 = r1 + (std::size_t)px.i0 * C;
            const S* b1 = r1 + (std::size_t)px.i1 * C;
            for (int c = 0; c < C; ++c) {
                const long double p00 = a0[c], p10 = a1[c], p01 = b0[c], p11 = b1[c];
                long double v;
                if constexpr (C == 4) {
                    v = (1 - fx) * (1 - fy) * p00 + fx * (1 - fy) * p10 + (1 - fx) * fy * p01 + fx * fy * p11;
                } else {
                    const long double top = p00 + fx * (p10 - p00);
                    const long double bottom = p01 + fx * (p11 - p01);
                    v = top + fy * (bottom - top);
                }
                if constexpr (Rescale) v = v * scale;
                StoreResampled(out + (std::size_t)x * C + c, v);
            }
        }
    }
}

}  // namespace

void KXImage::ResampleFrom(const KXImage* source)
{
    if (!source || channels != source->channels) throw kKXErrInput;
    if (!data || !source->data || width < 1 || height < 1 || source->width < 1 || source->height < 1) return;
    const bool rescale = maxValue != source->maxValue;
    KXImage* dst = this;
    KXWithPixelType(pixelType, [&](auto dtag) {
        KXWithPixelType(source->pixelType, [&](auto stag) {
            KXWithChannels(channels, [&](auto ch) {
                using D = typename decltype(dtag)::type;
                using S = typename decltype(stag)::type;
                constexpr int C = decltype(ch)::value;
                QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
                    if (rescale)
                        ResampleRows<D, S, C, true>(dst, source, first, last);
                    else
                        ResampleRows<D, S, C, false>(dst, source, first, last);
                });
            });
        });
    });
}
