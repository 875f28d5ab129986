// Throughput of the morph flow (dense flow from tracking points, as the engine computes it per
// frame) and of the nearest-seed fill, on frame-sized images.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/flow/kxmorphflow.h"
#include "imagelib/flow/kxvoronoi.h"

namespace {

// Times two ways of spreading sparse data over a frame: a dense flow computed from 16 point
// vectors, and a fill from a regular grid of seeds. Both use inputs made by formula and report
// frame pixels per second. The flow case rebuilds its point set in every pass, so the time covers
// Clear, AddVector, Normalize and Compute in that order.
int CPUsFor(int threaded) { return threaded ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1; }

// args: width, height, downsample code, threaded; 16 tracking points
void BM_MorphFlowCompute(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor((int)state.range(3)));
    const int w = (int)state.range(0), h = (int)state.range(1);
    KXMorphFlow m(0, w, h, (int)state.range(2), 2);
    // Construction reports failure through this field, so it is checked before the object's size
    // is used for the output.
    if (m.error) {
        state.SkipWithError("construction failed");
        return;
    }
    KXImage out(m.width, m.height, 2, kKXPixelFloat, 0);
    for (auto _ : state) {
        m.Clear();
        for (int k = 0; k < 16; ++k) {
            const float x = (float)((k * 97) % w), y = (float)((k * 61) % h);
            // Ends lie up to 2 pixels across and 1 down from their starts: k = 4 goes from (388,
            // 244) to (390, 244). The first goes from (0, 0) to (-2, -1), outside the frame.
            m.AddVector(x, y, x + (float)(k % 5) - 2.0f, y + (float)(k % 3) - 1.0f, (float)(w - 1), (float)(h - 1));
        }
        m.Normalize();
        m.Compute(&out, nullptr, true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

// args: width, height, seed spacing
void BM_VoronoiFill(benchmark::State& state)
{
    const int w = (int)state.range(0), h = (int)state.range(1), spacing = (int)state.range(2);
    KXImage img(w, h, 4, kKXPixelU8, 0), mask(w, h, 1, kKXPixelU8, 0);
    for (int y = 0; y < h; ++y) {
        uint8_t* m = mask.RowAs<uint8_t>(y);
        uint8_t* p = img.RowAs<uint8_t>(y);
        // Zero marks a seed. At a spacing of 37, a 1920x1080 frame has 52 columns and 30 rows of
        // them, 1560 in all.
        for (int x = 0; x < w; ++x) m[x] = (x % spacing == 0 && y % spacing == 0) ? 0 : 255;
        for (int i = 0; i < 4 * w; ++i) p[i] = (uint8_t)(i + y);
    }
    for (auto _ : state) {
        KXVoronoiFill(&img, &mask);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

}  // namespace

BENCHMARK(BM_MorphFlowCompute)->Args({1920, 1080, 1, 0})->Args({1920, 1080, 1, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoronoiFill)->Args({1920, 1080, 37})->Unit(benchmark::kMillisecond);
