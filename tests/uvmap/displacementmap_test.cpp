// The displacement-map warp's entry: refused images, the two warp modes with the hole fill, the
// diagnostic view, band invariance and failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmem.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/forward/kxwarpforward.h"
#include "imagelib/uvmap/kxdisplacementmap.h"
#include "tests/support/bandfailure.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"
#include "tests/uvmap/uvmap_images.h"

namespace displacementmap_test
{

namespace
{

// Every argument of the warp after the three images, neutral to start from: the forward warp,
// no tears, every pixel with some alpha valid.
struct Call {
    unsigned char nearestSplat = 0;
    int32_t supersampling = 1;
    unsigned char largeRender = 0;
    unsigned char diagnosticView = 0;
    float tearThreshold = 10.0f;
    unsigned char fillHoles = 0;
    float alphaThreshold = 0.0f;
    QNIdleAndProgressClass* progress = nullptr;
    int Run(KXImage* dst, KXImage* src, KXImage* map) const
    {
        return KXWarpByDisplacementMap(dst, src, map, nearestSplat, supersampling, largeRender, diagnosticView,
                                       tearThreshold, fillHoles, alphaThreshold, progress);
    }
};

Call Forward(bool fill = false)
{
    Call c;
    c.fillHoles = fill;
    return c;
}
Call Nearest(bool fill = false)
{
    Call c;
    c.nearestSplat = 1;
    c.fillHoles = fill;
    return c;
}
Call Diagnostic()
{
    Call c;
    c.diagnosticView = 1;
    return c;
}

// A float map over a dstW x dstH destination: pixel (x, y) goes to f's (X, Y) with f's alpha.
ImagePtr FloatMap(int w, int h, int dstW, int dstH, const std::function<void(int x, int y, float* xya)>& f)
{
    return Image(w, h, 4, kKXPixelFloat, [&](int x, int y, int c) {
        float p[3] = {(float)x, (float)y, 1.0f};
        f(x, y, p);
        return c == 0 ? p[0] / (float)(dstW - 1) : c == 1 ? p[1] / (float)(dstH - 1) : c == 2 ? 0.0f : p[2];
    });
}

ImagePtr Noise(int w, int h, int ch, int type, uint32_t seed)
{
    ImagePtr img(new KXImage(w, h, ch, type, 0));
    FillNoise(*img, seed);
    return img;
}

// An opaque source whose colours change from pixel to pixel.
ImagePtr Opaque(int w, int h, int type)
{
    const float white = type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f;
    return Image(w, h, 4, type, [=](int x, int y, int c) {
        return c == 3 ? white : white * (float)((x * 7 + y * 3 + c * 5) % 16) / 16.0f;
    });
}

std::vector<uint8_t> Both(const KXImage& a, const KXImage& b)
{
    std::vector<uint8_t> bytes = ImageBytes(a), more = ImageBytes(b);
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

// A parent progress object that ends the call quietly at its first report.
struct QuietStop : CountingProgress {
    void ProgressIdle(float) override { throw kKXErrQuiet; }
};

}  // namespace

TEST(WarpByDisplacementMap, RefusesImagesThatDoNotFit)
{
    struct Shape {
        int w, h, ch, type;
    };
    struct Case {
        const char* what;
        Shape dst, src, map;
    } cases[] = {
        {"map one row taller", {8, 8, 4, kKXPixelU8}, {8, 8, 4, kKXPixelU8}, {8, 9, 4, kKXPixelU8}},
        {"map one column narrower", {8, 8, 4, kKXPixelU8}, {8, 8, 4, kKXPixelU8}, {7, 8, 4, kKXPixelFloat}},
        {"16-bit destination for an 8-bit source",
         {8, 8, 4, kKXPixelU16},
         {8, 8, 4, kKXPixelU8},
         {8, 8, 4, kKXPixelU8}},
        {"3-channel destination", {8, 8, 3, kKXPixelU8}, {8, 8, 4, kKXPixelU8}, {8, 8, 4, kKXPixelU8}},
        {"3-channel source", {8, 8, 4, kKXPixelFloat}, {8, 8, 3, kKXPixelFloat}, {8, 8, 4, kKXPixelU8}},
        {"3-channel map", {8, 8, 4, kKXPixelU16}, {8, 8, 4, kKXPixelU16}, {8, 8, 3, kKXPixelU16}},
        {"map of signed 16-bit pixels", {8, 8, 4, kKXPixelU8}, {8, 8, 4, kKXPixelU8}, {8, 8, 4, kKXPixelS16}},
    };
    for (const Case& k : cases)
        for (const Call& call : {Forward(true), Nearest(true), Diagnostic()}) {
            auto dst = Noise(k.dst.w, k.dst.h, k.dst.ch, k.dst.type, 1);
            auto src = Noise(k.src.w, k.src.h, k.src.ch, k.src.type, 2);
            auto map = Noise(k.map.w, k.map.h, k.map.ch, k.map.type, 3);
            const std::vector<uint8_t> before = Both(*dst, *src);
            EXPECT_EQ(call.Run(dst.get(), src.get(), map.get()), kKXErrInput) << k.what;
            EXPECT_TRUE(Both(*dst, *src) == before) << k.what;
        }
    auto image = Noise(8, 8, 4, kKXPixelU8, 4);
    EXPECT_EQ(Forward().Run(nullptr, image.get(), image.get()), kKXErrInput);
    EXPECT_EQ(Nearest().Run(image.get(), nullptr, image.get()), kKXErrInput);
    EXPECT_EQ(Diagnostic().Run(image.get(), image.get(), nullptr), kKXErrInput);
}

TEST(WarpByDisplacementMap, RefusedForwardWarpIsAFailure)
{
    // The forward warp takes supersampling factors 1 to 4 only; it then touches nothing, and no
    // hole fill runs over the coverage it never wrote.
    auto map = FloatMap(8, 8, 8, 8, [](int x, int, float* p) { p[0] = (float)x * 0.5f; });
    for (int32_t factor : {0, 5, -1})
        for (bool fill : {false, true}) {
            auto dst = Noise(8, 8, 4, kKXPixelU8, 5);
            auto src = Opaque(8, 8, kKXPixelU8);
            const std::vector<uint8_t> before = ImageBytes(*dst);
            Call call = Forward(fill);
            call.supersampling = factor;
            StderrCapture err;
            EXPECT_EQ(call.Run(dst.get(), src.get(), map.get()), kKXErrInput) << factor;
            EXPECT_EQ(err.Text(), "can't warp image, input files not of correct types and sizes\n");
            EXPECT_TRUE(ImageBytes(*dst) == before) << factor << " " << fill;
        }
}

TEST(WarpByDisplacementMap, IsolatedValidPixelReachesOnlyTheNearestSplat)
{
    // Only source pixel (2, 2) is valid; it goes one column to the right.
    auto map = FloatMap(5, 5, 5, 5, [](int x, int y, float* p) {
        p[0] = (float)x + 1.0f;
        p[2] = x == 2 && y == 2 ? 1.0f : 0.0f;
    });
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        auto src = Opaque(5, 5, type);
        std::vector<float> pixel(4);
        for (int c = 0; c < 4; ++c) pixel[c] = GetComponent(*src, 2, 2, c);
        auto dst = Noise(5, 5, 4, type, 6);
        ASSERT_EQ(Forward().Run(dst.get(), src.get(), map.get()), 0);
        EXPECT_TRUE(ImageBytes(*dst) == std::vector<uint8_t>(ImageBytes(*dst).size(), 0));
        ASSERT_EQ(Nearest().Run(dst.get(), src.get(), map.get()), 0);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(GetComponent(*dst, x, y, c), x == 3 && y == 2 ? pixel[c] : 0.0f) << x << "," << y;
    }
}

TEST(WarpByDisplacementMap, PartlyCoveredPixelsAreRefilled)
{
    // Everything moves a quarter of a pixel to the right: with supersampling 2 the first column
    // is covered by two of its four sub-pixels.
    const int w = 8, h = 6;
    const float colour[4] = {200, 120, 40, 255};
    auto map = FloatMap(w, h, w, h, [](int, int, float* p) { p[0] += 0.25f; });
    auto src = Image(w, h, 4, kKXPixelU8, [&](int, int, int c) { return colour[c]; });
    {
        KXImage field(w, h, 2, kKXPixelFloat, 0), dst(w, h, 4, kKXPixelU8, 0), coverage(w, h, 1, kKXPixelU8, 0);
        FillImage(field, [](int, int, int c) { return c == 0 ? 0.25f : 0.0f; });
        ASSERT_EQ(KXWarpForward(&dst, src.get(), &field, 1, 2, 1.0f, 1, 1, 1, 1, 1, nullptr, &coverage, false, false,
                                0.0f, nullptr),
                  1);
        for (int y = 0; y < h; ++y) ASSERT_EQ(GetComponent(coverage, 0, y, 0), 128.0f) << y;
    }
    for (bool fill : {false, true}) {
        auto dst = Noise(w, h, 4, kKXPixelU8, 7);
        Call call = Forward(fill);
        call.supersampling = 2;
        ASSERT_EQ(call.Run(dst.get(), src.get(), map.get()), 0);
        for (int y = 0; y < h; ++y) {
            const float alpha = GetComponent(*dst, 0, y, 3);
            if (fill) {
                for (int c = 0; c < 4; ++c) EXPECT_EQ(GetComponent(*dst, 0, y, c), colour[c]) << y;
            } else {
                EXPECT_LT(alpha, 255.0f) << y;
            }
            for (int c = 0; c < 4; ++c) EXPECT_EQ(GetComponent(*dst, 3, y, c), colour[c]) << y;
        }
    }
}

TEST(WarpByDisplacementMap, StillFieldCopiesTheSource)
{
    // Every pixel stays where it is, so the forward warp copies the source and covers every
    // pixel: nothing is refilled.
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        auto map = FloatMap(9, 7, 9, 7, [](int, int, float*) {});
        auto src = Opaque(9, 7, type);
        auto dst = Noise(9, 7, 4, type, 8);
        ASSERT_EQ(Forward(true).Run(dst.get(), src.get(), map.get()), 0);
        EXPECT_TRUE(ImageBytes(*dst) == ImageBytes(*src)) << type;
    }
}

