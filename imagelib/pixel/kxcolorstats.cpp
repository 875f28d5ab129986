// Colour statistics: mean colours, the mean and bounding box of one channel, and fills with an
// image's own average colour. All run on the calling thread and accumulate in double.
#include <cfloat>
#include <cmath>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/pixel/kxfillshelpers.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace
{

// The full scale statistics divide by: 255 and 65535 for integers, the white point for float.
template <class T>
double StatScale(const KXImage* img)
{
    return KXPixelTraits<T>::kIsFloat ? (double)img->maxValue : KXFullScale<T>();
}

// Rejects a zero width or height as well as missing pixels, so the pixel count the means divide by
// is at least 1.
bool HasPixels(const KXImage* img) { return img && img->data && img->width > 0 && img->height > 0; }

// Sums over a colour image: colour, alpha-weighted colour and the weight (alpha / scale).
struct ColourSums {
    // The colour sums stay in raw pixel units; dividing by scale is left to the callers.
    double colour[3] = {0, 0, 0};
    double weighted[3] = {0, 0, 0};
    double alpha = 0, weight = 0, scale = 1, pixels = 0;
};

// On false, s keeps its defaults with pixels at 0, so callers must return before dividing.
bool SumColours(const KXImage* img, ColourSums& s)
{
    // Only the three pixel types pass this test, which is why the result of KXWithPixelType is not
    // checked below, as it is in MeanColor.
    if (!KXIsColourImage(img) || !HasPixels(img)) return false;
    KXWithPixelType(img->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        s.scale = StatScale<T>(img);
        for (int y = 0; y < img->height; ++y) {
            const T* p = img->RowAs<const T>(y);
            for (int x = 0; x < img->width; ++x, p += 4) {
                // An 8-bit alpha of 51 weighs 51 / 255 = 0.2.
                const double w = p[3] / s.scale;
                for (int c = 0; c < 3; ++c) {
                    s.colour[c] += p[c];
                    s.weighted[c] += w * p[c];
                }
                s.alpha += p[3];
                s.weight += w;
            }
        }
    });
    // The cast comes before the product, so a large image cannot overflow int.
    s.pixels = (double)img->width * img->height;
    return true;
}

// Means that can be written: a zero weight sum (every alpha 0) or an unknown mode gives none,
// so that no undefined value reaches a pixel.
bool Finite3(const double* m) { return std::isfinite(m[0]) && std::isfinite(m[1]) && std::isfinite(m[2]); }

// All or nothing: if one pointer is null, none of the three is written, whereas MeanColor tests
// each pointer by itself.
void Report3(const double* m, float* r, float* g, float* b)
{
    if (r && g && b) {
        *r = (float)m[0];
        *g = (float)m[1];
        *b = (float)m[2];
    }
}

}  // namespace

void KXImage::FillMeanRGBA()
{
    ColourSums s;
    if (!SumColours(this, s)) return;
    // One divisor for both averaging and scaling: two 8-bit pixels with red 255 and 0 give 255 /
    // (2 x 255) = 0.5. The sums are complete before the fill overwrites the pixels they came from.
    const double n = s.pixels * s.scale;
    FillRGBA((float)(s.colour[0] / n), (float)(s.colour[1] / n), (float)(s.colour[2] / n), (float)(s.alpha / n));
}

// The two modes report in different units. Plain means are fractions of full scale, weighted ones
// stay in pixel units: a uniform opaque 8-bit grey of 51 gives 0.2 plain and 51 weighted. On an
// early return the outputs are untouched.
void KXImage::MeanColor(float* outR, float* outG, float* outB, float* outA, bool alphaWeighted)
{
    if (!HasPixels(this) || channels < 1 || channels > 4) return;
    // Without an alpha channel every pixel weighs 1 (an opaque image).
    const bool byAlpha = alphaWeighted && channels == 4;
    // Four slots, hence the limit of 4 channels above.
    double sum[4] = {0, 0, 0, 0}, weight = 0, scale = 1;
    const bool typed = KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        scale = StatScale<T>(this);
        for (int y = 0; y < height; ++y) {
            const T* p = RowAs<const T>(y);
            for (int x = 0; x < width; ++x, p += channels) {
                const double w = byAlpha ? p[3] / scale : 1.0;
                for (int c = 0; c < channels; ++c) sum[c] += alphaWeighted ? w * p[c] : p[c];
                weight += w;
            }
        }
    });
    if (!typed) return;
    // Channels the image lacks are reported as 0, and so is alpha in the weighted mode, whose loop
    // stops at the third channel.
    double mean[4] = {0, 0, 0, 0};
    if (alphaWeighted) {
        for (int c = 0; c < channels && c < 3; ++c) mean[c] = sum[c] / weight;
    } else {
        const double n = (double)width * height * scale;
        for (int c = 0; c < channels; ++c) mean[c] = sum[c] / n;
    }
    float* out[4] = {outR, outG, outB, outA};
    for (int c = 0; c < 4; ++c)
        if (out[c]) *out[c] = (float)mean[c];
}

