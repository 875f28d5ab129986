// Per-pixel and channel operations of the image type, each written once over the pixel type.
#include <cfloat>
#include <type_traits>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/kxpremultiply.h"
#include "imagelib/pixel/kxpixelloop.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace {

// Fills, scales, converts and copies channels of an image in place, with the arithmetic chosen by
// pixel type. The methods check format and range first, mostly returning silently when these do
// not fit, then run a small per-pixel function over the image, often in parallel bands. Scales
// differ between methods and must not be mixed: some take 0..1, some raw 16-bit units, some the
// 0..255 range, and the type conversion treats 32768 as full for 16-bit data. Few of them limit
// their input, so the notes on ranges below matter.
bool ChannelInRange(const KXImage* img, int c) { return img->data != nullptr && c >= 0 && c < img->channels; }

bool IsFloatPlane(const KXImage* img) { return img && img->pixelType == kKXPixelFloat && img->channels == 1; }

// Runs f(T* pixel) on every pixel in bands, for pixel types 0-2.
template <class F>
void EachPixelBands(KXImage* img, F&& f)
{
    KXWithPixelType(img->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // f may run in several bands at once, so it should write nothing but the pixel it is
        // given.
        KXForEachPixelBands<T>(img, [&](T* p) { f(p); });
    });
}

}  // namespace

void KXImage::SetChannel(int c, float value)
{
    if (!ChannelInRange(this, c)) return;
    EachPixelBands(this, [&](auto* p) {
        using T = std::remove_reference_t<decltype(*p)>;
        // value is on the 0..1 scale for every pixel type: 0.5 becomes 127.5 before rounding in 8
        // bits. It is not limited first, so integer images need a value within 0..1.
        p[c] = KXStore<T>::RoundLow((double)value * KXFullScale<T>());
    });
}

void KXImage::InvertChannel(int c)
{
    if (!ChannelInRange(this, c)) return;
    EachPixelBands(this, [&](auto* p) {
        using T = std::remove_reference_t<decltype(*p)>;
        // An integer component never exceeds full, so this cannot go below zero; 200 becomes 55 in
        // 8 bits. Inverting alpha does not adjust premultiplied colours.
        p[c] = (T)(KXFullScale<T>() - p[c]);
    });
}

void KXImage::ScaleChannelClamped(int c, float factor)
{
    if (!ChannelInRange(this, c)) return;
    // Float alpha is kept in 0..1, other float channels strictly positive and finite.
    const double lo = c == 3 ? 0.0 : (double)FLT_MIN;
    // These bounds serve float images only; integers use 0 and their full scale below. Channel 3
    // counts as alpha by its index alone.
    const double hi = c == 3 ? 1.0 : (double)FLT_MAX;
    EachPixelBands(this, [&](auto* p) {
        using T = std::remove_reference_t<decltype(*p)>;
        const double f = (double)factor * p[c];
        if constexpr (KXPixelTraits<T>::kIsFloat) {
            // A float colour of 0 is therefore raised to FLT_MIN. NaN fails both comparisons and
            // stays NaN.
            p[c] = (float)(f < lo ? lo : (f > hi ? hi : f));
        } else {
            constexpr double M = KXFullScale<T>();
            // The limits come before the rounding, so RoundLow sees only values within 0..M: 200 x
            // 1.5 = 300 gives 255 in 8 bits.
            p[c] = f > M ? (T)M : (f < 0.0 ? (T)0 : KXStore<T>::RoundLow(f));
        }
    });
}

void KXImage::ClampFloat01()
{
    if (pixelType != kKXPixelFloat || channels != 4 || !data) return;
    KXForEachPixelBands<float>(this, [](float* p) {
        // NaN fails both comparisons and is kept.
        for (int c = 0; c < 4; ++c) p[c] = p[c] < 0.0f ? 0.0f : (p[c] > 1.0f ? 1.0f : p[c]);
    });
}

namespace {

// Every component of a 16-bit image := store(factor x v); 4-channel images in row bands.
template <class Store>
void ScaleShortWith(KXImage* img, float factor, Store store)
{
    if (img->pixelType != kKXPixelU16 || img->width <= 0 || img->height <= 0 || !img->data) return;
    auto scale = [&](uint16_t* p, int n) {
        for (int i = 0; i < n; ++i) p[i] = store((double)factor * p[i]);
    };
    // Counts components, not pixels, so alpha is scaled along with the colours.
    const int n = img->width * img->channels;
    if (img->channels == 4) {
        QNMP_ParallelRows(img->height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) scale(img->RowAs<uint16_t>(y), n);
        });
    } else {
        // Rows are independent, so the downward order does not affect the result.
        for (int y = img->height - 1; y >= 0; --y) scale(img->RowAs<uint16_t>(y), n);
    }
}

}  // namespace

void KXImage::ScaleShort(float factor)
{
    // The product is not limited beforehand. Where factor x v may leave 0..65535,
    // ScaleShortSaturated is the variant that clamps: 40000 x 2 ends at 65535.
    ScaleShortWith(this, factor, [](double v) { return KXRoundLowU16(v); });
}

