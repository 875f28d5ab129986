#pragma once
// The scratch layout of the hole fill (kxholefill.cpp): the slots each band of a reduction or
// of the level-0 fill takes, each on cache lines of its own, and the sizes the workspace keeps.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "imagelib/core/qnmem.h"
#include "imagelib/core/qnmp.h"

namespace kxholefill {

const float kPullRadius = 5.0f;
const int kBinomialHalfWidth = 2;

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
inline std::size_t Level0ScratchFloats(int w, int h, int c, int bands)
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
inline std::size_t ReduceScratchFloats(int w, int h, int c)
{
    return ReduceSlot(w, c, sizeof(double)).floats * (std::size_t)std::max(1, QNMP_ThreadCount(std::max(2, h / 2))) +
           kLineFloats;
}

}  // namespace kxholefill
