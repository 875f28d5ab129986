// The two-frame motion-difference matte: thresholds, field rows, blurred modes, clean-up and the
// argument and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "imagelib/fields/kxmotionmatte.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace motionmatte_test
{

namespace
{

using Diff = std::array<float, 3>;

std::vector<int> MaskValues(const KXImage& mask)
{
    std::vector<int> v;
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) v.push_back(mask.Row(y)[x]);
    return v;
}

// One row of 3-channel frames: A is `base` everywhere, B adds diffs[x] to pixel x. Returns the
// mode-1 matte without clean-up passes (a single row has no vertical neighbours).
std::vector<int> RowDecisions(int type, float t, float base, const std::vector<Diff>& diffs, float maxValue = 0)
{
    const int w = (int)diffs.size();
    KXImage a(w, 1, 3, type, 0), b(w, 1, 4, type, 1), mask(w, 1, 1, kKXPixelU8, 0);
    if (maxValue > 0) a.maxValue = maxValue;
    FillImage(a, [&](int, int, int) { return base; });
    FillImage(b, [&](int x, int, int c) { return c < 3 ? base + diffs[(size_t)x][(size_t)c] : 99.0f; });
    EXPECT_EQ(KXMotionDifferenceMatte(&mask, &a, &b, 1, t, 1, 0, 0, 0), 0);
    return MaskValues(mask);
}

// Frames of w x h with B differing from A by s / 3 per channel inside the box [x0, x1] x [y0, y1].
struct BoxFrames {
    BoxFrames(int type, int w, int h, float s, int x0, int y0, int x1, int y1)
        : a(w, h, 4, type, 0), b(w, h, 4, type, 0), mask(w, h, 1, kKXPixelU8, 0)
    {
        FillImage(a, [](int, int, int) { return 0.0f; });
        FillImage(b, [&](int x, int y, int c) {
            return c < 3 && x >= x0 && x <= x1 && y >= y0 && y <= y1 ? s / 3.0f : 0.0f;
        });
        FillNoise(mask, 9);
    }
    int Run(int mode, float t, int selector = 1, int erode = 0, int dilate = 0, int feather = 0)
    {
        return KXMotionDifferenceMatte(&mask, &a, &b, mode, t, selector, erode, dilate, feather);
    }
    int At(int x, int y) const { return mask.Row(y)[x]; }
    KXImage a, b, mask;
};

}  // namespace

TEST(MotionDifferenceMatte, PerPixelThresholdIsThreeMTCubedInSinglePrecision)
{
    // 8-bit, t = 0.4: T = 48.96, so S = 49 is marked and S = 48 is not.
    EXPECT_EQ(RowDecisions(kKXPixelU8, 0.4f, 10, {{16, 16, 17}, {16, 16, 16}, {0, 0, 49}, {17, 16, 15}}),
              (std::vector<int>{255, 0, 255, 0}));
    // t = 0 marks every pixel, unchanged ones included; t = 1 only S = 765.
    EXPECT_EQ(RowDecisions(kKXPixelU8, 0.0f, 0, {{0, 0, 0}, {1, 0, 0}}), (std::vector<int>{255, 255}));
    EXPECT_EQ(RowDecisions(kKXPixelU8, 1.0f, 0, {{255, 255, 255}, {255, 255, 254}}), (std::vector<int>{255, 0}));
    // 16-bit, t = 0.4: T = 12582.72.
    EXPECT_EQ(RowDecisions(kKXPixelU16, 0.4f, 100, {{4194, 4194, 4195}, {4194, 4194, 4194}}),
              (std::vector<int>{255, 0}));
    // Float with maximum 1, t = 0.5: T = 0.375 exactly.
    EXPECT_EQ(RowDecisions(kKXPixelFloat, 0.5f, 0.25f, {{0.125f, 0.125f, 0.125f}, {0.125f, 0.125f, 0.1249f}}),
              (std::vector<int>{255, 0}));
    // Mode 1 takes M from A's maximum value: a float frame in 0..255 units.
    EXPECT_EQ(RowDecisions(kKXPixelFloat, 0.4f, 10, {{16, 16, 17}, {16, 16, 16}}, 255.0f), (std::vector<int>{255, 0}));
    EXPECT_FLOAT_EQ(KXMotionThreshold(255.0f, 0.4f), 48.96f);
    EXPECT_EQ(KXMotionThreshold(1.0f, 0.5f), 0.375f);
}

