// Full-HD frames through the Vorlane3 engine, as its render driver runs it: 8-bit and float, one
// layer and two layers (a foreground matte), motion of 10 and 50 px, one core and every core; one
// engine renders the frames one after another, as a host's render instance does.
// Reports frames per second and the share of the time spent in the optical flow and in the
// renderer (each measured alone on the same frames), the rest being layer work and copies.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/vorlane3.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/filter/flow_motion_blur.h"
#include "imagelib/flow/optical_flow.h"

namespace {

const int W = 1920, H = 1080;

float Tex(double x, double y, double seed)
{
    return (float)(0.5 + 0.12 * (std::sin(0.11 * x + seed) + 0.5 * std::sin(0.053 * x + 2 * seed)) +
                   0.12 * (std::sin(0.09 * y - seed) + 0.5 * std::sin(0.041 * y + 3 * seed)));
}

template <class T>
void Render(KXImage& img, KXImage* matte, int shift)
{
    const float white = img.maxValue;
    const int left = 600 + shift, top = 300;
    for (int y = 0; y < H; ++y) {
        T* p = img.RowAs<T>(y);
        T* m = matte ? matte->RowAs<T>(y) : nullptr;
        for (int x = 0; x < W; ++x) {
            const bool in = x >= left && x < left + 500 && y >= top && y < top + 400;
            for (int c = 0; c < 3; ++c)
                p[4 * x + c] = (T)(white * (in ? Tex(x - left, y - top, 3.0 + c) : Tex(x, y, 1.0 + c)));
            p[4 * x + 3] = (T)white;
            if (m) m[x] = in ? (T)white : (T)0;
        }
    }
}

struct Handle {
    explicit Handle(KXImage& img)
    {
        h.Allocate();
        if (img.channels == 4)
            h.SetImageRGBA(img.data, img.width, img.height, img.rowBytes, 1, img.pixelType);
        else
            h.SetImage1Channel(img.data, img.width, img.height, img.rowBytes, 1, img.pixelType);
    }
    QNImage h;
};

// CPU seconds of the whole process (every thread) so far.
double ProcessCPUSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// 0 stands for every core this process may run on (taskset or a container can leave it fewer
// than the machine has).
int CoresAllowed()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return CPU_COUNT(&set);
}

