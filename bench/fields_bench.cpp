// Deinterlacing and comb removal of full-HD RGBA frames, 8-bit and float, on one CPU and on all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "bench/combed_frame.h"
#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/fields/kxfields.h"

namespace
{

const int kW = 1920, kH = 1080;

int CPUsFor(int threaded) { return threaded ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1; }

// args: pixel type, method, threaded
void BM_Deinterlace(benchmark::State& state)
{
    const int type = (int)state.range(0), method = (int)state.range(1);
    QNMP_SetNumCPUs(CPUsFor((int)state.range(2)));
    KXImage src(kW, kH, 4, type, 0), dst(kW, kH, 4, type, 0);
    FillCombed(src, 0, 9);
    dst.Deinterlace(&src, method, 2);  // first touch of the destination's pages, untimed
    for (auto _ : state) {
        dst.Deinterlace(&src, method, 2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_Deinterlace)->ArgsProduct({{kKXPixelU8, kKXPixelFloat}, {2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond);

// args: pixel type, amount x 10, threaded
void BM_RemoveCombing(benchmark::State& state)
{
    const int type = (int)state.range(0);
    const float amount = (float)state.range(1) / 10.0f;
    QNMP_SetNumCPUs(CPUsFor((int)state.range(2)));
    KXImage original(kW, kH, 4, type, 0), image(kW, kH, 4, type, 0), work(kW, kH, 4, type, 0);
    FillCombed(original, 0, 9);
    KXCopyImage(&image, &original);
    KXRemoveCombing(&image, &original, &work, amount, 0, nullptr);  // first touch, untimed
    for (auto _ : state) {
        state.PauseTiming();
        KXCopyImage(&image, &original);
        state.ResumeTiming();
        KXRemoveCombing(&image, &original, &work, amount, 0, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_RemoveCombing)->ArgsProduct({{kKXPixelU8, kKXPixelFloat}, {7, 15}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
