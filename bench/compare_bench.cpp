// The retiming engine's compare view on full-HD frames, 8-bit and float: the motion view and
// the luminance-difference display of the compare view, on one CPU and on all. The estimator is
// built afresh by every call, as the compare view always does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/retime/qntempiro4.h"
#include "bench/retime_bench_host.h"

namespace
{

const int kW = 1920, kH = 1080;

// Two smooth frames a few pixels apart, lent as the engine's tracking and source frames.
struct Frames {
    explicit Frames(int type)
    {
        for (int f = 0; f < 2; ++f) {
            frames[f].reset(new KXImage(kW, kH, 4, type, 0));
            KXImage& img = *frames[f];
            const float full = type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const double u = x - 3.0 * f, v = y - 1.5 * f;
                    const float c[4] = {(float)(0.5 + 0.4 * std::sin(u * 0.05) * std::cos(v * 0.04)),
                                        (float)(0.5 + 0.4 * std::sin(u * 0.021 + v * 0.033)),
                                        (float)(0.5 + 0.4 * std::cos(u * 0.047 - v * 0.019)), 1.0f};
                    for (int ch = 0; ch < 4; ++ch) {
                        const float s = c[ch] * full;
                        uint8_t* p = img.PixelAddress(x, y) + (ptrdiff_t)ch * img.bytesPerComponent;
                        if (type == kKXPixelU8)
                            *p = (uint8_t)s;
                        else
                            *reinterpret_cast<float*>(p) = s;
                    }
                }
            handles[f].reset(new QNImage());
            handles[f]->Allocate();
            handles[f]->SetImage4Channel(img.data, kW, kH, img.rowBytes, 1, QNPixelTypeToDepth(type), 1, 1, 0, 1, 2, 3);
        }
        out.reset(new KXImage(kW, kH, 4, type, 0));
        output.reset(new QNImage());
        output->Allocate();
        output->SetImage4Channel(out->data, kW, kH, out->rowBytes, 1, QNPixelTypeToDepth(type), 1, 1, 0, 1, 2, 3);
    }
    std::unique_ptr<KXImage> frames[2], out;
    std::unique_ptr<QNImage> handles[2], output;
};

// The two frames with the background's sensitivity set to 1.
class BenchHost : public TwoFrameHost
{
public:
    explicit BenchHost(Frames& f) : TwoFrameHost(f.handles[0].get(), f.handles[1].get()), output(f.output.get())
    {
        CreateInternal();
    }
    int GetBackgroundSensitivity(float* o, float) override
    {
        *o = 1.0f;
        return 1;
    }
    QNImage* output;
};

int CPUsFor(int threaded) { return threaded ? (int)std::max(1u, std::thread::hardware_concurrency()) : 1; }

// args: pixel type (0 8-bit, 2 float), view (0 motion, 1 luminance difference), threaded.
// Motion mode 4 with the quality flag: motion measured at half size.
void BM_RenderCompare(benchmark::State& state)
{
    QNMP_SetNumCPUs(CPUsFor((int)state.range(2)));
    Frames frames((int)state.range(0));
    BenchHost host(frames);
    const int view = (int)state.range(1);
    for (auto _ : state) {
        const int r = host.RenderCompare(0, host.output, 16.0f, 1, 2, 0, view, 0, 1, 0, nullptr, 4);
        if (r != 0) state.SkipWithError("RenderCompare failed");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_RenderCompare)->ArgsProduct({{0, 2}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
