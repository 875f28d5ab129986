// The warped dissolves: gathered with clipping, gathered with validity mattes and hole filling,
// and splatted.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "imagelib/dissolve/kxdissolve.h"
#include "imagelib/dissolve/kxwarpeddissolve.h"
#include "imagelib/fields/kxmotionmatte.h"
#include "imagelib/warp/kxwarpinverse.h"
#include "tests/dissolve/flowframes.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/memhooks.h"

namespace warpeddissolve_test
{

namespace
{

// Tests dissolves that move two frames along flow fields before mixing them. The expected output
// is mostly rebuilt from simpler calls such as KXWarpInverse and KXCrossDissolve, then compared as
// pixels or raw bytes. Many tests start from a Frames bundle and pass its scratch images to see
// the moved frames, or null to make the call use its own. The remaining tests count or fail
// allocations through memory hooks, or compare runs on one and eight CPUs.
const int W = 40, H = 30;

struct Frames {
    Frames(int channels, int type)
        : a(Pattern(W, H, channels, type, 0, 0.0f)),
          b(Pattern(W, H, channels, type, 1, 2.0f)),
          out(new KXImage(W, H, channels, type, 0)),
          scratchA(new KXImage(W, H, channels, type, 1)),
          scratchB(new KXImage(W, H, channels, type, 0)),
          flowAB(SmoothFlow(W, H, 3.0f)),
          flowBA(SmoothFlow(W, H, -2.5f))
    {
        // Noise from three different seeds keeps a result the call never wrote from passing as
        // correct, or as equal to another image.
        FillNoise(*out, 1);
        FillNoise(*scratchA, 2);
        FillNoise(*scratchB, 3);
    }
    ImagePtr a, b, out, scratchA, scratchB, flowAB, flowBA;
};

// Indexes the row by x alone, so it only suits mattes of one channel and 8 bits.
int Mask(const KXImage& m, int x, int y) { return m.Row(y)[x]; }

// Fails each allocation of `op` in turn: every failing run raises the out-of-memory code and
// leaves nothing outstanding. Returns the number of allocations of a whole run.
int EachFailureRaisesMemory(const std::function<void()>& op)
{
    // Run n fails allocation n, counted from 0. An op with three allocations fails for n = 0, 1
    // and 2, completes at n = 3, and 3 is returned. The limit of 200 keeps the loop finite.
    for (int n = 0; n < 200; ++n) {
        CountingMemHooks hooks(n);
        // Zero means that op returned without throwing, so a failure swallowed inside op is caught
        // by the comparison with the memory code below.
        int code = 0;
        try {
            op();
        } catch (KXErr e) {
            code = e;
        }
        // Checked after op has unwound and while the hooks are still installed, for failing and
        // complete runs alike.
        EXPECT_EQ(hooks.Outstanding(), 0) << "allocation " << n;
        // No failure was triggered, so n is past the last allocation and this was a whole run.
        if (hooks.Failures() == 0) {
            EXPECT_EQ(code, 0);
            return n;
        }
        EXPECT_EQ(code, kKXErrMemory) << "allocation " << n;
    }
    ADD_FAILURE() << "still allocating";
    // Zero also fails the callers' check for more than two allocations.
    return 0;
}

}  // namespace

TEST(WarpedDissolve, WeightOneGivesAExactly)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        Frames f(3, type);
        // The weight is A's share. A moves by the remaining share of flowBA, here 1 - 1 = 0, so
        // even a non-zero flow must leave its bytes untouched.
        KXWarpedDissolve(f.out.get(), f.a.get(), f.flowAB.get(), 1.0f, f.b.get(), f.flowBA.get(), nullptr, nullptr);
        EXPECT_EQ(ImageBytes(*f.out), ImageBytes(*f.a)) << "type " << type;
        KXImage ma(W, H, 1, kKXPixelU8, 0), mb(W, H, 1, kKXPixelU8, 0);
        // Overwrites the first call's correct result, which would otherwise let the next
        // comparison pass without any write.
        FillNoise(*f.out, 4);
        KXWarpedDissolveFill(f.out.get(), f.a.get(), f.flowAB.get(), 1.0f, f.b.get(), f.flowBA.get(), nullptr, nullptr,
                             &ma, &mb);
        EXPECT_EQ(ImageBytes(*f.out), ImageBytes(*f.a)) << "fill, type " << type;
    }
}

