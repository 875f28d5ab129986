/*
 * Checks smoothing and detail enhancement driven by a smooth pyramid, mostly by recomputing the
 * expected pixels from the pyramid's own Build, VariableSmoothPass and Sample. A Scene supplies a
 * noise image, an amount map and a pyramid of the same size. The operations work in place, so
 * tests keep a byte snapshot, a copy, or a second image filled from the same noise seed. Direct
 * Sample calls need Build and then UpdateLevelCount first, since without usable levels Sample
 * returns 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imagelib/core/kxcopy.h"
#include "imagelib/smooth/kxsmoothpyramid.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace smoothpyramid_variable_test
{

namespace {

float& At(const KXImage& img, int x, int y) { return img.RowAs<float>(y)[x]; }

// The map is stored bottom-up and the image is not, so the two match only when both are read by
// logical rows.
struct Scene {
    KXImage img{48, 40, 1, kKXPixelFloat, 0};
    KXImage map{48, 40, 1, kKXPixelU8, 1};
    KXSmoothPyramid pyramid{48, 40, 3, 1, kKXPixelFloat};
    Scene()
    {
        FillNoise(img, 5);
        FillImage(map, [](int x, int y, int) { return (float)((x * 5 + y * 11) % 256); });
    }
};

// Squares the map as a fraction of 255, rounding to nearest: 128 gives 64.25 and is stored as 64.
// The ends 0 and 255 map to themselves.
void Square(KXImage& map)
{
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            uint8_t& v = map.Row(y)[x];
            v = (uint8_t)(v * v / 255.0 + 0.5);
        }
}

}  // namespace

TEST(SmoothLevelFactor, OfAnAmount)
{
    // The three values fit 0.8 * sqrt(amount / 128): 64 gives 0.8 * 0.7071 = 0.5657.
    EXPECT_EQ(KXSmoothLevelFactor(0.0f), 0.0f);
    EXPECT_NEAR(KXSmoothLevelFactor(64.0f), 0.565685f, 1e-6);
    EXPECT_NEAR(KXSmoothLevelFactor(128.0f), 0.8f, 1e-7);
}

TEST(VariableSmooth, NothingForNoAmountNoMapAndZeroMap)
{
    Scene s;
    const auto before = ImageBytes(s.img);
    for (float amount : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        s.pyramid.VariableSmooth(&s.img, &s.map, amount);
        EXPECT_EQ(ImageBytes(s.img), before) << amount;
    }
    KXImage empty(0, 40, 1, kKXPixelU8, 0);
    s.pyramid.VariableSmooth(&s.img, &empty, 64.0f);
    EXPECT_EQ(ImageBytes(s.img), before);
    // A map value of 0 selects level 0: those pixels keep their values through every pass.
    FillImage(s.map, [](int x, int, int) { return x < 24 ? 0.0f : 255.0f; });
    // Squaring keeps both 0 and 255, so the two halves hold their values through all three passes.
    s.pyramid.VariableSmooth(&s.img, &s.map, 150.0f);
    bool changedRight = false;
    KXImage fresh(48, 40, 1, kKXPixelFloat, 0);
    FillNoise(fresh, 5);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x) {
            if (x < 24) {
                ASSERT_EQ(At(s.img, x, y), At(fresh, x, y)) << x << "," << y;
            } else if (At(s.img, x, y) != At(fresh, x, y)) {
                changedRight = true;
            }
        }
    EXPECT_TRUE(changedRight);
}

TEST(VariableSmooth, PassesOf64WithTheMapSquaredAfterEach)
{
    // 150 runs passes of 64, 64 and 22, each on a pyramid rebuilt from the image as it stands.
    Scene s, manual;
    s.pyramid.VariableSmooth(&s.img, &s.map, 150.0f);
    KXImage map(48, 40, 1, kKXPixelU8, 0);
    KXCopyImage(&map, &manual.map);
    // The map is squared after a pass, never before the first, so the passes see v, then its
    // square, then the square of that.
    for (float pass : {64.0f, 64.0f, 22.0f}) {
        manual.pyramid.Build(&manual.img);
        manual.pyramid.VariableSmoothPass(&manual.img, &map, pass);
        Square(map);
    }
    EXPECT_EQ(ImageBytes(s.img), ImageBytes(manual.img));
    // The caller's map is not changed.
    EXPECT_EQ(ImageBytes(s.map), ImageBytes(manual.map));

    // One pass reads the level table (v / 255) n k per pixel.
    Scene one;
    KXImage copy(48, 40, 1, kKXPixelFloat, 0);
    KXCopyImage(&copy, &one.img);
    one.pyramid.VariableSmooth(&one.img, &one.map, 30.0f);
    // The image was smoothed in place, so the expected levels must come from the copy taken
    // beforehand.
    one.pyramid.Build(&copy);
    one.pyramid.UpdateLevelCount();
    const float k = KXSmoothLevelFactor(30.0f);
    const int n = one.pyramid.levelCount;
    for (int y = 0; y < 40; y += 7)
        for (int x = 0; x < 48; x += 5) {
            // With 4 levels and k = 0.3873, a map value of 102 gives 0.4 * 4 * 0.3873, about level
            // 0.62. The comparison is exact, so the order of the float operations matters.
            const float level = (float)one.map.Row(y)[x] / 255.0f * (float)n * k;
            EXPECT_EQ(At(one.img, x, y), one.pyramid.Sample((float)x, (float)y, level));
        }
}

TEST(VariableSmooth, WalksOnlyTheSharedPartAndFreesOnFailure)
{
    Scene s;
    KXImage wide(60, 20, 1, kKXPixelU8, 0);
    FillImage(wide, [](int, int, int) { return 255.0f; });
    KXImage fresh(48, 40, 1, kKXPixelFloat, 0);
    FillNoise(fresh, 5);
    s.pyramid.VariableSmooth(&s.img, &wide, 40.0f);
    // The map is wider but only 20 rows high, so row 30 lies outside the shared part and row 10
    // inside it.
    for (int x = 0; x < 48; ++x) EXPECT_EQ(At(s.img, x, 30), At(fresh, x, 30));
    EXPECT_NE(At(s.img, 10, 10), At(fresh, 10, 10));

    s.pyramid.VariableSmooth(&s.img, &s.map, 10.0f);  // the thread pool is up before counting
    // An amount of 100 needs passes of 64 and 36, so the failures also reach the work between
    // passes.
    ForEachAllocationFailure([&] { s.pyramid.VariableSmooth(&s.img, &s.map, 100.0f); });
}

TEST(EnhanceDetail, EightLevelsUpToTheLevelFactor)
{
    // Amount 0 or strength 0 change nothing.
    Scene s;
    const auto before = ImageBytes(s.img);
    s.pyramid.EnhanceDetail(&s.img, 0.0f, 2.0f);
    EXPECT_EQ(ImageBytes(s.img), before);
    s.pyramid.EnhanceDetail(&s.img, 40.0f, 0.0f);
    EXPECT_EQ(ImageBytes(s.img), before);

    // Amount 64 (and anything above) samples levels 0.0707 .. 0.5657.
    for (float amount : {64.0f, 500.0f}) {
        Scene e;
        KXImage copy(48, 40, 1, kKXPixelFloat, 0);
        KXCopyImage(&copy, &e.img);
        e.pyramid.EnhanceDetail(&e.img, amount, 1.5f);
        e.pyramid.Build(&copy);
        e.pyramid.UpdateLevelCount();
        const float a = KXSmoothLevelFactor(64.0f);
        EXPECT_NEAR(0.125f * a, 0.0707f, 1e-4);
        for (int y = 0; y < 40; y += 3)
            for (int x = 0; x < 48; x += 5) {
                const float v = At(copy, x, y);
                float h = 0.0f;
                // Adds 1.5 * (v - sample) for each level, and the eighth taken below makes it a
                // mean. With v = 0.5 and every sample 0.3, h reaches 2.4 and the pixel becomes
                // 0.8.
                for (int i = 1; i <= 8; ++i) h = h - (v - e.pyramid.Sample((float)x, (float)y, (float)i * 0.125f * a)) * -1.5f;
                EXPECT_EQ(At(e.img, x, y), v + h * 0.125f) << x << "," << y;
            }
    }

    // A one-level pyramid samples 0: every pixel is multiplied by 1 + strength.
    KXSmoothPyramid one(4, 4, 3, 1, kKXPixelFloat);
    KXImage small(4, 4, 1, kKXPixelFloat, 0);
    FillImage(small, [](int x, int, int) { return 0.25f * (float)x; });
    // With every sample 0, h sums to 8v and the result is v + v, so 0.5 at x = 2 becomes 1.
    one.EnhanceDetail(&small, 64.0f, 1.0f);
    for (int x = 0; x < 4; ++x) EXPECT_FLOAT_EQ(At(small, x, 2), 0.5f * (float)x);
}

}  // namespace smoothpyramid_variable_test
