// Variable smoothing of a frame-sized float channel and the pyramid path of the detail
// sharpening on frame-sized colour images, on one CPU and on all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/smooth/kxcolorshift.h"
#include "imagelib/smooth/kxsmoothpyramid.h"

namespace {

// Times KXSmoothPyramid::VariableSmooth on a single float channel and KXSharpenDetail on
// four-channel images, all 1920x1080. FillPattern prepares the input before the timed loop, and
// CPUsFor turns the threaded argument into one CPU or the hardware count, with 1 as the floor when
// that count is reported as 0. Items are pixels, so the reported rate is pixels per second.
int CPUsFor(int threaded) { return threaded ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1; }

// Byte images get the 0 to 1 pattern scaled by maxValue, float images get it unscaled. A
// one-channel image never reaches c == 3, so it holds only the pattern.
void FillPattern(KXImage& img)
{
    const float w = img.maxValue;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < img.channels; ++c) {
                const float v = c == 3 ? 1.0f : (float)((x * 7 + y * 13 + c * 5) % 101) / 100.0f;
                uint8_t* p = img.PixelAddress(x, y) + c * img.bytesPerComponent;
                if (img.pixelType == kKXPixelFloat)
                    *reinterpret_cast<float*>(p) = v;
                else
                    *p = (uint8_t)(v * w);
            }
}

// args: amount, threaded
void BM_VariableSmooth(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor((int)state.range(1)));
    KXImage img(1920, 1080, 1, kKXPixelFloat, 0), map(1920, 1080, 1, kKXPixelU8, 0);
    FillPattern(img);
    // Integer ramp from 0 at the left edge to 255 at x = 1919; x = 960 gives 127.
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) map.Row(y)[x] = (uint8_t)(x * 255 / 1919);
    // Built once, so its construction is not timed. img is not refilled between passes either, so
    // any change a pass makes to it carries into the next.
    KXSmoothPyramid pyramid(1920, 1080, 3, 1, kKXPixelFloat);
    for (auto _ : state) {
        pyramid.VariableSmooth(&img, &map, (float)state.range(0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}

// args: pixel type, threaded
void BM_SharpenDetailPyramid(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor((int)state.range(1)));
    const int type = (int)state.range(0);
    KXImage src(1920, 1080, 4, type, 0), dst(1920, 1080, 4, type, 0);
    FillPattern(src);
    for (auto _ : state) {
        KXSharpenDetail(&dst, &src, 4.0f, 1.0f, 0.0f, 0.5f, nullptr, nullptr, nullptr, 1, 1, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}

}  // namespace

BENCHMARK(BM_VariableSmooth)->ArgNames({"amount", "threads"})->Args({64, 0})->Args({64, 1})->Args({150, 0})->Args({150, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharpenDetailPyramid)
    ->ArgNames({"type", "threads"})
    ->Args({kKXPixelU8, 0})
    ->Args({kKXPixelU8, 1})
    ->Args({kKXPixelFloat, 0})
    ->Args({kKXPixelFloat, 1})
    ->Unit(benchmark::kMillisecond);
