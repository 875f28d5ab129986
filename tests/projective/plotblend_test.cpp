// The line plotters of the corner pin's guides and the tracking drawing.
#include <gtest/gtest.h>

#include "imagelib/projective/kxplotblend.h"
#include "tests/support/fixtures.h"

namespace plotblend_test
{

namespace {

// A 2 x 2 black image, opaque if it has a fourth channel. The base is built before the body runs,
// so maxValue already holds the white of the pixel type.
struct Black : KXImage {
    Black(int channels, int type) : KXImage(2, 2, channels, type, 0)
    {
        FillImage(*this, [&](int, int, int c) { return c == 3 ? maxValue : 0.0f; });
    }
};

}  // namespace

// A plotted value blends over black by coverage / 255. For 16 bits it is first multiplied by 256,
// so 255 becomes 65280 and not 65535.
TEST(PlotBlend, PartialAndFullCoverage)
{
    struct Case {
        const char* name;
        int channels, type;
        unsigned char value, coverage;
        // An alpha of -1 marks formats without a fourth channel, where the check is skipped.
        float colour, alpha;  // what pixel (1, 0) holds afterwards
    } cases[] = {
        {"8-bit RGBA, rounded", 4, kKXPixelU8, 100, 33, 13, 255},  // 12.94 + 0.5 truncated
        {"8-bit RGB, truncated", 3, kKXPixelU8, 100, 33, 12, -1},
        {"8-bit, full", 4, kKXPixelU8, 200, 255, 200, 255},
        {"16-bit RGBA, full", 4, kKXPixelU16, 255, 255, 65280, 65535},
        {"16-bit RGB, full", 3, kKXPixelU16, 255, 255, 65280, -1},
        {"16-bit, truncated", 4, kKXPixelU16, 100, 33, 3312, 65535},  // 25600 x 33 / 255 = 3312.9
        {"float, full", 4, kKXPixelFloat, 51, 255, 0.2f, 1.0f},
        {"float, half", 4, kKXPixelFloat, 255, 51, 0.2f, 1.0f},
    };
    for (const Case& c : cases) {
        Black img(c.channels, c.type);
        KXPlotFunc plot = KXPlotBlendFor(&img);
        // In float both value and coverage are divided by 255, so 51 at full coverage and 255 at
        // coverage 51 both end at 0.2.
        plot(&img, 1, 0, c.value, c.value, c.value, c.coverage);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(GetComponent(img, 1, 0, k), c.colour, 1e-6f) << c.name;
        if (c.alpha >= 0) {
            EXPECT_NEAR(GetComponent(img, 1, 0, 3), c.alpha, 1e-6f) << c.name;
        }
        EXPECT_EQ(GetComponent(img, 0, 0, 0), 0.0f) << c.name;  // only the pixel asked for
    }

    // alpha too is blended toward full
    KXImage clear(1, 1, 4, kKXPixelU8, 0);
    FillImage(clear, [](int, int, int) { return 0.0f; });
    KXPlotBlendU8(&clear, 0, 0, 0, 0, 0, 128);
    EXPECT_EQ(GetComponent(clear, 0, 0, 3), 128);  // 127.5 + 0.5
}

TEST(PlotBlend, FloatIgnoresTheWhiteValue)
{
    KXImage img(1, 1, 4, kKXPixelFloat, 0);
    // A white value of 255 must not scale the result: 51 still becomes 51 / 255 = 0.2, and alpha
    // goes to 1.0.
    img.maxValue = 255.0f;
    FillImage(img, [](int, int, int) { return 0.0f; });
    KXPlotBlendF32(&img, 0, 0, 255, 0, 51, 255);
    EXPECT_EQ(GetComponent(img, 0, 0, 0), 1.0f);
    EXPECT_EQ(GetComponent(img, 0, 0, 2), 0.2f);
    EXPECT_EQ(GetComponent(img, 0, 0, 3), 1.0f);
}

TEST(PlotBlend, WhatIsLeftAlone)
{
    // outside, no coverage, too few channels (float: anything but 4)
    struct Case {
        int channels, type, x, y;
        unsigned char coverage;
    } cases[] = {
        {4, kKXPixelU8, -1, 0, 255}, {4, kKXPixelU8, 0, 2, 255},   {4, kKXPixelU16, 2, 0, 255},
        {4, kKXPixelU8, 0, 0, 0},    {2, kKXPixelU8, 0, 0, 255},   {1, kKXPixelU8, 0, 0, 255},
        {2, kKXPixelU16, 0, 0, 255}, {1, kKXPixelU16, 0, 0, 255}, {3, kKXPixelFloat, 0, 0, 255},
        {5, kKXPixelFloat, 0, 0, 255},
    };
    for (const Case& c : cases) {
        KXImage img(2, 2, c.channels, c.type, 0);
        FillNoise(img, 4);
        const auto before = ImageBytes(img);
        // The chosen function is called unchecked, so KXPlotBlendFor must return a plotter even
        // for channel counts that the plotter then ignores.
        KXPlotBlendFor(&img)(&img, c.x, c.y, 10, 20, 30, c.coverage);
        EXPECT_EQ(ImageBytes(img), before) << c.channels << " channels, type " << c.type << " at " << c.x << ","
                                           << c.y;
    }

    // five 8-bit channels: the first three, as for RGB
    KXImage five(1, 1, 5, kKXPixelU8, 0);
    FillImage(five, [](int, int, int) { return 0.0f; });
    KXPlotBlendU8(&five, 0, 0, 10, 20, 30, 255);
    EXPECT_EQ(GetComponent(five, 0, 0, 2), 30);
    // The fourth of five channels is not taken for alpha, so full coverage leaves it at 0.
    EXPECT_EQ(GetComponent(five, 0, 0, 3), 0);

    // Without an image there is no pixel type to choose by, so the caller gets a null function and
    // must not call it.
    EXPECT_EQ(KXPlotBlendFor(nullptr), nullptr);
}

TEST(PlotBlend, RowsThroughTheBottomUpFlag)
{
    PaddedImage img(3, 3, 4, kKXPixelU8, 1, 8);
    FillImage(*img.image, [](int, int, int) { return 0.0f; });
    // Row 0 is the top of the picture, which a bottom-up image stores last in memory.
    KXPlotBlendU8(img.image, 1, 0, 9, 9, 9, 255);
    EXPECT_EQ(GetComponent(*img.image, 1, 0, 0), 9);
    // Had the flag been ignored, the pixel would have landed here, in the opposite row.
    EXPECT_EQ(GetComponent(*img.image, 1, 2, 0), 0);
    EXPECT_TRUE(img.PaddingIntact());
}

}  // namespace plotblend_test
