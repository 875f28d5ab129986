// The displacement-map warp on full-HD RGBA frames: a swirl of positions with a seam where the
// map tears, by the forward warp (supersampling 1 and 2), by the nearest splat, and with the
// hole fill, on one CPU and on all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/uvmap/kxdisplacementmap.h"

namespace
{

const int kW = 1920, kH = 1080;

std::unique_ptr<KXImage> Source(int type)
{
    std::unique_ptr<KXImage> img(new KXImage(kW, kH, 4, type, 0));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 4; ++c) {
                const int v = c == 3 ? 255 : (x * 7 + y * 13 + c * 50) % 251;
                if (type == kKXPixelFloat)
                    img->RowAs<float>(y)[4 * x + c] = (float)v / 255.0f;
                else
                    img->RowAs<uint8_t>(y)[4 * x + c] = (uint8_t)v;
            }
    return img;
}

// A 16-bit map: every pixel turned about the frame's centre by an angle that falls off with the
// distance, the positions cut along a vertical seam at two thirds of the width (where the map
// tears), full coverage.
std::unique_ptr<KXImage> Map()
{
    std::unique_ptr<KXImage> map(new KXImage(kW, kH, 4, kKXPixelU16, 0));
    const float cx = 0.5f * (float)(kW - 1), cy = 0.5f * (float)(kH - 1);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float dx = (float)x - cx, dy = (float)y - cy;
            const float a = 0.6f * std::exp(-(dx * dx + dy * dy) / (400.0f * 400.0f));
            float X = cx + dx * std::cos(a) - dy * std::sin(a), Y = cy + dx * std::sin(a) + dy * std::cos(a);
            if (x > 2 * kW / 3) X += 60.0f;
            X = std::min(std::max(X, 0.0f), (float)(kW - 1));
            Y = std::min(std::max(Y, 0.0f), (float)(kH - 1));
            uint16_t* p = map->RowAs<uint16_t>(y) + 4 * x;
            p[0] = KXRoundLowU16(X / (float)(kW - 1) * 65535.0f);
            p[1] = KXRoundLowU16(Y / (float)(kH - 1) * 65535.0f);
            p[2] = 0;
            p[3] = 65535;
        }
    return map;
}

enum Mode { kForward1, kForward2, kNearest, kForwardFill };

// range(0): pixel type; range(1): mode; range(2): all CPUs.
void BM_WarpByDisplacementMap(benchmark::State& state)
{
    const int type = (int)state.range(0), mode = (int)state.range(1);
    const int saved = QNMP_NumCPUs();
    if (!state.range(2)) QNMP_SetNumCPUs(1);
    auto src = Source(type);
    auto map = Map();
    KXImage dst(kW, kH, 4, type, 0);
    KXImage::Clear(&dst);
    // Full coverage: the division by it leaves the source as it is, from one run to the next.
    for (auto _ : state) {
        const int r = KXWarpByDisplacementMap(&dst, src.get(), map.get(), mode == kNearest, mode == kForward2 ? 2 : 1,
                                              0, 0, 0.01f, mode == kForwardFill, 0.5f, nullptr);
        if (r != 0) state.SkipWithError("warp failed");
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
    QNMP_SetNumCPUs(saved);
}
BENCHMARK(BM_WarpByDisplacementMap)
    ->ArgsProduct({{kKXPixelU8, kKXPixelFloat}, {kForward1, kForward2, kNearest, kForwardFill}, {0, 1}})
    ->ArgNames({"type", "mode", "allCPUs"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
