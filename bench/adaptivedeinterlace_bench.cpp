// The adaptive deinterlacing pipeline on full-HD RGBA frames, 8-bit and float, on one CPU and on
// all: the blend of both reconstructions (kind 4) and the flow-compensated blend (kind 5), each
// with the two-frame and the three-frame motion mask.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "bench/combed_frame.h"
#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/fields/kxadaptivedeinterlace.h"

namespace
{

const int kW = 1920, kH = 1080;

int CPUsFor(int threaded) { return threaded ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1; }

// args: pixel type, kind (4 or 5), mask mode (1 two-frame, 2 three-frame), threaded
void BM_DeinterlaceAdaptive(benchmark::State& state)
{
    const int type = (int)state.range(0), kind = (int)state.range(1), maskMode = (int)state.range(2);
    QNMP_SetNumCPUs(CPUsFor((int)state.range(3)));
    KXImage out(kW, kH, 4, type, 0), current(kW, kH, 4, type, 0), temp1(kW, kH, 4, type, 0), temp2(kW, kH, 4, type, 0),
        before(kW, kH, 4, type, 0), after(kW, kH, 4, type, 0), beforeSource(kW, kH, 4, type, 0),
        afterSource(kW, kH, 4, type, 0), mask(kW, kH, 1, kKXPixelU8, 0);
    FillCombed(beforeSource, -6, 6);
    FillCombed(current, 0, 6);
    FillCombed(afterSource, 6, 6);
    // Kind 5 uses before and after as scratch: they are restored before every call.
    auto restore = [&] {
        KXCopyImage(&before, &beforeSource);
        KXCopyImage(&after, &afterSource);
    };
    // Two-frame matte against after or the three-frame maximum, matte mode 2, t 0.3, one pass
    // of each clean-up, method 2 keeping field 2, sharpening 0.5.
    auto run = [&] {
        return out.DeinterlaceAdaptive(&current, &temp1, &temp2, kind, 2, 2, maskMode, 2, 0.3f, &before, &after, &mask,
                                       1, 1, 2, 0, 0, 1, 0.5f, nullptr);
    };
    restore();
    if (run() != 0) state.SkipWithError("pipeline failed");  // first touch of every page, untimed
    for (auto _ : state) {
        state.PauseTiming();
        restore();
        state.ResumeTiming();
        run();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_DeinterlaceAdaptive)
    ->ArgsProduct({{kKXPixelU8, kKXPixelFloat}, {4, 5}, {1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
