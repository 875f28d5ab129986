#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imagelib/smear/kxedgestrength.h"
#include "imagelib/warp/lirpedtable.h"
#include "tests/support/fixtures.h"

namespace edge_strength_test
{

namespace
{

const int kTypes[] = {kKXPixelU8, kKXPixelU16, kKXPixelFloat};

// A float image on the 0..255 scale: `left` in columns below `step`, `right` from there on.
void Step(KXImage& img, int step, float left, float right)
{
    FillImage(img, [&](int x, int, int) { return x < step ? left : right; });
}

// Columns of the image that hold a non-zero pixel.
std::vector<int> EdgeColumns(const KXImage& e)
{
    std::vector<int> cols;
    for (int x = 0; x < e.width; ++x) {
        bool any = false;
        for (int y = 0; y < e.height; ++y) any = any || GetComponent(e, x, y, 0) != 0;
        if (any) cols.push_back(x);
    }
    return cols;
}

}  // namespace

TEST(SobelMagnitude, InteriorAndMirroredForms)
{
    KXImage img(5, 4, 2, kKXPixelFloat, 1);
    FillImage(img, [](int x, int, int c) { return c ? 77.0f : (x >= 2 ? 255.0f : 0.0f); });
    const float want = (float)(1020 * 0.17677669529664);
    EXPECT_EQ(SobelMagnitude(&img, 2, 1), want);
    EXPECT_EQ(SobelMagnitude(&img, 1, 2), want);
    EXPECT_NEAR(want, 180.31, 0.01);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(SobelMagnitude<KXBorderMirror>(&img, 1, y), want) << y;
    // Reflection: the left neighbour of column 0 is column 1, the right one of column 4 is 3.
    EXPECT_EQ(SobelMagnitude<KXBorderMirror>(&img, 0, 0), 0.0f);
    EXPECT_EQ(SobelMagnitude<KXBorderMirror>(&img, 4, 3), 0.0f);
    FillImage(img, [](int, int y, int) { return y == 0 ? 100.0f : 0.0f; });
    EXPECT_EQ(SobelMagnitude<KXBorderMirror>(&img, 2, 0), 0.0f);  // rows -1 and 1 are both row 1
    EXPECT_EQ(SobelMagnitude<KXBorderMirror>(&img, 2, 1), (float)(400 * 0.17677669529664));
}

TEST(EdgeStrengthGamma, OnlyTheBrighterSideOfAStep)
{
    for (int type : kTypes) {
        SCOPED_TRACE(type);
        KXImage src(6, 5, 1, kKXPixelFloat, 1), dst(6, 5, 1, type, 0);
        Step(src, 3, 0.0f, 100.0f);
        FillImage(dst, [](int, int, int) { return 9.0f; });
        EdgeStrengthGamma(&dst, &src);
        ASSERT_EQ(EdgeColumns(dst), std::vector<int>{3});
        const float g = gGammaTable.Lookup((float)(400 * 0.17677669529664));
        const float want = type == kKXPixelFloat ? g : std::trunc(g + 0.5f);
        for (int y = 0; y < 5; ++y) EXPECT_EQ(GetComponent(dst, 3, y, 0), want);
        EXPECT_LT(want, 256);  // 16-bit holds the 0..255 scale too
    }
    // The darker side of a step down is no edge either; the brighter side is.
    KXImage src(6, 5, 1, kKXPixelFloat, 0), dst(6, 5, 1, kKXPixelU8, 0);
    Step(src, 3, 100.0f, 0.0f);
    EdgeStrengthGamma(&dst, &src);
    EXPECT_EQ(EdgeColumns(dst), std::vector<int>{2});
    // A horizontal step works through the rows alike.
    FillImage(src, [](int, int y, int) { return y >= 2 ? 60.0f : 0.0f; });
    EdgeStrengthGamma(&dst, &src);
    for (int x = 0; x < 6; ++x) {
        EXPECT_NE(GetComponent(dst, x, 2, 0), 0);
        EXPECT_EQ(GetComponent(dst, x, 1, 0), 0);
        EXPECT_EQ(GetComponent(dst, x, 3, 0), 0);
    }
}

TEST(EdgeStrengthGamma, StepsOfTwentyAndFlatImages)
{
    KXImage src(6, 4, 1, kKXPixelFloat, 0), dst(6, 4, 1, kKXPixelFloat, 0);
    Step(src, 2, 10.0f, 30.0f);
    EdgeStrengthGamma(&dst, &src);
    EXPECT_TRUE(EdgeColumns(dst).empty());
    Step(src, 2, 10.0f, 30.5f);
    EdgeStrengthGamma(&dst, &src);
    EXPECT_EQ(EdgeColumns(dst), std::vector<int>{2});
    FillImage(src, [](int, int, int) { return 90.0f; });
    EdgeStrengthGamma(&dst, &src);
    EXPECT_TRUE(EdgeColumns(dst).empty());
    // A lone bright pixel: itself differs from every neighbour by more than 20, its neighbours
    // see it only as a darker side.
    FillImage(src, [](int x, int y, int) { return x == 3 && y == 2 ? 255.0f : 0.0f; });
    EdgeStrengthGamma(&dst, &src);
    EXPECT_TRUE(EdgeColumns(dst).empty());
}

TEST(EdgeStrengthGamma, ImagesThatDoNotFitGive127)
{
    KXImage f(5, 5, 1, kKXPixelFloat, 0), s16(5, 5, 1, kKXPixelU16, 0), narrow(1, 5, 1, kKXPixelFloat, 0);
    KXImage low(5, 1, 1, kKXPixelFloat, 0);
    Step(f, 2, 0, 100);
    struct Case {
        int channels, type, w, h;
        const KXImage* src;
    } cases[] = {
        {2, kKXPixelU8, 5, 5, &f},       {1, kKXPixelU8, 5, 5, &s16},    {1, kKXPixelFloat, 4, 5, &f},
        {1, kKXPixelU16, 1, 5, &narrow}, {1, kKXPixelFloat, 5, 1, &low}, {1, kKXPixelU8, 5, 5, nullptr},
    };
    for (const Case& c : cases) {
        KXImage dst(c.w, c.h, c.channels, c.type, 0);
        EdgeStrengthGamma(&dst, c.src);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                for (int k = 0; k < c.channels; ++k) ASSERT_EQ(GetComponent(dst, x, y, k), 127);
    }
    // An unsupported destination pixel type that fits is left alone.
    KXImage s8(5, 5, 1, kKXPixelS8, 0);
    FillImage(s8, [](int, int, int) { return 3.0f; });
    EdgeStrengthGamma(&s8, &f);
    EXPECT_EQ(GetComponent(s8, 2, 2, 0), 3);
}

TEST(EdgeStrengthGamma, OutOfRangeMagnitudes)
{
    // Magnitudes beyond the table's range take its last entry; a NaN magnitude stores 0 in an
    // integer image.
    KXImage src(6, 4, 1, kKXPixelFloat, 0), dst(6, 4, 1, kKXPixelU8, 0);
    Step(src, 3, 0.0f, 5000.0f);
    EdgeStrengthGamma(&dst, &src);
    EXPECT_EQ(GetComponent(dst, 3, 1, 0), 255);
    // (3, 1) stays an edge pixel while its vertical sum meets infinity minus infinity.
    SetComponentValue(src, 4, 0, 0, std::numeric_limits<float>::infinity());
    SetComponentValue(src, 4, 2, 0, std::numeric_limits<float>::infinity());
    EdgeStrengthGamma(&dst, &src);
    EXPECT_EQ(GetComponent(dst, 3, 1, 0), 0);
    KXImage fdst(6, 4, 1, kKXPixelFloat, 0);
    EdgeStrengthGamma(&fdst, &src);
    EXPECT_TRUE(std::isnan(GetComponent(fdst, 3, 1, 0)));
}

}  // namespace edge_strength_test
