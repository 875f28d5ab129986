// The three-frame motion matte: the two detectors, the kernels, the modes and their clean-up, and
// the argument and allocation failures.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "imagelib/fields/kxmotionmatte.h"
#include "imagelib/fields/kxthreeframematte.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace threeframematte_test
{

namespace
{

using RGB = std::array<float, 3>;

// Three frames and a mask of w x h, every pixel set from f(x, y) giving (before, middle, after).
struct Frames {
    Frames(int type, int w, int h, int channels = 4)
        : before(w, h, channels, type, 0), middle(w, h, channels, type, 1), after(w, h, channels, type, 0),
          mask(w, h, 1, kKXPixelU8, 0)
    {
        FillImage(before, [](int, int, int) { return 0.0f; });
        FillImage(middle, [](int, int, int) { return 0.0f; });
        FillImage(after, [](int, int, int) { return 0.0f; });
        FillNoise(mask, 7);
    }
    void Set(int x, int y, const RGB& b, const RGB& m, const RGB& a)
    {
        for (int c = 0; c < 3; ++c) {
            SetComponentValue(before, x, y, c, b[(size_t)c]);
            SetComponentValue(middle, x, y, c, m[(size_t)c]);
            SetComponentValue(after, x, y, c, a[(size_t)c]);
        }
    }
    // A block of middle pixels changed by `v` per channel against both neighbours.
    void Flash(int x0, int y0, int x1, int y1, float v)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) Set(x, y, {0, 0, 0}, {v, v, v}, {0, 0, 0});
    }
    int Run(int mode, float t, int detector, int selector = 1, int erode = 0, int dilate = 0, int feather = 0)
    {
        return mask.ThreeFrameMotionMatte(&before, &middle, &after, mode, t, selector, erode, dilate, feather,
                                          detector);
    }
    int At(int x, int y) const { return mask.Row(y)[x]; }
    std::vector<int> Row(int y) const
    {
        std::vector<int> r;
        for (int x = 0; x < mask.width; ++x) r.push_back(At(x, y));
        return r;
    }
    KXImage before, middle, after, mask;
};

}  // namespace

TEST(ThreeFrameMotionMatte, DetectorsMaximumAndMedian)
{
    // Float frames with maximum 1, t = 0.5 (T = 0.375), mode 1, one pixel per case.
    struct Case {
        const char* what;
        RGB b, m, a;
        int maximum, median;
    };
    const Case cases[] = {
        {"middle 0.2 from before, equal to after", {0.5f, 0.5f, 0.5f}, {0.3f, 0.3f, 0.3f}, {0.3f, 0.3f, 0.3f}, 255, 0},
        {"flash in the middle frame", {0.25f, 0.25f, 0.25f}, {0.5f, 0.5f, 0.5f}, {0.25f, 0.25f, 0.25f}, 255, 255},
        {"steady ramp", {0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, {0.7f, 0.8f, 0.9f}, 255, 0},
        {"unchanged", {0.7f, 0.1f, 0.2f}, {0.7f, 0.1f, 0.2f}, {0.7f, 0.1f, 0.2f}, 0, 0},
        // The median goes per channel: channel 0 flashes, channels 1 and 2 ramp.
        {"mixed channels", {0, 0.1f, 0.2f}, {0.4f, 0.2f, 0.3f}, {0, 0.3f, 0.4f}, 255, 255},
        {"just below T", {0, 0, 0}, {0.125f, 0.125f, 0.1249f}, {0, 0, 0}, 0, 0},
        {"exactly T", {0, 0, 0}, {0.125f, 0.125f, 0.125f}, {0, 0, 0}, 255, 255},
    };
    const int n = (int)(sizeof cases / sizeof cases[0]);
    Frames f(kKXPixelFloat, n, 1);
    for (int i = 0; i < n; ++i) f.Set(i, 0, cases[i].b, cases[i].m, cases[i].a);
    std::vector<int> maximum, median;
    for (const Case& k : cases) {
        maximum.push_back(k.maximum);
        median.push_back(k.median);
    }
    EXPECT_EQ(KXMotionThreshold(KXMotionFullValue(&f.before), 0.5f), 0.375f);
    EXPECT_EQ(f.Run(1, 0.5f, kKXDetectMaximum), 0);
    EXPECT_EQ(f.Row(0), maximum);
    EXPECT_EQ(f.Run(1, 0.5f, kKXDetectMedian), 0);
    EXPECT_EQ(f.Row(0), median);
    // Detector 2 computes no distance: nothing is marked.
    EXPECT_EQ(f.Run(1, 0.5f, 2), 0);
    EXPECT_EQ(f.Row(0), std::vector<int>((size_t)n, 0));

    // Integer frames compare against M = 255 or 65535, and their sums above the maximum count in full.
    for (int type : {kKXPixelU8, kKXPixelU16}) {
        const float full = type == kKXPixelU8 ? 255.0f : 65535.0f;
        Frames g(type, 3, 1);
        g.Set(0, 0, {0, 0, 0}, {full, full, full}, {0, 0, 0});              // 3 M against T = 2.3 M
        g.Set(1, 0, {0, 0, 0}, {full, full, full / 2}, {full, full, full});  // max 2.5 M, median 0
        g.Set(2, 0, {0, 0, 0}, {full, full, 0}, {0, 0, 0});                 // 2 M
        for (int mode : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " mode " << mode);
            const float t = 0.9f;  // T = 2.187 M
            EXPECT_EQ(g.Run(mode, t, kKXDetectMaximum), 0);
            if (mode == 1) {
                EXPECT_EQ(g.Row(0), (std::vector<int>{255, 255, 0}));
            }
            EXPECT_EQ(g.Run(1, t, kKXDetectMedian), 0);
            EXPECT_EQ(g.Row(0), (std::vector<int>{255, 0, 0}));
        }
    }
}

