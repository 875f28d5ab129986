// The mip variable blur on frame-sized colour images with radii rising from 0 to 64 across the
// frame: the whole pixel at once and channel by channel, on one CPU and on all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/smooth/kxmipvariableblur.h"

namespace {

// Times two entry points of the mip variable blur on identical inputs, so their results can be
// compared case by case. Each benchmark sets the CPU count, fills a four-channel source and a
// one-channel radius image once, then blurs repeatedly into a separate target. The source is not
// refilled between iterations. The CPU count is not restored afterwards, so a benchmark added here
// must set its own before timing.
const int kW = 1920, kH = 1080;

// hardware_concurrency may return 0 when the number is unknown; the maximum with 1 keeps the count
// valid.
int CPUsFor(int threaded) { return threaded ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1; }

void FillPattern(KXImage& img)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < img.channels; ++c) {
                // Values run from 0 to 1 in steps of 0.01. At x = 10, y = 0, c = 1 the sum is 75,
                // giving 0.75 as float and 191 as a byte, since the cast truncates 191.25.
                const float v = (float)((x * 7 + y * 13 + c * 5) % 101) / 100.0f;
                uint8_t* p = img.PixelAddress(x, y) + c * img.bytesPerComponent;
                if (img.pixelType == kKXPixelFloat)
                    *reinterpret_cast<float*>(p) = v;
                else
                    *p = (uint8_t)(v * 255.0f);
            }
}

void FillRadii(KXImage& r)
{
    // Dividing by width - 1 makes the last column exactly 64; the image must be at least two
    // pixels wide.
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) r.RowAs<float>(y)[x] = 64.0f * (float)x / (float)(r.width - 1);
}

// args: pixel type, threaded
void BM_MipVariableBlur(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor((int)state.range(1)));
    const int type = (int)state.range(0);
    KXImage src(kW, kH, 4, type, 0), dst(kW, kH, 4, type, 0), radius(kW, kH, 1, kKXPixelFloat, 0);
    FillPattern(src);
    FillRadii(radius);
    for (auto _ : state) {
        MipVariableBlur(&dst, &src, &radius);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_MipVariableBlurRGBA(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor((int)state.range(1)));
    const int type = (int)state.range(0);
    KXImage src(kW, kH, 4, type, 0), dst(kW, kH, 4, type, 0), radius(kW, kH, 1, kKXPixelFloat, 0);
    FillPattern(src);
    FillRadii(radius);
    for (auto _ : state) {
        MipVariableBlurRGBA(&dst, &src, &radius, 1.0f, nullptr);  // amount 1 leaves the radii as they are
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void Args(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"type", "threads"})->Unit(benchmark::kMillisecond);
    // Gives four cases per benchmark, the single-CPU ones first, in the order type, threaded that
    // the ranges are read in.
    for (int threaded : {0, 1})
        for (int type : {kKXPixelU8, kKXPixelFloat}) b->Args({type, threaded});
}

}  // namespace

BENCHMARK(BM_MipVariableBlur)->Apply(Args);
BENCHMARK(BM_MipVariableBlurRGBA)->Apply(Args);
