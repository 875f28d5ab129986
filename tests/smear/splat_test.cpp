/*
 * Tests KXSplatNearest, which moves each source pixel with non-zero alpha along its flow vector to
 * one target pixel. Targets are truncated to whole coordinates and held within the image, pixels
 * that meet are averaged, and targets that receive nothing become zero. FillFlow builds the flow
 * from a function of the position, and most tests compare whole pixels with SetPixel's input or
 * with the source. The last two tests cover unfit arguments and failed allocations.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "imagelib/smear/kxsplatnearest.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace splat_test
{

using V = std::vector<float>;

namespace {

// A flow image whose vector at (x, y) is f(x, y).
void FillFlow(KXImage& flow, const std::function<V(int, int)>& f)
{
    // The function runs once per component, so it has to return the same two-element vector each
    // time for a given position.
    FillImage(flow, [&](int x, int y, int c) { return f(x, y)[c]; });
}

V Zero(int, int) { return {0.0f, 0.0f}; }

// Source pixels of every type: colour from the position, alpha 0 where x + y is a multiple of 3.
float SourceValue(int type, int x, int y, int c)
{
    // The colour stays non-zero where alpha is 0, so a splat that ignored alpha would be noticed.
    if (c == 3 && (x + y) % 3 == 0) return 0.0f;
    const float v = (float)(1 + x + 7 * y + 2 * c);
    // The largest value is 1 + 4 + 21 + 6 = 32 in the 5 by 4 image, which fits 8 bits; dividing by
    // 64 keeps float values exact.
    return type == kKXPixelFloat ? v / 64.0f : v;
}

}  // namespace

TEST(SplatNearest, ZeroFlowKeepsPixelsWithAlphaAndClearsTheRest)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        KXImage src(5, 4, 4, type, 1), dst(5, 4, 4, type, 0), flow(5, 4, 2, kKXPixelFloat, 1);
        FillImage(src, [&](int x, int y, int c) { return SourceValue(type, x, y, c); });
        FillFlow(flow, Zero);
        // Noise in the destination shows that pixels without a contribution are really cleared and
        // not just left as they were.
        FillNoise(dst, 2);
        KXSplatNearest(&dst, &src, &flow);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                const bool moved = (x + y) % 3 != 0;
                EXPECT_EQ(Pixel(dst, x, y), moved ? Pixel(src, x, y) : V(4, 0.0f))
                    << "type " << type << " at " << x << "," << y;
            }
    }
}

TEST(SplatNearest, PixelsLandingTogetherGiveTheirTruncatedMean)
{
    struct Case {
        int type;
        float a, b, mean;
    };
    const Case cases[] = {
        {kKXPixelU8, 10, 13, 11},   // 11.5 truncated
        {kKXPixelU16, 1000, 1003, 1001},
        {kKXPixelFloat, 0.25f, 0.5f, 0.375f},
    };
    for (const Case& k : cases) {
        KXImage src(3, 2, 4, k.type, 0), dst(3, 2, 4, k.type, 0), flow(3, 2, 2, kKXPixelFloat, 0);
        // Zero alpha keeps all but the two pixels set below out of the means.
        FillPixels(src, {0, 0, 0, 0});
        SetPixel(src, 0, 0, {k.a, k.a, k.a, k.a});
        SetPixel(src, 1, 1, {k.b, k.b, k.b, k.b});
        // (1, 1) moves by (-0.6, -0.3) and truncates onto (0, 0).
        FillFlow(flow, [](int x, int y) { return x == 1 && y == 1 ? V{-0.6f, -0.3f} : V{0.0f, 0.0f}; });
        KXSplatNearest(&dst, &src, &flow);
        EXPECT_EQ(Pixel(dst, 0, 0), V(4, k.mean)) << "type " << k.type;
        EXPECT_EQ(Pixel(dst, 1, 1), V(4, 0.0f)) << "type " << k.type;
    }
}

TEST(SplatNearest, TargetsBeyondAnEdgeLandOnTheBorder)
{
    struct Case {
        V vector;
        int tx, ty;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // All cases start from (2, 2) in a 5 by 4 image. For example, -2.5 leads to y = -0.5 and ends
    // in row 0, 50 ends in row 3, and a NaN component ends at coordinate 0.
    const Case cases[] = {
        {{100.0f, 0.0f}, 4, 2}, {{-100.0f, 0.0f}, 0, 2}, {{0.0f, 50.0f}, 2, 3},
        {{0.0f, -2.5f}, 2, 0},  {{9.0f, -9.0f}, 4, 0},   {{nan, 0.0f}, 0, 2},
    };
    for (const Case& k : cases) {
        KXImage src(5, 4, 4, kKXPixelU8, 0), dst(5, 4, 4, kKXPixelU8, 0), flow(5, 4, 2, kKXPixelFloat, 0);
        FillPixels(src, {0, 0, 0, 0});
        SetPixel(src, 2, 2, {40, 50, 60, 255});
        FillFlow(flow, [&](int, int) { return k.vector; });
        KXSplatNearest(&dst, &src, &flow);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(Pixel(dst, x, y), x == k.tx && y == k.ty ? (V{40, 50, 60, 255}) : V(4, 0.0f))
                    << k.vector[0] << "," << k.vector[1] << " at " << x << "," << y;
    }
}

TEST(SplatNearest, FlowOfHalfTheSizeHasItsVectorsDoubled)
{
    // A uniform half-size flow (1, 0.5) moves every pixel by (2, 1) image pixels.
    KXImage src(8, 6, 4, kKXPixelU8, 0), dst(8, 6, 4, kKXPixelU8, 0), flow(4, 3, 2, kKXPixelFloat, 0);
    FillImage(src, [](int x, int y, int c) { return c == 3 ? 255.0f : (float)(x + 10 * y + c); });
    FillFlow(flow, [](int, int) { return V{1.0f, 0.5f}; });
    KXSplatNearest(&dst, &src, &flow);
    // The ranges leave out the right column and bottom row, where pixels held at the border pile
    // up: column 7 receives source columns 5, 6 and 7.
    for (int y = 1; y < 5; ++y)
        for (int x = 2; x < 7; ++x) EXPECT_EQ(Pixel(dst, x, y), Pixel(src, x - 2, y - 1)) << x << "," << y;
    // Each pixel moves right and down, so nothing lands in the top left corner.
    EXPECT_EQ(Pixel(dst, 0, 0), V(4, 0.0f));
}

TEST(SplatNearest, LastFlowColumnAndRowWeighOne)
{
    // Only (2, 2) moves; its lookup at the last column and row uses the last flow pixel alone.
    KXImage src(3, 3, 4, kKXPixelFloat, 0), dst(3, 3, 4, kKXPixelFloat, 0), flow(3, 3, 2, kKXPixelFloat, 0);
    FillPixels(src, {0, 0, 0, 0});
    SetPixel(src, 2, 2, {0.5f, 0.25f, 0.125f, 1.0f});
    // Any share of a neighbouring -2 would put the target below 1 and truncate it to 0, so landing
    // on (1, 1) requires the last flow pixel to have the full weight.
    FillFlow(flow, [](int x, int y) { return x == 2 && y == 2 ? V{-1.0f, -1.0f} : V{-2.0f, -2.0f}; });
    KXSplatNearest(&dst, &src, &flow);
    EXPECT_EQ(Pixel(dst, 1, 1), (V{0.5f, 0.25f, 0.125f, 1.0f}));
    EXPECT_EQ(Pixel(dst, 0, 0), V(4, 0.0f));
}

TEST(SplatNearest, UnfitArgumentsLeaveTheDestinationUntouched)
{
    KXImage src(4, 3, 4, kKXPixelU8, 0), flow(4, 3, 2, kKXPixelFloat, 0);
    KXImage dstS8(4, 3, 4, kKXPixelS8, 0), dst(4, 3, 4, kKXPixelU8, 0), dst16(4, 3, 4, kKXPixelU16, 0);
    KXImage dst3(4, 3, 3, kKXPixelU8, 0), dstSmall(4, 2, 4, kKXPixelU8, 0), src3(4, 3, 3, kKXPixelU8, 0);
    KXImage flow1(4, 3, 1, kKXPixelFloat, 0), flowU8(4, 3, 2, kKXPixelU8, 0), flowThin(1, 3, 2, kKXPixelFloat, 0);
    FillNoise(src, 1);
    FillFlow(flow, Zero);
    struct Case {
        KXImage* dst;
        const KXImage* src;
        const KXImage* flow;
    };
    // Besides the null pointers, the cases vary component type, component count and size,
    // including a flow just one pixel wide.
    const Case cases[] = {
        {&dstS8, &src, &flow},   {&dst, nullptr, &flow},  {&dst, &src, nullptr},   {&dst16, &src, &flow},
        {&dst3, &src, &flow},    {&dstSmall, &src, &flow}, {&dst, &src3, &flow},   {&dst, &src, &flow1},
        {&dst, &src, &flowU8},   {&dst, &src, &flowThin},
    };
    for (const Case& k : cases) {
        FillNoise(*k.dst, 9);
        const std::vector<uint8_t> before = ImageBytes(*k.dst);
        KXSplatNearest(k.dst, k.src, k.flow);
        EXPECT_EQ(ImageBytes(*k.dst), before) << "case " << (&k - cases);
    }
    // A null destination has no content to compare; the call just has to return.
    KXSplatNearest(nullptr, &src, &flow);
}

TEST(SplatNearest, FailedAllocationLeavesTheDestinationClearedAndNothingTaken)
{
    KXImage src(6, 5, 4, kKXPixelU16, 0), dst(6, 5, 4, kKXPixelU16, 0), flow(6, 5, 2, kKXPixelFloat, 0);
    FillNoise(src, 5);
    FillFlow(flow, Zero);
    ForEachAllocationFailure([&] {
        // Refilled for each attempt, so that no run starts from a destination already cleared by
        // the one before.
        FillNoise(dst, 6);
        KXSplatNearest(&dst, &src, &flow);
    });
    KXImage zero(6, 5, 4, kKXPixelU16, 0);
    KXImage::Clear(&zero);
    FillNoise(dst, 6);
    {
        // The inner block ends the hooks' lifetime before the comparison below, which allocates
        // memory itself.
        CountingMemHooks hooks(0);
        EXPECT_THROW(KXSplatNearest(&dst, &src, &flow), KXErr);
    }
    // The noise is gone although the call threw, so the destination is cleared before the
    // allocation that fails.
    EXPECT_EQ(ImageBytes(dst), ImageBytes(zero));
}

}  // namespace splat_test
