/*
 * Checks the resampling of a polyline, held as separate x and y arrays, into m points at even
 * distances. ResampleCurve returns 1 for curves that need no further evening out, more than 1
 * where a corner makes the steps uneven, and -1 when the tolerance cannot be reached.
 * ResampleUniform is called directly to see that it writes every slot and reports an early end on
 * stderr. Both ends of the curve must come back exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imagelib/flow/kxcurve.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace curve_test
{

namespace {

struct Curve {
    std::vector<float> x, y;
};

// n must be at least 2, because the parameter t divides by n - 1.
Curve Line(int n, float x0, float y0, float x1, float y1)
{
    Curve c;
    for (int k = 0; k < n; ++k) {
        float t = (float)k / (float)(n - 1);
        c.x.push_back(x0 + t * (x1 - x0));
        c.y.push_back(y0 + t * (y1 - y0));
    }
    return c;
}

// Slots start at -999, which no test curve contains, so a slot left unwritten fails the checks on
// the output.
Curve Resampled(const Curve& in, int m, double tol, int* result)
{
    Curve out;
    out.x.assign((size_t)m, -999.0f);
    out.y.assign((size_t)m, -999.0f);
    *result = ResampleCurve((int)in.x.size(), in.x.data(), in.y.data(), m, out.x.data(), out.y.data(), tol);
    return out;
}

}  // namespace

TEST(CurveResampling, PolylineLength)
{
    float x[] = {0, 3, 3}, y[] = {0, 4, 10};
    // The segments measure 5 (a 3-4-5 triangle) and 6. Fewer than two points have no segment, so
    // the length is 0.
    EXPECT_EQ(PolylineLength(3, x, y), 11.0f);
    EXPECT_EQ(PolylineLength(1, x, y), 0.0f);
    EXPECT_EQ(PolylineLength(0, x, y), 0.0f);
}

TEST(CurveResampling, EvenlySpacedLineIsUnchanged)
{
    Curve in = Line(11, 2.0f, 1.0f, 12.0f, 6.0f);
    int result = 0;
    StderrCapture err;
    // All steps already measure sqrt(1 + 0.25), about 1.118, so the result is 1. The stderr
    // capture has to exist before this call to see what it prints.
    Curve out = Resampled(in, 11, 0.99, &result);
    EXPECT_EQ(result, 1);
    for (int k = 0; k < 11; ++k) {
        EXPECT_NEAR(out.x[k], in.x[k], 1e-4f) << k;
        EXPECT_NEAR(out.y[k], in.y[k], 1e-4f) << k;
    }
    EXPECT_EQ(out.x[10], 12.0f);
    EXPECT_EQ(out.y[10], 6.0f);
    EXPECT_EQ(err.Text(), "");
}

TEST(CurveResampling, TrivialCases)
{
    int result = 0;
    // zero length: m copies of the first point
    Curve dot;
    dot.x = {3, 3, 3};
    dot.y = {4, 4, 4};
    Curve out = Resampled(dot, 5, 0.99, &result);
    EXPECT_EQ(result, 1);
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(out.x[k] == 3.0f && out.y[k] == 4.0f) << k;
    // m = 2: the end points, whatever lies between
    Curve bent;
    bent.x = {0, 10, 10};
    bent.y = {0, 0, 7};
    // Two output points make a single step, so nothing can be uneven and the corner at (10, 0)
    // simply drops out.
    out = Resampled(bent, 2, 0.99, &result);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(out.x[0] == 0 && out.y[0] == 0 && out.x[1] == 10 && out.y[1] == 7);
    // m = 1: the first point
    out = Resampled(bent, 1, 0.99, &result);
    EXPECT_TRUE(result == 1 && out.x[0] == 0 && out.y[0] == 0);
}

TEST(CurveResampling, CornerNeedsPassesAndToleranceAboveOneGivesUp)
{
    Curve corner;
    corner.x = {0, 20, 20};
    corner.y = {0, 0, 20};
    int result = 0;
    // Even spacing along the length is not enough here. With 40 / 7 = 5.71 per step, points 3 and
    // 4 lie 2.86 before and after the corner, and the straight distance between them is only 4.04,
    // a ratio of 0.71 to the other steps.
    Curve out = Resampled(corner, 8, 0.99, &result);
    EXPECT_GT(result, 1);
    float smin = 1e30f, smax = 0;
    for (int k = 1; k < 8; ++k) {
        float s = std::hypot(out.x[k] - out.x[k - 1], out.y[k] - out.y[k - 1]);
        smin = std::min(smin, s);
        smax = std::max(smax, s);
    }
    EXPECT_GE(smin / smax, 0.98f);
    EXPECT_TRUE(out.x[0] == 0 && out.y[0] == 0 && out.x[7] == 20 && out.y[7] == 20);

    // The shortest step divided by the longest is at most 1, so a tolerance of 1.5 cannot be met
    // and the call must end with -1.
    Resampled(corner, 8, 1.5, &result);
    EXPECT_EQ(result, -1);
}

TEST(CurveResampling, CoincidentLastPointsEndQuietly)
{
    Curve c = Line(6, 0.0f, 0.0f, 10.0f, 0.0f);
    // Repeating the end point adds a segment of length zero, which must neither move the last
    // output point nor cause a message.
    c.x.push_back(10.0f);
    c.y.push_back(0.0f);
    int result = 0;
    StderrCapture err;
    Curve out = Resampled(c, 6, 0.99, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out.x[5], 10.0f);
    EXPECT_EQ(err.Text(), "");
}

// Every slot receives a point of the curve even when float error ends the walk early; nothing
// keeps the caller's previous contents, and the early end is reported.
TEST(CurveResampling, EveryOutputSlotIsWritten)
{
    // Far from the origin a float position is coarse, so the walk drifts from the summed length.
    Curve c;
    for (int k = 0; k < 13; ++k) {
        // Floats near 1e6 are 1/16 apart, so x steps of about 0.3 are rounded noticeably.
        c.x.push_back(1e6f + (float)k * 0.3f + (float)((k * 37) % 100) / 700.0f);
        c.y.push_back((float)((k * 53) % 100) / 300.0f);
    }
    int reported = 0;
    for (int m = 3; m < 160; ++m) {
        std::vector<float> ox((size_t)m, NAN), oy((size_t)m, NAN);
        StderrCapture err;
        ResampleUniform(13, c.x.data(), c.y.data(), m, ox.data(), oy.data());
        for (int k = 0; k < m; ++k) ASSERT_FALSE(std::isnan(ox[k]) || std::isnan(oy[k])) << m << " " << k;
        EXPECT_EQ(ox[m - 1], c.x.back());
        EXPECT_EQ(oy[m - 1], c.y.back());
        std::string text = err.Text();
        if (!text.empty()) {
            ++reported;
            EXPECT_EQ(text.rfind("blah2|resample: logic error #", 0), 0u) << text;
        }
    }
    // At least one m must have hit the early end, otherwise the loop would have covered the
    // ordinary path only.
    EXPECT_GT(reported, 0);
}

TEST(CurveResampling, MoreThan2048PointsUseAllocatedScratch)
{
    const int m = 5000;
    Curve corner;
    corner.x = {0, 3000, 3000};
    corner.y = {0, 0, 3000};
    int result = 0;
    {
        CountingMemHooks hooks;
        Curve out = Resampled(corner, m, 0.9, &result);
        EXPECT_GE(result, 1);
        // The vectors in out are still alive here, so this balance is about the scratch memory of
        // the call.
        EXPECT_EQ(hooks.Outstanding(), 0);
        EXPECT_EQ(out.x[m - 1], 3000.0f);
        EXPECT_EQ(out.y[m - 1], 3000.0f);
        // The mean step is 6000 / 4999 = 1.2. The corner lies 2499.5 steps along, so spacing by
        // length alone would leave a step of about 0.85 there, outside the allowed 0.2.
        for (int k = 1; k < m; ++k) ASSERT_NEAR(std::hypot(out.x[k] - out.x[k - 1], out.y[k] - out.y[k - 1]), 6000.0 / (m - 1), 0.2);
    }
    ForEachAllocationFailure([&] {
        std::vector<float> ox(m), oy(m);
        ResampleCurve(3, corner.x.data(), corner.y.data(), m, ox.data(), oy.data(), 0.9);
    });
}

}  // namespace curve_test
