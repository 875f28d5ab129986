// Cost of the mesh warp on a 1920 x 1080 RGBA frame under a smooth swirling field.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/mesh/kxmeshwarp.h"

namespace {

// Times one mesh warp per iteration, from a patterned source through a two-channel float field
// into a separate target. Source and field are filled once before the loop, and the target is
// reused without clearing. The CPU count is a setting that outlives the benchmark, so it is saved
// before the loop and put back after it.
const int kWidth = 1920, kHeight = 1080;

void FillSource(KXImage& img)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            uint8_t* p = img.PixelAddress(x, y);
            // At x = 10, y = 20 this gives 130, 110, 30 and 255. The float image stores the same
            // values divided by 255, so both pixel types hold the same picture on their own
            // scales.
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

// A swirl about the centre, strongest halfway out.
void FillField(KXImage& field)
{
    const float cx = 0.5f * kWidth, cy = 0.5f * kHeight;
    for (int y = 0; y < field.height; ++y) {
        float* r = field.RowAs<float>(y);
        for (int x = 0; x < field.width; ++x) {
            const float dx = (float)x - cx, dy = (float)y - cy;
            const float d = std::sqrt(dx * dx + dy * dy) / cy;
            // Distance is in units of half the height, so the turn peaks 270 pixels from the
            // centre, where the vector is 270 * 0.15 = 40.5 pixels long. At the corners, d is
            // about 2.04 and the field is almost zero.
            const float turn = 0.15f * std::exp(-(d - 0.5f) * (d - 0.5f) * 4.0f);
            // (-dy, dx) is perpendicular to the radius, which makes the motion circular.
            r[2 * x] = -dy * turn;
            r[2 * x + 1] = dx * turn;
        }
    }
}

// args: pixel type, bilinear, mip-map, averaging, CPUs (0: all)
void BM_MeshWarp(benchmark::State& state)
{
    const int type = (int)state.range(0), sampling = (int)state.range(1), mip = (int)state.range(2);
    const int accumulate = (int)state.range(3), cpus = (int)state.range(4);
    KXImage src(kWidth, kHeight, 4, type, 0), dst(kWidth, kHeight, 4, type, 0);
    KXImage field(kWidth, kHeight, 2, kKXPixelFloat, 0);
    FillSource(src);
    FillField(field);
    const int saved = QNMP_NumCPUs();
    // With 0 the count already in force stays as it is.
    if (cpus > 0) QNMP_SetNumCPUs(cpus);
    for (auto _ : state) {
        const int ok = KXMeshWarp(&dst, &src, &field, sampling, mip, accumulate, nullptr, 0.0f, 1, 0, 0, 1.0f);
        benchmark::DoNotOptimize(ok);
    }
    QNMP_SetNumCPUs(saved);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void Arguments(benchmark::internal::Benchmark* b)
{
    // The values follow the order in which BM_MeshWarp reads its ranges, so both must change
    // together.
    for (int cpus : {1, 0}) {
        b->Args({kKXPixelU8, 1, 0, 0, cpus});
        b->Args({kKXPixelU8, 1, 0, 1, cpus});
        b->Args({kKXPixelFloat, 1, 0, 0, cpus});
        b->Args({kKXPixelU8, 0, 1, 1, cpus});
    }
}

}  // namespace

BENCHMARK(BM_MeshWarp)
    ->Apply(Arguments)
    ->ArgNames({"type", "bilinear", "mip", "avg", "cpus"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
