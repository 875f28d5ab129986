// The frame filters beside OpenCV doing the same job on the same pixels, on one CPU, at 1920x1080
// and 3840x2160: the mip-map build and the Gaussian and Laplacian pyramids (pyrDown chains), the
// Gaussian blur of 17 taps and the smoothing filter (GaussianBlur), the selective median and the
// despeckle passes (medianBlur 3x3, another algorithm: a floor). OpenCV's cases are built only
// where OpenCV is found; counters give the time per pixel, comparable across the two sizes.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/dissolve/kxpyramid.h"
#include "imagelib/smooth/kxsmoothfilter.h"
#include "imagelib/warp/kxmipmap.h"

#ifdef VORLANE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Runs each filter on a synthetic frame of either size and reports its cost per pixel. A case
// first limits its library to one thread, prepares its frame outside the timed loop, and calls
// PerPixel once the loop is done. Filters that work in place get their input copied back with the
// clock stopped. The OpenCV cases turn the same FillFrame pixels into a matrix through Frame and
// share the argument functions of the library cases, so that their results can be set side by
// side.
int WidthOf(int size) { return size ? 3840 : 1920; }
int HeightOf(int size) { return size ? 2160 : 1080; }

// Smooth ramps, texture and isolated dots, opaque; values in the type's range (float 0..1).
void FillFrame(KXImage& img)
{
    const float white = img.pixelType == kKXPixelU8 ? 255.0f : img.pixelType == kKXPixelU16 ? 65535.0f : 1.0f;
    uint32_t s = 12345;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < img.channels; ++c) {
                s = s * 1664525u + 1013904223u;
                // The ramp stays from 0.2 to just under 0.8, leaving room for dots on both sides.
                // At x = 10, y = 2, c = 1 the remainder is 50, v is about 0.509, and an 8-bit
                // image stores 129 because the cast truncates.
                float v = (c == 3 && img.channels == 4) ? 1.0f
                                                         : (float)((x * (3 + c) + y * 5) % 97) / 97.0f * 0.6f + 0.2f;
                // The top byte is below 8 in 8 of 256 draws, so about 3% of the colour components
                // become dots. The dot's value comes from other bits of the same draw, since the
                // top byte is known to be small here.
                if (c < 3 && (s >> 24) < 8) v = (float)(s >> 8 & 0xFF) / 255.0f;
                v *= white;
                uint8_t* p = img.PixelAddress(x, y) + c * img.bytesPerComponent;
                if (img.pixelType == kKXPixelFloat)
                    *reinterpret_cast<float*>(p) = v;
                else if (img.pixelType == kKXPixelU16)
                    *reinterpret_cast<uint16_t*>(p) = (uint16_t)v;
                else
                    *p = (uint8_t)v;
            }
    // The pixels were written directly through their addresses, so the image's alpha state has to
    // be set by hand to agree with them.
    img.alphaState = kKXAlphaOpaque;
}