namespace
{
// Allocations arrive filled with a byte pattern that reads as ordinary float vectors (0.747).
void* PatternAlloc(void*, std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (p) std::memset(p, 0x3F, size ? size : 1);
    return p;
}
void PlainFree(void*, void* p) { std::free(p); }
}  // namespace

TEST(WarpByDisplacementMap, PixelsWithoutCoverageHaveNoMotion)
{
    // No map pixel has any alpha: no vector is computed, and those the forward warp reads are 0,
    // whatever the work image's memory held, so the source is copied.
    auto map = FloatMap(9, 7, 9, 7, [](int x, int, float* p) {
        p[0] = (float)x * 0.5f;
        p[2] = 0.0f;
    });
    auto src = Opaque(9, 7, kKXPixelU8);
    auto dst = Noise(9, 7, 4, kKXPixelU8, 9);
    KXRegisterUserMemFuncs(nullptr, PatternAlloc, PlainFree);
    const int result = Forward().Run(dst.get(), src.get(), map.get());
    KXRegisterUserMemFuncs(nullptr, nullptr, nullptr);
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(ImageBytes(*dst) == ImageBytes(*src));
}

TEST(WarpByDisplacementMap, DiagnosticView)
{
    // An 8-bit map: codes (8x, 5y), a tear where channel 0 jumps between columns 4 and 5, alpha
    // below the threshold in column 1.
    const int w = 10, h = 6;
    auto map = Image(w, h, 4, kKXPixelU8, [](int x, int y, int c) {
        if (c == 3) return x == 1 ? 100.0f : 255.0f;
        if (c == 0) return (float)(8 * x) + (x >= 5 ? 60.0f : 0.0f);
        return c == 1 ? (float)(5 * y) : 0.0f;
    });
    Call call = Diagnostic();
    call.tearThreshold = 0.1f;
    call.alphaThreshold = 0.5f;
    auto src = Opaque(w, h, kKXPixelFloat);
    const std::vector<uint8_t> source = ImageBytes(*src);
    KXImage dst(w, h, 4, kKXPixelFloat, 1);
    ASSERT_EQ(call.Run(&dst, src.get(), map.get()), 0);
    EXPECT_TRUE(ImageBytes(*src) == source);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float a = x == 1 ? 0.0f : 1.0f;
            const float tear = x == 4 || x == 5 ? 1.0f : 0.0f;
            EXPECT_EQ(GetComponent(dst, x, y, 3), a) << x << "," << y;
            EXPECT_EQ(GetComponent(dst, x, y, 0), GetComponent(*map, x, y, 0) / 255.0f * a) << x << "," << y;
            EXPECT_EQ(GetComponent(dst, x, y, 1), GetComponent(*map, x, y, 1) / 255.0f * a) << x << "," << y;
            EXPECT_EQ(GetComponent(dst, x, y, 2), tear * a) << x << "," << y;
        }
    // Another size: the same view resized.
    KXImage resized(17, 4, 4, kKXPixelFloat, 0), expect(17, 4, 4, kKXPixelFloat, 0);
    expect.ResampleFrom(&dst);
    ASSERT_EQ(call.Run(&resized, src.get(), map.get()), 0);
    EXPECT_TRUE(ImageBytes(resized) == ImageBytes(expect));
    // An 8-bit destination of the map's size takes the codes themselves.
    KXImage bytes(w, h, 4, kKXPixelU8, 0);
    auto src8 = Opaque(w, h, kKXPixelU8);
    ASSERT_EQ(call.Run(&bytes, src8.get(), map.get()), 0);
    EXPECT_EQ(GetComponent(bytes, 7, 2, 0), 116.0f);
    EXPECT_EQ(GetComponent(bytes, 7, 2, 1), 10.0f);
    EXPECT_EQ(GetComponent(bytes, 4, 2, 2), 255.0f);
    EXPECT_EQ(GetComponent(bytes, 1, 2, 0), 0.0f);
}

