// Premultiplied "over" of a source rectangle onto a destination (plain, with an opacity, and
// clamped to a valid premultiplied result), the older 8-bit straight-colour mix, and one
// colour painted under one pixel. All work on 4-channel pixels, alpha last; images with other
// channel counts are refused rather than stepped past their pixels.
#include <cstdio>
#include <type_traits>

#include "imagelib/core/kxconvert.h"
#include "imagelib/core/qnmp.h"

namespace {

// Blends pixels by source alpha. OverRect checks the images, picks the component type and walks
// the rows in parallel, while one of three pixel functors does the arithmetic; Full gives them the
// full-scale value and rounding of each integer type. Composite and CompositePixelUnder run their
// own 8-bit arithmetic without these. Rectangles are inclusive and are not clipped, so they must
// fit both images.
template <class T>
struct Full;
template <>
struct Full<uint8_t> {
    static constexpr long double kMax = 255.0L;
    static constexpr float kInverse = 1.0f / 255.0f;
    // Does not clamp: a sum past full scale keeps only its low bits.
    static uint8_t Round(long double v) { return KXCastU8L(v + 0.5L); }
};
template <>
struct Full<uint16_t> {
    static constexpr long double kMax = 65535.0L;
    static constexpr float kInverse = 1.0f / 65535.0f;
    static uint16_t Round(long double v) { return KXCastU16L(v + 0.5L); }
};

template <class T>
void Copy4(T* d, const T* s)
{
    for (int c = 0; c < 4; ++c) d[c] = s[c];
}

struct OverPixel {
    template <class T>
    void operator()(T* d, const T* s) const
    {
        const long double as = s[3], ad = d[3];
        if constexpr (std::is_same<T, float>::value) {
            if (as == 0) return;
            if (as == 1) return Copy4(d, s);
            for (int c = 0; c < 3; ++c) d[c] = (float)((1 - as) * d[c] + s[c]);
            d[3] = (float)(ad + as * (1 - ad));
        } else {
            // A source with zero alpha leaves the destination alone, even if its colour components
            // are not zero.
            if (as == 0) return;
            if (as == Full<T>::kMax) return Copy4(d, s);
            const long double f = as * Full<T>::kInverse;
            // Stays in range when both pixels are validly premultiplied, with no colour above its
            // alpha. Source colour 64 at alpha 128 over an opaque 200 gives 0.498 * 200 + 64 =
            // 163.6, stored as 164.
            for (int c = 0; c < 3; ++c) d[c] = Full<T>::Round((1 - f) * d[c] + s[c]);
            d[3] = Full<T>::Round(f * (Full<T>::kMax - ad) + ad);
        }
    }
};

struct OverAmountPixel {
    float amount;
    template <class T>
    void operator()(T* d, const T* s) const
    {
        const long double as = s[3], ad = d[3], am = amount;
        if (as == 0) return;
        if constexpr (std::is_same<T, float>::value) {
            const long double u = am * as;
            if (u > 0.99999L) return Copy4(d, s);
            for (int c = 0; c < 3; ++c) d[c] = (float)((1 - u) * d[c] + am * s[c]);
            d[3] = (float)(ad + u * (1 - ad));
        } else {
            const long double u = am * (as * Full<T>::kInverse);
            // kInverse is a rounded float, so full alpha times it is not exactly 1; the threshold
            // still catches full cover. The source is then copied without being scaled by the
            // amount.
            if (u > 0.99999L) return Copy4(d, s);
            for (int c = 0; c < 3; ++c) d[c] = Full<T>::Round((1 - u) * d[c] + am * s[c]);
            d[3] = Full<T>::Round(u * (Full<T>::kMax - ad) + ad);
        }
    }
};

struct OverAmountClampedPixel {
    float amount;
    template <class T>
    void operator()(T* d, const T* s) const
    {
        const long double am = amount, ad = d[3];
        // Not normalised: for integer types u runs up to full scale, hence the later comparison
        // with m and the division by m.
        const long double u = am * s[3];
        if (u == 0) return;
        if constexpr (std::is_same<T, float>::value) {
            // Can also be reached by a partial alpha, such as amount 2 with alpha 0.5, so the
            // colours are multiplied by the amount instead of copied.
            if (u == 1) {
                for (int c = 0; c < 3; ++c) d[c] = (float)(am * s[c]);
                d[3] = 1.0f;
                return;
            }
            const long double a = ad + u * (1 - ad);
            for (int c = 0; c < 3; ++c) {
                long double v = am * s[c] + (1 - u) * d[c];
                d[c] = (float)(v > a ? a : v);
            }
            d[3] = (float)a;
        } else {
            const long double m = Full<T>::kMax;
            if (u == m) {
                for (int c = 0; c < 3; ++c) d[c] = (T)KXTruncClampToL(am * s[c], m);
                d[3] = (T)m;
                return;
            }
            // The new alpha comes first because it is the ceiling for the colours. With amount 1,
            // source colour 200 at alpha 128 over the same pixel gives alpha 192; the colour sum
            // of about 300 is cut to 192.
            const T a = (T)KXTruncClampToL(ad + (m - ad) * (u / m) + 0.5L, m);
            const long double k = 1 - u / m;
            for (int c = 0; c < 3; ++c) d[c] = (T)KXTruncClampToL(d[c] * k + am * s[c] + 0.5L, a);
            d[3] = a;
        }
    }
};

// Lays source rows y0..y1, columns x0..x1 onto the destination at (dstX, dstY), in bands.
template <class Op>
void OverRect(KXImage* dst, int dstX, int dstY, const KXImage* src, int x0, int y0, int x1, int y1, Op op)
{
    // Differing pixel types are skipped silently, with no conversion.
    if (dst->pixelType != src->pixelType) return;
    if (dst->channels != 4 || src->channels != 4 || !dst->data || !src->data) return;
    const int rows = y1 - y0 + 1, cols = x1 - x0 + 1;
    if (rows <= 0 || cols <= 0) return;
    KXWithPixelType(dst->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // k counts from 0 within the rectangle, so one index serves both images through their own
        // row offsets.
        QNMP_ParallelRows(rows, [&](int, bool, int first, int last) {
            for (int k = first; k <= last; ++k) {
                T* d = dst->RowAs<T>(dstY + k) + 4 * (ptrdiff_t)dstX;
                const T* s = src->RowAs<T>(y0 + k) + 4 * (ptrdiff_t)x0;
                for (int i = 0; i < cols; ++i, d += 4, s += 4) op(d, s);
            }
        });
    });
}

