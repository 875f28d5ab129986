// A 3840x2160 RGBA float frame written to an EXR file and read back through ofxrender's own image
// functions (ZIP, as ofxrender writes its float frames), with OpenEXR on the calling thread alone
// and on every CPU this process may run on (taskset -c 0,1 leaves it two). The times are wall
// times: the work is on OpenEXR's threads, not the calling one.
#include <benchmark/benchmark.h>

#ifdef VORLANE_OFXRENDER_EXR
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "testhost/ofxrender/bands.h"
#include "testhost/ofxrender/imageio.h"
#include "testhost/ofxrender/writeimage.h"

namespace
{

const int W = 3840, H = 2160;

// A rendered frame's look: smooth gradients and texture, with a little grain that ZIP cannot
// squeeze away.
const ofxrender::Image& Frame4K()
{
    static const ofxrender::Image image = [] {
        ofxrender::Image img;
        img.width = W;
        img.height = H;
        img.depth = testhost::Depth::Float;
        img.rgba.resize((size_t)W * H * 4);
        unsigned grain = 12345;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                float* p = img.Pixel(x, y);
                for (int c = 0; c < 3; ++c) {
                    grain = grain * 1664525u + 1013904223u;
                    p[c] = (float)(0.5 + 0.2 * std::sin(0.013 * x + 2.0 * c) * std::cos(0.017 * y - c) +
                                   0.002 * (double)(grain >> 16) / 65536.0);
                }
                p[3] = 1.0f;
            }
        return img;
    }();
    return image;
}

// A folder of the run's own in /tmp for the file, removed at the end.
struct Folder {
    Folder()
    {
        char name[] = "/tmp/exr_io_bench.XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~Folder()
    {
        if (path.empty()) return;
        unlink(File().c_str());
        rmdir(path.c_str());
    }
    std::string File() const { return path + "/frame.exr"; }
    std::string path;
};

int Threads(const benchmark::State& state) { return state.range(0) ? ofxrender::UsableCPUs() : 1; }

void Report(benchmark::State& state, const Folder& folder, int threads)
{
    struct stat st;
    state.counters["threads"] = threads;
    state.counters["file_MB"] = stat(folder.File().c_str(), &st) == 0 ? (double)st.st_size / 1e6 : 0.0;
}

void BM_ExrWrite4K(benchmark::State& state)
{
    const ofxrender::Image& image = Frame4K();
    Folder folder;
    const int threads = Threads(state);
    ofxrender::SetExrThreads(threads);
    std::string error;
    for (auto _ : state)
        if (!ofxrender::WriteImage(folder.File(), image, testhost::Depth::Float, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    if (error.empty()) Report(state, folder, threads);
}

void BM_ExrRead4K(benchmark::State& state)
{
    Folder folder;
    std::string error;
    if (!ofxrender::WriteImage(folder.File(), Frame4K(), testhost::Depth::Float, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const int threads = Threads(state);
    ofxrender::SetExrThreads(threads);
    ofxrender::Image back;
    for (auto _ : state) {
        if (!ofxrender::ReadImage(folder.File(), &back, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(back.rgba.data());
    }
    if (error.empty()) Report(state, folder, threads);
}

void Args(benchmark::internal::Benchmark* b)
{
    b->ArgName("usable_cpus")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_ExrWrite4K)->Apply(Args);
BENCHMARK(BM_ExrRead4K)->Apply(Args);

}  // namespace

#else

namespace
{
void BM_ExrWrite4K(benchmark::State& state) { state.SkipWithError("this build's ofxrender has no OpenEXR"); }
BENCHMARK(BM_ExrWrite4K);
}  // namespace

#endif
