// Preparation of frame-sized vector fields: the zero-vector fill of an encoded 8-bit field and
// the fill-and-normalise of a float field.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"

namespace {

int CPUsFor(int threaded) { return threaded ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1; }

// Zero vectors in 24 x 16 blocks, `percent` of the blocks; the others hold directions that
// change across the frame.
void BlockField(KXImage& f, int percent)
{
    for (int y = 0; y < f.height; ++y) {
        uint8_t* p = f.RowAs<uint8_t>(y);
        for (int x = 0; x < f.width; ++x, p += 2) {
            const unsigned block = ((unsigned)(x / 24) * 2654435761u) ^ ((unsigned)(y / 16) * 40503u);
            const bool zero = (block >> 7) % 100 < (unsigned)percent;
            p[0] = zero ? 128 : (uint8_t)(30 + (x * 7 + y) % 200);
            p[1] = zero ? 128 : (uint8_t)(20 + (x + y * 3) % 210);
        }
    }
}

// args: width, height, percent of zero blocks, threaded
void BM_FillZeroVectors(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor((int)state.range(3)));
    const int w = (int)state.range(0), h = (int)state.range(1);
    KXImage start(w, h, 2, kKXPixelU8, 0), f(w, h, 2, kKXPixelU8, 0);
    BlockField(start, (int)state.range(2));
    for (auto _ : state) {
        state.PauseTiming();
        for (int y = 0; y < h; ++y) std::memcpy(f.Row(y), start.Row(y), f.PixelBytesPerRow());
        state.ResumeTiming();
        f.FillZeroVectors();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

// args: width, height, threaded; about 5% short vectors
void BM_FillAndNormalizeVectors(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor((int)state.range(2)));
    const int w = (int)state.range(0), h = (int)state.range(1);
    KXImage start(w, h, 2, kKXPixelFloat, 0), f(w, h, 2, kKXPixelFloat, 0);
    for (int y = 0; y < h; ++y) {
        float* p = start.RowAs<float>(y);
        for (int x = 0; x < w; ++x, p += 2) {
            const bool shortVector = ((x / 16) * 31 + (y / 16) * 17) % 20 == 0;
            p[0] = shortVector ? 0.01f : 2.0f + (float)(x % 13);
            p[1] = shortVector ? 0.0f : (float)(y % 7) - 3.0f;
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (int y = 0; y < h; ++y) std::memcpy(f.Row(y), start.Row(y), f.PixelBytesPerRow());
        state.ResumeTiming();
        f.FillAndNormalizeVectors(nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

}  // namespace

BENCHMARK(BM_FillZeroVectors)
    ->Args({1920, 1080, 5, 0})
    ->Args({1920, 1080, 5, 1})
    ->Args({1920, 1080, 50, 0})
    ->Args({1920, 1080, 50, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillAndNormalizeVectors)->Args({1920, 1080, 0})->Args({1920, 1080, 1})->Unit(benchmark::kMillisecond);
