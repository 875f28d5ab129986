// The smoothing filter (methods 1, 2 with an amount map, and 9) and the blur by mode (modes 2 with
// an amount map, and 4) on frame-sized colour images, on one CPU and on all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/smooth/kxsmoothfilter.h"

namespace {

// Times KXSmoothFilter and KXBlurByMode on 1920x1080 four-channel images. Each benchmark sets the
// CPU count, fills a source with a repeatable pattern and then loops over the one library call, so
// allocation and filling stay outside the timing. SmoothArgs and BlurArgs supply the argument
// tuples, whose order has to match the state.range indices read in the benchmark bodies.
const int kW = 1920, kH = 1080;

// hardware_concurrency may return 0 when the core count is unknown; max keeps the result at 1 or
// more.
int CPUsFor(int threaded) { return threaded ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1; }

void FillPattern(KXImage& img)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < img.channels; ++c) {
                // The remainder gives 101 levels from 0 to 1, while channel 3 is fixed at 1. At x
                // = 10, y = 10, c = 0 the sum 200 leaves 99, so v is 0.99 and an 8-bit image
                // stores 252.
                const float v = c == 3 ? 1.0f : (float)((x * 7 + y * 13 + c * 5) % 101) / 100.0f;
                uint8_t* p = img.PixelAddress(x, y) + c * img.bytesPerComponent;
                if (img.pixelType == kKXPixelFloat)
                    *reinterpret_cast<float*>(p) = v;
                else
                    *p = (uint8_t)(v * 255.0f);
            }
    // Agrees with the 1.0 written to channel 3 above; change both together.
    img.alphaState = kKXAlphaOpaque;
}

// args: method, amount-map mode, pixel type, threaded
void BM_SmoothFilter(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor((int)state.range(3)));
    const int type = (int)state.range(2);
    KXImage src(kW, kH, 4, type, 0), dst(kW, kH, 4, type, 0);
    FillPattern(src);
    for (auto _ : state) {
        KXSmoothFilter(&dst, &src, nullptr, nullptr, 0.5f, 8.0f, (int)state.range(0), 1.0f, 0, 0, (int)state.range(1), 0,
                       0, 0, nullptr, 0.0f, 1.0f, 1.0f, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

// args: mode, amount-map mode, pixel type, threaded
void BM_BlurByMode(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor((int)state.range(3)));
    const int type = (int)state.range(2);
    KXImage src(kW, kH, 4, type, 0), dst(kW, kH, 4, type, 0);
    FillPattern(src);
    for (auto _ : state) {
        KXBlurByMode(&dst, &src, nullptr, nullptr, 0.5f, 16.0f, (int)state.range(0), 1.0f, 0, 0, (int)state.range(1), 0,
                     0, 0, nullptr, 0.0f, 1.0f, 1.0f, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

// Three method and map pairs, two pixel types and two CPU settings give 12 runs. The first pair
// spells out its type so that the braced list's element type can be deduced.
void SmoothArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"method", "map", "type", "threads"})->Unit(benchmark::kMillisecond);
    for (int threaded : {0, 1})
        for (int type : {kKXPixelU8, kKXPixelFloat})
            for (auto [method, map] : {std::pair<int, int>{1, 0}, {2, 5}, {9, 0}}) b->Args({method, map, type, threaded});
}

void BlurArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"mode", "map", "type", "threads"})->Unit(benchmark::kMillisecond);
    for (int threaded : {0, 1})
        for (int type : {kKXPixelU8, kKXPixelFloat})
            for (auto [mode, map] : {std::pair<int, int>{2, 5}, {4, 0}}) b->Args({mode, map, type, threaded});
}

}  // namespace

BENCHMARK(BM_SmoothFilter)->Apply(SmoothArgs);
BENCHMARK(BM_BlurByMode)->Apply(BlurArgs);
