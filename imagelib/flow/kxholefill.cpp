// The hole fill of KXImage::FillHoles over all channels at once: shared weights, a streamed
// reduction, in-place levels, and the blurs of levels 0 and 1 computed only where they are used.
#include "imagelib/flow/kxholefill.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "imagelib/core/kxfloat4.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/filter/kxblur.h"
#include "imagelib/filter/kxresample.h"
#include "imagelib/flow/kxsinglechannelfill.h"

namespace {

const float kPullRadius = 5.0f;
const int kBinomialHalfWidth = 2;

// Floats widened to doubles (exactly), two at a time.
inline void Widen(const float* s, double* d, std::size_t n)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const __m128 f = _mm_loadu_ps(s + i);
        _mm_storeu_pd(d + i, _mm_cvtps_pd(f));
        _mm_storeu_pd(d + i + 2, _mm_cvtps_pd(_mm_movehl_ps(f, f)));
    }
#endif
    for (; i < n; ++i) d[i] = s[i];
}

// The weights of a pass as the run kernel takes them, on a 16-byte boundary whatever the
// allocator's alignment.
class TapPairs {
public:
    TapPairs(const float* w, int taps) : block((std::size_t)taps + 1)
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(block.get());
        pairs = reinterpret_cast<KXTapPair*>((a + 15) / 16 * 16);
        for (int k = 0; k < taps; ++k) pairs[k].w[0] = pairs[k].w[1] = (double)w[k];
    }
    const KXTapPair* get() const { return pairs; }

private:
    KXScratch<KXTapPair> block;
    KXTapPair* pairs;
};

// Level sizes of the pyramid: each side halved, never below 2, up to the first 2 x 2 level
// (the sizes of KXSingleChannelFill). Returns that level's number.
int LevelSizes(int w, int h, int* ws, int* hs)
{
    int L = 0;
    ws[0] = w;
    hs[0] = h;
    do {
        w = w / 2 > 2 ? w / 2 : 2;
        h = h / 2 > 2 ? h / 2 : 2;
        ++L;
        ws[L] = w;
        hs[L] = h;
    } while (w != 2 || h != 2);
    return L;
}

// 1 where the mask's first channel is not 0: the pixels to fill.
void MarkMissing(const KXImage* mask, uint8_t* out)
{
    const int w = mask->width, step = mask->channels;
    QNMP_ParallelRows(mask->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            uint8_t* o = out + (std::size_t)y * (std::size_t)w;
            KXWithPixelType(mask->pixelType, [&](auto tag) {
                using M = typename decltype(tag)::type;
                const M* m = mask->RowAs<M>(y);
                for (int x = 0; x < w; ++x) o[x] = m[(std::size_t)x * step] != (M)0 ? 1 : 0;
            });
        }
    });
}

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

volatile float gKnownWeight = 1.0f;

// KXFillLerp on four channels at once, lane by lane the same arithmetic.
inline KXFloat4 FillLerp4(KXFloat4 s00, KXFloat4 s10, KXFloat4 s01, KXFloat4 s11, KXFloat4 tx, KXFloat4 ty)
{
    const KXFloat4 top = s00 + tx * (s10 - s00), bottom = s01 + tx * (s11 - s01);
    return top + ty * (bottom - top);
}

// A pixel stored into the image's type: integers rounded and clamped, floats as they are.
template <class T>
inline T StoreFilled(float v)
{
    if constexpr (KXPixelTraits<T>::kIsFloat)
        return v;
    else if constexpr (sizeof(T) == 1)
        return (T)KXRoundClampU8(v);
    else
        return (T)KXRoundClampU16(v);
}

// A run of pixels stored into the image's type; 8-bit components four at a time, each rounded
// and clamped in double precision as KXRoundClampU8 does (a NaN to 0).
template <class T>
inline void StoreFilledRun(const float* v, int count, T* o)
{
    int j = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(T) == 1) {
        const __m128d half = _mm_set1_pd(0.5), zero = _mm_setzero_pd(), top = _mm_set1_pd(255.0);
        for (; j + 4 <= count; j += 4) {
            const __m128 f = _mm_loadu_ps(v + j);
            // max(x, 0) gives its second operand, 0, for a NaN; then the clamp to 255
            const __m128d lo = _mm_min_pd(_mm_max_pd(_mm_add_pd(_mm_cvtps_pd(f), half), zero), top);
            const __m128d hi = _mm_min_pd(_mm_max_pd(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(f, f)), half), zero), top);
            const __m128i n = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
            const __m128i b = _mm_packus_epi16(_mm_packs_epi32(n, n), _mm_setzero_si128());
            const int32_t bytes = _mm_cvtsi128_si32(b);
            std::memcpy(o + j, &bytes, 4);
        }
    }