TEST(MotionDifferenceMatte, FieldSelectorPicksTheRows)
{
    struct Case {
        int selector;
        std::vector<int> rows;  // marked rows of a height-6 frame
    };
    const Case cases[] = {{3, {4, 2, 0}}, {2, {5, 3, 1}}, {1, {5, 4, 3, 2, 1, 0}}, {0, {5, 3, 1}}};
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << "type " << type << " selector " << k.selector);
            const float full = type == kKXPixelU8 ? 255 : type == kKXPixelU16 ? 65535 : 1;
            BoxFrames f(type, 3, 6, 3 * full, 0, 0, 2, 5);
            KXImage::Clear(&f.mask);
            auto kernel = type == kKXPixelU8    ? MotionDifferenceRows_U8
                          : type == kKXPixelU16 ? MotionDifferenceRows_U16
                                                : MotionDifferenceRows_F32;
            kernel(&f.mask, &f.a, &f.b, KXMotionThreshold(full, 0.5f), k.selector, 1, 2);
            for (int y = 0; y < 6; ++y) {
                const bool marked = std::find(k.rows.begin(), k.rows.end(), y) != k.rows.end();
                EXPECT_EQ(f.At(0, y), 0) << "column outside the band, row " << y;
                EXPECT_EQ(f.At(1, y), marked ? 255 : 0) << "row " << y;
                EXPECT_EQ(f.At(2, y), marked ? 255 : 0) << "row " << y;
            }
        }
    }
    // Through the matte, the vertical dilation of the clean-up fills rows 3 and 1 in between;
    // row 5 has no neighbour below and stays 0.
    BoxFrames f(kKXPixelU8, 4, 6, 765, 0, 0, 3, 5);
    EXPECT_EQ(f.Run(1, 0.4f, 3), 0);
    for (int y = 0; y < 6; ++y) EXPECT_EQ(f.At(2, y), y == 5 ? 0 : 255) << "row " << y;
}

TEST(MotionDifferenceMatte, BlurredModesJudgeTheBoxMean)
{
    // Float, t = 0.4 (T = 0.192). A single changed pixel with S = 1.5 spreads to 0.06 under the
    // radius-2 box; a 5 x 5 block keeps its full value in the middle.
    {
        BoxFrames single(kKXPixelFloat, 11, 11, 1.5f, 5, 5, 5, 5);
        EXPECT_EQ(single.Run(3, 0.4f), 0);
        EXPECT_EQ(MaskValues(single.mask), std::vector<int>(121, 0));
        BoxFrames block(kKXPixelFloat, 11, 11, 1.5f, 3, 3, 7, 7);
        EXPECT_EQ(block.Run(3, 0.4f), 0);
        EXPECT_EQ(block.At(5, 5), 255);
        EXPECT_EQ(block.At(0, 0), 0);
        EXPECT_EQ(block.At(10, 10), 0);
    }
    // Mode 2 blurs one field: the rows of the other field are 0 and pull the values down to a
    // third. A uniform S = 0.9 against T = 0.375 is marked everywhere in mode 3; in mode 2 only the
    // last row, where the box has one row fewer to divide by (0.45), and the row above it, which
    // the vertical dilation fills.
    {
        BoxFrames f(kKXPixelFloat, 8, 8, 0.9f, 0, 0, 7, 7);
        EXPECT_EQ(f.Run(2, 0.5f, 2), 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) EXPECT_EQ(f.At(x, y), y >= 6 ? 255 : 0) << x << ", " << y;
        EXPECT_EQ(f.Run(3, 0.5f), 0);
        EXPECT_EQ(MaskValues(f.mask), std::vector<int>(64, 255));
        // Selector 1 in mode 2 is every row with the radius-1 box.
        EXPECT_EQ(f.Run(2, 0.5f, 1), 0);
        EXPECT_EQ(MaskValues(f.mask), std::vector<int>(64, 255));
    }
    // Integer sums above the type's maximum keep their full value: 8-bit S = 600 against
    // T = 391.68 (t = 0.8) is marked, as 16-bit sums above 65535 are.
    for (int mode : {2, 3}) {
        BoxFrames f8(kKXPixelU8, 11, 11, 600, 2, 2, 8, 8);
        EXPECT_EQ(f8.Run(mode, 0.8f), 0);
        EXPECT_EQ(f8.At(5, 5), 255) << "mode " << mode;
        EXPECT_EQ(f8.At(0, 10), 0) << "mode " << mode;
        BoxFrames f16(kKXPixelU16, 11, 11, 150000, 2, 2, 8, 8);
        EXPECT_EQ(f16.Run(mode, 0.8f), 0);
        EXPECT_EQ(f16.At(5, 5), 255) << "mode " << mode;
    }
}