void KXImage::ChannelStatistics(int c, float* outMean, float* outMinX, float* outMinY, float* outMaxX, float* outMaxY,
                                bool alphaWeighted)
{
    if (!HasPixels(this) || c < 0 || c >= channels) return;
    const bool byAlpha = alphaWeighted && channels == 4;
    double sum = 0, weight = 0, scale = 1;
    // The box starts inverted so that the first accepted pixel replaces all four bounds. If no
    // pixel is accepted, these start values are what the caller receives, so a minimum above its
    // maximum means an empty box.
    float box[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    const bool typed = KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        scale = StatScale<T>(this);
        for (int y = 0; y < height; ++y) {
            const T* p = RowAs<const T>(y);
            for (int x = 0; x < width; ++x, p += channels) {
                const double v = p[c];
                bool inBox;
                if (alphaWeighted) {
                    const double w = byAlpha ? p[3] / scale : 1.0;
                    sum += w * v;
                    weight += w;
                    // In the weighted mode the box follows alpha, not the channel's value; without
                    // an alpha channel it covers the whole image.
                    inBox = w != 0.0;
                } else {
                    sum += v;
                    // In the plain mode the box encloses the pixels whose value in this channel is
                    // above zero.
                    inBox = v > 0.0;
                }
                if (inBox) {
                    if (x < box[0]) box[0] = (float)x;
                    if (y < box[1]) box[1] = (float)y;
                    if (x > box[2]) box[2] = (float)x;
                    if (y > box[3]) box[3] = (float)y;
                }
            }
        }
    });
    if (!typed) return;
    // As in MeanColor, the weighted mean is in pixel units and the plain one a fraction of full
    // scale.
    const double mean = alphaWeighted ? sum / weight : sum / ((double)width * height * scale);
    if (outMean) *outMean = (float)mean;
    float* out[4] = {outMinX, outMinY, outMaxX, outMaxY};
    for (int k = 0; k < 4; ++k)
        if (out[k]) *out[k] = box[k];
}

void KXImage::FillAverageColor(float* outR, float* outG, float* outB, int mode)
{
    ColourSums s;
    if (!SumColours(this, s)) return;
    double mean[3];
    for (int c = 0; c < 3; ++c) {
        // Take two 8-bit pixels, red 200 with alpha 255 and red 100 with alpha 0, so the weight is
        // 1. Mode 0 gives 150 / 255 = 0.588, mode 1 gives 200 / 255 = 0.784 and mode 2 gives 300 /
        // 255 = 1.176. Mode 2 equals the weighted mean of the straight colours when the stored
        // ones are already multiplied by alpha.
        switch (mode) {
        case 0:
            mean[c] = s.colour[c] / s.pixels / s.scale;
            break;
        case 1:
            mean[c] = s.weighted[c] / s.weight / s.scale;
            break;
        case 2:
            mean[c] = s.colour[c] / s.weight / s.scale;
            break;
        default:
            return;
        }
    }
    // Tested before both the fill and the report, so a failed mean leaves pixels and outputs as
    // they were.
    if (!Finite3(mean)) return;
    // Alpha is kept; only the three colour channels become uniform.
    FillRGB((float)mean[0], (float)mean[1], (float)mean[2]);
    Report3(mean, outR, outG, outB);
}

void KXImage::FillTransparentWithAverage(float* outR, float* outG, float* outB)
{
    ColourSums s;
    if (!SumColours(this, s)) return;
    double mean[3];
    // Weighting by alpha keeps the colours stored under alpha 0, the very ones replaced below, out
    // of the average.
    for (int c = 0; c < 3; ++c) mean[c] = s.weighted[c] / s.weight / s.scale;
    if (!Finite3(mean)) return;
    Report3(mean, outR, outG, outB);
    FillRGBWhereTransparent((float)mean[0], (float)mean[1], (float)mean[2]);
}
