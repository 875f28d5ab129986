// The corner pin: paths, canvases, guides, refusals, memory and bands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "imagelib/core/qnmem.h"
#include "imagelib/projective/kxcornerpin.h"
#include "imagelib/projective/kxpinguides.h"
#include "imagelib/projective/kxplotblend.h"
#include "tests/support/fixtures.h"
#include "tests/support/fpcontrol.h"
#include "tests/support/memhooks.h"

namespace cornerpin_test
{

namespace {

// The pin's arguments with the plain defaults: an inverse-warp pin of the whole frame (corners
// (0, 0), (W, 0), (W, H), (0, H), y up, anchor at the frame's centre), which maps the image
// onto itself.
struct Pin {
    int method = 2, quadMode = 2;
    float scaleX = 1, scaleY = 1;
    bool guides = false, over = false;
    int filterMode = 1;
    float opacity = 100, motionBlur = 0;
    int sharpenMode = 4;
    float x[4], y[4], anchorX, anchorY, angle = 0;
    float x2[4], y2[4], anchorX2, anchorY2, angle2 = 0;
    float frameW, frameH;

    Pin(float w, float h) : frameW(w), frameH(h)
    {
        Corners(0, 0, w, h);
        for (int i = 0; i < 4; ++i) {
            x2[i] = x[i];
            y2[i] = y[i];
        }
        anchorX = anchorX2 = w / 2;
        anchorY = anchorY2 = h / 2;
    }
    // The rectangle (x0, y0)..(x1, y1) of the y-up frame as the quad.
    void Corners(float x0, float y0, float x1, float y1)
    {
        const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
        for (int i = 0; i < 4; ++i) {
            x[i] = xs[i];
            y[i] = ys[i];
        }
    }
    int Run(KXImage* dst, KXImage* background, KXImage* foreground) const
    {
        return KXCornerPin(dst, background, foreground, method, quadMode, scaleX, scaleY, 0, guides, over, filterMode,
                           opacity, motionBlur, sharpenMode, x[0], x[1], x[2], x[3], anchorX, y[0], y[1], y[2], y[3],
                           anchorY, angle, angle2, x2[0], x2[1], x2[2], x2[3], anchorX2, y2[0], y2[1], y2[2], y2[3],
                           anchorY2, frameW, frameH, nullptr);
    }
};

// An opaque image with smooth content (resampling moves it little) of any depth.
struct Scene : KXImage {
    Scene(int w, int h, int type) : KXImage(w, h, 4, type, 0)
    {
        FillImage(*this, [&](int x, int y, int c) {
            const float v = c == 3 ? 1.0f : 0.5f + 0.4f * std::sin(0.3f * x + 0.2f * y + c);
            return v * maxValue;
        });
    }
};

bool AllZero(const KXImage& img)
{
    for (uint8_t b : ImageBytes(img))
        if (b != 0) return false;
    return true;
}

float MaxDifference(const KXImage& a, const KXImage& b, int x0, int y0, int x1, int y1)
{
    float worst = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::fabs(GetComponent(a, x, y, c) - GetComponent(b, x, y, c)));
    return worst;
}

// Memory hooks that hand out blocks full of a pattern, as a reused heap would.
struct DirtyMemory {
    DirtyMemory() { KXRegisterUserMemFuncs(this, Alloc, Free); }
    ~DirtyMemory() { KXRegisterUserMemFuncs(nullptr, nullptr, nullptr); }
    static void* Alloc(void*, std::size_t size)
    {
        void* p = std::malloc(size ? size : 1);
        if (p) std::memset(p, 0x5A, size);
        return p;
    }
    static void Free(void*, void* p) { std::free(p); }
};

}  // namespace

TEST(CornerPin, FullFramePinLeavesTheImageInPlace)
{
    for (int type : {kKXPixelU8, kKXPixelFloat})
        for (int method : {2, 4}) {
            Scene src(40, 30, type);
            KXImage dst(40, 30, 4, type, 0);
            Pin pin(40, 30);
            pin.method = method;
            ASSERT_EQ(pin.Run(&dst, &src, &src), 0);
            const float tolerance = type == kKXPixelU8 ? 2.0f : 0.01f;
            // the uv lookup reaches the last row and column only up to rounding
            EXPECT_LE(MaxDifference(dst, src, 0, 0, 38, 28), tolerance) << "method " << method << " type " << type;
        }
}

