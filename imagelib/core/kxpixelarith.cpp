// Per-pixel arithmetic of the core: inversion, coverage matching of two premultiplied images,
// and the transposed copy.
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "imagelib/core/kxconvert.h"
#include "imagelib/core/qnmp.h"

void KXImage::Invert()
{
    if (!data) return;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                T* p = RowAs<T>(y);
                // the first width values of the row: every value of a 1-channel matte
                for (int x = 0; x < width; ++x) {
                    if constexpr (std::is_same<T, float>::value)
                        p[x] = 1.0f - p[x];
                    else
                        p[x] = (T)~p[x];
                }
            }
        });
    });
}

namespace {

template <class T>
constexpr long double FullAlpha()
{
    return std::is_same<T, float>::value ? 1.0L : (long double)KXPixelTraits<T>::kMax;
}

// Lowers the colour of pixel p from alpha h to alpha l (fractions), its alpha to `alpha`.
template <class T>
void LowerCoverage(T* p, long double h, long double l, T alpha)
{
    for (int c = 0; c < 3; ++c) {
        const long double v = p[c] / h * l;
        if constexpr (std::is_same<T, float>::value)
            p[c] = (float)v;
        else if constexpr (sizeof(T) == 1)
            p[c] = KXCastU8L(v);
        else
            p[c] = KXCastU16L(v);
    }
    p[3] = alpha;
}

}  // namespace

void KXImage::MatchAlpha(KXImage* other)
{
    // Both images are stepped four components at a time over this image's size.
    if (KXIncompatibleSizeFormat(this, other) || channels != 4) return;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                T* p = RowAs<T>(y);
                T* q = other->RowAs<T>(y);
                for (int x = 0; x < width; ++x, p += 4, q += 4) {
                    const long double a = p[3] / FullAlpha<T>(), b = q[3] / FullAlpha<T>();
                    if (a == b) continue;
                    if (a == 0 || b == 0) {
                        for (int c = 0; c < 4; ++c) p[c] = q[c] = 0;
                    } else if (a > b) {
                        LowerCoverage(p, a, b, q[3]);
                    } else {
                        LowerCoverage(q, b, a, p[3]);
                    }
                }
            }
        });
    });
}

void KXImage::CopyTranspose(const KXImage* src)
{
    if (!src || src->pixelType != pixelType || src->channels != channels || src->height != width ||
        src->width != height) {
        fputs("KXImage::CopyTranspose resolutions don't match\n", stderr);
        return;
    }
    const size_t bytes = (size_t)channels * (size_t)bytesPerComponent;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) std::memcpy(PixelAddress(x, y), src->PixelAddress(y, x), bytes);
}
