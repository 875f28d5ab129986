#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "imagelib/core/kxcopy.h"
#include "imagelib/filter/flow_motion_blur.h"
#include "imagelib/forward/kxwarpforward.h"
#include "imagelib/smear/kxflowaccumblur.h"
#include "imagelib/warp/kxwarpinverse.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace flowaccumblur_test
{

using V = std::vector<float>;
using Bytes = std::vector<uint8_t>;

namespace {

// The arguments of KXFlowAccumulateBlur after the images, with the defaults of these tests.
struct Args {
    int method = 1;
    float amount = 1.0f;
    float step = 1.0f;
    int level = 1;
    unsigned char edge = 0;
    int writeRule = 0, gridStep = 1, columnDirection = 1, rowDirection = 1, traversal = 1, bilinear = 0;
    unsigned char bigRender = 0;
    int filterMode = 1;
    float sharpen = 4.0f;
    QNIdleAndProgressClass* progress = nullptr;
};

int Blur(KXImage& d, KXImage& s, KXImage& f, const Args& a)
{
    return KXFlowAccumulateBlur(&d, &s, &f, a.method, a.amount, a.step, a.level, a.edge, a.writeRule, a.gridStep,
                                a.columnDirection, a.rowDirection, a.traversal, a.bilinear, a.bigRender,
                                a.filterMode, a.sharpen, a.progress);
}

Args With(int method, float amount, int level = 1)
{
    Args a;
    a.method = method;
    a.amount = amount;
    a.level = level;
    return a;
}

// An opaque picture whose colour changes along x and y.
void FillPicture(KXImage& img)
{
    const float scale = img.pixelType == kKXPixelFloat ? 1.0f / 256.0f : img.pixelType == kKXPixelU16 ? 256.0f : 1.0f;
    FillImage(img, [&](int x, int y, int c) {
        if (c == 3) return img.maxValue;
        return scale * (float)((x * 7 + y * 13 + c * 50) % 250 + 3);
    });
}

void FillFlow(KXImage& flow, const std::function<V(int, int)>& f)
{
    FillImage(flow, [&](int x, int y, int c) { return f(x, y)[c]; });
}

// A flow of eighths between -1 and +1 pixel, so that sub-pixel offsets add up exactly.
void FillEighths(KXImage& flow)
{
    FillFlow(flow, [](int x, int y) {
        return V{(float)((x * 3 + y * 5) % 17 - 8) / 8.0f, (float)((x * 5 + y * 3) % 13 - 6) / 8.0f};
    });
}

// D(x, y) equals S(x - dx, y) for x from dx up to (not including) xEnd, by default the width.
void ExpectShifted(const KXImage& d, const KXImage& s, int dx, int xEnd = -1)
{
    for (int y = 0; y < d.height; ++y)
        for (int x = dx; x < (xEnd < 0 ? d.width : xEnd); ++x) ASSERT_EQ(Pixel(d, x, y), Pixel(s, x - dx, y)) << x << "," << y;
}

void ExpectFlowIs(const KXImage& flow, float u, float v)
{
    for (int y = 0; y < flow.height; ++y)
        for (int x = 0; x < flow.width; ++x) ASSERT_EQ(Pixel(flow, x, y), (V{u, v})) << x << "," << y;
}

// A scene: picture S, a D full of noise, a flow, all w x h; copies on demand.
struct Scene {
    Scene(int type, int w, int h, const std::function<V(int, int)>& flowAt)
        : s(w, h, 4, type, 0), d(w, h, 4, type, 0), f(w, h, 2, kKXPixelFloat, 0)
    {
        FillPicture(s);
        FillNoise(d, 11);
        FillFlow(f, flowAt);
    }
    KXImage s, d, f;
};

std::function<V(int, int)> Uniform(float u, float v)
{
    return [=](int, int) { return V{u, v}; };
}

}  // namespace

TEST(FlowAccumulateBlur, BackwardStepsWarpTheWholeStepsThenTheRemainder)
{
    // Method 2, a = 2.5 along a uniform (2, 0): warps by 1, 1 and 0.5 flow vectors, 5 pixels in
    // all; the flow is left scaled by 0.5.
    Scene sc(kKXPixelU8, 24, 6, Uniform(2.0f, 0.0f));
    KXImage original(24, 6, 4, kKXPixelU8, 0);
    KXCopyImage(&original, &sc.s);
    ASSERT_EQ(Blur(sc.d, sc.s, sc.f, With(2, 2.5f)), 0);
    ExpectShifted(sc.d, original, 5);
    ExpectFlowIs(sc.f, 1.0f, 0.0f);
    // The same backwards.
    Scene back(kKXPixelU8, 24, 6, Uniform(-2.0f, 0.0f));
    ASSERT_EQ(Blur(back.d, back.s, back.f, With(2, -2.5f)), 0);
    ExpectShifted(back.d, original, 5);
}

TEST(FlowAccumulateBlur, SubPixelSamplesOfTheFirstStepAreAveraged)
{
    // Method 2, a = -0.5 at level 2: one warp by +0.5 and four more with the flow offset by
    // (-0.5, 0), (0, 0.5), (0.5, 0), (0, -0.5), weighted 1, 0.5, 0.5, 0.5, 0.5.
    const int w = 20, h = 12;
    KXImage s(w, h, 4, kKXPixelU8, 0), d(w, h, 4, kKXPixelU8, 0), f(w, h, 2, kKXPixelFloat, 0);
    FillNoise(s, 3);
    FillEighths(f);
    const float offsets[5][2] = {{0, 0}, {-0.5f, 0}, {0, 0.5f}, {0.5f, 0}, {0, -0.5f}};
    std::vector<float> acc((size_t)w * h * 4, 0.0f);
    for (int k = 0; k < 5; ++k) {
        KXImage shifted(w, h, 2, kKXPixelFloat, 0), sample(w, h, 4, kKXPixelU8, 0);
        FillFlow(shifted, [&](int x, int y) {
            return V{GetComponent(f, x, y, 0) + offsets[k][0], GetComponent(f, x, y, 1) + offsets[k][1]};
        });
        ASSERT_EQ(KXWarpInverse(&sample, &s, &shifted, 0.5f, 0, nullptr, 1), 1);
        size_t i = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c, ++i) {
                    const float v = GetComponent(sample, x, y, c);
                    acc[i] = k == 0 ? acc[i] + v : 0.5f * v + acc[i];
                }
    }
    KXImage flowBefore(w, h, 2, kKXPixelFloat, 0);
    KXCopyImage(&flowBefore, &f);
    ASSERT_EQ(Blur(d, s, f, With(2, -0.5f, 2)), 0);
    size_t i = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c, ++i)
                ASSERT_EQ(GetComponent(d, x, y, c), std::floor(std::fmin(acc[i] / 3.0f, 255.0f))) << x << "," << y;
    // The flow keeps the offset of the last sample.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(Pixel(f, x, y), (V{GetComponent(flowBefore, x, y, 0), GetComponent(flowBefore, x, y, 1) - 0.5f}));
}

