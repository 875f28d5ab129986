// Cost of the forward (splatting) warp on a 1920 x 1080 RGBA frame under a smooth swirling field.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/forward/kxwarpforward.h"

namespace {

const int kWidth = 1920, kHeight = 1080;

void FillSource(KXImage& img)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            uint8_t* p = img.PixelAddress(x, y);
            const float v[4] = {(float)((x * 7 + y * 3) % 256), (float)((x + y * 5) % 256), (float)((x ^ y) & 255),
                                255.0f};
            for (int c = 0; c < 4; ++c) {
                if (img.pixelType == kKXPixelFloat)
                    reinterpret_cast<float*>(p)[c] = v[c] / 255.0f;
                else
                    p[c] = (uint8_t)v[c];
            }
        }
}

void FillField(KXImage& field)
{
    for (int y = 0; y < field.height; ++y) {
        float* r = field.RowAs<float>(y);
        for (int x = 0; x < field.width; ++x) {
            r[2 * x] = 6.0f * std::sin((float)y * 0.01f);
            r[2 * x + 1] = 4.0f * std::cos((float)x * 0.013f);
        }
    }
}

// args: pixel type, grid step, write rule (0 Last, 1 Avg), factor (2: enlarged), filter mode, CPUs
// (0: all)
void BM_WarpForward(benchmark::State& state)
{
    const int type = (int)state.range(0), step = (int)state.range(1), rule = (int)state.range(2);
    const int factor = (int)state.range(3), mode = (int)state.range(4), cpus = (int)state.range(5);
    KXImage src(kWidth, kHeight, 4, type, 0), dst(kWidth, kHeight, 4, type, 0);
    KXImage field(kWidth, kHeight, 2, kKXPixelFloat, 0);
    FillSource(src);
    FillField(field);
    const int saved = QNMP_NumCPUs();
    if (cpus > 0) QNMP_SetNumCPUs(cpus);
    for (auto _ : state) {
        const int ok = KXWarpForwardFiltered(&dst, &src, &field, rule, factor, 1.0f, step, 1, 1, 1, 1, nullptr,
                                             nullptr, true, mode, nullptr);
        benchmark::DoNotOptimize(ok);
    }
    QNMP_SetNumCPUs(saved);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void Arguments(benchmark::internal::Benchmark* b)
{
    for (int cpus : {1, 0})
        for (int type : {kKXPixelU8, kKXPixelFloat}) {
            for (int step : {1, 4})
                for (int rule : {0, 1}) b->Args({type, step, rule, 1, 1, cpus});
            b->Args({type, 1, 1, 2, 1, cpus});  // enlarged by 2
            b->Args({type, 4, 1, 1, 3, cpus});  // mip-map
        }
}

}  // namespace

BENCHMARK(BM_WarpForward)
    ->Apply(Arguments)
    ->ArgNames({"type", "step", "avg", "factor", "mode", "cpus"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
