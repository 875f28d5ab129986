// Throughput of the lit shading (1 and 4 samples per axis) and of the edge image on frame-sized
// RGBA images, 8-bit and float, on one CPU and on all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/shading/kxshading.h"

namespace {

constexpr int kW = 1920, kH = 1080;

void UseCPUs(int all) { QNMP_SetNumCPUs(all ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1); }

// Opaque colour, and unit normals of a gently curved surface.
struct Scene {
    explicit Scene(int type)
        : dst(kW, kH, 4, type, 0), src(kW, kH, 4, type, 0), normals(kW, kH, 3, kKXPixelFloat, 0),
          edge(kW, kH, 1, kKXPixelU8, 0)
    {
        for (int y = 0; y < kH; ++y) {
            float* n = normals.RowAs<float>(y);
            for (int x = 0; x < kW; ++x, n += 3) {
                const float nx = 0.4f * std::sin(0.01f * x), ny = 0.4f * std::cos(0.013f * y);
                n[0] = nx;
                n[1] = ny;
                n[2] = std::sqrt(1.0f - nx * nx - ny * ny);
            }
            for (KXImage* img : {&dst, &src})
                for (int i = 0; i < kW * 4; ++i) {
                    const int v = i % 4 == 3 ? 255 : (i * 7 + y * 13) % 251;
                    if (type == kKXPixelU8)
                        img->RowAs<uint8_t>(y)[i] = (uint8_t)(img == &dst ? v / 4 : v);
                    else
                        img->RowAs<float>(y)[i] = (img == &dst ? v / 4 : v) / 255.0f;
                }
        }
    }
    KXImage dst, src, normals, edge;
};

// args: pixel type, samples per axis, all CPUs
void BM_AddImageShade(benchmark::State& state)
{
    UseCPUs((int)state.range(2));
    Scene s((int)state.range(0));
    const int n = (int)state.range(1);
    for (auto _ : state) {
        KXAddImageShade(&s.dst, &s.src, &s.normals, 0.1f, 0.1f, 0.1f, 0.3f, -0.4f, -1, 0.6f, 0.6f, 0.6f, -0.2f, 0.1f,
                        -1, 0.2f, 0.2f, 0.2f, 16, n, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

// args: pixel type, all CPUs
void BM_CalcEdgeImage(benchmark::State& state)
{
    UseCPUs((int)state.range(1));
    Scene s((int)state.range(0));
    for (auto _ : state) {
        CalcEdgeImage(&s.edge, &s.normals, &s.src, 0.002f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

}  // namespace

BENCHMARK(BM_AddImageShade)
    ->ArgsProduct({{kKXPixelU8, kKXPixelFloat}, {1, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalcEdgeImage)->ArgsProduct({{kKXPixelU8, kKXPixelFloat}, {0, 1}})->Unit(benchmark::kMillisecond);