TEST(FlowAccumulateBlur, LevelsAboveThreeActAsTwoAndBelowOneGiveZero)
{
    for (int method : {2, 101}) {
        auto run = [&](int level) {
            Scene sc(kKXPixelU16, 16, 10, [](int x, int y) { return V{0.25f * (float)(x % 5), -0.125f * (float)y}; });
            EXPECT_EQ(Blur(sc.d, sc.s, sc.f, With(method, 0.75f, level)), 0);
            return ImageBytes(sc.d);
        };
        EXPECT_EQ(run(4), run(2)) << "method " << method;
        EXPECT_NE(run(3), run(2)) << "method " << method;
        EXPECT_EQ(run(0), Bytes(16 * 10 * 8, 0)) << "method " << method;
    }
}

TEST(FlowAccumulateBlur, ShortAmountsOfTheForwardAndInvertedSteps)
{
    // Method 1 with a = 0: one forward warp by 0, a copy of S.
    Scene copy(kKXPixelU8, 16, 8, Uniform(1.5f, 0.5f));
    ASSERT_EQ(Blur(copy.d, copy.s, copy.f, With(1, 0.0f)), 0);
    EXPECT_EQ(ImageBytes(copy.d), ImageBytes(copy.s));
    // Method 5 has no short case: a = 0.5 moves a whole step.
    Scene half(kKXPixelU8, 16, 8, Uniform(3.0f, 0.0f)), whole(kKXPixelU8, 16, 8, Uniform(3.0f, 0.0f));
    ASSERT_EQ(Blur(half.d, half.s, half.f, With(5, 0.5f)), 0);
    ASSERT_EQ(Blur(whole.d, whole.s, whole.f, With(5, 1.0f)), 0);
    EXPECT_EQ(ImageBytes(half.d), ImageBytes(whole.d));
    ExpectShifted(half.d, half.s, 3);
}

