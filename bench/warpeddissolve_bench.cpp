// The warped dissolves on frame-sized RGBA images, 8-bit and float, with a smooth flow each way,
// on one CPU and on all of them: gathered with clipping, and splatted with and without mattes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/dissolve/kxwarpeddissolve.h"

namespace {

// Every image in Inputs has this size and the item counts multiply by it, so one iteration counts
// as 2,073,600 pixels.
constexpr int kW = 1920, kH = 1080;

void FillFrame(KXImage& img, double phase)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < 4; ++c) {
                // Colours stay within 0.05 to 0.95 and alpha is 1, so the 8-bit cast below cannot
                // overflow: colours land in 12 to 242 and alpha on 255. A different phase shifts
                // the sine and so gives a different picture.
                const double v = c == 3 ? 1.0 : 0.5 + 0.45 * std::sin(0.031 * x + 0.017 * y + 1.3 * c + phase);
                if (img.pixelType == kKXPixelU8)
                    img.RowAs<uint8_t>(y)[4 * x + c] = (uint8_t)(v * 255.0);
                else
                    img.RowAs<float>(y)[4 * x + c] = (float)v;
            }
}

// A smooth flow of up to `scale` pixels.
void FillFlow(KXImage& flow, float scale)
{
    for (int y = 0; y < flow.height; ++y) {
        float* p = flow.RowAs<float>(y);
        for (int x = 0; x < flow.width; ++x) {
            // The two floats of a pixel are interleaved, and the second swings over half the range
            // of the first. At pixel (0, 0) a scale of 6 gives 0 and 3, and a scale of -6 gives 0
            // and -3.
            p[2 * x] = scale * (float)std::sin(0.004 * x + 0.003 * y);
            p[2 * x + 1] = 0.5f * scale * (float)std::cos(0.005 * y - 0.002 * x);
        }
    }
}

// hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
void UseCPUs(int all) { QNMP_SetNumCPUs(all ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1); }

struct Inputs {
    explicit Inputs(int type)
        : out(kW, kH, 4, type, 0), a(kW, kH, 4, type, 0), b(kW, kH, 4, type, 0),
          flowAB(kW, kH, 2, kKXPixelFloat, 0), flowBA(kW, kH, 2, kKXPixelFloat, 0),
          matteA(kW, kH, 1, kKXPixelU8, 0), matteB(kW, kH, 1, kKXPixelU8, 0)
    {
        FillFrame(a, 0.0);
        FillFrame(b, 0.8);
        FillFrame(out, 1.6);
        FillFlow(flowAB, 6.0f);
        FillFlow(flowBA, -6.0f);
    }
    KXImage out, a, b, flowAB, flowBA, matteA, matteB;
};

// args: pixel type, all CPUs
void BM_WarpedDissolve(benchmark::State& state)
{
    UseCPUs((int)state.range(1));
    // Built before the loop, so allocating and filling the images is not timed.
    Inputs in((int)state.range(0));
    for (auto _ : state) {
        KXWarpedDissolve(&in.out, &in.a, &in.flowAB, 0.4f, &in.b, &in.flowBA, nullptr, nullptr);
        // Nothing reads the output, so this makes the compiler treat the writes to it as visible.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

// args: pixel type, all CPUs, mattes
void BM_SplattedDissolve(benchmark::State& state)
{
    UseCPUs((int)state.range(1));
    Inputs in((int)state.range(0));
    const bool mattes = state.range(2) != 0;
    for (auto _ : state) {
        KXSplattedDissolve(&in.out, &in.a, &in.flowAB, 0.4f, &in.b, &in.flowBA, nullptr, nullptr,
                           mattes ? &in.matteA : nullptr, mattes ? &in.matteB : nullptr, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void Args(benchmark::internal::Benchmark* b)
{
    for (int type : {kKXPixelU8, kKXPixelFloat})
        for (int all : {0, 1}) b->Args({type, all});
    b->Unit(benchmark::kMillisecond);
}

void SplatArgs(benchmark::internal::Benchmark* b)
{
    // The order of the values must match range(0), range(1) and range(2) in the benchmark; the
    // loops register 2 x 2 x 2 = 8 runs.
    for (int type : {kKXPixelU8, kKXPixelFloat})
        for (int all : {0, 1})
            for (int mattes : {0, 1}) b->Args({type, all, mattes});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_WarpedDissolve)->Apply(Args);
BENCHMARK(BM_SplattedDissolve)->Apply(SplatArgs);