void KXImage::ScaleShortSaturated(float factor)
{
    ScaleShortWith(this, factor, [](double v) { return KXRoundClampU16(v); });
}

void KXImage::ScaleShortClamped(float factor, float limit)
{
    if (pixelType != kKXPixelU16 || !data) return;
    // Must come before the scaling, so that the limit acts on straight colours. The image is not
    // premultiplied again afterwards.
    if (channels == 4) KXUnpremultiply(this);
    const double lim = limit;
    const int n = width * channels;
    QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            uint16_t* p = RowAs<uint16_t>(y);
            for (int i = 0; i < n; ++i) {
                // The 0.5 is added before the limit, so a capped value is the limit itself: 1001 x
                // 1.5 + 0.5 = 1502 is stored as 1000 for a limit of 1000. The limit is in raw
                // 16-bit units and applies to alpha too.
                double v = (double)factor * p[i] + 0.5;
                if (v > lim) v = lim;
                p[i] = KXTruncClampU16(v);
            }
        }
    });
}

namespace {

// The conversion factor from source type U to target type T; 16-bit data is in the half range.
template <class U, class T>
constexpr double HalfRangeFactor()
{
    // The two float constants are 255 / 32768 and 32768 / 255. An 8-bit 128 becomes 16448.25,
    // stored as 16448, and 16448 converts back to 127.998, stored as 128. Equal types must not be
    // asked for, as the last choice of each branch assumes a differing source.
    if constexpr (std::is_same_v<T, uint8_t>)
        return std::is_same_v<U, uint16_t> ? (double)0.0077819824f : 255.0;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return std::is_same_v<U, uint8_t> ? (double)128.50197f : 32768.0;
    else
        return std::is_same_v<U, uint8_t> ? (double)0.003921569f : 1.0 / 32768.0;
}

}  // namespace

void KXImage::ConvertPixelTypeFrom(const KXImage* src)
{
    // A mismatch in size or channels does not leave the old pixels: this image is cleared.
    if (KXIncompatibleSizeChannels(this, src)) {
        KXImage::Clear(this);
        return;
    }
    if (pixelType == src->pixelType) {
        KXImage::CopyRegion(this, 0, 0, src, 0, 0, src->width, src->height);
        return;
    }
    // The conversion steps four components per pixel.
    if (channels != 4) return;
    // The nested dispatch instantiates every pair of types; equal pairs were handled by the copy
    // above and compile to nothing. Results are not clamped, so 16-bit sources should stay at or
    // below 32768.
    KXWithPixelType(pixelType, [&](auto ttag) {
        using T = typename decltype(ttag)::type;
        KXWithPixelType(src->pixelType, [&](auto utag) {
            using U = typename decltype(utag)::type;
            if constexpr (!std::is_same_v<T, U>) {
                constexpr double k = HalfRangeFactor<U, T>();
                KXForEachPixelPairBands<T, U>(this, src, [](T* p, const U* s) {
                    for (int c = 0; c < 4; ++c) p[c] = KXStore<T>::RoundLow(s[c] * k);
                });
            }
        });
    });
}

int KXImage::SetRGBAFromFloat(const KXImage* src)
{
    if (KXIncompatibleSize(src, this) || !IsFloatPlane(src) || channels != 4) return kKXErrInput;
    // Maps the source's white point to this image's: with 1 and 255, a sample of 0.5 gives 127.5,
    // plus 0.5, stored as 128.
    const double k = (double)maxValue / src->maxValue;
    const double W = maxValue;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T alpha = KXStore<T>::TruncLow(W);
        KXForEachPixelPairBands<T, float>(this, src, [&](T* p, const float* s) {
            double v = k * *s;
            T grey;
            if constexpr (KXPixelTraits<T>::kIsFloat) {
                grey = (float)v;
            } else {
                v += 0.5;
                // `alpha` doubles as white here, so samples above the white point land on it.
                // Float images skip these limits and may hold grey above white.
                grey = v > W ? alpha : (v < 0.0 ? (T)0 : KXStore<T>::TruncClamp(v));
            }
            p[0] = p[1] = p[2] = grey;
            p[3] = alpha;
        });
    });
    return 0;
}

namespace {

// R = G = B := s (on the 0..255 scale) in the pixel type's terms; alpha := 255's equivalent.
template <bool kOpaque>
int SetGreyFrom255(KXImage* self, const KXImage* src)
{
    if (KXIncompatibleSize(src, self) || !IsFloatPlane(src) || self->channels != 4) return 1;
    const bool ok = KXWithPixelType(self->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // The source's maxValue is ignored, unlike in SetRGBAFromFloat. The factor 257 takes 255
        // to 65535 exactly. No 0.5 is added and nothing is limited before the casts, so samples
        // should lie within 0..255.
        KXForEachPixelPair<T, float>(self, src, [](T* p, const float* s) {
            T grey;
            if constexpr (std::is_same_v<T, uint8_t>)
                grey = KXCastU8(*s);
            else if constexpr (std::is_same_v<T, uint16_t>)
                grey = KXCastU16((double)*s * 257.0);
            else
                grey = *s;
            p[0] = p[1] = p[2] = grey;
            // The float member stores 255.0 as its alpha, on the scale of its source.
            if (kOpaque) p[3] = std::is_same_v<T, uint16_t> ? (T)65535 : (T)255;
        });
    });
    return ok ? 0 : 1;
}

}  // namespace

