// The separable convolution behind every blur of the library: one template over the pixel type
// and the border rule. The row pass copies each row once into a line per channel; the column
// pass walks the image row by row over tiles of components, keeping a ring of the 2n+1 source rows
// it still needs, so that it never reads memory column-wise. Sums are in extended precision;
// lines and rings hold the samples widened to double (exactly) once, and interior outputs are
// summed in runs of groups of six (kxconvolve_sums.cpp). What a pass shares with the one-walk
// blur over both directions is in kxconvolve_pass.h, the one-walk blur in kxconvolve_fused.h.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <new>
#include <type_traits>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnfpmode.h"
#include "imagelib/core/qnmem.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnmp_blocks.h"
#include "imagelib/core/qnprogress_mp.h"
#include "imagelib/filter/kxblur.h"
#include "imagelib/filter/kxconvolve_fused.h"
#include "imagelib/filter/kxconvolve_pass.h"

using namespace kxconvolve;

namespace {

// The largest ring of whole rows a band keeps when both passes run in one walk (4 MB).
const std::size_t kFusedRingDoubles = (std::size_t)1 << 19;

// Components of the column pass handled together; the ring holds R rows of this many samples.
int ColumnTile(int ringRows)
{
    const int t = 16384 / (ringRows > 0 ? ringRows : 1);
    return t < 32 ? 32 : (t > 1024 ? 1024 : t);
}

// The kernel's weights widened for the runs of six. Kept out of line so that the switch of
// floating-point state around its call cannot be moved past its conversions.
__attribute__((noinline)) void WidenWeights(KXTapPair* pairs, const float* w, int taps)
{
    for (int t = 0; t < taps; ++t) pairs[t].w[0] = pairs[t].w[1] = (double)w[t];
}

// Widened under the default floating-point state, as the bands compute: under a caller's
// denormals-are-zero a subnormal weight would widen to 0 here while the border and tail outputs,
// which read the float weights in the bands, keep it; and which outputs fall in a run of six
// moves with the band split, so that the CPU count would change the result.
void WidenWeightsUnderDefaultMode(KXTapPair* pairs, const float* w, int taps)
{
    QNDefaultFPMode fpMode;
    WidenWeights(pairs, w, taps);
}

// Row pass over rows first..last, every output written straight back into its row.
template <class T, int Rule>
void FilterRows(const Pass& ps, const Slot& sl, int first, int last)
{
    for (int y = first; y <= last; ++y) {
        T* row = ps.img->RowAs<T>(y);
        FilterRow<T, Rule>(ps, sl, row, row);
    }
}

// Column pass over pixel columns first..last, tile by tile, walking down the rows. A band walks
// its whole width in tiles as wide as the ring allows (never in narrow slices: each row read is
// then long and contiguous), polling between rows.
template <class T, int Rule>
void FilterColumns(const Pass& ps, const Slot& sl, int first, int last, WalkPolls& polls)
{
    KXImage& img = *ps.img;
    const int L = img.height, C = img.channels, n = ps.n, taps = 2 * n + 1;
    const int R = std::min(taps, L);
    const int TT = ColumnTile(R);
    const int edgeRows = (Rule == kKXEdgeWrap) ? std::min(n, L) : 0;
    const int tailStart = std::max(L - n, 0);
    double* ring = sl.area;
    double* head = ring + (std::size_t)R * TT;
    double* tail = head + (std::size_t)edgeRows * TT;
    const double** ptr = sl.tap;
    float* wt = sl.wt;
    const int k1 = (last + 1) * C;
    KXScratch<KXExponentSpan> spans((std::size_t)R);  // of the rows in the ring, by ring slot
    for (int k0 = first * C; k0 < k1; k0 += TT) {
        const int tw = std::min(TT, k1 - k0);
        auto load = [&](int r, double* dst) {
            const T* s = img.RowAs<T>(r) + k0;
            for (int i = 0; i < tw; ++i) dst[i] = (double)(float)s[i];
        };
        // Wrapped taps reach rows far from the output; keep the originals of both ends.
        for (int r = 0; r < edgeRows; ++r) load(r, head + (std::size_t)r * TT);
        for (int r = tailStart; r < L && edgeRows > 0; ++r) load(r, tail + (std::size_t)(r - tailStart) * TT);
        int loaded = 0;
        for (int y = 0; y < L; ++y) {
            for (; loaded <= y + n && loaded < L; ++loaded) {
                load(loaded, ring + (std::size_t)(loaded % R) * TT);
                spans[(std::size_t)(loaded % R)] = LineSpan(img.RowAs<T>(loaded) + k0, (std::size_t)tw);
            }
            // The next row's part starts on a page of its own, where the hardware's prefetch
            // does not follow: ask for it while this row is summed.
            if (loaded < L) {
                const char* nextRow = reinterpret_cast<const char*>(img.RowAs<T>(loaded) + k0);
                for (std::size_t b = 0; b < (std::size_t)tw * sizeof(T); b += 64) __builtin_prefetch(nextRow + b);
            }
            int m = 0;
            long double den = 0;
            KXExponentSpan span;
            for (int t = 0; t < taps; ++t) {
                int p = y - n + t;
                if (!MapPosition<Rule>(p, L)) continue;
                if (p >= y - n && p <= y + n) span.Add(spans[(std::size_t)(p % R)]);
                const double* src;
                if (p < y - n)
                    src = head + (std::size_t)p * TT;
                else if (p > y + n)
                    src = tail + (std::size_t)(p - tailStart) * TT;
                else
                    src = ring + (std::size_t)(p % R) * TT;
                ptr[m] = src;
                wt[m] = ps.w[t];
                den += ps.w[t];
                ++m;
            }
            ColumnOutputs(ps, sl, ptr, m, den, y >= n && y < L - n, tw, img.RowAs<T>(y) + k0, span);
            polls.Add((long long)tw * m);
        }
    }
}

// Lines of a pass between two abort polls, when the caller gave a progress object: about a
// million multiply-adds, so that a poll comes every millisecond or two whatever the kernel.
int PollSlice(const Pass& ps, int lineLength)
{
    const long long work = (long long)lineLength * ps.img->channels * (2LL * ps.n + 1);
    return work >= (1 << 20) ? 1 : (int)((1 << 20) / (work > 0 ? work : 1));
}

// Both passes treat every line on its own, so polling between slices of a band leaves the
// result as it is.
template <class T, int Rule>
void RunRowPass(const Pass& ps, const Buffers& b, QNIdleAndProgressClass* progress)
{
    QNMP_ParallelRowsPolled(ps.img->height, progress, PollSlice(ps, ps.img->width), [&](int chunk, int first, int last) {
        FilterRows<T, Rule>(ps, b.At(chunk), first, last);
    });
}

// The column pass polls inside each band's walk, so an abort stops every band within about a
// million multiply-adds, as the sliced row pass does.
template <class T, int Rule>
void RunColumnPass(const Pass& ps, const Buffers& b, QNIdleAndProgressClass* progress)
{
    std::atomic<int> abortFlag{0};
    const long long perColumn = (long long)ps.img->channels * ps.img->height * (2LL * ps.n + 1);
    QNMP_ParallelRows(ps.img->width, [&](int chunk, bool mainBand, int first, int last) {
        QNIldeAndProgressMPInterruptible band(progress, mainBand, &abortFlag);
        WalkPolls polls;
        if (progress) {
            polls.band = &band;
            polls.total = perColumn * (last - first + 1);
        }
        FilterColumns<T, Rule>(ps, b.At(chunk), first, last, polls);
    });
}

// Calls f(std::integral_constant<int, Rule>) for a border rule; unknown rules renormalise.
template <class F>
void WithRule(int rule, F&& f)
{
    switch (rule) {
    case kKXEdgeMirror: f(std::integral_constant<int, kKXEdgeMirror>{}); break;
    case kKXEdgeWrap: f(std::integral_constant<int, kKXEdgeWrap>{}); break;
    default: f(std::integral_constant<int, kKXEdgeRenormalise>{}); break;
    }
}

// The whole convolution of one call. `n` is the kernel's half-width; with `capToLine` (the
// renormalising rule, where taps farther than the line is long can never land in it) each pass
// uses only the centre taps its line can reach, which gives the same result with bounded work.
// The cap is the line length itself, not one less, so that a capped kernel still leaves every
// output of the line renormalised.
void Convolve(KXImage* img, const float* kernel, int n, int rowRule, int colRule, bool rows, bool cols, bool capToLine,
              QNIdleAndProgressClass* progress)
{
    if (!img || !img->data || img->width < 1 || img->height < 1 || img->channels < 1) return;
    if (img->pixelType != kKXPixelU8 && img->pixelType != kKXPixelU16 && img->pixelType != kKXPixelFloat) return;
    if (!rows && !cols) return;
    const int W = img->width, H = img->height, C = img->channels;
    const int nRow = capToLine ? std::min(n, W) : n;
    const int nCol = capToLine ? std::min(n, H) : n;
    const int Rc = std::min(2 * nCol + 1, H);
    const int TT = ColumnTile(Rc);
    const std::size_t slotTaps = (std::size_t)(2 * std::max(nRow, nCol) + 1);
    const std::size_t edge = (colRule == kKXEdgeWrap) ? 2 * (std::size_t)std::min(nCol, H) * TT : 0;
    const std::size_t colDoubles = (std::size_t)Rc * TT + edge;
    const std::size_t rowDoubles = (std::size_t)C * W;
    // Bands write their tap lists, products and weights on every line: each slot part starts on
    // cache lines of its own, so that no line is shared with a neighbour band and bounced between
    // cores (the block itself is aligned by hand, as it may start anywhere).
    const std::size_t perLine = 64 / sizeof(double);
    auto lines = [](std::size_t count, std::size_t per) { return (count + per - 1) / per * per; };
    Buffers b;
    b.slotTaps = lines(slotTaps, 64 / sizeof(const double*)) + 64 / sizeof(const double*);
    b.productsAt = lines(std::max(rowDoubles, colDoubles), perLine);
    b.outsAt = b.productsAt + lines(12 * slotTaps, perLine);
    // A blur over both directions with the renormalising rule walks the image once, when a ring of
    // whole rows per band stays moderate (the result is the same either way).
    const std::size_t K = (std::size_t)W * C;
    const bool fused = rows && cols && rowRule == kKXEdgeRenormalise && colRule == kKXEdgeRenormalise &&
                       (std::size_t)Rc * K <= kFusedRingDoubles;
    const std::size_t outs = std::max((std::size_t)std::max(W, TT), fused ? K : 0);
    b.weightsAt = b.outsAt + lines((outs + 1) / 2, perLine);
    b.slotDoubles = b.weightsAt + lines((slotTaps + 1) / 2, perLine);
    const int S = std::max(QNMP_ThreadCount(W), QNMP_ThreadCount(H));
    auto aligned = [&](double* p) {
        return reinterpret_cast<double*>((reinterpret_cast<std::uintptr_t>(p) + 63) & ~(std::uintptr_t)63);
    };
    KXScratch<double> doubles((std::size_t)S * b.slotDoubles + perLine);
    KXScratch<const double*> ptrs((std::size_t)S * b.slotTaps);
    // The row pass's widened weights, then the column pass's, each on lines of its own.
    const std::size_t pairDoubles = lines(2 * slotTaps, perLine);
    KXScratch<double> pairBlock(2 * pairDoubles + perLine);
    b.doubles = aligned(doubles.get());
    b.ptrs = ptrs.get();
    KXTapPair* rowPairs = reinterpret_cast<KXTapPair*>(aligned(pairBlock.get()));
    KXTapPair* colPairs = reinterpret_cast<KXTapPair*>(aligned(pairBlock.get()) + pairDoubles);
    if (fused) {
        const Pass rowPs{img, kernel + (n - nRow), rowPairs, nRow};
        const Pass colPs{img, kernel + (n - nCol), colPairs, nCol};
        WidenWeightsUnderDefaultMode(rowPairs, rowPs.w, 2 * nRow + 1);
        WidenWeightsUnderDefaultMode(colPairs, colPs.w, 2 * nCol + 1);
        const int bands = QNMP_ThreadCount(H);
        const QNMP_BandBlocks part(H, bands, FusedBlockRows(H, bands));
        FusedBuffers fb;
        const std::size_t rowBytes = K * (std::size_t)img->bytesPerComponent;
        std::size_t ringBytes = 0;
        KXWithPixelType(img->pixelType, [&](auto tag) { ringBytes = FusedRingBytes<typename decltype(tag)::type>(Rc, K); });
        fb.tempAt = lines((ringBytes + sizeof(double) - 1) / sizeof(double), perLine);
        const bool temp = img->pixelType != kKXPixelFloat;
        fb.pointersAt = fb.tempAt + (temp ? lines((rowBytes + sizeof(double) - 1) / sizeof(double), perLine) : 0);
        fb.slotDoubles = fb.pointersAt + lines((std::size_t)(Rc + 2 * nCol + 1), perLine);
        KXScratch<double> rings((std::size_t)bands * fb.slotDoubles + perLine);
        fb.rings = aligned(rings.get());
        // The rows within n of another block.
        KXScratch<int> sideIndex;
        KXScratch<unsigned char> side;
        KXScratch<std::atomic<unsigned char>> sideState;
        if (bands > 1) {
            sideIndex.Allocate((std::size_t)H);
            for (int r = 0; r < H; ++r) sideIndex[(std::size_t)r] = -1;
            for (int band = 0; band < bands; ++band) {
                for (int i = 0, blocks = part.Blocks(band); i < blocks; ++i) {
                    int first, last;
                    part.Range(band, i, &first, &last);
                    if (first > 0)
                        for (int r = std::max(first - nCol, 0); r < std::min(first + nCol, H); ++r) sideIndex[(std::size_t)r] = 0;
                }
            }
            int count = 0;
            for (int r = 0; r < H; ++r)
                if (sideIndex[(std::size_t)r] == 0) sideIndex[(std::size_t)r] = count++;
            side.Allocate((std::size_t)count * rowBytes);
            sideState.Allocate((std::size_t)count);
            for (int i = 0; i < count; ++i) ::new (static_cast<void*>(&sideState[(std::size_t)i])) std::atomic<unsigned char>(kSideToDo);
            fb.sideIndex = sideIndex.get();
            fb.side = side.get();
            fb.sideState = sideState.get();
        }
        fb.rowBytes = rowBytes;
        KXWithPixelType(img->pixelType, [&](auto tag) {
            RunFusedPasses<typename decltype(tag)::type>(rowPs, colPs, b, fb, part, progress);
        });
        return;
    }
    KXTapPair* pairs = rowPairs;
    KXWithPixelType(img->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        if (rows) {
            const Pass ps{img, kernel + (n - nRow), pairs, nRow};
            WidenWeightsUnderDefaultMode(pairs, ps.w, 2 * nRow + 1);
            WithRule(rowRule, [&](auto rule) { RunRowPass<T, decltype(rule)::value>(ps, b, progress); });
        }
        if (cols) {
            const Pass ps{img, kernel + (n - nCol), pairs, nCol};
            WidenWeightsUnderDefaultMode(pairs, ps.w, 2 * nCol + 1);
            WithRule(colRule, [&](auto rule) { RunColumnPass<T, decltype(rule)::value>(ps, b, progress); });
        }
    });
}

}  // namespace

void KXImage::ConvolveSeparable(int taps, const float* kernel, float radius, int direction,
                                QNIdleAndProgressClass* progress)
{
    if (!(radius >= 0.001) || !std::isfinite(radius) || !kernel) return;
    const int n = KXTruncInt32(radius);
    if (n < 0 || (long long)taps != 2LL * n + 1) return;  // a kernel that does not match its radius is never read
    if (direction == 1) return;
    const bool rows = direction == 0 || direction == 2;
    const bool cols = direction != 2;
    Convolve(this, kernel, n, kKXEdgeRenormalise, kKXEdgeRenormalise, rows, cols, true, progress);
}

void KXImage::BlurBinomial5Edges(int rowEdgeMode, int columnEdgeMode)
{
    static const float kKernel[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
    Convolve(this, kKernel, 2, rowEdgeMode, columnEdgeMode, true, true, false, nullptr);
}
