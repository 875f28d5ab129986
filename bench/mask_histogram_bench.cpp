// Throughput of the 8-bit mask dilations and of histogram equalisation on frame-sized images.
#include <benchmark/benchmark.h>

#include "imagelib/core/kximage.h"
#include "imagelib/pixel/mask_morphology.h"

namespace {

// Times in-place mask dilation, mask erosion and histogram equalisation on single-channel images.
// Each loop writes its input afresh with the clock paused just before the timed call, so an
// iteration starts from the same data whatever the previous call left behind. The mask pattern
// sets 3 of every 97 consecutive pixels in a row, because 7 and 97 share no factor.
void FillMask(KXImage& m)
{
    for (int y = 0; y < m.height; ++y) {
        uint8_t* r = m.Row(y);
        for (int x = 0; x < m.width; ++x) r[x] = ((x * 7 + y * 13) % 97) < 3 ? 255 : 0;
    }
}

// args: width, height, steps
void BM_DilateMask(benchmark::State& state)
{
    KXImage m((int)state.range(0), (int)state.range(1), 1, kKXPixelU8, 0);
    for (auto _ : state) {
        state.PauseTiming();
        FillMask(m);
        state.ResumeTiming();
        m.DilateMask((int)state.range(2));
        benchmark::ClobberMemory();
    }
    // Steps count as work: at 1920 x 1080 and 8 steps one iteration adds 16,588,800 items, so the
    // rates for 1 and 8 steps compare directly.
    state.SetItemsProcessed(state.iterations() * m.width * m.height * state.range(2));
}

// args: width, height, erosion passes
void BM_MaskErode(benchmark::State& state)
{
    KXImage m((int)state.range(0), (int)state.range(1), 1, kKXPixelU8, 0);
    KXImage scratch(m.width, m.height, 1, kKXPixelU8, 0);
    for (auto _ : state) {
        state.PauseTiming();
        FillMask(m);
        // The pattern's set pixels have no set neighbours, so they are widened first, untimed, to
        // give the erosion areas to shrink.
        m.DilateMask(2);
        state.ResumeTiming();
        KXMaskErode(&m, &scratch, (int)state.range(2));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * m.width * m.height * state.range(2));
}

// args: width, height, bins, masked
void BM_EqualizeHistogram(benchmark::State& state)
{
    KXImage img((int)state.range(0), (int)state.range(1), 1, kKXPixelFloat, 0);
    KXImage mask(img.width, img.height, 1, kKXPixelU8, 0);
    // Matches the top of the 0 to 255 values written in the loop.
    img.maxValue = 255.0f;
    FillMask(mask);
    for (auto _ : state) {
        state.PauseTiming();
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) img.RowAs<float>(y)[x] = (float)((x * 31 + y * 17) % 256);
        state.ResumeTiming();
        img.EqualizeHistogram((int)state.range(2), state.range(3) ? &mask : nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * img.width * img.height);
}

}  // namespace

BENCHMARK(BM_DilateMask)->Args({1920, 1080, 1})->Args({1920, 1080, 8});
BENCHMARK(BM_MaskErode)->Args({1920, 1080, 2});
BENCHMARK(BM_EqualizeHistogram)->Args({1920, 1080, 8095, 0})->Args({1920, 1080, 8095, 1});