TEST(WarpByDisplacementMap, SameBytesWithAnyNumberOfProcessors)
{
    // 160 rows: positions scattered over the destination so that many pixels land on one, a
    // ripple of tears, alpha from 0 to full.
    const int w = 48, h = 160;
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        const float white = type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f;
        auto map = Image(w, h, 4, type, [&](int x, int y, int c) {
            const int code = c == 0 ? (x * 37 + y * 11) % 97 : c == 1 ? (y * 13 + x * 5) % 89 : (x * 29 + y * 17) % 101;
            return white * (float)code / 100.0f;
        });
        auto run = [&](Call call, int dstW, int dstH) {
            return [&, call, dstW, dstH] {
                auto src = Noise(w, h, 4, type, 10);
                auto dst = Noise(dstW, dstH, 4, type, 11);
                call.Run(dst.get(), src.get(), map.get());
                return Both(*dst, *src);
            };
        };
        Call nearest = Nearest(true), view = Diagnostic();
        nearest.tearThreshold = view.tearThreshold = 0.2f;
        nearest.alphaThreshold = view.alphaThreshold = 0.3f;
        ExpectSameWith1And8CPUs(run(nearest, 40, 150));
        ExpectSameWith1And8CPUs(run(view, w, h));
        ExpectSameWith1And8CPUs(run(view, 30, 170));
        ExpectSameWith1And8CPUs([&] {
            KXImage valid(w, h, 1, kKXPixelU8, 0), field(w, h, 2, kKXPixelFloat, 0), dst(40, 150, 4, type, 0);
            auto src = Noise(w, h, 4, type, 10);
            DisplacementMapValidMask(&valid, map.get(), 0.3f);
            DisplacementMapDetectTears(&valid, map.get(), 0.2f, 0);
            FillImage(field, [](int, int, int) { return 0.0f; });
            DisplacementMapFieldArgs args{&field, map.get(), src.get(), &dst};
            QNMP_Dispatch(QNMP_ThreadCount(h), h, DisplacementMapToField, &args);
            std::vector<uint8_t> bytes = Both(valid, field), more = ImageBytes(*src);
            bytes.insert(bytes.end(), more.begin(), more.end());
            return bytes;
        });
    }
}

