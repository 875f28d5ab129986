/*
 * Checks the edge detector that writes 255 where the normals change quickly from pixel to pixel
 * and 0 elsewhere. A pixel counts when its alpha in the validity image is at least half the
 * maximum. Differences are taken from neighbours that count, and the pixel is marked when the
 * result reaches twice the threshold. EdgeScene holds the three matching images; a test adjusts
 * single alphas, calls Run and reads the edge image back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "imagelib/shading/kxshading.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace edgeimage_test
{

namespace {

using NormalFn = std::function<float(int x, int y, int c)>;

// A normals image, a validity image (opaque unless `alpha` says otherwise) and an edge image.
struct EdgeScene {
    EdgeScene(int w, int h, const NormalFn& n, int validityType = kKXPixelU8)
        : normals(w, h, 3, kKXPixelFloat, 0), validity(w, h, 4, validityType, 1), edge(w, h, 1, kKXPixelU8, 0)
    {
        FillImage(normals, n);
        FillImage(validity, [&](int, int, int) { return validity.maxValue; });
        // The 9 is neither of the two results, so a pixel that the run did not write stands out.
        FillImage(edge, [](int, int, int) { return 9.0f; });
    }
    // The alpha is in units of the validity image's pixel type: up to 255 for 8 bits, up to 1 for
    // float.
    void SetAlpha(int x, int y, float a) { SetComponentValue(validity, x, y, 3, a); }
    float Edge(int x, int y) { return GetComponent(edge, x, y, 0); }
    void Run(float threshold) { CalcEdgeImage(&edge, &normals, &validity, threshold); }
    KXImage normals, validity, edge;
};

// A step of size s in channel 0 between columns 3 and 4.
NormalFn Step(float s)
{
    return [s](int x, int, int c) { return c == 0 ? (x >= 4 ? s : 0.0f) : (c == 2 ? 1.0f : 0.0f); };
}

}  // namespace

TEST(EdgeImage, ConstantNormalsAndThresholdZero)
{
    EdgeScene flat(6, 5, [](int, int, int c) { return c == 2 ? 1.0f : 0.3f; });
    flat.Run(0.01f);
    // One byte for each of the 6 x 5 pixels.
    EXPECT_EQ(ImageBytes(flat.edge), std::vector<uint8_t>(30, 0));
    // Threshold 0: every pixel whose alpha is at least half the maximum is marked.
    flat.SetAlpha(1, 1, 127);
    flat.SetAlpha(2, 1, 128);
    flat.SetAlpha(3, 1, 0);
    // Constant normals give a difference of 0, which reaches 2 x 0 because equality is enough.
    // Validity alone then decides: 127 is below half of 255, 128 is above it.
    flat.Run(0.0f);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool off = y == 1 && (x == 1 || x == 3);
            EXPECT_EQ(flat.Edge(x, y), off ? 0 : 255) << x << "," << y;
        }
}

TEST(EdgeImage, HalfTheMaximumDecidesWhichPixelsCount)
{
    struct Case {
        int type;
        float below, atLeast;
    };
    // Half of 65535 is 32767.5, so the two 16-bit values lie on either side. For float, 0.49999997
    // is the nearest value below 0.5, and 0.5 itself counts.
    for (const Case& k : {Case{kKXPixelU8, 127, 128}, Case{kKXPixelU16, 32767, 32768},
                          Case{kKXPixelFloat, 0.49999997f, 0.5f}}) {
        EdgeScene s(4, 3, [](int, int, int) { return 0.0f; }, k.type);
        s.SetAlpha(1, 1, k.below);
        s.SetAlpha(2, 1, k.atLeast);
        s.Run(0.0f);
        EXPECT_EQ(s.Edge(1, 1), 0) << "type " << k.type;
        EXPECT_EQ(s.Edge(2, 1), 255) << "type " << k.type;
    }
}

TEST(EdgeImage, StepsAreMeasuredWithTheValidNeighbours)
{
    // Central differences beside the step: g = s / 2, marked when that reaches 2 x threshold.
    for (float threshold : {0.2f, 0.21f}) {
        // A step of 0.8 halved is 0.4, which equals 2 x 0.2 exactly in float but stays under 2 x
        // 0.21 = 0.42.
        EdgeScene s(8, 4, Step(0.8f));
        s.Run(threshold);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                // Columns 2 and 5 have equal values on both sides, so the step does not reach
                // them.
                const bool beside = (x == 3 || x == 4) && threshold == 0.2f;
                EXPECT_EQ(s.Edge(x, y), beside ? 255 : 0) << x << "," << y << " threshold " << threshold;
            }
    }
    // With its left neighbour invalid, column 3 takes the one-sided difference s (not halved);
    // with both neighbours invalid, none.
    EdgeScene s(8, 4, Step(0.8f));
    s.SetAlpha(2, 1, 0);
    s.SetAlpha(2, 2, 0);
    s.SetAlpha(4, 2, 0);
    s.Run(0.3f);  // marks g >= 0.6
    // Row 0 has both neighbours, giving 0.4, under 0.6. Row 1 uses the right one alone, giving
    // 0.8, and is marked. Row 2 has neither and gives 0, although the pixel itself is valid.
    EXPECT_EQ(s.Edge(3, 0), 0);
    EXPECT_EQ(s.Edge(3, 1), 255);
    EXPECT_EQ(s.Edge(3, 2), 0);
    // The last column looks only back; row differences work the same way.
    EdgeScene rows(3, 5, [](int, int y, int c) { return c == 1 && y == 4 ? 2.0f : 0.0f; });
    // Row 3 has the central difference 2 / 2 = 1, which just reaches 2 x 0.5. Row 4 is the last
    // and takes the full 2 from the row above; row 2 sees equal rows on both sides.
    rows.Run(0.5f);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(rows.Edge(x, 2), 0);
        EXPECT_EQ(rows.Edge(x, 3), 255);
        EXPECT_EQ(rows.Edge(x, 4), 255);
    }
}

TEST(EdgeImage, BadArgumentsPrintTheLineAndChangeNothing)
{
    KXImage normals(5, 4, 3, kKXPixelFloat, 0), normals4(5, 4, 4, kKXPixelFloat, 0), validity(5, 4, 4, kKXPixelU8, 0);
    KXImage edge(5, 4, 1, kKXPixelU8, 0), edge2(5, 4, 2, kKXPixelU8, 0), edge16(5, 4, 1, kKXPixelU16, 0);
    KXImage small(4, 4, 4, kKXPixelU8, 0), rgb(5, 4, 3, kKXPixelU8, 0), wide(6, 4, 3, kKXPixelFloat, 0);
    // These two sets agree in size and type among themselves, so what is refused is the single
    // column or the single row, which has no neighbour in that direction.
    KXImage thinN(1, 4, 3, kKXPixelFloat, 0), thinE(1, 4, 1, kKXPixelU8, 0), thinV(1, 4, 4, kKXPixelU8, 0);
    KXImage flatN(5, 1, 3, kKXPixelFloat, 0), flatE(5, 1, 1, kKXPixelU8, 0), flatV(5, 1, 4, kKXPixelU8, 0);
    for (KXImage* img : {&normals, &validity, &small, &rgb}) FillNoise(*img, 1);
    struct Case {
        KXImage *e, *n, *v;
    };
    const Case cases[] = {
        {&edge2, &normals, &validity}, {&edge16, &normals, &validity}, {&edge, &normals4, &validity},
        {&edge, &wide, &validity},     {&edge, &normals, &small},      {&edge, &normals, &rgb},
        {&edge, &normals, nullptr},    {&thinE, &thinN, &thinV},       {&flatE, &flatN, &flatV},
    };
    for (const Case& k : cases) {
        // Several cases share an edge image, so it is filled again before each call.
        FillImage(*k.e, [](int, int, int) { return 9.0f; });
        const auto before = ImageBytes(*k.e);
        StderrCapture err;
        CalcEdgeImage(k.e, k.n, k.v, 0.1f);
        EXPECT_EQ(err.Text(), "bad args for CalcEdgeImage\n");
        EXPECT_EQ(ImageBytes(*k.e), before);
    }
    // A validity image of pixel type 3 passes and leaves the edge image cleared.
    KXImage signedValidity(5, 4, 4, kKXPixelS8, 0);
    // Filled with 9 again, so the zeros below must have been written by this call.
    FillImage(edge, [](int, int, int) { return 9.0f; });
    CalcEdgeImage(&edge, &normals, &signedValidity, 0.0f);
    EXPECT_EQ(ImageBytes(edge), std::vector<uint8_t>(20, 0));
}

TEST(EdgeImage, BandsDoNotChangeTheResult)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        ExpectSameWith1And8CPUs([type] {
            // Differences between rows need the rows above and below, which may belong to another
            // band. The result must therefore not depend on where the 130 rows are split.
            EdgeScene s(11, 130, [](int, int, int) { return 0.0f; }, type);
            FillNoise(s.normals, 3);
            FillNoise(s.validity, 4);
            // Set up after the scene, so the count covers the run alone and not the three images.
            CountingMemHooks hooks;
            s.Run(0.2f);
            EXPECT_EQ(hooks.Outstanding(), 0);
            return ImageBytes(s.edge);
        });
}

}  // namespace edgeimage_test
