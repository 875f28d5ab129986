/*
 * Checks the in-place float operations and statistics of KXImage on tiny images whose results can
 * be worked out by hand. Row builds a one-row image from a list, an operation changes it, and
 * RowValues and ExpectValues read it back and compare it with the expected list. Later tests
 * compare raw bytes instead, where an image must stay untouched or where one and eight CPUs must
 * agree. The statistics tests also pin the negative codes returned for images that are refused.
 * Images from Row live on the heap and each test deletes its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"

namespace floatops_test
{

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Returns a new image one pixel high with one float channel; the caller must delete it.
KXImage* Row(const std::vector<float>& v, float white = 1.0f)
{
    KXImage* img = new KXImage((int)v.size(), 1, 1, kKXPixelFloat, 0);
    // The white level matters to operations that scale to it: with white 255, inverting 55 gives
    // 200, and with white 2 a ramp from 0 to 0 fills the row with 2.
    img->maxValue = white;
    for (size_t i = 0; i < v.size(); ++i) img->RowAs<float>(0)[i] = v[i];
    return img;
}

// Reads one float per pixel, row by row, so it fits only one-channel float images.
std::vector<float> RowValues(const KXImage& img)
{
    std::vector<float> v;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) v.push_back(img.RowAs<float>(y)[x]);
    return v;
}

// The tolerance is 1e-6 absolute for expected values up to 1 in magnitude and relative above that,
// so 255 is allowed to be off by about 0.000255.
void ExpectValues(const std::vector<float>& got, const std::vector<float>& want, const char* what)
{
    // A fatal failure returns from this helper only, which keeps the loop below within both
    // vectors while the calling test goes on to its next case and its deletes.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        // NaN compares unequal to everything, itself included, so an expected NaN needs its own
        // check.
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << " @" << i;
        else
            EXPECT_NEAR(got[i], want[i], 1e-6f * std::max(1.0f, std::fabs(want[i]))) << what << " @" << i;
    }
}

}  // namespace

// Every point operation on a row of values; `other` is the second image where one is read.
TEST(FloatOps, TableOfPointOperations)
{
    // An empty `other` means the operation takes no second image, and `white` applies to the first
    // image only. Some rows worked out: offset scale gives (1 + 1) * 3 = 6 and (-2 + 1) * 3 = -3;
    // extrapolate gives 2 + 0.5 * (2 - 3) = 1.5; distance from level 0.25 divides by the room on
    // that side of the level, so 0.625 gives 0.375 / 0.75 = 0.5 and 0 gives 0.25 / 0.25 = 1; shift
    // cyclic wraps 0.1 - 0.25 round to 0.85.
    struct Case {
        const char* what;
        float white;
        std::vector<float> in, other;
        std::function<void(KXImage&, const KXImage*)> op;
        std::vector<float> expect;
    } cases[] = {
        {"fill", 1, {1, 2}, {}, [](KXImage& i, const KXImage*) { i.FillFloat(0.25f); }, {0.25f, 0.25f}},
        {"offset scale", 1, {1, -2}, {}, [](KXImage& i, const KXImage*) { i.OffsetScaleFloat(1, 3); }, {6, -3}},
        {"scale", 1, {1, -2}, {}, [](KXImage& i, const KXImage*) { i.ScaleFloat(0.5f); }, {0.5f, -1}},
        {"invert", 255, {0, 55}, {}, [](KXImage& i, const KXImage*) { i.InvertFloat(); }, {255, 200}},
        {"add clamp 255", 1, {250, -300}, {10, 5}, [](KXImage& i, const KXImage* o) { i.AddFloatClamp255(o); },
         {255, -295}},
        {"mix", 1, {1, 0}, {0, 1}, [](KXImage& i, const KXImage* o) { i.MixFloat(o, 0.25f); }, {0.25f, 0.75f}},
        {"mix toward", 1, {0.5f, 0.5f, 3e38f}, {0, 1, 3.4e38f},
         [](KXImage& i, const KXImage* o) { i.MixTowardFloat(o, 1.0f); }, {1.1754944e-38f, 1, 3.4e38f}},
        {"extrapolate", 1, {1, 2}, {0, 3}, [](KXImage& i, const KXImage* o) { i.ExtrapolateFloat(o, 0.5f); },
         {1.5f, 1.5f}},
        {"multiply float", 1, {2, -3}, {4, 0.5f}, [](KXImage& i, const KXImage* o) { i.MultiplyBy(o); }, {8, -1.5f}},
        {"abs difference", 1, {0.25f, 1}, {1, 0}, [](KXImage& i, const KXImage* o) { i.AbsDifferenceFloat(o); },
         {0.75f, 1}},
        {"clamp", 1, {-1, 0.5f, 2, kNaN}, {}, [](KXImage& i, const KXImage*) { i.ClampFloat(0, 1); },
         {0, 0.5f, 1, kNaN}},
        {"gamma identity", 1, {0, 0.3f, 1, 1.5f, -0.5f}, {},
         [](KXImage& i, const KXImage*) { i.GammaGainOffset(1, 1, 0); }, {0, 0.3f, 1, 1, 0}},
        {"gamma 2", 1, {0.25f, 0}, {}, [](KXImage& i, const KXImage*) { i.GammaGainOffset(2, 1, 0); }, {0.5f, 0}},
        {"gain 0 fills offset", 1, {0.3f, 0.9f}, {},
         [](KXImage& i, const KXImage*) { i.GammaGainOffset(1, 0, 0.2f); }, {0.2f, 0.2f}},
        {"gamma 0 clamps offset", 1, {0.3f}, {}, [](KXImage& i, const KXImage*) { i.GammaGainOffset(0, 1, 7); },
         {1}},
        {"contrast 2", 1, {0.6f, 0.5f, 0.45f}, {},
         [](KXImage& i, const KXImage*) { i.GammaGainOffsetContrast(1, 1, 0, 2); }, {1, 0.5f, 0.2f}},
        {"ramp", 1, {0, 0.2f, 0.5f, 0.8f, 1}, {}, [](KXImage& i, const KXImage*) { i.LinearRamp(0.2f, 0.8f); },
         {0, 0, 0.5f, 1, 1}},
        {"ramp swapped", 1, {0, 0.2f, 0.5f, 0.8f, 1}, {}, [](KXImage& i, const KXImage*) { i.LinearRamp(0.8f, 0.2f); },
         {0, 0, 0.5f, 1, 1}},
        {"ramp step", 1, {0.5f, 0.50001f}, {}, [](KXImage& i, const KXImage*) { i.LinearRamp(0.5f, 0.5f); }, {0, 1}},
        {"ramp 0 0", 2, {0, 1}, {}, [](KXImage& i, const KXImage*) { i.LinearRamp(0, 0); }, {2, 2}},
        {"ramp 1 1", 2, {0, 1}, {}, [](KXImage& i, const KXImage*) { i.LinearRamp(1, 1); }, {0, 0}},
        {"distance from level", 1, {0.25f, 0, 0.625f, 1}, {},
         [](KXImage& i, const KXImage*) { i.DistanceFromLevelFloat(0.25f); }, {0, 1, 0.5f, 1}},
        {"distance from level 0", 1, {0.5f, -1}, {},
         [](KXImage& i, const KXImage*) { i.DistanceFromLevelFloat(0); }, {0.5f, 0}},
        {"folded difference", 1, {0.3f, 0.8f, 0}, {},
         [](KXImage& i, const KXImage*) { i.FoldedDifferenceFloat(0); }, {0.6f, 0.4f, 0}},
        {"shift cyclic", 1, {0.1f, 0.5f}, {}, [](KXImage& i, const KXImage*) { i.ShiftCyclicFloat(-0.25f); },
         {0.85f, 0.25f}},
        {"shift cyclic +", 1, {0.1f, 0.9f}, {}, [](KXImage& i, const KXImage*) { i.ShiftCyclicFloat(0.5f); },
         {0.6f, 0.4f}},
        {"invert quantized", 1, {0, 127.5f, 255, -4, kNaN, 400}, {},
         [](KXImage& i, const KXImage*) { i.InvertQuantized255(); }, {255, 127.25f, 0.5f, 255, 255, 0.75f}},
    };
    for (const Case& k : cases) {
        // Each case gets fresh images because the operations overwrite the image they are called
        // on.
        KXImage* img = Row(k.in, k.white);
        KXImage* other = k.other.empty() ? nullptr : Row(k.other);
        k.op(*img, other);
        ExpectValues(RowValues(*img), k.expect, k.what);
        delete img;
        delete other;
    }
}

TEST(FloatOps, MixesThroughMaskAndWeights)
{
    // With ones here and zeros in the other image, each result is simply the share this image
    // keeps.
    KXImage* img = Row({1, 1, 1});
    KXImage* other = Row({0, 0, 0});
    KXImage mask(3, 1, 1, kKXPixelU8, 0);
    mask.Row(0)[0] = 0;
    // 51 / 255 = 0.2, so a mask of 255 keeps this image and 0 takes the other one.
    mask.Row(0)[1] = 51;
    mask.Row(0)[2] = 255;
    img->MixFloatByMask(other, &mask);
    ExpectValues(RowValues(*img), {0, 0.2f, 1}, "mask");
    KXImage* weights = Row({1, 0.5f, 0});
    // The first image already holds the masked mix, so the second half starts from a new row of
    // ones.
    KXImage* again = Row({1, 1, 1});
    again->MixFloatByInverseWeight(other, weights, 0.5f);  // k = 0.5 (1 - g)
    // Weights 1, 0.5 and 0 give k = 0, 0.25 and 0.5, and the result is 1 - k.
    ExpectValues(RowValues(*again), {1, 0.75f, 0.5f}, "weights");
    delete img;
    delete other;
    delete weights;
    delete again;
}

TEST(FloatOps, GuardsAndOtherPixelTypes)
{
    // guarded operations leave a 16-bit or a 2-channel image alone
    KXImage u16(3, 2, 1, kKXPixelU16, 0), two(3, 2, 2, kKXPixelFloat, 0);
    FillNoise(u16, 1);
    FillNoise(two, 2);
    // The snapshots are taken before any operation, so one altered byte shows up in the
    // comparisons below.
    std::vector<uint8_t> a = ImageBytes(u16), b = ImageBytes(two);
    for (KXImage* img : {&u16, &two}) {
        img->ScaleFloat(3);
        img->GammaGainOffset(2, 1, 0);
        img->LinearRamp(0.1f, 0.2f);
        // The difference of an image with itself would be 0 everywhere, so noise that survives
        // shows that the call did nothing.
        img->AbsDifferenceFloat(img);
    }
    u16.FillFloat(3);  // unguarded ones never read 16-bit data as floats
    u16.AddConstantsFloat(1, 1, 1, 1);
    EXPECT_EQ(ImageBytes(u16), a);
    EXPECT_EQ(ImageBytes(two), b);
    // AddConstantsFloat adds one constant per channel, as many as the image has
    KXImage rg(2, 1, 2, kKXPixelFloat, 0);
    // Each channel starts at its own index, so channel 1 must become 1 + 10 = 11; the constants
    // 100 and 1000 have no channel to go to.
    FillImage(rg, [](int, int, int c) { return (float)c; });
    rg.AddConstantsFloat(1, 10, 100, 1000);
    EXPECT_EQ(GetComponent(rg, 1, 0, 0), 1.0f);
    EXPECT_EQ(GetComponent(rg, 1, 0, 1), 11.0f);
    // MultiplyBy on integer images rounds v * o / W
    KXImage m8(2, 1, 1, kKXPixelU8, 0), o8(2, 1, 1, kKXPixelU8, 0);
    FillImage(m8, [](int x, int, int) { return x ? 255.0f : 100.0f; });
    FillImage(o8, [](int x, int, int) { return x ? 3.0f : 128.0f; });
    m8.MultiplyBy(&o8);
    EXPECT_EQ(GetComponent(m8, 0, 0, 0), 50.0f);  // 100 * 128 / 255 = 50.196
    // White times o gives o back: 255 * 3 / 255 = 3.
    EXPECT_EQ(GetComponent(m8, 1, 0, 0), 3.0f);
}

TEST(FloatOps, SecondImageSmallerThanThisImage)
{
    // Extrapolation and the other two-image operations stop at the common size.
    KXImage big(6, 4, 1, kKXPixelFloat, 0), small(3, 2, 1, kKXPixelFloat, 0);
    FillImage(big, [](int, int, int) { return 1.0f; });
    FillImage(small, [](int, int, int) { return 0.0f; });
    // Inside the common 3x2 area this gives 1 + 1 * (1 - 0) = 2. The mix with amount 0 that
    // follows must leave that 2 alone, and pixels outside the area stay 1.
    big.ExtrapolateFloat(&small, 1.0f);
    big.MixTowardFloat(&small, 0.0f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(GetComponent(big, x, y, 0), (x < 3 && y < 2) ? 2.0f : 1.0f);
}

TEST(FloatOps, BandedOperationsSameWithOneAndEightCPUs)
{
    // The lambda runs once per CPU setting, so it builds and fills its images itself; images
    // shared between runs would already be changed by the first. Each step feeds the next, which
    // carries a difference between bands on to the returned bytes.
    ExpectSameWith1And8CPUs([] {
        KXImage img(40, 150, 1, kKXPixelFloat, 0), other(40, 150, 1, kKXPixelFloat, 0);
        FillNoise(img, 1);
        FillNoise(other, 2);
        img.ScaleFloat(1.5f);
        img.MixFloat(&other, 0.3f);
        img.AbsDifferenceFloat(&other);
        img.GammaGainOffsetContrast(2.2f, 0.9f, 0.01f, 1.3f);
        img.LinearRamp(0.1f, 0.7f);
        img.MultiplyBy(&other);
        img.AddFloatClamp255(&other);
        return ImageBytes(img);
    });
}

TEST(FloatStats, MeansAndRefusals)
{
    KXImage img(4, 2, 1, kKXPixelFloat, 0);
    // The pixels hold 0 to 7, so the mean is 28 / 8 = 3.5.
    FillImage(img, [](int x, int y, int) { return (float)(x + 4 * y); });
    EXPECT_DOUBLE_EQ((double)img.MeanFloat(nullptr), 3.5);
    EXPECT_DOUBLE_EQ((double)img.MeanFloatStrict(), 3.5);
    KXImage mask(4, 2, 1, kKXPixelU8, 0);
    FillImage(mask, [](int x, int y, int) { return (x == 1 && y == 1) ? 255.0f : 0.0f; });
    // Only pixel (1, 1) is selected, and it holds 1 + 4 * 1 = 5.
    EXPECT_NEAR((double)img.MeanFloat(&mask), 5.0, 1e-6);
    FillImage(mask, [](int, int, int) { return 0.0f; });
    // With no weight at all the mean is 0, not the NaN of a division by zero.
    EXPECT_EQ(img.MeanFloat(&mask), 0.0L);

    KXImage empty(0, 3, 1, kKXPixelFloat, 0), rgb(2, 2, 3, kKXPixelFloat, 0), u16(2, 2, 1, kKXPixelU16, 0);
    EXPECT_EQ(empty.MeanFloat(nullptr), -3.0L);
    EXPECT_EQ(rgb.MeanFloat(nullptr), -1.0L);
    EXPECT_EQ(u16.MeanFloat(&mask), -2.0L);
    // The strict variant answers -2 for the three-channel image where MeanFloat answers -1, so the
    // codes are not interchangeable.
    EXPECT_EQ(rgb.MeanFloatStrict(), -2.0L);

    // MinMaxFloat widens the range passed in, so lo and hi need starting values; this inverted
    // pair gives way to the first pixels seen.
    float lo = 10, hi = -10;
    img.MinMaxFloat(nullptr, &lo, &hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 7.0f);
    lo = 3, hi = 4;
    img.MinMaxFloat(&mask, &lo, &hi);  // an all-0 mask widens the range to 0
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 4.0f);
}

TEST(FloatStats, BordersAndRectangles)
{
    KXImage b8(4, 3, 1, kKXPixelU8, 0);
    FillImage(b8, [](int, int, int) { return 1.0f; });
    // 300 does not fit in 8 bits and keeps its low byte: 300 - 256 = 44.
    b8.FillBorder(300);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(GetComponent(b8, x, y, 0), (y == 1 && (x == 1 || x == 2)) ? 1.0f : 44.0f);
    KXImage f(3, 1, 1, kKXPixelFloat, 0);
    FillImage(f, [](int, int, int) { return 5.0f; });
    f.ClearBorder();
    // In an image one pixel high every pixel is border, so all three floats, 12 bytes, become
    // zero.
    EXPECT_EQ(ImageBytes(f), std::vector<uint8_t>(12, 0));

    // The first case passes its corners in reverse order and they are sorted. Bounds are inclusive
    // and fractions round inwards: 2.5 to 7.5 keeps columns 3 to 7.
    struct Case {
        float x0, y0, x1, y1;
        int cx0, cx1, cy0, cy1;
    } cases[] = {{10, 5, 2, 1, 2, 10, 1, 5}, {2.5f, 0, 7.5f, 6, 3, 7, 0, 6}};
    for (const Case& k : cases) {
        KXImage img(12, 7, 4, kKXPixelU8, 0);
        // Alpha starts at 9, neither 0 nor 255, so the checks show that it is written both inside
        // and outside the rectangle.
        FillImage(img, [](int, int, int c) { return c == 3 ? 9.0f : 100.0f; });
        img.ClearOutsideRect(k.x0, k.y0, k.x1, k.y1, 1);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 12; ++x) {
                bool in = x >= k.cx0 && x <= k.cx1 && y >= k.cy0 && y <= k.cy1;
                EXPECT_EQ(GetComponent(img, x, y, 0), in ? 100.0f : 0.0f);
                EXPECT_EQ(GetComponent(img, x, y, 3), in ? 255.0f : 0.0f);
            }
    }
    ExpectSameWith1And8CPUs([] {
        KXImage img(20, 140, 4, kKXPixelFloat, 0);
        FillNoise(img, 3);
        img.ClearOutsideRect(3.5f, 100, 15, 7, 1);
        return ImageBytes(img);
    });

    KXImage rgba(3, 2, 4, kKXPixelU8, 0), r(3, 2, 1, kKXPixelU8, 0), g(3, 2, 1, kKXPixelU8, 0),
        b(2, 2, 1, kKXPixelU8, 0);
    FillImage(rgba, [](int, int, int) { return 7.0f; });
    FillImage(r, [](int, int, int) { return 1.0f; });
    FillImage(g, [](int, int, int) { return 2.0f; });
    FillImage(b, [](int, int, int) { return 3.0f; });
    rgba.InterleaveRGB(&r, &g, &b);
    EXPECT_EQ(GetComponent(rgba, 1, 1, 0), 1.0f);
    EXPECT_EQ(GetComponent(rgba, 1, 1, 2), 3.0f);
    // Only the three colour channels are written, so alpha keeps its 7.
    EXPECT_EQ(GetComponent(rgba, 1, 1, 3), 7.0f);
    EXPECT_EQ(GetComponent(rgba, 2, 1, 0), 7.0f);  // beyond the smallest plane
}

}  // namespace floatops_test