TEST(FlowAccumulateBlur, BackwardTrailOfWholeStepsAddsOnlyTheFirstImage)
{
    // Method 3, a = 3: the image 3 flow vectors back, smeared by half its flow, is the only one
    // added.
    Scene sc(kKXPixelU8, 20, 10, [](int x, int y) { return V{0.5f + 0.1f * (float)(x % 3), 0.25f * (float)(y % 2)}; });
    KXImage moved(20, 10, 4, kKXPixelU8, 0), expected(20, 10, 4, kKXPixelU8, 0), flow(20, 10, 2, kKXPixelFloat, 0);
    KXCopyImage(&flow, &sc.f);
    KXWarpInverse(&moved, &sc.s, &flow, -3.0f, 0, nullptr, 1);
    KXFlowMotionBlur(&expected, &moved, &flow, 0.5f, 1, 1, nullptr, false);
    ASSERT_EQ(Blur(sc.d, sc.s, sc.f, With(3, 3.0f)), 0);
    EXPECT_EQ(ImageBytes(sc.d), ImageBytes(expected));
}

TEST(FlowAccumulateBlur, ForwardTrailAveragesTheSourceAndItsSteps)
{
    // Method 4, a = 2.5: (S + S1 + 0.4 S2) / 2.4, S1 and S2 one and two forward steps on.
    Scene sc(kKXPixelU8, 20, 8, [](int x, int) { return V{1.0f + 0.25f * (float)(x % 2), 0.5f}; });
    KXImage s1(20, 8, 4, kKXPixelU8, 0), s2(20, 8, 4, kKXPixelU8, 0), original(20, 8, 4, kKXPixelU8, 0);
    KXImage flow(20, 8, 2, kKXPixelFloat, 0);
    KXCopyImage(&original, &sc.s);
    KXCopyImage(&flow, &sc.f);
    ASSERT_EQ(KXWarpForwardFiltered(&s1, &sc.s, &flow, 0, 1, 1.0f, 1, 1, 1, 1, 0, nullptr, nullptr, false, 1, nullptr), 1);
    ASSERT_EQ(KXWarpForwardFiltered(&s2, &s1, &flow, 0, 1, 1.0f, 1, 1, 1, 1, 0, nullptr, nullptr, false, 1, nullptr), 1);
    ASSERT_EQ(Blur(sc.d, sc.s, sc.f, With(4, 2.5f)), 0);
    const float third = 1.0f / 2.5f, sum = 1.0f + 1.0f + third;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 20; ++x)
            for (int c = 0; c < 4; ++c) {
                float acc = GetComponent(original, x, y, c);
                acc = acc + GetComponent(s1, x, y, c);
                acc = third * GetComponent(s2, x, y, c) + acc;
                ASSERT_EQ(GetComponent(sc.d, x, y, c), std::floor(std::fmin(acc / sum, 255.0f))) << x << "," << y;
            }
}

