// Optical flow between two 1920x1080 frames at downsample code 1 with the engine's settings
// (high-pass on, smoothing mode 1, sweeps on), single-threaded and on all cores. The end-point
// error against the known shift of the synthetic pair is reported beside the time.
#include <benchmark/benchmark.h>

#include <cmath>

#include "imagelib/core/qnmp.h"
#include "imagelib/flow/optical_flow.h"

namespace {

float Texture(double x, double y)
{
    static const double f[6][3] = {{0.021, 0.013, 0.3}, {-0.017, 0.029, 1.1}, {0.043, -0.011, 2.0},
                                   {0.008, 0.037, 0.7}, {-0.031, -0.023, 2.9}, {0.051, 0.047, 0.2}};
    double v = 0;
    for (const auto& w : f) v += std::sin(6.283185307 * (w[0] * x + w[1] * y) + w[2]);
    return (float)(127.5 + 127.5 * v / 6.0);
}

void FlowBench(benchmark::State& state)
{
    const int W = 1920, H = 1080;
    const float dx = 6.5f, dy = -3.25f;
    QNMP_SetNumCPUs((int)state.range(0));  // 0: every core
    KXImage a(W, H, 1, kKXPixelFloat, 0), b(W, H, 1, kKXPixelFloat, 0), out(W / 2, H / 2, 2, kKXPixelFloat, 0);
    for (int y = 0; y < H; ++y) {
        float* ra = a.RowAs<float>(y);
        float* rb = b.RowAs<float>(y);
        for (int x = 0; x < W; ++x) {
            ra[x] = Texture(x, y);
            rb[x] = Texture(x - dx, y - dy);
        }
    }
    KXOpticalFlowUChar flow(W, H, 1, 0, 0, 2);
    for (auto _ : state) {
        flow.LoadFrame(&a, nullptr, nullptr, 0, false);
        flow.LoadFrame(&b, nullptr, nullptr, 1, false);
        flow.Compute(&out, 1, 1, 0, nullptr);
    }
    double epe = 0;
    int n = 0;
    for (int y = 40; y < out.height - 40; ++y) {
        const float* f = out.RowAs<float>(y);
        for (int x = 40; x < out.width - 40; ++x, ++n)
            epe += std::hypot(f[2 * x] - dx / 2, f[2 * x + 1] - dy / 2);
    }
    state.counters["EPE_px"] = epe / n;
    QNMP_SetNumCPUs(0);
}

}  // namespace

BENCHMARK(FlowBench)->Arg(1)->Arg(0)->ArgNames({"cpus"})->Unit(benchmark::kMillisecond)->UseRealTime();
