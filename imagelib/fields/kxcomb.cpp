// Comb removal: pixels of single rows that stand out from both neighbouring rows, as moving
// edges of an interlaced frame whose fields come from different moments show them.
#include <type_traits>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/fields/kxfields.h"
#include "imagelib/fields/kxfieldselector.h"
#include "imagelib/pixel/kxchanneltransfer.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace
{

// The full range M and the rounding addend R of a pixel type; floats use M = 1 whatever their
// maximum value.
template <class T>
struct CombScale {
    static constexpr double kFull = KXFullScale<T>();
    static constexpr double kAddend = std::is_same<T, float>::value ? 0.0 : 0.5;
};

template <class T>
inline T StoreComb(double v)
{
    if constexpr (std::is_same<T, float>::value)
        return (float)v;
    else
        return KXStore<T>::TruncClamp(v);  // blends beyond 1 extrapolate out of range
}

template <class T>
inline long double PixelSum(const T* p)
{
    return (long double)p[0] + (long double)p[1] + (long double)p[2];
}

bool CombImages(const KXImage* dst, const KXImage* src)
{
    // The kernels read three colour components of every pixel.
    return KXCompatibleSizeChannelsDepth(src, dst) && (src->channels == 3 || src->channels == 4);
}

// The filter and the blend in one column-band pass over rows first, first - step, ... >= 0 of
// src: the blend mixes every pixel toward the three-row mean, the filter replaces the pixels
// that stand out.
template <class T, bool kBlend>
void CombPass(KXImage* dst, const KXImage* src, float amount, int firstRow, int step)
{
    const int h = src->height, ch = src->channels;
    const int n = ch > 3 ? 4 : 3;
    const double full = CombScale<T>::kFull, addend = CombScale<T>::kAddend;
    const double oneMinus = 1.0 - (double)amount;
    const double threshold = 2.0 * full * (oneMinus * oneMinus) + addend;
    const double k = (double)(float)((double)amount * 0.3333);
    QNMP_ParallelRows(dst->width, [&](int, bool, int x0, int x1) {
        for (int y = firstRow; y >= 0; y -= step) {
            const T* up = src->RowAs<const T>(y > 0 ? y - 1 : y);
            const T* cur = src->RowAs<const T>(y);
            const T* lo = src->RowAs<const T>(y < h - 1 ? y + 1 : y);
            T* d = dst->RowAs<T>(y);
            for (int x = x0; x <= x1; ++x) {
                const ptrdiff_t at = (ptrdiff_t)x * ch;
                if constexpr (kBlend) {
                    for (int c = 0; c < n; ++c)
                        d[at + c] =
                            StoreComb<T>(k * (up[at + c] + cur[at + c] + lo[at + c]) + oneMinus * d[at + c] + addend);
                } else {
                    const long double u = PixelSum(up + at), v = PixelSum(cur + at), w = PixelSum(lo + at);
                    if (u == v && v == w) continue;
                    const long double lower = u < w ? u : w, upper = u < w ? w : u;
                    if (!(v - lower > threshold || upper - v > threshold)) continue;
                    for (int c = 0; c < n; ++c)
                        d[at + c] = StoreComb<T>((up[at + c] + cur[at + c] + lo[at + c]) * 0.3333 + addend);
                }
            }
        }
    });
}

}  // namespace

void KXCombFilter(KXImage* dst, const KXImage* src, float amount, int fieldSelector)
{
    if (!CombImages(dst, src)) return;
    KXCopyImage(dst, src);
    const int step = fieldSelector == kKXProgressive ? 1 : 2;
    const int first = fieldSelector == kKXProgressive
                          ? src->height - 1
                          : KXFieldFirstRow(fieldSelector, src->height, kKXSelector3IsSecondLastField);
    KXWithPixelType(src->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        CombPass<T, false>(dst, src, amount, first, step);
    });
}

void KXCombBlend(KXImage* dst, const KXImage* src, float amount)
{
    if (!CombImages(dst, src)) return;
    KXCopyImage(dst, src);
    if (amount == 0.0f) return;
    KXWithPixelType(src->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        CombPass<T, true>(dst, src, amount, src->height - 1, 1);
    });
}

int KXRemoveCombing(KXImage* image, const KXImage* unfiltered, KXImage* work, float amount, int flag,
                    const KXImage* mask)
{
    try {
        KXCopyImage(work, image);
        // A NaN amount filters nothing, as a small one does.
        if (!(amount > 0.005f)) return 0;
        if (amount <= 1.0f) {
            KXCombFilter(work, image, amount, kKXProgressive);
        } else {
            KXCombFilter(work, image, 0.999f, kKXProgressive);
            KXCopyImage(image, work);
            KXCombBlend(work, image, amount - 1.0f);
        }
        KXCopyImage(image, work);
        if (mask && mask->width > 0 && mask->height > 0) KXMixByMask(image, unfiltered, mask, 1, flag);
    } catch (KXErr e) {
        return e;
    }
    return 0;
}

int KXCombFilterAll(KXImage* dst, const KXImage* src, float amount)
{
    try {
        KXCombFilter(dst, src, amount, kKXProgressive);
    } catch (KXErr e) {
        return e;
    }
    return 0;
}

void QNRemoveCombing(QNImage* image, QNImage* unfiltered, QNImage* work, float amount, int flag, QNImage* mask)
{
    KXRemoveCombing(QNImage::ImageOf(image), QNImage::ImageOf(unfiltered), QNImage::ImageOf(work), amount, flag,
                    QNImage::ImageOf(mask));
}
