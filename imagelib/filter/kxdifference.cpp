// Neighbourhood filters (Sobel length, clamped Laplacian) and differences of float images.
#include <algorithm>
#include <cmath>

#include "imagelib/core/kxsobel.h"
#include "imagelib/filter/kxfloatrows.h"

namespace {

// Calls f(v, a, b, count) row by row over the common size of three float images.
template <class F>
void ForFloatRows3(KXImage* img, const KXImage* a, const KXImage* b, F&& f)
{
    // All three images must hold float data; otherwise f is never called and the target keeps its
    // contents.
    if (!KXIsFloatData(img) || !KXIsFloatData(a) || !KXIsFloatData(b)) return;
    const int w = std::min({img->width, a->width, b->width});
    const int h = std::min({img->height, a->height, b->height});
    for (int y = 0; y < h && w > 0; ++y) f(img->RowAs<float>(y), a->RowAs<const float>(y), b->RowAs<const float>(y), w);
}

// The 3x3 neighbourhood of (x, y) with the edge pixels repeated; rows are read as floats one
// after the other, whatever the channel count.
inline KXWindow3<float> At(const KXImage* src, int x, int y) { return KXWindowAt<KXBorderClamp, float>(src, x, y, 1); }

}  // namespace

// Each output reads rows y - 1 to y + 1 of src after the rows above have been written here, so src
// must be a different image.
void KXImage::SobelMagnitudeFrom(const KXImage* src)
{
    if (!KXIsFloatData(this) || !KXIsFloatData(src)) return;
    const int w = std::min(width, src->width), h = std::min(height, src->height);
    for (int y = 0; y < h; ++y) {
        float* v = RowAs<float>(y);
        for (int x = 0; x < w; ++x) {
            v[x] = (float)(KXSobelLength(At(src, x, y)) * 0.17677669529664);
        }
    }
}

void KXImage::LaplacianClampedFrom(const KXImage* src)
{
    if (!KXIsFloatData(this) || !KXIsFloatData(src)) return;
    const int w = std::min(width, src->width), h = std::min(height, src->height);
    const long double srcWhite = src->maxValue, white = maxValue;
    for (int y = 0; y < h; ++y) {
        float* v = RowAs<float>(y);
        for (int x = 0; x < w; ++x) {
            const KXWindow3<float> n = At(src, x, y);
            // A flat area gives 0. At a border the repeated pixel equals the centre and cancels
            // one of its four weights. With a centre of 10 and four neighbours of 4, L is 40 - 16
            // = 24 and r becomes 12.
            const long double L = 4.0L * n.mid[n.c] - n.mid[n.l] - n.mid[n.r] - n.up[n.c] - n.down[n.c];
            // Only a centre brighter than the mean of its four neighbours leaves a response; a
            // negative or NaN L becomes 0.
            long double r = L >= 0 ? L / 2 : 0.0L;
            // Both images' maxima apply, so the smaller one is the effective ceiling.
            if (r > srcWhite) r = srcWhite;
            if (r > white) r = white;
            if (r < 0) r = 0;
            v[x] = (float)r;
        }
    }
}

void KXImage::AbsDifferenceFromValue(float x)
{
    KXForFloatRows(this, false, [&](float* v, int n) {
        for (int i = 0; i < n; ++i) v[i] = (float)std::fabs((long double)v[i] - x);
    });
}

void KXImage::SquaredDifferenceDivided(const KXImage* other, float d)
{
    KXForFloatRows2(this, other, false, [&](float* v, const float* o, int n) {
        for (int i = 0; i < n; ++i) {
            // The difference is rounded to float before it is squared, so folding the two lines
            // into one could change the last bits. For samples 5 and 2 with d = 4 the result is 9
            // / 4 = 2.25.
            const float e = (float)std::fabs((long double)v[i] - o[i]);
            v[i] = (float)((long double)e * e / d);
        }
    });
}

float KXImage::MeanAbsDifference(const KXImage* other) const
{
    float sum = 0.0f;
    long long count = 0;
    // The cast only satisfies the row helper's parameter; the lambda reads v and never writes it.
    KXForFloatRows2(const_cast<KXImage*>(this), other, false, [&](float* v, const float* o, int n) {
        // The running sum is rounded to float after each addition, so the result depends on the
        // order of the samples.
        for (int i = 0; i < n; ++i) sum = (float)((long double)sum + std::fabs((long double)v[i] - o[i]));
        count += n;
    });
    // An image without pixels has no difference.
    return count > 0 ? (float)((long double)sum / (long double)count) : 0.0f;
}

// Adds to what the image already holds, so the caller sets the starting values before the first
// call.
void KXImage::AccumulateAbsDifference(const KXImage* a, const KXImage* b)
{
    ForFloatRows3(this, a, b, [](float* v, const float* p, const float* q, int n) {
        for (int i = 0; i < n; ++i) v[i] = (float)((long double)v[i] + std::fabs((long double)p[i] - q[i]));
    });
}

void KXImage::MinAbsDifference(const KXImage* a, const KXImage* b)
{
    ForFloatRows3(this, a, b, [](float* v, const float* p, const float* q, int n) {
        for (int i = 0; i < n; ++i) {
            const long double e = std::fabs((long double)p[i] - q[i]);
            // The negated test also stores e when either side is NaN. With v = 3 and e = 4 the 3
            // stays.
            if (!(e > v[i])) v[i] = (float)e;
        }
    });
}

void KXImage::MaxAbsDifference(const KXImage* a, const KXImage* b)
{
    ForFloatRows3(this, a, b, [](float* v, const float* p, const float* q, int n) {
        for (int i = 0; i < n; ++i) {
            const long double e = std::fabs((long double)p[i] - q[i]);
            // As in the minimum, a NaN on either side lets e through; with v = 3 and e = 4 the 4
            // is stored.
            if (!(v[i] > e)) v[i] = (float)e;
        }
    });
}

void KXImage::DifferenceByMode(const KXImage* other, int mode)
{
    // An unknown mode leaves the image untouched.
    if (mode < 0 || mode > 2) return;
    KXForFloatRows2(this, other, false, [&](float* v, const float* o, int n) {
        for (int i = 0; i < n; ++i) {
            if (mode == 0) {
                const float r = (float)((long double)v[i] - o[i]);
                v[i] = r < 0 ? 0.0f : r;
            } else if (mode == 1) {
                v[i] = (float)std::fabs((long double)v[i] - o[i]);
            } else if (v[i] != o[i]) {
                // Mode 2 keeps a sample only where both images agree exactly; NaN equals nothing,
                // so it becomes 0.
                v[i] = 0.0f;
            }
        }
    });
}

// Two walks are needed: the weight depends on the mean over all shared samples, which must be
// measured before any is overwritten.
void KXImage::BlendByMeanDifference(const KXImage* other)
{
    long double S = 0;
    long long count = 0;
    KXForFloatRows2(this, other, false, [&](float* v, const float* o, int n) {
        for (int i = 0; i < n; ++i) S += std::fabs((long double)v[i] - o[i]);
        count += n;
    });
    if (count == 0) return;
    // The mean difference as a fraction of maxValue: a mean of 51 with a maximum of 255 gives 0.2,
    // and samples 100 and 50 then blend to 50 + 0.8 * 50 = 90. The more the images differ, the
    // closer the result moves to the other one.
    const long double a = (float)(S / count / maxValue);
    KXForFloatRows2(this, other, false, [&](float* v, const float* o, int n) {
        for (int i = 0; i < n; ++i) v[i] = (float)(o[i] + (1 - a) * ((long double)v[i] - o[i]));
    });
}
