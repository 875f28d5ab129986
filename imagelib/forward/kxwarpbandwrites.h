#pragma once
// How one band of a multi-band forward warp writes the target it shares with the other bands.
// Every span is written under the lock of its target row. The running mean depends on the order
// in which fragments reach a pixel, and its bytes are those of the one-band order: on the walk by
// grid rows, band after band; on the walk by grid columns, the bands interleaved. Each band marks
// the pixels it writes with its number, and a band that reaches a pixel already written by a band
// that must not precede it (a later band; on the walk by grid columns, any other band) records a
// crossing and stops drawing: the band driver then draws the pass again as one band. Without a
// crossing every pixel has taken its fragments in the one-band order. Where no fragment crosses a
// band, as under a field without folds, the marks cost a byte per pixel and no second pass.
//
// Every band, one alone included, also polls for an abort as it writes. A triangle may cover the
// whole target (a field of huge vectors makes most do so), and the walk's own reports come only
// between grid lines: so every span is charged the width of its triangle's column range on the
// target, which no span of that triangle exceeds, and once kWarpPixelsPerPoll are charged the
// band's progress is asked again, before the span's row is locked. The triangles of an ordinary
// field are charged a pixel or two a span and add few polls.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "imagelib/core/qnprogress.h"
#include "imagelib/raster/kxscanconvert.h"

// Pixels a band writes at most between two abort polls: about a millisecond of writing.
const float kWarpPixelsPerPoll = 32768.0f;

// The span budget of one band, in pixels: charged per span, and the band's progress asked (at its
// current fraction, so that it polls without moving the bar) when the budget runs out. Asking may
// throw the progress chain's KXErr.
struct WarpSpanPoll {
    QNIdleAndProgressClass* progress = nullptr;
    float left = kWarpPixelsPerPoll;

    [[gnu::always_inline]] void Charge(float pixels)
    {
        left -= pixels;
        if (left <= 0.0f) Ask();
    }
    [[gnu::noinline]] void Ask()
    {
        left = kWarpPixelsPerPoll;
        progress->Idle();
    }
};

// The write record of a band: its row locks and marks. All null (one band alone): no locks, no marks.
struct WarpBandWrites {
    QNMP_Mutex** rowMutexes = nullptr;  // one per target row, or null: no locks
    uint8_t* marks = nullptr;           // per target pixel: 0 unwritten, else its last writer; null: no marks
    ptrdiff_t markRowBytes = 0;
    uint8_t band = 0;                     // this band's number, 1 for the first
    bool earlierMayPrecede = false;       // the walk by grid rows: an earlier band may have written first
    std::atomic<int>* crossed = nullptr;  // set once a pixel is reached out of the one-band order
    WarpSpanPoll* poll = nullptr;         // the band's abort poll, or null: none
};

namespace kxforward {

// The scan converter's step, passing each pixel on after its mark is checked; the row's lock is
// held from Row to the span's last Pixel, and it guards that row's marks too.
template <class Step>
class BandOrderedStep {
public:
    BandOrderedStep(Step& step, const WarpBandWrites& writes) : step(step), writes(writes) {}
    void Row(int y)
    {
        marks = writes.marks + (ptrdiff_t)y * writes.markRowBytes;
        step.Row(y);
    }
    void Pixel(int x, const float* a)
    {
        uint8_t& mark = marks[x];
        if (mark != writes.band && mark != 0 && (!writes.earlierMayPrecede || mark > writes.band)) {
            writes.crossed->store(1, std::memory_order_relaxed);
            return;
        }
        mark = writes.band;
        step.Pixel(x, a);
    }

private:
    Step& step;
    const WarpBandWrites& writes;
    uint8_t* marks = nullptr;
};

// The most columns a span of the triangle of `corners` can cover on a target of columns
// 0..lastColumn: its x range plus one, and one more for the rounding of the range, at most
// lastColumn + 1 (a range that is not a number counts that much too: such a triangle draws
// nothing).
template <class Corner>
[[gnu::always_inline]] inline float SpanCharge(const Corner* corners, int lastColumn)
{
    const float a = corners[0].x, b = corners[1].x, c = corners[2].x;
    const float lo = std::min(std::min(a, b), c), hi = std::max(std::max(a, b), c);
    const float charge = hi - lo + 2.0f, most = (float)lastColumn + 1.0f;
    return charge < most ? charge : most;
}

// The row locks of a band that polls: each span of the triangle of `corners` is charged before
// its row is locked, so that an abort leaves with no lock held. The charge is worked out at the
// triangle's first span: many small triangles have none.
template <class Corner>
class PolledRowLocks {
public:
    PolledRowLocks(QNMP_Mutex** table, WarpSpanPoll* poll, const Corner* corners, int lastColumn)
        : locks(table), poll(poll), corners(corners), lastColumn(lastColumn)
    {
    }
    [[gnu::always_inline]] void Lock(int row)
    {
        if (poll) {
            if (charge == 0.0f) charge = SpanCharge(corners, lastColumn);
            poll->Charge(charge);
        }
        locks.Lock(row);
    }
    void Unlock(int row) { locks.Unlock(row); }

private:
    kxraster::MutexRowLocks locks;
    WarpSpanPoll* poll;
    const Corner* corners;
    int lastColumn;
    float charge = 0.0f;
};

// Draws one triangle through `draw(locks, step)` with the band's locks and, when the band marks
// its pixels, the marking step; nothing once the pass has crossed. A band that polls has its
// spans charged to its budget (the triangle's corners and the target's last column give the
// charge).
template <class Corner, class Step, class Draw>
void DrawBandTriangle(const WarpBandWrites* writes, const Corner* corners, int lastColumn, Step& step, Draw draw)
{
    PolledRowLocks<Corner> locks(writes ? writes->rowMutexes : nullptr, writes ? writes->poll : nullptr, corners,
                                 lastColumn);
    if (!writes || !writes->marks) {
        draw(locks, step);
        return;
    }
    if (writes->crossed->load(std::memory_order_relaxed)) return;
    BandOrderedStep<Step> ordered(step, *writes);
    draw(locks, ordered);
}

}  // namespace kxforward
