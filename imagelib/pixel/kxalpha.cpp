// Alpha tests, alpha arithmetic and premultiplication, written once over the pixel type.
#include <atomic>
#include <type_traits>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/pixel/kxpixelloop.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace {

// Tests, combines and applies the alpha of four-channel images. The public methods first pass this
// check, directly or through a helper, and then dispatch on the pixel type, so the per-pixel code
// can rely on four components with alpha at index 3. The two whole-image questions share one flag
// between row bands; the other operations treat each pixel independently and write in place.
// Nothing here reads or updates alphaState: a caller such as EnsurePremultiplied has to keep it in
// step, since a second premultiply would scale the colours again.
bool IsColourImage(const KXImage* img)
{
    return img->channels == 4 && img->data != nullptr && img->pixelType >= kKXPixelU8 &&
           img->pixelType <= kKXPixelFloat;
}

// The shared-flag scan: `start` is the answer when no pixel decides, `decides(alpha)` tells
// whether an alpha gives the other answer. Bands started after the answer is known do nothing.
template <class Decides>
int ScanAlpha(KXImage* img, int start, Decides decides)
{
    // Bands store no value but `answer`, so the order of their stores does not matter and relaxed
    // access is enough. An image without rows leaves the flag at `start`, which is then the
    // result.
    std::atomic<int> flag{start};
    const int answer = 1 - start;
    KXWithPixelType(img->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        QNMP_ParallelRows(img->height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                // Checked once a row, not per pixel: a band already running stops at its next row
                // after another band has found the answer.
                if (flag.load(std::memory_order_relaxed) == answer) return;
                const T* p = img->RowAs<const T>(y);
                for (int x = 0; x < img->width; ++x, p += 4)
                    if (decides((double)p[3], KXFullScale<T>())) {
                        flag.store(answer, std::memory_order_relaxed);
                        return;
                    }
            }
        });
    });
    return flag.load();
}

// Runs op(T* this pixel, const T* other pixel) over a fitting pair of 4-channel images.
template <class Op>
int AlphaPair(KXImage* self, const KXImage* other, Op op)
{
    // Gives 1 with the image untouched when the pair does not fit and 0 once op has run; the alpha
    // methods below pass this on.
    if (!IsColourImage(self) || KXIncompatibleSizeFormat(self, other)) return 1;
    KXWithPixelType(self->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        KXForEachPixelPair<T, T>(self, other, [&](T* p, const T* q) { op(p, q, KXFullScale<T>()); });
    });
    return 0;
}

// Half-range 16-bit conversions; 8-bit and float have their own rules under the same names.
template <class T>
struct HalfRange;
template <>
struct HalfRange<uint8_t> {
    static void Premultiply(uint8_t* p)
    {
        // Colour 200 under alpha 128 gives 200 x 128 x 0.003921569 = 100.39, stored as 100.
        const double f = (double)p[3] * (double)0.003921569f;
        for (int c = 0; c < 3; ++c) p[c] = KXRoundLowU8(p[c] * f);
    }
    static void Unpremultiply(uint8_t* p)
    {
        // Alpha must not be 0 here, which HalfRangeConvert ensures. A colour above its alpha would
        // pass 255 and is limited: 100 under alpha 50 gives 5.1 x 100 = 510, stored as 255.
        const double k = 255.0 / p[3];
        for (int c = 0; c < 3; ++c) {
            double v = k * p[c];
            p[c] = KXRoundLowU8(v > 255.0 ? 255.0 : v);
        }
    }
};
template <>
struct HalfRange<uint16_t> {
    static void Premultiply(uint16_t* p)
    {
        const double a = p[3];
        // Input is straight with 32768 as full, output premultiplied with 65535 as full. Colour
        // and alpha both at 32768 give f = 65535 / 32768 and so a colour of 65535.
        const double f = a / 32768.0 * (65535.0 / 32768.0);
        for (int c = 0; c < 3; ++c) p[c] = KXRoundLowU16(f * p[c]);
        p[3] = KXRoundLowU16(a * 65535.0 / 32768.0);
    }
    static void Unpremultiply(uint16_t* p)
    {
        const double a = p[3];
        const double k = 32768.0 / a;
        // Halves the alpha's range: 65535 gives just under 32768 and is stored as 32768, while
        // 32768 gives 16384.25 and is stored as 16384. Colours need no such factor, because k
        // already divides by the full-range alpha.
        p[3] = KXRoundLowU16(a * (65537.0 / 131072.0));
        for (int c = 0; c < 3; ++c) p[c] = KXRoundLowU16(k * p[c]);
    }
};
template <>
struct HalfRange<float> {
    static void Premultiply(float* p)
    {
        for (int c = 0; c < 3; ++c) p[c] = (float)((double)p[c] * p[3]);
    }
    static void Unpremultiply(float* p)
    {
        // Unlike the 8-bit rule this has no upper limit, so a colour above its alpha comes out
        // above 1.
        const double k = 1.0 / p[3];
        for (int c = 0; c < 3; ++c) p[c] = (float)(p[c] * k);
    }
};

