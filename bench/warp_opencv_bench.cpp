// The warps side by side with OpenCV on one CPU, at 1920 x 1080 and 3840 x 2160, RGBA 8-bit and
// float: the homography warp (its field, then the backward warp) and the corner pin against
// warpPerspective; the uv lookup (a 10 degree turn bilinear and mip-mapped, and a 2x
// minification mip-mapped), the mesh warp, the forward warp at grid step 1 and the displacement
// map against remap, which only gathers and so is a floor for the splatting warps. Where OpenCV
// is not found only our cases are built.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/forward/kxwarpforward.h"
#include "imagelib/mesh/kxmeshwarp.h"
#include "imagelib/projective/kxcornerpin.h"
#include "imagelib/projective/kxhomography.h"
#include "imagelib/uvmap/kxdisplacementmap.h"
#include "imagelib/uvmap/kxuvmap.h"
#include "imagelib/warp/kxwarpinverse.h"

#ifdef VORLANE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

int Width(int big) { return big ? 3840 : 1920; }
int Height(int big) { return big ? 2160 : 1080; }

struct OneCPU {
    OneCPU() : saved(QNMP_NumCPUs()) { QNMP_SetNumCPUs(1); }
    ~OneCPU() { QNMP_SetNumCPUs(saved); }
    int saved;
};

