// Frames per second of the Vorlane3_Vectors plug-in on a 1920x1080 frame, driven through the
// stand-in host exactly as a host renders: fetch, decode and fill the vectors, blur, release.
// The host reports itself as Nuke so that the plug-in takes its CPU count from the host: one CPU
// for the single-threaded runs, every core for the others.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "testhost/host.h"

using namespace testhost;

namespace {

const int kWidth = 1920, kHeight = 1080;
const double kMaxDisplacement = 64.0;

OfxPlugin* Plugin()
{
    static Bundle bundle;
    static OfxPlugin* plugin = nullptr;
    if (!plugin) {
        std::string error;
        if (bundle.Open(VECTORS_BUNDLE, &error)) plugin = bundle.Plugin(0);
    }
    return plugin;
}

// A textured frame, and a vector frame whose every vector is `motion` pixels long, its direction
// turning slowly across the frame.
Frame SourceFrame(Depth depth)
{
    Frame f = Frame::Make(kWidth, kHeight, depth, 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < 3; ++c) f.Set(x, y, c, (float)(0.5 + 0.45 * std::sin(0.05 * x + 0.07 * y + 2.0 * c)));
            f.Set(x, y, 3, 1.0f);
        }
    return f;
}

Frame VectorFrame(Depth depth, double motion)
{
    Frame f = Frame::Make(kWidth, kHeight, depth, 4);
    auto code = [depth](double v) {  // v in -1..1 of the maximum displacement
        if (depth == Depth::Float) return (float)(0.5 + 0.5 * v);
        double half = depth == Depth::Byte ? 127.0 : 32767.0;
        return (float)((half + half * v) / (2.0 * half + 1.0));
    };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double angle = 0.001 * x + 0.002 * y;
            f.Set(x, y, 0, code(motion * std::cos(angle) / kMaxDisplacement));
            f.Set(x, y, 1, code(motion * std::sin(angle) / kMaxDisplacement));
            f.Set(x, y, 2, 0.0f);
            f.Set(x, y, 3, 1.0f);
        }
    return f;
}

// args: depth (0 8-bit, 2 float), motion in pixels, amount in hundredths, threaded
void BM_VectorsRender(benchmark::State& state)
{
    OfxPlugin* plugin = Plugin();
    if (!plugin) {
        state.SkipWithError("the Vorlane3_Vectors bundle cannot be opened");
        return;
    }
    const Depth depth = state.range(0) == 0 ? Depth::Byte : Depth::Float;
    HostOptions options;
    options.name = kNukeName;
    options.numCPUs = state.range(3) ? std::max(1u, std::thread::hardware_concurrency()) : 1u;
    Host host(options);
    host.Attach(plugin);
    if (host.Load() != kOfxStatOK || host.Describe() != kOfxStatOK ||
        host.DescribeInContext(kOfxImageEffectContextGeneral) != kOfxStatOK) {
        state.SkipWithError("the plug-in does not load");
        return;
    }
    OfxStatus created = kOfxStatFailed;
    std::unique_ptr<Effect> inst = host.CreateInstance(kOfxImageEffectContextGeneral, &created);
    inst->SetParam("valMBAmount", {state.range(2) / 100.0});
    inst->SetParam("valMaxDisplace", {kMaxDisplacement});
    inst->SetClipFrames("Source", 0, 10, SourceFrame(depth));
    inst->SetClipFrames("Motion Vectors", 0, 10, VectorFrame(depth, (double)state.range(1)));
    inst->FindClip(kOfxImageEffectOutputClipName)->format = Frame::Make(kWidth, kHeight, depth, 4);

    PropertySet in, out;
    in.SetDouble(kOfxPropTime, 1);
    in.SetString(kOfxImageEffectPropFieldToRender, kOfxImageFieldNone);
    in.SetInts(kOfxImageEffectPropRenderWindow, {0, 0, kWidth, kHeight});
    in.SetDoubles(kOfxImageEffectPropRenderScale, {1.0, 1.0});
    for (auto _ : state) {
        if (host.Action(kOfxImageEffectActionRender, inst->Handle(), &in, &out) != kOfxStatOK) {
            state.SkipWithError("the render failed");
            break;
        }
        host.ClearLog();  // the host logs every call; keep its memory flat
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    host.DestroyInstance(inst.get());
}

void Args(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"depth", "motion", "amount", "threads"});
    for (int threaded : {0, 1})
        for (int depth : {0, 2})
            for (int motion : {10, 50})
                for (int amount : {50, 100}) b->Args({depth, motion, amount, threaded});
}

}  // namespace

BENCHMARK(BM_VectorsRender)->Apply(Args)->Unit(benchmark::kMillisecond)->UseRealTime();