TEST(FlowAccumulateBlur, SplatStepsCarryTheFlowWithTheImage)
{
    // A uniform (3, 0) with a = 2: two splat steps move the image 6 pixels (what leaves the frame
    // piles up in the last column); method 13 leaves the uncovered columns transparent black,
    // method 14 fills them. The flow stays uniform.
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        Scene plain(type, 24, 8, Uniform(3.0f, 0.0f)), filled(type, 24, 8, Uniform(3.0f, 0.0f));
        KXImage original(24, 8, 4, type, 0);
        KXCopyImage(&original, &plain.s);
        ASSERT_EQ(Blur(plain.d, plain.s, plain.f, With(13, 2.0f)), 0);
        ExpectShifted(plain.d, original, 6, 23);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 6; ++x) ASSERT_EQ(Pixel(plain.d, x, y), V(4, 0.0f)) << x << "," << y;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 24; ++x) {
                ASSERT_NEAR(GetComponent(plain.f, x, y, 0), 3.5f, 1e-5f) << x << "," << y;
                ASSERT_NEAR(GetComponent(plain.f, x, y, 1), 0.5f, 1e-5f) << x << "," << y;
            }
        ASSERT_EQ(Blur(filled.d, filled.s, filled.f, With(14, 2.0f)), 0);
        ExpectShifted(filled.d, original, 6, 23);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 6; ++x) ASSERT_EQ(GetComponent(filled.d, x, y, 3), original.maxValue) << x << "," << y;
    }
}

TEST(FlowAccumulateBlur, ForwardStepsWithFlowUpdateKeepAUniformFlow)
{
    Scene sc(kKXPixelU8, 24, 8, Uniform(2.0f, 0.0f));
    KXImage original(24, 8, 4, kKXPixelU8, 0);
    KXCopyImage(&original, &sc.s);
    ASSERT_EQ(Blur(sc.d, sc.s, sc.f, With(98, 3.0f)), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 6; x < 24; ++x) ASSERT_EQ(Pixel(sc.d, x, y), Pixel(original, x - 6, y)) << x << "," << y;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 24; ++x) {
            ASSERT_NEAR(GetComponent(sc.f, x, y, 0), 2.0f, 1e-5f) << x << "," << y;
            ASSERT_NEAR(GetComponent(sc.f, x, y, 1), 0.0f, 1e-5f) << x << "," << y;
        }
}

TEST(FlowAccumulateBlur, ModeFormPresets)
{
    // Modes 2 and 3 differ only in forward-warp settings that method 2 does not use.
    auto byMode = [](int mode, bool clear, Bytes* flowOut = nullptr) {
        Scene sc(kKXPixelU8, 18, 10, [](int x, int y) { return V{1.5f + 0.25f * (float)(x % 3), -0.75f + 0.5f * (float)(y % 2)}; });
        EXPECT_EQ(KXFlowAccumulateBlurByMode(&sc.d, &sc.s, &sc.f, 1.75f, mode, nullptr, clear), 0);
        if (flowOut) *flowOut = ImageBytes(sc.f);
        return ImageBytes(sc.d);
    };
    EXPECT_EQ(byMode(2, false), byMode(3, false));
    EXPECT_EQ(byMode(2, true), byMode(3, true));
    EXPECT_NE(byMode(0, false), byMode(1, false));  // grid step 2 against 1 with bilinear sampling
    EXPECT_EQ(byMode(1, false), byMode(7, false));

    // The clear-border flag zeroes the flow's border and clamps the backward warps at the edge:
    // a = 1 is one backward warp by -1 through the zeroed flow with the edge flag set.
    Scene sc(kKXPixelU8, 18, 10, Uniform(4.0f, 1.0f));
    KXImage zeroed(18, 10, 2, kKXPixelFloat, 0), expected(18, 10, 4, kKXPixelU8, 0), unclamped(18, 10, 4, kKXPixelU8, 0);
    FillFlow(zeroed, [](int x, int y) { return x == 0 || y == 0 || x == 17 || y == 9 ? V{0, 0} : V{4.0f, 1.0f}; });
    KXWarpInverse(&expected, &sc.s, &zeroed, -1.0f, 1, nullptr, 1);
    KXWarpInverse(&unclamped, &sc.s, &zeroed, -1.0f, 0, nullptr, 1);
    ASSERT_NE(ImageBytes(expected), ImageBytes(unclamped));
    ASSERT_EQ(KXFlowAccumulateBlurByMode(&sc.d, &sc.s, &sc.f, 1.0f, 2, nullptr, true), 0);
    EXPECT_EQ(ImageBytes(sc.d), ImageBytes(expected));
    EXPECT_EQ(ImageBytes(sc.f), ImageBytes(zeroed));
}

