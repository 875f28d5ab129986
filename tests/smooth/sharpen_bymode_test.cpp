/*
 * Pins down what the in-place sharpening does in each mode: which calls leave the image alone,
 * which allocate, what ends up in the scratch image, and what the outlier and unsharp modes
 * compute. The tests mostly save the image's bytes, run the call and compare, with memory hooks
 * around it where allocations matter. Expected pixels come from a formula, from a Gaussian blur of
 * a copy, or from a run with a fitting scratch.
 */
#include <gtest/gtest.h>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kximage.h"
#include "tests/smooth/smooth_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace sharpen_bymode_test
{

namespace {

ImagePtr Noise(int w, int h, int ch, int type, uint32_t seed)
{
    ImagePtr img(new KXImage(w, h, ch, type, 0));
    FillNoise(*img, seed);
    // Reading the image while filling it is sound because each colour component is rewritten with
    // its own value; only alpha changes, to full.
    if (ch == 4) FillImage(*img, [&](int x, int y, int c) {
        return c == 3 ? (type == kKXPixelFloat ? 1.0f : type == kKXPixelU8 ? 255.0f : 65535.0f)
                      : GetComponent(*img, x, y, c);
    });
    return img;
}

}  // namespace

TEST(SharpenByMode, RefusedImagesAndModeFourAllocateAndChangeNothing)
{
    // The first five rows are layouts the call refuses, by channel count (1, 2, 5) or pixel type
    // (signed 16-bit, double). The last two are accepted layouts in mode 4, which does nothing.
    struct Case {
        int ch, type, mode;
    } cases[] = {
        {1, kKXPixelU8, 1}, {2, kKXPixelFloat, 5}, {5, kKXPixelU8, 1}, {4, kKXPixelS16, 7}, {4, kKXPixelDouble, 0},
        {4, kKXPixelU8, 4}, {3, kKXPixelFloat, 4},
    };
    for (const Case& c : cases) {
        ImagePtr img = Noise(9, 8, c.ch, c.type, 1);
        const std::vector<uint8_t> before = ImageBytes(*img);
        CountingMemHooks hooks;
        // A refusal still returns 0, so a caller cannot tell it from success by the return value.
        EXPECT_EQ(img->SharpenByMode(nullptr, c.mode), 0);
        EXPECT_EQ(hooks.Allocations(), 0) << c.ch << " channels, type " << c.type;
        EXPECT_EQ(ImageBytes(*img), before);
    }
}

TEST(SharpenByMode, ModesZeroAndBelowMakeTheWorkImagesOnly)
{
    for (int mode : {0, -3}) {
        ImagePtr img = Noise(9, 8, 4, kKXPixelU8, 2);
        const std::vector<uint8_t> before = ImageBytes(*img);
        CountingMemHooks hooks;
        EXPECT_EQ(img->SharpenByMode(nullptr, mode), 0);
        // This sets these modes apart from mode 4: the call gets as far as making its work images,
        // then leaves the pixels alone.
        EXPECT_GT(hooks.Allocations(), 0);
        EXPECT_EQ(hooks.Outstanding(), 0);
        EXPECT_EQ(ImageBytes(*img), before);
    }
}

TEST(SharpenByMode, ModeEightCopiesIntoTheScratch)
{
    for (int ch : {3, 4}) {
        ImagePtr img = Noise(9, 8, ch, kKXPixelU16, 3);
        KXImage scratch(9, 8, ch, kKXPixelU16, 0);
        const std::vector<uint8_t> before = ImageBytes(*img);
        EXPECT_EQ(img->SharpenByMode(&scratch, 8), 0);
        EXPECT_EQ(ImageBytes(*img), before);
        // Alpha is copied too, as the comparison takes in all the scratch's bytes.
        EXPECT_EQ(ImageBytes(scratch), before);
    }
}

TEST(SharpenByMode, UnusableScratchIsReplacedAndLeftAlone)
{
    // Another size, format or row order, or the image itself: a private scratch does the work and
    // the caller's keeps its bytes.
    ImagePtr ref = Noise(20, 18, 4, kKXPixelU8, 4);
    KXImage fits(20, 18, 4, kKXPixelU8, 0);
    ImagePtr expected = Clone(*ref);
    // The reference result uses a scratch that fits, so the runs below also show that a private
    // scratch gives the same pixels.
    ASSERT_EQ(expected->SharpenByMode(&fits, 6), 0);

    std::vector<ImagePtr> scratches;
    scratches.emplace_back(new KXImage(19, 18, 4, kKXPixelU8, 0));
    scratches.emplace_back(new KXImage(20, 18, 3, kKXPixelU8, 0));
    scratches.emplace_back(new KXImage(20, 18, 4, kKXPixelFloat, 0));
    // Size and format fit here; only the row order differs.
    scratches.emplace_back(new KXImage(20, 18, 4, kKXPixelU8, 1));
    for (ImagePtr& s : scratches) {
        // Noise makes a stray write visible, which a uniform scratch could hide.
        FillNoise(*s, 5);
        const std::vector<uint8_t> scratchBefore = ImageBytes(*s);
        ImagePtr img = Clone(*ref);
        CountingMemHooks hooks;
        EXPECT_EQ(img->SharpenByMode(s.get(), 6), 0);
        EXPECT_EQ(hooks.Outstanding(), 0);
        EXPECT_EQ(ImageBytes(*img), ImageBytes(*expected));
        EXPECT_EQ(ImageBytes(*s), scratchBefore);
    }
    ImagePtr img = Clone(*ref);
    // If the image served as its own scratch, the filter would overwrite pixels it still has to
    // read.
    EXPECT_EQ(img->SharpenByMode(img.get(), 6), 0);
    EXPECT_EQ(ImageBytes(*img), ImageBytes(*expected));
}

TEST(SharpenByMode, UnsharpModesLeaveAConstantImage)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        for (int ch : {3, 4})
            for (int mode : {5, 6, 7}) {
                const float W = type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f;
                // A flat image equals its own blur, so the detail added is 0 whatever the weight.
                // The blur reaches past the border at this size, so byte equality also demands
                // that edges do not darken.
                ImagePtr img = MakeImage(24, 21, ch, type, [&](int, int, int c) { return (c == 3 ? 1.0f : 0.25f + 0.2f * c) * W; });
                const std::vector<uint8_t> before = ImageBytes(*img);
                EXPECT_EQ(img->SharpenByMode(nullptr, mode), 0);
                EXPECT_EQ(ImageBytes(*img), before) << "type " << type << " channels " << ch << " mode " << mode;
            }
}

