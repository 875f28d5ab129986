#pragma once
// The parts of a pass of the separable convolution (kxconvolve.cpp) that the one-walk blur
// (kxconvolve_fused.h) builds on too: the border rules, the stores, the bands' scratch, the row
// pass of one row, the abort polls of a walk and the outputs of one row of a column pass.
#include <algorithm>
#include <cstddef>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/filter/kxblur.h"

namespace kxconvolve {

// Maps a tap position outside the line into it; false when the tap is left out.
template <int Rule>
inline bool MapPosition(int& p, int L)
{
    if (Rule == kKXEdgeMirror) {
        if (p < 0)
            p = -p;
        else if (p >= L)
            p = 2 * (L - 1) - p;
    } else if (Rule == kKXEdgeWrap) {
        if (p < 0)
            p += L;
        else if (p >= L)
            p -= L;
    }
    return p >= 0 && p < L;
}

// Every output is rounded to float, then stored by the pixel type's rule.
template <class T>
inline void StoreRounded(T* dst, float f)
{
    if constexpr (KXPixelTraits<T>::kIsFloat)
        *dst = f;
    else if constexpr (sizeof(T) == 1)
        *dst = KXRoundLowU8(f);
    else
        *dst = KXRoundLowU16(f);
}

template <class T>
inline void StoreSample(T* dst, long double v)
{
    StoreRounded(dst, (float)v);
}

// Interior outputs are summed six at a time.
const int kGroup = 6;

// One band's scratch: the widened line (row pass) or ring (column pass), the run's products, the
// rounded outputs of a run, the column pass's weights of a row and the tap list.
struct Slot {
    double* area;
    double* products;
    float* outs;
    float* wt;
    const double** tap;
};

// Per-call buffers: each band slot owns its scratch, starting on cache lines of its own; nothing
// is allocated later. `pairs` are the kernel's weights widened for the runs.
struct Buffers {
    double* doubles = nullptr;
    const double** ptrs = nullptr;
    std::size_t slotDoubles = 0;
    std::size_t slotTaps = 0;
    std::size_t productsAt = 0;
    std::size_t outsAt = 0;  // in doubles from the slot's start; outs and weights are floats
    std::size_t weightsAt = 0;
    Slot At(int slot) const
    {
        double* d = doubles + (std::size_t)slot * slotDoubles;
        return Slot{d, d + productsAt, reinterpret_cast<float*>(d + outsAt), reinterpret_cast<float*>(d + weightsAt),
                    ptrs + (std::size_t)slot * slotTaps};
    }
};

struct Pass {
    KXImage* img;
    const float* w;         // 2n+1 weights, w[n] at the output's own position
    const KXTapPair* pairs; // the same weights widened
    int n;
    int spread = KXExactSpread(w, 2 * n + 1);  // sources of a narrower span sum exactly in double
};

// The span of a line of sources: every value an integer type can hold, or the floats' own.
template <class T>
KXExponentSpan LineSpan(const T* s, std::size_t count)
{
    if constexpr (KXPixelTraits<T>::kIsFloat)
        return KXSampleSpan(s, count);
    else
        return KXIntegerSpan(8 * (int)sizeof(T));
}

// Interior outputs [0, 6 groups): in double where that is exact for the sources' span.
template <class Src>
void InteriorRun(const Pass& ps, const Slot& sl, const Src* const* tap, int taps, int groups, const KXExponentSpan& span)
{
    if (KXSumsExactInDouble(span, ps.spread))
        KXConvolveRunDouble(ps.pairs, tap, taps, 0, kGroup * groups, sl.outs);
    else
        KXConvolveSixRun(ps.pairs, tap, taps, 0, groups, sl.outs, sl.products);
}

// The row pass of one row: the row `src` is split into one widened line per channel, then every
// output is written into `dst` (which may be `src`).
// Aligned to 64 bytes so that where its two short strided loops (the split into lines, the
// interior's stores) fall depends on this function alone: when the code before it left each
// straddling a 64-byte block, the function ran about 1.8 times slower on an AMD EPYC machine, a
// tenth more for a whole float mip-map build, with the same instructions.
template <class T, int Rule>
__attribute__((aligned(64))) void FilterRow(const Pass& ps, const Slot& sl, const T* src, T* dst)
{
    const int L = ps.img->width, C = ps.img->channels, n = ps.n, taps = 2 * n + 1;
    const float* w = ps.w;
    const int leftEnd = std::min(n, L);
    const int rightStart = std::max(L - n, leftEnd);
    const int groups = L - 2 * n >= kGroup ? (L - 2 * n) / kGroup : 0;
    const KXExponentSpan span = groups > 0 ? LineSpan(src, (std::size_t)L * C) : KXExponentSpan{};  // all channels
    {
        for (int c = 0; c < C; ++c) {
            double* xc = sl.area + (std::size_t)c * L;
            const T* s = src + c;
            for (int i = 0; i < L; ++i) xc[i] = (double)(float)s[(std::size_t)i * C];
        }
        for (int c = 0; c < C; ++c) {
            const double* xc = sl.area + (std::size_t)c * L;
            T* out = dst + c;
            auto border = [&](int o) {
                long double num = 0, den = 0;
                for (int t = 0; t < taps; ++t) {
                    int p = o - n + t;
                    if (!MapPosition<Rule>(p, L)) continue;
                    num += (long double)w[t] * xc[p];
                    den += w[t];
                }
                StoreSample(out + (std::size_t)o * C, num / den);
            };
            for (int o = 0; o < leftEnd; ++o) border(o);
            int o = n;
            if (groups > 0) {
                // Output n + j reads taps at j .. j + 2n of the line.
                for (int t = 0; t < taps; ++t) sl.tap[t] = xc + t;
                InteriorRun(ps, sl, sl.tap, taps, groups, span);
                for (int j = 0; j < kGroup * groups; ++j) StoreRounded(out + (std::size_t)(n + j) * C, sl.outs[j]);
                o += kGroup * groups;
            }
            for (; o < L - n; ++o) {
                const double* xs = xc + (o - n);
                long double acc = 0;
                for (int t = 0; t < taps; ++t) acc += (long double)w[t] * xs[t];
                StoreSample(out + (std::size_t)o * C, acc);
            }
            for (int o = rightStart; o < L; ++o) border(o);
        }
    }
}

// Reports a band's progress about every million multiply-adds of its walk (the abort polls);
// without a progress object it does nothing.
struct WalkPolls {
    QNIdleAndProgressClass* band = nullptr;
    long long total = 1;
    long long done = 0;
    long long sincePoll = 0;
    void Add(long long work)
    {
        if (!band) return;
        done += work;
        sincePoll += work;
        if (sincePoll >= (1 << 20) && done < total) {
            sincePoll = 0;
            band->ProgressIdle((float)done / (float)total);
        }
    }
};

// One output row of a column pass over `count` components: the sums of the m taps in `ptr` with
// weights sl.wt. With `interior`, every tap is inside, in kernel order (the kernel's own widened
// weights apply); otherwise the row renormalises by `den`, the weights of the taps it has, and its
// outputs, which share those taps, are summed six at a time too. The taps are floats, as they are
// or already widened to double.
template <class Src, class T>
void ColumnOutputs(const Pass& ps, const Slot& sl, const Src* const* ptr, int m, long double den, bool interior,
                   int count, T* out, const KXExponentSpan& span)
{
    const float* wt = sl.wt;
    if (interior) {
        const int groups = count / kGroup;
        InteriorRun(ps, sl, ptr, m, groups, span);
        for (int i = 0; i < kGroup * groups; ++i) StoreRounded(out + i, sl.outs[i]);
        for (int i = kGroup * groups; i < count; ++i) {
            long double acc = 0;
            for (int k = 0; k < m; ++k) acc += (long double)wt[k] * ptr[k][i];
            StoreSample(out + i, acc);
        }
        return;
    }
    int i = 0;
    for (; i + kGroup <= count; i += kGroup) {
        long double a[kGroup];
        KXConvolveSixWide(wt, ptr, m, i, a);
        for (int j = 0; j < kGroup; ++j) StoreSample(out + i + j, a[j] / den);
    }
    for (; i < count; ++i) {
        long double acc = 0;
        for (int k = 0; k < m; ++k) acc += (long double)wt[k] * ptr[k][i];
        StoreSample(out + i, acc / den);
    }
}

}  // namespace kxconvolve
