// The reductions of the hole fill: each level of the pyramid from the one below, streamed
// through a ring of row-pass lines per band.
#include <algorithm>
#include <type_traits>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/filter/kxblur.h"
#include "imagelib/filter/kxresample.h"
#include "imagelib/flow/kxholefill_parts.h"

namespace kxholefill {

namespace {

// The source rows of a level 0 band: every channel, missing pixels 0, then the weight, 1 where
// the pixel is known.
template <class T, class S>
void LoadLevel0Row(const KXImage* img, const KXImage* miss, int y, S* out)
{
    const int C = img->channels, C1 = C + 1, w = img->width;
    const T* in = img->RowAs<T>(y);
    const uint8_t* m = miss->RowAs<uint8_t>(y);
    if constexpr (std::is_same<S, float>::value) {
        if (C == 4) {  // the four channels converted at once
            for (int x = 0; x < w; ++x, in += 4, out += 5) {
                KXStore4(out, m[x] ? KXSplat4(0.0f) : KXLoad4(in));
                out[4] = m[x] ? 0.0f : 1.0f;
            }
            return;
        }
    }
    for (int x = 0; x < w; ++x, in += C, out += C1) {
        for (int c = 0; c < C; ++c) out[c] = m[x] ? 0.0f : (float)in[c];
        out[C] = m[x] ? 0.0f : 1.0f;
    }
}

// One reduction: level k + 1 (`value`, `weight`) from level k, whose rows `load(y, out)`
// delivers as channels and weight side by side. Per channel and for the weight this is the
// binomial blur of level k (renormalised at the ends) followed by the corner-aligned resize to
// the smaller size. Each band of output rows streams the rows of level k it reads through a
// ring of row-pass lines of its own, blurs the two rows each output row reads and resizes
// them: one pass over the level, in lines that stay in the cache. Bands recompute the few rows
// they share; every row's arithmetic is that of the whole level's blur.
//
// For whole numbers (level 0 of an 8-bit or 16-bit image of at least 5 x 5 pixels: values 0 to
// 65535, weights 0 or 1; float samples) the blur's sums are exact whatever their precision: a
// row sum x0 + 4 x1 + 6 x2 + 4 x3 + x4 of such values, and the column sum of those row results,
// stay below 2^24 sixteenths, so each step is exact in single precision and the product by 1/16
// too. Interior outputs are then the extended-precision sums of the blur to the bit, computed
// in single precision; outputs within two of an end (renormalised) are computed as the blur
// computes them. Other levels keep their samples in doubles, each float widened once, as the
// run kernel reads them.
const float kBinomial5[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
// The whole-number sum of five taps, four components at once and then one at a time.
inline void WholeBinomial(const float* a, const float* b, const float* c, const float* d, const float* e,
                          std::size_t lo, std::size_t hi, float* o)
{
    std::size_t i = lo;
    const KXFloat4 four = KXSplat4(4.0f), six = KXSplat4(6.0f), sixteenth = KXSplat4(0.0625f);
    for (; i + 4 <= hi; i += 4)
        KXStore4(o + i, ((((KXLoad4(a + i) + four * KXLoad4(b + i)) + six * KXLoad4(c + i)) + four * KXLoad4(d + i)) +
                         KXLoad4(e + i)) *
                            sixteenth);
    for (; i < hi; ++i) o[i] = ((((a[i] + 4.0f * b[i]) + 6.0f * c[i]) + 4.0f * d[i]) + e[i]) * 0.0625f;
}
const KXTapPair kBinomial5Pairs[5] = {
    {{0.0625, 0.0625}}, {{0.25, 0.25}}, {{0.375, 0.375}}, {{0.25, 0.25}}, {{0.0625, 0.0625}}};
// The extended-precision sums of one line of a binomial pass over `count` components, taps
// `tap[0..4]` (interior outputs only; the caller does the renormalised ones).
inline void BinomialSums(const double* const* tap, std::size_t lo, std::size_t hi, float* o, double* run)
{
    const std::size_t groups = (hi - lo) / 6;
    if (groups > 0) KXConvolveSixRun(kBinomial5Pairs, tap, 5, (int)lo, (int)groups, o + lo, run);
    for (std::size_t i = lo + 6 * groups; i < hi; ++i) {
        long double acc = 0;
        for (int t = 0; t < 5; ++t) acc += (long double)kBinomial5[t] * tap[t][i];
        o[i] = (float)acc;
    }
}

// The row pass of one line of w pixels of C1 components side by side: samples S are floats
// for whole numbers (single-precision sums), doubles otherwise (the run kernel's lines).
template <class S>
void BinomialRow(const S* s, int w, int C1, S* o, float* sums, double* run)
{
    const std::size_t c1 = (std::size_t)C1, c2 = 2 * c1;
    const std::size_t lo = w >= 5 ? c2 : 0, hi = w >= 5 ? (std::size_t)(w - 2) * c1 : 0;
    if constexpr (std::is_same<S, float>::value) {
        if (hi > lo) WholeBinomial(s - c2, s - c1, s, s + c1, s + c2, lo, hi, o);
    } else if (hi > lo) {
        const double* tap[5] = {s - c2, s - c1, s, s + c1, s + c2};
        BinomialSums(tap, lo, hi, sums, run);
        Widen(sums + lo, o + lo, hi - lo);
    }
    for (int x = 0; x < w; ++x) {
        if (x == 2 && w >= 5) x = w - 2;
        for (int k = 0; k < C1; ++k)
            o[(std::size_t)x * c1 + k] =
                KXRenormalisedOutput(kBinomial5, 2, x, w, [&](int q) { return s[(std::size_t)q * c1 + k]; });
    }
}

// The column pass at row y of a level of h rows; row(q) gives row-pass line q.
template <class S, class Row>
void BinomialColumn(int y, int h, int w, int C1, Row&& row, float* o, double* run)
{
    const std::size_t stride = (std::size_t)w * (std::size_t)C1;
    auto border = [&](std::size_t i) {
        o[i] = KXRenormalisedOutput(kBinomial5, 2, y, h, [&](int q) { return row(q)[i]; });
    };
    if (y < 2 || y >= h - 2) {
        for (std::size_t i = 0; i < stride; ++i) border(i);
        return;
    }
    const S* tap[5] = {row(y - 2), row(y - 1), row(y), row(y + 1), row(y + 2)};
    if constexpr (std::is_same<S, float>::value) {
        const std::size_t lo = 2 * (std::size_t)C1, hi = (std::size_t)(w - 2) * C1;
        WholeBinomial(tap[0], tap[1], tap[2], tap[3], tap[4], lo, hi, o);
        for (std::size_t i = 0; i < lo; ++i) border(i);
        for (std::size_t i = hi; i < stride; ++i) border(i);
    } else {
        BinomialSums(tap, 0, stride, o, run);
    }
}

// One row of the resize of a reduction: every channel into `v`, the weight into `wt`, from the
// blurred rows s0 and s1 (channels and weight side by side). `CT` is the channel count when it
// is known at compile time (0: `C` at run time); the arithmetic is the same either way.
template <int CT>
void ResizeRow(const float* s0, const float* s1, const KXResamplePos* columns, int w2, int runC, double fy, float* v,
               float* wt)
{
    const int C = CT > 0 ? CT : runC, C1 = C + 1;
    for (int x = 0; x < w2; ++x, v += C) {
        const KXResamplePos& px = columns[x];
        const float* a0 = s0 + (std::size_t)px.i0 * C1;
        const float* a1 = s0 + (std::size_t)px.i1 * C1;
        const float* b0 = s1 + (std::size_t)px.i0 * C1;
        const float* b1 = s1 + (std::size_t)px.i1 * C1;
        for (int c = 0; c < C; ++c) v[c] = (float)KXResampleLerp(a0[c], a1[c], b0[c], b1[c], px.f, fy);
        wt[x] = (float)KXResampleLerp(a0[C], a1[C], b0[C], b1[C], px.f, fy);
    }
}

// Samples S: floats where the sums are those of whole numbers, else doubles.
template <class S, class Load>
void Reduce(int w1, int h1, int C, KXImage* value, KXImage* weight, float* scratch, std::size_t scratchFloats,
            QNIdleAndProgressClass* progress, Load&& load)
{
    const int w2 = value->width, h2 = value->height, C1 = C + 1;
    const float rx = KXResampleRatio(w1, w2), ry = KXResampleRatio(h1, h2);
    KXScratch<KXResamplePos> columns((std::size_t)w2);
    for (int x = 0; x < w2; ++x) columns[x] = KXResamplePosition(rx, x, w1);
    const ReduceSlot slot(w1, C, sizeof(S));
    const int bands = std::max(1, QNMP_ThreadCount(h2));
    KXScratch<float> own;
    float* slots = SlotsIn(scratch, scratchFloats, slot.floats * (std::size_t)bands, own);
    PassPolls polls(progress);
    QNMP_ParallelRows(h2, [&](int chunk, bool onCallingThread, int ya, int yb) {
        PassPolls::Band poll(polls, onCallingThread);
        float* base = slots + (std::size_t)chunk * slot.floats;
        S* ring = reinterpret_cast<S*>(base);
        S* line = reinterpret_cast<S*>(base + slot.sampleFloats * kReduceRing);
        float* blurred = base + slot.sampleFloats * (kReduceRing + 1);  // two lines: rows of even and odd number
        float* sums = blurred + 2 * slot.blurFloats;
        double* run = reinterpret_cast<double*>(sums + slot.blurFloats);
        const std::size_t lineSamples = slot.sampleFloats * sizeof(float) / sizeof(S);
        int loaded = -1, blurredRow[2] = {-1, -1};
        auto rowPass = [&](int q) { return ring + (std::size_t)(q % kReduceRing) * lineSamples; };
        auto blurredLine = [&](int r) {
            float* o = blurred + (std::size_t)(r & 1) * slot.blurFloats;
            if (blurredRow[r & 1] == r) return o;
            const int need = std::min(h1 - 1, r + 2);
            if (loaded < r - 3) loaded = std::max(-1, r - 3);
            for (; loaded < need; ++loaded) {
                load(loaded + 1, line);
                BinomialRow(line, w1, C1, rowPass(loaded + 1), sums, run);
            }
            BinomialColumn<S>(r, h1, w1, C1, rowPass, o, run);
            blurredRow[r & 1] = r;
            return o;
        };
        for (int y = ya; y <= yb; ++y) {
            poll.Row(y - ya);
            const KXResamplePos py = KXResamplePosition(ry, y, h1);
            const float* s0 = blurredLine(py.i0);
            const float* s1 = blurredLine(py.i1);
            float* v = value->RowAs<float>(y);
            float* wt = weight->RowAs<float>(y);
            switch (C) {
            case 1: ResizeRow<1>(s0, s1, columns.get(), w2, C, py.f, v, wt); break;
            case 3: ResizeRow<3>(s0, s1, columns.get(), w2, C, py.f, v, wt); break;
            case 4: ResizeRow<4>(s0, s1, columns.get(), w2, C, py.f, v, wt); break;
            default: ResizeRow<0>(s0, s1, columns.get(), w2, C, py.f, v, wt); break;
            }
        }
    });
}

}  // namespace

void ReduceLevel0(const KXImage* img, const KXImage* miss, KXImage* value, KXImage* weight, float* scratch,
                  std::size_t scratchFloats, QNIdleAndProgressClass* progress)
{
    const int width = img->width, height = img->height, C = img->channels;
    KXWithPixelType(img->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        auto load = [&](int y, auto* out) { LoadLevel0Row<T>(img, miss, y, out); };
        // whole numbers are summed exactly in single precision (see BinomialRow)
        if (!KXPixelTraits<T>::kIsFloat && width >= 5 && height >= 5)
            Reduce<float>(width, height, C, value, weight, scratch, scratchFloats, progress, load);
        else
            Reduce<double>(width, height, C, value, weight, scratch, scratchFloats, progress, load);
    });
}

void ReduceLevel(const KXImage* v, const KXImage* w, KXImage* value, KXImage* weight, float* scratch,
                 std::size_t scratchFloats, QNIdleAndProgressClass* progress)
{
    const int C = v->channels;
    Reduce<double>(v->width, v->height, C, value, weight, scratch, scratchFloats, progress, [&](int y, double* out) {
        const float* vr = v->RowAs<float>(y);
        const float* wr = w->RowAs<float>(y);
        for (int x = 0; x < v->width; ++x, vr += C, out += C + 1) {
            Widen(vr, out, (std::size_t)C);
            out[C] = wr[x];
        }
    });
}

}  // namespace kxholefill