TEST(ThreeFrameMotionMatte, MedianOfThreeIsTheMiddleValue)
{
    const int perms[6][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
    for (const auto& p : perms) {
        EXPECT_EQ(Median3_U8((uint8_t)p[0], (uint8_t)p[1], (uint8_t)p[2]), 2);
        EXPECT_EQ(Median3_U16((uint16_t)(p[0] * 1000), (uint16_t)(p[1] * 1000), (uint16_t)(p[2] * 1000)), 2000);
        EXPECT_EQ(Median3_F32(p[0] * 0.5f, p[1] * 0.5f, p[2] * 0.5f), 1.0f);
    }
    EXPECT_EQ(Median3_U8(7, 7, 200), 7);
    EXPECT_EQ(Median3_U16(65535, 0, 65535), 65535);
    EXPECT_EQ(Median3_F32(-1.0f, 5.0f, -1.0f), -1.0f);
}

TEST(ThreeFrameMotionMatte, KernelsWriteTheRowsOfTheField)
{
    struct Case {
        int selector;
        std::vector<int> rows;  // rows of a height-6 frame that are written
    };
    const Case cases[] = {{3, {4, 2, 0}}, {2, {5, 3, 1}}, {1, {5, 4, 3, 2, 1, 0}}, {0, {5, 3, 1}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.selector);
        Frames f(kKXPixelU16, 3, 6, 3);
        f.Flash(0, 0, 2, 5, 1000);
        KXImage temp(3, 6, 1, kKXPixelFloat, 0);
        FillImage(temp, [](int, int, int) { return -1.0f; });
        ThreeFrameDiffMax_U16(&temp, &f.before, &f.middle, &f.after, k.selector);
        KXImage medianTemp(3, 6, 1, kKXPixelFloat, 0);
        FillImage(medianTemp, [](int, int, int) { return -1.0f; });
        ThreeFrameDiffMedian_U16(&medianTemp, &f.before, &f.middle, &f.after, k.selector);
        KXImage::Clear(&f.mask);
        FieldThresholdMask_F32(&f.mask, &temp, k.selector, 3000.0f);
        for (int y = 0; y < 6; ++y) {
            const bool on = std::find(k.rows.begin(), k.rows.end(), y) != k.rows.end();
            EXPECT_EQ(GetComponent(temp, 1, y, 0), on ? 3000.0f : -1.0f) << y;
            EXPECT_EQ(GetComponent(medianTemp, 1, y, 0), on ? 3000.0f : -1.0f) << y;  // the median is 0
            EXPECT_EQ(f.At(1, y), on ? 255 : 0) << y;
        }
    }
    // The threshold kernel of an integer difference image; a temp of another type writes nothing.
    KXImage temp8(4, 1, 1, kKXPixelU8, 0), mask(4, 1, 1, kKXPixelU8, 0);
    FillImage(temp8, [](int x, int, int) { return (float)(99 + x); });
    FieldThresholdMask_U8(&mask, &temp8, 1, 100.5f);
    EXPECT_EQ(ImageBytes(mask), (std::vector<uint8_t>{0, 0, 255, 255}));
    FillImage(mask, [](int, int, int) { return 9.0f; });
    FieldThresholdMask_F32(&mask, &temp8, 1, 0.0f);
    FieldThresholdMask_U16(&mask, &temp8, 1, 0.0f);
    EXPECT_EQ(ImageBytes(mask), (std::vector<uint8_t>{9, 9, 9, 9}));
}

TEST(ThreeFrameMotionMatte, BlurredModesJudgeTheBoxMean)
{
    // Float, t = 0.4 (T = 0.192), a flash of S = 1.5. One pixel spreads to 1.5 / 9 = 0.167 under the
    // radius-1 box (not marked) and to 0.06 under radius 2; a 3 x 3 block keeps 1.5 in the middle
    // under radius 1 but falls to 9 x 1.5 / 25 = 0.54 under radius 2, still marked; the corners of
    // the 3x3 block see 4 / 9 of it under radius 1.
    Frames single(kKXPixelFloat, 11, 11);
    single.Flash(5, 5, 5, 5, 0.5f);
    for (int mode : {2, 3}) {
        EXPECT_EQ(single.Run(mode, 0.4f, kKXDetectMedian), 0);
        EXPECT_EQ(ImageBytes(single.mask), std::vector<uint8_t>(121, 0)) << mode;
    }
    EXPECT_EQ(single.Run(1, 0.4f, kKXDetectMedian), 0);
    EXPECT_EQ(single.At(5, 5), 255);

    Frames block(kKXPixelFloat, 11, 11);
    block.Flash(4, 4, 6, 6, 0.5f);
    EXPECT_EQ(block.Run(2, 0.4f, kKXDetectMaximum), 0);
    EXPECT_EQ(block.At(5, 5), 255);
    EXPECT_EQ(block.At(3, 4), 255);  // 2 x 1.5 / 9 beside the block
    EXPECT_EQ(block.At(3, 2), 0);    // nothing of it within reach
    EXPECT_EQ(block.Run(3, 0.4f, kKXDetectMaximum), 0);
    EXPECT_EQ(block.At(5, 5), 255);
    EXPECT_EQ(block.At(2, 5), 0);

    // The radius-2 member used directly with an already scaled T.
    KXImage temp(11, 11, 1, kKXPixelFloat, 0);
    KXImage::Clear(&block.mask);
    block.mask.ThreeFrameMotionMaskBlur2_F32(&temp, &block.before, &block.middle, &block.after, 3, 0.5f, 1, 1, 0);
    EXPECT_EQ(block.At(5, 5), 255);
    block.mask.ThreeFrameMotionMaskBlur2_F32(&temp, &block.before, &block.middle, &block.after, 3, 0.55f, 1, 1, 0);
    EXPECT_EQ(block.At(5, 5), 0);
    // A temporary that is not a float image of the mask's size, or frames of another type, write nothing.
    KXImage temp8(11, 11, 1, kKXPixelU8, 0);
    FillImage(block.mask, [](int, int, int) { return 3.0f; });
    block.mask.ThreeFrameMotionMaskBlur2_F32(&temp8, &block.before, &block.middle, &block.after, 3, 0.f, 1, 1, 0);
    block.mask.ThreeFrameMotionMaskBlur2_U8(&temp, &block.before, &block.middle, &block.after, 3, 0.f, 1, 1, 0);
    KXThreeFrameMotionMask(&block.mask, &temp8, &block.before, &block.middle, &block.after, 2, 0.f, 1, 1, 0);
    EXPECT_EQ(ImageBytes(block.mask), std::vector<uint8_t>(121, 3));
}

TEST(ThreeFrameMotionMatte, ModesAndCleanUp)
{
    // A marked 9 x 9 block in 24 x 24 frames.
    struct Block : Frames {
        Block() : Frames(kKXPixelU8, 24, 24) { Flash(8, 8, 16, 16, 255); }
    };
    // Mode 4 runs its three fixed growth steps, whatever the dilate and feather counts.
    Block a, b;
    EXPECT_EQ(a.Run(4, 0.4f, kKXDetectMaximum, 1, 0, 0, 0), 0);
    EXPECT_EQ(b.Run(4, 0.4f, kKXDetectMaximum, 1, 0, 5, 5), 0);
    EXPECT_EQ(ImageBytes(a.mask), ImageBytes(b.mask));
    // The radius-1 blur leaves 6 / 9 of the sum at the block's edge (marked at t = 0.8, T = 391.68).
    EXPECT_EQ(a.Run(4, 0.8f, kKXDetectMaximum, 1, 0, 5, 5), 0);
    EXPECT_EQ(a.Row(12)[12], 255);
    EXPECT_EQ(a.Row(12)[8], 255);
    EXPECT_EQ(a.Row(12)[7], 128);
    EXPECT_EQ(a.Row(12)[6], 64);
    EXPECT_EQ(a.Row(12)[5], 32);
    EXPECT_EQ(a.Row(12)[4], 0);
    // Mode 2 with the same counts dilates and feathers instead.
    EXPECT_EQ(b.Run(2, 0.8f, kKXDetectMaximum, 1, 0, 2, 2), 0);
    EXPECT_EQ(b.Row(12)[6], 255);
    EXPECT_EQ(b.Row(12)[5], 128);
    EXPECT_EQ(b.Row(12)[4], 64);
    EXPECT_EQ(b.Row(12)[3], 0);
    // An isolated marked pixel is eroded away.
    for (int mode : {1}) {
        Frames lone(kKXPixelU8, 12, 12);
        lone.Flash(6, 6, 6, 6, 255);
        EXPECT_EQ(lone.Run(mode, 0.4f, kKXDetectMaximum, 1, 1, 0, 0), 0);
        EXPECT_EQ(ImageBytes(lone.mask), std::vector<uint8_t>(144, 0)) << mode;
    }
    // Modes 0, 5, 6 and below 0 only clear; 7 and above leave the mask.
    for (int mode : {-1, 0, 5, 6}) {
        Block f;
        EXPECT_EQ(f.Run(mode, 0.1f, kKXDetectMaximum, 1, 0, 3, 3), 0);
        EXPECT_EQ(ImageBytes(f.mask), std::vector<uint8_t>(576, 0)) << mode;
    }
    for (int mode : {7, 9}) {
        Block f;
        const auto before = ImageBytes(f.mask);
        EXPECT_EQ(f.Run(mode, 0.1f, kKXDetectMaximum), 0);
        EXPECT_EQ(ImageBytes(f.mask), before) << mode;
    }
}

// Clean-up counts a host may pass, up to the largest int, give the bytes of counts just past the
// point where the passes stop changing the mask: dilations stop at the first pass that changes
// nothing, erosions after the ninth pass, feathering after the seventh. Every dilation and
// erosion pass allocates a scratch, so a memory that fails after 200 allocations catches a call
// that runs its passes one by one (on 17 x 17 frames, 2^31 dilations take minutes).
TEST(ThreeFrameMotionMatte, HugeCleanUpCountsGiveTheBytesOfTheirFixpoint)
{
    const int kHuge = std::numeric_limits<int>::max();
    struct Case {
        int mode, erode, dilate, feather;  // the huge counts; their stand-ins below
        int erodeSmall, dilateSmall, featherSmall;
    } cases[] = {
        {3, 0, kHuge, 2, 0, 40, 2},        {1, 0, kHuge, 0, 0, 40, 0},     {2, 1, kHuge, kHuge, 1, 40, 7},
        {4, kHuge, kHuge, kHuge, 9, 0, 0}, {2, kHuge, kHuge, 3, 9, 40, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " erode " << c.erode);
        // Two marked pixels near opposite corners of noise-free frames: the dilations need about
        // a dozen passes to fill the mask.
        Frames want(kKXPixelU8, 17, 17), got(kKXPixelU8, 17, 17);
        for (Frames* f : {&want, &got}) {
            f->Flash(3, 3, 4, 4, 255);
            f->Flash(12, 13, 12, 13, 255);
        }
        ASSERT_EQ(want.Run(c.mode, 0.4f, kKXDetectMaximum, 1, c.erodeSmall, c.dilateSmall, c.featherSmall), 0);
        {
            CountingMemHooks hooks(200);
            int r = -1;
            EXPECT_NO_THROW(r = got.Run(c.mode, 0.4f, kKXDetectMaximum, 1, c.erode, c.dilate, c.feather));
            EXPECT_EQ(r, 0);
            EXPECT_EQ(hooks.Failures(), 0);
        }
        EXPECT_EQ(ImageBytes(got.mask), ImageBytes(want.mask));
    }
    // The two-frame matte runs the same clean-up.
    KXImage a(17, 17, 4, kKXPixelU8, 0), b(17, 17, 4, kKXPixelU8, 0), want(17, 17, 1, kKXPixelU8, 0),
        got(17, 17, 1, kKXPixelU8, 0);
    FillImage(a, [](int, int, int) { return 0.0f; });
    FillImage(b, [](int x, int y, int c) { return c < 3 && x == 5 && y == 9 ? 255.0f : 0.0f; });
    ASSERT_EQ(KXMotionDifferenceMatte(&want, &a, &b, 1, 0.4f, 1, 0, 40, 7), 0);
    {
        CountingMemHooks hooks(200);
        int r = -1;
        EXPECT_NO_THROW(r = KXMotionDifferenceMatte(&got, &a, &b, 1, 0.4f, 1, 0, kHuge, kHuge));
        EXPECT_EQ(r, 0);
    }
    EXPECT_EQ(ImageBytes(got), ImageBytes(want));
}

TEST(ThreeFrameMotionMatte, UnfitFramesLeaveTheMaskCleared)
{
    Frames f(kKXPixelU8, 7, 5);
    FillNoise(f.before, 1);
    FillNoise(f.middle, 2);
    FillNoise(f.after, 3);
    KXImage narrow(6, 5, 4, kKXPixelU8, 0), two(7, 5, 2, kKXPixelU8, 0), f16(7, 5, 4, kKXPixelU16, 0),
        three(7, 5, 3, kKXPixelU8, 0);
    FillImage(three, [&](int x, int y, int c) { return GetComponent(f.middle, x, y, c); });
    for (int mode : {1, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        auto run = [&](const KXImage* b, const KXImage* m, const KXImage* a) {
            FillNoise(f.mask, 4);
            EXPECT_EQ(f.mask.ThreeFrameMotionMatte(b, m, a, mode, 0.0f, 1, 0, 1, 1, kKXDetectMedian), 0);
            return ImageBytes(f.mask);
        };
        const std::vector<uint8_t> cleared(35, 0);
        EXPECT_EQ(run(&f.before, &f.middle, &f.after), std::vector<uint8_t>(35, 255));  // t = 0 marks all
        EXPECT_EQ(run(&narrow, &f.middle, &f.after), cleared);
        EXPECT_EQ(run(&f.before, &narrow, &f.after), cleared);
        EXPECT_EQ(run(&f.before, &f.middle, &two), cleared);
        EXPECT_EQ(run(&f.before, &f16, &f.after), cleared);
        EXPECT_EQ(run(&f16, &f.middle, &f.after), cleared);
        EXPECT_EQ(run(nullptr, &f.middle, &f.after), cleared);
        EXPECT_EQ(run(&f.before, &f.middle, nullptr), cleared);
        // A 3-channel middle frame is stepped by its own channel count: it equals the 4-channel one.
        FillNoise(f.mask, 4);
        EXPECT_EQ(f.mask.ThreeFrameMotionMatte(&f.middle, &three, &f.middle, mode, 0.01f, 1, 0, 0, 0, 0), 0);
        EXPECT_EQ(ImageBytes(f.mask), cleared);
    }
    KXImage mask16(7, 5, 1, kKXPixelU16, 0);
    FillNoise(mask16, 1);
    const auto bytes16 = ImageBytes(mask16);
    EXPECT_EQ(mask16.ThreeFrameMotionMatte(&f.before, &f.middle, &f.after, 7, 0.0f, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(ImageBytes(mask16), bytes16);
    KXImage empty((void*)nullptr, 0, 0, 1, kKXPixelU8, 0);
    EXPECT_EQ(empty.ThreeFrameMotionMatte(&f.before, &f.middle, &f.after, 2, 0.0f, 1, 1, 1, 1, 0), 0);
}

TEST(ThreeFrameMotionMatte, FailedDifferenceImageReturnsItsCodeAndNothingLeaks)
{
    for (int mode : {1, 2, 3, 4}) {
        Frames f(kKXPixelFloat, 9, 9);
        f.Flash(2, 2, 6, 6, 1);
        bool sawCode = mode == 1;  // mode 1 needs no difference image
        for (long n = 0; n < 30; ++n) {
            CountingMemHooks hooks(n);
            FillNoise(f.mask, 2);
            int r = -1;
            try {
                r = f.Run(mode, 0.2f, kKXDetectMaximum, 1, 1, 1, 1);
            } catch (KXErr e) {
                r = e;  // a scratch of the clean-up
            }
            EXPECT_EQ(hooks.Outstanding(), 0);
            if (hooks.Failures() == 0) {
                EXPECT_EQ(r, 0);
                break;
            }
            EXPECT_EQ(r, kKXErrMemory);
            if (n == 0 && mode != 1) {
                sawCode = true;
                EXPECT_EQ(ImageBytes(f.mask), std::vector<uint8_t>(81, 0));
            }
        }
        EXPECT_TRUE(sawCode) << mode;
    }
}

TEST(ThreeFrameMotionMatte, SameBytesWithOneAndEightCPUs)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        for (int detector : {0, 1})
            ExpectSameWith1And8CPUs([=] {
                Frames f(type, 150, 132);
                FillNoise(f.before, 1);
                FillNoise(f.middle, 2);
                FillNoise(f.after, 3);
                f.Run(2, 0.55f, detector, 1, 2, 2, 2);
                return ImageBytes(f.mask);
            });
}

}  // namespace threeframematte_test
