/*
 * Checks the matte operations: weighting a picture by a matte, subtracting one matte from another,
 * blacking out under a matte and choosing a layer's matte. Results land in the object called or in
 * the first argument. Bad arguments are reported in two ways: the KXImage methods throw KXErr,
 * while the free functions print a line to stderr and return.
 */
#include <gtest/gtest.h>

#include "imagelib/pixel/kxlayermatte.h"
#include "tests/support/fixtures.h"

namespace layermatte_test
{

TEST(LayerMatte, ApplyMatte)
{
    KXImage src(2, 1, 4, kKXPixelU8, 0), src3(2, 1, 3, kKXPixelU8, 0), matte(2, 1, 1, kKXPixelU8, 0),
        dst(2, 1, 4, kKXPixelU8, 0);
    FillImage(src, [](int, int, int c) { return (float)(10 + 60 * c); });
    FillImage(src3, [](int, int, int c) { return (float)(10 + 60 * c); });
    FillImage(matte, [](int x, int, int) { return x == 0 ? 255.0f : 0.0f; });
    dst.ApplyMatte(&src, &matte);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(GetComponent(dst, 0, 0, c), 10 + 60 * c);
        EXPECT_EQ(GetComponent(dst, 1, 0, c), 0);
    }
    dst.ApplyMatte(&src3, &matte);
    EXPECT_EQ(GetComponent(dst, 0, 0, 3), 255);  // a 3-channel source takes the matte as alpha
    KXImage wrong(3, 1, 1, kKXPixelU8, 0);
    EXPECT_THROW(dst.ApplyMatte(&src, &wrong), KXErr);
}

// Every 8-bit matte value against every component value: the weighted component is
// matte / 255 (in float) times the component, plus 0.5, truncated.
TEST(LayerMatte, ApplyMatteEveryEightBitPair)
{
    KXImage src(256, 256, 4, kKXPixelU8, 0), matte(256, 256, 1, kKXPixelU8, 0), dst(256, 256, 4, kKXPixelU8, 0);
    // Rows run through the matte values and columns through the component values; the shift of 64
    // per channel gives the channels different values at the same pixel.
    FillImage(src, [](int x, int, int c) { return (float)((x + 64 * c) & 255); });
    FillImage(matte, [](int, int y, int) { return (float)y; });
    dst.ApplyMatte(&src, &matte);
    int wrong = 0;
    for (int m = 0; m < 256; ++m)
        for (int x = 0; x < 256; ++x)
            for (int c = 0; c < 4; ++c) {
                const int v = (x + 64 * c) & 255;
                // The factor has to be rounded to float here too, since a double could tip a sum
                // near a whole number the other way. For matte 128 and component 100, 50.196 + 0.5
                // truncates to 50.
                const float t = (float)m * (float)(1.0 / 255.0);
                const int expect = (int)(t * (float)v + 0.5f) & 255;
                wrong += GetComponent(dst, x, m, c) != expect;
            }
    EXPECT_EQ(wrong, 0);
}

TEST(LayerMatte, SubtractAndBlackMatte)
{
    struct Case {
        int type;
        float a, b, expect;
    } cases[] = {{kKXPixelU8, 100, 150, 0}, {kKXPixelFloat, 0.25f, 0.5f, 0}, {kKXPixelFloat, 3, 1, 2},
                 {kKXPixelU16, 900, 100, 800}};
    for (const Case& c : cases) {
        KXImage a(1, 1, 1, c.type, 0), b(1, 1, 1, c.type, 0);
        SetComponentValue(a, 0, 0, 0, c.a);
        SetComponentValue(b, 0, 0, 0, c.b);
        // The difference goes into the first image and stops at 0, so 100 - 150 gives 0, while 3 -
        // 1 in float stays 2 and is not cut to 1.
        Subtract1Channel(&a, &b);
        EXPECT_EQ(GetComponent(a, 0, 0, 0), c.expect);
    }
    KXImage four(1, 1, 4, kKXPixelU8, 0), one(1, 1, 1, kKXPixelU8, 0);
    {
        StderrCapture err;
        Subtract1Channel(&four, &one);
        EXPECT_EQ(err.Text(), "error in image types for Subtract1Channel\n");
    }
    KXImage m(2, 1, 1, kKXPixelFloat, 0), v8(2, 1, 1, kKXPixelU8, 0), vf(2, 1, 1, kKXPixelFloat, 0);
    FillImage(m, [](int x, int, int) { return x == 0 ? 1.0f : 0.0f; });
    FillImage(v8, [](int, int, int) { return 200.0f; });
    FillImage(vf, [](int, int, int) { return 3.0f; });
    // Where the matte is 1 the value turns 0, and where it is 0 the 8-bit value is kept.
    RenderBlackMatte(&v8, &m);
    RenderBlackMatte(&vf, &m);
    EXPECT_EQ(GetComponent(v8, 0, 0, 0), 0);
    EXPECT_EQ(GetComponent(v8, 1, 0, 0), 200);
    EXPECT_EQ(GetComponent(vf, 1, 0, 0), 1.0f);  // float clamps into 0..1
    StderrCapture err;
    RenderBlackMatte(&four, &m);
    EXPECT_EQ(err.Text(), "error in image types for RenderBlackMatte\n");
}

TEST(LayerMatte, SelectLayer)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        KXImage dst(3, 2, 1, type, 0);
        // With no mattes and a single layer, the target is filled with white.
        dst.SelectLayer(nullptr, 0, 1, nullptr);
        EXPECT_EQ(GetComponent(dst, 2, 1, 0), dst.maxValue);
    }
    KXImage matte(3, 2, 1, kKXPixelU8, 0), dst(3, 2, 1, kKXPixelU8, 0), colour(3, 2, 4, kKXPixelU8, 0);
    FillImage(matte, [](int x, int, int) { return (float)(x * 50); });
    FillImage(colour, [](int, int, int c) { return c == 3 ? 77.0f : 1.0f; });
    KXImage* mattes[1] = {&matte};
    dst.SelectLayer(mattes, 0, 2, nullptr);
    EXPECT_EQ(GetComponent(dst, 2, 0, 0), 100);
    // The one entry in mattes serves layer 0; layer 1 of 2, the last, takes the alpha of colour
    // instead, 77. Index 2 is out of range and throws.
    dst.SelectLayer(mattes, 1, 2, &colour);
    EXPECT_EQ(GetComponent(dst, 2, 0, 0), 77);
    EXPECT_THROW(dst.SelectLayer(mattes, 2, 2, nullptr), KXErr);
}

}  // namespace layermatte_test
