// Matte choke: blur the matte and remap it above the threshold at which a straight edge would
// have moved by the amount; fractional amounts mix the two neighbouring whole ones.
#include "imagelib/filter/kxmattechoke.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "imagelib/core/qnmem.h"
#include "imagelib/filter/kxfloatrows.h"

namespace {

// The threshold of a choke step of integer radius R with fraction weight w.
float ChokeThreshold(int R, float w)
{
    const int taps = 2 * R + 1;
    KXScratch<float> k((std::size_t)taps);
    const double q = (double)R / 3.0;
    float sum = 0.0f;
    for (int j = 0; j < taps; ++j) {
        const double d = std::abs(j - R);
        k[j] = (float)std::pow(2.0, -(d * d) / (q * q));
        sum += k[j];
    }
    for (int j = 0; j < taps; ++j) k[j] = k[j] / sum;
    long double from3 = 0;
    for (int j = 3; j < taps; ++j) from3 += k[j];
    const long double from2 = from3 + k[2];
    return (float)(from3 + (long double)w * (from2 - from3));
}

}  // namespace

void KXMatteInvert(KXImage* matte)
{
    KXForFloatRows(matte, true, [&](float* v, int n) {
        for (int i = 0; i < n; ++i) {
            const float r = (float)(1.0L - v[i]);
            v[i] = r > 0.999f ? 1.0f : r;
        }
    });
}

void KXMatteChokeWhole(KXImage* matte, float s)
{
    if (!KXIsMonoFloat(matte) || !(s > 0.0f) || !std::isfinite(s)) return;
    // A step wider than the matte's longest side cannot move an edge any further.
    s = std::min(s, (float)std::max(matte->width, matte->height));
    double R = std::ceil((double)s + 1.0);
    float f = (float)(R - ((double)s + 1.0));
    if (f < 0.01f) {
        R = std::ceil((double)s + 1.01);
        f = (float)(R - ((double)s + 1.01));
    }
    const float w = 1.0f - f;
    matte->BlurGaussian((float)(R + w), 0);
    const long double T = ChokeThreshold((int)R, w);
    KXForFloatRows(matte, true, [&](float* v, int n) {
        for (int i = 0; i < n; ++i) {
            if (v[i] < T) {
                v[i] = 0.0f;
                continue;
            }
            const float r = (float)(((long double)v[i] - T) / (1.0L - T));
            v[i] = std::fabs(r - 1.0f) < 0.0001f ? 1.0f : r;
        }
    });
}

void KXImage::MatteChoke(float amount)
{
    if (!KXIsMonoFloat(this) || !std::isfinite(amount)) {
        fputs("KXMatte Choke, invalid input\n", stderr);
        return;
    }
    const bool inverted = amount < 0.0f;
    if (inverted) KXMatteInvert(this);
    // An amount beyond the image's longest side cannot move an edge any further.
    const float a = std::min(std::fabs(amount), (float)std::max(width, height));
    const float lo = std::floor(a), hi = std::ceil(a);
    if (lo == hi) {
        KXMatteChokeWhole(this, lo);
    } else {
        KXImage copy(1, width, height, 1, kKXPixelFloat, 0);
        KXImage::CopyRegion(&copy, 0, 0, this, 0, 0, width, height);
        KXMatteChokeWhole(this, lo);
        KXMatteChokeWhole(&copy, hi);
        const long double t = (float)(a - lo);
        KXForFloatRows2(this, &copy, true, [&](float* v, const float* c, int n) {
            for (int i = 0; i < n; ++i) {
                const long double r = v[i] + t * ((long double)c[i] - v[i]);
                v[i] = r >= 1 ? 1.0f : (r < 0 ? 0.0f : (float)r);
            }
        });
    }
    if (inverted) KXMatteInvert(this);
    KXForFloatRows(this, true, [&](float* v, int n) {
        for (int i = 0; i < n; ++i) {
            if (v[i] < 0.0f)
                v[i] = 0.0f;
            else if (v[i] >= 1.0f)
                v[i] = 1.0f;
        }
    });
}
