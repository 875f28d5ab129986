/*
 * Checks Gradient, the vector normalisers and the window mean on small images whose results can be
 * worked out by hand. The source type decides what Gradient produces: 8-bit sources give unit
 * directions, which integer destinations store as codes around their middle value, and a float
 * source gives plain differences. Destinations are often filled with a marker value first, so that
 * pixels or channels which must stay untouched can be told from computed ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"

namespace gradient_test
{

TEST(Gradient, PairingsAndValues)
{
    KXImage dot(3, 3, 1, kKXPixelU8, 1), dir(3, 3, 2, kKXPixelFloat, 0);
    FillImage(dot, [](int x, int y, int) { return x == 1 && y == 1 ? 255.0f : 0.0f; });
    KXImage::Gradient(&dir, &dot);
    // The vector points towards the brighter side and has length 1, whatever the contrast. At the
    // dot itself the neighbours cancel out and the result is (0, 0), with no division by a zero
    // length.
    EXPECT_EQ(GetComponent(dir, 0, 1, 0), 1);
    EXPECT_EQ(GetComponent(dir, 0, 1, 1), 0);
    EXPECT_EQ(GetComponent(dir, 1, 1, 0), 0);
    EXPECT_EQ(GetComponent(dir, 1, 1, 1), 0);

    // A direction component d is stored as (d + 1) / 2 of the full range, rounded. In 8 bits 0
    // gives 127.5, so 128, 0.6 gives 204 and 0.8 gives 229.5, so 230; in 16 bits 0.8 gives
    // 58981.5, so 58982.
    struct Case {
        const char* name;
        int dstType;
        float (*pixel)(int x, int y);
        int x, y;
        float want0, want1;
    } cases[] = {
        {"flat", kKXPixelU8, [](int, int) { return 7.0f; }, 2, 2, 128, 128},
        {"ramp", kKXPixelU8, [](int x, int) { return 10.0f * x; }, 0, 4, 255, 128},
        {"(0.6, 0.8)", kKXPixelU8, [](int x, int y) { return 3.0f * x + 4.0f * y; }, 2, 2, 204, 230},
        {"(0.6, 0.8) 16-bit", kKXPixelU16, [](int x, int y) { return 3.0f * x + 4.0f * y; }, 2, 2, 52428, 58982},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        KXImage src(5, 5, 3, kKXPixelU8, 0), dst(5, 5, 3, t.dstType, 1);
        FillImage(src, [&](int x, int y, int) { return t.pixel(x, y); });
        // The third channel holds no direction and has to keep this 3.
        FillImage(dst, [](int, int, int) { return 3.0f; });
        KXImage::Gradient(&dst, &src);
        EXPECT_EQ(GetComponent(dst, t.x, t.y, 0), t.want0);
        EXPECT_EQ(GetComponent(dst, t.x, t.y, 1), t.want1);
        EXPECT_EQ(GetComponent(dst, t.x, t.y, 2), 3);
    }

    KXImage ramp(4, 3, 1, kKXPixelFloat, 0), g(4, 3, 2, kKXPixelFloat, 0);
    FillImage(ramp, [](int x, int, int) { return (float)x; });
    KXImage::Gradient(&g, &ramp);
    // These are right minus left neighbour, not halved: 2 inside the ramp. At the borders the
    // missing neighbour is replaced by the pixel itself, which leaves 1.
    const float gx[4] = {1, 2, 2, 1};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(GetComponent(g, x, 1, 0), gx[x]);
        EXPECT_EQ(GetComponent(g, x, 2, 1), 0);
    }
}

TEST(Gradient, RefusalsAndSizes)
{
    KXImage u16(3, 3, 1, kKXPixelU16, 0), f(3, 3, 1, kKXPixelFloat, 0), u8(3, 3, 2, kKXPixelU8, 0);
    FillImage(u8, [](int, int, int) { return 5.0f; });
    {
        StderrCapture err;
        KXImage::Gradient(&u8, &u16);
        KXImage::Gradient(&u8, &f);
        EXPECT_EQ(err.Text(), "Gradient for these data types not implemented!\n"
                              "Gradient for these data types not implemented!\n");
        // Both refused calls leave all 3 * 3 * 2 = 18 bytes at 5.
        EXPECT_EQ(ImageBytes(u8), std::vector<uint8_t>(18, 5));
    }
    KXImage src(3, 3, 1, kKXPixelU8, 0), larger(4, 4, 2, kKXPixelU8, 0), smaller(2, 3, 2, kKXPixelU8, 0);
    FillImage(src, [](int, int, int) { return 1.0f; });
    FillImage(larger, [](int, int, int) { return 9.0f; });
    FillImage(smaller, [](int, int, int) { return 9.0f; });
    StderrCapture err;
    // Both calls print the same message but behave differently. In the larger image the 3 x 3
    // source area is computed, flat and so 128, and pixel (3, 3) keeps its 9.
    KXImage::Gradient(&larger, &src);  // computed over the source's size
    KXImage::Gradient(&smaller, &src);  // would not fit: nothing written
    EXPECT_EQ(err.Text(), "dimensions don't match\ndimensions don't match\n");
    EXPECT_EQ(GetComponent(larger, 2, 2, 0), 128);
    EXPECT_EQ(GetComponent(larger, 3, 3, 0), 9);
    EXPECT_EQ(ImageBytes(smaller), std::vector<uint8_t>(12, 9));
}

TEST(Gradient, NormalizeVectors)
{
    KXImage v2(2, 1, 2, kKXPixelFloat, 1), v3(2, 1, 3, kKXPixelFloat, 0), v4(1, 1, 4, kKXPixelFloat, 0);
    FillImage(v2, [](int x, int, int c) { return x ? 0.0f : (c ? 4.0f : 3.0f); });
    FillImage(v3, [](int x, int, int c) { return x ? 0.0f : (float)(c + 1); });
    FillImage(v4, [](int, int, int c) { const float v[4] = {0, 3, 4, 7}; return v[c]; });
    // A zero vector has no direction: Normalize2 leaves it at (0, 0), while Normalize3 turns it
    // into (0, 0, 1). Normalize3Of4 divides by the length of the first three components and keeps
    // the fourth, here 7.
    v2.Normalize2();
    v3.Normalize3();
    v4.Normalize3Of4();
    EXPECT_FLOAT_EQ(GetComponent(v2, 0, 0, 0), 0.6f);
    EXPECT_FLOAT_EQ(GetComponent(v2, 0, 0, 1), 0.8f);
    EXPECT_EQ(GetComponent(v2, 1, 0, 0), 0);
    EXPECT_FLOAT_EQ(GetComponent(v3, 0, 0, 2), 3 / std::sqrt(14.0f));
    EXPECT_EQ(GetComponent(v3, 1, 0, 2), 1);
    EXPECT_EQ(GetComponent(v3, 1, 0, 0), 0);
    EXPECT_FLOAT_EQ(GetComponent(v4, 0, 0, 1), 0.6f);
    EXPECT_EQ(GetComponent(v4, 0, 0, 3), 7);
    KXImage one(2, 1, 1, kKXPixelFloat, 0);
    FillImage(one, [](int, int, int) { return 0.0f; });
    one.Normalize3();  // not three floats a pixel: refused
    EXPECT_EQ(GetComponent(one, 0, 0, 0), 0);
}

TEST(Gradient, WindowMean)
{
    KXImage src(8, 9, 2, kKXPixelFloat, 1), dst(8, 9, 2, kKXPixelFloat, 0);
    FillImage(src, [](int x, int, int c) { return c ? 5.0f : (float)x; });
    // The window reaches three pixels to each side and is cut off at the border. The sum is
    // divided by the number of samples really taken, so the constant channel is still 5 in a
    // corner.
    dst.Sum55(&src);
    EXPECT_EQ(GetComponent(dst, 0, 0, 0), 1.5f);  // 16 samples of x = 0..3
    EXPECT_EQ(GetComponent(dst, 4, 4, 0), 4.0f);  // 49 samples of x = 1..7
    EXPECT_EQ(GetComponent(dst, 7, 8, 1), 5.0f);
    KXImage p(1, 1, 1, kKXPixelFloat, 0), q(1, 1, 1, kKXPixelFloat, 0);
    FillImage(p, [](int, int, int) { return 0.3f; });
    q.Sum55(&p);
    EXPECT_EQ(GetComponent(q, 0, 0, 0), 0.3f);
    KXImage u16(8, 9, 2, kKXPixelU16, 0);
    // The fill replaces the earlier means, so the 2 read at the end shows that the refused call
    // wrote nothing.
    FillImage(dst, [](int, int, int) { return 2.0f; });
    StderrCapture err;
    dst.Sum55(&u16);
    EXPECT_EQ(err.Text(), "wrong matchup for KXImage::Sum55\n");
    EXPECT_EQ(GetComponent(dst, 0, 0, 0), 2);
}

}  // namespace gradient_test