TEST(WarpByDisplacementMap, FailuresAreReturnedWithNothingOutstanding)
{
    // 36 rows: two bands on more than one processor.
    const int w = 20, h = 36;
    auto map = FloatMap(w, h, w, h, [](int x, int y, float* p) {
        p[0] = (float)x * 0.8f + 1.0f;
        p[1] = (float)y * 0.9f;
        p[2] = x == 3 ? 0.0f : 1.0f;
    });
    // The hole fill's own allocations are many: it runs in two of the modes only.
    Call large = Forward();
    large.supersampling = 2;
    large.largeRender = 1;
    Call passes = Forward();
    passes.supersampling = 2;
    for (const Call& base : {Forward(true), large, passes, Nearest(), Nearest(true), Diagnostic()})
        for (int dstW : {w, w + 3}) {
            Call call = base;
            auto fresh = [&] { return std::make_pair(Opaque(w, h, kKXPixelU16), Noise(dstW, h, 4, kKXPixelU16, 12)); };
            for (int cpus : {1, 4}) {
                ScopedCPUs scoped(cpus);
                // Memory failing at each allocation in turn.
                for (int n = 0;; ++n) {
                    ASSERT_LT(n, 400);
                    auto images = fresh();
                    CountingMemHooks hooks(n);
                    const int result = call.Run(images.second.get(), images.first.get(), map.get());
                    EXPECT_EQ(hooks.Outstanding(), 0) << n;
                    if (hooks.Failures() == 0) {
                        EXPECT_EQ(result, 0);
                        EXPECT_GT(n, 1);
                        break;
                    }
                    EXPECT_EQ(result, kKXErrMemory) << n;
                }
                // An abort through the progress chain, and a quiet stop, which ends the call early.
                CountingProgress aborting(0);
                QuietStop quiet;
                for (QNIdleAndProgressClass* stop :
                     {(QNIdleAndProgressClass*)&aborting, (QNIdleAndProgressClass*)&quiet}) {
                    const int code = stop == &aborting ? kKXErrAborted : kKXErrQuiet;
                    call.progress = stop;
                    auto images = fresh();
                    const std::vector<uint8_t> before = ImageBytes(*images.second);
                    CountingMemHooks hooks;
                    EXPECT_EQ(call.Run(images.second.get(), images.first.get(), map.get()), code);
                    EXPECT_EQ(hooks.Outstanding(), 0);
                    EXPECT_TRUE(ImageBytes(*images.second) == before);
                    call.progress = nullptr;
                }
            }
            // A band that fails.
            ScopedCPUs scoped(4);
            ScopedBandFailure failure(kKXErrAborted);
            auto images = fresh();
            CountingMemHooks hooks;
            EXPECT_EQ(call.Run(images.second.get(), images.first.get(), map.get()), kKXErrAborted);
            EXPECT_EQ(hooks.Outstanding(), 0);
        }
}

