/*
 * Runs the masked selective filter on small synthetic images and compares whole destinations or
 * chosen pixels with expected values. A Call holds the arguments: a test changes a few, then Run
 * hands them on, Bytes returns the destination's bytes, and PreviewRed reads the mask back through
 * mode 8. Expected results come from a second call with other arguments, from the image class's
 * own filter and conversion methods, or from arithmetic on the source pixels. Later tests count
 * allocations, force failures and aborts, and compare runs on one and eight CPUs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/smooth/kxselective.h"
#include "tests/smooth/selective_fixtures.h"
#include "tests/smooth/smooth_progress.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace selective_pipeline_test
{

namespace {

float White(int type) { return type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f; }

// Colour noise; alpha full, or noise of its own.
ImagePtr ColourNoise(int w, int h, int type, uint32_t seed, bool opaque = true)
{
    ImagePtr img(new KXImage(w, h, 4, type, 0));
    FillNoise(*img, seed);
    // The noise fills alpha too, so full alpha has to be written after it, not before.
    if (opaque)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) SetComponentValue(*img, x, y, 3, White(type));
    return img;
}

// The pipeline's arguments, with the usual values; each test changes what it looks at.
struct Call {
    // When null, masks are read from the source itself, so one image plays both roles.
    KXImage* second = nullptr;
    int kind = 1;
    float tolerance = 0.3f;
    int mode = 1;
    // Zero passes leave the values unfiltered but still send them through the mode, which is how
    // several tests get their baseline.
    int passes = 2;
    // Weight of the filtered result: 0 gives the unfiltered values, 1 the filtered ones, and -1
    // extrapolates to 2 x unfiltered - filtered.
    float amount = 1.0f;
    // 1 to 4 pick a channel of the mask source; 0 builds no mask, and neither do values such as 9
    // or -1.
    int maskKind = 0;
    // Works together with alpha, so the two have to be read as a pair; CombinationCodes has the
    // table. Code 3 also swaps the roles of the two images.
    int combination = 0;
    uint8_t alpha = 0;
    // The ramp applied to the mask. The pair (0, 100) passes a channel through unchanged, and a
    // high of 0.5 makes everything from half of full scale up full.
    float low = 0.0f, high = 1.0f;
    QNIdleAndProgressClass* progress = nullptr;

    int Run(KXImage* dst, KXImage* src) const
    {
        return KXMaskedSelectiveFilter(dst, src, second, kind, tolerance, mode, passes, amount, maskKind, combination,
                                       alpha, 0, low, high, progress);
    }
    // The destination the call gives, as bytes.
    std::vector<uint8_t> Bytes(KXImage* src) const
    {
        KXImage dst(src->width, src->height, 4, src->pixelType, 0);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns a vector. After a failed run the bytes are still returned.
        EXPECT_EQ(Run(&dst, src), 0);
        return ImageBytes(dst);
    }
};

// The mask a call builds, read back from the preview (mode 8) of an 8-bit destination.
std::vector<float> PreviewRed(Call c, KXImage* src)
{
    // The Call is taken by value, so switching it to mode 8 leaves the caller's settings alone.
    // The result is in row order: pixel (x, y) is at y * width + x.
    c.mode = 8;
    KXImage dst(src->width, src->height, 4, kKXPixelU8, 0);
    EXPECT_EQ(c.Run(&dst, src), 0);
    std::vector<float> red;
    for (int y = 0; y < dst.height; ++y)
        for (int x = 0; x < dst.width; ++x) red.push_back(GetComponent(dst, x, y, 0));
    return red;
}

}  // namespace

TEST(MaskedSelectiveFilter, AmountZeroWritesTheUnfilteredValuesAndOneTheFiltered)
{
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        ImagePtr src = ColourNoise(20, 16, type, 1);
        ImagePtr mask = ColourNoise(20, 16, kKXPixelU8, 2);
        for (int mode = 1; mode <= 7; ++mode) {
            Call filtered;
            filtered.mode = mode;
            filtered.second = mask.get();
            filtered.maskKind = 5;
            filtered.amount = 0.0f;
            Call none = filtered;
            // The baseline goes through the same mode and mask with no passes, so it carries the
            // same conversions as the filtered run. Comparing with the source bytes instead would
            // also test whether each mode's conversion is lossless.
            none.passes = 0;
            none.amount = 1.0f;
            EXPECT_EQ(filtered.Bytes(src.get()), none.Bytes(src.get())) << "type " << type << " mode " << mode;
            filtered.amount = 1.0f;
            // Without this check the equality above would also hold for a filter that did nothing.
            EXPECT_NE(filtered.Bytes(src.get()), none.Bytes(src.get())) << "type " << type << " mode " << mode;
        }
        // Mode 7 at amount 0 restores the source through the blend.
        Call colour;
        colour.mode = 7;
        colour.amount = 0.0f;
        EXPECT_EQ(colour.Bytes(src.get()), ImageBytes(*src)) << "type " << type;
    }
}

TEST(MaskedSelectiveFilter, AmountOneIsTheFilterAlone)
{
    // Mode 4: the red plane filtered on 0..1 and written back; the other channels are the source's.
    ImagePtr src = ColourNoise(20, 16, kKXPixelU8, 3, false);
    Call c;
    c.mode = 4;
    c.kind = 2;
    c.passes = 3;
    KXImage dst(20, 16, 4, kKXPixelU8, 0);
    ASSERT_EQ(c.Run(&dst, src.get()), 0);

    // The expected plane is built by hand: a one-channel float image is filled from the source,
    // filtered in place with a scratch of the same layout, then written back over channel 0 of a
    // copy of the source.
    KXImage plane(20, 16, 1, kKXPixelFloat, 0), scratch(20, 16, 1, kKXPixelFloat, 0);
    plane.ConvertToTrackChannel(src.get(), 3, 1.0f);
    // The tolerance goes in unscaled here, unlike in the colour case below. Kind and passes repeat
    // the values set in the Call and must change with them.
    plane.SelectiveFilter(&scratch, 2, 3, c.tolerance, 0.5f, nullptr, nullptr);
    ImagePtr want = Clone(*src);
    want->SetChannelFromFloat(&plane, 0);
    EXPECT_EQ(ImageBytes(dst), ImageBytes(*want));

    // Mode 7: the colour as float, filtered with a third of the tolerance, converted back.
    c.mode = 7;
    c.kind = 3;
    ASSERT_EQ(c.Run(&dst, src.get()), 0);
    KXImage colour(20, 16, 4, kKXPixelFloat, 0), colourScratch(20, 16, 4, kKXPixelFloat, 0);
    colour.ConvertFrom(src.get());
    // The factor is applied in double and only then narrowed: 0.3 x 0.3334 is about 0.1. The
    // comparison is byte for byte, so another order of rounding could show up. The passes are
    // still the 3 set for mode 4.
    colour.SelectiveSmooth(&colourScratch, 3, 3, (float)((double)c.tolerance * 0.3334), nullptr, nullptr);
    want->ConvertFrom(&colour);
    EXPECT_EQ(ImageBytes(dst), ImageBytes(*want));
}

TEST(MaskedSelectiveFilter, LuminanceModeExtrapolatesOnlyOnFloat)
{
    // A dark pixel among bright ones (and the reverse): at amount -1 the luminance becomes
    // 2 x unfiltered - filtered, below 0 (above 1). An 8-bit destination is recoloured from the
    // luminance clamped to 0..1; a float one keeps the overshoot.
    for (bool dark : {true, false}) {
        const float centre = dark ? 0.1f : 0.9f, ring = dark ? 0.9f : 0.1f;
        for (int type : {kKXPixelU8, kKXPixelFloat}) {
            const float W = White(type);
            ImagePtr src = MakeImage(5, 5, 4, type, [&](int x, int y, int c) {
                if (c == 3) return W;
                return (x == 2 && y == 2 ? centre : ring) * W;
            });
            Call c;
            c.mode = 2;
            // The tolerance exceeds any difference in the image, so the ring can pull the centre
            // strongly. The dark case needs that: 2 x 0.1 - filtered is below 0 only if filtered
            // is above 0.2. Mirrored, 2 x 0.9 - filtered is above 1 only if filtered is below 0.8.
            c.tolerance = 100.0f;
            c.passes = 1;
            c.amount = -1.0f;
            KXImage dst(5, 5, 4, type, 0);
            ASSERT_EQ(c.Run(&dst, src.get()), 0);
            for (int k = 0; k < 3; ++k) {
                const float v = GetComponent(dst, 2, 2, k);
                if (type == kKXPixelFloat)
                    EXPECT_TRUE(dark ? v < 0.0f : v > 1.0f) << v;
                else
                    EXPECT_EQ(v, dark ? 0.0f : 255.0f);
            }
        }
    }
}

TEST(MaskedSelectiveFilter, ColourModeWithAnotherKindRunsTheLuminanceMode)
{
    ImagePtr src = ColourNoise(16, 12, kKXPixelU8, 4);
    for (int kind : {4, 0, 8}) {
        Call colour, luminance;
        colour.mode = 7;
        luminance.mode = 2;
        colour.kind = luminance.kind = kind;
        colour.tolerance = luminance.tolerance = 40.0f;
        // A fractional amount makes the blend part of the comparison, not just the filter.
        colour.amount = luminance.amount = 0.7f;
        EXPECT_EQ(colour.Bytes(src.get()), luminance.Bytes(src.get())) << kind;
    }
    // Both calls keep the default kind 1, for which mode 7 has a result of its own. This shows
    // that the equality above comes from the kind and not from two identical modes.
    Call colour, luminance;
    colour.mode = 7;
    luminance.mode = 2;
    EXPECT_NE(colour.Bytes(src.get()), luminance.Bytes(src.get()));
}

TEST(MaskedSelectiveFilter, StraightChannelMasks)
{
    // Mask kinds 1 to 4 with the ramp (0, 100) are channels 0 to 3 of the mask source.
    ImagePtr src = ColourNoise(12, 10, kKXPixelU8, 5, false);
    for (int kind = 1; kind <= 4; ++kind) {
        Call c;
        c.maskKind = kind;
        c.low = 0.0f;
        c.high = 100.0f;
        std::vector<float> channel;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) channel.push_back(GetComponent(*src, x, y, kind - 1));
        // The comparison is exact: an 8-bit channel has to come back from the mask and the preview
        // without losing a level. The source has noise in alpha so that kind 4 has something to
        // show.
        EXPECT_EQ(PreviewRed(c, src.get()), channel) << kind;
    }
    // The preview halves the colour and keeps alpha.
    Call c;
    c.mode = 8;
    c.maskKind = 1;
    c.low = 0.0f;
    c.high = 100.0f;
    KXImage dst(12, 10, 4, kKXPixelU8, 0);
    ASSERT_EQ(c.Run(&dst, src.get()), 0);
    for (int k = 1; k <= 3; ++k) {
        const float v = GetComponent(*src, 3, 4, k);
        // An odd level such as 101 halves to 50.5, so the expected value uses the library's own
        // rounding and clamping.
        EXPECT_EQ(GetComponent(dst, 3, 4, k), k == 3 ? v : (float)KXRoundClampU8(0.5 * v));
    }
    // Another ramp: red from half of full scale up is full.
    c.high = 0.5f;
    const std::vector<float> ramped = PreviewRed(c, src.get());
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            if (GetComponent(*src, x, y, 0) >= 128.0f) {
                // Level 128 is 128 / 255 = 0.502, just past the ramp's upper end of 0.5; level 127
                // is 0.498 and may fall short, so it is not checked.
                EXPECT_EQ(ramped[y * 12 + x], 255.0f);
            }
}

TEST(MaskedSelectiveFilter, CombinationCodes)
{
    // Mask kind 1 (red, straight) of a source whose alpha is 0 on the left half.
    ImagePtr src = ColourNoise(12, 10, kKXPixelU8, 6);
    // Alpha is 0 or full, so intersecting with it either clears the mask or leaves it as it is,
    // and the two halves tell these apart.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 6; ++x) SetComponentValue(*src, x, y, 3, 0.0f);
    // One row for each pair of code and alpha flag. With the flag at 0 only code 2 inverts. With
    // the flag at 1, codes 1 to 3 intersect with alpha, but code 0 inverts instead. No second
    // image is given, so the swap of code 3 does not show here.
    struct Case {
        int code;
        uint8_t alpha;
        bool inverted, intersected;
    } cases[] = {
        {0, 0, false, false}, {1, 0, false, false}, {2, 0, true, false}, {3, 0, false, false},
        {0, 1, true, false},  {1, 1, false, true},  {2, 1, true, true},  {3, 1, false, true},
    };
    for (const Case& k : cases) {
        Call c;
        c.maskKind = 1;
        c.low = 0.0f;
        c.high = 100.0f;
        c.combination = k.code;
        c.alpha = k.alpha;
        const std::vector<float> mask = PreviewRed(c, src.get());
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                float want = GetComponent(*src, x, y, 0);
                // Inversion comes before intersection. For code 2 with the flag set, red 200
                // becomes 55 on the right and 0 on the left; in the other order the left half
                // would be 255.
                if (k.inverted) want = 255.0f - want;
                if (k.intersected && x < 6) want = 0.0f;
                EXPECT_EQ(mask[y * 12 + x], want) << k.code << " " << (int)k.alpha << " at " << x << "," << y;
            }
    }
}

TEST(MaskedSelectiveFilter, WithoutAMaskTheCombinationCodeHasNoEffect)
{
    // Varied alpha matters here: if a code intersected with alpha despite the missing mask, the
    // bytes would differ.
    ImagePtr src = ColourNoise(14, 12, kKXPixelU8, 7, false);
    for (int maskKind : {0, 9, -1}) {
        Call plain;
        plain.maskKind = maskKind;
        const std::vector<uint8_t> want = plain.Bytes(src.get());
        for (int code = 0; code <= 3; ++code)
            for (uint8_t alpha : {0, 1}) {
                Call c = plain;
                c.combination = code;
                c.alpha = alpha;
                EXPECT_EQ(c.Bytes(src.get()), want) << maskKind << " " << code << " " << (int)alpha;
            }
    }
    // A mask kind that builds a mask does change the result.
    Call masked;
    // The counter-check: with a mask in place, a change of code from 0 to 2 reaches the result.
    masked.maskKind = 5;
    Call inverted = masked;
    inverted.combination = 2;
    EXPECT_NE(masked.Bytes(src.get()), inverted.Bytes(src.get()));
}

TEST(MaskedSelectiveFilter, PreviewWithoutAMaskIsOpaqueGreen)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        for (int maskKind : {0, 9, 42}) {
            ImagePtr src = ColourNoise(6, 5, type, 8, false);
            Call c;
            c.mode = 8;
            c.maskKind = maskKind;
            KXImage dst(6, 5, 4, type, 0);
            EXPECT_EQ(c.Run(&dst, src.get()), 0);
            const float W = White(type);
            // The source's alpha is noise, so a full alpha here was written by the preview and not
            // copied.
            EXPECT_EQ(PixelOf(dst, 4, 3), (std::vector<float>{0.0f, W, 0.0f, W})) << type << " " << maskKind;
        }
    }
}

TEST(MaskedSelectiveFilter, ModesWithoutAFilterCopyTheWorkingSource)
{
    ImagePtr src = ColourNoise(10, 8, kKXPixelU16, 9, false);
    ImagePtr second = ColourNoise(10, 8, kKXPixelU16, 10, false);
    for (int mode : {0, 9, -2}) {
        Call c;
        c.mode = mode;
        c.maskKind = 5;
        EXPECT_EQ(c.Bytes(src.get()), ImageBytes(*src)) << mode;
        // A second image alone changes nothing, as it only supplies the mask; code 3 makes it the
        // working image, and its bytes are then the ones copied.
        c.second = second.get();
        EXPECT_EQ(c.Bytes(src.get()), ImageBytes(*src)) << mode;
        c.combination = 3;
        EXPECT_EQ(c.Bytes(src.get()), ImageBytes(*second)) << "code 3 swaps, mode " << mode;
    }
}

TEST(MaskedSelectiveFilter, RolesOfTheTwoImages)
{
    ImagePtr src = ColourNoise(10, 8, kKXPixelU8, 11);
    ImagePtr second = ColourNoise(10, 8, kKXPixelU8, 12);
    for (int code : {0, 3}) {
        Call c;
        c.mode = 8;
        c.second = second.get();
        c.combination = code;
        c.maskKind = 1;
        c.low = 0.0f;
        c.high = 100.0f;
        KXImage dst(10, 8, 4, kKXPixelU8, 0);
        ASSERT_EQ(c.Run(&dst, src.get()), 0);
        // Red of the preview shows the mask and green shows half of the working image, so one
        // pixel tells which image played which role.
        const KXImage& maskSource = code == 3 ? *src : *second;
        const KXImage& working = code == 3 ? *second : *src;
        EXPECT_EQ(GetComponent(dst, 4, 5, 0), GetComponent(maskSource, 4, 5, 0)) << code;
        EXPECT_EQ(GetComponent(dst, 4, 5, 1), (float)KXRoundClampU8(0.5 * GetComponent(working, 4, 5, 1))) << code;
    }
}

TEST(MaskedSelectiveFilter, AGreyMaskSourceHasNoSaturation)
{
    // Mask kind 6 of a grey image is 0 everywhere: the gate keeps every pixel.
    ImagePtr src = ColourNoise(14, 12, kKXPixelU8, 13);
    // The function ignores the channel, so red, green and blue are equal at each pixel while the
    // level still varies over the image.
    ImagePtr grey = MakeImage(14, 12, 4, kKXPixelU8, [](int x, int y, int) { return (float)((x * 17 + y * 5) % 256); });
    Call masked;
    masked.second = grey.get();
    masked.maskKind = 6;
    Call none = masked;
    none.passes = 0;
    EXPECT_EQ(masked.Bytes(src.get()), none.Bytes(src.get()));
}

TEST(MaskedSelectiveFilter, ProgressReportsItsSteps)
{
    ImagePtr src = ColourNoise(12, 10, kKXPixelU8, 14);
    RecordingProgress progress;
    Call c;
    c.mode = 3;
    c.maskKind = 7;
    c.progress = &progress;
    KXImage dst(12, 10, 4, kKXPixelU8, 0);
    ASSERT_EQ(c.Run(&dst, src.get()), 0);
    ASSERT_FALSE(progress.reports.empty());
    // A fraction of 0 is also looked for below, so it has to come after this first report: the
    // fractions do not simply rise.
    EXPECT_EQ(progress.reports[0], 1.0f / 60.0f);
    // The filter of each colour channel reports its passes within its third.
    for (float f : {0.0f, 1.0f / 6.0f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 5.0f / 6.0f}) {
        bool seen = false;
        for (float r : progress.reports) seen |= std::abs(r - f) < 1e-6f;
        EXPECT_TRUE(seen) << f;
    }
}

TEST(MaskedSelectiveFilter, ErrorsAreReturnedAndFreeEverything)
{
    ImagePtr src = ColourNoise(16, 12, kKXPixelU8, 15);
    for (int mode : {2, 3, 7, 8}) {
        for (int maskKind : {7, 8, 1}) {
            Call c;
            c.mode = mode;
            c.maskKind = maskKind;
            c.combination = 2;
            c.alpha = 1;
            // Kinds such as 4 turn mode 7 into the luminance mode, so mode 7 gets a different kind
            // here to keep its own path under test.
            c.kind = mode == 7 ? 2 : 6;
            KXImage dst(16, 12, 4, kKXPixelU8, 0);
            int failures = 0;
            ForEachAllocationFailure([&] {
                const int r = c.Run(&dst, src.get());
                failures += r != 0;
                return r;
            });
            // Guards against a loop in which no allocation ever failed, which would prove nothing.
            EXPECT_GT(failures, 0) << mode << " " << maskKind;

            // Created after the source and destination, so that the balance covers what the call
            // itself allocates and must free.
            CountingMemHooks hooks;
            // Stops at the third report, so each mode and mask kind in the loops has to report at
            // least three times.
            RecordingProgress abort(3);
            c.progress = &abort;
            EXPECT_EQ(c.Run(&dst, src.get()), kKXErrAborted);
            EXPECT_EQ(hooks.Outstanding(), 0);
        }
    }
    Call c;
    KXImage dst(16, 12, 4, kKXPixelU8, 0);
    EXPECT_EQ(c.Run(&dst, nullptr), kKXErrInput);
    EXPECT_EQ(c.Run(nullptr, src.get()), kKXErrInput);
}

TEST(MaskedSelectiveFilter, BandsDoNotChangeTheResult)
{
    for (int mode : {3, 7}) {
        ExpectSameWith1And8CPUs([&] {
            // The source is rebuilt inside the callback, so each run starts from the same input.
            // It is much larger than the other images here, to leave room for several bands.
            ImagePtr src = ColourNoise(160, 130, kKXPixelU8, 16);
            Call c;
            c.mode = mode;
            c.kind = 2;
            c.maskKind = 5;
            c.amount = 0.6f;
            return c.Bytes(src.get());
        });
    }
}

}  // namespace selective_pipeline_test