#endif
    for (; j < count; ++j) o[j] = StoreFilled<T>(v[j]);
}

// Floats of one 64-byte cache line: every per-band slot starts on a line of its own, so that
// bands never write into a line another band uses.
const std::size_t kLineFloats = 16;

inline std::size_t Lines(std::size_t floats) { return (floats + kLineFloats - 1) / kLineFloats * kLineFloats; }

inline float* AlignedToLine(float* p)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p), line = kLineFloats * sizeof(float);
    return reinterpret_cast<float*>((a + line - 1) / line * line);
}

// Where the band slots of a pass go (`floats` in all, from a cache-line boundary): the caller's
// scratch when it holds them, else a block `own` allocates.
inline float* SlotsIn(float* scratch, std::size_t scratchFloats, std::size_t floats, KXScratch<float>& own)
{
    if (floats + kLineFloats > scratchFloats) {
        own.Allocate(floats + kLineFloats);
        scratch = own.get();
    }
    return AlignedToLine(scratch);
}

// One band's slot of the level-0 fill: a ring of 2 nCol + 1 row-pass lines and one source
// line (the width of `channels` side by side, in doubles), the hole counts of the columns, the
// tap pointers, the sums of a run and the run kernel's scratch, each part on lines of its own,
// and one line of slack.
struct Level0Slot {
    Level0Slot(int w, int c, int nRow, int nCol)
    {
        rows = 2 * nCol + 1;
        taps = (std::size_t)(2 * std::max(nRow, nCol) + 1);
        lineDoubles = (std::size_t)w * (std::size_t)c;
        ringFloats = Lines(2 * lineDoubles * (std::size_t)(rows + 1));
        countFloats = Lines((std::size_t)w / sizeof(float) + 1);
        tapFloats = Lines(taps * sizeof(const double*) / sizeof(float));
        sumFloats = Lines(lineDoubles + 6);
        runFloats = Lines(24 * taps);
        floats = ringFloats + countFloats + tapFloats + sumFloats + runFloats + kLineFloats;
    }
    int rows;
    std::size_t taps, lineDoubles, ringFloats, countFloats, tapFloats, sumFloats, runFloats, floats;
};

// The level-0 scratch of `bands` bands; the Gaussian's half-width is that of its radius, capped
// to the longer side (KXGaussianKernel), and each pass caps it to its own line.
std::size_t Level0ScratchFloats(int w, int h, int c, int bands)
{
    const int n = std::min((int)kPullRadius, std::max(w, h));
    return Level0Slot(w, c, std::min(n, w), std::min(n, h)).floats * (std::size_t)std::max(1, bands) + kLineFloats;
}

const int kReduceRing = 2 * kBinomialHalfWidth + 2;  // row-pass lines of the two rows a row reads

// One band's slot of a reduction: the ring and the loaded line of samples (floats for whole
// numbers, else doubles), two blurred lines and the row pass's sums (floats), and the run
// kernel's scratch, each on whole cache lines, and one line of slack.
struct ReduceSlot {
    ReduceSlot(int w1, int C, std::size_t sampleBytes)
    {
        const std::size_t components = (std::size_t)w1 * (std::size_t)(C + 1);
        sampleFloats = Lines(components * sampleBytes / sizeof(float));
        blurFloats = Lines(components);
        floats = sampleFloats * (std::size_t)(kReduceRing + 1) + blurFloats * 3 + Lines(24 * 5) + kLineFloats;
    }
    std::size_t sampleFloats, blurFloats, floats;
};

// The reductions' slots: the widest level is level 0, with the most bands.
std::size_t ReduceScratchFloats(int w, int h, int c)
{
    return ReduceSlot(w, c, sizeof(double)).floats * (std::size_t)std::max(1, QNMP_ThreadCount(std::max(2, h / 2))) +
           kLineFloats;
}

}  // namespace

KXHoleFill::~KXHoleFill() { Free(); }

void KXHoleFill::Free()
{
    for (int k = 0; k < kMaxLevels; ++k) {
        delete value[k];
        delete weight[k];
        value[k] = weight[k] = nullptr;
    }
    FreeMemory(block.release());
    FreeMemory(missing.release());
    scratch = nullptr;
    scratchFloats = 0;
    width = height = channels = topLevel = 0;
}

