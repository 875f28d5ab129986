// The vector smear effect on frame-sized RGBA images: directions from the gradient of the
// source's luminance, lengths from a length image, one CPU and all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/smear/kxvectorsmear.h"

namespace {

int CPUsFor(int threaded) { return threaded ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1; }

// args: pixel type, threaded
void BM_VectorSmearEffect(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor((int)state.range(1)));
    const int w = 1920, h = 1080, type = (int)state.range(0);
    KXImage src(w, h, 4, type, 0), out(w, h, 4, type, 0), lengths(w, h, 1, kKXPixelFloat, 0);
    const float full = type == kKXPixelU8 ? 255.0f : 1.0f;
    for (int y = 0; y < h; ++y) {
        float* l = lengths.RowAs<float>(y);
        for (int x = 0; x < w; ++x) {
            // Soft diagonal bands of brightness with a little colour; opaque.
            const float v = (float)((x + 2 * y) % 400) / 400.0f;
            const float rgba[4] = {v * full, (1.0f - v) * 0.5f * full, 0.25f * full, full};
            for (int c = 0; c < 4; ++c) {
                if (type == kKXPixelU8)
                    src.RowAs<uint8_t>(y)[4 * x + c] = (uint8_t)rgba[c];
                else
                    src.RowAs<float>(y)[4 * x + c] = rgba[c];
            }
            l[x] = (float)((x / 64 + y / 64) % 5) / 4.0f;
        }
    }
    for (auto _ : state) {
        const int rc = VectorSmearEffect(&out, &src, 0, nullptr, 1, &lengths, 1, 2.0f, 16.0f, 0, 1, 1, 5, 2, 1, 5,
                                         0.0f, 1.0f, 1, 0, 1, 0, nullptr);
        if (rc != 0) state.SkipWithError("effect failed");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

}  // namespace

BENCHMARK(BM_VectorSmearEffect)->ArgsProduct({{kKXPixelU8, kKXPixelFloat}, {0, 1}})->Unit(benchmark::kMillisecond);
