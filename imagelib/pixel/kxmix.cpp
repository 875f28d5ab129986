// Over-order mix, scaled add, alpha-weighted dissolve and extrapolation, each written once over
// the pixel type. M is the fixed full scale of the type (255, 65535, 1.0).
#include "imagelib/pixel/kxmix.h"

#include <algorithm>
#include <cfloat>

#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/pixel/kxfillshelpers.h"
#include "imagelib/pixel/kxoverorder.h"
#include "imagelib/pixel/kxpixelloop.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace
{

bool FitPair(const KXImage* self, const KXImage* other)
{
    return KXIsColourImage(self) && !KXIncompatibleSizeFormat(self, other);
}

// Runs op(T* this pixel, const T* other pixel) in bands over a fitting pair.
template <class Op>
void MixPairBands(KXImage* self, const KXImage* other, Op op)
{
    if (!FitPair(self, other)) return;
    KXWithPixelType(self->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        KXForEachPixelPairBands<T, T>(self, other, [&](T* p, const T* q) { op(p, q); });
    });
}

// A colour result: integers add 0.5 and clamp to 0..M, float stored as computed.
template <class T>
T StoreRounded(double v)
{
    return KXStore<T>::RoundClamp(v);
}

// An integer colour that already holds its 0.5: 0 when negative, M when above, else truncated.
template <class T>
T StoreTruncClamped(double v)
{
    return KXStore<T>::TruncClamp(v);
}

template <class T>
void WeightedByAlphaPixel(T* t, const T* o, double amount)
{
    constexpr double M = KXFullScale<T>();
    constexpr double half = KXPixelTraits<T>::kIsFloat ? 0.0 : 0.5;
    const double d = t[3] / M, e = o[3] / M, s = d + e, c = amount, k = 1.0 - c;
    auto put = [&](double p, double q) {  // colour := q x other + p x this
        for (int i = 0; i < 3; ++i) t[i] = StoreTruncClamped<T>(q * o[i] + p * t[i] + half);
    };
    if (d == 1.0 && e == 1.0) {
        put(c, k);
    } else if (d == 0.0) {
        for (int i = 0; i < 3; ++i) t[i] = o[i];
    } else if (e == 0.0) {
        t[0] = t[1] = t[2] = 0;
    } else if (s > 1.0) {
        const double w = k * o[3] + c * t[3] + half;
        double col[3];
        for (int i = 0; i < 3; ++i) col[i] = k * o[i] + c * t[i] + half;
        if (w > M) {
            for (int i = 0; i < 3; ++i) col[i] /= w / M;
            t[3] = (T)M;
        } else {
            t[3] = w < 0.0 ? (T)0 : KXStore<T>::TruncLow(w);
        }
        for (int i = 0; i < 3; ++i) t[i] = StoreTruncClamped<T>(col[i]);
    } else if (s < 1.0) {
        double p = c * s, q = k * e;
        const double m = std::max(d, e), pq = p + q;
        if (pq < m && pq > 0.05) {
            p *= pq / m;
            q *= pq / m;
        }
        put(p, q);
    } else {
        t[0] = t[1] = t[2] = 0;
    }
}

}  // namespace

void KXBlendOverOrderMP(KXImage* self, const KXImage* other, float amount)
{
    // The other image is the first (amount 0 lays it over this one); this pixel is overwritten.
    MixPairBands(self, other, [amount](auto* t, const auto* o) {
        using T = std::remove_reference_t<decltype(*t)>;
        KXOverOrderPixel<T, KXAlphaLast, KXSideOver, KXTargetInputAlpha>(t, o, t, amount);
    });
}

void KXImage::BlendOverOrder(const KXImage* other, float amount)
{
    if (!FitPair(this, other)) return;
    KXBlendOverOrderMP(this, other, amount);
}

void KXScaleAddRGBMP(KXImage* self, const KXImage* other, float amount)
{
    MixPairBands(self, other, [amount](auto* t, const auto* o) {
        using T = std::remove_reference_t<decltype(*t)>;
        for (int c = 0; c < 3; ++c) {
            const double v = (double)amount * t[c] + o[c];
            if constexpr (KXPixelTraits<T>::kIsFloat)
                t[c] = (float)(v < FLT_MIN ? FLT_MIN : (v > FLT_MAX ? FLT_MAX : v));
            else
                t[c] = StoreRounded<T>(v);
        }
    });
}

void KXBlendWeightedByAlphaMP(KXImage* self, const KXImage* other, float amount)
{
    MixPairBands(self, other, [amount](auto* t, const auto* o) { WeightedByAlphaPixel(t, o, amount); });
}

void KXExtrapolate(KXImage* self, const KXImage* other, float amount)
{
    if (amount == 0.0f || !self || !other || !self->data || !other->data) return;
    if (self->pixelType != other->pixelType || self->channels != other->channels) return;
    if (self->channels != 1 && self->channels != 4) return;
    // The two images should be of one size; never step past either of them.
    const int w = std::min(self->width, other->width), h = std::min(self->height, other->height);
    const int n = self->channels;
    KXWithPixelType(self->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        for (int y = 0; y < h; ++y) {
            T* t = self->RowAs<T>(y);
            const T* o = other->RowAs<const T>(y);
            for (int i = 0; i < w * n; ++i) {
                const double v = t[i] + (double)amount * ((double)t[i] - o[i]);
                if constexpr (KXPixelTraits<T>::kIsFloat)
                    t[i] = (float)(v < 0.0 ? 0.0 : (v > FLT_MAX ? FLT_MAX : v));
                else
                    t[i] = StoreRounded<T>(v);
            }
        }
    });
}