// Stores 0 below 0, 255 from 255 on, else v + 0.5 truncated.
uint8_t ClampByte(long double v)
{
    if (v < 0) return 0;
    if (v >= 255) return 255;
    return KXCastU8L(v + 0.5L);
}

}  // namespace

void KXImage::CompositeOver(KXImage* dst, int dstX, int dstY, const KXImage* src, int x0, int y0, int x1, int y1)
{
    OverRect(dst, dstX, dstY, src, x0, y0, x1, y1, OverPixel{});
}

void KXImage::CompositeOverAmount(KXImage* dst, int dstX, int dstY, const KXImage* src, int x0, int y0, int x1,
                                  int y1, float amount)
{
    OverRect(dst, dstX, dstY, src, x0, y0, x1, y1, OverAmountPixel{amount});
}

void KXImage::CompositeOverAmountClamped(KXImage* dst, int dstX, int dstY, const KXImage* src, int x0, int y0,
                                         int x1, int y1, float amount)
{
    OverRect(dst, dstX, dstY, src, x0, y0, x1, y1, OverAmountClampedPixel{amount});
}

void KXImage::Composite(int dstX, int dstY, const KXImage* src, int x0, int y0, int x1, int y1, float amount)
{
    // Colours here are not premultiplied: each moves from the destination value toward the source
    // value by the cover fraction.
    if (pixelType != kKXPixelU8 || src->pixelType != kKXPixelU8) {
        fputs("Composite is currently designed to only work on UChar images\n", stderr);
        return;
    }
    if (channels != 4 || src->channels != 4) return;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            uint8_t* d = PixelAddress(dstX + x - x0, dstY + y - y0);
            const uint8_t* s = src->PixelAddress(x, y);
            const long double as = s[3], ad = d[3];
            if (as == 0) continue;
            if (amount == 1.0f) {
                if (as == 255) {
                    Copy4(d, s);
                    continue;
                }
                const long double f = (float)s[3] / 255.0f;
                // With alpha 128, mixing 200 into 100 gives 100 + 0.502 * 100 + 0.5 = 150.7,
                // stored as 150.
                for (int c = 0; c < 3; ++c) d[c] = KXCastU8L(f * ((long double)s[c] - d[c]) + d[c] + 0.5L);
                d[3] = KXCastU8L(ad + f * (255 - ad) + 0.5L);
            } else {
                // Opacity times alpha as a fraction: amount 0.5 with alpha 255 gives 0.5. Amounts
                // above 1 can push it to 1 or more, which becomes a plain copy.
                const long double l = ((long double)amount / 255) * as;
                if (l >= 1) {
                    Copy4(d, s);
                    continue;
                }
                // A negative amount makes l negative and moves the value away from the source,
                // possibly outside 0..255, so this path clamps.
                for (int c = 0; c < 3; ++c) d[c] = ClampByte(d[c] + l * ((long double)s[c] - d[c]));
                d[3] = ClampByte(ad + l * (255 - ad));
            }
        }
}

void KXImage::CompositePixelUnder(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t amount)
{
    if (pixelType != kKXPixelU8 || channels != 4) return;
    uint8_t* p = PixelAddress(x, y);
    // Nothing shows through an opaque pixel, and a zero amount adds nothing.
    if (amount == 0 || p[3] == 255) return;
    const float m = amount / 255.0f;
    const float o = 1.0f - p[3] / 255.0f;
    const uint8_t colour[3] = {r, g, b};
    // The existing premultiplied colour stays whole and the new one fills only the remaining
    // transparency o. For alpha 128, colour 50 and a full-strength 200 beneath, 99.6 + 0.5 + 50
    // stores 150, and alpha becomes 255.
    for (int c = 0; c < 3; ++c) p[c] = KXCastU8L((long double)m * colour[c] * o + 0.5L + p[c]);
    p[3] = KXCastU8L((long double)o * amount + 0.5L + p[3]);
}
