// How soon each plug-in stops once the host asks it to: a 1920x1080 render at 8-bit and float,
// driven through the stand-in host on one CPU (the host reports itself as Nuke so that the
// plug-in takes its CPU count from the host), with the host's abort turning true a set time after
// the render action began.
//
// BM_AbortLatency: time from the abort turning true to the render action returning (median and
// maximum of the runs), the abort's orange fill of the Output included. BM_PollGaps: one render
// without an abort, timing every abort poll; the longest stretch without a poll (render start and
// end included) bounds the latency anywhere in the render. Its variants add the alpha conversions
// of unpremultiplied frames (on a host other than Nuke, so with every core) and, for Vorlane3, a
// foreground matte (a render of two layers).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "testhost/host.h"

using namespace testhost;

namespace {

const int kWidth = 1920, kHeight = 1080;
const double kMaxDisplacement = 64.0;

OfxPlugin* Plugin(bool vectors)
{
    static Bundle bundles[2];
    static OfxPlugin* plugins[2] = {nullptr, nullptr};
    const int i = vectors ? 1 : 0;
    if (!plugins[i]) {
        std::string error;
        if (bundles[i].Open(vectors ? VECTORS_BUNDLE : VORLANE3_BUNDLE, &error)) plugins[i] = bundles[i].Plugin(0);
    }
    return plugins[i];
}

float Tex(double x, double y, double seed)
{
    return (float)(0.5 + 0.12 * (std::sin(0.11 * x + seed) + 0.5 * std::sin(0.053 * x + 2 * seed)) +
                   0.12 * (std::sin(0.09 * y - seed) + 0.5 * std::sin(0.041 * y + 3 * seed)));
}

// A textured 500x400 square moving 12 pixels a frame over a textured background.
Frame SquareFrame(Depth depth, int t)
{
    Frame f = Frame::Make(kWidth, kHeight, depth, 4);
    const int left = 600 + 12 * t, top = 300;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool in = x >= left && x < left + 500 && y >= top && y < top + 400;
            for (int c = 0; c < 3; ++c) f.Set(x, y, c, in ? Tex(x - left, y - top, 3.0 + c) : Tex(x, y, 1.0 + c));
            f.Set(x, y, 3, 1.0f);
        }
    return f;
}

// Vectors 30 pixels long, their direction turning slowly across the frame.
Frame VectorFrame(Depth depth)
{
    Frame f = Frame::Make(kWidth, kHeight, depth, 4);
    auto code = [depth](double v) {
        if (depth == Depth::Float) return (float)(0.5 + 0.5 * v);
        double half = depth == Depth::Byte ? 127.0 : 32767.0;
        return (float)((half + half * v) / (2.0 * half + 1.0));
    };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double angle = 0.001 * x + 0.002 * y;
            f.Set(x, y, 0, code(30.0 * std::cos(angle) / kMaxDisplacement));
            f.Set(x, y, 1, code(30.0 * std::sin(angle) / kMaxDisplacement));
            f.Set(x, y, 2, 0.0f);
            f.Set(x, y, 3, 1.0f);
        }
    return f;
}

// The square alone, as a 1-channel matte.
Frame SquareMatte(Depth depth, int t)
{
    Frame f = Frame::Make(kWidth, kHeight, depth, 1);
    const int left = 600 + 12 * t, top = 300;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) f.Set(x, y, 0, x >= left && x < left + 500 && y >= top && y < top + 400);
    return f;
}

