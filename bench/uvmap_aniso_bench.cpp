// Anisotropic texture lookup on full-HD RGBA frames through a uv image with a wrap seam (tear
// pixels along it), bilinear and mip-filtered, on one CPU and on all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/uvmap/kxuvmap_aniso.h"

namespace {

const int kW = 1920, kH = 1080;

int CPUsFor(int threaded) { return threaded ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1; }

std::unique_ptr<KXImage> Texture(int type)
{
    std::unique_ptr<KXImage> img(new KXImage(kW, kH, 4, type, 0));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < 4 * kW; ++x) {
            const int v = (x * 7 + y * 13) % 251;
            if (type == kKXPixelFloat)
                img->RowAs<float>(y)[x] = (float)v / 250.0f;
            else
                img->RowAs<uint8_t>(y)[x] = (uint8_t)v;
        }
    return img;
}

// u runs once across the frame, shifted so that it wraps from 1 to 0 at about a third of the
// width, slightly slanted; v runs down the frame.
std::vector<float> SeamedUV()
{
    std::vector<float> uv((size_t)kW * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            float* p = &uv[((size_t)y * kW + x) * 4];
            p[0] = std::fmod(0.65f + (float)x / (float)(kW - 1) + 0.05f * (float)y / (float)(kH - 1), 1.0f);
            p[1] = (float)y / (float)(kH - 1);
            p[2] = 0.0f;
            p[3] = 1.0f;
        }
    return uv;
}

// range(0): pixel type; range(1): mip-map; range(2): all CPUs.
void BM_UVMapAniso(benchmark::State& state)
{
    const int type = (int)state.range(0);
    const unsigned char mip = (unsigned char)state.range(1);
    QNMP_SetNumCPUs(CPUsFor((int)state.range(2)));
    auto texture = Texture(type);
    const std::vector<float> source = SeamedUV();
    std::vector<float> buffer(source.size());
    KXImage uv(buffer.data(), kW, kH, 4, kKXPixelFloat, 0);
    KXImage dst(kW, kH, 4, type, 0);
    for (auto _ : state) {
        // The lookup rewrites its uv image.
        state.PauseTiming();
        std::memcpy(buffer.data(), source.data(), source.size() * sizeof(float));
        state.ResumeTiming();
        KXUVMapAniso(&dst, &uv, texture.get(), 0.25f, 0, 0, 0.0f, 0.0f, 0, 0, 1.0f, 1.0f, 0, 0, mip, 2.0f / 3.0f,
                     nullptr);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
    QNMP_SetNumCPUs(CPUsFor(1));
}
BENCHMARK(BM_UVMapAniso)
    ->ArgsProduct({{kKXPixelU8, kKXPixelFloat}, {0, 1}, {0, 1}})
    ->ArgNames({"type", "mip", "allCPUs"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
