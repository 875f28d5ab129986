/*
 * Estimates motion between pairs of synthetic frames and compares the result with motion known in
 * advance. A seeded analytic texture is rendered twice, the second time displaced, rotated or
 * zoomed, and a KXOpticalFlowUChar built for the frame size turns the pair into a two-channel
 * float image of x and y displacement. Slot 0 takes the first frame and slot 1 the second; masks
 * are loaded before the frames, and guides are cleared, added and finished before Compute. Further
 * cases cover level counts, input conversion, failed allocations, aborts, and equal bytes whatever
 * the number of CPUs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "imagelib/flow/optical_flow.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace optical_flow_test
{

namespace {

// A band-limited texture evaluated analytically, so that a shifted or warped copy is exact.
struct Texture {
    // fx and fy are cycles per pixel and phase is in radians, as operator() uses them.
    struct Wave {
        float fx, fy, phase, amp;
    };
    std::vector<Wave> waves;
    // Draws twelve waves with frequencies from 0.015 to 0.075 cycles per pixel, so wavelengths run
    // from about 67 down to 13 pixels, each in a random direction. The same seed gives the same
    // texture on every run.
    explicit Texture(uint32_t seed)
    {
        uint32_t s = seed;
        auto rnd = [&] {
            // Unsigned arithmetic wraps, which the generator relies on. Dropping the low 8 bits
            // leaves a 24-bit integer that a float holds exactly, so the quotient lies in 0 up to
            // but not including 1.
            s = s * 1664525u + 1013904223u;
            return (float)(s >> 8) / 16777216.0f;
        };
        for (int i = 0; i < 12; ++i) {
            float f = 0.015f + 0.06f * rnd();
            float a = 6.2831853f * rnd();
            // Elements of a braced list are evaluated left to right, so the phase is drawn after f
            // and a. Reordering the draws would change every texture and with it the images the
            // tolerances were set on.
            waves.push_back({f * std::cos(a), f * std::sin(a), 6.2831853f * rnd(), 1.0f});
        }
    }
    float operator()(double x, double y) const
    {
        double v = 0;
        for (const Wave& w : waves) v += w.amp * std::sin(6.283185307 * (w.fx * x + w.fy * y) + w.phase);
        // Twelve unit waves have a variance of 12 / 2 = 6; dividing by sqrt(24) brings the
        // deviation to 0.5, or about 64 grey levels around 127.5. Nothing is clamped here, so a
        // rare peak can leave 0..255.
        return (float)(127.5 + 127.5 * v / std::sqrt((double)waves.size() * 2.0));
    }
};

// Tracking image as the engine makes them: 1-channel float luminance in 0..255 units.
void Render(KXImage& img, const std::function<float(double, double)>& f)
{
    // The texture is evaluated at whole pixel coordinates, and the channel index is ignored.
    FillImage(img, [&](int x, int y, int) { return f(x, y); });
}

// The medians are of the signed error in x and y, so they show a bias and ignore outliers. meanEPE
// is the mean length of the error vector, which outliers do raise.
struct FlowStats {
    float medianX, medianY, meanEPE;
};

// Compares the flow with truth(x, y) at every pixel at least margin away from the border. The
// margin must leave at least one pixel, because the medians and the mean are taken without a check
// for an empty set.
FlowStats Stats(const KXImage& flow, const std::function<void(int, int, float*, float*)>& truth, int margin)
{
    std::vector<float> xs, ys;
    double epe = 0;
    int n = 0;
    for (int y = margin; y < flow.height - margin; ++y)
        for (int x = margin; x < flow.width - margin; ++x) {
            float tx, ty;
            truth(x, y, &tx, &ty);
            float u = GetComponent(flow, x, y, 0), v = GetComponent(flow, x, y, 1);
            xs.push_back(u - tx);
            ys.push_back(v - ty);
            epe += std::sqrt((u - tx) * (u - tx) + (v - ty) * (v - ty));
            ++n;
        }
    // Only the middle element has to be in its sorted place, so a full sort is not needed. With an
    // even count this is the upper of the two middle values: 160 x 120 with margin 20 gives 9600
    // errors and picks index 4800.
    std::nth_element(xs.begin(), xs.begin() + xs.size() / 2, xs.end());
    std::nth_element(ys.begin(), ys.begin() + ys.size() / 2, ys.end());
    return {xs[xs.size() / 2], ys[ys.size() / 2], (float)(epe / n)};
}

// The engine's settings: high-pass on, smoothing mode 1, sweeps on, minimum level size 2.
void EngineFlow(KXImage& a, KXImage& b, KXImage& out)
{
    KXOpticalFlowUChar f(0, a.width, a.height, 0, 0, 0, 2);
    // A failed ASSERT returns from this helper only; the caller carries on and looks at whatever
    // out held before.
    ASSERT_EQ(f.error, 0);
    f.LoadFrame(&a, nullptr, nullptr, 0, false);
    f.LoadFrame(&b, nullptr, nullptr, 1, false);
    f.Compute(&out, 1, 1, 0, nullptr);
}

}  // namespace

// The expected counts fit halving with truncation for as long as the shorter side stays above
// minSize. For 1080 and minSize 2 the sides are 1080, 540, 270, 135, 67, 33, 16, 8 and 4, nine
// levels, and 2 is no longer taken; with minSize 12 the chain ends at 16, after seven.
TEST(OpticalFlow, LevelStructure)
{
    // w and h are the frame size handed to the constructor, w0 and h0 the size of level 0 after
    // the reduction. Code 1 halves each side, and code 3 divides it by eight: 640 x 480 becomes 80
    // x 60.
    struct Case {
        int w, h, code, minSize, levels, w0, h0;
    } cases[] = {
        {1920, 1080, 0, 2, 9, 1920, 1080}, {1920, 1080, 0, 12, 7, 1920, 1080}, {1920, 1080, 1, 2, 8, 960, 540},
        {640, 480, 3, 2, 5, 80, 60},       {100, 7, 0, 2, 2, 100, 7},          {5, 5, 0, 2, 1, 5, 5},
    };
    for (const Case& c : cases) {
        KXOpticalFlowUChar f(0, c.w, c.h, c.code, 0, 0, c.minSize);
        EXPECT_EQ(f.levelCount, c.levels) << c.w << "x" << c.h << " code " << c.code;
        EXPECT_EQ(f.width, c.w0);
        EXPECT_EQ(f.height, c.h0);
        // Index 8 exists only where nine levels are expected, which is this one row. 1920 / 256 =
        // 7.5 and 1080 / 256 = 4.2 are both cut to whole pixels.
        if (c.w == 1920 && c.code == 0 && c.minSize == 2) {
            EXPECT_EQ(f.flowPyr[8]->width, 7);
            EXPECT_EQ(f.flowPyr[8]->height, 4);
        }
    }
}

TEST(OpticalFlow, FailedConstructionFreesEverything)
{
    // The hooks go in before the object is built, so that its own allocations are the ones that
    // fail part-way.
    CountingMemHooks hooks(5);
    {
        // Guides and masks are both switched on to give the constructor more to release. The
        // failure is reported in the error field, and the pyramids are expected to be null
        // already, before the destructor runs at the end of this scope.
        KXOpticalFlowUChar f(0, 64, 64, 0, 1, 1, 2);
        EXPECT_EQ(f.error, kKXErrMemory);
        EXPECT_EQ(f.flowPyr, nullptr);
        EXPECT_EQ(f.guidePyr, nullptr);
    }
    EXPECT_EQ(hooks.Outstanding(), 0);
    // Lifts the limit, so that the exception below comes from the reduction code. A memory error
    // could be a KXErr as well and would hide the difference.
    hooks.FailAfter(-1);
    // No destructor runs for an object whose constructor throws, so the constructor itself has to
    // release what it had taken by then.
    EXPECT_THROW(KXOpticalFlowUChar(1, 64, 64, 4, 0, 0, 2), KXErr);  // unsupported reduction
    EXPECT_EQ(hooks.Outstanding(), 0);
}

// The comparisons with zero are exact: equal frames leave no difference to follow, and no step may
// add even a rounding error.
TEST(OpticalFlow, IdenticalConstantAndZeroRangeGiveZeroFlow)
{
    Texture tex(7);
    KXImage a(64, 48, 1, kKXPixelFloat, 0), flat(64, 48, 1, kKXPixelFloat, 0), out(64, 48, 2, kKXPixelFloat, 0);
    Render(a, [&](double x, double y) { return tex(x, y); });
    Render(flat, [](double, double) { return 100.0f; });
    for (KXImage* img : {&a, &flat}) {
        // The same image serves as both frames. The textured one has gradients but no change
        // between frames; the flat one has no gradients at all, the case where a division by
        // gradient strength would go wrong.
        EngineFlow(*img, *img, out);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                ASSERT_EQ(GetComponent(out, x, y, 0), 0.0f);
                ASSERT_EQ(GetComponent(out, x, y, 1), 0.0f);
            }
    }
    KXImage b(64, 48, 1, kKXPixelFloat, 0);
    // These frames really differ, by a motion of (3, -2), so a zero result below can only come
    // from the range.
    Render(b, [&](double x, double y) { return tex(x - 3, y + 2); });
    KXOpticalFlowUChar f(0, 64, 48, 0, 0, 0, 2);
    // A range of zero allows no displacement and is expected to start, and so also finish, on the
    // finest level.
    f.SetRange(0.0f);
    f.LoadFrame(&a, nullptr, nullptr, 0, false);
    f.LoadFrame(&b, nullptr, nullptr, 1, false);
    f.Compute(&out, 1, 1, 0, nullptr);
    EXPECT_EQ(f.startLevel, 0);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) ASSERT_EQ(GetComponent(out, x, y, 0), 0.0f);
}

// Levels are numbered from the finest, 0, to the coarsest, levelCount - 1. Ranges of 0.75 and more
// are expected to start on the coarsest, and 0.5 one level finer. For 96 x 64 the shorter sides
// are 64, 32, 16, 8 and 4, so the starts are 4 and 3.
TEST(OpticalFlow, RangeChoosesStartLevel)
{
    Texture tex(3);
    KXImage a(96, 64, 1, kKXPixelFloat, 0), out(96, 64, 2, kKXPixelFloat, 0);
    Render(a, [&](double x, double y) { return tex(x, y); });
    struct Case {
        float range;
        int fromTop;
    } cases[] = {{1.0f, 1}, {2.0f, 1}, {0.5f, 2}, {0.75f, 1}};
    for (const Case& c : cases) {
        KXOpticalFlowUChar f(0, 96, 64, 0, 0, 0, 2);
        f.SetRange(c.range);
        f.LoadFrame(&a, nullptr, nullptr, 0, false);
        // Only the start level is looked at, so one image can fill both slots.
        f.LoadFrame(&a, nullptr, nullptr, 1, false);
        f.Compute(&out, 1, 1, 0, nullptr);
        EXPECT_EQ(f.startLevel, f.levelCount - c.fromTop) << c.range;
    }
}

TEST(OpticalFlow, FollowsTranslations)
{
    Texture tex(11);
    const int W = 160, H = 120;
    struct Case {
        float dx, dy;
    } cases[] = {{2.5f, -1.25f}, {12.0f, 7.0f}};
    // The first motion tests sub-pixel accuracy. The second is too long for a purely local search
    // but shrinks on the coarse levels: three halvings turn (12, 7) into (1.5, 0.875).
    for (const Case& c : cases) {
        KXImage a(W, H, 1, kKXPixelFloat, 0), b(W, H, 1, kKXPixelFloat, 0), out(W, H, 2, kKXPixelFloat, 0);
        // first frame at p matches the second at p + d
        Render(a, [&](double x, double y) { return tex(x, y); });
        Render(b, [&](double x, double y) { return tex(x - c.dx, y - c.dy); });
        EngineFlow(a, b, out);
        auto truth = [&](int, int, float* tx, float* ty) {
            *tx = c.dx;
            *ty = c.dy;
        };
        // The margin of 20 exceeds the longest shift of 12, so pixels whose match lies outside the
        // other frame are left out.
        FlowStats s = Stats(out, truth, 20);
        EXPECT_NEAR(s.medianX, 0.0f, 0.1f) << c.dx;
        EXPECT_NEAR(s.medianY, 0.0f, 0.1f) << c.dy;
        EXPECT_LT(s.meanEPE, 0.3f) << c.dx << "," << c.dy;
        // swapping the frames gives the opposite vector
        EngineFlow(b, a, out);
        auto back = [&](int, int, float* tx, float* ty) {
            *tx = -c.dx;
            *ty = -c.dy;
        };
        FlowStats r = Stats(out, back, 20);
        EXPECT_NEAR(r.medianX, 0.0f, 0.1f);
        EXPECT_NEAR(r.medianY, 0.0f, 0.1f);
    }
}

TEST(OpticalFlow, FollowsSmallRotationAndZoom)
{
    Texture tex(5);
    const int W = 160, H = 120;
    // The motion is zero at the centre and grows outwards. A corner is 100 pixels away, and the
    // combined rotation and zoom move it by about 0.043 x 100 = 4.3 pixels.
    const double cx = W / 2.0, cy = H / 2.0, ang = 0.03, zoom = 1.03;
    // second frame: the first rotated and zoomed about the centre
    auto forward = [&](double x, double y, double* X, double* Y) {
        double dx = x - cx, dy = y - cy;
        *X = cx + zoom * (std::cos(ang) * dx - std::sin(ang) * dy);
        *Y = cy + zoom * (std::sin(ang) * dx + std::cos(ang) * dy);
    };
    KXImage a(W, H, 1, kKXPixelFloat, 0), b(W, H, 1, kKXPixelFloat, 0), out(W, H, 2, kKXPixelFloat, 0);
    Render(a, [&](double x, double y) { return tex(x, y); });
    Render(b, [&](double X, double Y) {
        // invert the similarity: p = centre + R^-1 (P - centre) / zoom
        double dx = (X - cx) / zoom, dy = (Y - cy) / zoom;
        // The inverse of a rotation is its transpose, hence the opposite signs of the sine terms
        // compared with forward. Sampling the texture at the source point keeps the second frame
        // exact, with no image resampling involved.
        return tex(cx + std::cos(ang) * dx + std::sin(ang) * dy, cy - std::sin(ang) * dx + std::cos(ang) * dy);
    });
    EngineFlow(a, b, out);
    FlowStats s = Stats(out,
                        [&](int x, int y, float* tx, float* ty) {
                            // The true flow is where the pixel goes minus where it is, so it
                            // differs from pixel to pixel.
                            double X, Y;
                            forward(x, y, &X, &Y);
                            *tx = (float)(X - x);
                            *ty = (float)(Y - y);
                        },
                        20);
    EXPECT_LT(s.meanEPE, 0.5f);
}

// The images move by (2, 1), while the guide asks for (35.5 - 30, 17 - 20) = (5.5, -3). Because
// the two disagree, the values at the end can only come from the guide.
TEST(OpticalFlow, GuidedPixelEndsWithItsGuide)
{
    Texture tex(9);
    KXImage a(64, 48, 1, kKXPixelFloat, 0), b(64, 48, 1, kKXPixelFloat, 0), out(64, 48, 2, kKXPixelFloat, 0);
    Render(a, [&](double x, double y) { return tex(x, y); });
    Render(b, [&](double x, double y) { return tex(x - 2, y - 1); });
    KXOpticalFlowUChar f(0, 64, 48, 0, 1, 0, 2);
    f.LoadFrame(&a, nullptr, nullptr, 0, false);
    f.LoadFrame(&b, nullptr, nullptr, 1, false);
    f.ClearGuides();
    // Arguments are the point in the first frame, its place in the second, then the last column
    // and row of the coordinate range, 63 and 47 for this size.
    f.AddGuide(30, 20, 35.5f, 17, 63, 47);
    f.FinishGuides();
    f.Compute(&out, 1, 1, 0, nullptr);
    EXPECT_FLOAT_EQ(GetComponent(out, 30, 20, 0), 5.5f);
    EXPECT_FLOAT_EQ(GetComponent(out, 30, 20, 1), -3.0f);
}

// The columns fit adding 0.5 and truncating towards zero: -1.4 becomes -0.9 and so 0, -1.6 becomes
// -1.1 and so -1, which is outside, and 15.5 becomes 16, one past the last column.
TEST(OpticalFlow, GuideRoundingAndAveraging)
{
    KXOpticalFlowUChar f(0, 16, 16, 0, 1, 0, 2);
    f.ClearGuides();
    f.AddGuide(-1.4f, 3, 0, 3, 15, 15);  // lands in column 0
    f.AddGuide(-1.6f, 5, 0, 5, 15, 15);  // dropped
    f.AddGuide(15.5f, 5, 0, 5, 15, 15);  // dropped
    // Two guides on one pixel, with displacements 2 and 4. Their mean is 3, and the guide image
    // holds it with the sign reversed.
    f.AddGuide(4, 4, 6, 4, 15, 15);
    f.AddGuide(4, 4, 8, 4, 15, 15);
    f.FinishGuides();
    KXImage* g = f.GetGuideImage();
    KXImage* w = f.GetGuideWeightImage();
    EXPECT_EQ(GetComponent(*w, 0, 3, 0), 1.0f);
    EXPECT_EQ(GetComponent(*w, 0, 5, 0), 0.0f);
    EXPECT_EQ(GetComponent(*w, 15, 5, 0), 0.0f);
    EXPECT_FLOAT_EQ(GetComponent(*g, 4, 4, 0), -3.0f);  // negated mean of 2 and 4
    // Added after FinishGuides, and expected to replace the -3 with zero at once. The pointer
    // fetched earlier is read again, so the image must not be reallocated.
    f.AddStaticGuide(4, 4, 15, 15);
    EXPECT_EQ(GetComponent(*g, 4, 4, 0), 0.0f);
}

// A textured disc moves 8 pixels to the right over a still background. Both masks are 0 on the
// disc and 255 elsewhere, so the moving part should not drag its surroundings along.
TEST(OpticalFlow, MaskedDiscLeavesBackgroundStill)
{
    Texture bg(21), fg(22);
    const int W = 128, H = 96;
    // Radius 20 around (cx, 48), without the rim itself. Frames, masks and the final check share
    // this test, so they agree on every pixel.
    auto inDisc = [](double x, double y, double cx) { return (x - cx) * (x - cx) + (y - 48) * (y - 48) < 400; };
    KXImage a(W, H, 1, kKXPixelFloat, 0), b(W, H, 1, kKXPixelFloat, 0), ma(W, H, 1, kKXPixelU8, 0),
        mb(W, H, 1, kKXPixelU8, 0), out(W, H, 2, kKXPixelFloat, 0);
    // The foreground is sampled relative to the disc's centre, so its texture travels with it.
    Render(a, [&](double x, double y) { return inDisc(x, y, 50) ? fg(x - 50, y) : bg(x, y); });
    Render(b, [&](double x, double y) { return inDisc(x, y, 58) ? fg(x - 58, y) : bg(x, y); });
    FillImage(ma, [&](int x, int y, int) { return inDisc(x, y, 50) ? 0.0f : 255.0f; });
    FillImage(mb, [&](int x, int y, int) { return inDisc(x, y, 58) ? 0.0f : 255.0f; });
    KXOpticalFlowUChar f(0, W, H, 0, 0, 1, 2);
    f.LoadMask(&ma, 0);
    f.LoadMask(&mb, 1);
    f.LoadFrame(&a, nullptr, nullptr, 0, false);
    f.LoadFrame(&b, nullptr, nullptr, 1, false);
    f.Compute(&out, 1, 1, 0, nullptr);
    double sum = 0;
    int n = 0;
    // Only columns more than 32 away from 54, the midpoint of the two centres, are averaged. The
    // discs together cover 30 to 78, so at least 8 columns next to them are skipped, where the
    // smoothing may still blend the motions.
    for (int y = 10; y < H - 10; ++y)
        for (int x = 10; x < W - 10; ++x)
            if (!inDisc(x, y, 50) && !inDisc(x, y, 58) && std::abs(x - 54) > 32) {
                sum += std::hypot(GetComponent(out, x, y, 0), GetComponent(out, x, y, 1));
                ++n;
            }
    EXPECT_LT(sum / n, 0.25);
}

// Every input type is brought to 0..255. The first row fits weights of 0.30, 0.59 and 0.11: 60 +
// 59 + 5.5 = 124.5. With the video flag the second channel supplies the value, and 16 and 235
// become 0 and 255.
TEST(OpticalFlow, InputConversions)
{
    KXOpticalFlowUChar f(0, 4, 4, 0, 0, 0, 2);
    KXImage level(4, 4, 1, kKXPixelFloat, 0);
    struct Case {
        int type, channels;
        float c0, c1, c2;
        bool video;
        float expect;
    } cases[] = {
        {kKXPixelU8, 4, 200, 100, 50, false, 124.5f}, {kKXPixelU16, 1, 65535, 0, 0, false, 255.0f},
        {kKXPixelFloat, 1, 0.5f, 0, 0, false, 127.5f}, {kKXPixelU8, 4, 0, 235, 0, true, 255.0f},
        {kKXPixelU8, 4, 0, 16, 0, true, 0.0f},
    };
    for (const Case& c : cases) {
        KXImage frame(4, 4, c.channels, c.type, 0);
        FillImage(frame, [&](int, int, int ch) { return ch == 0 ? c.c0 : ch == 1 ? c.c1 : ch == 2 ? c.c2 : 0.0f; });
        ConvertFrameToLuma(&level, &frame, c.video);
        EXPECT_NEAR(GetComponent(level, 1, 1, 0), c.expect, 1e-3) << c.type << " " << c.channels;
    }
    // a float frame with another white point is refused with its message
    KXImage odd(4, 4, 1, kKXPixelFloat, 0);
    odd.maxValue = 255.0f;
    // The capture must exist before the call, or the message would go out unseen. The text is
    // compared exactly, with its leading space and newline.
    StderrCapture err;
    ConvertFrameToLuma(&level, &odd, false);
    EXPECT_EQ(err.Text(), " floating image input to KXOpticalFlowUChar is not in correct range\n");
}

// Only the full value counts as kept: 254 already gives 0. The zero at (20, 20) falls on (10, 10)
// one level down, while (2, 12) there is far from both holes and must remain exactly 1.
TEST(OpticalFlow, MaskBinarisation)
{
    KXOpticalFlowUChar f(0, 32, 32, 0, 0, 1, 2);
    KXImage m(32, 32, 1, kKXPixelU8, 0);
    FillImage(m, [](int x, int y, int) { return x == 3 && y == 3 ? 254.0f : (x == 20 && y == 20 ? 0.0f : 255.0f); });
    f.LoadMask(&m, 0);
    KXImage* m0 = f.GetFirstMaskImage();
    EXPECT_EQ(GetComponent(*m0, 3, 3, 0), 0.0f);
    EXPECT_EQ(GetComponent(*m0, 4, 3, 0), 1.0f);
    EXPECT_EQ(GetComponent(*f.firstMaskPyr[1], 10, 10, 0), 0.0f);  // the hole spreads at level 1
    EXPECT_EQ(GetComponent(*f.firstMaskPyr[1], 2, 12, 0), 1.0f);
}

// A mask that keeps every pixel loads as ones on every level, for every reduction and pixel
// type; odd sizes put the borders of the blurs and resamplings to the test.
TEST(OpticalFlow, FullMaskLoadsAsOnes)
{
    for (int code : {0, 1, 2})
        for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
            KXOpticalFlowUChar f(0, 77, 53, code, 0, 1, 2);
            KXImage m(77, 53, 1, type, 0);
            // maxValue is the full value of whichever pixel type is being tried, so one fill
            // serves all three.
            FillImage(m, [&](int, int, int) { return m.maxValue; });
            f.LoadMask(&m, 1);
            // With a single level the loop would say nothing about the downsampling between
            // levels.
            ASSERT_GT(f.levelCount, 1);
            for (int k = 0; k < f.levelCount; ++k) {
                const KXImage& level = *f.secondMaskPyr[k];
                for (int y = 0; y < level.height; ++y)
                    for (int x = 0; x < level.width; ++x)
                        ASSERT_EQ(GetComponent(level, x, y, 0), 1.0f) << code << " " << type << " " << k;
            }
        }
}

TEST(OpticalFlow, ChecksAndSmallSizes)
{
    KXImage a(16, 16, 1, kKXPixelU8, 0), b(16, 16, 1, kKXPixelU16, 0), out(16, 16, 2, kKXPixelFloat, 0);
    // The 9 marks the output as untouched; it is looked for again after the refused call.
    FillImage(out, [](int, int, int) { return 9.0f; });
    KXOpticalFlowUChar f(0, 16, 16, 0, 0, 0, 2);
    {
        StderrCapture err;
        // The frames have the same size but different pixel types, which is enough for a refusal
        // with a message.
        f.CalculateFlow(&out, &a, &b, 1, 1, 0, nullptr);
        EXPECT_EQ(err.Text(), "calculating flow, incompatible inputs!\n");
    }
    EXPECT_EQ(GetComponent(out, 3, 3, 0), 9.0f);
    {
        // a null second check image is not read
        KXImage check(16, 16, 1, kKXPixelU8, 0);
        StderrCapture err;
        f.LoadFrame(&a, &check, nullptr, 0, false);
        EXPECT_EQ(err.Text(), "");
    }
    // a 1-pixel-wide working size gives zero flow without dividing by zero
    KXImage t1(1, 9, 1, kKXPixelFloat, 0), t2(1, 9, 1, kKXPixelFloat, 0), o1(1, 9, 2, kKXPixelFloat, 0);
    FillNoise(t1, 1);
    FillNoise(t2, 2);
    KXOpticalFlowUChar g(0, 1, 9, 0, 0, 0, 2);
    g.CalculateFlow(&o1, &t1, &t2, 1, 1, 0, nullptr);
    EXPECT_EQ(GetComponent(o1, 0, 4, 1), 0.0f);
    // an oversized frame at code 0 and a smaller output stay inside their images
    KXImage big(24, 20, 1, kKXPixelFloat, 0), small(8, 8, 2, kKXPixelFloat, 0);
    // The 24 x 20 frame goes into an estimator built for 16 x 16, and the 8 x 8 output is smaller
    // still. One capture spans both loads and Compute, and exactly two messages are expected in
    // all.
    FillNoise(big, 3);
    StderrCapture err;
    f.LoadFrame(&big, nullptr, nullptr, 0, false);
    f.LoadFrame(&big, nullptr, nullptr, 1, false);
    f.Compute(&small, 1, 1, 0, nullptr);
    EXPECT_EQ(err.Text(), "incorrect with and height\nincorrect with and height\n");
}

namespace {
// Lets n reports pass and throws on the next: with 3, left falls to 2, 1 and 0, and the fourth
// call throws.
struct AbortAfter : QNIdleAndProgressClass {
    int left;
    explicit AbortAfter(int n) : left(n) {}
    void ProgressIdle(float) override
    {
        if (--left < 0) throw kKXErrAborted;
    }
};
}  // namespace

TEST(OpticalFlow, AbortLeavesOutputAndBandsAgree)
{
    Texture tex(13);
    KXImage a(64, 160, 1, kKXPixelFloat, 0), b(64, 160, 1, kKXPixelFloat, 0), out(64, 160, 2, kKXPixelFloat, 0);
    Render(a, [&](double x, double y) { return tex(x, y); });
    Render(b, [&](double x, double y) { return tex(x - 1.5, y + 0.5); });
    FillImage(out, [](int, int, int) { return 7.0f; });
    KXOpticalFlowUChar f(0, 64, 160, 0, 0, 0, 2);
    f.LoadFrame(&a, nullptr, nullptr, 0, false);
    f.LoadFrame(&b, nullptr, nullptr, 1, false);
    AbortAfter abort(3);
    try {
        f.Compute(&out, 1, 1, 0, &abort);
        // Reached only when Compute returns normally, which means the abort was lost.
        FAIL();
    } catch (KXErr e) {
        EXPECT_EQ(e, kKXErrAborted);
    }
    // The abort must arrive before the output is written, so a caller keeps its old image and not
    // a half-finished one.
    EXPECT_EQ(GetComponent(out, 5, 5, 0), 7.0f);
    // Each run builds its own estimator and output, so the two CPU counts share no state except
    // the input frames.
    ExpectSameWith1And8CPUs([&] {
        KXImage o(64, 160, 2, kKXPixelFloat, 0);
        EngineFlow(a, b, o);
        return ImageBytes(o);
    });
}

TEST(OpticalFlow, PolledLoadingGivesTheSameFlowAndStopsOnAbort)
{
    Texture tex(17);
    KXImage a(96, 170, 4, kKXPixelU8, 0), b(96, 170, 4, kKXPixelU8, 0);
    FillImage(a, [&](int x, int y, int c) { return c == 3 ? 255.0f : tex(x, y); });
    FillImage(b, [&](int x, int y, int c) { return c == 3 ? 255.0f : tex(x - 2.0, y + 1.0); });
    // Runs the whole estimation from 8-bit colour frames and returns the raw bytes. The plain path
    // lets CalculateFlow load both frames and compute; the masked path makes the same steps as
    // separate calls, with the masks first.
    auto flow = [&](QNIdleAndProgressClass* progress, bool masked) {
        // downsample code 1 and masks: the reduction chain and the mask pyramids are loaded too
        KXOpticalFlowUChar f(0, 96, 170, 1, 0, masked ? 1 : 0, 2);
        // Code 1 halves the frames, and the output has that reduced size: 96 x 170 becomes 48 x
        // 85.
        KXImage out(48, 85, 2, kKXPixelFloat, 0);
        if (masked) {
            KXImage m(96, 170, 1, kKXPixelU8, 0);
            FillImage(m, [](int x, int, int) { return x < 80 ? 255.0f : 0.0f; });
            f.LoadMask(&m, 0, progress);
            f.LoadMask(&m, 1, progress);
            f.LoadFrame(&a, nullptr, nullptr, 0, false, progress);
            f.LoadFrame(&b, nullptr, nullptr, 1, false, progress);
            f.Compute(&out, 1, 1, 0, progress);
        } else {
            f.CalculateFlow(&out, &a, &b, 1, 1, 0, progress, false);
        }
        return ImageBytes(out);
    };
    for (bool masked : {false, true}) {
        CountingProgress counting;
        EXPECT_EQ(flow(&counting, masked), flow(nullptr, masked)) << masked;
        // Without this check the comparison above would also pass if the progress object were
        // never called.
        EXPECT_GT(counting.calls, 10);
    }
    // an abort while the frames load: the first polls come before the level loop starts
    CountingMemHooks hooks;
    CountingProgress aborting(1);
    KXOpticalFlowUChar f(0, 96, 170, 1, 0, 0, 2);
    KXImage out(48, 85, 2, kKXPixelFloat, 0);
    // The exception has to pass through CalculateFlow to its caller.
    EXPECT_THROW(f.CalculateFlow(&out, &a, &b, 1, 1, 0, &aborting, false), KXErr);
}

namespace {
// Holds up the calling thread's band at each of its reports, so that the other bands run out of
// their own blocks first and take the main band's.
struct SlowReports : QNIdleAndProgressClass {
    void ProgressIdle(float) override { std::this_thread::sleep_for(std::chrono::microseconds(300)); }
};
}  // namespace

TEST(OpticalFlow, BlocksTakenFromASlowBandGiveTheSameFlow)
{
    // Masks, guides and the distance store: every step and sweep variant, on a level large
    // enough for each band to have several blocks.
    Texture tex(23);
    const int W = 120, H = 256;
    KXImage a(W, H, 4, kKXPixelU8, 0), b(W, H, 4, kKXPixelU8, 0), m(W, H, 1, kKXPixelU8, 0);
    FillImage(a, [&](int x, int y, int c) { return c == 3 ? 255.0f : (float)(int)tex(x, y); });
    FillImage(b, [&](int x, int y, int c) { return c == 3 ? 255.0f : (float)(int)tex(x - 3.0, y + 1.5); });
    // The mask leaves out a disc of radius 30 around (60, 100). Both guides below lie outside it.
    FillImage(m, [](int x, int y, int) { return (x - 60) * (x - 60) + (y - 100) * (y - 100) < 900 ? 0.0f : 255.0f; });
    auto flow = [&](QNIdleAndProgressClass* progress) {
        KXOpticalFlowUChar f(0, W, H, 0, 1, 1, 2);
        KXImage out(W, H, 2, kKXPixelFloat, 0);
        f.ClearGuides();
        f.AddGuide(20, 200, 23, 199, W - 1, H - 1);
        f.AddStaticGuide(100, 30, W - 1, H - 1);
        f.FinishGuides();
        f.LoadMask(&m, 0, progress);
        f.LoadMask(&m, 1, progress);
        f.LoadFrame(&a, nullptr, nullptr, 0, false, progress);
        f.LoadFrame(&b, nullptr, nullptr, 1, false, progress);
        f.Compute(&out, 1, 1, 0, progress);
        return ImageBytes(out);
    };
    std::vector<uint8_t> one;
    {
        ScopedCPUs cpus(1);
        // The reference runs on one CPU without reports, so there is no second band to take blocks
        // from it. The scope ends here to undo the setting before the next counts are set.
        one = flow(nullptr);
    }
    // 256 rows divide evenly by 8 but not by 3, so equal and unequal shares are both tried.
    for (int n : {3, 8}) {
        ScopedCPUs cpus(n);
        SlowReports slow;
        EXPECT_TRUE(flow(&slow) == one) << n << " CPUs";
    }
}

}  // namespace optical_flow_test
