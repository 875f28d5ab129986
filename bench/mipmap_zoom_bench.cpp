// Cost of the per-pixel mip-map samplers, of building a pyramid and of the filtered zoom.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "imagelib/core/kximage.h"
#include "imagelib/warp/kxmipmap.h"
#include "imagelib/warp/kxzoom.h"

namespace {

void FillPattern(KXImage& img)
{
    for (int y = 0; y < img.height; ++y) {
        uint8_t* r = img.Row(y);
        for (int i = 0; i < (int)img.PixelBytesPerRow(); ++i) r[i] = (uint8_t)((i * 7 + y * 13) % 251);
    }
}

// args: pixel type; one trilinear 4-channel float sample per iteration, across the image
void BM_SampleFloat(benchmark::State& state)
{
    KXImage img(512, 512, 4, (int)state.range(0), 0);
    FillPattern(img);
    KXMipMap m(&img, 1, true, false);
    float out[4];
    float u = 0.0f;
    for (auto _ : state) {
        m.SampleFloat(out, 1.3f, u, 1.0f - u);
        benchmark::DoNotOptimize(out);
        u += 0.000731f;
        if (u > 1.0f) u = 0.0f;
    }
}

void BM_SampleGeneric(benchmark::State& state)
{
    KXImage img(512, 512, 4, (int)state.range(0), 0);
    FillPattern(img);
    KXMipMap m(&img, 1, true, false);
    float out[4];
    float x = 0.0f;
    for (auto _ : state) {
        m.SampleGeneric(out, 1.3f, x, 511.0f - x);
        benchmark::DoNotOptimize(out);
        x += 0.37f;
        if (x > 511.0f) x = 0.0f;
    }
}

void BM_BuildMipMap(benchmark::State& state)
{
    KXImage img(1920, 1080, 4, kKXPixelFloat, 0);
    FillPattern(img);
    for (auto _ : state) {
        KXMipMap m(&img, 1, true, false);
        benchmark::DoNotOptimize(m.levels);
    }
}

// args: destination width; a 1280x720 8-bit RGBA frame zoomed with one reused storage
void BM_Zoom(benchmark::State& state)
{
    KXImage src(1280, 720, 4, kKXPixelU8, 0);
    FillPattern(src);
    const int w = (int)state.range(0);
    KXImage dst(w, w * 720 / 1280, 4, kKXPixelU8, 0);
    KXZoomTempStorage storage;
    for (auto _ : state) {
        dst.ZoomFrom(&src, &storage);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * dst.width * dst.height);
}

}  // namespace

BENCHMARK(BM_SampleFloat)->Arg(kKXPixelU8)->Arg(kKXPixelFloat);
BENCHMARK(BM_SampleGeneric)->Arg(kKXPixelU8)->Arg(kKXPixelFloat);
BENCHMARK(BM_BuildMipMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zoom)->Arg(640)->Arg(1920)->Unit(benchmark::kMillisecond);
