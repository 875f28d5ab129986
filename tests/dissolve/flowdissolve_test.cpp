// The flow dissolve: its modes, the consistency fade, refusals, failures and band invariance.
#include <gtest/gtest.h>

#include "imagelib/dissolve/kxflowdissolve.h"
#include "imagelib/mesh/kxmeshwarp.h"
#include "tests/dissolve/flowframes.h"
#include "tests/support/memhooks.h"

namespace flowdissolve_test
{

namespace {

// The text for every refusal tested here except a 16-bit A, which has its own message.
const char kWhat[] = "KXFlowDissolve what?\n";

ImagePtr Rgba(int w, int h, float phase) { return Pattern(w, h, 4, kKXPixelU8, 0, phase); }

// The fill is nonzero and differs by channel, so an output left alone can be told from one that
// was cleared or written.
ImagePtr Blank(int w, int h, int channels = 4, int type = kKXPixelU8)
{
    ImagePtr img(new KXImage(w, h, channels, type, 0));
    FillImage(*img, [](int, int, int c) { return 9.0f + c; });
    return img;
}

// A frame moved as the dissolve moves it: a cleared target, bilinear, no accumulation.
ImagePtr Warped(const KXImage& frame, KXImage* flow, float amount)
{
    // The amount follows the weight: at t the dissolve moves A by 1 - t and B by t, so a frame at
    // its own end has amount 0 and does not move. The const_cast is there because KXMeshWarp takes
    // a non-const source.
    ImagePtr w(new KXImage(frame.width, frame.height, 4, kKXPixelU8, 0));
    KXImage::Clear(w.get());
    KXMeshWarp(w.get(), const_cast<KXImage*>(&frame), flow, 1, 0, 0, nullptr, 1.0f, 1, 0, 0, amount);
    return w;
}

// Checks both flow components along all four edges. The dissolve zeroes the borders in the
// caller's own flow images, so tests that reuse a flow afterwards see the changed one.
bool BorderIsZero(const KXImage& f)
{
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if ((x == 0 || y == 0 || x == f.width - 1 || y == f.height - 1) &&
                (GetComponent(f, x, y, 0) != 0.0f || GetComponent(f, x, y, 1) != 0.0f))
                return false;
    return true;
}

}  // namespace

// Here t is the share of A, the reverse of KXCrossDissolve: 1 gives A and 0 gives B.
TEST(FlowDissolve, EndsGiveTheFrames)
{
    const int w = 40, h = 30;
    ImagePtr a = Rgba(w, h, 0.0f), b = Rgba(w, h, 2.0f);
    ImagePtr fa = SmoothFlow(w, h, 2.0f), fb = SmoothFlow(w, h, -2.0f);
    ImagePtr out = Blank(w, h);
    for (int mode : {0, 2, 6}) {
        KXFlowDissolve(out.get(), a.get(), fa.get(), 1.0f, b.get(), fb.get(), mode);
        EXPECT_EQ(ImageBytes(*out), ImageBytes(*a)) << mode;
        KXFlowDissolve(out.get(), a.get(), fa.get(), 0.0f, b.get(), fb.get(), mode);
        EXPECT_EQ(ImageBytes(*out), ImageBytes(*b)) << mode;
        EXPECT_TRUE(BorderIsZero(*fa) && BorderIsZero(*fb)) << mode;
    }
    // The nearer frame: A from t = 0.5 on.
    KXFlowDissolve(out.get(), a.get(), nullptr, 0.5f, b.get(), nullptr, 0);
    EXPECT_EQ(ImageBytes(*out), ImageBytes(*a));
    KXFlowDissolve(out.get(), a.get(), nullptr, 0.49f, b.get(), nullptr, 0);
    EXPECT_EQ(ImageBytes(*out), ImageBytes(*b));
}

TEST(FlowDissolve, WarpedModesAtTheEnds)
{
    const int w = 48, h = 36;
    ImagePtr a = Rgba(w, h, 0.0f), b = Rgba(w, h, 2.0f);
    ImagePtr fa = SmoothFlow(w, h, 3.0f), fb = SmoothFlow(w, h, -3.0f);
    ImagePtr out = Blank(w, h);
    KXFlowDissolve(out.get(), a.get(), fa.get(), 1.0f, b.get(), fb.get(), 3);
    // fa's border is zero now, as the dissolve saw it.
    EXPECT_EQ(ImageBytes(*out), ImageBytes(*Warped(*a, fa.get(), 0.0f)));
    EXPECT_EQ(ImageBytes(*out), ImageBytes(*a));
    KXFlowDissolve(out.get(), a.get(), fa.get(), 0.0f, b.get(), fb.get(), 3);
    EXPECT_EQ(ImageBytes(*out), ImageBytes(*b));
    // Warped halfway: the mix of the two warped frames.
    KXFlowDissolve(out.get(), a.get(), fa.get(), 0.5f, b.get(), fb.get(), 3);
    ImagePtr wa = Warped(*a, fa.get(), 0.5f), wb = Warped(*b, fb.get(), 0.5f);
    for (int y = 0; y < h; y += 5)
        for (int x = 0; x < w; x += 3)
            for (int c = 0; c < 4; ++c) {
                // The mix is rounded half up: 10 and 13 give 11.5, so 12.
                const float pa = GetComponent(*wa, x, y, c), pb = GetComponent(*wb, x, y, c);
                EXPECT_EQ(GetComponent(*out, x, y, c), std::floor(pa + 0.5f * (pb - pa) + 0.5f)) << x << "," << y;
            }
    // The pyramid dissolve of the warped frames gives each end exactly.
    for (float t : {0.0f, 1.0f}) {
        ImagePtr mode3 = Blank(w, h);
        KXFlowDissolve(mode3.get(), a.get(), fa.get(), t, b.get(), fb.get(), 3);
        KXFlowDissolve(out.get(), a.get(), fa.get(), t, b.get(), fb.get(), 5);
        EXPECT_EQ(ImageBytes(*out), ImageBytes(*mode3)) << t;
    }
    // Beyond 1 the frames are still warped by t, but the pyramids take all of A's warp.
    KXFlowDissolve(out.get(), a.get(), fa.get(), 3.0f, b.get(), fb.get(), 5);
    // For t = 3 the amount for A is 1 - 3 = -2, so A is moved backwards along twice its flow.
    EXPECT_EQ(ImageBytes(*out), ImageBytes(*Warped(*a, fa.get(), -2.0f)));
}

TEST(FlowDissolve, SingleWarpTakesTheNearerFrame)
{
    const int w = 32, h = 24;
    ImagePtr a = Rgba(w, h, 0.0f), b = Rgba(w, h, 2.0f);
    ImagePtr fa = SmoothFlow(w, h, 2.0f);
    ImagePtr out = Blank(w, h);
    const auto before = ImageBytes(*out);
    // At 0.3 the nearer frame is B, whose flow is missing, so no pixel is written. The border of
    // fa is zeroed all the same, which shows that this happens before the frame is chosen.
    KXFlowDissolve(out.get(), a.get(), fa.get(), 0.3f, b.get(), nullptr, 1);
    EXPECT_EQ(ImageBytes(*out), before);
    EXPECT_TRUE(BorderIsZero(*fa));
    KXFlowDissolve(out.get(), a.get(), fa.get(), 0.7f, b.get(), nullptr, 1);
    // The reference starts from the same fill as out and is not cleared, unlike in Warped: mode 1
    // warps straight onto what the output holds. The amount is 1 - 0.7 = 0.3.
    ImagePtr want = Blank(w, h);
    KXMeshWarp(want.get(), a.get(), fa.get(), 1, 0, 0, nullptr, 1.0f, 1, 0, 0, 0.3f);
    EXPECT_EQ(ImageBytes(*out), ImageBytes(*want));
}

TEST(FlowDissolve, ConsistencyFadesByTheRoundTrip)
{
    // Flow A still, flow B a uniform shift of d: every inner pixel misses by d. For W = 640 the
    // fade is full below 2 pixels and gone beyond 24. A is 200 and B 100 everywhere, so the
    // output shows the weight of B: out = 200 - 100 w.
    const int w = 640, h = 40;
    ImagePtr a(new KXImage(w, h, 4, kKXPixelU8, 0)), b(new KXImage(w, h, 4, kKXPixelU8, 0));
    FillImage(*a, [](int, int, int c) { return c == 3 ? 255.0f : 200.0f; });
    FillImage(*b, [](int, int, int c) { return c == 3 ? 255.0f : 100.0f; });
    const float t = 0.4f;
    // Pairs of miss distance d and the consistency m it leaves, falling linearly from 1 at 2
    // pixels to 0 at 24: 7.5 gives (24 - 7.5) / 22 = 0.75.
    for (auto [d, m] : std::vector<std::pair<float, float>>{{1.9f, 1.0f}, {7.5f, 0.75f}, {13.0f, 0.5f}, {30.0f, 0.0f}}) {
        ImagePtr fa = UniformFlow(w, h, 0.0f, 0.0f), fb = UniformFlow(w, h, d, 0.0f);
        ImagePtr out = Blank(w, h);
        KXFlowDissolve(out.get(), a.get(), fa.get(), t, b.get(), fb.get(), 4);
        // The change from B to A takes a span of t as wide as m, centred on 0.5. For m = 0.5 it
        // runs from 0.25 to 0.75, so t = 0.4 gives wb = 1 - 0.15 / 0.5 = 0.7 and an output of 130.
        // For m = 0 both ends are 0.5, and the two comparisons below settle every t before the
        // division by zero could be reached.
        const float lo = m >= 1 ? 0.0f : m <= 0 ? 0.5f : (1 - m) / 2, hi = 1 - lo;
        const float wb = t <= lo ? 1.0f : t >= hi ? 0.0f : 1 - (t - lo) / (hi - lo);
        for (int x : {200, 320, 420})
            EXPECT_NEAR(GetComponent(*out, x, 20, 0), 200.0f - 100.0f * wb, 1.0f) << "d " << d << " x " << x;
    }
}

TEST(FlowDissolve, ConsistentPixelsMatchTheWarpedDissolve)
{
    // Opposite uniform flows are consistent inside; flows in one direction are not. Inconsistent
    // pixels cut from WB to WA at t = 0.5.
    const int w = 96, h = 64;
    ImagePtr a = Rgba(w, h, 0.0f), b = Rgba(w, h, 2.0f);
    for (float t : {0.3f, 0.5f, 0.7f}) {
        // The round trip adds up to zero, so m is 1 and the fade spans all of 0 to 1, which is the
        // plain mix of mode 3.
        ImagePtr fa = UniformFlow(w, h, 2.0f, 1.0f), fb = UniformFlow(w, h, -2.0f, -1.0f);
        ImagePtr out = Blank(w, h), mode3 = Blank(w, h);
        KXFlowDissolve(out.get(), a.get(), fa.get(), t, b.get(), fb.get(), 4);
        KXFlowDissolve(mode3.get(), a.get(), fa.get(), t, b.get(), fb.get(), 3);
        // The margin keeps clear of the edges, where the zeroed flow borders break the uniform
        // motion and the round trip no longer closes.
        for (int y = 16; y < h - 16; y += 3)
            for (int x = 16; x < w - 16; x += 3)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(GetComponent(*out, x, y, c), GetComponent(*mode3, x, y, c)) << t << " " << x << "," << y;

        // These add up to a miss of 12 pixels. At a width of 640 that would lie inside the fade,
        // but for this narrower frame it must already be past its end, leaving a hard cut.
        ImagePtr ga = UniformFlow(w, h, 6.0f, 0.0f), gb = UniformFlow(w, h, 6.0f, 0.0f);
        KXFlowDissolve(out.get(), a.get(), ga.get(), t, b.get(), gb.get(), 4);
        ImagePtr wa = Warped(*a, ga.get(), 1.0f - t), wb = Warped(*b, gb.get(), t);
        // The cut gives t = 0.5 itself to B, whereas the nearest-frame mode gives it to A.
        const KXImage& want = t <= 0.5f ? *wb : *wa;
        for (int y = 16; y < h - 16; y += 3)
            for (int x = 20; x < w - 20; x += 3)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(GetComponent(*out, x, y, c), GetComponent(want, x, y, c)) << t << " " << x << "," << y;
    }
}

TEST(FlowDissolve, RefusalsWriteNothing)
{
    const int w = 20, h = 16;
    ImagePtr a = Rgba(w, h, 0.0f), b = Rgba(w, h, 2.0f);
    ImagePtr a16 = Pattern(w, h, 4, kKXPixelU16), a3 = Pattern(w, h, 3, kKXPixelU8), bBig = Rgba(w + 1, h, 1.0f);
    ImagePtr tiny = Rgba(1, 1, 0.0f), tinyFlow = UniformFlow(1, 5, 1, 1);
    ImagePtr out = Blank(w, h), outFloat = Blank(w, h, 4, kKXPixelFloat), outSmall = Blank(w - 1, h),
             out3 = Blank(w, h, 3);
    // flowA and flowB say whether that flow is passed at all; the flows themselves are made anew
    // for each case.
    struct Case {
        const char* what;
        KXImage* out;
        const KXImage* a;
        bool flowA;
        const KXImage* b;
        bool flowB;
        int mode;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"A 16-bit", out.get(), a16.get(), true, b.get(), true, 3, "KXFlowDissolve only supports unsigned char\n"},
        {"no flows", out.get(), a.get(), false, b.get(), false, 2, kWhat},
        {"one flow for a warped dissolve", out.get(), a.get(), true, b.get(), false, 3, kWhat},
        {"one flow for the pyramid dissolve", out.get(), a.get(), false, b.get(), true, 5, kWhat},
        {"three channels", out3.get(), a3.get(), true, b.get(), true, 2, kWhat},
        {"B of another size", out.get(), a.get(), true, bBig.get(), true, 4, kWhat},
        {"float out", outFloat.get(), a.get(), true, b.get(), true, 6, kWhat},
        {"small out", outSmall.get(), a.get(), true, b.get(), true, 6, kWhat},
        {"small out for a copy", outSmall.get(), a.get(), true, b.get(), true, 0, kWhat},
        {"B of another size for the pyramid dissolve", out.get(), a.get(), true, bBig.get(), true, 6, kWhat},
        {"one-pixel frame", out.get(), tiny.get(), true, b.get(), true, 0, kWhat},
        {"no out", nullptr, a.get(), true, b.get(), true, 2, kWhat},
    };
    for (const Case& c : cases) {
        // New flows each time: if one case zeroed a border, a shared flow would hide the same
        // change in the cases after it.
        ImagePtr fa = SmoothFlow(w, h, 2.0f), fb = SmoothFlow(w, h, -2.0f);
        const auto faBefore = ImageBytes(*fa), fbBefore = ImageBytes(*fb);
        const auto outBefore = c.out ? ImageBytes(*c.out) : std::vector<uint8_t>();
        StderrCapture err;
        KXFlowDissolve(c.out, c.a, c.flowA ? fa.get() : nullptr, 0.4f, c.b, c.flowB ? fb.get() : nullptr, c.mode);
        EXPECT_EQ(err.Text(), c.message) << c.what;
        if (c.out) {
            EXPECT_EQ(ImageBytes(*c.out), outBefore) << c.what;
        }
        // A refusal must come before the borders are zeroed, so the flows keep their bytes as well
        // as the output.
        EXPECT_EQ(ImageBytes(*fa), faBefore) << c.what;
        EXPECT_EQ(ImageBytes(*fb), fbBefore) << c.what;
    }
    // A flow of one column is refused too.
    StderrCapture err;
    // At 0.4 mode 1 would take B, which has no flow, and write nothing without a word. The message
    // is therefore what proves that the narrow flow was refused.
    KXFlowDissolve(out.get(), a.get(), tinyFlow.get(), 0.4f, b.get(), nullptr, 1);
    EXPECT_EQ(err.Text(), kWhat);
}