TEST(FlowAccumulateBlur, SharpeningAndMethodsOutsideTheTable)
{
    // Sharpen modes truncate toward zero: 4.0 and 4.9 leave D as the method made it, 5 sharpens.
    auto run = [](int method, float sharpen) {
        Scene sc(kKXPixelU8, 32, 24, Uniform(0.0f, 0.0f));
        FillNoise(sc.s, 5);
        Args a = With(method, 0.0f);
        a.sharpen = sharpen;
        EXPECT_EQ(Blur(sc.d, sc.s, sc.f, a), 0);
        KXImage source(32, 24, 4, kKXPixelU8, 0);
        FillNoise(source, 5);
        return ImageBytes(sc.d) == ImageBytes(source);
    };
    EXPECT_TRUE(run(1, 4.0f));
    EXPECT_TRUE(run(1, 4.9f));
    EXPECT_FALSE(run(1, 5.0f));
    // A method outside the table writes nothing before the sharpening.
    Scene sc(kKXPixelU8, 8, 6, Uniform(1.0f, 0.0f));
    const Bytes before = ImageBytes(sc.d), flowBefore = ImageBytes(sc.f);
    EXPECT_EQ(Blur(sc.d, sc.s, sc.f, With(7, 2.0f)), 0);
    EXPECT_EQ(ImageBytes(sc.d), before);
    EXPECT_EQ(ImageBytes(sc.f), flowBefore);
}

TEST(FlowAccumulateBlur, UnusableStepAmountOrImagesReturnFiveAndWriteNothing)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float amount, step;
    };
    const Case cases[] = {{2.0f, 0.0f}, {2.0f, -1.0f}, {2.0f, nan}, {2.0f, inf}, {nan, 1.0f}, {inf, 1.0f}, {-inf, 1.0f}};
    for (int method : {1, 2, 3, 4, 5, 13, 14, 98, 101})
        for (const Case& k : cases) {
            Scene sc(kKXPixelU8, 8, 6, Uniform(1.0f, 0.0f));
            const Bytes d = ImageBytes(sc.d), s = ImageBytes(sc.s), f = ImageBytes(sc.f);
            Args a = With(method, k.amount);
            a.step = k.step;
            EXPECT_EQ(Blur(sc.d, sc.s, sc.f, a), kKXErrInput) << "method " << method;
            EXPECT_TRUE(ImageBytes(sc.d) == d && ImageBytes(sc.s) == s && ImageBytes(sc.f) == f) << "method " << method;
        }
    Scene sc(kKXPixelU8, 8, 6, Uniform(1.0f, 0.0f));
    const Bytes f = ImageBytes(sc.f);
    EXPECT_EQ(KXFlowAccumulateBlurByMode(&sc.d, &sc.s, &sc.f, nan, 2, nullptr, true), kKXErrInput);
    EXPECT_EQ(ImageBytes(sc.f), f);
    EXPECT_EQ(KXFlowAccumulateBlur(nullptr, &sc.s, &sc.f, 1, 1.0f, 1.0f, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 4.0f, nullptr),
              kKXErrInput);
    EXPECT_EQ(KXFlowAccumulateBlur(&sc.d, &sc.s, nullptr, 2, 1.0f, 1.0f, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 4.0f, nullptr),
              kKXErrInput);
}