std::unique_ptr<KXImage> Frame(int w, int h, int type)
{
    std::unique_ptr<KXImage> img(new KXImage(w, h, 4, type, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 4 * w; ++x) {
            const int v = (x & 3) == 3 ? 255 : (x * 7 + y * 13) % 251;
            if (type == kKXPixelFloat)
                img->RowAs<float>(y)[x] = (float)v / 255.0f;
            else
                img->RowAs<uint8_t>(y)[x] = (uint8_t)v;
        }
    return img;
}

// The perspective of the corner pin's quad, narrower at the top, as a mapping of destination
// pixels to source pixels.
KXMatrix3 Perspective(int w, int h)
{
    KXHomographyPair pair;
    KXPoint3 from[4], to[4];
    pair.QuadFromRect(from, 0.0f, (float)(w - 1), 0.0f, (float)(h - 1));
    const float fx[4] = {0.078f, 0.911f, 0.781f, 0.208f}, fy[4] = {0.074f, 0.111f, 0.926f, 0.880f};
    for (int i = 0; i < 4; ++i) to[i] = {fx[i] * (float)w, fy[i] * (float)h, 1.0f};
    KXMatrix3 m;
    pair.Identity(&m);
    pair.FromQuads(from, to, &m);
    return m;
}

// The 10 degree turn about the centre (pattern 0) or every second pixel of a texture twice the
// size (pattern 1), in texture pixels.
void Turn(int pattern, int x, int y, int w, int h, float* tx, float* ty)
{
    const float c = std::cos(0.17453293f), s = std::sin(0.17453293f);
    if (pattern == 0) {
        const float dx = (float)x - 0.5f * (float)w, dy = (float)y - 0.5f * (float)h;
        *tx = 0.5f * (float)w + c * dx - s * dy;
        *ty = 0.5f * (float)h + s * dx + c * dy;
    } else {
        *tx = 2.0f * (float)x;
        *ty = 2.0f * (float)y;
    }
}

// A swirl about the centre, strongest halfway out, in pixels.
void Swirl(int x, int y, int w, int h, float* dx, float* dy)
{
    const float cx = 0.5f * (float)w, cy = 0.5f * (float)h;
    const float ex = (float)x - cx, ey = (float)y - cy;
    const float d = std::sqrt(ex * ex + ey * ey) / cy;
    const float turn = 0.15f * std::exp(-(d - 0.5f) * (d - 0.5f) * 4.0f);
    *dx = -ey * turn;
    *dy = ex * turn;
}

std::unique_ptr<KXImage> SwirlField(int w, int h)
{
    std::unique_ptr<KXImage> field(new KXImage(w, h, 2, kKXPixelFloat, 0));
    for (int y = 0; y < h; ++y) {
        float* r = field->RowAs<float>(y);
        for (int x = 0; x < w; ++x) Swirl(x, y, w, h, &r[2 * x], &r[2 * x + 1]);
    }
    return field;
}

void Finish(benchmark::State& state, int w, int h)
{
    state.SetItemsProcessed(state.iterations() * (int64_t)w * h);
    // seconds per pixel, so that 1080p and 4K compare directly
    state.counters["per_px"] = benchmark::Counter((double)state.iterations() * w * h,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- ours ----

// range(0): pixel type; range(1): 4K.
void BM_HomographyWarp(benchmark::State& state)
{
    OneCPU one;
    const int type = (int)state.range(0), w = Width((int)state.range(1)), h = Height((int)state.range(1));
    auto src = Frame(w, h, type);
    KXImage dst(w, h, 4, type, 0);
    const KXMatrix3 m = Perspective(w, h);
    KXHomographyPair pair;
    for (auto _ : state) {
        KXImage field(w, h, 2, kKXPixelFloat, 0);
        field.SetHomographyDisplacement(&m, &pair);
        if (KXWarpInverse(&dst, src.get(), &field, 1.0f, 0, nullptr, 1) != 1) state.SkipWithError("warp failed");
    }
    Finish(state, w, h);
}

void BM_CornerPin(benchmark::State& state)
{
    OneCPU one;
    const int type = (int)state.range(0), w = Width((int)state.range(1)), h = Height((int)state.range(1));
    auto src = Frame(w, h, type);
    KXImage dst(w, h, 4, type, 0);
    const float fx[4] = {0.078f, 0.911f, 0.781f, 0.208f}, fy[4] = {0.074f, 0.111f, 0.926f, 0.880f};
    float x[4], y[4];
    for (int i = 0; i < 4; ++i) {
        x[i] = fx[i] * (float)w;
        y[i] = fy[i] * (float)h;
    }
    for (auto _ : state) {
        const int r = KXCornerPin(&dst, src.get(), src.get(), 2, 2, 1, 1, 0, 0, 0, 1, 100, 0, 4, x[0], x[1], x[2],
                                  x[3], w / 2, y[0], y[1], y[2], y[3], h / 2, 0, 0, x[0], x[1], x[2], x[3], w / 2,
                                  y[0], y[1], y[2], y[3], h / 2, w, h, nullptr);
        if (r != 0) state.SkipWithError("corner pin failed");
    }
    Finish(state, w, h);
}

// range(0): pixel type; range(1): pattern; range(2): filter mode; range(3): 4K.
void BM_UVMap(benchmark::State& state)
{
    OneCPU one;
    const int type = (int)state.range(0), pattern = (int)state.range(1), mode = (int)state.range(2);
    const int w = Width((int)state.range(3)), h = Height((int)state.range(3));
    const int texW = pattern == 0 ? w : 2 * w, texH = pattern == 0 ? h : 2 * h;
    auto texture = Frame(texW, texH, type);
    KXImage uv(w, h, 4, kKXPixelFloat, 0);
    for (int y = 0; y < h; ++y) {
        float* p = uv.RowAs<float>(y);
        for (int x = 0; x < w; ++x, p += 4) {
            float tx, ty;
            Turn(pattern, x, y, w, h, &tx, &ty);
            p[0] = tx / (float)(texW - 1);
            p[1] = ty / (float)(texH - 1);
            p[2] = 0.0f;
            p[3] = 1.0f;
        }
    }
    KXImage dst(w, h, 4, type, 0);
    for (auto _ : state) KXUVMap(&dst, &uv, texture.get(), mode);
    Finish(state, w, h);
}

// range(0): pixel type; range(1): 4K.
void BM_MeshWarp(benchmark::State& state)
{
    OneCPU one;
    const int type = (int)state.range(0), w = Width((int)state.range(1)), h = Height((int)state.range(1));
    auto src = Frame(w, h, type);
    auto field = SwirlField(w, h);
    KXImage dst(w, h, 4, type, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(KXMeshWarp(&dst, src.get(), field.get(), 1, 0, 0, nullptr, 0.0f, 1, 0, 0, 1.0f));
    Finish(state, w, h);
}

// range(0): pixel type; range(1): write rule (0 last, 1 mean); range(2): 4K.
void BM_ForwardWarp(benchmark::State& state)
{
    OneCPU one;
    const int type = (int)state.range(0), rule = (int)state.range(1);
    const int w = Width((int)state.range(2)), h = Height((int)state.range(2));
    auto src = Frame(w, h, type);
    auto field = SwirlField(w, h);
    KXImage dst(w, h, 4, type, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(KXWarpForwardFiltered(&dst, src.get(), field.get(), rule, 1, 1.0f, 1, 1, 1, 1, 1,
                                                       nullptr, nullptr, true, 1, nullptr));
    Finish(state, w, h);
}

// range(0): pixel type; range(1): nearest splat; range(2): 4K.
void BM_DisplacementMap(benchmark::State& state)
{
    OneCPU one;
    const int type = (int)state.range(0), nearest = (int)state.range(1);
    const int w = Width((int)state.range(2)), h = Height((int)state.range(2));
    auto src = Frame(w, h, type);
    KXImage map(w, h, 4, kKXPixelU16, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float dx, dy;
            Swirl(x, y, w, h, &dx, &dy);
            const float X = std::min(std::max((float)x + dx, 0.0f), (float)(w - 1));
            const float Y = std::min(std::max((float)y + dy, 0.0f), (float)(h - 1));
            uint16_t* p = map.RowAs<uint16_t>(y) + 4 * x;
            p[0] = KXRoundLowU16(X / (float)(w - 1) * 65535.0f);
            p[1] = KXRoundLowU16(Y / (float)(h - 1) * 65535.0f);
            p[2] = 0;
            p[3] = 65535;
        }
    KXImage dst(w, h, 4, type, 0);
    for (auto _ : state) {
        // Full coverage: dividing the source by it leaves the source as it is.
        if (KXWarpByDisplacementMap(&dst, src.get(), &map, (unsigned char)nearest, 1, 0, 0, 0.01f, 0, 0.5f,
                                    nullptr) != 0)
            state.SkipWithError("warp failed");
    }
    Finish(state, w, h);
}

BENCHMARK(BM_HomographyWarp)
    ->ArgsProduct({{kKXPixelU8, kKXPixelFloat}, {0, 1}})
    ->ArgNames({"type", "4K"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CornerPin)
    ->ArgsProduct({{kKXPixelU8, kKXPixelFloat}, {0, 1}})
    ->ArgNames({"type", "4K"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UVMap)
    ->Args({kKXPixelU8, 0, 1, 0})
    ->Args({kKXPixelU8, 0, 1, 1})
    ->Args({kKXPixelFloat, 0, 1, 0})
    ->Args({kKXPixelFloat, 0, 1, 1})
    ->Args({kKXPixelU8, 0, 2, 0})
    ->Args({kKXPixelU8, 0, 2, 1})
    ->Args({kKXPixelU8, 1, 2, 0})
    ->Args({kKXPixelU8, 1, 2, 1})
    ->ArgNames({"type", "minify", "mode", "4K"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshWarp)
    ->ArgsProduct({{kKXPixelU8, kKXPixelFloat}, {0, 1}})
    ->ArgNames({"type", "4K"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForwardWarp)
    ->ArgsProduct({{kKXPixelU8, kKXPixelFloat}, {0, 1}, {0, 1}})
    ->ArgNames({"type", "mean", "4K"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplacementMap)
    ->ArgsProduct({{kKXPixelU8}, {0, 1}, {0, 1}})
    ->ArgNames({"type", "nearest", "4K"})
    ->Unit(benchmark::kMillisecond);

// ---- OpenCV ----
#ifdef VORLANE_HAVE_OPENCV

cv::Mat AsMat(const KXImage& img)
{
    const int depth = img.pixelType == kKXPixelFloat ? CV_32F : img.pixelType == kKXPixelU16 ? CV_16U : CV_8U;
    return cv::Mat(img.height, img.width, CV_MAKETYPE(depth, img.channels), const_cast<uint8_t*>(img.Row(0)),
                   (size_t)img.rowStep);
}

// warpPerspective through the same matrix (destination to source, so WARP_INVERSE_MAP).
void BM_CV_WarpPerspective(benchmark::State& state)
{
    cv::setNumThreads(1);
    const int type = (int)state.range(0), w = Width((int)state.range(1)), h = Height((int)state.range(1));
    auto src = Frame(w, h, type);
    KXImage dst(w, h, 4, type, 0);
    const KXMatrix3 m = Perspective(w, h);
    // Our matrices map row vectors from the left; OpenCV's map column vectors.
    cv::Matx33d M(m.m[0], m.m[3], m.m[6], m.m[1], m.m[4], m.m[7], m.m[2], m.m[5], m.m[8]);
    cv::Mat s = AsMat(*src), d = AsMat(dst);
    for (auto _ : state)
        cv::warpPerspective(s, d, M, d.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT);
    Finish(state, w, h);
}

// remap through float maps of the same positions: range(0) pixel type; range(1) pattern (0 the
// turn, 1 the 2x minification, 2 the swirl); range(2) 4K.
void BM_CV_Remap(benchmark::State& state)
{
    cv::setNumThreads(1);
    const int type = (int)state.range(0), pattern = (int)state.range(1);
    const int w = Width((int)state.range(2)), h = Height((int)state.range(2));
    const int texW = pattern == 1 ? 2 * w : w, texH = pattern == 1 ? 2 * h : h;
    auto src = Frame(texW, texH, type);
    KXImage dst(w, h, 4, type, 0);
    cv::Mat mapX(h, w, CV_32F), mapY(h, w, CV_32F);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float tx, ty;
            if (pattern == 2) {
                Swirl(x, y, w, h, &tx, &ty);
                tx += (float)x;
                ty += (float)y;
            } else {
                Turn(pattern, x, y, w, h, &tx, &ty);
            }
            mapX.at<float>(y, x) = tx;
            mapY.at<float>(y, x) = ty;
        }
    cv::Mat s = AsMat(*src), d = AsMat(dst);
    for (auto _ : state) cv::remap(s, d, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    Finish(state, w, h);
}

BENCHMARK(BM_CV_WarpPerspective)
    ->ArgsProduct({{kKXPixelU8, kKXPixelFloat}, {0, 1}})
    ->ArgNames({"type", "4K"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CV_Remap)
    ->ArgsProduct({{kKXPixelU8, kKXPixelFloat}, {0, 1, 2}, {0, 1}})
    ->ArgNames({"type", "pattern", "4K"})
    ->Unit(benchmark::kMillisecond);

#endif

}  // namespace