TEST(CornerPin, QuadModeOneShowsTheCorners)
{
    Scene bg(32, 24, kKXPixelU8);
    KXImage dst(32, 24, 4, kKXPixelU8, 0);
    Pin pin(32, 24);
    pin.quadMode = 1;
    pin.Corners(4, 4, 28, 20);
    ASSERT_EQ(pin.Run(&dst, &bg, nullptr), 0);
    EXPECT_EQ(ImageBytes(dst), ImageBytes(bg));

    pin.guides = true;
    ASSERT_EQ(pin.Run(&dst, &bg, nullptr), 0);
    // the edge 0-1 at y = 4 (row 24 - 4 = 20) and the edge 1-2 at x = 28, in cyan
    for (auto p : {std::pair<int, int>{16, 20}, {28, 12}, {10, 20}}) {
        EXPECT_EQ(GetComponent(dst, p.first, p.second, 0), 0) << p.first << "," << p.second;
        EXPECT_EQ(GetComponent(dst, p.first, p.second, 1), 255);
        EXPECT_EQ(GetComponent(dst, p.first, p.second, 2), 255);
    }
    // far from every line the background is untouched
    for (int c = 0; c < 4; ++c) EXPECT_EQ(GetComponent(dst, 10, 12, c), GetComponent(bg, 10, 12, c));
}

// Every pixel a guide hands to the plotter, in order, with the canvas it was drawn on.
struct PlotLog {
    const KXImage* canvas = nullptr;
    std::vector<std::pair<int, int>> inside;
    long outside = 0;
};
PlotLog* gPlotLog = nullptr;
void LogPlot(void* target, int x, int y, unsigned char, unsigned char, unsigned char, unsigned char)
{
    const KXImage* img = static_cast<const KXImage*>(target);
    if (img == gPlotLog->canvas && x >= 0 && y >= 0 && x < img->width && y < img->height)
        gPlotLog->inside.push_back({x, y});
    else
        gPlotLog->outside++;
}

// A guide to a corner far outside the image visits the image's pixels only, and the pixels it
// plots there, in their order, are those of the whole line: no pixel of the result can change.
TEST(CornerPin, GuidesVisitOnlyThePixelsOfTheirCanvas)
{
    KXImage canvas(3, 3, 4, kKXPixelU16, 0), dst(3, 3, 4, kKXPixelU16, 0);
    const float far[] = {2e4f, 1e8f, -3e7f};
    for (float c : far) {
        SCOPED_TRACE(c);
        const float x[4] = {0, 2, c, 0}, y[4] = {0, 0, c, 2};
        PlotLog log;
        log.canvas = &canvas;
        gPlotLog = &log;
        KXDrawPinQuadGuides(&canvas, &dst, x, y, LogPlot);
        EXPECT_EQ(log.outside, 0);
        EXPECT_LE(log.inside.size(), 6u * 9u);
        EXPECT_FALSE(log.inside.empty());
        KXDrawPinFrameGuides(&canvas, &dst, LogPlot);
        EXPECT_EQ(log.outside, 0);
    }
    // a corner near enough to draw the whole line: the pixels inside are the same, in order
    const float x[4] = {0, 2, 40, 0}, y[4] = {0, 0, 30, 2};
    static const int kLines[6][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}};
    PlotLog whole, clipped;
    whole.canvas = clipped.canvas = &canvas;
    gPlotLog = &whole;
    for (const auto& l : kLines)
        KXDrawThickLine(&canvas, x[l[0]], 3 - y[l[0]], x[l[1]], 3 - y[l[1]], 1.5f, 0, 255, 255, LogPlot);
    gPlotLog = &clipped;
    KXDrawPinQuadGuides(&canvas, &dst, x, y, LogPlot);
    EXPECT_GT(whole.outside, 0);
    EXPECT_EQ(clipped.outside, 0);
    EXPECT_EQ(clipped.inside, whole.inside);
    gPlotLog = nullptr;
}

// The pin with guides to a corner at (1e8, 1e8) ends, and shows the guides drawn on its canvas.
TEST(CornerPin, GuidesToAFarCornerEnd)
{
    Scene bg(3, 3, kKXPixelU16);
    KXImage dst(3, 3, 4, kKXPixelU16, 0), expected(3, 3, 4, kKXPixelU16, 0);
    Pin pin(3, 3);
    pin.quadMode = 1;
    pin.guides = true;
    pin.x[2] = pin.y[2] = 1e8f;
    ASSERT_EQ(pin.Run(&dst, &bg, nullptr), 0);
    FillImage(expected, [&](int x, int y, int c) { return GetComponent(bg, x, y, c); });
    KXDrawPinQuadGuides(&expected, &dst, pin.x, pin.y, KXPlotBlendFor(&expected));
    EXPECT_EQ(ImageBytes(dst), ImageBytes(expected));
}

