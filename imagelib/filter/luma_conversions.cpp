// Colour operations built on the luminance weights 0.29, 0.59 and 0.12: recolouring toward a
// target luminance, colour from luminance and colour differences, and scaling of the extreme
// channels of every pixel by a luminance image.
#include <algorithm>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/filter/kxfloatrows.h"
#include "imagelib/filter/kxluminance.h"

namespace {

const float kSmallestNormal = 1.1754944e-38f;
const float kLargestFloat = 3.4028235e38f;
const float kGreenFactor = 1.695f;

// Stores into an integer channel: clamped to 0 .. top, truncated. Floats have their own clamps
// per operation.
template <class T>
T StoreInt(double v, double top)
{
    if (v > top) v = top;
    if constexpr (sizeof(T) == 1)
        return KXTruncClampU8(v);
    else
        return KXTruncClampU16(v);
}

// A 1-channel float image that covers at least this image's size.
bool Covers(const KXImage* self, const KXImage* img)
{
    return KXIsMonoFloat(img) && img->width >= self->width && img->height >= self->height;
}

// The green channel from luminance and the stored red and blue, each step rounded to float.
inline float GreenFrom(float y, float red, float blue, float factor)
{
    const float r = (float)(kKXLumaRed * red);
    const float b = (float)(kKXLumaBlue * blue);
    const float rb = (float)((double)r + b);
    const float d = (float)((double)y - rb);
    return (float)((double)d * factor);
}

template <class T>
void ApplyLuminanceT(KXImage* self, const KXImage* luma, const KXImage* src)
{
    constexpr bool isFloat = KXPixelTraits<T>::kIsFloat;
    const double W = self->maxValue;
    const double scale = (double)(float)(W / luma->maxValue);
    const int ch = self->channels;
    QNMP_ParallelRows(self->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            T* d = self->RowAs<T>(y);
            const T* s = src->RowAs<const T>(y);
            const float* l = luma->RowAs<const float>(y);
            for (int x = 0; x < self->width; ++x, d += ch, s += ch) {
                const double Y = KXLuminance(s);
                double L = (double)(float)(scale * l[x]);
                if (!isFloat && L > W) L = W;
                double out[3];
                if (L <= Y) {
                    for (int c = 0; c < 3; ++c) out[c] = Y == 0 ? 0.0 : (double)s[c] * L / Y;
                } else if (!isFloat && W - Y == 0) {
                    for (int c = 0; c < 3; ++c) out[c] = s[c];
                } else {
                    for (int c = 0; c < 3; ++c) out[c] = ((double)s[c] * (W - L) + (L - Y) * W) / (W - Y);
                }
                for (int c = 0; c < 3; ++c) {
                    if constexpr (isFloat)
                        d[c] = (float)out[c];
                    else
                        d[c] = StoreInt<T>(out[c], W);
                }
            }
        }
    });
}

// Float stores of the colour-difference conversions: above the largest float it is the
// largest float; below the smallest normal float, `low`.
inline float StoreFloat(double v, float low)
{
    if (v > kLargestFloat) return kLargestFloat;
    if (v < kSmallestNormal) return low;
    return (float)v;
}

template <class T>
T StoreChannel(double v, double intTop, float floatLow)
{
    if constexpr (KXPixelTraits<T>::kIsFloat)
        return StoreFloat(v, floatLow);
    else
        return StoreInt<T>(v, intTop);
}

template <class T>
void ColorFromLumaDifferencesT(KXImage* self, const KXImage* rd, const KXImage* bd, const KXImage* ls, int w, int h)
{
    const double t = (float)((double)self->maxValue / rd->maxValue);
    const double half = KXPixelTraits<T>::kIsFloat ? 0.5 : KXPixelTraits<T>::kMax / 2.0;
    const double top = KXPixelTraits<T>::kMax;
    for (int y = 0; y < h; ++y) {
        T* d = self->RowAs<T>(y);
        const T* s = ls->RowAs<const T>(y);
        const float* r = rd->RowAs<const float>(y);
        const float* b = bd->RowAs<const float>(y);
        for (int x = 0; x < w; ++x, d += self->channels, s += ls->channels) {
            const float Y = KXLuminance(s);
            d[0] = StoreChannel<T>((double)Y + t * r[x] - half, top, 0.0f);
            d[2] = StoreChannel<T>((double)Y + t * b[x] - half, top, 0.0f);
            d[1] = StoreChannel<T>(GreenFrom(Y, (float)d[0], (float)d[2], kGreenFactor), top, 0.0f);
        }
    }
}