TEST(WarpByDisplacementMap, QuietStopInsideAPassCountsAsDone)
{
    // Every multi-band dispatch reports a quiet stop from one band after all its bands ran: the
    // call goes on and ends as it would without.
    const int w = 20, h = 36;
    auto map = FloatMap(w, h, w, h, [](int x, int y, float* p) {
        p[0] = (float)x * 0.8f + 1.0f;
        p[1] = (float)y * 0.9f;
        p[2] = x == 3 ? 0.0f : 1.0f;
    });
    ScopedCPUs scoped(4);
    for (const Call& call : {Forward(), Forward(true), Nearest(), Nearest(true), Diagnostic()}) {
        auto run = [&] {
            auto src = Opaque(w, h, kKXPixelU16);
            auto dst = Noise(w, h, 4, kKXPixelU16, 13);
            EXPECT_EQ(call.Run(dst.get(), src.get(), map.get()), 0);
            return Both(*dst, *src);
        };
        const std::vector<uint8_t> plain = run();
        ScopedBandFailure quiet(kKXErrQuiet);
        EXPECT_TRUE(run() == plain) << (int)call.nearestSplat << (int)call.fillHoles << (int)call.diagnosticView;
    }
}

TEST(WarpByDisplacementMap, ImagesOfLessThanTwoPixelsAcross)
{
    // The nearest splat and the diagnostic view take any size; the forward warp refuses images
    // below 2 x 2 once something moves, which is a failure with the destination untouched.
    struct Sizes {
        int srcW, srcH, dstW, dstH;
        bool forwardRuns;
    } sizes[] = {
        {1, 1, 1, 1, true},  // the one pixel stays where it is: a copy
        {1, 1, 3, 2, false}, {2, 1, 1, 1, false}, {3, 3, 1, 5, false}, {0, 0, 2, 2, true},  // no vectors: nothing moves
        {2, 2, 0, 0, false},
    };
    for (const Sizes& k : sizes)
        for (Call call : {Forward(), Forward(true), Nearest(true), Diagnostic()}) {
            auto map = Noise(k.srcW, k.srcH, 4, kKXPixelFloat, 3);
            auto src = Noise(k.srcW, k.srcH, 4, kKXPixelU8, 4);
            auto dst = Noise(k.dstW, k.dstH, 4, kKXPixelU8, 5);
            const std::vector<uint8_t> before = ImageBytes(*dst);
            const bool forward = !call.nearestSplat && !call.diagnosticView;
            CountingMemHooks hooks;
            StderrCapture err;
            const int result = call.Run(dst.get(), src.get(), map.get());
            EXPECT_EQ(result, forward && !k.forwardRuns ? kKXErrInput : 0) << k.srcW << "x" << k.srcH;
            if (result != 0) {
                EXPECT_TRUE(ImageBytes(*dst) == before);
            }
            EXPECT_EQ(hooks.Outstanding(), 0);
        }
}

}  // namespace displacementmap_test