TEST(WarpedDissolve, HalfwayMovingAreasAreSharpened)
{
    // A moves by half of flowBA. Where the motion matte of the move against A is full, the moved
    // frame is plain + 0.5 (plain - blurred); where it is empty, the plain move.
    Frames f(3, kKXPixelFloat);
    // Texture in the middle, flat grey around it.
    FillImage(*f.a, [](int x, int y, int c) {
        // The texture covers 16 x 14 = 224 pixels. Moving it changes pixels and fills the motion
        // matte, while moving flat grey changes nothing, so both branches of the check below get
        // pixels.
        const bool inside = x >= 12 && x < 28 && y >= 8 && y < 22;
        return inside ? (float)(0.5 + 0.45 * std::sin(0.7 * x + 0.45 * y + 1.3 * c)) : 0.5f;
    });
    // The reference warp gets its own copy of the flow, so it does not depend on what the dissolve
    // does to the one it is handed.
    ImagePtr flow = UniformFlow(W, H, 3.0f, 1.0f), flowCopy = UniformFlow(W, H, 3.0f, 1.0f);
    KXWarpedDissolve(f.out.get(), f.a.get(), f.flowAB.get(), 0.5f, f.b.get(), flow.get(), f.scratchA.get(),
                     f.scratchB.get());

    KXImage plain(W, H, 3, kKXPixelFloat, 0), blurred(W, H, 3, kKXPixelFloat, 0), motion(W, H, 1, kKXPixelU8, 0);
    // The scale 0.5 is 1 minus A's weight, so the flow (3, 1) moves A by (1.5, 0.5). This call
    // reports success as 1, the matte call below as 0.
    ASSERT_EQ(KXWarpInverse(&plain, f.a.get(), flowCopy.get(), 0.5f, 1, nullptr, 1), 1);
    // The blur works in place, so it needs a copy to keep the plain move for the comparison.
    KXCopyImage(&blurred, &plain);
    blurred.BlurGaussian(3.0f, 0);
    ASSERT_EQ(KXMotionDifferenceMatte(&motion, &plain, f.a.get(), 1, 0.4f, 1, 2, 2, 2), 0);
    int sharpened = 0, kept = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int m = Mask(motion, x, y);
            // Partial matte values are skipped; only the two ends have an expected value here.
            if (m != 0 && m != 255) continue;
            (m == 255 ? sharpened : kept) += 1;
            for (int c = 0; c < 3; ++c) {
                const float p = GetComponent(plain, x, y, c), q = GetComponent(blurred, x, y, c);
                // For example, p = 0.6 and q = 0.5 give 0.6 + 0.5 * 0.1 = 0.65 where the matte is
                // full, and 0.6 where it is empty.
                const float expected = m == 255 ? p + 0.5f * (p - q) : p;
                EXPECT_NEAR(GetComponent(*f.scratchA, x, y, c), expected, 1e-6f) << x << ", " << y << ", " << c;
            }
        }
    // These counts stop the loop from passing because it compared too few pixels of either kind.
    EXPECT_GT(sharpened, 100);
    EXPECT_GT(kept, 50);
    // The output mixes the two prepared frames.
    KXImage mix(W, H, 3, kKXPixelFloat, 0);
    KXCrossDissolve(&mix, f.scratchA.get(), f.scratchB.get(), 0.5f);
    EXPECT_EQ(ImageBytes(*f.out), ImageBytes(mix));
}

