#pragma once
// Bands of blocks: the rows are split into bands as QNMP_ParallelRows splits them, and each band
// into blocks of a few rows. Every band walks its own blocks from the front, so that successive
// steps of a render find their rows in the same core's caches; a band that runs out takes the
// blocks still free from the back of the band with the most left, so a slow core (or a band whose
// rows cost more) no longer holds up the whole step. For work whose rows are computed
// independently: which band takes a block never changes a result, only the balance.
#include <atomic>
#include <cstdint>
#include <new>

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

// One T per band, each on cache lines of its own (bands write theirs all the time), in memory of
// the library's allocator. Up to `Inline` bands need no allocation at all.
template <class T, int Inline = 0>
class QNMP_PerBand {
public:
    explicit QNMP_PerBand(int bands) : count(bands < 0 ? 0 : bands)
    {
        unsigned char* base = local;
        if (count > Inline) {
            heap.Allocate((std::size_t)count * kStride + 64);
            base = heap.get();
        }
        base = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(base) + 63) & ~(std::uintptr_t)63);
        first = base;
        for (int i = 0; i < count; ++i) ::new (static_cast<void*>(first + (std::size_t)i * kStride)) T();
    }
    ~QNMP_PerBand()
    {
        for (int i = 0; i < count; ++i) (*this)[i].~T();
    }
    QNMP_PerBand(const QNMP_PerBand&) = delete;
    QNMP_PerBand& operator=(const QNMP_PerBand&) = delete;
    T& operator[](int i) const { return *reinterpret_cast<T*>(first + (std::size_t)i * kStride); }

private:
    static constexpr std::size_t kStride = (sizeof(T) + 63) / 64 * 64;
    int count;
    unsigned char* first = nullptr;
    KXScratch<unsigned char> heap;
    unsigned char local[Inline > 0 ? Inline * kStride + 64 : 1];
};

// A band's progress object, made in place by the band's first block (so no allocation per step).
class QNMP_BandReport {
public:
    QNMP_BandReport() = default;
    ~QNMP_BandReport()
    {
        if (made) Get()->~QNIldeAndProgressMPInterruptible();
    }
    QNMP_BandReport(const QNMP_BandReport&) = delete;
    QNMP_BandReport& operator=(const QNMP_BandReport&) = delete;
    QNIldeAndProgressMPInterruptible* Get(QNIdleAndProgressClass* parent, bool mainBand, std::atomic<int>* abortFlag)
    {
        if (!made) {
            ::new (static_cast<void*>(storage)) QNIldeAndProgressMPInterruptible(parent, mainBand, abortFlag);
            made = true;
        }
        return Get();
    }
    bool Made() const { return made; }
    QNIldeAndProgressMPInterruptible* Get() { return reinterpret_cast<QNIldeAndProgressMPInterruptible*>(storage); }

private:
    alignas(QNIldeAndProgressMPInterruptible) unsigned char storage[sizeof(QNIldeAndProgressMPInterruptible)];
    bool made = false;
};

namespace qnmp_detail {

// One band's blocks not yet handed out: [front, back) in one word, so that its owner (from the
// front) and the bands that help it (from the back) each take one with a single exchange.
struct BandQueue {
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
    const QNMP_PerBand<BandQueue, 8> queues(bands);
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

// Blocks of a fixed `blockRows` rows, for work that varies much from row to row (body as above).
template <class Body>
void QNMP_ParallelBlocks(int rows, int blockRows, Body&& body)
{
    if (rows < 1) return;
    QNMP_ParallelBandBlocks(QNMP_BandBlocks(rows, QNMP_ThreadCount(rows), blockRows), body);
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
    struct BandState {
        QNMP_BandReport report;
        int done = 0;
    };
    const QNMP_PerBand<BandState, 8> state(bands);
    const float share = (float)rows / (float)bands;
    QNMP_ParallelBandBlocks(part, [&](int chunk, bool mainBand, int first, int last) {
        BandState& s = state[chunk];
        if (!s.report.Made()) {
            s.report.Get(progress, mainBand, &abortFlag);
        } else {
            const float f = (float)s.done / share;
            s.report.Get()->ProgressIdle(f < 1.0f ? f : 1.0f);
        }
        s.done += last - first + 1;
        body(chunk, first, last);
    });
}
