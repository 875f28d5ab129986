// The kernels of the library's blurs, built per call and handed to the separable convolution.
#include <algorithm>
#include <cmath>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/qnmem.h"
#include "imagelib/filter/kxblur.h"

namespace {

// Largest half-width an image can use: a tap farther away than the longest line never lands in
// it, and a half-width of the line length leaves every output renormalised by the taps inside.
// Keeps a huge radius from asking for an enormous kernel.
int UsableHalfWidth(const KXImage* img) { return std::max(std::max(img->width, img->height), 0); }

bool BlurRadiusUsable(float radius) { return radius >= 0.001 && std::isfinite(radius); }

// Builds 2n+1 weights from f(d), d = -n..n, normalises them by their single-precision sum and
// convolves. n is already capped to what the image can use.
template <class Weight>
void BlurWithNormalisedKernel(KXImage* img, float radius, int n, int direction, QNIdleAndProgressClass* progress,
                              Weight&& weight)
{
    const int taps = 2 * n + 1;
    KXScratch<float> w((std::size_t)taps);
    float sum = 0.0f;
    for (int i = 0; i < taps; ++i) {
        w[i] = weight(i - n);
        sum += w[i];
    }
    for (int i = 0; i < taps; ++i) w[i] = w[i] / sum;
    const bool capped = (double)n != std::trunc((double)radius);
    img->ConvolveSeparable(taps, w.get(), capped ? (float)n : radius, direction, progress);
}

int HalfWidth(const KXImage* img, double halfWidth)
{
    const int cap = UsableHalfWidth(img);
    return halfWidth >= (double)cap ? cap : (int)halfWidth;
}

}  // namespace

void KXImage::BlurBinomial5(QNIdleAndProgressClass* progress)
{
    const float k[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
    ConvolveSeparable(5, k, 2.0f, 0, progress);
}

void KXImage::BlurBinomial3()
{
    const float k[3] = {0.25f, 0.5f, 0.25f};
    ConvolveSeparable(3, k, 1.0f, 0);
}

void KXImage::BlurGaussian(float radius, int direction, QNIdleAndProgressClass* progress)
{
    if (!BlurRadiusUsable(radius)) return;
    const double q = (double)radius / 3.0;
    const float s = (float)(q * q);
    BlurWithNormalisedKernel(this, radius, HalfWidth(this, std::trunc((double)radius)), direction, progress,
                             [&](int d) { return (float)std::pow(2.0, -((double)d * (double)d) / (double)s); });
}

void KXImage::BlurCosine(float radius, int direction)
{
    if (!BlurRadiusUsable(radius)) return;
    BlurWithNormalisedKernel(this, radius, HalfWidth(this, std::trunc((double)radius)), direction, nullptr, [&](int d) {
        return (float)std::cos((double)std::abs(d) * 1.570796826795 / (double)radius);
    });
}

void KXImage::BlurBox(float radius, int direction, QNIdleAndProgressClass* progress)
{
    if (!BlurRadiusUsable(radius)) return;
    const double whole = std::ceil((double)radius);
    const int c = HalfWidth(this, whole);
    const float f = radius - (float)std::trunc(radius);
    const double sum = 2.0 * (double)radius + 1.0;
    const int taps = 2 * c + 1;
    KXScratch<float> w((std::size_t)taps);
    for (int i = 0; i < taps; ++i) w[i] = (float)(1.0 / sum);
    // The partial end weights only exist where the box was not cut down to the image.
    if (f > 0.0f && (double)c == whole) w[0] = w[taps - 1] = (float)((double)f / sum);
    ConvolveSeparable(taps, w.get(), (float)c, direction, progress);
}
