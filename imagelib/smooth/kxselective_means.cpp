// Selective neighbourhood smoothing: a mean with binomial weights, a mean with equal weights and
// a median, each over the centre and the neighbours close enough to it. One rule over the 3x3
// frame per statistic and path (colour pixels of 4 floats, or 1 float per pixel).
#include <cmath>
#include <xmmintrin.h>

#include "imagelib/smooth/kxselective_frame.h"

namespace {

// Squared distance of the R, G and B of two colour pixels; alpha is not compared.
inline float SquaredRGBDistance(const float* a, const float* b)
{
    const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// One step of a bubble sort: ka and kb in ascending order, without a branch on the data; equal or
// unordered values stay in place.
inline void OrderPair(float& ka, float& kb)
{
    const float k0 = ka > kb ? kb : ka, k1 = ka > kb ? ka : kb;
    ka = k0;
    kb = k1;
}

// Number of set bits of a 9-bit set, from a table (the machine's own count may be missing).
struct BitCounts {
    unsigned char n[512];
    constexpr BitCounts() : n()
    {
        for (int i = 1; i < 512; ++i) n[i] = (unsigned char)(n[i >> 1] + (i & 1));
    }
};
constexpr BitCounts kBitCounts;

// The weighted mean of the centre and every neighbour that qualifies. Colour: a neighbour n
// qualifies when its squared RGB distance to the centre is at most t m(n); all four channels
// are averaged. 1 channel: when |n - v| <= t (1 - v / s) m(n), where s is 255 for the binomial
// mean and the image's white point for the box mean.
template <bool kBinomial>
struct SelectiveMean {
    static float Weight(int i)
    {
        static const float kBinomialWeights[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
        return kBinomial ? kBinomialWeights[i] : 1.0f;
    }

    static bool Colour(const KX3x3Block<float, 4>& b, const float m[9], float t, float* out)
    {
        const float* c = b.Centre();
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f}, weights = 0.0f;
        for (int i = 0; i < 9; ++i) {
            const float* p = b.Cell(i);
            if (i != 4 && !(SquaredRGBDistance(p, c) <= t * m[i])) continue;
            const float w = Weight(i);
            for (int k = 0; k < 4; ++k) sum[k] += w * p[k];
            weights += w;
        }
        for (int k = 0; k < 4; ++k) out[k] = sum[k] / weights;
        return true;
    }

    static bool Mono(const KX3x3Block<float, 1>& b, const float m[9], float t, float white, float* out)
    {
        const float v = *b.Centre();
        const float limit = t * (1.0f - v / (kBinomial ? 255.0f : white));
        float sum = 0.0f, weights = 0.0f;
        for (int i = 0; i < 9; ++i) {
            const float n = *b.Cell(i);
            if (i != 4 && !(std::fabs(n - v) <= limit * m[i])) continue;
            const float w = Weight(i);
            sum += w * n;
            weights += w;
        }
        *out = sum / weights;
        return true;
    }
};

// The median of the candidates. 1 channel: the centre and every neighbour with |n - v| < t m(n),
// sorted by value. Colour: each of the nine pixels whose squared RGB distance to the block's mean
// colour is at most t m(p), sorted by that distance (ties keep raster order); none leaves the
// pixel as it is. With n candidates, k = n / 2: an even n gives candidate k, an odd n above 1 the
// mean of candidates k and k + 1.
struct SelectiveMedian {
    static bool Colour(const KX3x3Block<float, 4>& b, const float m[9], float t, float* out)
    {
        // Nine fixed iterations each: unrolled, every cell's address is known.
        float mean[3] = {0.0f, 0.0f, 0.0f};
#pragma GCC unroll 9
        for (int i = 0; i < 9; ++i)
            for (int k = 0; k < 3; ++k) mean[k] += b.Cell(i)[k];
        for (int k = 0; k < 3; ++k) mean[k] /= 9.0f;

        alignas(16) float dist[9];
        unsigned in = 0;  // bit i: pixel i is a candidate
#pragma GCC unroll 9
        for (int i = 0; i < 9; ++i) {
            dist[i] = SquaredRGBDistance(b.Cell(i), mean);
            in |= (unsigned)(dist[i] <= t * m[i]) << i;
        }
        if (in == 0) return false;
        // A candidate's place in the sorted order (by distance, equal distances in raster order,
        // as a stable sort leaves them; a candidate's distance is never NaN) is the number of
        // candidates before it: those nearer, and those as near earlier in raster order.
        const int n = kBitCounts.n[in], k = n / 2;
        const __m128 lo = _mm_load_ps(dist), hi = _mm_load_ps(dist + 4);
        int at = 4, next = 4;
#pragma GCC unroll 9
        for (int i = 0; i < 9; ++i) {
            const __m128 di = _mm_set1_ps(dist[i]);
            const unsigned nearer = (unsigned)_mm_movemask_ps(_mm_cmplt_ps(lo, di)) |
                                    (unsigned)_mm_movemask_ps(_mm_cmplt_ps(hi, di)) << 4 | (unsigned)(dist[8] < dist[i]) << 8;
            const unsigned asNear = (unsigned)_mm_movemask_ps(_mm_cmpeq_ps(lo, di)) |
                                    (unsigned)_mm_movemask_ps(_mm_cmpeq_ps(hi, di)) << 4 | (unsigned)(dist[8] == dist[i]) << 8;
            const int place = kBitCounts.n[(nearer | (asNear & ((1u << i) - 1))) & in];
            const bool candidate = in >> i & 1;
            at = candidate && place == k ? i : at;
            next = candidate && place == k + 1 ? i : next;
        }
        const float* a = b.Cell(at);
        if (n == 1 || n % 2 == 0) {
            for (int c = 0; c < 4; ++c) out[c] = a[c];
        } else {
            const float* a1 = b.Cell(next);
            for (int c = 0; c < 4; ++c) out[c] = (a[c] + a1[c]) / 2.0f;
        }
        return true;
    }

    static bool Mono(const KX3x3Block<float, 1>& b, const float m[9], float t, float, float* out)
    {
        const float v = *b.Centre();
        float cand[9];
        int n = 0;
        for (int i = 0; i < 9; ++i) {
            const float x = *b.Cell(i);
            cand[n] = x;
            n += i == 4 || std::fabs(x - v) < t * m[i];
        }
        for (int pass = n - 1; pass > 0; --pass)
            for (int j = 0; j < pass; ++j) OrderPair(cand[j], cand[j + 1]);
        const int k = n / 2;
        if (n == 1)
            *out = v;
        else if (n % 2 == 0)
            *out = cand[k];
        else
            *out = (cand[k] + cand[k + 1]) / 2.0f;
        return true;
    }
};

// The frame rule of one statistic on one path; the mask gate comes first.
template <class Stat, int C>
struct SelectiveRule : KXSelectiveMaskRows {
    float t;
    float white;

    void operator()(const KX3x3Block<float, C>& b, float* out, int x)
    {
        float m[9];
        if (!Load(x, C == 4 ? kKXSelectiveColourGate : kKXSelectiveMonoGate, m)) return;
        float v[C];
        bool write;
        if constexpr (C == 4)
            write = Stat::Colour(b, m, t, v);
        else
            write = Stat::Mono(b, m, t, white, v);
        if (write)
            for (int k = 0; k < C; ++k) out[k] = v[k];
    }
};

// The band worker of a statistic: 4-channel images on the colour path, all others on the
// 1-channel path.
template <class Stat>
void SelectiveRows(int first, int last, void* argBlock)
{
    const KXSelectiveRowArgs& a = *static_cast<const KXSelectiveRowArgs*>(argBlock);
    const KXSelectiveInputs in = KXCheckSelectiveInputs(a.image, a.scratch, a.mask);
    if (!in.usable) return;
    const float t = *a.threshold, white = a.scratch->maxValue;
    if (a.image->channels == 4)
        KX3x3Band<float, 4>(a.image, a.scratch, first, last, SelectiveRule<Stat, 4>{{in.mask}, t, white});
    else
        KX3x3Band<float, 1>(a.image, a.scratch, first, last, SelectiveRule<Stat, 1>{{in.mask}, t, white});
}

template <QNMP_Worker kWorker>
void OneWorkerPasses(KXImage* image, KXImage* scratch, int passes, float tolerance, const KXImage* mask,
                     QNIdleAndProgressClass* progress)
{
    KXSelectivePasses(image, scratch, passes, tolerance, mask, progress, [](KXSelectivePass& p) { p.Step(kWorker); });
}

}  // namespace

void BinomialSelectiveMeanRows(int, bool, int first, int last, void* args)
{
    SelectiveRows<SelectiveMean<true>>(first, last, args);
}

void BoxSelectiveMeanRows(int, bool, int first, int last, void* args)
{
    SelectiveRows<SelectiveMean<false>>(first, last, args);
}

void SelectiveMedianRows(int, bool, int first, int last, void* args)
{
    SelectiveRows<SelectiveMedian>(first, last, args);
}

void BinomialSelectiveMeanPasses(KXImage* image, KXImage* scratch, int passes, float tolerance,
                                 const KXImage* mask, QNIdleAndProgressClass* progress)
{
    OneWorkerPasses<BinomialSelectiveMeanRows>(image, scratch, passes, tolerance, mask, progress);
}

void BoxSelectiveMeanPasses(KXImage* image, KXImage* scratch, int passes, float tolerance, const KXImage* mask,
                            QNIdleAndProgressClass* progress)
{
    OneWorkerPasses<BoxSelectiveMeanRows>(image, scratch, passes, tolerance, mask, progress);
}

void SelectiveMedianPasses(KXImage* image, KXImage* scratch, int passes, float tolerance, const KXImage* mask,
                           QNIdleAndProgressClass* progress)
{
    OneWorkerPasses<SelectiveMedianRows>(image, scratch, passes, tolerance, mask, progress);
}

int KXImage::SelectiveSmooth(KXImage* scratch, int kind, int passes, float tolerance, const KXImage* mask,
                             QNIdleAndProgressClass* progress)
{
    // A KXErr of a pass (6 on abort, 5 from the dispatcher) passes through unchanged.
    switch (kind) {
    case 1: BoxSelectiveMeanPasses(this, scratch, passes, tolerance, mask, progress); break;
    case 2: SelectiveMedianPasses(this, scratch, passes, tolerance, mask, progress); break;
    case 3: BinomialSelectiveMeanPasses(this, scratch, passes, tolerance, mask, progress); break;
    default: break;
    }
    return 0;
}
