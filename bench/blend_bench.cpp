// Throughput of the blends and the clipped float conversion the render path uses, on frame-sized
// images, on one CPU and on all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/pixel/kxblend.h"

namespace {

// Derives every component from one value v, so all pixel types hold the same pattern, each in its
// own scale. Any type other than U8 and U16 is written as float.
void FillPattern(KXImage& img)
{
    const int n = img.width * img.channels;
    for (int y = 0; y < img.height; ++y)
        for (int i = 0; i < n; ++i) {
            // At i = 100, y = 10 this is 830 % 251 = 77, stored as 77, 19789 or 0.308; the largest
            // v, 250, becomes 250, 64250 or 1.0.
            const int v = (i * 7 + y * 13) % 251;
            if (img.pixelType == kKXPixelU8)
                img.RowAs<uint8_t>(y)[i] = (uint8_t)v;
            else if (img.pixelType == kKXPixelU16)
                img.RowAs<uint16_t>(y)[i] = (uint16_t)(v * 257);
            else
                img.RowAs<float>(y)[i] = v / 250.0f;
        }
}

// hardware_concurrency may return 0 when the count is unknown; the max then still gives one CPU.
int CPUsFor(int threaded) { return threaded ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1; }

// args: pixel type, threaded
void BM_BlendMP(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor((int)state.range(1)));
    const int type = (int)state.range(0);
    KXImage a(1920, 1080, 4, type, 0), b(1920, 1080, 4, type, 0);
    FillPattern(a);
    FillPattern(b);
    for (auto _ : state) {
        KXBlendMP(&a, &b, -0.5f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_BlendMP)->Args({kKXPixelU8, 0})->Args({kKXPixelU8, 1})->Args({kKXPixelFloat, 1});

// args: channels
void BM_Blend8(benchmark::State& state)
{
    const int ch = (int)state.range(0);
    KXImage a(1920, 1080, ch, kKXPixelU8, 0), b(1920, 1080, ch, kKXPixelU8, 0);
    FillPattern(a);
    FillPattern(b);
    for (auto _ : state) {
        KXBlend(&a, &b, 0.75f, 1);
        benchmark::ClobberMemory();
    }
    // Items are pixels, not components, so at equal rates the 4-channel run has handled a third
    // more data than the 3-channel one.
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_Blend8)->Arg(3)->Arg(4);

void BM_ConvertFromFloatClipped(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor(1));
    KXImage src(1920, 1080, 4, kKXPixelFloat, 0), dst(1920, 1080, 4, kKXPixelU16, 0);
    FillPattern(src);
    for (auto _ : state) {
        // The pattern spans exactly 0 to 1, so no source value lies outside these limits.
        dst.ConvertFromFloatClipped(&src, 0.0f, 1.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_ConvertFromFloatClipped);

}  // namespace