int KXImage::SetGreyFromFloat255Opaque(const KXImage* src) { return SetGreyFrom255<true>(this, src); }

// The existing alpha is kept.
int KXImage::SetGreyFromFloat255(const KXImage* src) { return SetGreyFrom255<false>(this, src); }

void KXImage::DecodeDirectionLengthImage(const KXImage* src, float scale)
{
    if (KXIncompatibleSize(src, this) || pixelType != kKXPixelFloat || channels < 2 || src->channels != 4) return;
    const bool flow2 = channels == 2;
    auto decode = [&](auto tag) {
        using U = typename decltype(tag)::type;
        // The first two source components are signed offsets around mid and the third is the
        // length. In 8 bits with scale 10, (192, 128, 255) gives length 10, x = 10 x 64 / 128 = 5
        // and y = 0.
        constexpr double mid = std::is_same_v<U, uint8_t> ? 128.0 : 32768.0;
        constexpr double max = KXFullScale<U>();
        KXForEachPixelPair<float, U>(this, src, [&](float* p, const U* s) {
            const double len = (double)scale * (s[2] / max);
            p[0] = (float)(len * (s[0] - mid) / mid);
            p[1] = (float)(len * (s[1] - mid) / mid);
            if (!flow2) p[2] = (float)len;
        });
    };
    // A float source matches neither case and leaves this image unchanged.
    if (src->pixelType == kKXPixelU8)
        decode(KXTypeTag<uint8_t>{});
    else if (src->pixelType == kKXPixelU16)
        decode(KXTypeTag<uint16_t>{});
}

void KXImage::CopyChannelAt(int dstChannel, const KXImage* src, int srcChannel)
{
    if (KXIncompatibleSizeChannelsDepth(src, this)) return;
    if (!ChannelInRange(this, dstChannel) || !ChannelInRange(src, srcChannel)) return;
    KXWithPixelType(src->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // Only the one component is written, so src may be this image, to copy one channel over
        // another.
        KXForEachPixelPair<T, T>(this, src, [&](T* p, const T* s) { p[dstChannel] = s[srcChannel]; });
    });
}

void KXImage::PasteRegionWithAlpha(int dstX, int dstY, const KXImage* src, int x0, int y0, int x1, int y1)
{
    if (!src || !src->data || !data || channels != 4 || src->channels != 4 || src->pixelType != pixelType) return;
    // Both rectangles must lie inside their images.
    if (x0 < 0 || y0 < 0 || x1 < x0 || y1 < y0 || x1 >= src->width || y1 >= src->height) return;
    // The corners are inclusive, so the region is x1 - x0 + 1 wide: columns 10 to 19 fit a
    // 100-wide image up to dstX 90. Subtracting from the width avoids overflow in dstX plus the
    // region's size.
    if (dstX < 0 || dstY < 0 || dstX > width - 1 - (x1 - x0) || dstY > height - 1 - (y1 - y0)) return;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        constexpr double M = KXFullScale<T>();
        for (int i = 0; i <= y1 - y0; ++i) {
            const T* s = src->RowAs<const T>(y0 + i) + (ptrdiff_t)x0 * 4;
            T* d = RowAs<T>(dstY + i) + (ptrdiff_t)dstX * 4;
            for (int j = 0; j <= x1 - x0; ++j, s += 4, d += 4) {
                const double a = s[3];
                // Skipping leaves the target's alpha alone too, so fully transparent source pixels
                // do not punch holes.
                if (a == 0.0) continue;
                if (a == M) {
                    for (int c = 0; c < 4; ++c) d[c] = s[c];
                    continue;
                }
                // Source colours are taken as straight, not premultiplied: 200 over 100 with alpha
                // 51 gives f = 0.2 and a colour of 120.
                const double f = (float)(a / M);
                for (int c = 0; c < 3; ++c) {
                    double v = d[c] + f * ((double)s[c] - d[c]);
                    if constexpr (KXPixelTraits<T>::kIsFloat) {
                        d[c] = (float)v;
                    } else {
                        v += 0.5;
                        if (!(v < 0.0 || v > M)) d[c] = KXStore<T>::TruncLow(v);
                    }
                }
                // Alpha is replaced by the source's, not combined with it, so a partly transparent
                // source pixel also makes an opaque target pixel partly transparent.
                d[3] = s[3];
            }
        }
    });
}