TEST(CornerPin, QuadModeFourUsesCornersZeroAndTwo)
{
    Scene src(40, 30, kKXPixelU8);
    KXImage a(40, 30, 4, kKXPixelU8, 0), b(40, 30, 4, kKXPixelU8, 0);
    Pin pin(40, 30);
    pin.Corners(8, 5, 30, 26);
    ASSERT_EQ(pin.Run(&a, &src, &src), 0);
    pin.quadMode = 4;
    pin.x[1] = -100;
    pin.y[1] = 3;
    pin.x[3] = 77;
    pin.y[3] = 1000;
    ASSERT_EQ(pin.Run(&b, &src, &src), 0);
    EXPECT_EQ(ImageBytes(a), ImageBytes(b));
    EXPECT_FALSE(AllZero(a));
    EXPECT_EQ(GetComponent(a, 2, 2, 3), 0);  // outside the rectangle: transparent
}

TEST(CornerPin, ScaleZeroGivesNothingOrTheBackground)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        Scene bg(20, 16, type), fg(20, 16, type);
        KXImage dst(20, 16, 4, type, 0);
        Pin pin(20, 16);
        pin.scaleX = 0;
        ASSERT_EQ(pin.Run(&dst, &bg, &fg), 0);
        EXPECT_TRUE(AllZero(dst)) << type;
        pin.over = true;
        ASSERT_EQ(pin.Run(&dst, &bg, &fg), 0);
        if (type == kKXPixelU16) continue;  // stretched from the half range, below
        EXPECT_EQ(ImageBytes(dst), ImageBytes(bg)) << type;
    }
}

TEST(CornerPin, SixteenBitBackgroundStretchStopsAtFullRange)
{
    KXImage bg(8, 8, 4, kKXPixelU16, 0), dst(8, 8, 4, kKXPixelU16, 0);
    FillImage(bg, [](int x, int, int c) { return c == 3 ? 32768.0f : (x < 4 ? 16384.0f : 40000.0f); });
    Pin pin(8, 8);
    pin.scaleY = 0;
    pin.over = true;
    ASSERT_EQ(pin.Run(&dst, &bg, nullptr), 0);
    EXPECT_EQ(GetComponent(dst, 1, 1, 3), 65535);   // 32768 stretched to full
    EXPECT_EQ(GetComponent(dst, 1, 1, 0), 32768);   // half range to the middle
    EXPECT_EQ(GetComponent(dst, 6, 1, 0), 65535);   // 80000 held at the top, not wrapped
}

TEST(CornerPin, OpacityScalesAlphaUnlessOneHundred)
{
    Scene src(24, 20, kKXPixelU8);
    KXImage dst(24, 20, 4, kKXPixelU8, 0);
    Pin pin(24, 20);
    ASSERT_EQ(pin.Run(&dst, &src, &src), 0);
    EXPECT_EQ(GetComponent(dst, 10, 10, 3), 255);
    pin.opacity = 0.5f;
    ASSERT_EQ(pin.Run(&dst, &src, &src), 0);
    EXPECT_NEAR(GetComponent(dst, 10, 10, 3), 128, 1);
    EXPECT_NEAR(GetComponent(dst, 10, 10, 0), GetComponent(src, 10, 10, 0), 3);  // colour unpremultiplied again
}

TEST(CornerPin, MotionBlurUsesTheSecondQuadOnlyWhenAsked)
{
    Scene src(40, 30, kKXPixelU8);
    KXImage plain(40, 30, 4, kKXPixelU8, 0), dst(40, 30, 4, kKXPixelU8, 0);
    Pin pin(40, 30);
    pin.method = 2;  // inverse warp, pinning: M and M2 are built alike, so equal quads give equal matrices
    pin.Corners(6, 4, 34, 27);
    ASSERT_EQ(pin.Run(&plain, &src, &src), 0);

    // blur 0: a second quad with three corners in line is never looked at
    Pin degenerate = pin;
    degenerate.y2[0] = degenerate.y2[1] = degenerate.y2[3] = 9;
    {
        StderrCapture err;
        ASSERT_EQ(degenerate.Run(&dst, &src, &src), 0);
        EXPECT_EQ(err.Text(), "");
    }
    EXPECT_EQ(ImageBytes(dst), ImageBytes(plain));

    // equal quads: the blur field is zero and the result unchanged
    Pin same = pin;
    for (int i = 0; i < 4; ++i) {
        same.x2[i] = pin.x[i];
        same.y2[i] = pin.y[i];
    }
    same.motionBlur = 1;
    ASSERT_EQ(same.Run(&dst, &src, &src), 0);
    EXPECT_EQ(ImageBytes(dst), ImageBytes(plain));

    // a second quad moved sideways blurs along the move
    Pin moved = same;
    for (int i = 0; i < 4; ++i) moved.x2[i] += 6;
    ASSERT_EQ(moved.Run(&dst, &src, &src), 0);
    EXPECT_NE(ImageBytes(dst), ImageBytes(plain));

    // and a second quad the fit refuses ends in 5 with an empty result
    degenerate.motionBlur = 1;
    StderrCapture err;
    EXPECT_EQ(degenerate.Run(&dst, &src, &src), kKXErrInput);
    EXPECT_EQ(err.Text(), "3 points in line\n");
    EXPECT_TRUE(AllZero(dst));
}

