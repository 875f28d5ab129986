// Push-pull fill and backward warp on full-HD RGBA frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "imagelib/core/kximage.h"
#include "imagelib/warp/kxwarpinverse.h"

namespace {

// Times two image operations on full-HD RGBA frames whose pixels come from fixed seeds and
// formulas, so a case starts from the same input in every run. Each benchmark prepares its image
// and its mask or displacement field before the timed loop, which then holds nothing but the
// library call. The rates reported count frame pixels, not holes or colour components.
const int kW = 1920, kH = 1080;

void Noise(KXImage& img, uint32_t seed)
{
    for (int y = 0; y < img.height; ++y) {
        uint8_t* row = img.Row(y);
        for (size_t i = 0; i < img.PixelBytesPerRow(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The top byte is kept because the low bits of a generator modulo 2^32 have short
            // periods; the lowest bit merely alternates.
            row[i] = (uint8_t)(seed >> 24);
        }
    }
}

// Holes: range(0) percent of the pixels, in blocks of 8 x 8 so that they are real holes.
void BM_FillHoles(benchmark::State& state)
{
    const int percent = (int)state.range(0);
    KXImage img(kW, kH, 4, kKXPixelU8, 0);
    Noise(img, 1);
    KXImage mask(kW, kH, 1, kKXPixelU8, 0);
    uint32_t s = 7;
    for (int by = 0; by < kH; by += 8)
        for (int bx = 0; bx < kW; bx += 8) {
            s = s * 1664525u + 1013904223u;
            // One draw decides a whole block: at 5 percent, the remainders 0 to 4 mark it as a
            // hole with 255.
            const uint8_t v = (s >> 8) % 100 < (uint32_t)percent ? 255 : 0;
            for (int y = by; y < by + 8 && y < kH; ++y)
                for (int x = bx; x < bx + 8 && x < kW; ++x) mask.Row(y)[x] = v;
        }
    for (auto _ : state) img.FillHoles(&mask, nullptr);
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}
BENCHMARK(BM_FillHoles)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

// range(0): pixel type; range(1): filter mode.
void BM_WarpInverse(benchmark::State& state)
{
    const int type = (int)state.range(0);
    KXImage src(kW, kH, 4, type, 0);
    // Noise writes raw bytes, which read as floats would include NaNs and huge values. Float
    // frames get a formula within 0 to 1 instead: component x = 10 of row y = 5 gives 85 / 100 =
    // 0.85.
    if (type == kKXPixelFloat) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < 4 * kW; ++x) src.RowAs<float>(y)[x] = (float)((x * 7 + y * 3) % 101) / 100.0f;
    } else {
        Noise(src, 3);
    }
    KXImage dst(kW, kH, 4, type, 0);
    KXImage field(kW, kH, 2, kKXPixelFloat, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            field.RowAs<float>(y)[2 * x] = 12.0f * std::sin(0.01f * (float)y);
            field.RowAs<float>(y)[2 * x + 1] = 9.0f * std::cos(0.013f * (float)x);
        }
    const int mode = (int)state.range(1);
    for (auto _ : state) KXWarpInverse(&dst, &src, &field, 1.0f, 1, nullptr, mode);
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}
BENCHMARK(BM_WarpInverse)
    ->Args({kKXPixelU8, 1})
    ->Args({kKXPixelFloat, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
