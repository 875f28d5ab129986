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
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "imagelib/raster/kxscanconvert.h"

// The write record of a band: its row locks and marks. All null (one band alone): no locks, no marks.
struct WarpBandWrites {
    QNMP_Mutex** rowMutexes = nullptr;  // one per target row, or null: no locks
    uint8_t* marks = nullptr;           // per target pixel: 0 unwritten, else its last writer; null: no marks
    ptrdiff_t markRowBytes = 0;
    uint8_t band = 0;                     // this band's number, 1 for the first
    bool earlierMayPrecede = false;       // the walk by grid rows: an earlier band may have written first
    std::atomic<int>* crossed = nullptr;  // set once a pixel is reached out of the one-band order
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

// Draws one triangle through `draw(locks, step)` with the band's locks and, when the band marks
// its pixels, the marking step; nothing once the pass has crossed.
template <class Step, class Draw>
void DrawBandTriangle(const WarpBandWrites* writes, Step& step, Draw draw)
{
    kxraster::MutexRowLocks locks(writes ? writes->rowMutexes : nullptr);
    if (!writes || !writes->marks) {
        draw(locks, step);
        return;
    }
    if (writes->crossed->load(std::memory_order_relaxed)) return;
    BandOrderedStep<Step> ordered(step, *writes);
    draw(locks, ordered);
}

}  // namespace kxforward
