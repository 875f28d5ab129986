// Histogram equalisation (the cumulative distribution of an image made linear) and histogram
// matching (an image remapped toward a reference's distribution). Bin indices are always
// clamped into the table: negative values, NaN and values beyond the white point never index
// outside it.
#include <cmath>
#include <cstring>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"

namespace {

// A zeroed table of floats from the memory layer, released on every path.
struct Bins : KXScratch<float> {
    explicit Bins(int n) : KXScratch<float>((std::size_t)n) { std::memset(get(), 0, (std::size_t)n * sizeof(float)); }
};

// The bin of a value already in bin units: truncated, and held within 0 .. last (NaN to 0).
inline int BinOf(float v, int last) { return KXClampToInt(v, 0, last); }

template <class Op>
void ForEachValue(KXImage* img, Op&& op)
{
    for (int y = 0; y < img->height; ++y) {
        float* v = img->RowAs<float>(y);
        for (int x = 0; x < img->width; ++x) op(v[x], x, y);
    }
}

void EqualizeUnmasked(KXImage* img, int n)
{
    const float W = img->maxValue;
    if (n <= 2) {
        // No bins between the pinned first and last: every value falls to the first bin, 0.
        ForEachValue(img, [](float& v, int, int) { v = 0.0f; });
        return;
    }
    Bins bin(n);
    const float s = (float)((double)(n - 2) / W);
    // Values are first held within [0, W] (a NaN passes the clamp and lands in bin 0).
    img->ClampFloat(0.0f, W);
    ForEachValue(img, [&](float& v, int, int) {
        v = (float)((double)s * v);
        bin[BinOf(v, n - 1)] += 1.0f;
    });
    const float b0 = bin[0];
    const float top = bin[n - 1];
    bin[0] = 0.0f;
    bin[n - 1] = W;
    const long double D = (long double)img->width * img->height - top;
    float c = b0;
    for (int j = 1; j <= n - 2; ++j) {
        c = (float)((long double)c + bin[j]);
        // Every pixel in the last bin leaves nothing to spread: the bins below it are full.
        float q = D > 0 ? (float)((long double)W * c / D) : W;
        bin[j] = q > W ? W : q;
    }
    ForEachValue(img, [&](float& v, int, int) { v = bin[BinOf(v, n - 1)]; });
}

void EqualizeMasked(KXImage* img, int n, const KXImage* mask)
{
    if (n < 0) n = 0;
    const int last = n + 1;
    Bins bin(n + 2);
    const float W = img->maxValue;
    const float s = (float)((double)n / W);
    float weight[256];
    for (int m = 0; m < 256; ++m) weight[m] = (float)((double)m / W);
    long double T = 0;
    // The scaled values are not stored yet: an all-zero mask leaves the image as it was.
    ForEachValue(img, [&](float& v, int x, int y) {
        const float w = weight[mask->Row(y)[x]];
        bin[BinOf((float)((double)s * v), last)] += w;
        T += w;
    });
    if (T == 0) return;
    const long double D = T - bin[0];
    bin[0] = 0.0f;
    float c = 0.0f;
    for (int j = 1; j <= last; ++j) {
        c = (float)((long double)c + bin[j]);
        // When all the weight lies in the first bin every higher bin is above all of it.
        float q = D > 0 ? (float)((long double)W * c / D) : W;
        bin[j] = q > 255.0f ? W : q;
    }
    ForEachValue(img, [&](float& v, int, int) { v = std::trunc(bin[BinOf((float)((double)s * v), last)]); });
}

// The bin of a value for matching, or -1 when it lies outside the table (NaN included).
inline int MatchBin(float c, float v, int n)
{
    const double t = (double)c * v + 0.5;
    if (!(t >= 0.0) || !(t < (double)n)) return -1;
    return (int)t;
}

void Match(KXImage* img, const KXImage* ref, int n, const KXImage* mask)
{
    if (img->pixelType != kKXPixelFloat || !img->data || n < 2) return;
    if (!ref || ref->pixelType != kKXPixelFloat || !ref->data || ref->width < img->width || ref->height < img->height)
        return;
    if (mask && (!mask->data || mask->width < img->width || mask->height < img->height)) return;

    // The reference is read as if it ran 0..255; it is scaled on the fly, never in place, so the
    // caller's image is left exactly as it was.
    const float Wr = ref->maxValue;
    float refScale = 1.0f;
    if (Wr != 255.0f) {
        const float f = 255.0f / Wr;
        if (!(std::fabs((double)f - 1.0) < 1e-6)) refScale = f;
    }
    const float c = 1.0f / (256.0f / (float)n);
    Bins Hr(n), Ht(n), L(n), M(n);
    for (int j = 0; j < n; ++j) L[j] = M[j] = (float)((double)((float)j / (float)(n - 1)) * 255.0);
    float weight[256];
    for (int m = 0; m < 256; ++m) weight[m] = mask ? (float)(m / 255.0) : 1.0f;

    for (int y = 0; y < img->height; ++y) {
        const float* v = img->RowAs<const float>(y);
        const float* r = ref->RowAs<const float>(y);
        const uint8_t* m = mask ? mask->Row(y) : nullptr;
        for (int x = 0; x < img->width; ++x) {
            const float rv = refScale == 1.0f ? r[x] : (float)((double)r[x] * refScale);
            const int it = MatchBin(c, v[x], n);
            const int ir = MatchBin(c, rv, n);
            if (it < 0 || ir < 0) return;  // a value outside the bins: this image stays unchanged
            const float w = weight[m ? m[x] : 255];
            Hr[ir] += w;
            Ht[it] += w;
        }
    }
    for (int j = 1; j < n; ++j) {
        Hr[j] = (float)((double)Hr[j] + Hr[j - 1]);
        Ht[j] = (float)((double)Ht[j] + Ht[j - 1]);
    }
    int j = 0;
    for (int k = 0; k < n; ++k) {
        if (j < n - 1) {
            while (j < n - 1 && Hr[j] <= Ht[k]) ++j;
            M[k] = j == n - 1 ? 255.0f : L[j];
        } else {
            M[k] = 255.0f;
        }
    }
    ForEachValue(img, [&](float& v, int, int) {
        const float t = (float)((double)c * v);
        const int i = BinOf(t, n - 1);
        const int i2 = i + 1 >= n ? i : i + 1;
        const float f = (float)((double)t - i);
        double out = (double)f * M[i2] + (1.0 - (double)f) * M[i];
        if (out < 0.0)
            out = 0.0;
        else if (out > 255.0)
            out = 255.0;
        v = (float)out;
    });
}

}  // namespace

void KXImage::EqualizeHistogram(int bins, const KXImage* mask)
{
    if (!mask) {
        if (pixelType != kKXPixelFloat || !data) return;
        EqualizeUnmasked(this, bins);
        return;
    }
    if (KXIncompatibleSize(this, mask) || pixelType != kKXPixelFloat) return;
    EqualizeMasked(this, bins, mask);
}

void KXImage::MatchHistogram(const KXImage* reference, int bins, const KXImage* mask)
{
    if (!mask) {
        MatchHistogramUnmasked(reference, bins);
        return;
    }
    Match(this, reference, bins, mask);
}

void KXImage::MatchHistogramUnmasked(const KXImage* reference, int bins) { Match(this, reference, bins, nullptr); }
