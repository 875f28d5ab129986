// Flow inversion of full-HD flows, a uniform translation and a smooth rotation, on one CPU and
// on all; and the mesh pass alone, which runs on the calling thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/forward/kxinvertflow.h"

namespace
{

const int kW = 1920, kH = 1080;

// args: 0 a translation by (3.5, -2.25), 1 a rotation by 2 degrees about the centre.
void FillFlow(KXImage& flow, int kind)
{
    const double a = 2.0 * 3.14159265358979 / 180.0, c = std::cos(a), s = std::sin(a);
    const double cx = 0.5 * (kW - 1), cy = 0.5 * (kH - 1);
    for (int y = 0; y < kH; ++y) {
        float* row = flow.RowAs<float>(y);
        for (int x = 0; x < kW; ++x) {
            if (kind == 0) {
                row[2 * x] = 3.5f;
                row[2 * x + 1] = -2.25f;
            } else {
                const double dx = x - cx, dy = y - cy;
                row[2 * x] = (float)(c * dx - s * dy - dx);
                row[2 * x + 1] = (float)(s * dx + c * dy - dy);
            }
        }
    }
}

int CPUsFor(int threaded) { return threaded ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1; }

// args: flow kind, threaded
void BM_InvertFlow(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor((int)state.range(1)));
    KXImage flow(kW, kH, 2, kKXPixelFloat, 0), result(kW, kH, 2, kKXPixelFloat, 0), mask(kW, kH, 1, kKXPixelU8, 0);
    FillFlow(flow, (int)state.range(0));
    result.InvertFlow(&flow, &mask, nullptr);  // first touch of the pages, untimed
    for (auto _ : state) {
        result.InvertFlow(&flow, &mask, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_InvertFlow)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// args: flow kind
void BM_InvertFlowMeshPass(benchmark::State& state)
{
    KXImage flow(kW, kH, 2, kKXPixelFloat, 0), result(kW, kH, 2, kKXPixelFloat, 0), mask(kW, kH, 1, kKXPixelU8, 0);
    FillFlow(flow, (int)state.range(0));
    InvertFlowContext context;
    context.flow = &flow;
    context.result = &result;
    context.holeMask = &mask;
    context.width = kW;
    context.height = kH;
    context.lastColumn = kW - 1;
    std::vector<float> a(2 * kW), b(2 * kW);
    for (auto _ : state) {
        InvertFlowMeshRows(0, kH - 1, 0, &context, nullptr, a.data(), b.data(), nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_InvertFlowMeshPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
