#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "imagelib/core/kxcopy.h"
#include "imagelib/smooth/kxsmoothpyramid.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace smoothpyramid_test
{

namespace {

float& At(const KXImage& img, int x, int y) { return img.RowAs<float>(y)[x]; }

// A smooth ramp with some texture, as a 1-channel float image.
void FillRamp(KXImage& img)
{
    FillImage(img, [](int x, int y, int) { return 0.01f * (float)x + 0.02f * (float)y + 0.1f * (float)((x * 7 + y * 3) % 5); });
}

}  // namespace

TEST(SmoothPyramid, LevelCountsAndSizes)
{
    struct Case {
        int w, h, minimum, count, lastW, lastH;
    } cases[] = {
        {720, 486, 3, 8, 5, 3},  {1920, 1080, 3, 9, 7, 4}, {4, 4, 3, 1, 4, 4}, {3, 3, 3, 1, 3, 3},
        {6, 6, 3, 2, 3, 3},      {1, 1, 3, 1, 2, 2},       {0, 9, 3, 1, 2, 9}, {9, 1, 1, 1, 9, 2},
        {8, 8, 1, 4, 2, 2},      {8, 8, 0, 4, 2, 2},       {8, 8, -7, 4, 2, 2},  // a minimum below 1 counts as 1
    };
    for (const Case& c : cases) {
        KXSmoothPyramid p(c.w, c.h, c.minimum, 1, kKXPixelFloat);
        ASSERT_EQ(p.error, 0);
        EXPECT_EQ(p.levelCount, c.count) << c.w << "x" << c.h << " min " << c.minimum;
        EXPECT_EQ(p.CountLevels(), c.count);
        EXPECT_EQ(p.usableLevelCount, 0);
        EXPECT_EQ(p.width, c.w <= 1 ? 2 : c.w);
        EXPECT_EQ(p.height, c.h <= 1 ? 2 : c.h);
        EXPECT_EQ(p.lastColumn, p.width - 1);
        const KXImage* last = p.levels[c.count - 1];
        EXPECT_EQ(last->width, c.lastW) << c.w << "x" << c.h;
        EXPECT_EQ(last->height, c.lastH) << c.w << "x" << c.h;
        EXPECT_EQ(last->bottomUp, 0);
    }
    // Intermediate sizes of the 720 x 486 pyramid.
    KXSmoothPyramid p(720, 486, 3, 1, kKXPixelFloat);
    const int ws[] = {720, 360, 180, 90, 45, 22, 11, 5}, hs[] = {486, 243, 121, 60, 30, 15, 7, 3};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(p.levels[i]->width, ws[i]);
        EXPECT_EQ(p.levels[i]->height, hs[i]);
    }
}

TEST(SmoothPyramid, FailedLevelLeavesNoLevelAndEveryOperationIdle)
{
    KXImage img(16, 16, 1, kKXPixelFloat, 0);
    FillRamp(img);
    const auto before = ImageBytes(img);
    KXImage map(16, 16, 1, kKXPixelU8, 0), dst(16, 16, 1, kKXPixelFloat, 0);
    FillImage(map, [](int, int, int) { return 200.0f; });
    int runs = 0;
    for (long n = 1; n < 12; ++n) {  // allocation 0 is the level array, which throws
        CountingMemHooks hooks(n);
        {
            KXSmoothPyramid p(16, 16, 3, 1, kKXPixelFloat);
            if (hooks.Failures() == 0) break;
            ++runs;
            EXPECT_EQ(p.error, kKXErrMemory);
            EXPECT_EQ(p.CountLevels(), 0);
            p.Build(&img);  // nothing to build into
            EXPECT_EQ(p.UpdateLevelCount(), 0);
            EXPECT_EQ(p.Sample(1, 1, 0.5f), 0.0f);
            p.SmoothByAmountMap(&img, &map, 1.0f);
            p.AccumulateDetail(&img, 0.5f, 1.0f);
            p.CopyLevel(&dst, 0);
        }
        EXPECT_EQ(hooks.Outstanding(), 0);
    }
    EXPECT_GT(runs, 0);
    EXPECT_EQ(ImageBytes(img), before);
    {
        CountingMemHooks hooks(0);
        EXPECT_THROW(KXSmoothPyramid(16, 16, 3, 1, kKXPixelFloat), KXErr);
        EXPECT_EQ(hooks.Outstanding(), 0);
    }
}