// Above 2^24 steps float cannot step an amount to its end (r - s rounds back to r): the stepping
// methods refuse such an amount with nothing written; the single warp of 101 and the methods
// outside the table have no steps to count.
TEST(FlowAccumulateBlur, AmountsOfMoreStepsThanFloatCanCountAreRefused)
{
    for (int method : {1, 2, 3, 4, 5, 13, 14, 98})
        for (float amount : {1e9f, -4.3e8f, 3.4e38f}) {
            Scene sc(kKXPixelU8, 8, 6, Uniform(1.0f, 0.0f));
            const Bytes d = ImageBytes(sc.d), s = ImageBytes(sc.s), f = ImageBytes(sc.f);
            EXPECT_EQ(Blur(sc.d, sc.s, sc.f, With(method, amount)), kKXErrInput) << method << " " << amount;
            EXPECT_TRUE(ImageBytes(sc.d) == d && ImageBytes(sc.s) == s && ImageBytes(sc.f) == f) << method;
        }
    for (int mode : {0, 1, 2, 3}) {
        Scene sc(kKXPixelU8, 8, 6, Uniform(1.0f, 0.0f));
        const Bytes d = ImageBytes(sc.d), f = ImageBytes(sc.f);
        EXPECT_EQ(KXFlowAccumulateBlurByMode(&sc.d, &sc.s, &sc.f, -4.3e8f, mode, nullptr, true), kKXErrInput) << mode;
        EXPECT_TRUE(ImageBytes(sc.d) == d && ImageBytes(sc.f) == f) << mode;
    }
    // The bound itself: 2^24 steps are still stepped, of any step length; one more float is not.
    EXPECT_FALSE(KXFlowAccumulateStepsTooMany(1, 16777216.0f, 1.0f));
    EXPECT_TRUE(KXFlowAccumulateStepsTooMany(1, 16777218.0f, 1.0f));
    EXPECT_FALSE(KXFlowAccumulateStepsTooMany(2, -1.5f * 16777216.0f, 1.5f));
    EXPECT_TRUE(KXFlowAccumulateStepsTooMany(2, 1e9f, 0.5f));
    EXPECT_FALSE(KXFlowAccumulateStepsTooMany(101, 1e9f, 1.0f));
    EXPECT_FALSE(KXFlowAccumulateStepsTooMany(7, 1e9f, 1.0f));
    Scene sc(kKXPixelU8, 8, 6, Uniform(0.0f, 0.0f));
    EXPECT_EQ(Blur(sc.d, sc.s, sc.f, With(101, 1e9f)), 0);
}

// A grid step of the largest int draws the one cell each way the source's longer side draws.
TEST(FlowAccumulateBlur, ForwardStepsOnAGridOfTheLargestInt)
{
    Bytes bytes[2];
    const int steps[2] = {9, INT_MAX};
    for (int k = 0; k < 2; ++k) {
        Scene sc(kKXPixelU8, 9, 7, Uniform(0.5f, 0.25f));
        Args a = With(1, 2.0f);
        a.writeRule = 1;
        a.gridStep = steps[k];
        ASSERT_EQ(Blur(sc.d, sc.s, sc.f, a), 0);
        bytes[k] = ImageBytes(sc.d);
        EXPECT_GT(GetComponent(sc.d, 4, 4, 3), 0.0f) << steps[k];
    }
    EXPECT_EQ(bytes[0], bytes[1]);
}