TEST(SharpenByMode, UnsharpModesAddTheDetailByTheirWeight)
{
    // Float, opaque: result = unfiltered + w x (unfiltered - blurred) with the mode's radius.
    struct Case {
        // The modes differ only in these two numbers. Where the image is 0.8 and its blur 0.6, a
        // weight of 0.5 gives 0.9 and a weight of 1 gives 1.0.
        int mode;
        float radius, weight;
    } cases[] = {{5, 4.0f, 0.5f}, {6, 8.0f, 0.5f}, {7, 8.0f, 1.0f}};
    for (const Case& c : cases) {
        ImagePtr img = MakeImage(40, 30, 4, kKXPixelFloat, [](int x, int y, int ch) {
            return ch == 3 ? 1.0f : (x > 17 && y > 12 ? 0.8f : 0.2f) + 0.01f * ch;
        });
        // Both copies must be taken before the call, which overwrites the image.
        ImagePtr blurred = Clone(*img);
        blurred->BlurGaussian(c.radius, 0);
        ImagePtr src = Clone(*img);
        EXPECT_EQ(img->SharpenByMode(nullptr, c.mode), 0);
        for (int y = 0; y < 30; y += 3)
            for (int x = 0; x < 40; x += 3)
                for (int ch = 0; ch < 3; ++ch) {
                    const double u = GetComponent(*src, x, y, ch), b = GetComponent(*blurred, x, y, ch);
                    // The expected value is not clamped, so a float result beyond 0..1 has to be
                    // kept as it is.
                    EXPECT_NEAR(GetComponent(*img, x, y, ch), u + c.weight * (u - b), 1e-5)
                        << "mode " << c.mode << " at " << x << "," << y;
                }
    }
}

TEST(SharpenByMode, ModeThreeRemovesLuminanceOutliersOnly)
{
    // Grey pixels: the luminance equals the grey level. 139 differs from the flat 100 by more
    // than 38.25 and is pulled in; 138 does not and stays; nothing else changes.
    for (int ch : {3, 4}) {
        ImagePtr img = MakeImage(9, 9, ch, kKXPixelU8, [](int x, int y, int c) {
            if (c == 3) return 255.0f;
            // The differences are 39 and 38, one on each side of 38.25, which is 0.15 x 255.
            return x == 2 && y == 2 ? 139.0f : x == 6 && y == 5 ? 138.0f : 100.0f;
        });
        ImagePtr before = Clone(*img);
        EXPECT_EQ(img->SharpenByMode(nullptr, 3), 0);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x)
                if (x == 2 && y == 2) {
                    // Luminance 0.2 x 139 + 0.8 x 100 = 107.8, the colour scaled to it.
                    for (int c = 0; c < 3; ++c) EXPECT_NEAR(GetComponent(*img, x, y, c), 107.8f, 1.0f);
                } else {
                    EXPECT_EQ(PixelOf(*img, x, y), PixelOf(*before, x, y)) << x << "," << y;
                }
    }
}

TEST(SharpenByMode, AllocationFailureReturnsOneAndFreesEverything)
{
    for (int mode : {1, 5}) {
        ImagePtr ref = Noise(40, 36, 4, kKXPixelU8, 6);
        ImagePtr img = Clone(*ref);
        // A scratch of the wrong size makes the call allocate its own, which adds one more
        // allocation that can fail.
        KXImage wrongSize(10, 10, 4, kKXPixelU8, 0);
        FillNoise(wrongSize, 7);
        const std::vector<uint8_t> scratchBefore = ImageBytes(wrongSize);
        int failures = 0;
        ForEachAllocationFailure([&] {
            // The call works in place, so the image is restored before each attempt; otherwise a
            // later attempt would start from already sharpened pixels.
            KXCopyImage(img.get(), ref.get());
            const int r = img->SharpenByMode(&wrongSize, mode);
            if (r != 0) ++failures;
            // Checked on each attempt, so the caller's scratch must keep its bytes on failure as
            // well as on success.
            EXPECT_EQ(ImageBytes(wrongSize), scratchBefore);
            return r;
        });
        EXPECT_GT(failures, 0) << "mode " << mode;
    }
}

}  // namespace sharpen_bymode_test