TEST(MotionDifferenceMatte, ModesOutsideOneToThree)
{
    for (int mode : {0, 4, 5, 6, -1}) {
        BoxFrames f(kKXPixelU8, 6, 6, 765, 0, 0, 5, 5);
        EXPECT_EQ(f.Run(mode, 0.1f, 1, 0, 3, 3), 0);
        EXPECT_EQ(MaskValues(f.mask), std::vector<int>(36, 0)) << "mode " << mode;
    }
    for (int mode : {7, 8}) {
        BoxFrames f(kKXPixelU8, 6, 6, 765, 0, 0, 5, 5);
        const auto before = MaskValues(f.mask);
        EXPECT_EQ(f.Run(mode, 0.1f), 0);
        EXPECT_EQ(MaskValues(f.mask), before) << "mode " << mode;
    }
}

TEST(MotionDifferenceMatte, CleanUpErodesDilatesAndFeathers)
{
    // A marked 9 x 9 block: the clean-up of the dissolves (2, 2, 2) keeps its middle, grows it and
    // leaves feathered values around it.
    BoxFrames f(kKXPixelU8, 24, 24, 765, 8, 8, 16, 16);
    EXPECT_EQ(f.Run(1, 0.4f, 1, 2, 2, 2), 0);
    EXPECT_EQ(f.At(12, 12), 255);
    EXPECT_EQ(f.At(6, 12), 255);  // two dilations beyond the block
    EXPECT_EQ(f.At(5, 12), 128);
    EXPECT_EQ(f.At(4, 12), 64);
    EXPECT_EQ(f.At(0, 12), 0);
    // An isolated marked pixel is eroded away.
    BoxFrames lone(kKXPixelU8, 12, 12, 765, 6, 6, 6, 6);
    EXPECT_EQ(lone.Run(1, 0.4f, 1, 2, 2, 2), 0);
    EXPECT_EQ(MaskValues(lone.mask), std::vector<int>(144, 0));
}

