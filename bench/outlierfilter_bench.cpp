// Throughput of the mode prefilter (luminance outlier filter and unsharp mask) and of the colour
// outlier passes on 1920x1080 RGBA frames, 8-bit and float, on one CPU and on all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"

namespace {

const int kWidth = 1920, kHeight = 1080;

int CPUsFor(int threaded) { return threaded ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1; }

// A textured frame with isolated bright dots, opaque.
void FillFrame(KXImage& img)
{
    const float W = img.pixelType == kKXPixelU8 ? 255.0f : 1.0f;
    uint32_t s = 12345;
    for (int y = 0; y < img.height; ++y) {
        uint8_t* row = img.Row(y);
        for (int x = 0; x < img.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                s = s * 1664525u + 1013904223u;
                float v = c == 3 ? 1.0f : (float)((x * (3 + c) + y * 5) % 97) / 97.0f * 0.6f + 0.2f;
                if (c < 3 && (s >> 24) < 8) v = (float)(s >> 8 & 0xFF) / 255.0f;  // isolated dot
                v *= W;
                if (img.pixelType == kKXPixelU8)
                    row[x * 4 + c] = (uint8_t)v;
                else
                    reinterpret_cast<float*>(row)[x * 4 + c] = v;
            }
        }
    }
}

// args: pixel type, mode, threaded
void BM_SharpenByMode(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor((int)state.range(2)));
    const int type = (int)state.range(0);
    KXImage src(kWidth, kHeight, 4, type, 0), img(kWidth, kHeight, 4, type, 0), scratch(kWidth, kHeight, 4, type, 0);
    FillFrame(src);
    img.SharpenByMode(&scratch, (int)state.range(1));  // touch every page before timing
    for (auto _ : state) {
        state.PauseTiming();
        for (int y = 0; y < kHeight; ++y) std::copy(src.Row(y), src.Row(y) + src.PixelBytesPerRow(), img.Row(y));
        state.ResumeTiming();
        benchmark::DoNotOptimize(img.SharpenByMode(&scratch, (int)state.range(1)));
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// args: pixel type, rule (0 run, 1 quadrant), threaded
void BM_OutlierPassRGB(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor((int)state.range(2)));
    const int type = (int)state.range(0);
    KXImage img(kWidth, kHeight, 4, type, 0), scratch(kWidth, kHeight, 4, type, 0);
    FillFrame(img);
    img.RunDespeckleRGB(0.1f, &scratch);  // touch every page before timing
    for (auto _ : state) {
        if (state.range(1) == 0)
            img.RunDespeckleRGB(0.1f, &scratch);
        else
            img.QuadrantDespeckleRGB(0.1f, &scratch);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void SharpenArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"type", "mode", "threads"});
    for (int threaded : {0, 1})
        for (int type : {kKXPixelU8, kKXPixelFloat})
            for (int mode : {1, 7}) b->Args({type, mode, threaded});
}

void OutlierPassArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"type", "quadrant", "threads"});
    for (int threaded : {0, 1})
        for (int type : {kKXPixelU8, kKXPixelFloat})
            for (int rule : {0, 1}) b->Args({type, rule, threaded});
}

}  // namespace

BENCHMARK(BM_SharpenByMode)->Apply(SharpenArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OutlierPassRGB)->Apply(OutlierPassArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
