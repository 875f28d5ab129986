// Bilinear resize with the corners of the two images aligned: one row loop, a template over the
// destination type, the source type, the channel count and whether the white point changes.
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp_blocks.h"
#include "imagelib/filter/kxresample.h"

namespace {

template <class T>
inline void StoreResampled(T* dst, long double v)
{
    // A float keeps the interpolated value with no clamp. Integer types are told apart by size
    // alone, so one that is not a single byte takes the 16-bit path.
    if constexpr (KXPixelTraits<T>::kIsFloat)
        *dst = (float)v;
    else if constexpr (sizeof(T) == 1)
        *dst = KXRoundLowU8L(v);
    else
        *dst = KXRoundLowU16L(v);
}

// Fills destination rows first to last, both inclusive. A block writes just those rows and only
// reads the source, so blocks do not depend on each other's order.
template <class D, class S, int C, bool Rescale>
void ResampleRows(KXImage* dst, const KXImage* src, int first, int last)
{
    const int W = src->width, H = src->height, w = dst->width;
    // With 5 source columns and 3 destination columns, rx = (5 - 1) / (3 - 1) = 2, so columns 0, 1
    // and 2 read source columns 0, 2 and 4.
    const float rx = KXResampleRatio(W, w), ry = KXResampleRatio(H, dst->height);
    const long double scale = (long double)dst->maxValue / (long double)src->maxValue;
    for (int y = first; y <= last; ++y) {
        const KXResamplePos py = KXResamplePosition(ry, y, H);
        const long double fy = py.f;
        const S* r0 = src->RowAs<S>(py.i0);
        const S* r1 = src->RowAs<S>(py.i1);
        D* out = dst->RowAs<D>(y);
        for (int x = 0; x < w; ++x) {
            const KXResamplePos px = KXResamplePosition(rx, x, W);
            const long double fx = px.f;
            const S* a0 = r0 + (std::size_t)px.i0 * C;
            const S* a1 = r0 + (std::size_t)px.i1 * C;
            const S* b0 = r1 + (std::size_t)px.i0 * C;
            const S* b1 = r1 + (std::size_t)px.i1 * C;
            for (int c = 0; c < C; ++c) {
                const long double p00 = a0[c], p10 = a1[c], p01 = b0[c], p11 = b1[c];
                long double v;
                // Both forms are the same bilinear value in exact arithmetic but round
                // differently, so merging them could change result bits. With fx = 0.5 and fy =
                // 0.25 the four weights are 0.375, 0.375, 0.125 and 0.125.
                if constexpr (C == 4) {
                    v = (1 - fx) * (1 - fy) * p00 + fx * (1 - fy) * p10 + (1 - fx) * fy * p01 + fx * fy * p11;
                } else {
                    v = KXResampleLerp(p00, p10, p01, p11, fx, fy);
                }
                // Scaling comes before the store, so an integer result is rounded only once.
                if constexpr (Rescale) v = v * scale;
                StoreResampled(out + (std::size_t)x * C + c, v);
            }
        }
    }
}

}  // namespace

void KXImage::ResampleFrom(const KXImage* source)
{
    // A null source or a different channel count throws; missing data or an empty side returns
    // quietly with this image unchanged.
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
                QNMP_ParallelRowBlocks(height, [&](int, bool, int first, int last) {
                    // The white points are compared once per block, which keeps the test out of
                    // the pixel loop.
                    if (rescale)
                        ResampleRows<D, S, C, true>(dst, source, first, last);
                    else
                        ResampleRows<D, S, C, false>(dst, source, first, last);
                });
            });
        });
    });
}
