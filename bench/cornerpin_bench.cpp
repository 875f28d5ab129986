// The corner pin of a full-HD RGBA frame onto a perspective quad, by forward warp, inverse warp
// and uv lookup, on 8-bit and float frames, on one CPU and on all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/projective/kxcornerpin.h"

namespace {

const int kW = 1920, kH = 1080;

int CPUsFor(int threaded) { return threaded ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1; }

std::unique_ptr<KXImage> Frame(int type)
{
    std::unique_ptr<KXImage> img(new KXImage(kW, kH, 4, type, 0));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < 4 * kW; ++x) {
            const int v = (x & 3) == 3 ? 255 : (x * 7 + y * 13) % 251;
            if (type == kKXPixelFloat)
                img->RowAs<float>(y)[x] = (float)v / 255.0f;
            else
                img->RowAs<uint8_t>(y)[x] = (uint8_t)v;
        }
    return img;
}

// range(0): pixel type; range(1): method (3 forward warp, 2 inverse warp, 4 uv lookup);
// range(2): all CPUs.
void BM_CornerPin(benchmark::State& state)
{
    const int type = (int)state.range(0), method = (int)state.range(1);
    QNMP_SetNumCPUs(CPUsFor((int)state.range(2)));
    auto src = Frame(type);
    KXImage dst(kW, kH, 4, type, 0);
    // a quad in the y-up frame, narrower at the top
    const float x[4] = {150, 1750, 1500, 400}, y[4] = {80, 120, 1000, 950};
    for (auto _ : state) {
        const int r = KXCornerPin(&dst, src.get(), src.get(), method, 2, 1, 1, 0, 0, 0, 1, 100, 0, 4, x[0], x[1], x[2],
                                  x[3], kW / 2, y[0], y[1], y[2], y[3], kH / 2, 0, 0, x[0], x[1], x[2], x[3], kW / 2,
                                  y[0], y[1], y[2], y[3], kH / 2, kW, kH, nullptr);
        if (r != 0) state.SkipWithError("corner pin failed");
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
    QNMP_SetNumCPUs(CPUsFor(1));
}
BENCHMARK(BM_CornerPin)
    ->ArgsProduct({{kKXPixelU8, kKXPixelFloat}, {3, 2, 4}, {0, 1}})
    ->ArgNames({"type", "method", "allCPUs"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
