// Premultiply and unpremultiply of 4-channel images in place. The integer paths use the fixed
// maxima 255 and 65535 and are bit-exact: the factors are single-precision constants or
// quotients formed first, and every product is evaluated in extended precision.
#include <type_traits>

#include "imagelib/core/kxconvert.h"
#include "imagelib/core/kxpremultiply.h"
#include "imagelib/core/qnmp.h"

namespace {

// The single-precision values nearest 1/255 (8421505 / 2^31) and 1/65535 (65537 / 2^32).
const float kInv255 = 8421505.0f / 2147483648.0f;
const float kInv65535 = 65537.0f / 4294967296.0f;

template <class T>
struct Depth;
template <>
struct Depth<uint8_t> {
    static constexpr long double kMax = 255.0L;
    static long double Inverse() { return kInv255; }
    static uint8_t Store(long double v) { return KXCastU8L(v); }
};
template <>
struct Depth<uint16_t> {
    static constexpr long double kMax = 65535.0L;
    static long double Inverse() { return kInv65535; }
    static uint16_t Store(long double v) { return KXCastU16L(v); }
};

// The integer rules for one colour c under alpha a.
template <class T>
long double PremultiplyFactor(T a)
{
    return (long double)a * Depth<T>::Inverse();
}
template <class T>
T PremultiplyValue(T c, long double k)
{
    return Depth<T>::Store(c * k + 0.5L);
}
template <class T>
T UnpremultiplyValue(T c, long double d)
{
    long double q = c * d;
    if (q > Depth<T>::kMax) q = Depth<T>::kMax;
    return Depth<T>::Store(q + 0.5L);
}

// Every 8-bit (alpha, colour) pair evaluated once by the rules above, so that 8-bit frames
// are converted by lookup with the same results.
struct ByteTables {
    uint8_t pre[256][256];
    uint8_t unpre[256][256];
    ByteTables()
    {
        for (int a = 0; a < 256; ++a) {
            const long double d = a ? 255.0L / a : 0;
            for (int c = 0; c < 256; ++c) {
                pre[a][c] = PremultiplyValue<uint8_t>((uint8_t)c, PremultiplyFactor<uint8_t>((uint8_t)a));
                unpre[a][c] = a ? UnpremultiplyValue<uint8_t>((uint8_t)c, d) : (uint8_t)c;
            }
        }
    }
};
const ByteTables& Tables()
{
    static const ByteTables tables;
    return tables;
}

struct PremultiplyPixel {
    template <class T>
    void operator()(T* p) const
    {
        if constexpr (std::is_same<T, float>::value) {
            for (int c = 0; c < 3; ++c) p[c] = (float)((long double)p[c] * p[3]);
        } else if constexpr (std::is_same<T, uint8_t>::value) {
            const uint8_t* row = Tables().pre[p[3]];
            for (int c = 0; c < 3; ++c) p[c] = row[p[c]];
        } else {
            const long double k = PremultiplyFactor<T>(p[3]);
            for (int c = 0; c < 3; ++c) p[c] = PremultiplyValue<T>(p[c], k);
        }
    }
};

struct UnpremultiplyPixel {
    template <class T>
    void operator()(T* p) const
    {
        if (p[3] == 0) return;
        if constexpr (std::is_same<T, float>::value) {
            const long double r = 1.0L / p[3];
            for (int c = 0; c < 3; ++c) p[c] = (float)(p[c] * r);
        } else if constexpr (std::is_same<T, uint8_t>::value) {
            const uint8_t* row = Tables().unpre[p[3]];
            for (int c = 0; c < 3; ++c) p[c] = row[p[c]];
        } else {
            const long double d = Depth<T>::kMax / p[3];
            for (int c = 0; c < 3; ++c) p[c] = UnpremultiplyValue<T>(p[c], d);
        }
    }
};

// Runs `op` on every pixel of an accepted image (4 channels; 8-bit, 16-bit, or float with
// white point 1.0), in bands.
template <class Op>
void ForEachRGBAPixel(KXImage* img, Op op)
{
    if (img->channels != 4 || !img->data) return;
    if (img->pixelType == kKXPixelFloat && img->maxValue != 1.0f) return;
    KXWithPixelType(img->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        QNMP_ParallelRows(img->height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                T* p = img->RowAs<T>(y);
                for (int x = 0; x < img->width; ++x, p += 4) op(p);
            }
        });
    });
}

template <class T>
void UnpremultiplyKeepRatiosRow(T* p, int width)
{
    const long double m = Depth<T>::kMax;
    for (int x = 0; x < width; ++x, p += 4) {
        if (p[3] == 0) continue;
        const long double d = m / p[3];
        long double q[3], top = 255.0L;
        for (int c = 0; c < 3; ++c) {
            q[c] = p[c] * d;
            if (q[c] > top) top = q[c];
        }
        if (top > m) {
            const long double s = m / top;
            for (long double& v : q) v *= s;
        }
        for (int c = 0; c < 3; ++c) p[c] = Depth<T>::Store(q[c] + 0.5L);
    }
}

}  // namespace

void KXImage::Premultiply() { ForEachRGBAPixel(this, PremultiplyPixel{}); }

void KXImage::Unpremultiply() { ForEachRGBAPixel(this, UnpremultiplyPixel{}); }

void KXUnpremultiply(KXImage* image) { image->Unpremultiply(); }

void KXImage::UnpremultiplyKeepRatios()
{
    // Pixels are stepped four components at a time: other channel counts are refused.
    if (channels != 4 || !data) return;
    for (int y = 0; y < height; ++y) {
        if (pixelType == kKXPixelU8) UnpremultiplyKeepRatiosRow(RowAs<uint8_t>(y), width);
        if (pixelType == kKXPixelU16) UnpremultiplyKeepRatiosRow(RowAs<uint16_t>(y), width);
    }
}

void KXImage::InvertBytes()
{
    for (int y = 0; y < height; ++y) {
        uint8_t* r = Row(y);
        for (int x = 0; x < width; ++x) r[x] = (uint8_t)~r[x];
    }
}