TEST(CornerPin, ForegroundOfDstSizeOrLarger)
{
    // a larger foreground is pinned on a canvas of its size, whose centre reaches dst
    Scene fg(28, 22, kKXPixelFloat), bg(16, 12, kKXPixelFloat);
    KXImage dst(16, 12, 4, kKXPixelFloat, 0);
    Pin pin(28, 22);
    ASSERT_EQ(pin.Run(&dst, &bg, &fg), 0);
    float worst = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::fabs(GetComponent(dst, x, y, c) - GetComponent(fg, x + 6, y + 5, c)));
    EXPECT_LT(worst, 0.01f);

    // a foreground of dst's size takes one work image (object and pixels) less: dst is the
    // result canvas
    Scene same(16, 12, kKXPixelFloat);
    auto allocations = [&](KXImage* f) {
        CountingMemHooks hooks;
        EXPECT_EQ(Pin(16, 12).Run(&dst, &bg, f), 0);
        return hooks.Allocations();
    };
    EXPECT_EQ(allocations(&same) + 2, allocations(&fg));
    EXPECT_EQ(Pin(16, 12).Run(&dst, &bg, &same), 0);
    float diff = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            diff = std::max(diff, std::fabs(GetComponent(dst, x, y, 0) - GetComponent(same, x, y, 0)));
    EXPECT_LT(diff, 0.01f);
}

TEST(CornerPin, CanvasesStartCleared)
{
    // quad mode 7 renders nothing: what reaches dst is the separate canvas, cleared
    Scene fg(24, 20, kKXPixelU8), bg(16, 12, kKXPixelU8);
    KXImage dst(16, 12, 4, kKXPixelU8, 0);
    FillNoise(dst, 1);
    Pin pin(24, 20);
    pin.quadMode = 7;
    pin.method = 3;
    {
        DirtyMemory dirty;
        ASSERT_EQ(pin.Run(&dst, &bg, &fg), 0);
    }
    EXPECT_TRUE(AllZero(dst));
}

TEST(CornerPin, Refusals)
{
    Scene ok(16, 12, kKXPixelU8);
    KXImage dst(16, 12, 4, kKXPixelU8, 0);
    KXImage three(16, 12, 3, kKXPixelU8, 0), thin(1, 12, 4, kKXPixelU8, 0), flat(16, 1, 4, kKXPixelU8, 0);
    const Pin pin(16, 12);
    auto refused = [&](const Pin& p, KXImage* d, KXImage* bg, KXImage* fg) {
        FillNoise(*d, 2);
        const int r = p.Run(d, bg, fg);
        if (d->channels == 4 && d->width >= 1) {
            EXPECT_TRUE(AllZero(*d)) << "dst not cleared";
        }
        return r;
    };
    EXPECT_EQ(pin.Run(nullptr, &ok, &ok), kKXErrInput);
    EXPECT_EQ(refused(pin, &dst, nullptr, &ok), kKXErrInput);
    EXPECT_EQ(refused(pin, &three, &ok, &ok), kKXErrInput);
    EXPECT_EQ(refused(pin, &thin, &ok, &ok), kKXErrInput);
    EXPECT_EQ(refused(pin, &dst, &flat, nullptr), kKXErrInput);
    EXPECT_EQ(refused(pin, &dst, &ok, &thin), kKXErrInput);
    for (float f : {1.0f, 0.5f, std::nanf("")}) {
        Pin small = pin;
        small.frameW = f;
        EXPECT_EQ(refused(small, &dst, &ok, &ok), kKXErrInput) << f;
    }

    // three corners in line: the message once, 5, nothing drawn
    Pin line = pin;
    line.y[0] = line.y[1] = line.y[3] = 5;
    StderrCapture err;
    EXPECT_EQ(refused(line, &dst, &ok, &ok), kKXErrInput);
    EXPECT_EQ(err.Text(), "3 points in line\n");
}