// Colour from (red difference, luminance, blue difference). A float source is scaled by this
// image's white point; an integer source of this image's type is centred on half range and
// scaled by W / Ws, the scale folded into the green factor.
template <class T, class S>
void ColorFromLumaChromaT(KXImage* self, const KXImage* src)
{
    constexpr bool floatSrc = KXPixelTraits<S>::kIsFloat;
    const double W = self->maxValue;
    const double top = KXPixelTraits<T>::kIsFloat ? 0.0 : (floatSrc ? W : (double)KXPixelTraits<T>::kMax);
    const double k = floatSrc ? W : (double)(float)(W / src->maxValue);
    const double centre = floatSrc ? (double)src->maxValue / 2.0 : KXPixelTraits<S>::kMax / 2.0;
    const float greenFactor = floatSrc ? kGreenFactor : (float)(kGreenFactor * k);
    for (int y = 0; y < self->height; ++y) {
        T* d = self->RowAs<T>(y);
        const S* s = src->RowAs<const S>(y);
        for (int x = 0; x < self->width; ++x, d += self->channels, s += src->channels) {
            const double cr = s[0], yy = s[1], cb = s[2];
            d[0] = StoreChannel<T>(k * (yy + (cr - centre)), top, kSmallestNormal);
            d[2] = StoreChannel<T>(k * (yy + (cb - centre)), top, kSmallestNormal);
            const float ly = floatSrc ? (float)(W * yy) : (float)yy;
            d[1] = StoreChannel<T>(GreenFrom(ly, (float)d[0], (float)d[2], greenFactor), top, kSmallestNormal);
        }
    }
}

template <class T>
void ScaleExtremesByLumaT(KXImage* self, const KXImage* luma, const KXImage* src)
{
    constexpr bool isFloat = KXPixelTraits<T>::kIsFloat;
    const float R = isFloat ? kLargestFloat : KXPixelTraits<T>::kMax;
    const double ratio = (float)((double)self->maxValue / src->maxValue);
    for (int y = 0; y < src->height; ++y) {
        T* d = self->RowAs<T>(y);
        const T* s = src->RowAs<const T>(y);
        const float* l = luma->RowAs<const float>(y);
        for (int x = 0; x < src->width; ++x, d += self->channels, s += src->channels) {
            const float A = (float)(l[x] * ratio);
            float n[3];
            for (int c = 0; c < 3; ++c) n[c] = (float)((double)s[c] / R);
            const float M = std::max(n[0], std::max(n[1], n[2]));
            const float m = std::min(n[0], std::min(n[1], n[2]));
            const float E = M > 0 ? (float)((double)(float)((double)m / M) * R) : 0.0f;
            const float Y = KXLuminance(s);
            if (!(l[x] > 0 && Y > 0 && E > 0)) continue;
            float F = (float)((double)A / E);
            if (F < 0.5f)
                F = 0.5f;
            else if (F > 2.0f)
                F = 2.0f;
            for (int c = 0; c < 3; ++c) {
                if (n[c] != M && n[c] != m) {
                    d[c] = s[c];
                    continue;
                }
                double v = (double)s[c] * F;
                if (v > R) v = R;
                if constexpr (isFloat)
                    d[c] = (float)v;
                else
                    d[c] = StoreInt<T>(v, R);
            }
        }
    }
}

bool IsColour(const KXImage* img) { return img && img->data && img->channels >= 3; }

}  // namespace

void KXImage::ApplyLuminance(const KXImage* luma, const KXImage* src)
{
    if (!KXIsMonoFloat(luma) || KXIncompatibleSizeFormat(this, src)) return;
    // The luminance image must cover this image, and there must be colour channels to write.
    if (!Covers(this, luma) || !IsColour(this)) return;
    KXWithPixelType(pixelType, [&](auto tag) { ApplyLuminanceT<typename decltype(tag)::type>(this, luma, src); });
}

void KXImage::ColorFromLumaDifferences(const KXImage* rMinusY, const KXImage* bMinusY, const KXImage* lumaSource)
{
    if (KXIncompatibleSizeType(this, lumaSource)) return;
    if (!KXIsMonoFloat(rMinusY) || !KXIsMonoFloat(bMinusY) || !IsColour(this) || !IsColour(lumaSource)) return;
    // Over the size of the red difference, clipped to what every image holds.
    const int w = std::min({rMinusY->width, bMinusY->width, width});
    const int h = std::min({rMinusY->height, bMinusY->height, height});
    KXWithPixelType(pixelType, [&](auto tag) {
        ColorFromLumaDifferencesT<typename decltype(tag)::type>(this, rMinusY, bMinusY, lumaSource, w, h);
    });
}

void KXImage::ColorFromLumaChroma(const KXImage* src)
{
    if (KXIncompatibleSize(this, src) || !IsColour(this) || !IsColour(src)) return;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        if (src->pixelType == kKXPixelFloat)
            ColorFromLumaChromaT<T, float>(this, src);
        else if (src->pixelType == pixelType && !KXPixelTraits<T>::kIsFloat)
            ColorFromLumaChromaT<T, T>(this, src);
        // Other combinations (a float target with an integer source, or integer types that
        // differ) are left unchanged.
    });
}

void KXImage::ScaleExtremesByLuma(const KXImage* luma, const KXImage* src)
{
    if (KXIncompatibleSizeType(this, src) || !IsColour(this) || !IsColour(src) || !Covers(this, luma)) return;
    KXWithPixelType(pixelType, [&](auto tag) { ScaleExtremesByLumaT<typename decltype(tag)::type>(this, luma, src); });
}
