// Point operations on 1-channel float images: each value is computed in extended precision and
// stored as a 32-bit float.
#include <cmath>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/filter/kxfloatrows.h"

namespace {

// Largest finite and smallest normal positive 32-bit float; MixTowardFloat keeps its results
// between them.
const long double kFloatMax = 3.4028235e38L;
const long double kFloatMinNormal = 1.1754944e-38L;

}  // namespace

void KXImage::FillFloat(float x)
{
    KXForFloatRows(this, false, [&](float* v, int n) { std::fill(v, v + n, x); });
}

void KXImage::OffsetScaleFloat(float a, float b)
{
    KXForFloatRows(this, false, [&](float* v, int n) {
        // The offset goes in before the scale: 10 with a = 5 and b = 2 gives 30. The result is not
        // clamped.
        for (int i = 0; i < n; ++i) v[i] = (float)(((long double)v[i] + a) * b);
    });
}

void KXImage::ScaleFloat(float x)
{
    if (!KXIsMonoFloat(this)) return;
    KXForFloatRows(this, true, [&](float* v, int n) {
        for (int i = 0; i < n; ++i) v[i] = (float)((long double)x * v[i]);
    });
}

void KXImage::InvertFloat()
{
    const long double W = maxValue;
    KXForFloatRows(this, false, [&](float* v, int n) {
        // Values above white come out negative, as nothing is clamped; a second call brings the
        // old values back, apart from rounding.
        for (int i = 0; i < n; ++i) v[i] = (float)(W - v[i]);
    });
}

void KXImage::AddFloatClamp255(const KXImage* other)
{
    KXForFloatRows2(this, other, true, [&](float* v, const float* o, int n) {
        for (int i = 0; i < n; ++i) {
            const long double r = (long double)v[i] + o[i];
            // The ceiling is 255 whatever the image's maxValue, and there is no lower bound.
            v[i] = r > 255.0L ? 255.0f : (float)r;
        }
    });
}

void KXImage::AddConstantsFloat(float a, float b, float c, float d)
{
    // Unlike most operations here this one takes 1 to 4 channels. It loops with KXForRows because
    // KXForFloatRows hands out just width floats per row, which covers one channel only.
    if (!KXIsFloatData(this) || channels < 1 || channels > 4) return;
    const float add[4] = {a, b, c, d};
    const int C = channels;
    KXForRows(height, false, [&](int y) {
        float* v = RowAs<float>(y);
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < C; ++k) v[x * C + k] = (float)((long double)v[x * C + k] + add[k]);
    });
}

void KXImage::MixFloat(const KXImage* other, float w)
{
    const long double W = maxValue;
    KXForFloatRows2(this, other, true, [&](float* v, const float* o, int n) {
        // w is on the scale of maxValue and the two weights add up to W, with no division
        // afterwards. With W = 1 and w = 0.25, values 0.8 and 0.4 give 0.2 + 0.3 = 0.5.
        for (int i = 0; i < n; ++i) v[i] = (float)((long double)w * v[i] + (W - w) * o[i]);
    });
}

void KXImage::MixFloatByMask(const KXImage* other, const KXImage* mask)
{
    if (!mask || !mask->data || mask->pixelType != kKXPixelU8) return;
    // The mask only has to cover the common size of the two images. A null other counts as size 0
    // here and is turned away by KXForFloatRows2.
    if (mask->width < std::min(width, other ? other->width : 0) ||
        mask->height < std::min(height, other ? other->height : 0))
        return;
    const long double M = mask->maxValue;
    const int step = mask->channels;
    // The row callback gets no row number, so y counts the calls. That works only while the rows
    // run in order on one thread: passing true for banding would pair rows with the wrong mask
    // rows.
    int y = 0;
    KXForFloatRows2(this, other, false, [&](float* v, const float* o, int n) {
        const uint8_t* m = mask->Row(y++);
        for (int i = 0; i < n; ++i) {
            // Full mask keeps this image, zero mask takes the other. With M = 255 and m = 51, k is
            // 0.2, so 100 and 200 mix to 180.
            const long double k = (long double)m[(std::size_t)i * step] / M;
            v[i] = (float)(k * v[i] + (1 - k) * o[i]);
        }
    });
}