TEST(WarpedDissolve, NullFlowLeavesItsFrameUnmovedAndUnsharpened)
{
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        Frames f(4, type);
        // flowBA moves A and flowAB moves B, so the null in flowBA's place holds only A still.
        KXWarpedDissolve(f.out.get(), f.a.get(), f.flowAB.get(), 0.5f, f.b.get(), nullptr, f.scratchA.get(),
                         f.scratchB.get());
        EXPECT_EQ(ImageBytes(*f.scratchA), ImageBytes(*f.a));
        EXPECT_NE(ImageBytes(*f.scratchB), ImageBytes(*f.b));  // B moved
        // With both flows null the output doubles as scratch B; the mix must still come out right
        // although source and destination may share a buffer.
        KXWarpedDissolve(f.out.get(), f.a.get(), nullptr, 0.3f, f.b.get(), nullptr, f.scratchA.get(), f.out.get());
        KXImage mix(W, H, 4, type, 0);
        // KXCrossDissolve takes the second image's share, so A's weight of 0.3 becomes 0.7 here.
        KXCrossDissolve(&mix, f.a.get(), f.b.get(), 0.7f);
        EXPECT_EQ(ImageBytes(*f.out), ImageBytes(mix)) << "output as scratch B, type " << type;
    }
}

TEST(WarpedDissolve, RefusedWarpLeavesItsOwnScratchCleared)
{
    // A flow of a single vector makes the warp refuse; the frame the call moves into is its own
    // and starts cleared, so A contributes black (black sharpened is black) and B is not moved.
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        Frames f(4, type);
        ImagePtr small = UniformFlow(1, 1, 1.0f, 0.0f);
        StderrCapture err;
        // Null scratch images make the call use frames of its own, which is the case under test;
        // flowAB is null, so B needs no warp.
        KXWarpedDissolve(f.out.get(), f.a.get(), nullptr, 0.5f, f.b.get(), small.get(), nullptr, nullptr);
        EXPECT_NE(err.Text(), "");
        KXImage black(W, H, 4, type, 0), mix(W, H, 4, type, 0);
        KXImage::Clear(&black);
        KXCrossDissolve(&mix, &black, f.b.get(), 0.5f);
        EXPECT_EQ(ImageBytes(*f.out), ImageBytes(mix)) << "type " << type;
    }
}

TEST(WarpedDissolveFill, ShowsTheCoveredFrameAndFillsWhatNeitherCovers)
{
    // A is pulled 8 pixels from the right (columns W - 8 on sample outside), B 2 rows from below
    // (rows H - 2 on). Halfway, both by half of flows of 16 and 4.
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        SCOPED_TRACE(type);
        Frames f(3, type);
        ImagePtr flowBA = UniformFlow(W, H, 16.0f, 0.0f), flowAB = UniformFlow(W, H, 0.0f, 4.0f);
        KXImage ma(W, H, 1, kKXPixelU8, 1), mb(W, H, 1, kKXPixelU8, 0);
        KXWarpedDissolveFill(f.out.get(), f.a.get(), flowAB.get(), 0.5f, f.b.get(), flowBA.get(), f.scratchA.get(),
                             f.scratchB.get(), &ma, &mb);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Half of 16 is 8 columns, so A is missing from x = 32 on; half of 4 is 2 rows, so
                // B is missing from y = 28 on.
                const bool aOut = x >= W - 8, bOut = y >= H - 2;
                if (aOut && !bOut) {
                    EXPECT_EQ(Pixel(*f.out, x, y), Pixel(*f.scratchB, x, y)) << x << ", " << y;
                    // On return ma marks the holes that neither frame covers, not A's coverage, so
                    // it is 0 where B alone shows.
                    EXPECT_EQ(Mask(ma, x, y), 0);
                }
                // Starts at column 34, two columns inside A's missing area, leaving its border
                // unpinned. The fill must repeat row 27, the last one B covers.
                if (x >= W - 6 && bOut) {
                    EXPECT_EQ(Mask(ma, x, y), 255) << x << ", " << y;
                    EXPECT_EQ(Pixel(*f.out, x, y), Pixel(*f.out, x, H - 3)) << x << ", " << y;
                }
                // Stops one column and one row short of the missing areas, for the same reason.
                if (x < W - 9 && y < H - 3) {
                    EXPECT_EQ(Mask(ma, x, y), 0);
                }
            }
    }
}