// Call this after the timed loop, when state.iterations() is the number of passes completed.
void PerPixel(benchmark::State& state, int w, int h)
{
    state.SetItemsProcessed(state.iterations() * (int64_t)w * h);
    // An inverted rate is seconds divided by the value, and the 1e-9 turns that into nanoseconds.
    // Ten passes over 1920x1080 give a value of 0.020736; if they take 0.041472 s, the counter
    // shows 2 ns per pixel.
    state.counters["ns_per_px"] = benchmark::Counter((double)state.iterations() * w * h * 1e-9,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void OneCPU() { QNMP_SetNumCPUs(1); }

// args: size (0 1080p, 1 4K), pixel type (4 channels)
void BM_MipMapBuild(benchmark::State& state)
{
    OneCPU();
    const int w = WidthOf((int)state.range(0)), h = HeightOf((int)state.range(0));
    KXImage img(w, h, 4, (int)state.range(1), 0);
    FillFrame(img);
    for (auto _ : state) {
        // The map is constructed and destroyed in each pass, so its set-up and release are part of
        // the time.
        KXMipMap m(&img, 1, true, false);
        benchmark::DoNotOptimize(m.levels);
    }
    PerPixel(state, w, h);
}

// args: size, pixel type; one channel of an RGB frame
void BM_GaussPyramid(benchmark::State& state)
{
    OneCPU();
    const int w = WidthOf((int)state.range(0)), h = HeightOf((int)state.range(0));
    KXImage img(w, h, 3, (int)state.range(1), 0);
    FillFrame(img);
    // Constructed once, outside the loop: unlike the mip-map case, this one times only Build.
    GaussPyramid p(w, h);
    for (auto _ : state) {
        p.Build(&img, 1);
        benchmark::ClobberMemory();
    }
    PerPixel(state, w, h);
}

void BM_LaplacePyramid(benchmark::State& state)
{
    OneCPU();
    const int w = WidthOf((int)state.range(0)), h = HeightOf((int)state.range(0));
    KXImage img(w, h, 3, (int)state.range(1), 0);
    FillFrame(img);
    LaplacePyramid p(w, h);
    for (auto _ : state) {
        p.Build(&img, 1);
        benchmark::ClobberMemory();
    }
    PerPixel(state, w, h);
}

// args: size, pixel type (4 channels); radius 8, 17 taps
void BM_Gaussian17(benchmark::State& state)
{
    OneCPU();
    const int w = WidthOf((int)state.range(0)), h = HeightOf((int)state.range(0));
    KXImage src(w, h, 4, (int)state.range(1), 0), img(w, h, 4, (int)state.range(1), 0);
    FillFrame(src);
    for (auto _ : state) {
        // The blur overwrites img, so without this copy each pass would blur the result of the
        // last one. Pausing the clock keeps the copy out of the figures.
        state.PauseTiming();
        KXImage::CopyRegion(&img, 0, 0, &src, 0, 0, w, h);
        state.ResumeTiming();
        img.BlurGaussian(8.0f, 0);
        benchmark::ClobberMemory();
    }
    PerPixel(state, w, h);
}

// args: size, pixel type; method 1, radius 8
void BM_SmoothFilter(benchmark::State& state)
{
    OneCPU();
    const int w = WidthOf((int)state.range(0)), h = HeightOf((int)state.range(0));
    KXImage src(w, h, 4, (int)state.range(1), 0), dst(w, h, 4, (int)state.range(1), 0);
    FillFrame(src);
    for (auto _ : state) {
        KXSmoothFilter(&dst, &src, nullptr, nullptr, 0.5f, 8.0f, 1, 1.0f, 0, 0, 0, 0, 0, 0, nullptr, 0.0f, 1.0f, 1.0f,
                       nullptr);
        benchmark::ClobberMemory();
    }
    PerPixel(state, w, h);
}

// args: size; float RGBA, one pass
void BM_SelectiveMedian(benchmark::State& state)
{
    OneCPU();
    const int w = WidthOf((int)state.range(0)), h = HeightOf((int)state.range(0));
    KXImage src(w, h, 4, kKXPixelFloat, 0), img(w, h, 4, kKXPixelFloat, 0), scratch(w, h, 4, kKXPixelFloat, 0);
    FillFrame(src);
    for (auto _ : state) {
        // Restored for the same reason as in BM_Gaussian17: a median over an already smoothed
        // frame would find fewer dots to remove.
        state.PauseTiming();
        KXImage::CopyRegion(&img, 0, 0, &src, 0, 0, w, h);
        state.ResumeTiming();
        img.SelectiveSmooth(&scratch, 2, 1, 0.3f, nullptr, nullptr);
        benchmark::ClobberMemory();
    }
    PerPixel(state, w, h);
}

// args: size, pixel type; the run rule on RGBA
void BM_Despeckle(benchmark::State& state)
{
    OneCPU();
    const int w = WidthOf((int)state.range(0)), h = HeightOf((int)state.range(0));
    KXImage src(w, h, 4, (int)state.range(1), 0), img(w, h, 4, (int)state.range(1), 0),
        scratch(w, h, 4, (int)state.range(1), 0);
    FillFrame(src);
    for (auto _ : state) {
        state.PauseTiming();
        KXImage::CopyRegion(&img, 0, 0, &src, 0, 0, w, h);
        state.ResumeTiming();
        img.RunDespeckleRGB(0.1f, &scratch);
        benchmark::ClobberMemory();
    }
    PerPixel(state, w, h);
}

void SizeTypeArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"4k", "type"})->Unit(benchmark::kMillisecond)->UseRealTime();
    for (int size : {0, 1})
        for (int type : {kKXPixelU8, kKXPixelFloat}) b->Args({size, type});
}

// The pyramid cases take integer pixels, 8 and 16 bits, where SizeTypeArgs pairs 8 bits with
// float.
void SizeIntArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"4k", "type"})->Unit(benchmark::kMillisecond)->UseRealTime();
    for (int size : {0, 1})
        for (int type : {kKXPixelU8, kKXPixelU16}) b->Args({size, type});
}

// For cases with a fixed pixel type: there is no second argument, so they must not read
// state.range(1).
void SizeArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"4k"})->Unit(benchmark::kMillisecond)->UseRealTime();
    for (int size : {0, 1}) b->Args({size});
}

#ifdef VORLANE_HAVE_OPENCV

int CvDepth(int type) { return type == kKXPixelFloat ? CV_32F : type == kKXPixelU16 ? CV_16U : CV_8U; }

// The same pixels as an OpenCV matrix (a copy; OpenCV is given its own memory).
cv::Mat ToMat(const KXImage& img)
{
    cv::Mat m(img.height, img.width, CV_MAKETYPE(CvDepth(img.pixelType), img.channels));
    // Copying row by row, through each side's own row address, means that the two row strides need
    // not be equal.
    for (int y = 0; y < img.height; ++y)
        std::copy(img.Row(y), img.Row(y) + img.PixelBytesPerRow(), m.ptr<uint8_t>(y));
    return m;
}

// The returned matrix owns a copy of the pixels, which is why it can outlive the local img.
cv::Mat Frame(int size, int type, int channels)
{
    KXImage img(WidthOf(size), HeightOf(size), channels, type, 0);
    FillFrame(img);
    return ToMat(img);
}

