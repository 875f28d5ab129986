// The flow accumulation blur on a full-HD RGBA frame, 8-bit and float, one CPU and all: forward
// steps (method 1), supersampled backward steps (method 2 at level 3), the forward trail
// (method 4) and the splat steps with the flow carried along (method 13), 2.5 flow vectors in
// steps of 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/smear/kxflowaccumblur.h"

namespace {

constexpr int kW = 1920, kH = 1080;

void UseCPUs(int all) { QNMP_SetNumCPUs(all ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1); }

void FillPicture(KXImage& img)
{
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 4; ++c) {
                const int v = c == 3 ? 255 : (x * 7 + y * 13 + c * 50) % 251;
                if (img.pixelType == kKXPixelU8)
                    img.RowAs<uint8_t>(y)[4 * x + c] = (uint8_t)v;
                else
                    img.RowAs<float>(y)[4 * x + c] = v / 255.0f;
            }
}

// A slow turn about the centre plus a drift: a few pixels of motion, varying over the frame.
void FillFlow(KXImage& flow)
{
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            float* v = flow.RowAs<float>(y) + 2 * x;
            v[0] = 2.0f - 0.004f * (float)(y - kH / 2);
            v[1] = 0.5f + 0.004f * (float)(x - kW / 2);
        }
}

// args: method, pixel type, all CPUs
void BM_FlowAccumulateBlur(benchmark::State& state)
{
    const int method = (int)state.range(0), type = (int)state.range(1);
    UseCPUs((int)state.range(2));
    KXImage picture(kW, kH, 4, type, 0), src(kW, kH, 4, type, 0), dst(kW, kH, 4, type, 0);
    KXImage flow0(kW, kH, 2, kKXPixelFloat, 0), flow(kW, kH, 2, kKXPixelFloat, 0);
    FillPicture(picture);
    FillFlow(flow0);
    KXCopyImage(&dst, &picture);  // touched, so that no run pays for first use of its pages
    const int level = method == 2 ? 3 : 1;
    int failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        KXCopyImage(&src, &picture);
        KXCopyImage(&flow, &flow0);
        state.ResumeTiming();
        failures += KXFlowAccumulateBlur(&dst, &src, &flow, method, 2.5f, 1.0f, level, 0, 0, 1, 1, 1, 1, 0, 0, 1, 4.0f,
                                         nullptr) != 0;
        benchmark::ClobberMemory();
    }
    if (failures) state.SkipWithError("the blur failed");
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void Args(benchmark::internal::Benchmark* b)
{
    for (int method : {1, 2, 4, 13})
        for (int type : {kKXPixelU8, kKXPixelFloat})
            for (int all : {0, 1}) b->Args({method, type, all});
    b->ArgNames({"method", "type", "allCPUs"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_FlowAccumulateBlur)->Apply(Args);
