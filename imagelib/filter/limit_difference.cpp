// Difference limiting: keeps an image within a band around a reference, with one limit for the
// whole image or a limit per pixel scaled by an 8-bit map.
#include <cmath>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/filter/kxfloatrows.h"

namespace {

const float kSmallestNormal = 1.1754944e-38f;
const float kLargestFloat = 3.4028235e38f;

// Limit per map byte. The 1-channel float forms square the map fraction, the colour form
// does not; without a map every entry is the amount.
struct LimitTable {
    float limit[256];
    LimitTable(const KXImage* map, float amount, bool squared)
    {
        for (int m = 0; m < 256; ++m) {
            double f = map ? (double)m / (squared ? (double)map->maxValue : 255.0) : 1.0;
            limit[m] = (float)(amount * (squared ? f * f : f));
        }
    }
};

// The 1-channel float rule: above the band goes to f + L; at or below its lower edge to f - L.
inline float LimitFloatValue(float v, float f, float L)
{
    if ((double)v - f > L) return (float)((double)f + L);
    if ((double)f - v >= L) return (float)((double)f - L);
    return v;
}

void LimitFloatPlane(KXImage* self, const KXImage* ref, const KXImage* map, const KXImage* mask, float amount)
{
    const LimitTable table(map, amount, true);
    QNMP_ParallelRows(self->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* v = self->RowAs<float>(y);
            const float* f = ref->RowAs<const float>(y);
            const uint8_t* m = map ? map->Row(y) : nullptr;
            const uint8_t* k = mask ? mask->Row(y) : nullptr;
            for (int x = 0; x < self->width; ++x) {
                if (k && k[x] == 0) continue;
                v[x] = LimitFloatValue(v[x], f[x], table.limit[m ? m[x] : 0]);
            }
        }
    });
}

// Clamp of a limited colour value, by pixel type. The lower clamp of floats is the smallest
// normal float, except for 1-channel images with a map, which clamp at 0.
template <class T>
struct ColorStore;
template <>
struct ColorStore<uint8_t> {
    static uint8_t Put(double v, bool) { return KXTruncClampU8(v); }
};
template <>
struct ColorStore<uint16_t> {
    static uint16_t Put(double v, bool) { return KXTruncClampU16(v); }
};
template <>
struct ColorStore<float> {
    static float Put(double v, bool zeroFloor)
    {
        if (v > kLargestFloat) return kLargestFloat;
        const float lo = zeroFloor ? 0.0f : kSmallestNormal;
        if (v < lo) return lo;
        return (float)v;
    }
};

template <class T>
void LimitColor(KXImage* self, const KXImage* ref, const KXImage* map, float amount)
{
    const int step = self->channels;
    const int used = step == 1 ? 1 : 3;
    const bool zeroFloor = step == 1 && map;
    const LimitTable table(map, amount, false);
    for (int y = 0; y < ref->height; ++y) {
        T* v = self->RowAs<T>(y);
        const T* f = ref->RowAs<const T>(y);
        const uint8_t* m = map ? map->Row(y) : nullptr;
        for (int x = 0; x < ref->width; ++x, v += step, f += step) {
            const float L = table.limit[m ? m[x] : 0];
            for (int c = 0; c < used; ++c) {
                const float d = KXPixelTraits<T>::kIsFloat ? (float)((double)v[c] - f[c]) : (float)((int)v[c] - (int)f[c]);
                if (std::fabs(d) > L) v[c] = ColorStore<T>::Put(d > 0 ? (double)f[c] + L : (double)f[c] - L, zeroFloor);
            }
        }
    }
}

}  // namespace

void KXImage::LimitDifference(const KXImage* reference, const KXImage* amountMap, float amount)
{
    if (!KXIsMonoFloat(this) || KXIncompatibleSizeFormat(this, reference)) return;
    // A map must cover this image: one of another size would be read outside its rows.
    if (amountMap && KXIncompatibleSize(this, amountMap)) return;
    LimitFloatPlane(this, reference, amountMap, nullptr, amount);
}

void KXImage::LimitDifferenceMasked(const KXImage* reference, const KXImage* amountMap, const KXImage* mask,
                                    float amount)
{
    if (!KXIsMonoFloat(this) || KXIncompatibleSizeFormat(this, reference) || !mask) return;
    if (KXIncompatibleSize(this, mask) || (amountMap && KXIncompatibleSize(this, amountMap))) return;
    LimitFloatPlane(this, reference, amountMap, mask, amount);
}

void KXImage::LimitDifferenceColor(const KXImage* reference, const KXImage* map, float amount)
{
    if (map && KXIncompatibleSize(this, map)) return;
    if (KXIncompatibleSizeType(this, reference)) return;
    // Both images are read with this image's channel count.
    if (reference->channels != channels) return;
    if (channels != 1 && channels != 3 && channels != 4) return;
    KXWithPixelType(pixelType, [&](auto tag) { LimitColor<typename decltype(tag)::type>(this, reference, map, amount); });
}