// Counts the full-size level too, and halves while both sides stay at least minSide. For 1920x1080
// and a minSide of 2, the height goes 540, 270, 135, 67, 33, 16, 8, 4, 2, which makes 10 levels.
int Levels(int w, int h, int minSide)
{
    int count = 1;
    while (w / 2 >= minSide && h / 2 >= minSide) w /= 2, h /= 2, ++count;
    return count;
}

void BM_CvMipMapBuild(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat m = Frame((int)state.range(0), (int)state.range(1), 4);
    std::vector<cv::Mat> pyr;
    for (auto _ : state) {
        // buildPyramid takes the index of the last level, not the number of levels, hence the - 1.
        cv::buildPyramid(m, pyr, Levels(m.cols, m.rows, 2) - 1);
        benchmark::ClobberMemory();
    }
    PerPixel(state, m.cols, m.rows);
}

void BM_CvGaussPyramid(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat rgb = Frame((int)state.range(0), (int)state.range(1), 3);
    cv::Mat plane;
    std::vector<cv::Mat> pyr;
    for (auto _ : state) {
        // Extraction and conversion are timed because the library's Build also starts from the
        // interleaved frame and a channel number.
        cv::extractChannel(rgb, plane, 1);
        plane.convertTo(plane, CV_32F);
        cv::buildPyramid(plane, pyr, KXPyramidLevelCount(rgb.cols, rgb.rows) - 1);
        benchmark::ClobberMemory();
    }
    PerPixel(state, rgb.cols, rgb.rows);
}

void BM_CvLaplacePyramid(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat rgb = Frame((int)state.range(0), (int)state.range(1), 3);
    cv::Mat plane, up;
    std::vector<cv::Mat> pyr;
    for (auto _ : state) {
        cv::extractChannel(rgb, plane, 1);
        // Float is needed for the subtraction below: differences can be negative, and unsigned
        // matrices would saturate them to 0.
        plane.convertTo(plane, CV_32F);
        const int count = KXPyramidLevelCount(rgb.cols, rgb.rows);
        cv::buildPyramid(plane, pyr, count - 1);
        // Runs from fine to coarse, so that pyr[i + 1] is still a Gaussian level when it is
        // enlarged; the other way round it would already be a difference. The coarsest level is
        // left as it is.
        for (int i = 0; i + 1 < count; ++i) {
            // The target size is given explicitly because halving rounds up: 135 rows become 68,
            // and doubling those would give 136, which could not be subtracted from 135.
            cv::resize(pyr[i + 1], up, pyr[i].size(), 0, 0, cv::INTER_LINEAR);
            pyr[i] -= up;
        }
        benchmark::ClobberMemory();
    }
    PerPixel(state, rgb.cols, rgb.rows);
}

void BM_CvGaussian17(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat m = Frame((int)state.range(0), (int)state.range(1), 4);
    cv::Mat out;
    for (auto _ : state) {
        // With both sigmas 0, OpenCV derives them from the 17 taps: 0.3 * (8 - 1) + 0.8 = 2.9. The
        // output is a separate matrix, so the input needs no restoring.
        cv::GaussianBlur(m, out, cv::Size(17, 17), 0.0, 0.0, cv::BORDER_REFLECT_101);
        benchmark::ClobberMemory();
    }
    PerPixel(state, m.cols, m.rows);
}

void BM_CvMedian3(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat m = Frame((int)state.range(0), (int)state.range(1), 4);
    cv::Mat out;
    for (auto _ : state) {
        // An aperture of 3 is one that medianBlur accepts for float as well as 8-bit pixels; above
        // 5 it takes 8-bit only.
        cv::medianBlur(m, out, 3);
        benchmark::ClobberMemory();
    }
    PerPixel(state, m.cols, m.rows);
}

#endif

}  // namespace

BENCHMARK(BM_MipMapBuild)->Apply(SizeTypeArgs);
BENCHMARK(BM_GaussPyramid)->Apply(SizeIntArgs);
BENCHMARK(BM_LaplacePyramid)->Apply(SizeIntArgs);
BENCHMARK(BM_Gaussian17)->Apply(SizeTypeArgs);
BENCHMARK(BM_SmoothFilter)->Apply(SizeTypeArgs);
BENCHMARK(BM_SelectiveMedian)->Apply(SizeArgs);
BENCHMARK(BM_Despeckle)->Apply(SizeTypeArgs);
#ifdef VORLANE_HAVE_OPENCV
// Each OpenCV case uses the argument function of its library counterpart, so sizes and types
// match; BM_CvMedian3 also has a type argument, which BM_SelectiveMedian lacks.
BENCHMARK(BM_CvMipMapBuild)->Apply(SizeTypeArgs);
BENCHMARK(BM_CvGaussPyramid)->Apply(SizeIntArgs);
BENCHMARK(BM_CvLaplacePyramid)->Apply(SizeIntArgs);
BENCHMARK(BM_CvGaussian17)->Apply(SizeTypeArgs);
BENCHMARK(BM_CvMedian3)->Apply(SizeTypeArgs);
#endif
