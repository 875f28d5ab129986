// The flow effects on a full-HD RGBA frame, 8-bit and float, one CPU and all: the vector-image
// blur (backward steps, method 2, 2.5 vectors in steps of 1), the height-field blur of the
// picture's own luminance (the same blur) and the anisotropic uv texture map (mode 1, mip-mapped,
// cropped texture).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/shading/kxfloweffects.h"

namespace {

constexpr int kW = 1920, kH = 1080;

void UseCPUs(int all) { QNMP_SetNumCPUs(all ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1); }

// Stores f(x, y, c) in 0..1 into an 8-bit or float image.
template <class F>
void Fill(KXImage& img, F f)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < 4; ++c) {
                const float v = f(x, y, c);
                if (img.pixelType == kKXPixelU8)
                    img.RowAs<uint8_t>(y)[4 * x + c] = (uint8_t)(v * 255.0f + 0.5f);
                else
                    img.RowAs<float>(y)[4 * x + c] = v;
            }
}

// An opaque picture (the effects premultiply it in place: opaque, it stays the same).
void FillPicture(KXImage& img)
{
    Fill(img, [](int x, int y, int c) { return c == 3 ? 1.0f : (float)((x * 7 + y * 13 + c * 50) % 251) / 255.0f; });
}

// Vectors of a slow turn plus a drift, a few pixels long, coded around mid-range (maximum 16).
void FillVectors(KXImage& img)
{
    Fill(img, [](int x, int y, int c) {
        const float vx = 2.0f - 0.004f * (float)(y - kH / 2), vy = 0.5f + 0.004f * (float)(x - kW / 2);
        return c == 0 ? 0.5f + vx / 32.0f : c == 1 ? 0.5f + vy / 32.0f : c == 2 ? 0.0f : 1.0f;
    });
}

// A uv image that wraps the texture twice around a cylinder.
void FillUV(KXImage& img)
{
    Fill(img, [](int x, int y, int c) {
        const float a = (float)x / (float)(kW - 1) * 6.2831853f;
        return c == 0 ? 0.5f + 0.5f * std::sin(a) : c == 1 ? (float)y / (float)(kH - 1) : c == 2 ? 0.0f : 1.0f;
    });
}

// args: pixel type, all CPUs
void BM_VectorImageBlur(benchmark::State& state)
{
    const int type = (int)state.range(0);
    UseCPUs((int)state.range(1));
    KXImage src(kW, kH, 4, type, 0), vec(kW, kH, 4, type, 0), dst(kW, kH, 4, type, 0);
    FillPicture(src);
    FillVectors(vec);
    int failures = 0;
    for (auto _ : state) {
        failures += KXVectorImageBlur(&dst, &src, &vec, nullptr, 1, 5, 1.0f, 0, 1, 2, 2.5f, 1.0f, 1, 0, 16.0f, 0.0f,
                                      0.0f, 1.0f, 1.0f, 0, 1, 1, 1, 1, 0, 0, 1, 4.0f, nullptr) != 0;
        benchmark::ClobberMemory();
    }
    if (failures) state.SkipWithError("the effect failed");
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_HeightFieldBlur(benchmark::State& state)
{
    const int type = (int)state.range(0);
    UseCPUs((int)state.range(1));
    KXImage src(kW, kH, 4, type, 0), dst(kW, kH, 4, type, 0);
    FillPicture(src);
    int failures = 0;
    for (auto _ : state) {
        failures += KXHeightFieldBlur(&dst, &src, nullptr, 2.0f, 0.1f, 2, 2.5f, 1.0f, 1, 0, 8.0f, 0.0f, 0.0f, 1.0f,
                                      1.0f, 0, 1, 1, 1, 1, 0, 0, 1, 4.0f, nullptr) != 0;
        benchmark::ClobberMemory();
    }
    if (failures) state.SkipWithError("the effect failed");
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_UVTextureMap(benchmark::State& state)
{
    const int type = (int)state.range(0);
    UseCPUs((int)state.range(1));
    KXImage uv(kW, kH, 4, kKXPixelFloat, 0), texture(1024, 1024, 4, type, 0), dst(kW, kH, 4, type, 0);
    FillUV(uv);
    FillPicture(texture);
    int failures = 0;
    for (auto _ : state) {
        failures += KXUVTextureMap(&dst, &uv, &texture, 1, 1, 0.666f, 0, 100.0f, 1800.0f, 50.0f, 1000.0f, 1.0f, 1.0f,
                                   0.0f, 0.0f, 0.0f, 0.0f, 0.5f, nullptr) != 0;
        benchmark::ClobberMemory();
    }
    if (failures) state.SkipWithError("the effect failed");
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void Args(benchmark::internal::Benchmark* b)
{
    for (int type : {kKXPixelU8, kKXPixelFloat})
        for (int all : {0, 1}) b->Args({type, all});
    b->ArgNames({"type", "allCPUs"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_VectorImageBlur)->Apply(Args);
BENCHMARK(BM_HeightFieldBlur)->Apply(Args);
BENCHMARK(BM_UVTextureMap)->Apply(Args);