double Seconds(const std::function<void()>& f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// An engine over one source and its two tracking frames, at full amount and sensitivity.
void SetUpEngine(Vorlane3EasyNoLayers& e, QNImage* source, QNImage* current, QNImage* neighbour)
{
    e.source = source;
    e.currentTrack = current;
    e.neighbourTrack = neighbour;
    e.backgroundAmount = e.foregroundAmount = 1.0f;
    e.backgroundSensitivity = e.foregroundSensitivity = 1.0f;
}

void EngineBench(benchmark::State& state)
{
    const int type = (int)state.range(0);
    const bool twoLayers = state.range(1) != 0;
    const int motion = (int)state.range(2);
    QNMP_SetNumCPUs(state.range(3) ? (int)state.range(3) : CoresAllowed());

    KXImage cur(W, H, 4, type, 0), prev(W, H, 4, type, 0), out(W, H, 4, type, 0);
    KXImage mc(W, H, 1, type, 0), mp(W, H, 1, type, 0);
    if (type == kKXPixelU8) {
        Render<uint8_t>(cur, &mc, motion);
        Render<uint8_t>(prev, &mp, 0);
    } else {
        Render<float>(cur, &mc, motion);
        Render<float>(prev, &mp, 0);
    }
    Handle o(out), s(cur), t0(cur), t1(prev), m0(mc), m1(mp);
    // One engine renders every frame, as a render instance of a host does; the first frame is
    // rendered before the timing starts.
    Vorlane3EasyNoLayers e;
    SetUpEngine(e, &s.h, &t0.h, &t1.h);
    if (twoLayers) {
        e.currentMatte = &m0.h;
        e.neighbourMatte = &m1.h;
        e.layerCount = 2;
    }
    e.CreateInternal();
    e.Process(1, &o.h, 1, 0, 1, twoLayers ? 1 : 0, nullptr);
    double total = 0, cpu = 0;
    int frames = 0;
    for (auto _ : state) {
        const double c0 = ProcessCPUSeconds();
        total += Seconds([&] { e.Process(1, &o.h, 1, 0, 1, twoLayers ? 1 : 0, nullptr); });
        cpu += ProcessCPUSeconds() - c0;
        ++frames;
    }
    // The two big stages alone, once per layer, on the same frames.
    KXImage flow(W / 2, H / 2, 2, kKXPixelFloat, 0);
    const double flowTime = Seconds([&] {
        KXOpticalFlowUChar f(W, H, 1, 0, twoLayers ? 1 : 0, 2);
        f.CalculateFlow(&flow, &cur, &prev, 1, 1, 0, nullptr, false);
    });
    const double blurTime = Seconds([&] { KXFlowMotionBlur(&out, &cur, &flow, 1.0f, 1, 1, nullptr, false); });
    const double perFrame = total / frames;
    const int layers = twoLayers ? 2 : 1;
    state.counters["fps"] = 1.0 / perFrame;
    state.counters["cpu_ms"] = 1000.0 * cpu / frames;  // every thread's CPU time per frame
    state.counters["flow_share"] = layers * flowTime / perFrame;
    state.counters["render_share"] = layers * blurTime / perFrame;
    QNMP_SetNumCPUs(0);
}

// What the machine itself allows: one single-CPU engine per core, all rendering side by side (each
// on its own frames), against one such engine rendering alone. With cores that share caches,
// memory or a host's physical cores, a frame rendered side by side takes longer than alone, and
// `bound_x` (cores x alone / side by side) is the speed-up that perfectly parallel work would reach
// over all cores: the ceiling for EngineBench's one-to-all ratio on this machine.
void EngineSideBySide(benchmark::State& state)
{
    const int cores = std::max(CoresAllowed(), 1);
    QNMP_SetNumCPUs(1);
    struct Lane {
        KXImage cur{W, H, 4, kKXPixelU8, 0}, prev{W, H, 4, kKXPixelU8, 0}, out{W, H, 4, kKXPixelU8, 0};
        std::unique_ptr<Handle> o, s, t0, t1;
        Vorlane3EasyNoLayers e;
        double seconds = 0;
        Lane()
        {
            Render<uint8_t>(cur, nullptr, 10);
            Render<uint8_t>(prev, nullptr, 0);
            o.reset(new Handle(out));
            s.reset(new Handle(cur));
            t0.reset(new Handle(cur));
            t1.reset(new Handle(prev));
            SetUpEngine(e, &s->h, &t0->h, &t1->h);
            e.CreateInternal();
            Frame();
        }
        void Frame() { e.Process(1, &o->h, 1, 0, 1, 0, nullptr); }
    };
    std::vector<std::unique_ptr<Lane>> lanes;
    for (int i = 0; i < cores; ++i) lanes.emplace_back(new Lane());
    const int frames = 2;
    double alone = 0, together = 0;
    int rounds = 0;
    for (auto _ : state) {
        alone += Seconds([&] {
            for (int f = 0; f < frames; ++f) lanes[0]->Frame();
        });
        std::vector<std::thread> threads;
        for (auto& lane : lanes)
            threads.emplace_back([&lane, frames] {
                lane->seconds = Seconds([&] {
                    for (int f = 0; f < frames; ++f) lane->Frame();
                });
            });
        for (auto& t : threads) t.join();
        double sum = 0;
        for (auto& lane : lanes) sum += lane->seconds;
        together += sum / cores;
        ++rounds;
    }
    QNMP_SetNumCPUs(0);
    // The lanes render the same frames: any difference means they disturbed one another.
    for (auto& lane : lanes)
        for (int y = 0; y < H; ++y)
            if (std::memcmp(lane->out.RowAs<uint8_t>(y), lanes[0]->out.RowAs<uint8_t>(y), (std::size_t)W * 4) != 0) {
                state.SkipWithError("engines rendering side by side disagree");
                return;
            }
    const double aloneMs = 1000.0 * alone / (frames * rounds), togetherMs = 1000.0 * together / (frames * rounds);
    state.counters["cores"] = cores;
    state.counters["alone_ms"] = aloneMs;
    state.counters["side_by_side_ms"] = togetherMs;
    state.counters["bound_x"] = cores * aloneMs / togetherMs;
}

}  // namespace

BENCHMARK(EngineSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

BENCHMARK(EngineBench)
    ->ArgNames({"type", "layers2", "motion", "cpus"})
    ->ArgsProduct({{kKXPixelU8, kKXPixelFloat}, {0, 1}, {10, 50}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
