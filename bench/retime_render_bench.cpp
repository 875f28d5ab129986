// Full-HD in-between frames through the retiming engine, as a host drives it: a textured square
// moving 12 px per frame over a textured background, half-resolution motion, the blending method
// with gathering, 8-bit and float, one core and every core. "fresh" computes both flows every
// render (flows not kept); "cached" renders again at the same time with the flows kept, so only
// the frames are moved and mixed.
#include <benchmark/benchmark.h>

#include <cmath>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnimage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/retime/qntempiro4.h"
#include "bench/retime_bench_host.h"

namespace
{

const int W = 1920, H = 1080;

float Tex(double x, double y, double seed)
{
    return (float)(0.5 + 0.12 * (std::sin(0.11 * x + seed) + 0.5 * std::sin(0.053 * x + 2 * seed)) +
                   0.12 * (std::sin(0.09 * y - seed) + 0.5 * std::sin(0.041 * y + 3 * seed)));
}

template <class T>
void Render(KXImage& img, int shift)
{
    const float white = img.maxValue;
    const int left = 600 + shift, top = 300;
    for (int y = 0; y < H; ++y) {
        T* p = img.RowAs<T>(y);
        for (int x = 0; x < W; ++x) {
            const bool in = x >= left && x < left + 500 && y >= top && y < top + 400;
            for (int c = 0; c < 3; ++c)
                p[4 * x + c] = (T)(white * (in ? Tex(x - left, y - top, 3.0 + c) : Tex(x, y, 1.0 + c)));
            p[4 * x + 3] = (T)white;
        }
    }
}

struct Handle {
    explicit Handle(KXImage& img)
    {
        h.Allocate();
        h.SetImageRGBA(img.data, img.width, img.height, img.rowBytes, 1, img.pixelType);
    }
    QNImage h;
};

void RenderBench(benchmark::State& state)
{
    const int type = (int)state.range(0);
    const bool cached = state.range(1) != 0;
    QNMP_SetNumCPUs((int)state.range(2));  // 0: every core

    KXImage f0(W, H, 4, type, 0), f1(W, H, 4, type, 0), out(W, H, 4, type, 0);
    if (type == kKXPixelU8) {
        Render<uint8_t>(f0, 0);
        Render<uint8_t>(f1, 12);
    } else {
        Render<float>(f0, 0);
        Render<float>(f1, 12);
    }
    Handle h0(f0), h1(f1), o(out);
    TwoFrameHost engine(&h0.h, &h1.h);
    if (engine.CreateInternal() != 0) {
        state.SkipWithError("no engine state");
        return;
    }
    const int keepFlows = cached ? 1 : 0;
    // Motion mode 4 (half resolution), method 1 (blend), tracking on the source frames.
    if (engine.Render(0.4f, 1.4f, &o.h, 4, 1, 0.0f, 1, 1, 0, keepFlows, nullptr) != 0) {
        state.SkipWithError("render failed");
        return;
    }
    for (auto _ : state) {
        const int code = engine.Render(0.4f, 1.4f, &o.h, 4, 1, 0.0f, 1, 1, 0, keepFlows, nullptr);
        benchmark::DoNotOptimize(code);
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    QNMP_SetNumCPUs(0);
}

}  // namespace

BENCHMARK(RenderBench)
    ->ArgNames({"type", "cached", "cpus"})
    ->ArgsProduct({{kKXPixelU8, kKXPixelFloat}, {0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
