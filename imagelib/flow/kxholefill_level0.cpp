// The finest level of the hole fill: level 1 blurred where level 0 reads it, and level 0 filled
// at its holes, each blur computed only where it is used.
#include <algorithm>
#include <cstring>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/filter/kxblur.h"
#include "imagelib/flow/kxholefill_parts.h"

namespace kxholefill {

namespace {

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

volatile float gKnownWeight = 1.0f;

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

}  // namespace

// Level 1 blurred where level 0 reads it, in place: level 0 reads level 1 only through the
// bilinear footprints of its holes, so only those pixels take the column pass, and the row pass
// runs only where such a pixel is within the column pass's reach. Each output is computed as
// the whole blur computes it; the other pixels keep their unblurred values, which nothing reads.
// `need` (a byte per pixel of level 1) marks the footprints. The row pass works a row at a
// time from a copy of the row; the column pass splits the columns into bands, each walking
// down the rows with a ring of the rows its outputs still read.
void BlurLevel1ForHoles(KXImage* v1, uint8_t* need, const KXImage* miss, int W, int H, float* scratch,
                        std::size_t scratchFloats, QNIdleAndProgressClass* progress)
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

    PassPolls marking(progress);
    QNMP_ParallelRows(H1, [&](int, bool onCallingThread, int a, int b) {
        PassPolls::Band poll(marking, onCallingThread);
        std::memset(need + (std::size_t)a * plane, 0, (std::size_t)(b - a + 1) * plane);
        for (int y = 0; y < H; ++y) {
            poll.Row(y);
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

    PassPolls rowPolls(progress);
    QNMP_ParallelRows(H1, [&](int chunk, bool onCallingThread, int a, int b) {
        PassPolls::Band poll(rowPolls, onCallingThread);
        float* base = slots + (std::size_t)chunk * rowSlot;
        double* line = reinterpret_cast<double*>(base);
        uint8_t* wanted = reinterpret_cast<uint8_t*>(base + rowLine);
        const double** tap = reinterpret_cast<const double**>(base + rowLine + rowWanted);
        float* sums = base + rowLine + rowWanted + rowTaps;
        double* run = reinterpret_cast<double*>(sums + rowSums);
        for (int y = a; y <= b; ++y) {
            poll.Row(y - a);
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

    PassPolls columnPolls(progress);
    QNMP_ParallelRows(W1, [&](int chunk, bool onCallingThread, int x0, int x1) {
        PassPolls::Band poll(columnPolls, onCallingThread);
        const std::size_t k0 = (std::size_t)x0 * C, tw = (std::size_t)(x1 - x0 + 1) * C;
        float* base = slots + (std::size_t)chunk * colSlot;
        double* ring = reinterpret_cast<double*>(base);
        const double** tap = reinterpret_cast<const double**>(base + colStride * (std::size_t)R);
        float* sums = base + colStride * (std::size_t)R + colTaps;
        double* run = reinterpret_cast<double*>(sums + colSums);
        auto ringRow = [&](int q) { return ring + (std::size_t)(q % R) * (colStride / 2); };
        int loaded = 0;
        for (int y = 0; y < H1; ++y) {
            poll.Row(y);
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

namespace {

// Level 0. The level is level 1 upsampled, with value / weight (the known pixel itself) where
// the weight is 1, blurred, and then its known pixels restored: only the holes keep the blur.
// So the blur is computed at the holes only, from the row-pass results at the columns of the
// holes within its reach, exactly as the whole blur computes them there. Bands of rows run
// apart; each keeps the row-pass rows its holes need in a ring, channels side by side. Known
// pixels keep their bytes (value / 1 is the value for every integer and every float but a
// signalling NaN, which the fill has always returned quiet: a last pass does that for floats).
template <class T>
void FillLevel0(KXImage* img, const KXImage* miss, const KXImage* level1, float* scratch, std::size_t scratchFloats,
                QNIdleAndProgressClass* progress)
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
    PassPolls polls(progress);
    QNMP_ParallelRows(H, [&](int chunk, bool onCallingThread, int a, int b) {
        PassPolls::Band poll(polls, onCallingThread);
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
            poll.Row(y - a);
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

void FillLevel0(KXImage* img, const KXImage* miss, const KXImage* level1, float* scratch, std::size_t scratchFloats,
                QNIdleAndProgressClass* progress)
{
    KXWithPixelType(img->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        FillLevel0<T>(img, miss, level1, scratch, scratchFloats, progress);
    });
}

}  // namespace kxholefill
