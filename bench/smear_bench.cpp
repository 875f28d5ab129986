// The smear along a vector field on frame-sized RGBA images: straight and field-traced paths,
// bilinear sampling, two lengths, one CPU and all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/smear/kxsmear.h"

namespace {

int CPUsFor(int threaded) { return threaded ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1; }

// args: pixel type, path mode, length, threaded. Centred box weights, bilinear sampling, unit
// vectors turning slowly across the frame; the field is prepared once, as the effect does.
void BM_SmearAlongField(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor((int)state.range(3)));
    const int w = 1920, h = 1080, type = (int)state.range(0), path = (int)state.range(1);
    const float length = (float)state.range(2);
    KXImage src(w, h, 4, type, 0), dst(w, h, 4, type, 0), field(w, h, 2, kKXPixelFloat, 0);
    KXImage lengths(w, h, 1, kKXPixelFloat, 0);
    for (int y = 0; y < h; ++y) {
        uint8_t* s = src.Row(y);
        for (size_t i = 0; i < src.PixelBytesPerRow(); ++i) s[i] = (uint8_t)(i * 7 + y * 13);
        if (type == kKXPixelFloat) {
            float* f = src.RowAs<float>(y);
            for (int i = 0; i < 4 * w; ++i) f[i] = (float)((i * 7 + y * 13) % 256) / 255.0f;
        }
        float* v = field.RowAs<float>(y);
        float* l = lengths.RowAs<float>(y);
        for (int x = 0; x < w; ++x) {
            const float a = 0.002f * (float)(x + 2 * y);
            v[2 * x] = std::cos(a);
            v[2 * x + 1] = std::sin(a);
            l[x] = length * (float)(1 + (x + y) % 4) / 4.0f;
        }
    }
    for (auto _ : state) {
        SmearAlongField(&dst, &src, &field, 1.0f, &lengths, length, 0.0f, 0, 1, path, 1, nullptr, 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

}  // namespace

BENCHMARK(BM_SmearAlongField)
    ->ArgsProduct({{kKXPixelU8, kKXPixelFloat}, {0, 2}, {8, 32}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
