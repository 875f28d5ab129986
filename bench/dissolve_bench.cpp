// Throughput of the cross-dissolve, the matte dissolve and the matte mix on frame-sized RGBA
// images, 8-bit and float, on one CPU and on all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/dissolve/kxdissolve.h"

namespace {

constexpr int kW = 1920, kH = 1080;

// A pattern with partial, empty and full alphas (RGBA) or values (mattes).
void FillPattern(KXImage& img, int seed)
{
    const int n = img.width * img.channels;
    for (int y = 0; y < img.height; ++y)
        for (int i = 0; i < n; ++i) {
            int v = (i * 7 + y * 13 + seed * 31) % 251;
            if ((img.channels == 4 && i % 4 == 3) || img.channels == 1) v = v < 60 ? 0 : v > 190 ? 255 : v;
            if (img.pixelType == kKXPixelU8)
                img.RowAs<uint8_t>(y)[i] = (uint8_t)v;
            else
                img.RowAs<float>(y)[i] = v / 255.0f;
        }
}

void UseCPUs(int all) { QNMP_SetNumCPUs(all ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1); }

struct Frames {
    explicit Frames(int type)
        : out(kW, kH, 4, type, 0), a(kW, kH, 4, type, 0), b(kW, kH, 4, type, 0), matte(kW, kH, 1, type, 0)
    {
        FillPattern(a, 1);
        FillPattern(b, 2);
        FillPattern(matte, 3);
        FillPattern(out, 4);  // touched, so that no run pays for first use of its pages
    }
    KXImage out, a, b, matte;
};

// args: pixel type, all CPUs
void BM_CrossDissolve(benchmark::State& state)
{
    UseCPUs((int)state.range(1));
    Frames f((int)state.range(0));
    for (auto _ : state) {
        KXCrossDissolve(&f.out, &f.a, &f.b, 0.37f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_MatteDissolve(benchmark::State& state)
{
    UseCPUs((int)state.range(1));
    Frames f((int)state.range(0));
    for (auto _ : state) {
        KXMatteDissolve(&f.out, &f.a, &f.b, 0.37f, &f.matte, &f.matte);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_MixByMatte(benchmark::State& state)
{
    UseCPUs((int)state.range(1));
    Frames f((int)state.range(0));
    for (auto _ : state) {
        f.out.MixByMatte(&f.a, &f.b, &f.matte);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void Args(benchmark::internal::Benchmark* b)
{
    for (int type : {kKXPixelU8, kKXPixelFloat})
        for (int all : {0, 1}) b->Args({type, all});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_CrossDissolve)->Apply(Args);
BENCHMARK(BM_MatteDissolve)->Apply(Args);
BENCHMARK(BM_MixByMatte)->Apply(Args);