template <bool kToHalf>
void HalfRangeConvert(KXImage* img)
{
    if (!IsColourImage(img)) return;
    KXWithPixelType(img->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // On the way to half range, pixels with alpha 0 stay as they are, because the division
        // would be by zero.
        KXForEachPixelBands<T>(img, [](T* p) {
            if (!kToHalf)
                HalfRange<T>::Premultiply(p);
            else if (p[3] != 0)
                HalfRange<T>::Unpremultiply(p);
        });
    });
}

}  // namespace

int KXImage::HasTransparency()
{
    if (!IsColourImage(this)) return 0;
    // One alpha that differs from full decides, including a float alpha above 1 or NaN. An
    // unsuitable image gives 0 above, so DetectAlphaState marks it opaque.
    return ScanAlpha(this, 0, [](double a, double full) { return a != full; });
}

int KXImage::IsFullyTransparent()
{
    if (!IsColourImage(this)) return 1;
    return ScanAlpha(this, 1, [](double a, double) { return a != 0.0; });
}

void KXImage::ClearTransparentRGB()
{
    if (!IsColourImage(this) || width <= 0) return;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // A float alpha of -0.0 also equals 0 and has its colours cleared.
        KXForEachPixelBands<T>(this, [](T* p) {
            if (p[3] == 0) p[0] = p[1] = p[2] = 0;
        });
    });
}

void KXImage::BinarizeAlpha()
{
    if (!IsColourImage(this) || width <= 0 || height <= 0) return;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // White is the image's own maxValue, not the type's full scale. Even the smallest non-zero
        // alpha becomes white.
        const T white = KXStore<T>::TruncLow(maxValue);
        KXForEachPixel<T>(this, [&](T* p) {
            if (p[3] != 0) p[3] = white;
        });
    });
}

int KXImage::AlphaMax(const KXImage* other)
{
    return AlphaPair(this, other, [](auto* p, const auto* q, double) {
        if (q[3] > p[3]) p[3] = q[3];
    });
}

int KXImage::AlphaMin(const KXImage* other)
{
    return AlphaPair(this, other, [](auto* p, const auto* q, double) {
        if (q[3] < p[3]) p[3] = q[3];
    });
}

int KXImage::AlphaMultiply(const KXImage* other)
{
    return AlphaPair(this, other, [](auto* p, const auto* q, double full) {
        using T = std::remove_reference_t<decltype(*p)>;
        // Float alpha is on the 0..1 scale and needs no division. Integers divide by full: 128 x
        // 128 / 255 = 64.25 is stored as 64.
        if constexpr (KXPixelTraits<T>::kIsFloat)
            p[3] = (float)((double)q[3] * p[3]);
        else
            p[3] = KXStore<T>::RoundLow((double)q[3] * p[3] / full);
    });
}

int KXImage::CopyWhereAlphaLower(const KXImage* other)
{
    return AlphaPair(this, other, [](auto* p, const auto* q, double) {
        // Equal alphas take the other image's pixel, but one with alpha 0 is never copied.
        if (q[3] != 0 && q[3] <= p[3])
            for (int c = 0; c < 4; ++c) p[c] = q[c];
    });
}

void KXImage::PremultiplyAlphaFrom(const KXImage* src, float scale)
{
    if (!IsColourImage(this)) return;
    if (src && KXIncompatibleSizeFormat(this, src)) return;
    const double k = 1.0 / ((double)scale * maxValue);
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // Dividing by scale affects the colours only; alpha is kept or copied unscaled.
        auto mul = [k](double a, double v) { return KXStore<T>::RoundLow(k * a * v); };
        if (src) {
            KXForEachPixelPairBands<T, T>(this, src, [&](T* p, const T* s) {
                for (int c = 0; c < 3; ++c) p[c] = mul(s[3], s[c]);
                p[3] = s[3];
            });
        } else {
            KXForEachPixelBands<T>(this, [&](T* p) {
                for (int c = 0; c < 3; ++c) p[c] = mul(p[3], p[c]);
            });
        }
    });
}

void KXImage::PremultiplyAlpha() { PremultiplyAlphaFrom(nullptr, 1.0f); }

// A null src is not refused: it premultiplies this image in place.
void KXImage::PremultiplyAlphaFromImage(const KXImage* src) { PremultiplyAlphaFrom(src, 1.0f); }

void KXImage::PremultiplyFromHalfRange() { HalfRangeConvert<false>(this); }

void KXImage::UnpremultiplyToHalfRange() { HalfRangeConvert<true>(this); }