TEST(WarpedDissolveFill, FrameThatDoesNotMoveKeepsItsMatte)
{
    Frames f(3, kKXPixelU8);
    KXImage ma(W, H, 1, kKXPixelU8, 0), mb(W, H, 1, kKXPixelU8, 0);
    // Without a flow the mattes are inputs: the caller must fill them before the call, since no
    // warp produces them.
    FillImage(ma, [](int, int, int) { return 255.0f; });
    FillImage(mb, [](int x, int, int) { return x < 5 ? 0.0f : 255.0f; });
    KXWarpedDissolveFill(f.out.get(), f.a.get(), nullptr, 0.5f, f.b.get(), nullptr, nullptr, nullptr, &ma, &mb);
    // B's given matte says its left columns are empty: A shows there unmixed.
    for (int y = 0; y < H; ++y) {
        EXPECT_EQ(Pixel(*f.out, 2, y), Pixel(*f.a, 2, y));
        EXPECT_EQ(Mask(mb, 2, y), 0);
        // ma went in as 255 and comes back as 0, so it is overwritten while mb keeps its given
        // values.
        EXPECT_EQ(Mask(ma, 2, y), 0);  // the hole mask: A covers it
    }
}

TEST(SplattedDissolve, WithoutMattesTheCrossDissolveOfTheSplats)
{
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        Frames f(4, type);
        KXSplattedDissolve(f.out.get(), f.a.get(), f.flowAB.get(), 0.4f, f.b.get(), f.flowBA.get(), f.scratchA.get(),
                           f.scratchB.get(), nullptr, nullptr, nullptr);
        KXImage mix(W, H, 4, type, 0);
        KXCrossDissolve(&mix, f.scratchA.get(), f.scratchB.get(), 0.6f);
        EXPECT_EQ(ImageBytes(*f.out), ImageBytes(mix)) << "type " << type;
        // Without this the test would also pass if A were never moved, since the mix is built from
        // the scratch images themselves.
        EXPECT_NE(ImageBytes(*f.scratchA), ImageBytes(*f.a));
    }
}

TEST(SplattedDissolve, WithMattesFillsWhatNeitherSplatCovers)
{
    // Both frames pushed 4 pixels right: the left columns stay uncovered in both and are filled
    // from the first covered pixel of their row.
    Frames f(4, kKXPixelU8);
    // At weight 0.5 each frame moves by half of 8, so columns 0 to 3 are uncovered in both.
    ImagePtr flowAB = UniformFlow(W, H, 8.0f, 0.0f), flowBA = UniformFlow(W, H, 8.0f, 0.0f);
    KXImage ma(W, H, 1, kKXPixelU8, 0), mb(W, H, 1, kKXPixelU8, 0);
    KXSplattedDissolve(f.out.get(), f.a.get(), flowAB.get(), 0.5f, f.b.get(), flowBA.get(), nullptr, nullptr, &ma, &mb,
                       nullptr);
    for (int y = 0; y < H; ++y) {
        EXPECT_EQ(Mask(ma, 0, y), 255);
        EXPECT_EQ(Mask(ma, 1, y), 255);
        EXPECT_EQ(Mask(mb, 0, y), 0);  // B's coverage
        EXPECT_EQ(Mask(ma, W / 2, y), 0);
        EXPECT_EQ(Pixel(*f.out, 0, y), Pixel(*f.out, 1, y));
        // The fill carries alpha along with colour, so the filled pixel is opaque.
        EXPECT_EQ(GetComponent(*f.out, 0, y, 3), 255.0f);
    }
}

