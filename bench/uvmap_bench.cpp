// Texture lookup through a float uv image on full-HD RGBA frames: a rotation and a 2x
// minification, bilinear and mip-filtered, on one CPU and on all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/uvmap/kxuvmap.h"

namespace {

const int kW = 1920, kH = 1080;

int CPUsFor(int threaded) { return threaded ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1; }

std::unique_ptr<KXImage> Texture(int w, int h, int type)
{
    std::unique_ptr<KXImage> img(new KXImage(w, h, 4, type, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 4 * w; ++x) {
            const int v = (x * 7 + y * 13) % 251;
            if (type == kKXPixelFloat)
                img->RowAs<float>(y)[x] = (float)v / 250.0f;
            else
                img->RowAs<uint8_t>(y)[x] = (uint8_t)v;
        }
    return img;
}

// Pattern 0: the frame turned by 10 degrees about its centre over a texture of its size.
// Pattern 1: every second texture pixel of a texture twice the frame's size.
std::unique_ptr<KXImage> UV(int pattern, int texW, int texH)
{
    std::unique_ptr<KXImage> uv(new KXImage(kW, kH, 4, kKXPixelFloat, 0));
    const float c = std::cos(0.17453293f), s = std::sin(0.17453293f);
    for (int y = 0; y < kH; ++y) {
        float* p = uv->RowAs<float>(y);
        for (int x = 0; x < kW; ++x, p += 4) {
            float tx, ty;
            if (pattern == 0) {
                const float dx = (float)x - 0.5f * kW, dy = (float)y - 0.5f * kH;
                tx = 0.5f * kW + c * dx - s * dy;
                ty = 0.5f * kH + s * dx + c * dy;
            } else {
                tx = 2.0f * (float)x;
                ty = 2.0f * (float)y;
            }
            p[0] = tx / (float)(texW - 1);
            p[1] = ty / (float)(texH - 1);
            p[2] = 0.0f;
            p[3] = 1.0f;
        }
    }
    return uv;
}

// range(0): pixel type; range(1): pattern; range(2): filter mode; range(3): all CPUs.
void BM_UVMap(benchmark::State& state)
{
    const int type = (int)state.range(0), pattern = (int)state.range(1), mode = (int)state.range(2);
    QNMP_SetNumCPUs(CPUsFor((int)state.range(3)));
    const int texW = pattern == 0 ? kW : 2 * kW, texH = pattern == 0 ? kH : 2 * kH;
    auto texture = Texture(texW, texH, type);
    auto uv = UV(pattern, texW, texH);
    KXImage dst(kW, kH, 4, type, 0);
    for (auto _ : state) KXUVMap(&dst, uv.get(), texture.get(), mode);
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
    QNMP_SetNumCPUs(CPUsFor(1));
}
BENCHMARK(BM_UVMap)
    ->ArgsProduct({{kKXPixelU8, kKXPixelFloat}, {0, 1}, {1, 2}, {0, 1}})
    ->ArgNames({"type", "minify", "mode", "allCPUs"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
