#pragma once
// Free functions beside the blurs.
#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmem.h"

// Border rule of one pass of KXImage::BlurBinomial5Edges.
enum KXEdgeMode : int {
    kKXEdgeMirror = 2,       // reflect about the end sample (which is not repeated)
    kKXEdgeRenormalise = 3,  // leave outside taps out and divide by the weights inside
    kKXEdgeWrap = 4,         // the line is periodic
};

// The normalised kernel KXImage::BlurGaussian(radius) convolves `img` with: fills 2n+1 weights
// and returns n, the half-width (capped to what the image can use); -1 when the radius blurs
// nothing.
int KXGaussianKernel(const KXImage* img, float radius, KXScratch<float>& weights);

// Six neighbouring outputs of a pass of the separable convolution, as the passes compute them
// before any renormalising: out[j] = sum over k < taps of w[k] * tap[k][i + j], in extended
// precision in tap order, over sources widened to double (exactly), not rounded. The sources are
// floats, given as they are or already widened.
void KXConvolveSixWide(const float* w, const double* const* tap, int taps, int i, long double* out);
void KXConvolveSixWide(const float* w, const float* const* tap, int taps, int i, long double* out);

// A weight widened to double, twice: the run below forms two products at a time.
struct alignas(16) KXTapPair {
    double w[2];
};
// `groups` runs of six outputs at once, the fastest form of the same sums: out[j] for j in
// [0, 6 * groups) is the sum over k < taps of w[k] * tap[k][i0 + j] in extended precision in tap
// order, rounded to float, where every source is a float widened to double (exactly). `scratch`
// holds 12 * taps doubles on a 16-byte boundary.
void KXConvolveSixRun(const KXTapPair* w, const double* const* tap, int taps, int i0, int groups, float* out,
                      double* scratch);
void KXConvolveSixRun(const KXTapPair* w, const float* const* tap, int taps, int i0, int groups, float* out,
                      double* scratch);

// What the sources of some sums can be: every one a multiple of 2^lo (the grain) and below
// 2^(hi + 1) in magnitude; empty (lo > hi) when every source is zero. An infinity or NaN counts
// with an exponent of 2^20, past every finite one: beside a finite nonzero source it makes a span
// no kernel accepts; sources that are all zeros, infinities and NaNs make a span of 23, which a
// kernel may accept: the double sums then give the same infinities and NaNs as the extended ones.
struct KXExponentSpan {
    int lo = 1 << 20;
    int hi = -(1 << 20);
    void Add(const KXExponentSpan& o)
    {
        lo = o.lo < lo ? o.lo : lo;
        hi = o.hi > hi ? o.hi : hi;
    }
};
KXExponentSpan KXSampleSpan(const float* p, std::size_t count);
// The span of every value of an integer pixel type (0 .. 2^bits - 1).
inline KXExponentSpan KXIntegerSpan(int bits) { return KXExponentSpan{0, bits - 1}; }
// The widest span (hi - lo) of sources whose sums with these weights, in tap order, are exact in
// double at every step, and so equal to the extended-precision sums; -1 for none.
int KXExactSpread(const float* w, int taps);
inline bool KXSumsExactInDouble(const KXExponentSpan& s, int spread) { return s.hi - s.lo <= spread; }
// out[j] for j in [0, count): the sums of KXConvolveSixRun, in double in tap order from +0, for
// sources whose span the kernel's exact spread admits (otherwise the results may differ).
void KXConvolveRunDouble(const KXTapPair* w, const double* const* tap, int taps, int i0, int count, float* out);
void KXConvolveRunDouble(const KXTapPair* w, const float* const* tap, int taps, int i0, int count, float* out);

// One output of a renormalising pass of the separable convolution, as the passes compute it:
// taps t = 0..2n at positions o - n + t of a line of length L, read through at(p). An output at
// least n from both ends is the sum of every tap's product; one nearer an end is the sum of the
// taps inside the line divided by the sum of their weights. Sums are extended precision in tap
// order; the result is rounded to float.
template <class At>
inline float KXRenormalisedOutput(const float* w, int n, int o, int L, At&& at)
{
    if (o >= n && o < L - n) {
        long double acc = 0;
        for (int t = 0; t <= 2 * n; ++t) acc += (long double)w[t] * at(o - n + t);
        return (float)acc;
    }
    long double num = 0, den = 0;
    for (int t = 0; t <= 2 * n; ++t) {
        const int p = o - n + t;
        if (p < 0 || p >= L) continue;
        num += (long double)w[t] * at(p);
        den += w[t];
    }
    return (float)(num / den);
}
