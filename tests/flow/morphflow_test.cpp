/*
 * Checks KXMorphFlow, which turns scattered vectors and curves into a dense two-channel flow
 * through a pyramid of ever smaller levels. The usual order of calls is SetRange, Clear, the Add
 * and Pin calls, Normalize, then Compute; the Dense helper runs it and returns the result as a
 * flat array. Until Normalize runs, the vector images hold sums and the weight images hold counts,
 * and several tests read them in that state. Positions are passed together with the span they are
 * measured in, so spans of width - 1 and height - 1 mean level-0 pixels. Other tests cover failed
 * construction, aborted runs and equal bytes for different CPU counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imagelib/flow/kxmorphflow.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace morphflow_test
{

namespace {

// Lists levels + 1 sizes, because the arrays hold one more entry than the level count. The bar
// sets that extra, coarsest entry apart from the regular levels.
std::string LevelSizes(const KXMorphFlow& m)
{
    std::string s;
    for (int i = 0; i <= m.levels; ++i) {
        s += std::to_string(m.flow[i]->width) + "x" + std::to_string(m.flow[i]->height);
        if (i < m.levels) s += i == m.levels - 1 ? " | " : " ";
    }
    return s;
}

float At(const KXImage* img, int x, int y, int c) { return GetComponent(*img, x, y, c); }

// A flow of the given vectors (x0, y0, x1, y1 in level-0 pixels), computed in splat mode.
struct Vec {
    float x0, y0, x1, y1;
};
// Clear drops what an earlier call added, so one object can serve several calls in a row. The
// result is row by row with x and y interleaved, the layout FlowAt indexes.
std::vector<float> Dense(KXMorphFlow& m, const std::vector<Vec>& vecs, float range = 1.0f, bool splat = true)
{
    m.SetRange(range);
    m.Clear();
    for (const Vec& v : vecs) m.AddVector(v.x0, v.y0, v.x1, v.y1, m.widthM1, m.heightM1);
    m.Normalize();
    KXImage out(m.width, m.height, 2, kKXPixelFloat, 0);
    m.Compute(&out, nullptr, splat);
    std::vector<float> r;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 2; ++c) r.push_back(GetComponent(out, x, y, c));
    return r;
}
float FlowAt(const std::vector<float>& f, int w, int x, int y, int c) { return f[(size_t)(2 * (y * w + x) + c)]; }

}  // namespace

TEST(MorphFlow, LevelSizes)
{
    // The code halves the frame that many times before level 0, so 100x40 with code 3 starts at
    // 12x5. Each level then halves again, rounding down but not below 2. In these cases halving
    // goes on while the longer side exceeds min: 20x15 with min 16 still gets 10x7. The 10x10 case
    // shows that there are two levels even when the first is already small enough.
    struct Case {
        int w, h, code, min;
        int n;
        const char* sizes;
    } cases[] = {
        {960, 540, 0, 2, 10, "960x540 480x270 240x135 120x67 60x33 30x16 15x8 7x4 3x2 2x2 | 2x2"},
        {720, 486, 1, 2, 8, "360x243 180x121 90x60 45x30 22x15 11x7 5x3 2x2 | 2x2"},
        {640, 480, 0, 16, 7, "640x480 320x240 160x120 80x60 40x30 20x15 10x7 | 5x3"},
        {64, 64, 0, 16, 3, "64x64 32x32 16x16 | 8x8"},
        {10, 10, 0, 16, 2, "10x10 5x5 | 2x2"},
        {100, 40, 3, 2, 4, "12x5 6x2 3x2 2x2 | 2x2"},
    };
    for (const Case& c : cases) {
        KXMorphFlow m(0, c.w, c.h, c.code, c.min);
        ASSERT_EQ(m.error, 0);
    m.Clear();
        EXPECT_EQ(m.levels, c.n) << c.w << "x" << c.h;
        EXPECT_EQ(m.startLevel, c.n - 1);
        EXPECT_EQ(LevelSizes(m), c.sizes);
        EXPECT_EQ(m.iterations, 2);
        EXPECT_EQ(m.range, 1.0f);
        for (int i = 0; i <= m.levels; ++i) {
            EXPECT_TRUE(m.flow[i]->channels == 2 && m.vectors[i]->channels == 2 && m.weights[i]->channels == 1 &&
                        m.weightScratch[i]->channels == 1);
            EXPECT_EQ(m.vectors[i]->pixelType, kKXPixelFloat);
        }
    }
}

TEST(MorphFlow, ConstructionFailures)
{
    // Level 0 below 2 pixels: rejected as bad input, stored or thrown.
    for (auto wh : {std::pair<int, int>{1, 50}, {50, 1}, {3, 40}}) {
        // The 3-pixel width is halved by code 1 to a single pixel, so it fails the same limit as
        // the two sizes given directly.
        KXMorphFlow m(0, wh.first, wh.second, wh.first == 3 ? 1 : 0, 2);
        EXPECT_EQ(m.error, kKXErrInput);
        EXPECT_EQ(m.flow, nullptr);
        m.AddVector(0, 0, 1, 1, 1, 1);  // harmless on a failed object
        m.Normalize();
    }
    // The four-argument form has no throw mode in front: these are width, height, code and min,
    // and errors are thrown.
    EXPECT_THROW(KXMorphFlow(1, 50, 0, 2), KXErr);
    // Every allocation failing in turn: stored with throw mode 0, thrown with 1, nothing leaks.
    for (int n = 0; n < 40; ++n) {
        CountingMemHooks hooks(n);
        {
            // The inner block destroys m before Outstanding is read, so memory held by a live
            // object is not counted as a leak. Once n is beyond the allocations the constructor
            // makes, nothing fails and the object is simply valid.
            KXMorphFlow m(0, 40, 30, 0, 2);
            if (hooks.Failures()) {
                EXPECT_EQ(m.error, kKXErrMemory);
                EXPECT_EQ(m.vectors, nullptr);
            }
        }
        EXPECT_EQ(hooks.Outstanding(), 0);
    }
    ForEachAllocationFailure([] { KXMorphFlow m(40, 30, 0, 2); });
}

TEST(MorphFlow, AddVectorPinAndNormalize)
{
    KXMorphFlow m(0, 21, 11, 0, 2);
    ASSERT_EQ(m.error, 0);
    m.Clear();
    // spans of 10 x 5 map onto 20 x 10: positions double
    m.AddVector(3.0f, 2.0f, 4.0f, 2.5f, 10.0f, 5.0f);   // pixel (6, 4), vector (2, 1)
    m.AddVector(3.1f, 2.1f, 3.1f, 4.1f, 10.0f, 5.0f);   // pixel (6, 4), vector (0, 4)
    m.AddVector(-0.7f, 0.0f, 0.0f, 0.0f, 10.0f, 5.0f);  // -1.4 + 0.5 truncates to pixel 0
    m.AddVector(-0.8f, 0.0f, 0.0f, 0.0f, 10.0f, 5.0f);  // -1.6: outside
    m.AddVector(10.3f, 0.0f, 0.0f, 0.0f, 10.0f, 5.0f);  // 20.6 + 0.5: column 21, outside
    m.AddVector(NAN, 1.0f, 0.0f, 0.0f, 10.0f, 5.0f);    // ignored
    m.PinVector(5.0f, 5.0f, 10.0f, 5.0f);               // pixel (10, 10)
    KXImage* v = m.GetVectorImage();
    KXImage* w = m.GetWeightImage();
    // Two vectors fell on this pixel, so the weight is 2 and the image holds their sum, (2, 1) +
    // (0, 4) = (2, 5).
    EXPECT_EQ(At(w, 6, 4, 0), 2.0f);
    EXPECT_NEAR(At(v, 6, 4, 0), 2.0f, 1e-5f);
    EXPECT_NEAR(At(v, 6, 4, 1), 5.0f, 1e-5f);
    EXPECT_EQ(At(w, 0, 0, 0), 1.0f);
    EXPECT_NEAR(At(v, 0, 0, 0), 1.4f, 1e-5f);
    // A pin is a zero vector with weight 1, which sets it apart from a pixel that has no data.
    EXPECT_EQ(At(w, 10, 10, 0), 1.0f);
    EXPECT_EQ(At(v, 10, 10, 0), 0.0f);
    float total = 0;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 21; ++x) total += At(w, x, y, 0);
    // Two at (6, 4), one at (0, 0) and the pin. The three rejected calls add nothing.
    EXPECT_EQ(total, 4.0f);
    // Normalize divides each sum by its weight and sets the weight to 1, so (2, 5) becomes the
    // mean (1, 2.5).
    m.Normalize();
    EXPECT_EQ(At(w, 6, 4, 0), 1.0f);
    EXPECT_NEAR(At(v, 6, 4, 0), 1.0f, 1e-5f);
    EXPECT_NEAR(At(v, 6, 4, 1), 2.5f, 1e-5f);
}

TEST(MorphFlow, AddCurveAlongEveryLevel)
{
    KXMorphFlow m(0, 33, 33, 0, 2);  // levels 33, 16, 8, 4, 2
    ASSERT_EQ(m.error, 0);
    m.Clear();
    // a horizontal start curve moved down by 2 (in span units of 32 = level-0 pixels)
    float x0[] = {4, 28}, y0[] = {8, 8}, x1[] = {4, 28}, y1[] = {10, 10};
    m.AddCurve(2, x0, y0, x1, y1, 32.0f, 32.0f);
    for (int l = 0; l < m.levels; ++l) {
        const KXImage* w = m.weights[l];
        const KXImage* v = m.vectors[l];
        // Positions and vectors shrink alike with the level. Level 1 is 16 wide, so the scale is
        // 15 / 32 and the downward move of 2 becomes 0.9375.
        float scale = (float)(w->width - 1) / 32.0f;
        float count = 0;
        for (int y = 0; y < w->height; ++y)
            for (int x = 0; x < w->width; ++x) {
                float wt = At(w, x, y, 0);
                count += wt;
                if (wt > 0) {
                    // Normalize has not run, so the sum is divided by the weight here.
                    EXPECT_NEAR(At(v, x, y, 1) / wt, 2.0f * scale, 1e-4f) << l;
                }
            }
        // The weights add up to the number of points placed, about one per pixel of curve length
        // and at least two. For the five levels that gives 24, 11, 5, 2 and 2; the last would be 1
        // without the minimum.
        float expect = std::max(2.0f, std::floor(24.0f * scale + 0.5f));
        EXPECT_EQ(count, expect) << "level " << l;
    }
}

TEST(MorphFlow, AddCurveLongerThan2048Points)
{
    KXMorphFlow m(0, 3000, 4, 0, 2);
    ASSERT_EQ(m.error, 0);
    m.Clear();
    std::vector<float> x0(3000), y0(3000, 1.0f), x1(3000), y1(3000, 1.0f);
    for (int k = 0; k < 3000; ++k) x1[k] = (x0[k] = (float)k) + 1.0f;
    // The hooks are set up after m is built, so they see only what AddCurve takes, and all of it
    // must be given back.
    CountingMemHooks hooks;
    m.AddCurve(3000, x0.data(), y0.data(), x1.data(), y1.data(), 2999.0f, 3.0f);
    EXPECT_EQ(hooks.Outstanding(), 0);
    const KXImage* w = m.GetWeightImage();
    for (int x = 0; x < 3000; x += 7) ASSERT_EQ(At(w, x, 1, 0), 1.0f) << x;
    // Column 2500 lies past the first 2048 points, so the vectors there must be as good as those
    // at the start.
    EXPECT_NEAR(At(m.GetVectorImage(), 2500, 1, 0), 1.0f, 1e-3f);
}

TEST(MorphFlow, AddCurveStopsAtFirstPointOutside)
{
    KXMorphFlow m(0, 17, 17, 0, 2);
    ASSERT_EQ(m.error, 0);
    m.Clear();
    // from inside to far outside on the right: the points inside level 0 are added, then the
    // call ends (no coarser level gets anything)
    float x0[] = {10, 30}, y0[] = {5, 5}, x1[] = {10, 30}, y1[] = {6, 6};
    m.AddCurve(2, x0, y0, x1, y1, 16.0f, 16.0f);
    float count0 = 0, count1 = 0;
    for (int x = 0; x < 17; ++x) count0 += At(m.weights[0], x, 5, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) count1 += At(m.weights[1], x, y, 0);
    EXPECT_EQ(count0, 7.0f);  // x = 10..16
    // The curve's start would fit on level 1, at 10 * 7 / 16 = 4.4, so a zero count shows that the
    // call ended and did not merely skip the outside points.
    EXPECT_EQ(count1, 0.0f);
}

TEST(MorphFlow, NoVectorsGiveZeroFlow)
{
    KXMorphFlow m(0, 40, 30, 0, 2);
    ASSERT_EQ(m.error, 0);
    // No pixel has any weight here. The comparison would also fail on NaN, so a division by zero
    // weight cannot pass unnoticed.
    for (float v : Dense(m, {})) ASSERT_EQ(v, 0.0f);
}

TEST(MorphFlow, OneVectorIsMetExactlyAndDecaysSmoothly)
{
    for (bool splat : {true, false}) {
        KXMorphFlow m(0, 40, 30, 0, 2);
        ASSERT_EQ(m.error, 0);
        std::vector<float> f = Dense(m, {{12, 9, 15, 5}}, 1.0f, splat);
        EXPECT_NEAR(FlowAt(f, 40, 12, 9, 0), 3.0f, 1e-5f) << splat;
        EXPECT_NEAR(FlowAt(f, 40, 12, 9, 1), -4.0f, 1e-5f) << splat;
        // along the row away from the vector: the same direction, never growing, no steps
        float prev = FlowAt(f, 40, 12, 9, 0);
        for (int x = 13; x < 40; ++x) {
            float v = FlowAt(f, 40, x, 9, 0);
            // This also keeps the division by v below meaningful.
            EXPECT_GT(v, 0.0f) << x;
            EXPECT_LE(v, prev + 1e-5f) << x;
            // A drop of 0.6 is a fifth of the vector's length along x, so a visible step between
            // neighbouring pixels fails.
            EXPECT_LT(prev - v, 0.6f) << x;
            EXPECT_NEAR(FlowAt(f, 40, x, 9, 1) / v, -4.0f / 3.0f, 0.02f) << x;
            prev = v;
        }
    }
}

TEST(MorphFlow, CoLocatedVectorsGiveTheirMean)
{
    KXMorphFlow m(0, 40, 30, 0, 2);
    ASSERT_EQ(m.error, 0);
    // 20.2 and 9.8 round to pixel (20, 10), so (2, 0) and (4, 2) share it and average to (3, 1).
    // The third vector is far away and must still be met at its own pixel.
    std::vector<float> f = Dense(m, {{20, 10, 22, 10}, {20.2f, 9.8f, 24.2f, 11.8f}, {5, 25, 5, 20}});
    EXPECT_NEAR(FlowAt(f, 40, 20, 10, 0), 3.0f, 1e-5f);
    EXPECT_NEAR(FlowAt(f, 40, 20, 10, 1), 1.0f, 1e-5f);
    EXPECT_NEAR(FlowAt(f, 40, 5, 25, 1), -5.0f, 1e-5f);
}

// The result is affine in the start level's flow, so scaling that flow by the fraction moves
// the result by the same fraction of the way from the fraction-0 result to the fraction-1 one.
TEST(MorphFlow, RangeChoosesStartLevelAndFraction)
{
    KXMorphFlow m(0, 40, 30, 0, 2);  // n = 5
    ASSERT_EQ(m.error, 0);
    const std::vector<Vec> vecs = {{10, 8, 14, 8}, {30, 20, 30, 26}};
    // The expected starts fit 5 + 2 * log2(range), rounded down and held within 0..4. A range of
    // 0.5 gives 3 and 0.25 gives 1, while 0.1 gives about -1.6 and is held at 0. Zero and NaN also
    // end at 0.
    struct Case {
        float range;
        int start;
    } cases[] = {{1.0f, 4}, {3.0f, 4}, {std::sqrt(0.75f), 4}, {std::sqrt(0.5f), 4}, {0.5f, 3}, {0.25f, 1}, {0.1f, 0},
                 {0.0f, 0}, {NAN, 0}};
    for (const Case& c : cases) {
        Dense(m, vecs, c.range);
        EXPECT_EQ(m.startLevel, c.start) << c.range;
    }
    std::vector<float> one = Dense(m, vecs, 1.0f), zero = Dense(m, vecs, std::sqrt(0.5f)),
                       part = Dense(m, vecs, std::sqrt(0.75f));
    // The part above the start level is the fraction: for sqrt(0.75) the position is 5 +
    // log2(0.75) = 4.585, so level 4 counts with 0.585. At sqrt(0.5) it is exactly 4, which makes
    // the fraction 0.
    const float fraction = 1.0f + std::log2(0.75f);
    for (size_t i = 0; i < one.size(); ++i)
        ASSERT_NEAR(part[i] - zero[i], fraction * (one[i] - zero[i]), 1e-4f) << i;
    // a range so small that the start lies below level 0: no flow at all
    for (float v : Dense(m, vecs, 0.1f)) ASSERT_EQ(v, 0.0f);
}

TEST(MorphFlow, ComputeIsRepeatableAndBandInvariant)
{
    auto run = [] {
        KXMorphFlow m(0, 50, 140, 0, 2);
        EXPECT_EQ(m.error, 0);
        m.SetRange(0.8f);
        m.Clear();
        m.AddVector(10, 10, 12, 14, 49, 139);
        m.AddVector(40, 120, 35, 121, 49, 139);
        m.Normalize();
        m.Compute(nullptr, nullptr, true);
        std::vector<uint8_t> a = ImageBytes(*m.flow[0]);
        // The second run starts from the same normalized vectors, so Compute must not use them up
        // or build on its earlier result. Without an output image the flow is read from level 0.
        m.Compute(nullptr, nullptr, true);
        EXPECT_EQ(ImageBytes(*m.flow[0]), a);
        return a;
    };
    ExpectSameWith1And8CPUs(run);
}

TEST(MorphFlow, OutputOfAnotherTypeOrSize)
{
    KXMorphFlow m(0, 2 * 24, 2 * 20, 1, 2);  // level 0 of 24 x 20
    ASSERT_EQ(m.error, 0);
    m.Clear();
    m.AddVector(6, 6, 9, 10, 23, 19);
    m.Normalize();
    KXImage u16(24, 20, 2, kKXPixelU16, 0), small(10, 8, 2, kKXPixelFloat, 0);
    m.Compute(&u16, nullptr, true);
    // Values are stored as plain numbers and not scaled to the 16-bit range, so a vector of 3
    // pixels reads back as 3.
    EXPECT_EQ(GetComponent(u16, 6, 6, 0), 3.0f);
    EXPECT_EQ(GetComponent(u16, 6, 6, 1), 4.0f);
    m.Compute(&small, nullptr, true);  // clipped to the output
    // Clipping keeps pixel positions: (6, 6) of the smaller image is still (6, 6) of level 0, not
    // a resampled point.
    EXPECT_NEAR(GetComponent(small, 6, 6, 1), 4.0f, 1e-5f);
}

TEST(MorphFlow, AbortAndAllocationFailure)
{
    KXMorphFlow m(0, 40, 30, 0, 2);
    ASSERT_EQ(m.error, 0);
    m.Clear();
    m.AddVector(5, 5, 6, 6, 39, 29);
    m.Normalize();
    QNIdleAndProgressClass progress;
    progress.SetInterrupted(true);
    try {
        // The abort is thrown even though m was built with throw mode 0.
        m.Compute(nullptr, &progress, true);
        ADD_FAILURE() << "no abort";
    } catch (KXErr e) {
        EXPECT_EQ(e, kKXErrAborted);
    }
    // The same m is used after the abort and again for each run, so a Compute that ends early must
    // leave it fit for the next call.
    ForEachAllocationFailure([&] { m.Compute(nullptr, nullptr, true); });
}

}  // namespace morphflow_test