TEST(CornerPin, FailedAllocationsFreeEverything)
{
    Scene bg(24, 20, kKXPixelU8), fg(30, 24, kKXPixelU8);
    KXImage dst(24, 20, 4, kKXPixelU8, 0);
    for (int method : {2, 3, 4}) {
        Pin pin(30, 24);
        pin.method = method;
        pin.Corners(3, 2, 26, 21);
        pin.over = true;
        pin.sharpenMode = 5;
        pin.motionBlur = method == 4 ? 0 : 0.5f;
        pin.filterMode = 2;
        for (int i = 0; i < 4; ++i) pin.x2[i] = pin.x[i] + 2;
        int runs = 0;
        for (long n = 0; n < 200; ++n, ++runs) {
            CountingMemHooks hooks(n);
            const int r = pin.Run(&dst, &bg, &fg);
            EXPECT_EQ(hooks.Outstanding(), 0) << "method " << method << ", allocation " << n;
            if (hooks.Failures() == 0) {
                EXPECT_EQ(r, 0);
                break;
            }
            EXPECT_EQ(r, kKXErrMemory) << "method " << method << ", allocation " << n;
        }
        EXPECT_GT(runs, 3);
    }
}

TEST(CornerPin, BandsGiveIdenticalResults)
{
    Scene src(96, 140, kKXPixelU8);
    for (int method : {2, 4}) {
        Pin pin(96, 140);
        pin.method = method;
        pin.x[0] = 5;
        pin.y[0] = 12;
        pin.x[2] = 90;
        pin.y[2] = 130;
        pin.angle = 7;
        ExpectSameWith1And8CPUs([&] {
            KXImage dst(96, 140, 4, kKXPixelU8, 0);
            EXPECT_EQ(pin.Run(&dst, &src, &src), 0);
            return ImageBytes(dst);
        });
    }
}

TEST(CornerPin, ACallerThatFlushesSubnormalsGetsTheSameBytesOnAnyCPUCount)
{
    // A float image whose colours are mostly subnormal, pinned through the forward warp by a thread
    // with flush-to-zero and denormals-are-zero switched on.
    KXImage src(48, 96, 4, kKXPixelFloat, 0);
    FillImage(src, [](int x, int y, int c) {
        const uint32_t r = ((((uint32_t)x * 73856093u) ^ ((uint32_t)y * 19349663u) ^ (uint32_t)c) * 2654435761u) >> 12;
        return c == 3 ? 1.0f : std::ldexp((float)r, (r & 3) == 0 ? -135 : -149);
    });
    Pin pin(48, 96);
    pin.method = 5;
    pin.Corners(3, 5, 45, 90);
    pin.x[1] = 41;
    pin.y[3] = 84;
    ExpectSameWith1And8CPUs([&] {
        KXImage dst(48, 96, 4, kKXPixelFloat, 0);
        ScopedFPControl callersMode(kHostFlushMode);
        EXPECT_EQ(pin.Run(&dst, &src, &src), 0);
        return ImageBytes(dst);
    });
}

TEST(CornerPin, Handles)
{
    Scene src(16, 12, kKXPixelU8);
    KXImage a(16, 12, 4, kKXPixelU8, 0), b(16, 12, 4, kKXPixelU8, 0);
    QNImage hd, hs, empty;
    hd.Allocate();
    hs.Allocate();
    empty.Allocate();
    hd.SetImageRGBA(b.data, 16, 12, b.rowBytes, 1, 0);
    hs.SetImageRGBA(src.data, 16, 12, src.rowBytes, 1, 0);
    Pin pin(16, 12);
    pin.Corners(2, 2, 14, 10);
    ASSERT_EQ(pin.Run(&a, &src, nullptr), 0);
    EXPECT_EQ(QNCornerPin(&hd, &hs, &empty, 2, 2, 1, 1, 0, 0, 0, 1, 100, 0, 4, 2, 14, 14, 2, 8, 2, 2, 10, 10, 6, 0, 0,
                          2, 14, 14, 2, 8, 2, 2, 10, 10, 6, 16, 12, nullptr),
              0);
    EXPECT_EQ(ImageBytes(a), ImageBytes(b));
    EXPECT_EQ(QNCornerPin(nullptr, &hs, nullptr, 2, 2, 1, 1, 0, 0, 0, 1, 100, 0, 4, 2, 14, 14, 2, 8, 2, 2, 10, 10, 6, 0,
                          0, 2, 14, 14, 2, 8, 2, 2, 10, 10, 6, 16, 12, nullptr),
              kKXErrInput);
}

}  // namespace cornerpin_test
