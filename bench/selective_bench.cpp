// Throughput of the selective filters on 1920x1080 float frames: the selective means and the
// median (RGBA and 1 channel) and the one-sided neighbour means (1 channel), one pass each, on
// one CPU and on all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"

namespace {

const int kWidth = 1920, kHeight = 1080;

int CPUsFor(int threaded) { return threaded ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1; }

// A textured frame with noise, on 0..1 (RGBA: opaque).
void FillFrame(KXImage& img)
{
    uint32_t s = 12345;
    for (int y = 0; y < img.height; ++y) {
        float* row = img.RowAs<float>(y);
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < img.channels; ++c) {
                s = s * 1664525u + 1013904223u;
                const float texture = (float)((x * (3 + c) + y * 5) % 97) / 97.0f * 0.6f + 0.2f;
                row[x * img.channels + c] = c == 3 ? 1.0f : texture + (float)(s >> 24) / 255.0f * 0.1f;
            }
    }
}

void Restore(KXImage& img, const KXImage& src)
{
    for (int y = 0; y < kHeight; ++y) std::copy(src.Row(y), src.Row(y) + src.PixelBytesPerRow(), img.Row(y));
}

// args: channels, kind, threaded. Kinds 1 to 3 through SelectiveSmooth, 4 to 8 through
// SelectiveFilter.
void BM_Selective(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor((int)state.range(2)));
    const int channels = (int)state.range(0), kind = (int)state.range(1);
    KXImage src(kWidth, kHeight, channels, kKXPixelFloat, 0), img(kWidth, kHeight, channels, kKXPixelFloat, 0);
    KXImage scratch(kWidth, kHeight, channels, kKXPixelFloat, 0);
    FillFrame(src);
    // One-sided means work on a 0..255 scale, the others on 0..1.
    const float tolerance = kind >= 4 ? 20.0f : 0.05f;
    auto run = [&] {
        if (kind <= 3)
            img.SelectiveSmooth(&scratch, kind, 1, tolerance, nullptr, nullptr);
        else
            img.SelectiveFilter(&scratch, kind, 1, tolerance, 0.5f, nullptr, nullptr);
    };
    Restore(img, src);
    run();  // touch every page before timing
    for (auto _ : state) {
        state.PauseTiming();
        Restore(img, src);
        state.ResumeTiming();
        run();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void SelectiveArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"channels", "kind", "threads"});
    for (int threaded : {0, 1}) {
        for (int channels : {4, 1})
            for (int kind : {1, 2, 3}) b->Args({channels, kind, threaded});
        for (int kind : {4, 6}) b->Args({1, kind, threaded});
    }
}

}  // namespace

BENCHMARK(BM_Selective)->Apply(SelectiveArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