void KXHoleFill::Prepare(int w, int h, int c)
{
    const std::size_t level0 = Level0ScratchFloats(w, h, c, QNMP_ThreadCount(h));
    if (w == width && h == height && c == channels && value[1] && level0 <= scratchFloats) return;
    Free();
    int ws[kMaxLevels], hs[kMaxLevels];
    const int L = LevelSizes(w, h, ws, hs);
    // the reductions' slots, later the level-0 fill's
    const std::size_t scratch = std::max(ReduceScratchFloats(w, h, c), level0);
    std::size_t total = scratch;
    for (int k = 1; k <= L; ++k)
        total += Lines((std::size_t)ws[k] * hs[k] * c) + Lines((std::size_t)ws[k] * hs[k]);
    block.Allocate(total + kLineFloats);
    float* p = AlignedToLine(block.get());
    for (int k = 1; k <= L; ++k) {
        value[k] = QN_NEW KXImage(p, ws[k], hs[k], c, kKXPixelFloat, 0);
        p += Lines((std::size_t)ws[k] * hs[k] * c);
        weight[k] = QN_NEW KXImage(p, ws[k], hs[k], 1, kKXPixelFloat, 0);
        p += Lines((std::size_t)ws[k] * hs[k]);
    }
    this->scratch = p;
    scratchFloats = scratch;
    width = w;
    height = h;
    channels = c;
    topLevel = L;
}