TEST(FlowAccumulateBlur, FailuresReturnTheirCodeUnsharpened)
{
    // The motion blur of method 3 refuses a flow that is not 2-channel float (and the backward
    // warp before it writes nothing): 5, and D is not sharpened.
    Scene sc(kKXPixelU8, 16, 8, Uniform(1.0f, 0.0f));
    KXImage badFlow(16, 8, 3, kKXPixelFloat, 0);
    FillPixels(badFlow, {1, 0, 0});
    const Bytes noise = ImageBytes(sc.d);
    Args a = With(3, 0.5f);
    a.sharpen = 5.0f;
    {
        StderrCapture quiet;
        EXPECT_EQ(Blur(sc.d, sc.s, badFlow, a), kKXErrInput);
    }
    EXPECT_EQ(ImageBytes(sc.d), noise);

    // The forward warp refuses a level above 4 with its message; the method goes on.
    Scene fw(kKXPixelU8, 16, 8, Uniform(1.0f, 0.0f));
    const Bytes before = ImageBytes(fw.d);
    StderrCapture err;
    EXPECT_EQ(Blur(fw.d, fw.s, fw.f, With(98, 2.0f, 5)), 0);
    EXPECT_NE(err.Text().find("can't warp image, input files not of correct types and sizes\n"), std::string::npos);
    EXPECT_EQ(ImageBytes(fw.d), before);

    // An abort seen by any report returns 6.
    for (int method : {1, 2, 3, 4, 5, 98, 101})
        for (int at : {0, 2, 5}) {
            Scene ab(kKXPixelU8, 16, 8, Uniform(1.0f, 0.5f));
            CountingProgress abort(at);
            Args b = With(method, 2.5f, 3);
            b.progress = &abort;
            EXPECT_EQ(Blur(ab.d, ab.s, ab.f, b), kKXErrAborted) << "method " << method << " at " << at;
        }
}

TEST(FlowAccumulateBlur, FailedAllocationsReturnOneAndKeepNothing)
{
    struct Case {
        int method;
        float amount;
        int level;
    };
    // The sharpening (mode 5 here) fails like the methods do.
    const Case cases[] = {{1, 2.5f, 2}, {2, 2.5f, 3}, {3, 2.5f, 1}, {4, 2.5f, 1}, {5, 1.5f, 1},
                          {13, 2.5f, 1}, {14, 2.5f, 1}, {98, 2.5f, 1}, {101, 1.0f, 2}, {0, 1.0f, 1}};
    for (const Case& k : cases) {
        Scene sc(kKXPixelU8, 12, 8, Uniform(1.0f, 0.5f));
        ForEachAllocationFailure([&] {
            FillPicture(sc.s);
            FillFlow(sc.f, Uniform(1.0f, 0.5f));
            Args a = With(k.method, k.amount, k.level);
            a.sharpen = k.method == 0 ? 5.0f : 4.0f;
            return Blur(sc.d, sc.s, sc.f, a);
        }, 1000);  // the forward warps allocate a few dozen times per call
    }
}

TEST(FlowAccumulateBlur, SameBytesWith1And8CPUs)
{
    KXImage picture(40, 130, 4, kKXPixelU8, 0), flow(40, 130, 2, kKXPixelFloat, 1);
    FillNoise(picture, 9);
    FillFlow(flow, [](int x, int y) { return V{1.5f + 0.05f * (float)(x % 7), 0.75f - 0.03f * (float)(y % 11)}; });
    for (const Args& a : {With(2, 2.5f, 3), With(13, 2.5f)})
        ExpectSameWith1And8CPUs([&] {
            KXImage s(40, 130, 4, kKXPixelU8, 0), d(40, 130, 4, kKXPixelU8, 0), f(40, 130, 2, kKXPixelFloat, 1);
            KXCopyImage(&s, &picture);
            KXCopyImage(&f, &flow);
            EXPECT_EQ(Blur(d, s, f, a), 0);
            Bytes bytes = ImageBytes(d), fb = ImageBytes(f);
            bytes.insert(bytes.end(), fb.begin(), fb.end());
            return bytes;
        });
}

}  // namespace flowaccumblur_test
