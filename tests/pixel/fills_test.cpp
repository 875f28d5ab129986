/*
 * Runs the colour fills and statistics methods of KXImage on small images and compares what is
 * stored with hand-worked numbers for 8-bit, 16-bit and float pixels. Images are set to known
 * values, one method is called, and pixels are read back with Pixel. Outputs passed by pointer
 * start at -1, so a -1 that survives means the method wrote nothing. In the statistics tests an
 * image carries its contents from one call to the next, so the order of the steps matters.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "imagelib/core/kximage.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/fixtures.h"

namespace fills_test
{

using V = std::vector<float>;

TEST(ColourFills, StoredValuesPerDepth)
{
    struct Case {
        int type, channels;
        float white;  // white point (float images only)
        int fill;     // 0 FillRGB(1, .5, 0), 1 FillGrey(.5), 2 FillYCbCr black, 3 FillYCbCr white
        // Needs at least as many entries as the image has channels, since the checking loop takes
        // its length from the pixel and not from this vector.
        V expected;   // alpha (last channel of 4) starts at 7
    };
    // Half of white is stored as 128 in 8 bits but as 32767 in 16 bits, so the two depths round
    // 0.5 differently. FillYCbCr puts alpha first, then luma and the two colour differences. In 16
    // bits each 8-bit value is multiplied by 257, as in 16 x 257 = 4112 and 128 x 257 = 32896.
    const Case cases[] = {
        {kKXPixelU8, 4, 255, 0, {255, 128, 0, 7}},
        {kKXPixelU16, 4, 65535, 0, {65535, 32767, 0, 7}},
        {kKXPixelFloat, 4, 2.0f, 0, {2, 1, 0, 7}},
        {kKXPixelU8, 2, 255, 1, {128, 128}},
        {kKXPixelU8, 3, 255, 1, {128, 128, 128}},
        {kKXPixelU16, 1, 65535, 1, {32767}},
        {kKXPixelFloat, 4, 1.0f, 1, {0.5f, 0.5f, 0.5f, 7}},
        {kKXPixelU8, 4, 255, 2, {255, 16, 128, 128}},
        {kKXPixelU8, 4, 255, 3, {255, 236, 128, 128}},
        {kKXPixelU16, 4, 65535, 2, {65535, 4112, 32896, 32896}},
        {kKXPixelFloat, 4, 1.0f, 3, {1, 236 / 255.0f, 128 / 255.0f, 128 / 255.0f}},
    };
    for (const Case& k : cases) {
        KXImage img(3, 2, k.channels, k.type, 1);
        // Set before the fill, because a float fill scales by it: with white 2, FillRGB(1, 0.5, 0)
        // stores 2, 1, 0.
        if (k.type == kKXPixelFloat) img.maxValue = k.white;
        FillImage(img, [](int, int, int) { return 7.0f; });
        switch (k.fill) {
        case 0:
            img.FillRGB(1, 0.5f, 0);
            break;
        case 1:
            img.FillGrey(0.5f);
            break;
        case 2:
            img.FillYCbCr(0, 0, 0, 1);
            break;
        default:
            img.FillYCbCr(1, 1, 1, 1);
            break;
        }
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                V p = Pixel(img, x, y);
                for (size_t c = 0; c < p.size(); ++c)
                    EXPECT_NEAR(p[c], k.expected[c], 1e-6) << k.type << " fill " << k.fill << " c " << c;
            }
    }
    // Colour fills want 4 channels; other images are left alone.
    KXImage rgb(2, 2, 3, kKXPixelU8, 0);
    FillImage(rgb, [](int, int, int) { return 7.0f; });
    rgb.FillRGB(1, 1, 1);
    rgb.FillYCbCr(1, 1, 1, 1);
    rgb.FillBar(1, 1, 1, 1, 0, 1, 1);
    EXPECT_EQ(Pixel(rgb, 1, 1), (V{7, 7, 7}));
}

TEST(ColourFills, WhereTransparentKeepsVisiblePixels)
{
    KXImage img(2, 1, 4, kKXPixelU8, 0);
    SetPixel(img, 0, 0, {1, 2, 3, 0});
    SetPixel(img, 1, 0, {1, 2, 3, 1});
    // Only an alpha of exactly 0 counts as transparent; an alpha of 1 is enough to keep the old
    // colour. The fill replaces the colour and leaves the alpha at 0.
    img.FillRGBWhereTransparent(1, 0, 0.5f);
    EXPECT_EQ(Pixel(img, 0, 0), (V{255, 0, 128, 0}));
    EXPECT_EQ(Pixel(img, 1, 0), (V{1, 2, 3, 1}));
}

TEST(ColourFills, BarRowsAndColumns)
{
    struct Case {
        float position, widthFraction, heightFraction;
        // Rows run from firstRow up to but not including endRow; columns counts from x = 0.
        int firstRow, endRow, columns;
    };
    const Case cases[] = {
        {0.5f, 1, 1, 0, 10, 5},     // the whole height whatever the position
        {0, 0, 1, 0, 0, 0},         // width 0 fills nothing
        {1, 0.5f, 0.3f, 7, 10, 3},  // bottom rows; columns while j < 2.5
        {0, 1, 0.3f, 0, 3, 5},      // top rows
        {0.5f, 1, 0.25f, 4, 6, 5},  // h = 2.5: top = trunc(0.5 x 7 + 0.5) = 4, end = trunc(6.5)
        {-3, 9, 2, 0, 10, 5},       // fractions limited to 0..1
        {NAN, NAN, NAN, 0, 0, 0},   // NaN counts as 0
    };
    for (const Case& k : cases) {
        KXImage img(5, 10, 4, kKXPixelU8, 1);
        FillImage(img, [](int, int, int) { return 0.0f; });
        img.FillBar(1, 0, 0, 1, k.position, k.widthFraction, k.heightFraction);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 5; ++x) {
                const bool in = y >= k.firstRow && y < k.endRow && x < k.columns;
                EXPECT_EQ(Pixel(img, x, y), in ? (V{255, 0, 0, 255}) : (V{0, 0, 0, 0}))
                    << k.position << " " << k.heightFraction << " at " << x << "," << y;
            }
    }
}

TEST(ColourStatistics, MeansAndBoxesWithOneAndEightCPUs)
{
    for (int cpus : {1, 8}) {
        ScopedCPUs scoped(cpus);
        // One non-zero value of channel 1 at (5, 7) in a bottom-up 2-channel 16-bit image.
        KXImage two(8, 130, 2, kKXPixelU16, 1);
        FillImage(two, [](int x, int y, int c) { return c == 0 ? 65535.0f : (x == 5 && y == 7 ? 13107.0f : 0.0f); });
        float mean = -1, box[4] = {-1, -1, -1, -1};
        two.ChannelStatistics(1, &mean, &box[0], &box[1], &box[2], &box[3], false);
        // 13107 / 65535 is 0.2, and that one pixel is averaged over all 1040.
        EXPECT_FLOAT_EQ(mean, 0.2f / (8 * 130));
        // The box is smallest x, smallest y, largest x, largest y, with both ends included, so a
        // single pixel gives the same pair twice.
        EXPECT_EQ(V(box, box + 4), (V{5, 7, 5, 7}));
        two.ChannelStatistics(0, &mean, &box[0], &box[1], &box[2], &box[3], false);
        EXPECT_EQ(mean, 1.0f);  // the true mean of channel 0, not of interleaved data
        EXPECT_EQ(V(box, box + 4), (V{0, 0, 7, 129}));
        FillImage(two, [](int, int, int) { return 0.0f; });
        two.ChannelStatistics(1, &mean, &box[0], &box[1], &box[2], &box[3], false);
        // With no non-zero value the box stays inverted, minimum above maximum, and a caller has
        // to test for that before using it as coordinates.
        EXPECT_EQ(V(box, box + 4), (V{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX}));

        // Alpha-weighted: left half opaque value 100, right half alpha 0 value 200.
        KXImage rgba(4, 130, 4, kKXPixelU8, 0);
        FillImage(rgba, [](int x, int, int c) { return c == 3 ? (x < 2 ? 255.0f : 0.0f) : (x < 2 ? 100.0f : 200.0f); });
        rgba.ChannelStatistics(0, &mean, &box[0], &box[1], &box[2], &box[3], true);
        // The weighted mean comes back in stored units, 100 and not 100 / 255, and pixels of alpha
        // 0 count neither for the mean nor for the box.
        EXPECT_FLOAT_EQ(mean, 100.0f);
        EXPECT_EQ(V(box, box + 4), (V{0, 0, 1, 129}));
        float m[4] = {-1, -1, -1, -1};
        rgba.MeanColor(&m[0], &m[1], &m[2], &m[3], true);
        EXPECT_EQ(V(m, m + 4), (V{100, 100, 100, 0}));
        // Without weighting the results are fractions of white instead: (100 + 200) / 2 = 150 over
        // 255, and alpha is averaged like a colour. The weighted call above reports 0 for alpha.
        rgba.MeanColor(&m[0], &m[1], &m[2], &m[3], false);
        EXPECT_FLOAT_EQ(m[0], 150.0f / 255);
        EXPECT_FLOAT_EQ(m[3], 0.5f);
    }
    KXImage rgb(2, 2, 3, kKXPixelFloat, 0);
    rgb.maxValue = 2.0f;
    FillPixels(rgb, {1, 0.5f, 2});
    float m[4] = {-1, -1, -1, -1};
    rgb.MeanColor(&m[0], &m[1], &m[2], &m[3], false);
    EXPECT_EQ(V(m, m + 4), (V{0.5f, 0.25f, 1, 0}));
    rgb.MeanColor(&m[0], &m[1], &m[2], &m[3], true);  // no alpha: every pixel weighs 1
    EXPECT_EQ(V(m, m + 4), (V{1, 0.5f, 2, 0}));
    float untouched = -1;
    // Channel 3 does not exist in a 3-channel image, so no output is written.
    rgb.ChannelStatistics(3, &untouched, &untouched, &untouched, &untouched, &untouched, false);
    EXPECT_EQ(untouched, -1.0f);
}

TEST(ColourStatistics, AverageColourFills)
{
    // Premultiplied pixels (64, 64, 64, 128): mode 2 gives the straight colour, about one half.
    KXImage img(3, 2, 4, kKXPixelU8, 0);
    FillPixels(img, {64, 64, 64, 128});
    float r = -1, g = -1, b = -1;
    img.FillAverageColor(&r, &g, &b, 2);
    // 64 / (128 / 255) is 127.5, which is half of white and is stored as 128; alpha keeps its own
    // 128.
    EXPECT_FLOAT_EQ(r, 64.0f / (128.0f / 255) / 255);
    EXPECT_EQ(Pixel(img, 2, 1), (V{128, 128, 128, 128}));

    SetPixel(img, 0, 0, {250, 250, 250, 0});
    img.FillAverageColor(&r, &g, &b, 1);  // the transparent pixel does not count
    EXPECT_FLOAT_EQ(r, 128.0f / 255);
    img.FillAverageColor(nullptr, &g, &b, 0);
    EXPECT_EQ(Pixel(img, 1, 0), (V{128, 128, 128, 128}));

    // The bottom row still holds 128 with alpha 128 from the fills above and gives the three equal
    // terms in the sum below.
    SetPixel(img, 0, 0, {0, 0, 0, 0});
    SetPixel(img, 1, 0, {10, 20, 30, 255});
    SetPixel(img, 2, 0, {30, 40, 50, 85});
    img.FillTransparentWithAverage(&r, &g, &b);
    // Red: (10 + 30/3 + 3 x 128 x 128/255) / (1 + 1/3 + 3 x 128/255) = 74.9.
    EXPECT_EQ(Pixel(img, 0, 0), (V{75, 80, 84, 0}));
    EXPECT_FLOAT_EQ(r, (float)(212.75294117647 / 2.83921568627 / 255));
    EXPECT_EQ(Pixel(img, 1, 0), (V{10, 20, 30, 255}));

    // Every alpha 0 or an unknown mode: there is no average; nothing is written.
    FillPixels(img, {9, 9, 9, 0});
    for (int mode : {1, 2, 3}) {
        r = -1;
        img.FillAverageColor(&r, &g, &b, mode);
        EXPECT_EQ(r, -1.0f) << mode;
    }
    img.FillTransparentWithAverage(&r, &g, &b);
    EXPECT_EQ(r, -1.0f);
    EXPECT_EQ(Pixel(img, 1, 1), (V{9, 9, 9, 0}));
}

TEST(ColourStatistics, FillMeanRGBA)
{
    KXImage img(2, 1, 4, kKXPixelU16, 0);
    SetPixel(img, 0, 0, {0, 65535, 100, 65535});
    SetPixel(img, 1, 0, {65535, 65535, 200, 0});
    // Alpha is averaged as a plain channel and weights nothing: the pixel with alpha 0 counts
    // fully, so blue is (100 + 200) / 2 = 150.
    img.FillMeanRGBA();
    // 32767.5 / 65535 = 0.5, stored as 0.5 x 65535 + 0.499.
    EXPECT_EQ(Pixel(img, 1, 0), (V{32767, 65535, 150, 32767}));
}

}  // namespace fills_test
