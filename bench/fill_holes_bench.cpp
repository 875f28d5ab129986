// The push-pull hole fill on a full-HD 8-bit RGBA frame, as the layer completion runs it: holes
// of 16 x 16 pixels covering about 5% and 50% of the frame, one core, three and every core.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/flow/kxholefill.h"

namespace {

const int W = 1920, H = 1080;

uint32_t Hash(uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    v ^= v >> 16;
    return v;
}

// args: percent of the frame in holes, cpus (0: every core), kept workspace
void BM_FillHoles(benchmark::State& state)
{
    const int percent = (int)state.range(0);
    const bool kept = state.range(2) != 0;
    QNMP_SetNumCPUs((int)state.range(1));
    KXImage source(W, H, 4, kKXPixelU8, 0), img(W, H, 4, kKXPixelU8, 0), mask(W, H, 1, kKXPixelU8, 0);
    long holes = 0;
    for (int y = 0; y < H; ++y) {
        uint8_t* p = source.RowAs<uint8_t>(y);
        uint8_t* m = mask.RowAs<uint8_t>(y);
        for (int x = 0; x < W; ++x) {
            const bool hole = Hash((uint32_t)((y / 16) * 1000 + x / 16)) % 100 < (uint32_t)percent;
            m[x] = hole ? 255 : 0;
            holes += hole;
            for (int c = 0; c < 4; ++c) p[4 * x + c] = (uint8_t)Hash((uint32_t)((y * W + x) * 4 + c));
        }
    }
    KXHoleFill workspace;
    if (kept) img.FillHoles(&mask, nullptr, &workspace);  // the workspace's first fill, untimed
    for (auto _ : state) {
        state.PauseTiming();
        KXImage::CopyRegion(&img, 0, 0, &source, 0, 0, W, H);
        state.ResumeTiming();
        if (kept)
            img.FillHoles(&mask, nullptr, &workspace);
        else
            img.FillHoles(&mask, nullptr);
        benchmark::ClobberMemory();
    }
    state.counters["holes_pct"] = 100.0 * (double)holes / ((double)W * H);
    QNMP_SetNumCPUs(0);
}

}  // namespace

BENCHMARK(BM_FillHoles)
    ->ArgNames({"holes", "cpus", "kept"})
    ->ArgsProduct({{5, 50}, {1, 3, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