// An unknown mode is not a refusal: the inputs pass the checks and the borders are zeroed, but no
// pixel is written.
TEST(FlowDissolve, UnknownModeOnlyZeroesTheBorders)
{
    const int w = 20, h = 16;
    ImagePtr a = Rgba(w, h, 0.0f), b = Rgba(w, h, 2.0f), out = Blank(w, h);
    ImagePtr fa = SmoothFlow(w, h, 2.0f), fb = SmoothFlow(w, h, -2.0f);
    const auto before = ImageBytes(*out);
    KXFlowDissolve(out.get(), a.get(), fa.get(), 0.4f, b.get(), fb.get(), 7);
    EXPECT_EQ(ImageBytes(*out), before);
    EXPECT_TRUE(BorderIsZero(*fa));
    EXPECT_TRUE(BorderIsZero(*fb));
}

TEST(FlowDissolve, FailedAllocationsRaiseOutOfMemoryAndFreeEverything)
{
    const int w = 40, h = 32;
    ImagePtr a = Rgba(w, h, 0.0f), b = Rgba(w, h, 2.0f), out = Blank(w, h);
    ImagePtr fa = SmoothFlow(w, h, 2.0f), fb = SmoothFlow(w, h, -2.0f);
    for (int mode : {3, 4, 5, 6}) {
        ForEachAllocationFailure([&] {
            try {
                KXFlowDissolve(out.get(), a.get(), fa.get(), 0.4f, b.get(), fb.get(), mode);
            } catch (KXErr e) {
                // The code is checked here and the error then thrown on, so that
                // ForEachAllocationFailure still sees the failure it caused.
                EXPECT_EQ(e, kKXErrMemory) << mode;
                throw;
            }
        });
    }
}

TEST(FlowDissolve, SameWith1And8CPUs)
{
    const int w = 96, h = 140;
    ImagePtr a = Rgba(w, h, 0.0f), b = Rgba(w, h, 2.0f);
    for (int mode : {3, 4, 5}) {
        ExpectSameWith1And8CPUs([&] {
            // The flows have to be made inside the lambda: the dissolve changes their borders, and
            // a second run on the same flows would not start from the same input. The frames are
            // passed as const and can be shared.
            ImagePtr fa = SmoothFlow(w, h, 3.0f), fb = SmoothFlow(w, h, -2.5f);
            ImagePtr out = Blank(w, h);
            KXFlowDissolve(out.get(), a.get(), fa.get(), 0.35f, b.get(), fb.get(), mode);
            return ImageBytes(*out);
        });
    }
}

}  // namespace flowdissolve_test