void KXImage::MixFloatByInverseWeight(const KXImage* other, const KXImage* weights, float x)
{
    if (!KXIsFloatData(weights) || weights->width < std::min(width, other ? other->width : 0) ||
        weights->height < std::min(height, other ? other->height : 0))
        return;
    const long double W = maxValue;
    // Counts rows as in MixFloatByMask, so this loop must stay unbanded as well.
    int y = 0;
    KXForFloatRows2(this, other, false, [&](float* v, const float* o, int n) {
        const float* g = weights->RowAs<const float>(y++);
        for (int i = 0; i < n; ++i) {
            // The weight works in reverse: g = W keeps this image, g = 0 moves it by the full x.
            // With W = 255, x = 0.5 and g = 51, k is 0.4, so 100 and 200 give 140.
            const long double k = (long double)x * (W - g[i]) / W;
            if (k != 0) v[i] = (float)((1 - k) * v[i] + k * o[i]);
        }
    });
}

void KXImage::MixTowardFloat(const KXImage* other, float x)
{
    KXForFloatRows2(this, other, false, [&](float* v, const float* o, int n) {
        for (int i = 0; i < n; ++i) {
            long double r = (long double)v[i] + (long double)x * ((long double)o[i] - v[i]);
            // Zero and negative results are raised to the smallest normal float, so whatever is
            // stored here is positive, except a NaN, which fails both tests and passes through.
            if (r < kFloatMinNormal)
                r = kFloatMinNormal;
            else if (r > kFloatMax)
                r = kFloatMax;
            v[i] = (float)r;
        }
    });
}

void KXImage::ExtrapolateFloat(const KXImage* other, float x)
{
    // Returning early leaves the pixels exactly as they are, even where the difference would be
    // infinite or NaN.
    if (x == 0) return;
    KXForFloatRows2(this, other, false, [&](float* v, const float* o, int n) {
        // Moves away from the other image, which sharpens if that is a blurred copy: 120 against
        // 100 with x = 0.5 gives 130. Nothing is clamped.
        for (int i = 0; i < n; ++i) v[i] = (float)((long double)v[i] + (long double)x * ((long double)v[i] - o[i]));
    });
}

void KXImage::MultiplyBy(const KXImage* other)
{
    if (!data || !other || !other->data || other->pixelType != pixelType || other->channels != channels) return;
    // Counts samples rather than pixels, so all channels are multiplied, alpha included.
    const int w = std::min(width, other->width) * channels;
    const long double W = maxValue;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        KXForRows(std::min(height, other->height), true, [&](int y) {
            T* v = RowAs<T>(y);
            const T* o = other->RowAs<const T>(y);
            for (int i = 0; i < w; ++i) {
                // Float products are stored undivided, while integer ones are divided by W so that
                // white times white stays white: 128 * 128 / 255 is 64.25 before rounding.
                if constexpr (KXPixelTraits<T>::kIsFloat)
                    v[i] = (float)((long double)v[i] * o[i]);
                else if constexpr (sizeof(T) == 1)
                    v[i] = KXRoundLowU8L((long double)v[i] * o[i] / W);
                else
                    v[i] = KXRoundLowU16L((long double)v[i] * o[i] / W);
            }
        });
    });
}

void KXImage::AbsDifferenceFloat(const KXImage* other)
{
    if (!KXIsMonoFloat(this) || KXIncompatibleSizeFormat(this, other)) return;
    KXForFloatRows2(this, other, true, [&](float* v, const float* o, int n) {
        for (int i = 0; i < n; ++i) v[i] = (float)std::fabs((long double)o[i] - v[i]);
    });
}

void KXImage::ClampFloat(float lo, float hi)
{
    KXForFloatRows(this, false, [&](float* v, int n) {
        for (int i = 0; i < n; ++i) {
            // The lower bound is tested first and only one bound is applied per value; a NaN
            // stays.
            if (v[i] < lo)
                v[i] = lo;
            else if (v[i] > hi)
                v[i] = hi;
        }
    });
}

void KXImage::GammaGainOffsetContrast(float gamma, float gain, float offset, float contrast)
{
    if (!KXIsMonoFloat(this)) return;
    // Contrast above 1 counts five times as strongly: 1.2 becomes a slope of 2. Up to 1 it is the
    // slope itself.
    const float k = contrast <= 1.0f ? contrast : (float)(1.0L + 5.0L * ((long double)contrast - 1.0L));
    const float exponent = (float)(1.0L / gamma);
    const long double W = maxValue;
    // With gain or gamma at 0 every pixel becomes the clamped offset, and the exponent, infinite
    // for gamma 0, is never used.
    const bool flat = gain == 0.0f || gamma == 0.0f;
    KXForFloatRows(this, true, [&](float* v, int n) {
        for (int i = 0; i < n; ++i) {
            long double r = offset;
            if (!flat) {
                long double u = (long double)v[i] / W;
                // Contrast pivots around half white, so a value of W / 2 is unaffected by it.
                if (contrast != 1.0f) u = 0.5L + (float)(k * (u - 0.5L));
                // Zero skips powf, which would give infinity for a negative exponent. With W =
                // 255, gamma 2, gain 1 and offset 0, 63.75 goes 0.25, 0.5, 127.5.
                if (u != 0) r = offset + gain * (W * powf((float)u, exponent));
            }
            if (r < 0)
                v[i] = 0.0f;
            else if (r > W)
                v[i] = maxValue;
            else
                v[i] = (float)r;
        }
    });
}