namespace {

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
            Load&& load)
{
    const int w2 = value->width, h2 = value->height, C1 = C + 1;
    const float rx = KXResampleRatio(w1, w2), ry = KXResampleRatio(h1, h2);
    KXScratch<KXResamplePos> columns((std::size_t)w2);
    for (int x = 0; x < w2; ++x) columns[x] = KXResamplePosition(rx, x, w1);
    const ReduceSlot slot(w1, C, sizeof(S));
    const int bands = std::max(1, QNMP_ThreadCount(h2));
    KXScratch<float> own;
    float* slots = SlotsIn(scratch, scratchFloats, slot.floats * (std::size_t)bands, own);
    QNMP_ParallelRows(h2, [&](int chunk, bool, int ya, int yb) {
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

// Corner-aligned bilinear reads of level 1 at level-0 pixels, as KXFillUpsample computes them.
struct Upsampler {
    Upsampler(const KXImage* src, int w, int h) : src(src), C(src->channels), rx(KXFillUpsampleRatio(src->width, w)),
                                                    ry(KXFillUpsampleRatio(src->height, h))
    {
    }
    KXFillAxis Column(int x) const { return KXFillUpsampleAxis((float)x * rx, src->width); }
    KXFillAxis Row(int y) const { return KXFillUpsampleAxis((float)y * ry, src->height); }
    float At(const KXFillAxis& ax, const KXFillAxis& ay, int c) const
    {
        const float* r0 = src->RowAs<float>(ay.i0);
        const float* r1 = src->RowAs<float>(ay.i1);
        return KXFillLerp(r0[ax.i0 * C + c], r0[ax.i1 * C + c], r1[ax.i0 * C + c], r1[ax.i1 * C + c], ax.t, ay.t);
    }
    const KXImage* src;
    int C;
    float rx, ry;
};

// value = value / weight where the weight is not 0, every channel; elsewhere the level above
// read through `up`, or 0 at the top (no `up`).
void Normalise(KXImage* value, const KXImage* weight, const Upsampler* up)
{
    const int C = value->channels;
    QNMP_ParallelRows(value->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* v = value->RowAs<float>(y);
            const float* w = weight->RowAs<float>(y);
            const KXFillAxis ay = up ? up->Row(y) : KXFillAxis{0, 0, 0.0f};
            for (int x = 0; x < value->width; ++x, v += C) {
                if (w[x] != 0.0f) {
                    if (C == 4) {
                        KXStore4(v, KXLoad4(v) / KXSplat4(w[x]));
                    } else {
                        for (int c = 0; c < C; ++c) v[c] = v[c] / w[x];
                    }
                } else if (up) {
                    const KXFillAxis ax = up->Column(x);
                    if (C == 4) {  // the four channels at once, lane by lane the same arithmetic
                        const float* r0 = up->src->RowAs<float>(ay.i0);
                        const float* r1 = up->src->RowAs<float>(ay.i1);
                        const KXFloat4 s00 = KXLoad4(r0 + ax.i0 * 4), s10 = KXLoad4(r0 + ax.i1 * 4);
                        const KXFloat4 s01 = KXLoad4(r1 + ax.i0 * 4), s11 = KXLoad4(r1 + ax.i1 * 4);
                        KXStore4(v, FillLerp4(s00, s10, s01, s11, KXSplat4(ax.t), KXSplat4(ay.t)));
                    } else {
                        for (int c = 0; c < C; ++c) v[c] = up->At(ax, ay, c);
                    }
                } else {
                    for (int c = 0; c < C; ++c) v[c] = 0.0f;
                }
            }
        }
    });
}

// The first x from `x` up to L with wanted[x] not 0 (L if none), zero bytes eight at a time.
inline int NextWanted(const uint8_t* wanted, int x, int L)
{
    for (; x + 8 <= L; x += 8) {
        uint64_t u;
        std::memcpy(&u, wanted + x, 8);
        if (u) break;
    }
    while (x < L && !wanted[x]) ++x;
    return x;
}

// The wanted outputs of one line of a pass of L pixels of C components side by side, by runs
// of wanted pixels (wanted[x] not 0): every six neighbouring components that lie in
// [groupLo, groupHi) (tap[k] + i reads tap k of component i) are summed by one KXConvolveSixRun
// over the run, the run's last few by a six ending at the run's end, or, for a run shorter
// than six, a six starting at it (its extra outputs are dropped: they read defined samples
// that may not be the level's); single(i) only where no six fits. An output's value does not
// depend on the six it is summed in. store(i, values, count) takes outputs i to i + count - 1;
// `sums` holds L C + 6 floats.
template <class Single, class Store>
void PassRuns(const KXTapPair* w, const double* const* tap, int taps, int L, int C, int groupLo, int groupHi,
              float* sums, double* scratch, const uint8_t* wanted, Single&& single, Store&& store)
{
    for (int x = NextWanted(wanted, 0, L); x < L; x = NextWanted(wanted, x, L)) {
        int last = x;
        while (last < L && wanted[last]) ++last;
        const int start = x * C, end = last * C;
        x = last;
        for (int i = start; i < end;) {
            const int groups = i >= groupLo ? (std::min(end, groupHi) - i) / 6 : 0;
            if (groups > 0) {
                KXConvolveSixRun(w, tap, taps, i, groups, sums, scratch);
                store(i, sums, 6 * groups);
                i += 6 * groups;
                continue;
            }
            // a six ending at the run's end (overlapping outputs already stored), or, for a
            // run shorter than six, one starting at i
            int g = std::min(i, end - 6);
            if (g < start) g = i;
            if (g >= groupLo && g + 6 <= groupHi) {
                KXConvolveSixRun(w, tap, taps, g, 1, sums, scratch);
                store(i, sums + (i - g), std::min(6 - (i - g), end - i));
                break;
            }
            const float one = single(i);
            store(i, &one, 1);
            ++i;
        }
    }
}

// Level 1 blurred where level 0 reads it, in place: level 0 reads level 1 only through the
// bilinear footprints of its holes, so only those pixels take the column pass, and the row pass
// runs only where such a pixel is within the column pass's reach. Each output is computed as
// the whole blur computes it; the other pixels keep their unblurred values, which nothing reads.
// `need` (a byte per pixel of level 1) marks the footprints. The row pass works a row at a
// time from a copy of the row; the column pass splits the columns into bands, each walking
// down the rows with a ring of the rows its outputs still read.
void BlurLevel1ForHoles(KXImage* v1, uint8_t* need, const KXImage* miss, int W, int H, float* scratch,
                        std::size_t scratchFloats)
{
    const int W1 = v1->width, H1 = v1->height, C = v1->channels;
    KXScratch<float> kernel;
    const int n = KXGaussianKernel(v1, kPullRadius, kernel);
    if (n < 0) return;
    const int nRow = std::min(n, W1), nCol = std::min(n, H1), R = 2 * nCol + 1;
    const float* wRow = kernel.get() + (n - nRow);
    const float* wCol = kernel.get() + (n - nCol);
    const Upsampler up(v1, W, H);
    KXScratch<KXFillAxis> columns((std::size_t)W);
    for (int x = 0; x < W; ++x) columns[x] = up.Column(x);
    const std::size_t plane = (std::size_t)W1;

    QNMP_ParallelRows(H1, [&](int, bool, int a, int b) {
        std::memset(need + (std::size_t)a * plane, 0, (std::size_t)(b - a + 1) * plane);
        for (int y = 0; y < H; ++y) {
            const KXFillAxis ay = up.Row(y);
            const bool in0 = ay.i0 >= a && ay.i0 <= b, in1 = ay.i1 >= a && ay.i1 <= b;
            if (!in0 && !in1) continue;
            const uint8_t* m = miss->RowAs<uint8_t>(y);
            uint8_t* n0 = need + (std::size_t)ay.i0 * plane;
            uint8_t* n1 = need + (std::size_t)ay.i1 * plane;
            for (int x = NextWanted(m, 0, W); x < W; x = NextWanted(m, x + 1, W)) {
                const KXFillAxis& ax = columns[x];
                if (in0) n0[ax.i0] = n0[ax.i1] = 1;
                if (in1) n1[ax.i0] = n1[ax.i1] = 1;
            }
        }
    });

    const TapPairs pairs(kernel.get(), 2 * n + 1);
    const KXTapPair* pRow = pairs.get() + (n - nRow);
    const KXTapPair* pCol = pairs.get() + (n - nCol);
    const std::size_t runFloats = Lines(24 * (std::size_t)std::max(2 * nRow + 1, R));

    // the row pass: a copy of the row in doubles, the columns wanted, the taps, the sums of a run
    // and the run kernel's scratch
    const std::size_t rowLine = Lines(2 * plane * C), rowWanted = Lines(plane / sizeof(float) + 1),
                      rowTaps = Lines((std::size_t)(2 * nRow + 1) * sizeof(const double*) / sizeof(float)),
                      rowSums = Lines(plane * C + 6);
    const std::size_t rowSlot = rowLine + rowWanted + rowTaps + rowSums + runFloats + kLineFloats;
    const int rowBands = std::max(1, QNMP_ThreadCount(H1));
    // the column pass: a ring of R rows of a band's components (doubles), the taps, the sums of
    // a run and the run kernel's scratch
    const int colBands = std::max(1, QNMP_ThreadCount(W1));
    const std::size_t widest = (std::size_t)(W1 / colBands + W1 % colBands) * C;
    const std::size_t colStride = Lines(2 * widest),
                      colTaps = Lines((std::size_t)R * sizeof(const double*) / sizeof(float)),
                      colSums = Lines(widest + 6);
    const std::size_t colSlot = colStride * (std::size_t)R + colTaps + colSums + runFloats + kLineFloats;
    KXScratch<float> own;
    float* slots = SlotsIn(scratch, scratchFloats, std::max(rowSlot * rowBands, colSlot * colBands), own);

    QNMP_ParallelRows(H1, [&](int chunk, bool, int a, int b) {
        float* base = slots + (std::size_t)chunk * rowSlot;
        double* line = reinterpret_cast<double*>(base);
        uint8_t* wanted = reinterpret_cast<uint8_t*>(base + rowLine);
        const double** tap = reinterpret_cast<const double**>(base + rowLine + rowWanted);
        float* sums = base + rowLine + rowWanted + rowTaps;
        double* run = reinterpret_cast<double*>(sums + rowSums);
        for (int y = a; y <= b; ++y) {
            std::memset(wanted, 0, plane);
            for (int q = std::max(0, y - nCol); q <= std::min(H1 - 1, y + nCol); ++q) {
                const uint8_t* nq = need + (std::size_t)q * plane;
                std::size_t x = 0;
                for (; x + 8 <= plane; x += 8) {  // eight bytes at a time
                    uint64_t u, v;
                    std::memcpy(&u, wanted + x, 8);
                    std::memcpy(&v, nq + x, 8);
                    u |= v;
                    std::memcpy(wanted + x, &u, 8);
                }
                for (; x < plane; ++x) wanted[x] |= nq[x];
            }
            if (!std::memchr(wanted, 1, plane)) continue;
            float* row = v1->RowAs<float>(y);
            Widen(row, line, plane * C);
            for (int t = 0; t < 2 * nRow + 1; ++t) tap[t] = line + (t - nRow) * C;
            PassRuns(
                pRow, tap, 2 * nRow + 1, W1, C, nRow * C, (W1 - nRow) * C, sums, run, wanted,
                [&](int i) {
                    const int c = i % C;
                    return KXRenormalisedOutput(wRow, nRow, i / C, W1, [&](int p) { return line[p * C + c]; });
                },
                [&](int i, const float* v, int count) { std::memcpy(row + i, v, sizeof(float) * (std::size_t)count); });
        }
    });

    QNMP_ParallelRows(W1, [&](int chunk, bool, int x0, int x1) {
        const std::size_t k0 = (std::size_t)x0 * C, tw = (std::size_t)(x1 - x0 + 1) * C;
        float* base = slots + (std::size_t)chunk * colSlot;
        double* ring = reinterpret_cast<double*>(base);
        const double** tap = reinterpret_cast<const double**>(base + colStride * (std::size_t)R);
        float* sums = base + colStride * (std::size_t)R + colTaps;
        double* run = reinterpret_cast<double*>(sums + colSums);
        auto ringRow = [&](int q) { return ring + (std::size_t)(q % R) * (colStride / 2); };
        int loaded = 0;
        for (int y = 0; y < H1; ++y) {
            for (; loaded <= y + nCol && loaded < H1; ++loaded) {
                Widen(v1->RowAs<float>(loaded) + k0, ringRow(loaded), tw);
            }
            const uint8_t* nd = need + (std::size_t)y * plane;
            if (!std::memchr(nd + x0, 1, (std::size_t)(x1 - x0 + 1))) continue;
            float* out = v1->RowAs<float>(y) + k0;
            const bool interior = y >= nCol && y < H1 - nCol;
            for (int t = 0; t < R; ++t) tap[t] = interior ? ringRow(y - nCol + t) : nullptr;
            PassRuns(
                pCol, tap, R, x1 - x0 + 1, C, 0, interior ? (int)tw : 0, sums, run, nd + x0,
                [&](int i) { return KXRenormalisedOutput(wCol, nCol, y, H1, [&](int p) { return ringRow(p)[i]; }); },
                [&](int i, const float* v, int count) { std::memcpy(out + i, v, sizeof(float) * (std::size_t)count); });
        }
    });
}

// Level 0. The level is level 1 upsampled, with value / weight (the known pixel itself) where
// the weight is 1, blurred, and then its known pixels restored: only the holes keep the blur.
// So the blur is computed at the holes only, from the row-pass results at the columns of the
// holes within its reach, exactly as the whole blur computes them there. Bands of rows run
// apart; each keeps the row-pass rows its holes need in a ring, channels side by side. Known
// pixels keep their bytes (value / 1 is the value for every integer and every float but a
// signalling NaN, which the fill has always returned quiet: a last pass does that for floats).
template <class T>
void FillLevel0(KXImage* img, const KXImage* miss, const KXImage* level1, float* scratch, std::size_t scratchFloats)
{
    const int W = img->width, H = img->height, C = img->channels;
    // The known weight, read where the compiler cannot see it: a division by a literal 1 may be
    // folded away, which would keep a signalling NaN that the division quiets.
    const float one = gKnownWeight;
    KXScratch<float> kernel;
    const int n = KXGaussianKernel(img, kPullRadius, kernel);
    const int nRow = std::min(n, W), nCol = std::min(n, H);
    const float* wRow = kernel.get() + (n - nRow);
    const float* wCol = kernel.get() + (n - nCol);
    const int R = 2 * nCol + 1;
    const Upsampler up(level1, W, H);
    KXScratch<KXFillAxis> columns((std::size_t)W);
    for (int x = 0; x < W; ++x) columns[x] = up.Column(x);

    const TapPairs pairs(kernel.get(), 2 * n + 1);
    const KXTapPair* pRow = pairs.get() + (n - nRow);
    const KXTapPair* pCol = pairs.get() + (n - nCol);

    const std::size_t plane = (std::size_t)W, lineDoubles = plane * (std::size_t)C;
    const Level0Slot slot(W, C, nRow, nCol);
    const int bands = std::max(1, QNMP_ThreadCount(H));
    KXScratch<float> own;
    float* slots = SlotsIn(scratch, scratchFloats, slot.floats * (std::size_t)bands, own);
    QNMP_ParallelRows(H, [&](int chunk, bool, int a, int b) {
        float* base = slots + (std::size_t)chunk * slot.floats;
        double* ring = reinterpret_cast<double*>(base);
        double* line = ring + lineDoubles * (std::size_t)R;
        // holes of the band within reach of each column (at most 2 nCol + 1 <= 11)
        uint8_t* count = reinterpret_cast<uint8_t*>(base + slot.ringFloats);
        const double** tap = reinterpret_cast<const double**>(base + slot.ringFloats + slot.countFloats);
        float* sums = base + slot.ringFloats + slot.countFloats + slot.tapFloats;
        double* run = reinterpret_cast<double*>(sums + slot.sumFloats);
        std::memset(count, 0, plane);
        // defined samples everywhere: a six may read columns of the ring no hole asked for
        std::memset(ring, 0, sizeof(double) * lineDoubles * (std::size_t)(R + 1));
        int active = 0;  // columns whose count is not 0
        auto countRow = [&](int y, int step) {
            const uint8_t* m = miss->RowAs<uint8_t>(y);
            for (int x = NextWanted(m, 0, W); x < W; x = NextWanted(m, x + 1, W)) {
                if (step > 0 && count[x]++ == 0) ++active;
                if (step < 0 && --count[x] == 0) --active;
            }
        };
        auto ringRow = [&](int p) { return ring + (std::size_t)(p % R) * lineDoubles; };
        int lo = a, hi = a - 1;  // band rows counted
        auto rowPass = [&](int yp) {
            const int newLo = std::max(a, yp - nCol), newHi = std::min(b, yp + nCol);
            for (; hi < newHi; ++hi) countRow(hi + 1, 1);
            for (; lo < newLo; ++lo) countRow(lo, -1);
            if (active == 0) return;
            const T* in = img->RowAs<T>(yp);
            const uint8_t* m = miss->RowAs<uint8_t>(yp);
            const KXFillAxis ay = up.Row(yp);
            const float* u0 = level1->RowAs<float>(ay.i0);
            const float* u1 = level1->RowAs<float>(ay.i1);
            // the source pixels [x, x1): level 1 upsampled in the holes, the image elsewhere
            auto source = [&](int x, int x1) {
                if (C == 4) {  // the four channels at once, lane by lane the same arithmetic
                    const KXFloat4 ty = KXSplat4(ay.t);
                    float f[4];
                    for (; x < x1; ++x) {
                        KXFloat4 v;
                        if (m[x]) {
                            const KXFillAxis& ax = columns[x];
                            const KXFloat4 tx = KXSplat4(ax.t);
                            const KXFloat4 s00 = KXLoad4(u0 + (std::size_t)ax.i0 * 4),
                                           s10 = KXLoad4(u0 + (std::size_t)ax.i1 * 4);
                            const KXFloat4 s01 = KXLoad4(u1 + (std::size_t)ax.i0 * 4),
                                           s11 = KXLoad4(u1 + (std::size_t)ax.i1 * 4);
                            v = FillLerp4(s00, s10, s01, s11, tx, ty);
                        } else if constexpr (KXPixelTraits<T>::kIsFloat) {
                            v = KXLoad4(in + (std::size_t)x * 4) / KXSplat4(one);
                        } else {
                            v = KXLoad4(in + (std::size_t)x * 4);
                        }
                        KXStore4(f, v);
                        Widen(f, line + (std::size_t)x * 4, 4);
                    }
                }
                for (; x < x1; ++x) {
                    if (m[x]) {
                        const KXFillAxis& ax = columns[x];
                        const float* a0 = u0 + (std::size_t)ax.i0 * C;
                        const float* a1 = u0 + (std::size_t)ax.i1 * C;
                        const float* b0 = u1 + (std::size_t)ax.i0 * C;
                        const float* b1 = u1 + (std::size_t)ax.i1 * C;
                        double* l = line + (std::size_t)x * C;
                        for (int c = 0; c < C; ++c) l[c] = KXFillLerp(a0[c], a1[c], b0[c], b1[c], ax.t, ay.t);
                    } else if constexpr (KXPixelTraits<T>::kIsFloat) {
                        for (int c = 0; c < C; ++c)
                            line[(std::size_t)x * C + c] = (float)in[(std::size_t)x * C + c] / one;
                    } else {  // a whole number divided by 1 is itself
                        for (int c = 0; c < C; ++c) line[(std::size_t)x * C + c] = (double)in[(std::size_t)x * C + c];
                    }
                }
            };
            // only the pixels within reach of a wanted column: the others are never read, or
            // read by a six whose outputs are dropped (the line holds defined samples there)
            for (int x = NextWanted(count, 0, W), built = 0; x < W;) {
                int last = x;
                while (last < W && count[last]) ++last;
                const int from = std::max(built, x - nRow), to = std::min(W, last + nRow);
                if (from < to) source(from, to);
                built = std::max(built, to);
                x = NextWanted(count, last, W);
            }
            double* out = ringRow(yp);
            for (int t = 0; t < 2 * nRow + 1; ++t) tap[t] = line + (t - nRow) * C;
            PassRuns(
                pRow, tap, 2 * nRow + 1, W, C, nRow * C, (W - nRow) * C, sums, run, count,
                [&](int i) {
                    const int c = i % C;
                    return KXRenormalisedOutput(wRow, nRow, i / C, W, [&](int p) { return line[p * C + c]; });
                },
                [&](int i, const float* v, int count) { Widen(v, out + i, (std::size_t)count); });
        };
        int next = std::max(0, a - nCol);
        for (int y = a; y <= b; ++y) {
            for (; next <= std::min(H - 1, y + nCol); ++next) rowPass(next);
            const uint8_t* m = miss->RowAs<uint8_t>(y);
            T* o = img->RowAs<T>(y);
            const bool interior = y >= nCol && y < H - nCol;
            // The column pass at this row's holes: grouped where every tap row exists.
            for (int t = 0; t < R; ++t) tap[t] = interior ? ringRow(y - nCol + t) : nullptr;
            PassRuns(
                pCol, tap, R, W, C, 0, interior ? (int)lineDoubles : 0, sums, run, m,
                [&](int i) { return KXRenormalisedOutput(wCol, nCol, y, H, [&](int p) { return ringRow(p)[i]; }); },
                [&](int i, const float* v, int count) { StoreFilledRun(v, count, o + i); });
        }
    });
    if constexpr (KXPixelTraits<T>::kIsFloat) {
        QNMP_ParallelRows(H, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                T* o = img->RowAs<T>(y);
                const uint8_t* m = miss->RowAs<uint8_t>(y);
                for (int x = 0; x < W; ++x)
                    if (!m[x])
                        for (int c = 0; c < C; ++c) o[(std::size_t)x * C + c] = o[(std::size_t)x * C + c] / one;
            }
        });
    }
}

}  // namespace

