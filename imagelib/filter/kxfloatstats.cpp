// Means and ranges of float images (optionally weighted by an 8-bit mask), border fills,
// clearing outside a rectangle and packing three 8-bit planes into a colour image.
#include <algorithm>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/filter/kxfloatrows.h"

namespace {

// Mask weights: byte m weighs m / 255, whatever the mask's white point.
struct MaskWeights {
    float w[256];
    MaskWeights()
    {
        for (int m = 0; m < 256; ++m) w[m] = (float)m / 255.0f;
    }
};
// Filled once at program start, then only read by MeanFloat and MinMaxFloat.
const MaskWeights kMaskWeights;

// A mask usable with an image: 8-bit and at least as large (its first channel is read).
bool MaskCovers(const KXImage* mask, const KXImage* img)
{
    // A larger mask is allowed; its top left part is used, pixel for pixel without scaling.
    return mask->data && mask->pixelType == kKXPixelU8 && mask->width >= img->width && mask->height >= img->height;
}

}  // namespace

// Refusals come back as negative numbers: -1 for an unsuitable image without a mask, -2 for an
// unsuitable image or mask when one is given, -3 for no pixels. An image with negative values can
// have a true mean equal to one of these.
long double KXImage::MeanFloat(const KXImage* mask) const
{
    if (mask && !KXIsMonoFloat(this)) return -2.0L;
    if (!mask && !KXIsMonoFloat(this)) return -1.0L;
    // Widening to long long first keeps the product from overflowing int.
    if ((long long)width * height < 1) return -3.0L;
    if (!mask) {
        long double sum = 0;
        for (int y = 0; y < height; ++y) {
            const float* v = RowAs<const float>(y);
            // Averages each row and then the row means. All rows have the same width, so this
            // equals the overall mean, while the running sum stays smaller.
            long double row = 0;
            for (int x = 0; x < width; ++x) row += v[x];
            sum += row / width;
        }
        return sum / height;
    }
    if (!MaskCovers(mask, this)) return -2.0L;
    long double S = 0, T = 0;
    for (int y = 0; y < height; ++y) {
        const float* v = RowAs<const float>(y);
        const uint8_t* m = mask->Row(y);
        for (int x = 0; x < width; ++x) {
            // Stepping by the mask's channel count reads its first channel.
            const float w = kMaskWeights.w[m[(std::size_t)x * mask->channels]];
            S += (long double)w * v[x];
            T += w;
        }
    }
    // Dividing by the summed weights gives a true weighted mean: 100 under mask 255 and 40 under
    // mask 51 give 108 / 1.2 = 90. An all-zero mask returns S, which is 0 for finite pixels,
    // instead of 0 / 0.
    return T > 0 ? S / T : S;
}

// Differs from MeanFloat(nullptr) only in refusing an unsuitable image with -2 rather than -1.
long double KXImage::MeanFloatStrict() const { return KXIsMonoFloat(this) ? MeanFloat(nullptr) : -2.0L; }

void KXImage::MinMaxFloat(const KXImage* mask, float* min, float* max) const
{
    // min and max are read as well as written: the caller must set them beforehand, and the call
    // only widens the range. This lets one range be gathered over several images; a refusal leaves
    // both untouched.
    if (!KXIsMonoFloat(this) || (long long)width * height < 1 || !min || !max) return;
    if (mask && !MaskCovers(mask, this)) return;
    for (int y = 0; y < height; ++y) {
        const float* v = RowAs<const float>(y);
        const uint8_t* m = mask ? mask->Row(y) : nullptr;
        for (int x = 0; x < width; ++x) {
            // The mask scales values instead of leaving pixels out: 200 under mask 51 counts as
            // 40, and a finite value under mask 0 counts as 0, which can pull the minimum down to
            // 0.
            const float g = m ? (float)((long double)kMaskWeights.w[m[(std::size_t)x * mask->channels]] * v[x]) : v[x];
            if (*min > g) *min = g;
            if (g > *max) *max = g;
        }
    }
}

void KXImage::FillBorder(float x)
{
    if (!data || width < 1 || height < 1) return;
    const int C = channels;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        T value;
        if constexpr (KXPixelTraits<T>::kIsFloat)
            value = x;
        else if constexpr (sizeof(T) == 1)
            value = KXLow8(KXTruncInt32(x));
        else
            value = KXLow16(KXTruncInt32(x));
        // Every channel of the border pixels.
        auto fillPixel = [&](T* row, int px) { std::fill(row + (std::size_t)px * C, row + (std::size_t)(px + 1) * C, value); };
        for (int y = 0; y < height; ++y) {
            T* row = RowAs<T>(y);
            // The first and last rows are filled whole, the others only at their two ends. In an
            // image one pixel wide both ends are the same pixel.
            if (y == 0 || y == height - 1) {
                std::fill(row, row + (std::size_t)width * C, value);
            } else {
                fillPixel(row, 0);
                fillPixel(row, width - 1);
            }
        }
    });
}

void KXImage::ClearBorder() { FillBorder(0.0f); }

void KXImage::ClearOutsideRect(float x0, float y0, float x1, float y1, unsigned char opaqueInside)
{
    if (channels != 4 || !data) return;
    // Corners may come in any order; the row and column tests below rely on x0 <= x1 and y0 <= y1.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        T alpha;
        if constexpr (KXPixelTraits<T>::kIsFloat)
            alpha = maxValue;
        else if constexpr (sizeof(T) == 1)
            alpha = KXCastU8(maxValue);
        else
            alpha = KXCastU16(maxValue);
        KXForRows(height, true, [&](int y) {
            T* p = RowAs<T>(y);
            // The edges belong to the rectangle: y0 = 2 and y1 = 5 keep rows 2 to 5, while y0 =
            // 2.5 starts at row 3.
            const bool rowOut = y < y0 || y > y1;
            for (int x = 0; x < width; ++x, p += 4) {
                // Outside pixels lose colour and alpha alike. Inside, colour is never touched, and
                // alpha becomes full only when opaqueInside is set.
                if (rowOut || x < x0 || x > x1)
                    p[0] = p[1] = p[2] = p[3] = 0;
                else if (opaqueInside)
                    p[3] = alpha;
            }
        });
    });
}

void KXImage::InterleaveRGB(const KXImage* r, const KXImage* g, const KXImage* b)
{
    // This image: 4-channel 8-bit; the planes: 8-bit (first channel read); the common size.
    if (!data || channels != 4 || pixelType != kKXPixelU8) return;
    const KXImage* planes[3] = {r, g, b};
    int w = width, h = height;
    for (const KXImage* p : planes) {
        // All planes are checked before the first write, so one unusable plane leaves the image
        // unchanged.
        if (!p || !p->data || p->pixelType != kKXPixelU8) return;
        w = std::min(w, p->width);
        h = std::min(h, p->height);
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* d = Row(y);
        for (int k = 0; k < 3; ++k) {
            const uint8_t* s = planes[k]->Row(y);
            // The planes go to channels 0, 1 and 2 in argument order; channel 3 keeps its old
            // value. Each plane is stepped by its own channel count, so they may differ in layout.
            for (int x = 0; x < w; ++x) d[(std::size_t)x * 4 + k] = s[(std::size_t)x * planes[k]->channels];
        }
    }
}