TEST(MotionDifferenceMatte, UnfitFramesLeaveTheMaskCleared)
{
    auto run = [](int mode, KXImage* mask, const KXImage* a, const KXImage* b) {
        FillNoise(*mask, 3);
        EXPECT_EQ(KXMotionDifferenceMatte(mask, a, b, mode, 0.0f, 1, 0, 1, 1), 0);
        return ImageBytes(*mask);
    };
    KXImage a(7, 5, 4, kKXPixelU8, 0), b(7, 5, 4, kKXPixelU8, 1), mask(7, 5, 1, kKXPixelU8, 0);
    KXImage narrow(6, 5, 4, kKXPixelU8, 0), low(7, 4, 4, kKXPixelU8, 0), two(7, 5, 2, kKXPixelU8, 0),
        b16(7, 5, 4, kKXPixelU16, 0), smallMask(6, 5, 1, kKXPixelU8, 0), mask16(7, 5, 1, kKXPixelU16, 0);
    for (KXImage* img : {&a, &b, &narrow, &low, &two, &b16}) FillNoise(*img, 5);
    const std::vector<uint8_t> cleared(35, 0);
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(run(mode, &mask, &a, &b), std::vector<uint8_t>(35, 255));  // t = 0 marks all
        EXPECT_EQ(run(mode, &mask, &a, &narrow), cleared);
        EXPECT_EQ(run(mode, &mask, &narrow, &a), cleared);
        EXPECT_EQ(run(mode, &mask, &a, &low), cleared);
        EXPECT_EQ(run(mode, &mask, &two, &a), cleared);
        EXPECT_EQ(run(mode, &mask, &a, &two), cleared);
        EXPECT_EQ(run(mode, &mask, &a, &b16), cleared);
        EXPECT_EQ(run(mode, &mask, &a, nullptr), cleared);
        EXPECT_EQ(run(mode, &mask, nullptr, &a), cleared);
        EXPECT_EQ(run(mode, &smallMask, &a, &b), std::vector<uint8_t>(30, 0));
        EXPECT_EQ(run(mode, &mask16, &a, &b), std::vector<uint8_t>(70, 0));
        // 3-channel frames beside 4-channel ones are stepped by their own channel count.
        KXImage three(7, 5, 3, kKXPixelU8, 0);
        FillImage(three, [&](int x, int y, int c) { return GetComponent(a, x, y, c); });
        FillNoise(mask, 4);
        EXPECT_EQ(KXMotionDifferenceMatte(&mask, &three, &a, mode, 0.01f, 1, 0, 0, 0), 0);
        EXPECT_EQ(ImageBytes(mask), cleared);
    }
    EXPECT_EQ(KXMotionDifferenceMatte(nullptr, &a, &b, 1, 0.4f, 1, 2, 2, 2), 0);
}

TEST(MotionDifferenceMatte, FailedDifferenceImageReturnsItsCode)
{
    for (int mode : {2, 3}) {
        for (int type : {kKXPixelU8, kKXPixelFloat}) {
            BoxFrames f(type, 9, 9, 1, 2, 2, 6, 6);
            bool sawCode = false;
            for (long n = 0; n < 20; ++n) {
                CountingMemHooks hooks(n);
                FillNoise(f.mask, 2);
                int r = -1;
                try {
                    r = f.Run(mode, 0.2f, 1, 1, 1, 1);
                } catch (KXErr e) {
                    r = e;  // a scratch of the clean-up
                }
                EXPECT_EQ(hooks.Outstanding(), 0);
                if (hooks.Failures() == 0) break;
                EXPECT_EQ(r, kKXErrMemory);
                if (n == 0) {
                    sawCode = true;
                    EXPECT_EQ(MaskValues(f.mask), std::vector<int>(81, 0));
                }
            }
            EXPECT_TRUE(sawCode);
        }
    }
}

TEST(MotionDifferenceMatte, SameBytesWithOneAndEightCPUs)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        for (int mode : {1, 2, 3})
            ExpectSameWith1And8CPUs([=] {
                KXImage a(150, 132, 4, type, 0), b(150, 132, 3, type, 1), mask(150, 132, 1, kKXPixelU8, 1);
                FillNoise(a, 1);
                FillNoise(b, 2);
                KXMotionDifferenceMatte(&mask, &a, &b, mode, 0.62f, mode == 2 ? 3 : 1, 2, 2, 2);
                return ImageBytes(mask);
            });
}

}  // namespace motionmatte_test