void KXHoleFill::Fill(KXImage* img, const KXImage* mask, QNIdleAndProgressClass* progress)
{
    if (!img || !mask || mask->width != img->width || mask->height != img->height) return;
    if (!img->data || !mask->data || img->width <= 0 || img->height <= 0 || img->channels < 1) return;
    auto working = [](int t) { return t == kKXPixelU8 || t == kKXPixelU16 || t == kKXPixelFloat; };
    if (!working(img->pixelType) || !working(mask->pixelType) || mask->channels != 1) return;
    Prepare(img->width, img->height, img->channels);
    QNIdleAndProgressClass P(progress);
    const int C = channels, L = topLevel;
    double total = (double)width * (double)height, done = 0.0;
    for (int d = 1; d <= L; ++d) total += (double)value[d]->width * (double)value[d]->height;

    // An 8-bit mask is its own plane of holes (any byte but 0 marks one); others are marked.
    const bool mark = mask->pixelType != kKXPixelU8;
    if (mark && !missing.get()) missing.Allocate((std::size_t)width * (std::size_t)height);
    KXImage marked(mark ? missing.get() : nullptr, width, height, 1, kKXPixelU8, 0);
    const KXImage* miss = mark ? &marked : mask;
    if (mark) MarkMissing(mask, missing.get());
    KXWithPixelType(img->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        auto load = [&](int y, auto* out) { LoadLevel0Row<T>(img, miss, y, out); };
        // whole numbers are summed exactly in single precision (see BinomialRow)
        if (!KXPixelTraits<T>::kIsFloat && width >= 5 && height >= 5)
            Reduce<float>(width, height, C, value[1], weight[1], scratch, scratchFloats, load);
        else
            Reduce<double>(width, height, C, value[1], weight[1], scratch, scratchFloats, load);
    });
    for (int k = 1; k < L; ++k) {
        const KXImage* v = value[k];
        const KXImage* w = weight[k];
        Reduce<double>(v->width, v->height, C, value[k + 1], weight[k + 1], scratch, scratchFloats,
                       [&](int y, double* out) {
                           const float* vr = v->RowAs<float>(y);
                           const float* wr = w->RowAs<float>(y);
                           for (int x = 0; x < v->width; ++x, vr += C, out += C + 1) {
                               Widen(vr, out, (std::size_t)C);
                               out[C] = wr[x];
                           }
                       });
    }
    P.Idle();

    // From the top: each level takes value / weight where it can (the top level 0 elsewhere, the
    // others the level above), is blurred and read by the level below.
    Normalise(value[L], weight[L], nullptr);
    for (int d = L; d >= 1; --d) {
        // level 1's weights are spent once it is normalised: their block marks what level 0 reads
        if (d == 1)
            BlurLevel1ForHoles(value[1], weight[1]->data, miss, width, height, scratch, scratchFloats);
        else
            value[d]->BlurGaussian(kPullRadius, 0, &P);
        P.Idle();
        if (d > 1) {
            const KXImage* above = value[d];
            const int w = value[d - 1]->width, h = value[d - 1]->height;
            const Upsampler up(above, w, h);
            Normalise(value[d - 1], weight[d - 1], &up);
        }
        done += (double)value[d]->width * (double)value[d]->height;
        P.ProgressIdle((float)(done / total));
    }
    KXWithPixelType(img->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        FillLevel0<T>(img, miss, value[1], scratch, scratchFloats);
    });
    P.ProgressIdle(1.0f);
}

void KXImage::FillHoles(const KXImage* mask, QNIdleAndProgressClass* progress)
{
    KXHoleFill fill;
    fill.Fill(this, mask, progress);
}

void KXImage::FillHoles(const KXImage* mask, QNIdleAndProgressClass* progress, KXHoleFill* workspace)
{
    if (!workspace) {
        FillHoles(mask, progress);
        return;
    }
    workspace->Fill(this, mask, progress);
}
