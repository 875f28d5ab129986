// Throughput of the blurs and the bilinear resize on frame-sized float images, on one CPU and on
// all of them.
#include <benchmark/benchmark.h>

#include <thread>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"

namespace {

// Needs a float image, since rows are written through RowAs<float> without a look at pixelType.
// Values run from 0 to 1 in steps of 0.01: i = 50, y = 3 gives 389 % 101 = 86, stored as 0.86.
void FillPattern(KXImage& img)
{
    for (int y = 0; y < img.height; ++y) {
        float* r = img.RowAs<float>(y);
        for (int i = 0; i < img.width * img.channels; ++i) r[i] = (float)((i * 7 + y * 13) % 101) / 100.0f;
    }
}

int CPUsFor(int threaded) { return threaded ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1; }

// args: width, height, channels, radius, threaded
void BM_BlurGaussian(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor((int)state.range(4)));
    KXImage img((int)state.range(0), (int)state.range(1), (int)state.range(2), kKXPixelFloat, 0);
    FillPattern(img);
    for (auto _ : state) {
        // The call takes no separate destination and the pattern is not refilled, so from the
        // second iteration on the input is an already blurred image.
        img.BlurGaussian((float)state.range(3), 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * img.width * img.height);
}

// args: source width, height, channels, threaded; the destination is half the size
void BM_ResampleFrom(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor((int)state.range(3)));
    const int w = (int)state.range(0), h = (int)state.range(1), c = (int)state.range(2);
    KXImage src(w, h, c, kKXPixelFloat, 0), dst(w / 2, h / 2, c, kKXPixelFloat, 0);
    FillPattern(src);
    for (auto _ : state) {
        dst.ResampleFrom(&src);
        benchmark::ClobberMemory();
    }
    // Counts destination pixels: a 1920x1080 source gives 960x540, or 518400 items an iteration.
    state.SetItemsProcessed(state.iterations() * dst.width * dst.height);
}

void GaussianArgs(benchmark::internal::Benchmark* b)
{
    // Names label arguments by position, so this list, the Args order below and the state.range
    // indices in the benchmark must change together.
    b->ArgNames({"w", "h", "ch", "radius", "threads"});
    for (int threaded : {0, 1})
        for (int size : {0, 1})
            for (int ch : {1, 2, 4})
                for (int radius : {5, 7})
                    b->Args({size ? 1920 : 960, size ? 1080 : 540, ch, radius, threaded});
}

void ResampleArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"w", "h", "ch", "threads"});
    for (int threaded : {0, 1})
        for (int size : {0, 1})
            for (int ch : {1, 2, 4}) b->Args({size ? 1920 : 960, size ? 1080 : 540, ch, threaded});
}

}  // namespace

// Wall time is reported because the calling thread's processor time would miss work done on other
// threads.
BENCHMARK(BM_BlurGaussian)->Apply(GaussianArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResampleFrom)->Apply(ResampleArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
