// Cost of the forward (splatting) warp on a 1920 x 1080 RGBA frame under a smooth swirling field,
// with and without a progress chain to poll; and how soon a warp under a field of huge vectors
// stops once its progress chain asks it to.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/forward/kxwarpforward.h"

namespace {

const int kWidth = 1920, kHeight = 1080;

void FillSource(KXImage& img)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            uint8_t* p = img.PixelAddress(x, y);
            const float v[4] = {(float)((x * 7 + y * 3) % 256), (float)((x + y * 5) % 256), (float)((x ^ y) & 255),
                                255.0f};
            for (int c = 0; c < 4; ++c) {
                if (img.pixelType == kKXPixelFloat)
                    reinterpret_cast<float*>(p)[c] = v[c] / 255.0f;
                else
                    p[c] = (uint8_t)v[c];
            }
        }
}

void FillField(KXImage& field)
{
    for (int y = 0; y < field.height; ++y) {
        float* r = field.RowAs<float>(y);
        for (int x = 0; x < field.width; ++x) {
            r[2 * x] = 6.0f * std::sin((float)y * 0.01f);
            r[2 * x + 1] = 4.0f * std::cos((float)x * 0.013f);
        }
    }
}

// The root of a progress chain as a host stands behind it: every report asks whether to stop
// (here: whether the time set has come), and is counted.
class HostProgress : public QNIdleAndProgressClass {
public:
    using Clock = std::chrono::steady_clock;
    void ProgressIdle(float) override
    {
        ++polls;
        if (abortSet && Clock::now() >= abortAt) throw kKXErrAborted;
    }
    long polls = 0;
    bool abortSet = false;
    Clock::time_point abortAt;
};

// args: pixel type, grid step, write rule (0 Last, 1 Avg), factor (2: enlarged), filter mode, CPUs
// (0: all); `progress`: the chain the warp reports into, or null
void RunWarpForward(benchmark::State& state, QNIdleAndProgressClass* progress)
{
    const int type = (int)state.range(0), step = (int)state.range(1), rule = (int)state.range(2);
    const int factor = (int)state.range(3), mode = (int)state.range(4), cpus = (int)state.range(5);
    KXImage src(kWidth, kHeight, 4, type, 0), dst(kWidth, kHeight, 4, type, 0);
    KXImage field(kWidth, kHeight, 2, kKXPixelFloat, 0);
    FillSource(src);
    FillField(field);
    const int saved = QNMP_NumCPUs();
    if (cpus > 0) QNMP_SetNumCPUs(cpus);
    for (auto _ : state) {
        const int ok = KXWarpForwardFiltered(&dst, &src, &field, rule, factor, 1.0f, step, 1, 1, 1, 1, progress,
                                             nullptr, true, mode, nullptr);
        benchmark::DoNotOptimize(ok);
    }
    QNMP_SetNumCPUs(saved);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_WarpForward(benchmark::State& state) { RunWarpForward(state, nullptr); }

// The same under a progress chain, as in a render: the abort polls' share of the cost.
void BM_WarpForwardPolled(benchmark::State& state)
{
    HostProgress host;
    RunWarpForward(state, &host);
    state.counters["polls"] = benchmark::Counter((double)host.polls, benchmark::Counter::kAvgIterations);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// A 60 x 58 8-bit source under a field of vectors up to 1e8 pixels each way, amount 3, the running
// mean, supersampled by 4 into an enlarged target: most triangles cover the whole target. The
// progress chain answers "abort" from a set time after the call began; the time measured is from
// then to the call's return (median and maximum of the runs).
// args: abort delay in ms, CPUs (0: all)
void BM_WarpForwardAbortLatency(benchmark::State& state)
{
    const int w = 60, h = 58;
    KXImage src(w, h, 4, kKXPixelU8, 0), dst(w, h, 4, kKXPixelU8, 0), field(w, h, 2, kKXPixelFloat, 0);
    FillSource(src);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        float* r = field.RowAs<float>(y);
        for (int x = 0; x < 2 * w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            r[x] = (float)(((double)seed / 4294967296.0 * 2.0 - 1.0) * 1e8);
        }
    }
    const auto delay = std::chrono::microseconds(1000 * state.range(0));
    const int saved = QNMP_NumCPUs();
    if (state.range(1) > 0) QNMP_SetNumCPUs((int)state.range(1));
    std::vector<double> latencies;
    for (auto _ : state) {
        HostProgress host;
        host.abortSet = true;
        host.abortAt = HostProgress::Clock::now() + delay;
        try {
            KXWarpForward(&dst, &src, &field, 1, 4, 3.0f, 1, 1, 1, 1, 1, &host, nullptr, true, false, 0.0f, nullptr);
        } catch (KXErr) {
        }
        const double latency =
            std::max(0.0, std::chrono::duration<double>(HostProgress::Clock::now() - host.abortAt).count());
        latencies.push_back(latency);
        state.SetIterationTime(latency);
    }
    QNMP_SetNumCPUs(saved);
    state.counters["median_ms"] = 1000.0 * Median(latencies);
    state.counters["max_ms"] = latencies.empty() ? 0.0 : 1000.0 * *std::max_element(latencies.begin(), latencies.end());
}

void Arguments(benchmark::internal::Benchmark* b)
{
    for (int cpus : {1, 0})
        for (int type : {kKXPixelU8, kKXPixelFloat}) {
            for (int step : {1, 4})
                for (int rule : {0, 1}) b->Args({type, step, rule, 1, 1, cpus});
            b->Args({type, 1, 1, 2, 1, cpus});  // enlarged by 2
            b->Args({type, 4, 1, 1, 3, cpus});  // mip-map
        }
}

}  // namespace

BENCHMARK(BM_WarpForward)
    ->Apply(Arguments)
    ->ArgNames({"type", "step", "avg", "factor", "mode", "cpus"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WarpForwardPolled)
    ->Apply(Arguments)
    ->ArgNames({"type", "step", "avg", "factor", "mode", "cpus"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WarpForwardAbortLatency)
    ->ArgNames({"delay_ms", "cpus"})
    ->ArgsProduct({{0, 5, 50, 200}, {1, 0}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
