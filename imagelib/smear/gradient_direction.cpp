// Fields of unit gradient directions: the Sobel gradient of an image's first channel, normalised
// and encoded in the field's pixel type.
#include <cmath>

#include "imagelib/core/kxsobel.h"

namespace
{

// How a unit component v is stored for a (field, source) pair of component types: s v + o,
// truncated for integer fields. Pairs without a coding are not supported.
template <class D, class S>
struct GradientCoding {
    static constexpr bool kUsed = false;
    static constexpr long double kScale = 0, kOffset = 0;
};
template <>
struct GradientCoding<uint8_t, uint8_t> {
    static constexpr bool kUsed = true;
    static constexpr long double kScale = 127.5L, kOffset = 128;
};
template <>
struct GradientCoding<uint8_t, uint16_t> : GradientCoding<uint8_t, uint8_t> {
};
template <>
struct GradientCoding<uint16_t, uint8_t> {
    static constexpr bool kUsed = true;
    static constexpr long double kScale = 32767.5L, kOffset = 32768;
};
template <>
struct GradientCoding<float, float> {
    static constexpr bool kUsed = true;
    static constexpr long double kScale = 1, kOffset = 0;
};

template <class D>
inline D StoreUnit(long double v)
{
    if constexpr (KXPixelTraits<D>::kIsFloat)
        return (float)v;
    else if constexpr (sizeof(D) == 1)
        return KXCastU8L(v);
    else
        return KXCastU16L(v);
}

template <class D, class S>
void GradientRows(KXImage* dst, const KXImage* src)
{
    using Coding = GradientCoding<D, S>;
    for (int y = 0; y < src->height; ++y) {
        D* out = dst->RowAs<D>(y);
        for (int x = 0; x < src->width; ++x, out += dst->channels) {
            long double gx, gy;
            KXSobelGradientSums(KXWindowAt<KXBorderClamp, S>(src, x, y), &gx, &gy);
            gx *= 0.25L;
            gy *= 0.25L;
            const long double len = std::sqrt(gx * gx + gy * gy);
            long double vx = 0, vy = 0;
            if (len > 0.01L) {
                vx = gx / len;
                vy = gy / len;
            }
            out[0] = StoreUnit<D>(Coding::kScale * vx + Coding::kOffset);
            out[1] = StoreUnit<D>(Coding::kScale * vy + Coding::kOffset);
        }
    }
}

}  // namespace

void KXImage::GradientDirectionField(const KXImage* src)
{
    if (!src || !src->data || !data || src->width < 1 || src->height < 1) return;
    if (channels < 2 || width < src->width || height < src->height) return;
    KXImage* dst = this;
    KXWithPixelTypePair(pixelType, src->pixelType, [&](auto d, auto s) {
        using D = typename decltype(d)::type;
        using S = typename decltype(s)::type;
        if constexpr (GradientCoding<D, S>::kUsed) GradientRows<D, S>(dst, src);
    });
}