void KXImage::GammaGainOffset(float gamma, float gain, float offset)
{
    GammaGainOffsetContrast(gamma, gain, offset, 1.0f);
}

void KXImage::LinearRamp(float lo, float hi)
{
    if (!KXIsMonoFloat(this)) return;
    // Both points at 0 mean all white and both at 1 all black, whatever the pixels hold. Other
    // equal pairs go through the loop and act as a threshold.
    if (lo == 0.0f && hi == 0.0f) {
        FillFloat(maxValue);
        return;
    }
    if (lo == 1.0f && hi == 1.0f) {
        FillFloat(0.0f);
        return;
    }
    const long double W = maxValue;
    // lo and hi are fractions of white and may come in either order. With W = 255, 0.2 and 0.6
    // give 51 and 153, so 102 becomes 127.5.
    long double d = W * lo, e = W * hi;
    if (d > e) std::swap(d, e);
    const float white = maxValue;
    KXForFloatRows(this, true, [&](float* v, int n) {
        for (int i = 0; i < n; ++i) {
            // Testing both ends first means the division is reached only for values strictly
            // between d and e, so e - d cannot be 0 there.
            if (v[i] <= d)
                v[i] = 0.0f;
            else if (v[i] >= e)
                v[i] = white;
            else
                v[i] = (float)(W * (((long double)v[i] - d) / (e - d)));
        }
    });
}

void KXImage::DistanceFromLevelFloat(float x)
{
    // Each side of the level is stretched separately so that 0 and W both map to W. With W = 255
    // and L = 100, 50 and 177.5 both give 127.5. The checks on L avoid dividing by zero when one
    // side has no width.
    const long double W = maxValue, L = x;
    KXForFloatRows(this, false, [&](float* v, int n) {
        for (int i = 0; i < n; ++i) {
            const long double u = v[i];
            if (u == L)
                v[i] = 0.0f;
            else if (u > L)
                v[i] = W <= L ? 0.0f : (float)((u - L) * W / (W - L));
            else if (u < L)
                v[i] = L <= 0 ? 0.0f : (float)((L - u) * W / L);
        }
    });
}

void KXImage::FoldedDifferenceFloat(float x)
{
    const long double W = maxValue;
    KXForFloatRows(this, false, [&](float* v, int n) {
        for (int i = 0; i < n; ++i) {
            if (v[i] == x) {
                v[i] = 0.0f;
                continue;
            }
            long double r = 2 * std::fabs((long double)x - v[i]);
            // A doubled distance beyond white is reflected back down. With W = 255 and x = 100, 50
            // gives 100, while 250 gives 300 and folds to 210.
            if (r > W) r = W - (r - W);
            v[i] = (float)r;
        }
    });
}

void KXImage::ShiftCyclicFloat(float x)
{
    const long double W = maxValue;
    const long double s = W * x;
    // A negative shift becomes the equal positive one, so a single subtraction wraps values in
    // 0..W for x within -1..1. With W = 255 and x = -0.25, e is 191.25 and 100 goes to 291.25,
    // then 36.25. A sum of exactly W stays W.
    const long double e = s >= 0 ? s : W + s;
    KXForFloatRows(this, false, [&](float* v, int n) {
        for (int i = 0; i < n; ++i) {
            long double r = v[i] + e;
            if (r > W) r -= W;
            v[i] = (float)r;
        }
    });
}

void KXImage::InvertQuantized255()
{
    float table[1024];
    // Entries step down by 0.25 from 255 and reach 0 at index 1020; fabs keeps the last three from
    // going negative.
    for (int k = 0; k < 1024; ++k) table[k] = std::fabs(255.0f - 0.25f * (float)k);
    KXForFloatRows(this, false, [&](float* v, int n) {
        for (int i = 0; i < n; ++i) {
            // Scales 0..255 onto the table's index range: 100 gives 401.1, index 401, and so
            // 154.75. The result is tied to 255, not to maxValue.
            const float scaled = (float)(4.011 * (double)v[i]);
            // Values outside 0..255.3 (and NaN) use the nearest end of the table.
            v[i] = table[KXClampToInt(scaled, 0, 1023)];
        }
    });
}
