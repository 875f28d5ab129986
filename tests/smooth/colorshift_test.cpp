/*
 * Tests the colour limit, the tint, KXColorShift and KXSharpenDetail. The first two are checked
 * with numbers worked out by hand; the sharpening tests then use them, with BlurGaussian,
 * KXBlendMP and the pyramid, to rebuild the expected image step by step. KXSharpenDetail can tint
 * its source image in place, so an untouched copy is kept and the source is restored from it
 * between calls. Lists of progress values show which steps ran, and an aborted call must return
 * its code and release what it allocated.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imagelib/core/kxcopy.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/smooth/kxcolorshift.h"
#include "imagelib/smooth/kxsmoothpyramid.h"
#include "tests/smooth/smooth_progress.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace colorshift_test
{

namespace {

float C(const KXImage& img, int x, int y, int c) { return GetComponent(img, x, y, c); }

float White(int type) { return type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f; }

// A textured opaque colour image with values in the middle of the range.
void FillScene(KXImage& img)
{
    const float w = White(img.pixelType);
    FillImage(img, [&](int x, int y, int c) {
        if (c == 3) return w;
        // Blocks of 3 by 2 pixels take one of three levels, and the colours stay between 0.3 and
        // 0.6 of full scale, so the shifts by amount 0.5 in these tests do not run into the clamp.
        const float v = 0.3f + 0.05f * (float)c + 0.2f * (float)(((x / 3) + (y / 2) * 3 + c) % 3) / 2.0f;
        return img.pixelType == kKXPixelFloat ? v : (float)(int)(v * w);
    });
}

}  // namespace

TEST(LimitColorChange, PullsFarPixelsBackToTheThreshold)
{
    KXImage img(3, 1, 4, kKXPixelU8, 0), ref(3, 1, 4, kKXPixelU8, 0);
    FillImage(ref, [](int, int, int c) { return c == 3 ? 255.0f : 99.0f; });
    const float v[3] = {129, 102, 9};  // 90 and 9 above the reference's sum, 270 below
    FillImage(img, [&](int x, int, int c) { return c == 3 ? 40.0f : v[x]; });
    // 765 is 3 x 255, so the threshold allows a sum of 10 over the three colour differences. A
    // pixel further away keeps the share limit / difference of its own colour, 10 / 90 = 1/9 for
    // the first one, and the reference gives the rest.
    KXLimitColorChange(&img, &ref, 10.0f / 765.0f);
    EXPECT_EQ(C(img, 0, 0, 0), 102.0f);  // 8/9 x 99 + 1/9 x 129 = 102.33
    EXPECT_EQ(C(img, 1, 0, 0), 102.0f);  // within the limit: kept
    EXPECT_EQ(C(img, 2, 0, 1), 96.0f);   // 26/27 x 99 + 1/27 x 9 = 95.67, rounded
    EXPECT_EQ(C(img, 0, 0, 3), 40.0f);   // alpha never touched
    // Threshold 0, or images that do not fit: nothing.
    const auto before = ImageBytes(img);
    // These two differ from img in pixel type and in width.
    KXImage other(3, 1, 4, kKXPixelU16, 0), small(2, 1, 4, kKXPixelU8, 0);
    KXLimitColorChange(&img, &ref, 0.0f);
    KXLimitColorChange(&img, &other, 0.01f);
    KXLimitColorChange(&img, &small, 0.01f);
    EXPECT_EQ(ImageBytes(img), before);
    // Float stores only normal positive values: a result of 0 leaves the channel.
    KXImage f(1, 1, 4, kKXPixelFloat, 0), fr(1, 1, 4, kKXPixelFloat, 0);
    FillImage(fr, [](int, int, int c) { return c == 0 ? 0.0f : 0.5f; });
    // The limit is 3 x 0.1 = 0.3 and the difference 2 x 0.4 = 0.8, so the pixel keeps 0.3 / 0.8 =
    // 0.375 of itself and channel 1 ends at 0.65.
    FillImage(f, [](int, int, int c) { return c == 0 ? 0.0f : 0.9f; });
    KXLimitColorChange(&f, &fr, 0.1f);  // limit 0.3 of a difference of 0.8
    EXPECT_EQ(C(f, 0, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(C(f, 0, 0, 1), 0.625f * 0.5f + 0.375f * 0.9f);
}

TEST(TintTowardColor, AmountOneGivesTheMidpoint)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        const float w = White(type);
        KXImage img(2, 2, 4, type, 1);
        FillImage(img, [&](int, int, int c) { return c == 3 ? 0.5f * w : 0.2f * w; });
        // Amount 1 weighs image and colour equally: (0.2 + 1) / 2 = 0.6, (0.2 + 0) / 2 = 0.1 and
        // (0.2 + 0.6) / 2 = 0.4.
        TintTowardColor(&img, 1.0f, 0.0f, 0.6f, 1.0f);
        EXPECT_NEAR(C(img, 1, 1, 0), 0.6f * w, type == kKXPixelFloat ? 1e-6 : 1.0) << type;
        EXPECT_NEAR(C(img, 1, 1, 1), 0.1f * w, type == kKXPixelFloat ? 1e-6 : 1.0) << type;
        EXPECT_NEAR(C(img, 1, 1, 2), 0.4f * w, type == kKXPixelFloat ? 1e-6 : 1.0) << type;
        EXPECT_EQ(C(img, 1, 1, 3), type == kKXPixelFloat ? 0.5f : (float)(int)(0.5f * w)) << type;
    }
    KXImage b(1, 1, 4, kKXPixelU8, 0);
    FillImage(b, [](int, int, int) { return 100.0f; });
    TintTowardColor(&b, 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(C(b, 0, 0, 0), 178.0f);  // (100 + 255) / 2 + 0.5
    TintTowardColor(&b, 1.0f, 1.0f, 1.0f, -1.0f);  // d = 0: nothing
    TintTowardColor(&b, 1.0f, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(C(b, 0, 0, 0), 178.0f);
    // Float results are clamped to the smallest normal value.
    KXImage f(1, 1, 4, kKXPixelFloat, 0);
    FillImage(f, [](int, int, int) { return 0.0f; });
    TintTowardColor(&f, 0.0f, 0.0f, 0.0f, 2.0f);
    EXPECT_EQ(C(f, 0, 0, 0), 1.1754944e-38f);
}

TEST(LimitColorChangeAndTint, BandsDoNotChangeTheResult)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        ExpectSameWith1And8CPUs([type] {
            // Both functions are applied in turn to noise from fixed seeds, so the two runs have
            // the same input and can differ only through the number of CPUs.
            KXImage img(13, 150, 4, type, 0), ref(13, 150, 4, type, 1);
            FillNoise(img, 2);
            FillNoise(ref, 3);
            KXLimitColorChange(&img, &ref, 0.05f);
            TintTowardColor(&img, 0.2f, 0.9f, 0.4f, 0.7f);
            return ImageBytes(img);
        });
    }
}

TEST(ColorShift, ModesAndAmounts)
{
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        const float w = White(type);
        KXImage src(12, 8, 4, type, 0), dst(12, 8, 4, type, 0);
        FillScene(src);
        float r = 0.5f, g = 0.5f, b = 0.5f;
        // Mode 0 and amount 0 copy; an unknown mode copies too.
        for (auto [mode, amount] : {std::pair<int, float>{0, 3.0f}, {2, 0.0f}, {7, 1.0f}}) {
            // Cleared before each case, so a copy left by the case before cannot pass for a new
            // one.
            FillImage(dst, [](int, int, int) { return 0.0f; });
            EXPECT_EQ(KXColorShift(&dst, &src, amount, &r, &g, &b, mode, nullptr), 0);
            EXPECT_EQ(ImageBytes(dst), ImageBytes(src)) << mode;
        }
        // Mode 3 with amount -1 fills the colour and keeps alpha.
        r = 0.2f, g = 0.4f, b = 0.6f;
        RecordingProgress p;
        // src + amount (src - colour) with amount -1 leaves the colour itself.
        EXPECT_EQ(KXColorShift(&dst, &src, -1.0f, &r, &g, &b, 3, &p), 0);
        EXPECT_EQ(p.reports, (std::vector<float>{0.1f, 0.2f, 0.275f, 0.95f}));
        EXPECT_NEAR(C(dst, 5, 5, 1), 0.4f * w, 1.0f);
        EXPECT_EQ(C(dst, 5, 5, 3), w);
        // Mode 2: src + amount (src - colour) for opaque images.
        r = g = b = 0.3f;
        p.reports.clear();
        EXPECT_EQ(KXColorShift(&dst, &src, 0.5f, &r, &g, &b, 2, &p), 0);
        EXPECT_EQ(p.reports, (std::vector<float>{0.1f, 0.2f, 0.275f, 0.285f, 0.95f}));
        for (int c = 0; c < 3; ++c) {
            const float s = C(src, 4, 3, c);
            // In float, channel 0 is 0.4 at this pixel, so the result is 0.4 + 0.5 x (0.4 - 0.3) =
            // 0.45: an amount above 0 pushes away from the colour.
            EXPECT_NEAR(C(dst, 4, 3, c), s + 0.5f * (s - 0.3f * w), type == kKXPixelFloat ? 1e-5 : 1.0);
        }
        // Mode 1 measures the average colour into r, g, b.
        r = g = b = -1.0f;
        EXPECT_EQ(KXColorShift(&dst, &src, 0.5f, &r, &g, &b, 1, nullptr), 0);
        float mean = 0.0f;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) mean += C(src, x, y, 0);
        // 96 is the number of pixels, 12 x 8; dividing by w as well puts the mean on the same 0 to
        // 1 scale as r.
        mean /= 96.0f * w;
        EXPECT_NEAR(r, mean, 1e-4);
        EXPECT_NEAR(C(dst, 0, 0, 0), C(src, 0, 0, 0) + 0.5f * (C(src, 0, 0, 0) - r * w), type == kKXPixelFloat ? 1e-5 : 1.0);
    }
    KXImage src(4, 4, 4, kKXPixelU8, 0), dst(4, 4, 4, kKXPixelU8, 0);
    FillScene(src);
    float r = 0, g = 0, b = 0;
    RecordingProgress aborting(3);
    EXPECT_EQ(KXColorShift(&dst, &src, 0.5f, &r, &g, &b, 2, &aborting), kKXErrAborted);
}

TEST(SharpenDetail, ModeZeroRadiusZeroAndTheThresholdCases)
{
    KXImage src(20, 16, 4, kKXPixelU8, 0), dst(20, 16, 4, kKXPixelU8, 0), orig(20, 16, 4, kKXPixelU8, 0);
    FillScene(src);
    KXCopyImage(&orig, &src);
    float r = 0.9f, g = 0.1f, b = 0.1f;
    // Mode 0: a plain copy, whatever the rest.
    EXPECT_EQ(KXSharpenDetail(&dst, &src, 3.0f, 2.0f, 1.0f, 0.1f, &r, &g, &b, 0, 1, nullptr), 0);
    EXPECT_EQ(ImageBytes(dst), ImageBytes(src));
    // Radius 0: dst = src after the colour step (mode 3 tints src itself), no limit.
    EXPECT_EQ(KXSharpenDetail(&dst, &src, 0.0f, 2.0f, 1.0f, 0.01f, &r, &g, &b, 3, 1, nullptr), 0);
    EXPECT_EQ(ImageBytes(dst), ImageBytes(src));
    KXImage tinted(20, 16, 4, kKXPixelU8, 0);
    KXCopyImage(&tinted, &orig);
    TintTowardColor(&tinted, r, g, b, 1.0f);
    EXPECT_EQ(ImageBytes(src), ImageBytes(tinted));
    // Colour amount 0 or threshold 0: no colour step; threshold 0 also no limit.
    KXCopyImage(&src, &orig);
    EXPECT_EQ(KXSharpenDetail(&dst, &src, 0.0f, 2.0f, 0.0f, 0.5f, &r, &g, &b, 3, 0, nullptr), 0);
    EXPECT_EQ(ImageBytes(src), ImageBytes(orig));
    EXPECT_EQ(KXSharpenDetail(&dst, &src, 2.0f, 1.0f, 1.0f, 0.0f, &r, &g, &b, 3, 0, nullptr), 0);
    EXPECT_EQ(ImageBytes(src), ImageBytes(orig));
    KXImage unsharp(20, 16, 4, kKXPixelU8, 0);
    KXCopyImage(&unsharp, &orig);
    unsharp.BlurGaussian(2.0f, 0);
    // The sharpening amount goes into the blend with its sign reversed, -1 here and -3 further
    // down for amount 3, which pushes the original away from its blur.
    KXBlendMP(&unsharp, &orig, -1.0f);
    EXPECT_EQ(ImageBytes(dst), ImageBytes(unsharp)) << "the unsharp mask, unlimited";
    // Threshold 255 or more: the colour step runs and only the limit is skipped.
    RecordingProgress p;
    EXPECT_EQ(KXSharpenDetail(&dst, &src, 2.0f, 1.0f, 1.0f, 300.0f, &r, &g, &b, 3, 0, &p), 0);
    // src is compared here and not dst, because the tint left in the source is the proof that the
    // colour step ran.
    EXPECT_EQ(ImageBytes(src), ImageBytes(tinted));
    EXPECT_EQ(p.reports, (std::vector<float>{0.1f, 0.2f, 0.275f, 0.3f, 0.4f, 0.95f}));
    // A small threshold limits against the saved source.
    KXCopyImage(&src, &orig);
    EXPECT_EQ(KXSharpenDetail(&dst, &src, 2.0f, 3.0f, 0.0f, 0.02f, &r, &g, &b, 2, 0, nullptr), 0);
    KXCopyImage(&unsharp, &orig);
    unsharp.BlurGaussian(2.0f, 0);
    KXBlendMP(&unsharp, &orig, -3.0f);
    // The limit comes last and measures against the untouched original, so it bounds the change
    // made by the sharpening as a whole.
    KXLimitColorChange(&unsharp, &orig, 0.02f);
    EXPECT_EQ(ImageBytes(dst), ImageBytes(unsharp));
}

TEST(SharpenDetail, PyramidPathEnhancesEachChannel)
{
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        KXImage src(30, 24, 4, type, 0), dst(30, 24, 4, type, 0), expect(30, 24, 4, type, 0);
        FillScene(src);
        KXCopyImage(&expect, &src);
        RecordingProgress p;
        EXPECT_EQ(KXSharpenDetail(&dst, &src, 5.0f, 0.8f, 0.0f, 0.5f, nullptr, nullptr, nullptr, 1, 1, &p), 0);
        EXPECT_EQ(p.reports, (std::vector<float>{0.1f, 0.2f, 0.51f, 0.6f, 0.611f, 0.612f, 0.613f, 0.614f, 0.615f,
                                                 0.616f, 0.617f, 0.79f, 0.95f}));
        // Radius 5 enters the pyramid as 40 and the amount 0.8 unchanged. One pyramid serves the
        // three channels in turn.
        KXSmoothPyramid pyramid(30, 24, 3, 1, kKXPixelFloat);
        KXImage ch(30, 24, 1, kKXPixelFloat, 0);
        for (int c = 0; c < 3; ++c) {
            ch.ConvertToTrackChannel(&src, 3 + c, 1.0f);
            pyramid.EnhanceDetail(&ch, 40.0f, 0.8f);
            // expect began as a copy of src, so its alpha already matches and the byte comparison
            // covers it too.
            expect.SetChannelFromFloat(&ch, c);
        }
        KXLimitColorChange(&expect, &src, 0.5f);
        EXPECT_EQ(ImageBytes(dst), ImageBytes(expect)) << type;
    }
}

TEST(SharpenDetail, AbortAndAllocationFailure)
{
    KXImage src(24, 20, 4, kKXPixelU16, 0), dst(24, 20, 4, kKXPixelU16, 0);
    FillScene(src);
    // The pyramid path made 13 reports in the test above, against 6 on the plain one, so a setting
    // of 12 still falls within the run.
    for (int at : {1, 3, 6, 12}) {
        RecordingProgress aborting(at);
        CountingMemHooks hooks;
        EXPECT_EQ(KXSharpenDetail(&dst, &src, 3.0f, 1.0f, 0.5f, 0.2f, nullptr, nullptr, nullptr, 2, 1, &aborting),
                  kKXErrAborted)
            << at;
        EXPECT_EQ(hooks.Outstanding(), 0);
    }
    // Covers the plain blur as well as the pyramid, since the abort loop above takes only the
    // latter.
    for (uint8_t pyramid : {0, 1}) {
        ForEachAllocationFailure([&] {
            return KXSharpenDetail(&dst, &src, 3.0f, 1.0f, 0.5f, 0.2f, nullptr, nullptr, nullptr, 2, pyramid, nullptr);
        });
    }
}

}  // namespace colorshift_test
