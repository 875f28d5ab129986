// Writes of float planes into channels, colour inversion, the coordinate ramp and the clipped
// float-to-integer conversion, each written once over the target's pixel type.
#include <cstdlib>
#include <type_traits>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/pixel/kxpixelloop.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace {

// A float source read as `width` floats per row: it must be a float image of this size.
bool FitsFloatPlane(const KXImage* self, const KXImage* src)
{
    // The size test comes first because src is dereferenced after it. Channel counts are not
    // compared here; ConvertFromFloatClipped, which needs them equal, does that itself.
    return !KXIncompatibleSize(src, self) && src->pixelType == kKXPixelFloat;
}

}  // namespace

// True when a shift by (dx, dy) stays below the width and height of both images. With src 10 wide
// and this image 6 wide, dx may run from -5 to 5.
bool KXImage::ShiftInRange(const KXImage* src, int dx, int dy)
{
    if (!src) return false;
    // Widened first, since the absolute value of the smallest int does not fit in int.
    const long long adx = std::llabs((long long)dx), ady = std::llabs((long long)dy);
    return adx <= (long long)src->width - 1 && ady <= (long long)src->height - 1 && dx >= -(width - 1) &&
           dx <= width - 1 && dy >= -(height - 1) && dy <= height - 1 && width >= 1 && height >= 1;
}

void KXImage::SetChannelFromFloat(const KXImage* src, int c)
{
    if (!FitsFloatPlane(this, src) || c < 0 || c >= channels) return;
    const double ws = src->maxValue;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // Integer targets scale to the full range of their type, not to this image's maxValue:
        // with a source white point of 2, a sample of 0.8 becomes 0.8 x 127.5 = 102 in 8 bits.
        // Float targets store the plain fraction, 0.4.
        const double k = KXFullScale<T>() / ws;
        KXForEachPixelPairBands<T, float>(this, src, [&](T* p, const float* s) {
            if constexpr (KXPixelTraits<T>::kIsFloat)
                p[c] = (float)(*s / ws);
            else
                p[c] = KXStore<T>::RoundClamp(*s * k);
        });
    });
}

void KXImage::SetRGBFromFloat(const KXImage* src)
{
    if (!FitsFloatPlane(this, src) || channels < 3) return;
    // Maps the source's white point to this image's: from 1 to 255, a sample of 0.2 becomes 51. A
    // fourth channel is not written.
    const double k = (double)maxValue / src->maxValue;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        KXForEachPixelPair<T, float>(this, src, [&](T* p, const float* s) {
            p[0] = p[1] = p[2] = KXStore<T>::RoundClamp(k * *s);
        });
    });
}

void KXImage::SetFromFloat(const KXImage* src)
{
    if (!FitsFloatPlane(this, src) || channels != 1) return;
    // Float to float needs no conversion of type, so the scaling below is reached only by other
    // pixel types.
    if (pixelType == kKXPixelFloat) {
        KXCopyImage(this, src);
        return;
    }
    const double k = (double)maxValue / src->maxValue;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        KXForEachPixelPair<T, float>(this, src, [&](T* p, const float* s) { *p = KXStore<T>::RoundClamp(k * *s); });
    });
}

void KXImage::InvertColor()
{
    if (!data || channels < 3) return;
    const double white = maxValue;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // Integer types invert against their fixed full scale, float against the white point.
        const double full = KXPixelTraits<T>::kIsFloat ? white : KXFullScale<T>();
        // Alpha is left alone. Integer samples cannot exceed full, so 200 becomes 55 in 8 bits
        // without a clamp; a float sample above the white point turns negative.
        KXForEachPixel<T>(this, [&](T* p) {
            for (int c = 0; c < 3; ++c) p[c] = (T)(full - p[c]);
        });
    });
}

// Channel 0 grows from left to right and channel 1 from bottom to top, both reaching full scale at
// the edge.
void KXImage::FillCoordinateRamp()
{
    if (!data || channels < 2 || channels > 4) return;
    // One pixel wide or high: the ramp has a single value, 0.
    const double xDen = width > 1 ? width - 1 : 1;
    const double yDen = height > 1 ? height - 1 : 1;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        using S = KXStore<T>;
        // F is a double, so the products below are not integer arithmetic and the divisions keep
        // their fractions.
        constexpr double F = KXFullScale<T>();
        QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
            // The last row of a band is inclusive. Bands share no state, as each row finds its own
            // pointer.
            for (int y = first; y <= last; ++y) {
                T* p = RowAs<T>(y);
                // Constant along a row, so computed once: in an 8-bit image 5 high, row 1 gets 255
                // x 3 / 4 = 191.25, stored as 191.
                const T g = S::RoundLow(F * (height - 1 - y) / yDen);
                for (int x = 0; x < width; ++x, p += channels) {
                    p[0] = S::RoundLow(F * x / xDen);
                    p[1] = g;
                    if (channels >= 3) p[2] = 0;
                    if (channels == 4) p[3] = (T)F;
                }
            }
        });
    });
}

void KXImage::ConvertFromFloatClipped(const KXImage* src, float lo, float hi)
{
    if (pixelType != kKXPixelU8 && pixelType != kKXPixelU16) return;
    if (!FitsFloatPlane(this, src) || src->channels != channels) return;
    const double W = src->maxValue;
    // The limits arrive as fractions of the source's white point and are compared in source units;
    // the swap below accepts them in either order.
    double a = (double)lo * W, b = (double)hi * W;
    if (a > b) {
        const double t = a;
        a = b;
        b = t;
    }
    // Rows are handled as flat runs of samples, which is why both images must have the same
    // channel count.
    const int n = width * channels;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // The range between the limits is not stretched. With W = 1, limits 0.25 and 0.75 and an
        // 8-bit target, 0.4 becomes 102, while 0.25 and below give 0 and 0.75 and above give 255.
        const double s = (std::is_same_v<T, uint8_t> ? 255.0 : (double)maxValue) / W;
        const T top = KXStore<T>::TruncLow(s);
        QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                T* d = RowAs<T>(y);
                const float* v = src->RowAs<const float>(y);
                for (int i = 0; i < n; ++i) {
                    // Written as a negation so that NaN becomes 0; with v[i] <= a it would fail
                    // both tests and end up as top.
                    if (!(v[i] > a))
                        d[i] = 0;
                    else if (v[i] < b)
                        d[i] = KXStore<T>::RoundLow(v[i] * s);
                    else
                        d[i] = top;
                }
            }
        });
    });
}
