// Sobel gradient of an image's first channel, unit-length vectors per pixel, and the mean over
// a 7 x 7 window. All on the calling thread; intermediate values in extended precision.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "imagelib/core/kxconvert.h"
#include "imagelib/core/kxsobel.h"

namespace {

// Stores one gradient (gx, gy) at destination pixel (x, y) by the source/destination pairing.
void StoreGradient(KXImage* dst, int x, int y, bool floatSource, float gx, float gy)
{
    uint8_t* p = dst->PixelAddress(x, y);
    // A float source keeps the raw gradient, length included. Gradient admits only float
    // destinations for it, so the two 4-byte stores fit the pixel.
    if (floatSource) {
        KXStore<float>(p, gx);
        KXStore<float>(p + 4, gy);
        return;
    }
    // For 8-bit sources only the direction is kept. Vectors of length 1e-6 or less are not
    // divided, which avoids a division by zero in flat areas.
    const long double m = std::sqrt((long double)gx * gx + (long double)gy * gy);
    float n[2] = {gx, gy};
    if (m > 1e-6L) {
        n[0] = (float)(gx / m);
        n[1] = (float)(gy / m);
    }
    for (int k = 0; k < 2; ++k) {
        // Integer destinations map -1..1 onto their full range, so a zero component becomes 0.5 *
        // 255 + 0.5 = 128 in 8 bits and 0.5 * 65535 + 0.5 = 32768 in 16 bits. Float destinations
        // store the signed value n[k] instead.
        const long double t = (n[k] + 1.0L) * 0.5L;
        if (dst->pixelType == kKXPixelFloat)
            KXStore<float>(p + 4 * k, n[k]);
        else if (dst->pixelType == kKXPixelU8)
            p[k] = KXCastU8L(t * 255 + 0.5L);
        else
            KXStore<uint16_t>(p + 2 * k, KXCastU16L(t * 65535 + 0.5L));
    }
}

// S must be the component type of src; it also selects the raw or the unit-length form in
// StoreGradient. The loops follow the source's size, so dst must be at least as large, which
// Gradient checks beforehand.
template <class S>
void SobelRows(KXImage* dst, const KXImage* src)
{
    for (int y = 0; y < src->height; ++y)
        for (int x = 0; x < src->width; ++x) {
            long double sx, sy;
            KXSobelGradientSums(KXWindowAt<KXBorderClamp, S>(src, x, y), &sx, &sy);
            StoreGradient(dst, x, y, std::is_same<S, float>::value, (float)(sx * 0.25L), (float)(sy * 0.25L));
        }
}

// Replaces the first n floats of every pixel by the vector scaled to unit length; a zero
// vector becomes `zero` (or stays when zero is null).
void NormalizeVectors(KXImage* img, int n, const float* zero)
{
    for (int y = 0; y < img->height; ++y) {
        uint8_t* row = img->Row(y);
        for (int x = 0; x < img->width; ++x) {
            // Stepping by bytesPerPixel skips channels beyond n, which therefore keep their
            // values.
            float* v = reinterpret_cast<float*>(row + (ptrdiff_t)x * img->bytesPerPixel);
            long double sum = 0;
            for (int k = 0; k < n; ++k) sum += (long double)v[k] * v[k];
            const long double len = std::sqrt(sum);
            // The test is for exactly zero, so even tiny vectors are scaled: the squares of the
            // smallest floats still fit in a long double. For example, (3, 4) has length 5 and
            // becomes (0.6, 0.8).
            if (len == 0) {
                if (zero)
                    for (int k = 0; k < n; ++k) v[k] = zero[k];
                continue;
            }
            const long double r = 1 / len;
            for (int k = 0; k < n; ++k) v[k] = (float)(v[k] * r);
        }
    }
}

}  // namespace

// Checks the type pairing, then the sizes, then the buffers, before choosing the row loop by
// source type. Both pointers must be non-null.
void KXImage::Gradient(KXImage* dst, const KXImage* src)
{
    const bool supported = (src->pixelType == kKXPixelFloat && dst->pixelType == kKXPixelFloat) ||
                           (src->pixelType == kKXPixelU8 && (dst->pixelType == kKXPixelFloat ||
                                                             dst->pixelType == kKXPixelU8 ||
                                                             dst->pixelType == kKXPixelU16));
    if (!supported) {
        fputs("Gradient for these data types not implemented!\n", stderr);
        return;
    }
    // A larger destination gets the message but is still processed: a 12 x 10 destination for a 10
    // x 10 source has its first 10 columns filled and the other two left alone.
    if (dst->width != src->width || dst->height != src->height) {
        fputs("dimensions don't match\n", stderr);
        // the work covers the source's size: a smaller destination cannot take it
        if (dst->width < src->width || dst->height < src->height) return;
    }
    if (dst->channels < 2 || !dst->data || !src->data) return;  // two components are written
    if (src->pixelType == kKXPixelFloat)
        SobelRows<float>(dst, src);
    else
        SobelRows<uint8_t>(dst, src);
}

// Zero vectors stay zero here, unlike in the three-component versions.
void KXImage::Normalize2()
{
    if (pixelType != kKXPixelFloat || channels < 2) return;
    NormalizeVectors(this, 2, nullptr);
}

// A zero vector becomes (0, 0, 1), so every pixel without NaN or infinite components ends with
// unit length up to rounding.
void KXImage::Normalize3()
{
    static const float kUp[3] = {0, 0, 1};
    if (pixelType != kKXPixelFloat || channels != 3) return;
    NormalizeVectors(this, 3, kUp);
}

// The fourth channel is neither measured nor changed.
void KXImage::Normalize3Of4()
{
    static const float kUp[3] = {0, 0, 1};
    if (pixelType != kKXPixelFloat || channels != 4) return;
    NormalizeVectors(this, 3, kUp);
}

// src must not share pixels with this image, since later windows would then read means already
// written. Channels beyond those of src are left as they are.
void KXImage::Sum55(const KXImage* src)
{
    if (!src || src->width != width || src->height != height || src->pixelType != kKXPixelFloat ||
        pixelType != kKXPixelFloat || channels < src->channels || !data || !src->data) {
        fputs("wrong matchup for KXImage::Sum55\n", stderr);
        return;
    }
    for (int c = 0; c < src->channels; ++c)
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y) {
                long double sum = 0;
                int count = 0;
                // The window reaches 3 pixels each way and is cut at the borders: 49 samples
                // inside, but only 16 in the corner of an image of at least 4 x 4.
                for (int j = y - 3; j <= y + 3; ++j)
                    for (int i = x - 3; i <= x + 3; ++i)
                        if (i >= 0 && j >= 0 && i < width && j < height) {
                            sum += reinterpret_cast<const float*>(src->PixelAddress(i, j))[c];
                            ++count;
                        }
                // Dividing by the samples actually found keeps borders from darkening. count is at
                // least 1 because the centre pixel is always inside.
                reinterpret_cast<float*>(PixelAddress(x, y))[c] = (float)(sum / count);
            }
}