// A loaded instance of one plug-in with full-HD frames at one depth; `unpremultiplied` marks the
// inputs and the Output so, which adds the alpha conversions to the render; `matte` gives
// Vorlane3 a foreground matte, which makes its render one of two layers.
struct Scene {
    Scene(benchmark::State& state, bool vectors, Depth depth, bool unpremultiplied, bool matte = false)
    {
        OfxPlugin* plugin = Plugin(vectors);
        if (!plugin) {
            state.SkipWithError("the bundle cannot be opened");
            return;
        }
        // The host keeps the memory the plug-in frees for its next blocks, as hosts' memory caches
        // do: the times are then the plug-in's work, not the kernel's first touch of new pages.
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        HostOptions options;
        options.name = unpremultiplied ? kOtherName : kNukeName;
        options.numCPUs = 1;
        host = std::make_unique<Host>(options);
        host->Attach(plugin);
        if (host->Load() != kOfxStatOK || host->Describe() != kOfxStatOK ||
            host->DescribeInContext(kOfxImageEffectContextGeneral) != kOfxStatOK) {
            state.SkipWithError("the plug-in does not load");
            return;
        }
        OfxStatus created = kOfxStatFailed;
        inst = host->CreateInstance(kOfxImageEffectContextGeneral, &created);
        const char* alpha = unpremultiplied ? kOfxImageUnPreMultiplied : kOfxImagePreMultiplied;
        inst->SetParam("valMBAmount", {1.0});
        inst->SetClipFrames("Source", 0, 4, Frame::Make(kWidth, kHeight, depth, 4));
        for (int t = 0; t <= 4; ++t) {
            Frame f = SquareFrame(depth, t);
            f.premultiplication = alpha;
            inst->SetFrame("Source", t, std::move(f));
        }
        if (matte) {
            inst->SetClipFrames("FG Matte", 0, 4, Frame::Make(kWidth, kHeight, depth, 1));
            for (int t = 0; t <= 4; ++t) inst->SetFrame("FG Matte", t, SquareMatte(depth, t));
        } else if (!vectors) {
            inst->SetConnected("FG Matte", false);
        }
        if (vectors) {
            inst->SetParam("valMaxDisplace", {kMaxDisplacement});
            inst->SetClipFrames("Motion Vectors", 0, 4, VectorFrame(depth));
        }
        Frame out = Frame::Make(kWidth, kHeight, depth, 4);
        out.premultiplication = alpha;
        inst->FindClip(kOfxImageEffectOutputClipName)->format = out;
        // one render first, so that the host has made its Output frame and the times below are
        // the plug-in's own
        OfxStatus status;
        Render(&status);
    }
    ~Scene()
    {
        if (inst) host->DestroyInstance(inst.get());
    }
    bool Ready() const { return inst != nullptr; }

