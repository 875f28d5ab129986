#pragma once
// The one-walk form of a renormalising blur over both directions, for kxconvolve.cpp: it builds
// on the row pass and the column outputs of kxconvolve_pass.h.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <type_traits>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmem.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnmp_blocks.h"
#include "imagelib/core/qnprogress_mp.h"
#include "imagelib/filter/kxconvolve_pass.h"

namespace kxconvolve {

// Both passes of a renormalising blur in one walk of the image, so that the image is read and
// written once instead of twice (across cores, memory bandwidth bounds the two-pass walk). The rows
// are walked in blocks (bands of blocks, so that a slow core hands its last blocks to the others);
// each band keeps the row-pass results of the 2n+1 rows around its output row in a ring and sums
// its column outputs from there. A block's rows within n of another block are read by both, while
// the block writing them replaces them in the image: they are row-passed once, by whichever block
// needs one first, into `side`, where the other finds them.
struct FusedBuffers {
    double* rings = nullptr;
    std::size_t slotDoubles = 0;  // a ring, then (for integer pixels) the row-pass result of one row
    std::size_t tempAt = 0;
    std::size_t pointersAt = 0;  // the ring's row of each slot, then the taps of an output row
    const int* sideIndex = nullptr;  // per row: its place in `side`, or -1
    unsigned char* side = nullptr;
    std::atomic<unsigned char>* sideState = nullptr;  // per place in `side`
    std::size_t rowBytes = 0;
};

enum : unsigned char { kSideToDo, kSideBusy, kSideDone };

// Blocks of the one-walk blur: about eight per band; one block on a single band, where no row is
// shared and the side store is not needed.
inline int FusedBlockRows(int H, int bands)
{
    return bands > 1 ? QNMP_BlockRows(H, bands, 4) : std::max(H, 1);
}

// Float rows are summed as the row pass stored them (the sums widen each sample as they read it),
// in the ring or where the side store holds them; integer rows are widened into the ring once.
template <class T>
using FusedRingType = std::conditional_t<std::is_same<T, float>::value, float, double>;

template <class T>
std::size_t FusedRingBytes(int ringRows, std::size_t rowSamples)
{
    return (std::size_t)ringRows * rowSamples * sizeof(FusedRingType<T>);
}

template <class T>
void RunFusedPasses(const Pass& rowPs, const Pass& colPs, const Buffers& b, const FusedBuffers& fb,
                    const QNMP_BandBlocks& part, QNIdleAndProgressClass* progress)
{
    using Ring = FusedRingType<T>;
    constexpr bool kDirect = std::is_same<Ring, T>::value;
    constexpr int kRule = kKXEdgeRenormalise;
    KXImage& img = *rowPs.img;
    const int H = img.height, n = colPs.n, taps = 2 * n + 1;
    const int R = std::min(taps, H);
    const int K = img.width * img.channels;
    // The row-pass result of a shared row: made here if no block has started it, else awaited.
    auto sideRow = [&](int r, const Slot& sl) -> const T* {
        const int i = fb.sideIndex ? fb.sideIndex[r] : -1;
        if (i < 0) return nullptr;
        T* row = reinterpret_cast<T*>(fb.side + (std::size_t)i * fb.rowBytes);
        std::atomic<unsigned char>& state = fb.sideState[i];
        unsigned char s = state.load(std::memory_order_acquire);
        if (s == kSideToDo && state.compare_exchange_strong(s, kSideBusy, std::memory_order_acquire)) {
            FilterRow<T, kRule>(rowPs, sl, img.RowAs<T>(r), row);
            state.store(kSideDone, std::memory_order_release);
            return row;
        }
        // A row takes microseconds; but the thread making it may have lost its processor (a host
        // running more threads than it has processors), so a long wait gives the processor up.
        for (int spins = 0; state.load(std::memory_order_acquire) != kSideDone; ++spins) {
            if (spins < 4096)
                QNMP_CPURelax();
            else
                std::this_thread::yield();
        }
        return row;
    };
    // What each band carries from one block to the next: the ring's rows (`rowAt`, by ring slot)
    // run up to `next` - 1 when its next block starts at `end` + 1.
    struct BandState {
        int next = -1;
        int end = -2;
        long long done = 0;
        QNMP_BandReport report;
    };
    const QNMP_PerBand<BandState, 8> states(part.bands);
    KXScratch<KXExponentSpan> spanStore((std::size_t)part.bands * R);  // per band, of its ring's rows
    std::atomic<int> abortFlag{0};
    const long long perRow = (long long)K * (taps + 2LL * rowPs.n + 1);
    const long long bandWork = perRow * ((H + part.bands - 1) / part.bands);
    QNMP_ParallelBandBlocks(part, [&](int chunk, bool mainBand, int first, int last) {
        const Slot sl = b.At(chunk);
        BandState& st = states[chunk];
        Ring* ring = reinterpret_cast<Ring*>(fb.rings + (std::size_t)chunk * fb.slotDoubles);
        T* temp = reinterpret_cast<T*>(fb.rings + (std::size_t)chunk * fb.slotDoubles + fb.tempAt);
        QNIldeAndProgressMPInterruptible* report = st.report.Get(progress, mainBand, &abortFlag);
        const Ring** rowAt = reinterpret_cast<const Ring**>(fb.rings + (std::size_t)chunk * fb.slotDoubles + fb.pointersAt);
        const Ring** tap = rowAt + R;
        KXExponentSpan* spans = spanStore.get() + (std::size_t)chunk * R;
        WalkPolls polls;
        if (progress) {
            polls.band = report;
            polls.total = bandWork;
            polls.done = st.done;
        }
        int next = first == st.end + 1 ? st.next : std::max(first - n, 0);  // the next row to bring in
        for (int y = first; y <= last; ++y) {
            for (; next <= y + n && next < H; ++next) {
                Ring* own = ring + (std::size_t)(next % R) * K;
                const T* src = sideRow(next, sl);
                if constexpr (kDirect) {
                    if (!src) {
                        FilterRow<T, kRule>(rowPs, sl, img.RowAs<T>(next), own);
                        src = own;
                    }
                    rowAt[next % R] = src;
                    spans[next % R] = LineSpan(src, (std::size_t)K);
                } else {
                    if (!src) {
                        FilterRow<T, kRule>(rowPs, sl, img.RowAs<T>(next), temp);
                        src = temp;
                    }
                    for (int k = 0; k < K; ++k) own[k] = (double)(float)src[k];
                    rowAt[next % R] = own;
                    spans[next % R] = LineSpan(src, (std::size_t)K);
                }
            }
            int m = 0;
            long double den = 0;
            KXExponentSpan span;
            for (int t = 0; t < taps; ++t) {
                const int p = y - n + t;
                if (p < 0 || p >= H) continue;
                span.Add(spans[p % R]);
                tap[m] = rowAt[p % R];
                sl.wt[m] = colPs.w[t];
                den += colPs.w[t];
                ++m;
            }
            ColumnOutputs(colPs, sl, tap, m, den, y >= n && y < H - n, K, img.RowAs<T>(y), span);
            polls.Add(perRow);
        }
        st.next = next;
        st.end = last;
        st.done = polls.done;
    });
}

}  // namespace kxconvolve
