#pragma once
// Bands of blocks: the rows are split into bands as QNMP_ParallelRows splits them, and each band
// into blocks of a few rows. Every band walks its own blocks from the front, so that successive
// steps of a render find their rows in the same core's caches; a band that runs out takes the
// blocks still free from the back of the band with the most left, so a slow core (or a band whose
// rows cost more) no longer holds up the whole step. For work whose rows are computed
// independently: which band takes a block never changes a result, only the balance.
#include <atomic>
#include <cstdint>
#include <memory>

#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnprogress_mp.h"

// The partition of `rows` rows into `bands` bands of blocks of `blockRows` rows (the last block of
// a band may be shorter). Band b's block i covers Range(b, i).
struct QNMP_BandBlocks {
    int rows = 0;
    int bands = 1;
    int blockRows = 1;

    QNMP_BandBlocks(int rows, int bands, int blockRows)
        : rows(rows), bands(bands < 1 ? 1 : bands), blockRows(blockRows < 1 ? 1 : blockRows)
    {
    }
    void Band(int b, int* first, int* last) const { QNMP_SplitRange(bands, b, rows, first, last); }
    int Blocks(int b) const
    {
        int first, last;
        Band(b, &first, &last);
        return last < first ? 0 : (last - first) / blockRows + 1;
    }
    void Range(int b, int i, int* first, int* last) const
    {
        int bandFirst, bandLast;
        Band(b, &bandFirst, &bandLast);
        *first = bandFirst + i * blockRows;
        *last = bandLast - *first >= blockRows ? *first + blockRows - 1 : bandLast;
    }
};

// Rows per block for a step over `rows` rows in `bands` bands: about eight blocks a band, never
// fewer than `minRows` rows, so that the handing out stays rare beside the work.
inline int QNMP_BlockRows(int rows, int bands, int minRows = 4)
{
    const int per = bands > 0 ? rows / (8 * bands) : rows;
    return per < minRows ? minRows : per;
}

namespace qnmp_detail {

// One band's blocks not yet handed out: [front, back) in one word, so that its owner (from the
// front) and the bands that help it (from the back) each take one with a single exchange.
struct alignas(64) BandQueue {
    std::atomic<std::uint64_t> span{0};
};
inline std::uint64_t Pack(std::uint32_t front, std::uint32_t back) { return (std::uint64_t)front << 32 | back; }
inline std::uint32_t Front(std::uint64_t s) { return (std::uint32_t)(s >> 32); }
inline std::uint32_t Back(std::uint64_t s) { return (std::uint32_t)s; }

inline bool TakeFront(BandQueue& q, int* block)
{
    std::uint64_t s = q.span.load(std::memory_order_relaxed);
    while (Front(s) < Back(s)) {
        if (q.span.compare_exchange_weak(s, Pack(Front(s) + 1, Back(s)), std::memory_order_relaxed)) {
            *block = (int)Front(s);
            return true;
        }
    }
    return false;
}

inline bool TakeBack(BandQueue& q, int* block)
{
    std::uint64_t s = q.span.load(std::memory_order_relaxed);
    while (Front(s) < Back(s)) {
        if (q.span.compare_exchange_weak(s, Pack(Front(s), Back(s) - 1), std::memory_order_relaxed)) {
            *block = (int)Back(s) - 1;
            return true;
        }
    }
    return false;
}

}  // namespace qnmp_detail

