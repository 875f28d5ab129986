/*
 * Checks the steps that turn a supersampled render into the final picture: averaging blocks of the
 * target, finding the box around drawn alpha, reducing the coverage counter to a matte, and
 * summing several passes. The tests build small images by hand, run the row functions through
 * WarpRunRows and compare with arithmetic done here. For passes the order matters: a counter
 * becomes coverage first, is then added to a float sum, and the sum is scaled once after the last
 * pass and written out. Integer results are rounded by adding 0.5 and dropping the fraction, while
 * float results keep the mean.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/forward/kximage2.h"
#include "imagelib/forward/kxwarpsupersample.h"
#include "tests/support/fixtures.h"

namespace warpsupersample_test
{

namespace {

// The list runs through the components of a pixel, then along the row, then down. With w = 3 and 4
// channels, values[17] is channel 1 of pixel 4, that is x = 1, y = 1. A short list leaves the rest
// at the zero set by the clear; one longer than the image would write outside it.
std::unique_ptr<KXImage2> Image2(int w, int h, int channels, int type, const std::vector<float>& values = {})
{
    std::unique_ptr<KXImage2> img(QN_NEW KXImage2(1, w, h, channels, type, 0));
    ClearImage2(img.get());
    const KXComponentWriter put = KXWriterForType(type);
    for (size_t i = 0; i < values.size(); ++i) {
        const int c = (int)(i % channels), x = (int)(i / channels) % w, y = (int)(i / channels) / w;
        put(img->Row(y) + x * img->bytesPerPixel + c * img->bytesPerComponent, values[i]);
    }
    return img;
}

// A 2a x 2a target of one component value everywhere but block (0, 0), reduced into a 2 x 2
// destination.
float ReduceBlock(int a, int dstType, int targetType, const std::vector<float>& block)
{
    // The block value goes into all four channels, so the result can be read from one channel and
    // the neighbouring block checked in another. The 7 around the block shows up as an error if
    // the reduction reads past its own a x a pixels.
    std::vector<float> values;
    for (int y = 0; y < 2 * a; ++y)
        for (int x = 0; x < 2 * a; ++x)
            for (int c = 0; c < 4; ++c) values.push_back(x < a && y < a ? block[(size_t)y * a + x] : 7.0f);
    std::unique_ptr<KXImage2> target = Image2(2 * a, 2 * a, 4, targetType, values);
    KXImage dst(2, 2, 4, dstType, 1);
    // The 99 makes a destination pixel that was not written stand out from both the 7 and the
    // block means.
    FillImage(dst, [](int, int, int) { return 99.0f; });
    WarpReduceArgs args{&dst, target.get(), 0, 1, 0, 1};
    WarpRunRows(2, a == 2 ? WarpReduceBox2 : (a == 3 ? WarpReduceBox3 : WarpReduceBox4), &args);
    EXPECT_EQ(GetComponent(dst, 1, 1, 2), 7.0f);
    return GetComponent(dst, 0, 0, 3);
}

}  // namespace

TEST(WarpSupersample, BoxReductions)
{
    EXPECT_EQ(ReduceBlock(2, kKXPixelU8, kKXPixelU8, {10, 11, 12, 13}), 12.0f);
    EXPECT_EQ(ReduceBlock(2, kKXPixelU8, kKXPixelU8, {255, 255, 255, 254}), 255.0f);
    // One ninth has no exact float form, so nine full components may sum to slightly less than
    // 65535; the added 0.5 keeps full white full.
    EXPECT_EQ(ReduceBlock(3, kKXPixelU16, kKXPixelU16, std::vector<float>(9, 65535.0f)), 65535.0f);
    // a float destination takes the mean times the weight, nothing added
    EXPECT_EQ(ReduceBlock(2, kKXPixelFloat, kKXPixelFloat, {0.1f, 0.2f, 0.3f, 0.4f}),
              (((0.1f + 0.2f) + 0.3f) + 0.4f) * 0.25f);
    // any pair of types, values not rescaled
    EXPECT_EQ(ReduceBlock(4, kKXPixelU16, kKXPixelU8, std::vector<float>(16, 200.0f)), 200.0f);
    EXPECT_EQ(ReduceBlock(2, kKXPixelFloat, kKXPixelU16, {1000, 1000, 1001, 1001}), 1000.5f);
}

TEST(WarpSupersample, AlphaBoxes)
{
    // a single drawn pixel at (9, 9): the box 8..10, halved 4..5
    std::unique_ptr<KXImage2> one = Image2(20, 20, 4, kKXPixelU8);
    // Any alpha other than zero counts as drawn, even the smallest 8-bit step. The box then
    // reaches one pixel further on each side.
    one->Row(9)[9 * 4 + 3] = 1;
    int x0, x1, y0, y1;
    ASSERT_TRUE(WarpAlphaBox2(one.get(), &x0, &x1, &y0, &y1));
    EXPECT_EQ((std::vector<int>{x0, x1, y0, y1}), (std::vector<int>{8, 10, 8, 10}));
    EXPECT_EQ((std::vector<int>{x0 / 2, x1 / 2, y0 / 2, y1 / 2}), (std::vector<int>{4, 5, 4, 5}));
    // at the corner the box is clipped
    std::unique_ptr<KXImage2> corner = Image2(5, 4, 4, kKXPixelU16);
    // Byte 6 is the alpha of the first pixel: three 16-bit components come before it.
    KXWriterForType(kKXPixelU16)(corner->Row(0) + 6, 1.0f);
    ASSERT_TRUE(AlphaBoundsImage2(corner.get(), &x0, &x1, &y0, &y1));
    EXPECT_EQ((std::vector<int>{x0, x1, y0, y1}), (std::vector<int>{0, 1, 0, 1}));
    // nothing drawn: an empty box from 3 x 3 pixels on
    std::unique_ptr<KXImage2> none = Image2(6, 5, 4, kKXPixelFloat);
    // The call still succeeds when nothing is drawn, so a caller must notice the empty box by its
    // start lying past its end: 4 > 1 and 3 > 1.
    ASSERT_TRUE(AlphaBoundsImage2(none.get(), &x0, &x1, &y0, &y1));
    EXPECT_EQ((std::vector<int>{x0, x1, y0, y1}), (std::vector<int>{4, 1, 3, 1}));
    // a float alpha of -0 is not drawn, a NaN is
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::unique_ptr<KXImage2> floats = Image2(6, 5, 4, kKXPixelFloat);
    // Pixels take 16 bytes and alpha sits at byte 12. The NaN is at (1, 1) and gives the box 0..2;
    // had the -0 at (5, 4) counted, the box would reach the last column and row. A test of the raw
    // bits would take -0 as drawn, and a test for greater than zero would miss the NaN.
    std::memcpy(floats->Row(1) + 1 * 16 + 12, &nan, 4);
    const float negativeZero = -0.0f;
    std::memcpy(floats->Row(4) + 5 * 16 + 12, &negativeZero, 4);
    ASSERT_TRUE(AlphaBoundsImage2(floats.get(), &x0, &x1, &y0, &y1));
    EXPECT_EQ((std::vector<int>{x0, x1, y0, y1}), (std::vector<int>{0, 2, 0, 2}));
    // the source box of a KXImage is the same operation
    KXImage source(100, 50, 4, kKXPixelU8, 1);
    FillImage(source, [](int x, int y, int c) { return c == 3 && x == 10 && y == 20 ? 3.0f : 0.0f; });
    ASSERT_TRUE(AlphaBoundsImage(&source, &x0, &x1, &y0, &y1));
    EXPECT_EQ((std::vector<int>{x0, x1, y0, y1}), (std::vector<int>{9, 11, 19, 21}));
    // other pixel types have no box
    std::unique_ptr<KXImage2> s16 = Image2(4, 4, 4, kKXPixelS16);
    // On failure the outputs keep what the caller had in them, shown here by the -5.
    x0 = -5;
    EXPECT_FALSE(AlphaBoundsImage2(s16.get(), &x0, &x1, &y0, &y1));
    EXPECT_EQ(x0, -5);
}

TEST(WarpSupersample, MatteReductions)
{
    // a = 4, 5 of 16 covered: 5 x 255 x 0.0625 + 0.5 = 80.1875
    for (int a : {2, 3, 4}) {
        for (int n = 0; n <= a * a; ++n) {
            std::vector<float> counts((size_t)4 * a * a, 0.0f);
            // Fills the top left a x a block row by row. The counter is 2a wide, so for a = 3 the
            // fifth pixel, k = 4, goes to row 1, column 1, index 7.
            for (int k = 0; k < n; ++k) counts[(size_t)(k / a) * 2 * a + k % a] = 255.0f;
            std::unique_ptr<KXImage2> counter = Image2(2 * a, 2 * a, 1, kKXPixelU8, counts);
            KXImage matte(2, 2, 1, kKXPixelU8, 0);
            WarpRowsArgs args{&matte, counter.get()};
            WarpRunRows(2, a == 2 ? WarpMatteBox2 : (a == 3 ? WarpMatteBox3 : WarpMatteBox4), &args);
            const float w = a == 2 ? 0.25f : (a == 3 ? 0.11111111f : 0.0625f);
            // The product is rounded to float before 0.5 is added, and this order has to match for
            // equality to hold. For a = 2 and n = 2 it gives 510 x 0.25 + 0.5 = 128.
            EXPECT_EQ(GetComponent(matte, 0, 0, 0), std::trunc((double)((float)(n * 255) * w) + 0.5)) << a << " " << n;
            EXPECT_EQ(GetComponent(matte, 1, 1, 0), 0.0f);
        }
    }
    std::unique_ptr<KXImage2> counter = Image2(8, 8, 1, kKXPixelU8);
    for (int k = 0; k < 5; ++k) counter->Row(k / 4)[k % 4] = 255;
    KXImage matte(2, 2, 1, kKXPixelU8, 0);
    WarpRowsArgs args{&matte, counter.get()};
    WarpRunRows(2, WarpReduceMatte4, &args);
    EXPECT_EQ(GetComponent(matte, 0, 0, 0), 80.0f);
}

TEST(WarpSupersample, PassSumsAndCoverage)
{
    // a pixel covered in one pass of four: 255 x 0.25 + 0.5 = 64.25, stored 64
    std::unique_ptr<KXImage2> matteSum = Image2(3, 1, 1, kKXPixelFloat);
    for (int pass = 0; pass < 4; ++pass) {
        std::unique_ptr<KXImage2> counter = Image2(3, 1, 1, kKXPixelU8, {pass == 2 ? 9.0f : 0.0f, 1, 0});
        // Turns any count other than zero into 255 in place. It must run before the sum, or the
        // pixel drawn 9 times in pass 2 would add 9 instead of 255.
        WarpCounterToCoverage(counter.get());
        EXPECT_EQ(counter->Row(0)[1], 255);
        WarpRows2Args acc{matteSum.get(), counter.get()};
        WarpRunRows(1, WarpAccumulateMatte, &acc);
    }
    // The sums are 255, 1020 and 0 by now, so one scaling by 1/4 after the last pass gives 63.75,
    // 255 and 0.
    WarpScaleImage2(matteSum.get(), 0.25f);
    KXImage matte(3, 1, 1, kKXPixelU8, 0);
    WarpRowsArgs write{&matte, matteSum.get()};
    WarpRunRows(1, WarpMatteFromAccum, &write);
    EXPECT_EQ(GetComponent(matte, 0, 0, 0), 64.0f);
    EXPECT_EQ(GetComponent(matte, 1, 0, 0), 255.0f);
    EXPECT_EQ(GetComponent(matte, 2, 0, 0), 0.0f);
    // colours are summed as numbers and written back rounded (integers) or as they are (float)
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        std::unique_ptr<KXImage2> sum = Image2(1, 1, 4, kKXPixelFloat);
        // The sum 43 x 0.25 = 10.75 stays as it is in float and becomes 11 in the integer types.
        // Rounding each pass separately would lose that fraction.
        for (float v : {10.0f, 11.0f, 11.0f, 11.0f}) {
            std::unique_ptr<KXImage2> target = Image2(1, 1, 4, type, {v, v, v, v});
            WarpRows2Args acc{sum.get(), target.get()};
            WarpRunRows(1, WarpAccumulateColor, &acc);
        }
        ScaleImage2(sum.get(), 0.25f);
        KXImage dst(1, 1, 4, type, 0);
        WarpRowsArgs write{&dst, sum.get()};
        WarpRunRows(1, WarpColorFromAccum, &write);
        EXPECT_EQ(GetComponent(dst, 0, 0, 0), type == kKXPixelFloat ? 10.75f : 11.0f) << type;
    }
    // a clear of nothing changes nothing
    ClearImage2(nullptr);
    // Has neither pixels nor memory, so the clear must return without touching a row.
    KXImage2 empty(1, nullptr, 0, 0, 0, 4, kKXPixelU8, 0);
    ClearImage2(&empty);
}

TEST(WarpSupersample, TheEntrysNamesAreTheSameOperations)
{
    // Comparing addresses proves that both names reach one function, so a change made under one
    // name also changes the other.
    EXPECT_EQ(&WarpDownsample2, &WarpReduceBox2);
    EXPECT_EQ(&WarpDownsample4, &WarpReduceBox4);
    EXPECT_EQ(&WarpMatteBox3, &WarpReduceMatte3);
    EXPECT_EQ(&WarpMatteCopy, &WarpCopyMatte);
    EXPECT_EQ(&WarpClearImage2, &ClearImage2);
    EXPECT_EQ(&WarpAlphaBox2, &AlphaBoundsImage2);
    EXPECT_EQ(&WarpColorFromAccum, &WarpWriteSum);
}

}  // namespace warpsupersample_test
