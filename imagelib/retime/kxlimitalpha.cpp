// The alpha of an image limited by a matte, for any pair of working pixel types.
#include <type_traits>

#include "imagelib/core/kxconvert.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"

namespace
{

// A stored value on the 0..1 scale: integers times the single-precision reciprocal of their
// full value, floats unchanged.
template <class T>
inline float Unit(T v)
{
    if constexpr (std::is_same<T, uint8_t>::value)
        return (float)v * (float)(1.0 / 255.0);
    else if constexpr (std::is_same<T, uint16_t>::value)
        return (float)v * (float)(1.0 / 65535.0);
    else
        return v;
}

// A 0..1 value stored into type T: scaled by the full value, integers rounded by adding 0.5.
template <class T>
inline T FromUnit(float u)
{
    if constexpr (std::is_same<T, uint8_t>::value)
        return KXCastU8(u * 255.0f + 0.5f);
    else if constexpr (std::is_same<T, uint16_t>::value)
        return KXCastU16(u * 65535.0f + 0.5f);
    else
        return u;
}

template <class I, class M>
void LimitRows(KXImage* image, const KXImage* matte, int first, int last)
{
    const int w = image->width;
    for (int y = first; y <= last; ++y) {
        I* a = image->RowAs<I>(y) + 3;
        const M* m = matte->RowAs<M>(y);
        for (int x = 0; x < w; ++x, a += 4) {
            if constexpr (std::is_same<I, M>::value) {
                if (m[x] < *a) *a = m[x];
            } else {
                const float limit = Unit(m[x]);
                if (limit < Unit(*a)) *a = FromUnit<I>(limit);
            }
        }
    }
}

}  // namespace

void KXImage::LimitAlphaByMatte(KXImage* image, const KXImage* matte)
{
    auto working = [](int t) { return t == kKXPixelU8 || t == kKXPixelU16 || t == kKXPixelFloat; };
    if (!image || !matte || !image->data || !matte->data || image->channels != 4 || matte->channels != 1 ||
        image->width != matte->width || image->height != matte->height || !working(image->pixelType) ||
        !working(matte->pixelType))
        throw kKXErrInput;
    KXWithPixelTypePair(image->pixelType, matte->pixelType, [&](auto it, auto mt) {
        using I = typename decltype(it)::type;
        using M = typename decltype(mt)::type;
        QNMP_ParallelRows(image->height,
                          [&](int, bool, int first, int last) { LimitRows<I, M>(image, matte, first, last); });
    });
}