    // Renders frame 2; the seconds the action took.
    double Render(OfxStatus* status)
    {
        PropertySet in, out;
        in.SetDouble(kOfxPropTime, 2);
        in.SetString(kOfxImageEffectPropFieldToRender, kOfxImageFieldNone);
        in.SetInts(kOfxImageEffectPropRenderWindow, {0, 0, kWidth, kHeight});
        in.SetDoubles(kOfxImageEffectPropRenderScale, {1.0, 1.0});
        host->ClearLog();
        const auto t0 = std::chrono::steady_clock::now();
        *status = host->Action(kOfxImageEffectActionRender, inst->Handle(), &in, &out);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    std::unique_ptr<Host> host;
    std::unique_ptr<Effect> inst;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// args: plug-in (0 Vorlane3, 1 Vorlane3_Vectors), depth (0 8-bit, 2 float), abort delay in ms,
// foreground matte (Vorlane3 only: a render of two layers)
void BM_AbortLatency(benchmark::State& state)
{
    const bool vectors = state.range(0) == 1;
    Scene scene(state, vectors, state.range(1) == 0 ? Depth::Byte : Depth::Float, false, state.range(3) != 0);
    if (!scene.Ready()) return;
    const double delay = (double)state.range(2) / 1000.0;
    scene.host->options.abortAfterSeconds = delay;
    std::vector<double> latencies;
    for (auto _ : state) {
        OfxStatus status;
        const double took = scene.Render(&status);
        if (status != kOfxStatOK) {
            state.SkipWithError("the render failed");
            break;
        }
        // a render that finishes before the abort turns true has no latency
        const double latency = std::max(0.0, took - delay);
        latencies.push_back(latency);
        state.SetIterationTime(latency);
    }
    state.counters["median_ms"] = 1000.0 * Median(latencies);
    state.counters["max_ms"] = latencies.empty() ? 0.0 : 1000.0 * *std::max_element(latencies.begin(), latencies.end());
}

double ThreadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// The longest stretch between two neighbours of `times` (the first and last being the render's
// start and end), where it begins, and how many stretches exceed 10 ms.
struct Gaps {
    explicit Gaps(const std::vector<double>& times)
    {
        for (size_t i = 1; i < times.size(); ++i) {
            const double g = times[i] - times[i - 1];
            if (g > 0.010) ++over10ms;
            if (g > longest) {
                longest = g;
                at = times[i - 1] - times.front();
            }
            if (g > 0.005 && std::getenv("ABORT_BENCH_GAPS"))
                std::fprintf(stderr, "  %.1f ms from poll %zu (at %.1f ms)\n", 1000 * g, i - 1,
                             1000 * (times[i - 1] - times.front()));
        }
    }
    double longest = 0, at = 0;
    int over10ms = 0;
};

// args: plug-in, depth, unpremultiplied frames (converted on a host other than Nuke only, where the
// plug-in uses every core), foreground matte (Vorlane3 only).
// Counters in wall-clock time, and in the render thread's processor time (`cpu_`), which the
// load of the machine does not stretch; `worst_` the longest stretch of all the renders timed.
// ABORT_BENCH_GAPS=1 lists every stretch over 5 ms.
void BM_PollGaps(benchmark::State& state)
{
    const bool vectors = state.range(0) == 1;
    Scene scene(state, vectors, state.range(1) == 0 ? Depth::Byte : Depth::Float, state.range(2) != 0,
                state.range(3) != 0);
    if (!scene.Ready()) return;
    double worstWall = 0, worstCpu = 0;
    for (auto _ : state) {
        OfxStatus status;
        const double cpu0 = ThreadSeconds();
        const double total = scene.Render(&status);
        const double cpu1 = ThreadSeconds();
        if (status != kOfxStatOK) {
            state.SkipWithError("the render failed");
            break;
        }
        std::vector<double> wall = scene.host->abortPollTimes, cpu = scene.host->abortPollThreadTimes;
        wall.insert(wall.begin(), 0.0);
        wall.push_back(total);
        cpu.insert(cpu.begin(), cpu0);
        cpu.push_back(cpu1);
        Gaps w(wall), c(cpu);
        state.counters["render_ms"] = 1000.0 * total;
        state.counters["max_gap_ms"] = 1000.0 * w.longest;
        state.counters["cpu_render_ms"] = 1000.0 * (cpu1 - cpu0);
        state.counters["cpu_max_gap_ms"] = 1000.0 * c.longest;
        state.counters["cpu_gap_at_ms"] = 1000.0 * c.at;
        state.counters["cpu_gaps_over_10ms"] = c.over10ms;
        worstWall = std::max(worstWall, w.longest);
        worstCpu = std::max(worstCpu, c.longest);
    }
    state.counters["worst_gap_ms"] = 1000.0 * worstWall;
    state.counters["worst_cpu_gap_ms"] = 1000.0 * worstCpu;
}

}  // namespace

BENCHMARK(BM_AbortLatency)
    ->ArgNames({"vectors", "depth", "delay_ms", "matte"})
    ->ArgsProduct({{0}, {0, 2}, {0, 5, 15, 30, 50, 80}, {0, 1}})
    ->ArgsProduct({{1}, {0, 2}, {0, 5, 15, 30, 50, 80}, {0}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollGaps)
    ->ArgNames({"vectors", "depth", "unpremult", "matte"})
    ->ArgsProduct({{0}, {0, 2}, {0, 1}, {0, 1}})
    ->ArgsProduct({{1}, {0, 2}, {0, 1}, {0}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