// Runs body(chunk, mainBand, first, last) once per block of `part`, in the band `chunk` that
// took it (chunk indexes per-band scratch). A band's own blocks come in order, front to back; the
// main band always runs its first block first (its progress reports are the abort polls); once a
// block fails, no band starts another, and the error is raised again after all bands finish.
template <class Body>
void QNMP_ParallelBandBlocks(const QNMP_BandBlocks& part, Body&& body)
{
    using qnmp_detail::BandQueue;
    if (part.rows < 1) return;
    const int bands = part.bands;
    BandQueue local[8];
    std::unique_ptr<BandQueue[]> heap;
    BandQueue* queues = local;
    if (bands > 8) {
        heap.reset(new BandQueue[bands]);
        queues = heap.get();
    }
    for (int b = 0; b < bands; ++b)
        queues[b].span.store(qnmp_detail::Pack(b == 0 ? 1 : 0, (std::uint32_t)part.Blocks(b)), std::memory_order_relaxed);
    std::atomic<bool> failed{false};
    QNMP_ParallelRows(part.rows, [&](int chunk, bool mainBand, int, int) {
        auto run = [&](int band, int block) {
            int first, last;
            part.Range(band, block, &first, &last);
            try {
                body(chunk, mainBand, first, last);
            } catch (...) {
                failed.store(true, std::memory_order_relaxed);
                throw;
            }
        };
        int block;
        if (chunk == 0 && !failed.load(std::memory_order_relaxed) && part.Blocks(0) > 0) run(0, 0);
        while (!failed.load(std::memory_order_relaxed) && qnmp_detail::TakeFront(queues[chunk], &block)) run(chunk, block);
        while (!failed.load(std::memory_order_relaxed)) {
            // Help the band with the most blocks left.
            int victim = -1;
            std::uint32_t most = 0;
            for (int b = 0; b < bands; ++b) {
                const std::uint64_t s = queues[b].span.load(std::memory_order_relaxed);
                const std::uint32_t left = qnmp_detail::Back(s) > qnmp_detail::Front(s) ? qnmp_detail::Back(s) - qnmp_detail::Front(s) : 0;
                if (left > most) {
                    most = left;
                    victim = b;
                }
            }
            if (victim < 0) break;
            if (qnmp_detail::TakeBack(queues[victim], &block)) run(victim, block);
        }
    }, bands);
}

// The common case: `rows` rows in QNMP_ThreadCount(rows) bands of QNMP_BlockRows blocks.
template <class Body>
void QNMP_ParallelRowBlocks(int rows, Body&& body, int minBlockRows = 4)
{
    const int bands = QNMP_ThreadCount(rows);
    QNMP_ParallelBandBlocks(QNMP_BandBlocks(rows, bands, QNMP_BlockRows(rows, bands, minBlockRows)), body);
}

// QNMP_ParallelRowBlocks for steps that can run long on one processor: every band reports before
// each block after its first through its own QNIldeAndProgressMPInterruptible (parent `progress`,
// the fraction of the rows this band has done out of its share), so that an abort stops every band
// within a block. Blocks are at most `sliceRows` rows. Without a progress object nothing reports.
template <class Body>
void QNMP_ParallelBlocksPolled(int rows, QNIdleAndProgressClass* progress, int sliceRows, Body&& body)
{
    const int bands = QNMP_ThreadCount(rows);
    int blockRows = QNMP_BlockRows(rows, bands);
    if (sliceRows >= 1 && blockRows > sliceRows) blockRows = sliceRows;
    const QNMP_BandBlocks part(rows, bands, blockRows);
    if (!progress) {
        QNMP_ParallelBandBlocks(part, [&](int chunk, bool, int first, int last) { body(chunk, first, last); });
        return;
    }
    std::atomic<int> abortFlag{0};
    struct alignas(64) BandState {
        std::unique_ptr<QNIldeAndProgressMPInterruptible> report;
        int done = 0;
    };
    std::unique_ptr<BandState[]> state(new BandState[bands]);
    const float share = (float)rows / (float)bands;
    QNMP_ParallelBandBlocks(part, [&](int chunk, bool mainBand, int first, int last) {
        BandState& s = state[chunk];
        if (!s.report) {
            s.report.reset(new QNIldeAndProgressMPInterruptible(progress, mainBand, &abortFlag));
        } else {
            const float f = (float)s.done / share;
            s.report->ProgressIdle(f < 1.0f ? f : 1.0f);
        }
        s.done += last - first + 1;
        body(chunk, first, last);
    });
}