TEST(SmoothPyramid, SampleReadsLevelsByTheirBorderRules)
{
    KXSmoothPyramid p(9, 7, 3, 1, kKXPixelFloat);  // levels 9x7 and 4x3
    ASSERT_EQ(p.levelCount, 2);
    KXImage img(9, 7, 1, kKXPixelFloat, 1);  // bottom-up input is copied by logical rows
    FillRamp(img);
    p.Build(&img);
    EXPECT_EQ(p.Sample(2, 3, 0.0f), 0.0f) << "nothing is usable before UpdateLevelCount";
    ASSERT_EQ(p.UpdateLevelCount(), 2);
    const KXImage& a = *p.levels[0];
    const KXImage& b = *p.levels[1];
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(At(a, x, y), At(img, x, y));

    // At level 0 and integral positions: the level-0 pixel itself. Below 0 and NaN read level 0.
    EXPECT_EQ(p.Sample(4, 2, 0.0f), At(img, 4, 2));
    EXPECT_EQ(p.Sample(4, 2, -3.0f), At(img, 4, 2));
    EXPECT_EQ(p.Sample(4, 2, std::numeric_limits<float>::quiet_NaN()), At(img, 4, 2));
    // At or above the top usable level (1 here): 0, also for huge levels.
    EXPECT_EQ(p.Sample(4, 2, 1.0f), 0.0f);
    EXPECT_EQ(p.Sample(4, 2, 1e30f), 0.0f);
    EXPECT_EQ(p.Sample(4, 2, std::numeric_limits<float>::infinity()), 0.0f);

    // Half way: the lower level at x = 0 reads column 0, the upper one column 1; at the last
    // column the lower reads its last column, the upper column width - 2.
    const float half = 0.5f;
    EXPECT_FLOAT_EQ(p.Sample(0, 0, half), 0.5f * At(a, 0, 0) + 0.5f * At(b, 1, 1));
    EXPECT_FLOAT_EQ(p.Sample(8, 6, half), 0.5f * At(a, 8, 6) + 0.5f * At(b, 2, 1));
    // Positions outside the image are clamped on the lower level (NaN reads column 0).
    EXPECT_FLOAT_EQ(p.Sample(-5, 0, half), p.Sample(0, 0, half));
    EXPECT_FLOAT_EQ(p.Sample(50, 6, half), p.Sample(8, 6, half));
    EXPECT_FLOAT_EQ(p.Sample(std::numeric_limits<float>::quiet_NaN(), 0, half), p.Sample(0, 0, half));

    // A one-level pyramid samples 0 everywhere.
    KXSmoothPyramid one(4, 4, 3, 1, kKXPixelFloat);
    KXImage small(4, 4, 1, kKXPixelFloat, 0);
    FillRamp(small);
    one.Build(&small);
    one.UpdateLevelCount();
    EXPECT_EQ(one.Sample(1, 1, 0.0f), 0.0f);
}

TEST(SmoothPyramid, UpperLevelsAreBlurredHalvings)
{
    KXSmoothPyramid p(40, 30, 3, 1, kKXPixelFloat);
    KXImage img(40, 30, 1, kKXPixelFloat, 0);
    FillRamp(img);
    p.Build(&img);
    ASSERT_EQ(p.levelCount, 4);
    for (int i = 0; i + 1 < p.levelCount; ++i) {
        KXImage expect(p.levels[i + 1]->width, p.levels[i + 1]->height, 1, kKXPixelFloat, 0);
        KXImage blurred(p.levels[i]->width, p.levels[i]->height, 1, kKXPixelFloat, 0);
        KXCopyImage(&blurred, p.levels[i]);
        blurred.BlurGaussian(5.0f, 0);
        ResampleFloatBilinear(&expect, &blurred);
        EXPECT_EQ(ImageBytes(expect), ImageBytes(*p.levels[i + 1])) << "level " << i + 1;
    }
    // A smaller input is resampled into level 0; CopyLevel copies in range only.
    KXImage smaller(20, 15, 1, kKXPixelFloat, 0);
    FillRamp(smaller);
    p.Build(&smaller);
    KXImage l0(40, 30, 1, kKXPixelFloat, 0);
    ResampleFloatBilinear(&l0, &smaller);
    EXPECT_EQ(ImageBytes(l0), ImageBytes(*p.levels[0]));
    KXImage out(40, 30, 1, kKXPixelFloat, 0);
    out.FillFloat(-1.0f);
    const auto untouched = ImageBytes(out);
    p.CopyLevel(&out, -1);
    p.CopyLevel(&out, 4);
    EXPECT_EQ(ImageBytes(out), untouched);
    p.CopyLevel(&out, 0);
    EXPECT_EQ(ImageBytes(out), ImageBytes(*p.levels[0]));
}

TEST(ResampleFloatBilinear, EqualSizeCentreMeanAndOnePixelAxes)
{
    KXImage src(5, 4, 1, kKXPixelFloat, 1), same(5, 4, 1, kKXPixelFloat, 0);
    FillNoise(src, 3);
    ResampleFloatBilinear(&same, &src);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(At(same, x, y), At(src, x, y));

    KXImage s2(2, 2, 1, kKXPixelFloat, 0), d3(3, 3, 1, kKXPixelFloat, 0);
    At(s2, 0, 0) = 1.0f;
    At(s2, 1, 0) = 2.0f;
    At(s2, 0, 1) = 3.0f;
    At(s2, 1, 1) = 6.0f;
    ResampleFloatBilinear(&d3, &s2);
    EXPECT_FLOAT_EQ(At(d3, 1, 1), 3.0f);
    EXPECT_EQ(At(d3, 2, 2), 6.0f);
    EXPECT_EQ(At(d3, 0, 2), 3.0f);

    // Axes of one pixel, on either side, read index 0 and nothing beyond the images.
    KXImage one(1, 1, 1, kKXPixelFloat, 0), col(1, 4, 1, kKXPixelFloat, 0), big(3, 3, 1, kKXPixelFloat, 0);
    At(one, 0, 0) = 7.0f;
    ResampleFloatBilinear(&big, &one);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(At(big, x, y), 7.0f);
    FillNoise(big, 9);
    ResampleFloatBilinear(&one, &big);
    EXPECT_EQ(At(one, 0, 0), At(big, 0, 0));
    ResampleFloatBilinear(&col, &big);
    EXPECT_EQ(At(col, 0, 3), At(big, 0, 2));
    ResampleFloatBilinear(&big, &col);
    EXPECT_EQ(At(big, 2, 0), At(col, 0, 0));

    // Other kinds of image are left alone.
    KXImage bytes(3, 3, 1, kKXPixelU8, 0), two(3, 3, 2, kKXPixelFloat, 0);
    const auto before = ImageBytes(big);
    ResampleFloatBilinear(&big, &bytes);
    ResampleFloatBilinear(&big, &two);
    ResampleFloatBilinear(&big, nullptr);
    EXPECT_EQ(ImageBytes(big), before);
}

}  // namespace smoothpyramid_test
