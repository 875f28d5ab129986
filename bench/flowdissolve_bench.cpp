// The flow dissolve on full-HD 8-bit RGBA frames with a smooth flow each way (warped, consistency
// and pyramid modes), and a Laplacian pyramid build and collapse of one channel; one CPU and all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/dissolve/kxflowdissolve.h"
#include "imagelib/dissolve/kxpyramid.h"

namespace {

// Times a dissolve between two synthetic frames guided by a flow for each, and a pyramid built
// from one channel and collapsed again. The frames and flows are smooth sine patterns made before
// the loop. Each case sets the library's CPU count itself, so it does not depend on the case that
// ran before.
constexpr int kW = 1920, kH = 1080;

void FillFrame(KXImage& img, double phase)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < 4; ++c) {
                // The wave stays within 0.05 to 0.95, so colours land on bytes 12 to 242 and the
                // cast cannot overflow.
                const double v = c == 3 ? 1.0 : 0.5 + 0.45 * std::sin(0.031 * x + 0.017 * y + 1.3 * c + phase);
                img.RowAs<uint8_t>(y)[4 * x + c] = (uint8_t)(v * 255.0);
            }
}

// The first component peaks at scale and the second at half of it: 6 gives up to 6 and 3.
void FillFlow(KXImage& flow, float scale)
{
    for (int y = 0; y < flow.height; ++y) {
        float* p = flow.RowAs<float>(y);
        for (int x = 0; x < flow.width; ++x) {
            p[2 * x] = scale * (float)std::sin(0.004 * x + 0.003 * y);
            p[2 * x + 1] = 0.5f * scale * (float)std::cos(0.005 * y - 0.002 * x);
        }
    }
}

// hardware_concurrency may return 0 when the count is unknown; the max turns that into one CPU.
void UseCPUs(int all) { QNMP_SetNumCPUs(all ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1); }

// args: mode, all CPUs
void BM_FlowDissolve(benchmark::State& state)
{
    UseCPUs((int)state.range(1));
    KXImage out(kW, kH, 4, kKXPixelU8, 0), a(kW, kH, 4, kKXPixelU8, 0), b(kW, kH, 4, kKXPixelU8, 0);
    KXImage fa(kW, kH, 2, kKXPixelFloat, 0), fb(kW, kH, 2, kKXPixelFloat, 0);
    FillFrame(a, 0.0);
    FillFrame(b, 0.8);
    FillFlow(fa, 6.0f);
    // The negated scale makes each vector of fb the exact opposite of the one in fa at the same
    // pixel.
    FillFlow(fb, -6.0f);
    for (auto _ : state) {
        KXFlowDissolve(&out, &a, &fa, 0.4f, &b, &fb, (int)state.range(0));
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_FlowDissolve)
    ->ArgsProduct({{2, 3, 4, 5}, {0, 1}})
    ->ArgNames({"mode", "allCPUs"})
    ->Unit(benchmark::kMillisecond);

// args: all CPUs
void BM_PyramidBuildCollapse(benchmark::State& state)
{
    UseCPUs((int)state.range(0));
    KXImage img(kW, kH, 4, kKXPixelU8, 0);
    FillFrame(img, 0.3);
    LaplacePyramid p(kW, kH);
    for (auto _ : state) {
        p.Build(&img, 1);
        // Collapse needs the levels that Build has just made, and is given the same image and
        // channel.
        p.Collapse(&img, 1);
        benchmark::DoNotOptimize(img.data);
    }
}
BENCHMARK(BM_PyramidBuildCollapse)->Arg(0)->Arg(1)->ArgNames({"allCPUs"})->Unit(benchmark::kMillisecond);

}  // namespace