TEST(WarpedDissolves, RefuseMissingMattesAndImagesBeforeAllocating)
{
    Frames f4(4, kKXPixelU8), f3(3, kKXPixelU8);
    KXImage m(W, H, 1, kKXPixelU8, 0);
    auto refuses = [](const std::function<void()>& op) {
        // Created without an argument, the hooks count allocations without failing one. The images
        // exist already, so a count above zero comes from the refused call.
        CountingMemHooks hooks;
        try {
            op();
            ADD_FAILURE() << "no error";
        } catch (KXErr e) {
            EXPECT_EQ(e, kKXErrInput);
        }
        EXPECT_EQ(hooks.Allocations(), 0);
    };
    KXImage* o = f4.out.get();
    const KXImage *a = f4.a.get(), *b = f4.b.get();
    KXImage *fab = f4.flowAB.get(), *fba = f4.flowBA.get();
    refuses([&] { KXWarpedDissolveFill(o, a, fab, 0.5f, b, fba, nullptr, nullptr, nullptr, &m); });
    refuses([&] { KXWarpedDissolveFill(o, a, fab, 0.5f, b, fba, nullptr, nullptr, &m, nullptr); });
    // The splatted dissolve takes both mattes or neither; one alone is refused, whichever it is.
    refuses([&] { KXSplattedDissolve(o, a, fab, 0.5f, b, fba, nullptr, nullptr, &m, nullptr, nullptr); });
    refuses([&] { KXSplattedDissolve(o, a, fab, 0.5f, b, fba, nullptr, nullptr, nullptr, &m, nullptr); });
    refuses([&] {
        // Three-channel frames are refused even when all three agree; the next case mixes a
        // three-channel B with four-channel images.
        KXSplattedDissolve(f3.out.get(), f3.a.get(), fab, 0.5f, f3.b.get(), fba, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
    });
    refuses([&] { KXSplattedDissolve(o, a, fab, 0.5f, f3.b.get(), fba, nullptr, nullptr, nullptr, nullptr, nullptr); });
    refuses([&] { KXWarpedDissolve(o, nullptr, fab, 0.5f, b, fba, nullptr, nullptr); });
    refuses([&] { KXWarpedDissolve(nullptr, a, fab, 0.5f, b, fba, nullptr, nullptr); });
}

TEST(WarpedDissolves, FailedAllocationsFreeEverythingAndNeverTheCallersImages)
{
    // Runs once with the call's own scratch frames and once with the caller's, as only the former
    // may be freed by the call.
    for (bool callerScratch : {false, true}) {
        SCOPED_TRACE(callerScratch);
        Frames f(4, kKXPixelU8);
        KXImage ma(W, H, 1, kKXPixelU8, 0), mb(W, H, 1, kKXPixelU8, 0);
        KXImage* sa = callerScratch ? f.scratchA.get() : nullptr;
        KXImage* sb = callerScratch ? f.scratchB.get() : nullptr;
        EXPECT_GT(EachFailureRaisesMemory([&] {
                      KXWarpedDissolve(f.out.get(), f.a.get(), f.flowAB.get(), 0.4f, f.b.get(), f.flowBA.get(), sa,
                                       sb);
                  }),
                  2);
        EXPECT_GT(EachFailureRaisesMemory([&] {
                      KXWarpedDissolveFill(f.out.get(), f.a.get(), f.flowAB.get(), 0.4f, f.b.get(), f.flowBA.get(), sa,
                                           sb, &ma, &mb);
                  }),
                  2);
        // Both matte modes must survive failures, since passing mattes adds hole filling to the
        // work.
        for (bool mattes : {false, true})
            EXPECT_GT(EachFailureRaisesMemory([&] {
                          KXSplattedDissolve(f.out.get(), f.a.get(), f.flowAB.get(), 0.4f, f.b.get(), f.flowBA.get(),
                                             sa, sb, mattes ? &ma : nullptr, mattes ? &mb : nullptr, nullptr);
                      }),
                      2);
        // The caller's images are still there to be written.
        FillNoise(*f.scratchA, 7);
        FillNoise(*f.scratchB, 7);
        FillNoise(ma, 8);
        FillNoise(mb, 8);
    }
}

TEST(WarpedDissolve, SameBytesWithOneAndEightCPUs)
{
    for (int type : {kKXPixelU8, kKXPixelFloat})
        ExpectSameWith1And8CPUs([=] {
            // Inputs are rebuilt inside the lambda, so neither run can see images the other has
            // changed.
            const int w = 150, h = 132;
            ImagePtr a = Pattern(w, h, 4, type, 0, 0.0f), b = Pattern(w, h, 4, type, 1, 1.0f);
            ImagePtr fab = SmoothFlow(w, h, 4.0f), fba = SmoothFlow(w, h, -3.0f);
            KXImage out(w, h, 4, type, 0);
            KXWarpedDissolve(&out, a.get(), fab.get(), 0.35f, b.get(), fba.get(), nullptr, nullptr);
            return ImageBytes(out);
        });
}

}  // namespace warpeddissolve_test
