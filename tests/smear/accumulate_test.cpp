/*
 * Checks the float accumulator: images are added to it with a weight, and the sum is then divided
 * back into an image. The order of calls is to clear, add as often as needed, then normalise by
 * one divisor or by a weight per pixel; the masked add can collect such weights. The tests cover
 * the KX functions on images and the QN forms on handles, and also require that unfit arguments
 * change nothing and that failures reach the caller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "imagelib/core/qnimage.h"
#include "imagelib/smear/kxaccumulate.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/bandfailure.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace accumulate_test
{

using V = std::vector<float>;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A source value that differs per pixel and component, within every type's range.
float SourceValue(int x, int y, int c) { return (float)(10 * x + 40 * y + c + 1); }

}  // namespace

TEST(Accumulate, WeightsAddRawValuesOfEveryTypeInEitherRowOrder)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        for (float w : {1.0f, -1.0f, 0.5f, 0.0f, 3.0f}) {
            KXImage src(3, 2, 4, type, 1);  // bottom-up: rows are found through each image's flag
            FillImage(src, SourceValue);
            KXImage acc(3, 2, 4, kKXPixelFloat, 0);
            // Starting from 100 proves that the add keeps earlier contents, also for weight 0,
            // where the result must be exactly 100.
            FillPixels(acc, {100, 100, 100, 100});
            KXAccumulateImage(&acc, &src, w);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    for (int c = 0; c < 4; ++c)
                        EXPECT_EQ(GetComponent(acc, x, y, c), w * SourceValue(x, y, c) + 100.0f)
                            << "type " << type << " w " << w << " at " << x << "," << y << "," << c;
        }
    // The raw 8-bit full value is added, not 1.0.
    KXImage src(1, 1, 4, kKXPixelU8, 0), acc(1, 1, 4, kKXPixelFloat, 0);
    FillPixels(src, {255, 0, 0, 255});
    // The add builds on what the accumulator holds, so the clear must come first or earlier
    // contents would enter the sum.
    KXClearAccumulator(&acc);
    KXAccumulateImage(&acc, &src, 1.0f);
    EXPECT_EQ(Pixel(acc, 0, 0), (V{255, 0, 0, 255}));
}

TEST(Accumulate, SourceOfAnotherSizeAddsItsCentredOverlap)
{
    // A 2 x 2 source lands in the middle of a 4 x 4 accumulator; a 6 x 6 one gives its middle.
    KXImage small(2, 2, 4, kKXPixelU8, 0), large(6, 6, 4, kKXPixelU8, 0);
    FillImage(small, SourceValue);
    // The largest value is 10 x 5 + 40 x 5 + 3 + 1 = 254, so even the 6 x 6 source fits into 8
    // bits.
    FillImage(large, SourceValue);
    KXImage acc(4, 4, 4, kKXPixelFloat, 0);
    FillPixels(acc, {1, 1, 1, 1});
    KXAccumulateImage(&acc, &small, 1.0f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // The offset is (4 - 2) / 2 = 1 on each axis, so source pixel (0, 0) lands on (1, 1),
            // where component 2 becomes 3 + 1 = 4. The border keeps its 1.
            const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            EXPECT_EQ(GetComponent(acc, x, y, 2), inside ? SourceValue(x - 1, y - 1, 2) + 1.0f : 1.0f)
                << x << "," << y;
        }
    KXClearAccumulator(&acc);
    KXAccumulateImage(&acc, &large, 1.0f);
    // Here the offset works the other way, (6 - 4) / 2 = 1: accumulator pixel (0, 0) receives
    // source pixel (1, 1), whose component 0 is 51.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(GetComponent(acc, x, y, 0), SourceValue(x + 1, y + 1, 0));
}

TEST(Accumulate, MaskedAddOnlyWhereTheDifferencesDisagreeByMoreThanTheThreshold)
{
    // |A - B| per pixel: 127.5 (exactly 255 t for t = 0.5: not added), 128, 254, 0.
    const V diffA = {127.5f, 0.0f, 0.0f, 3.0f}, diffB = {0.0f, 128.0f, 254.0f, 3.0f};
    KXImage src(4, 1, 4, kKXPixelU8, 0), a(4, 1, 1, kKXPixelFloat, 0), b(4, 1, 1, kKXPixelFloat, 0);
    FillImage(src, SourceValue);
    for (int x = 0; x < 4; ++x) {
        SetComponentValue(a, x, 0, 0, diffA[x]);
        SetComponentValue(b, x, 0, 0, diffB[x]);
    }
    struct Case {
        float threshold;
        std::vector<bool> added;
        bool sumTouched;
    };
    // The limit is 255 x threshold and must be exceeded. 0.995 gives 253.725, so the difference of
    // 254 still passes. At 0.996 the mask is given up altogether, which is why even the last
    // pixel, whose differences agree, is added.
    const Case cases[] = {
        {0.5f, {false, true, true, false}, true},
        {0.995f, {false, false, true, false}, true},  // still the masked path
        {0.996f, {true, true, true, true}, false},   // a plain add: the weight sum is left alone
    };
    for (const Case& k : cases) {
        KXImage acc(4, 1, 4, kKXPixelFloat, 0), sum(4, 1, 1, kKXPixelFloat, 0);
        KXClearAccumulator(&acc);
        KXClearAccumulator(&sum);
        KXAccumulateImageMasked(&acc, &src, &sum, &a, &b, 0.5f, k.threshold);
        for (int x = 0; x < 4; ++x) {
            const bool masked = k.added[x] && k.sumTouched;
            EXPECT_EQ(GetComponent(sum, x, 0, 0), masked ? 0.5f : 0.0f) << "t " << k.threshold << " x " << x;
            // Component 3 at x = 2 has the source value 24 and so adds 12 at weight 0.5.
            EXPECT_EQ(GetComponent(acc, x, 0, 3), k.added[x] ? 0.5f * SourceValue(x, 0, 3) : 0.0f)
                << "t " << k.threshold << " x " << x;
        }
    }
}

TEST(Accumulate, NormalizeTruncatesAndClampsPerDestinationType)
{
    struct Case {
        int type;
        float value, divisor, lo, hi, expected;
    };
    const float kMinNormal = 1.1754944e-38f, kMaxFloat = 3.4028235e38f;
    // Integer results drop the fraction, so 201.8 / 2 = 100.9 is stored as 100. Float results stay
    // between the smallest normal and the largest finite float: 0 and -3 both become the former,
    // infinity the latter.
    const Case cases[] = {
        {kKXPixelU8, 764.0f, 3.0f, 0.0f, 255.0f, 254.0f},   // 254.67 truncated
        {kKXPixelU8, -5.0f, 1.0f, 2.0f, 255.0f, 2.0f},      // below lo stores lo
        {kKXPixelU8, 800.0f, 1.0f, 0.0f, 255.0f, 255.0f},
        {kKXPixelU8, kNaN, 1.0f, 3.0f, 255.0f, 3.0f},       // NaN stores lo
        {kKXPixelU16, 201.8f, 2.0f, 0.0f, 65535.0f, 100.0f},
        {kKXPixelU16, 70000.0f, 1.0f, 0.0f, 65535.0f, 65535.0f},
        {kKXPixelFloat, 3.0f, 4.0f, 0.0f, 1.0f, 0.75f},     // lo and hi do not apply
        {kKXPixelFloat, 9.0f, 2.0f, 0.0f, 1.0f, 4.5f},
        {kKXPixelFloat, 0.0f, 1.0f, 0.0f, 1.0f, kMinNormal},
        {kKXPixelFloat, -3.0f, 1.0f, 0.0f, 1.0f, kMinNormal},
        {kKXPixelFloat, kInf, 1.0f, 0.0f, 1.0f, kMaxFloat},
    };
    for (const Case& k : cases) {
        KXImage acc(2, 1, 4, kKXPixelFloat, 0), dst(2, 1, 4, k.type, 0);
        FillPixels(acc, {k.value, k.value, k.value, k.value});
        // No case expects 1, so a destination that was not written fails.
        FillPixels(dst, {1, 1, 1, 1});
        KXNormalizeAccumulator(&dst, &acc, k.divisor, k.lo, k.hi);
        // V(4, x) with parentheses makes four copies of x; braces would make the two elements 4
        // and x.
        EXPECT_EQ(Pixel(dst, 1, 0), V(4, k.expected)) << "type " << k.type << " value " << k.value;
    }
    // Divisor 0 changes nothing.
    KXImage acc(2, 1, 4, kKXPixelFloat, 0), dst(2, 1, 4, kKXPixelU8, 0);
    FillPixels(acc, {9, 9, 9, 9});
    FillPixels(dst, {7, 7, 7, 7});
    KXNormalizeAccumulator(&dst, &acc, 0.0f, 0.0f, 255.0f);
    EXPECT_EQ(Pixel(dst, 0, 0), V(4, 7.0f));
}

TEST(Accumulate, AccumulatorToImageDividesByEachPixelsWeight)
{
    // acc has the other row order than weights and dst. The rows of w differ, so dividing by a
    // weight from the wrong row would show.
    KXImage acc(3, 2, 4, kKXPixelFloat, 1), weights(3, 2, 1, kKXPixelFloat, 0), dst(3, 2, 4, kKXPixelU8, 0);
    FillPixels(acc, {100, 50, 20, 255});
    // Weight 2 turns alpha 255 into 127.5, stored as 127; weight 0.5 gives 510, cut to 255; weight
    // 4 turns 50 into 12.5, stored as 12.
    const float w[2][3] = {{2.0f, 0.5f, 0.0f}, {1.0f, 4.0f, 0.0f}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) SetComponentValue(weights, x, y, 0, w[y][x]);
    FillPixels(dst, {7, 7, 7, 7});
    KXAccumulatorToImage(&dst, &acc, &weights, 0.0f, 255.0f);
    EXPECT_EQ(Pixel(dst, 0, 0), (V{50, 25, 10, 127}));
    EXPECT_EQ(Pixel(dst, 1, 0), (V{200, 100, 40, 255}));
    EXPECT_EQ(Pixel(dst, 2, 0), V(4, 7.0f));  // weight 0 keeps the pixel
    EXPECT_EQ(Pixel(dst, 1, 1), (V{25, 12, 5, 63}));
    EXPECT_EQ(Pixel(dst, 2, 1), V(4, 7.0f));
    // Without a weight image: divisor 1.
    KXAccumulatorToImage(&dst, &acc, nullptr, 0.0f, 255.0f);
    // dst was not refilled before this call: the pixel still held the 7 it kept above, so the new
    // values show that it is written now.
    EXPECT_EQ(Pixel(dst, 2, 1), (V{100, 50, 20, 255}));
}

TEST(Accumulate, UnfitArgumentsAndEmptyHandlesChangeNothing)
{
    KXImage acc(4, 3, 4, kKXPixelFloat, 0), src(4, 3, 4, kKXPixelU8, 0), dst(4, 3, 4, kKXPixelU8, 0);
    KXImage plane(4, 3, 1, kKXPixelFloat, 0), wrongPlane(3, 3, 1, kKXPixelFloat, 0);
    KXImage acc3(4, 3, 3, kKXPixelFloat, 0), acc8(4, 3, 4, kKXPixelU8, 0), src3(4, 3, 3, kKXPixelU8, 0);
    KXImage src16s(4, 3, 4, kKXPixelS16, 0), dst2(4, 2, 4, kKXPixelU8, 0), dst3(4, 3, 3, kKXPixelU8, 0);
    FillNoise(src, 1);
    FillPixels(plane, {0});
    FillPixels(acc, {5, 5, 5, 5});
    FillPixels(dst, {9, 9, 9, 9});
    // One copy taken before all the calls is enough, since none of them may write; a change made
    // by one call makes the comparison after the group fail.
    const std::vector<uint8_t> accBefore = ImageBytes(acc), dstBefore = ImageBytes(dst);

    KXClearAccumulator(nullptr);
    KXAccumulateImage(nullptr, &src, 1.0f);
    KXAccumulateImage(&acc, nullptr, 1.0f);
    KXAccumulateImage(&acc, &src3, 1.0f);     // 3 channels
    KXAccumulateImage(&acc, &src16s, 1.0f);   // not a working pixel type
    KXAccumulateImage(&acc3, &src, 1.0f);
    KXAccumulateImage(&acc8, &src, 1.0f);
    KXAccumulateImageMasked(&acc, &src, nullptr, &plane, &plane, 1.0f, 0.0f);
    KXAccumulateImageMasked(&acc, &src, &plane, &wrongPlane, &plane, 1.0f, 0.0f);
    KXAccumulateImageMasked(&acc, &src3, &plane, &plane, &plane, 1.0f, 0.0f);
    KXAccumulateImageMasked(&acc, &dst2, &plane, &plane, &plane, 1.0f, 0.0f);  // masked add needs one size
    EXPECT_EQ(ImageBytes(acc), accBefore);

    KXNormalizeAccumulator(nullptr, &acc, 1.0f, 0.0f, 255.0f);
    KXNormalizeAccumulator(&dst, nullptr, 1.0f, 0.0f, 255.0f);
    KXNormalizeAccumulator(&dst2, &acc, 1.0f, 0.0f, 255.0f);
    KXNormalizeAccumulator(&dst3, &acc, 1.0f, 0.0f, 255.0f);
    KXNormalizeAccumulator(&dst, &acc3, 1.0f, 0.0f, 255.0f);
    KXAccumulatorToImage(&dst, &acc, &wrongPlane, 0.0f, 255.0f);
    KXAccumulatorToImage(&dst, &acc, &src, 0.0f, 255.0f);  // a weight image must be 1-channel float
    EXPECT_EQ(ImageBytes(dst), dstBefore);

    // Handles: null, without an image, or of width 0 are absent images.
    QNImage none, zero, hAcc, hDst;
    ASSERT_EQ(zero.Allocate(), 0);
    ASSERT_EQ(hAcc.Allocate(), 0);
    ASSERT_EQ(hDst.Allocate(), 0);
    zero.SetImageRGBA(src.data, 0, 3, src.rowBytes, 1, kKXPixelU8);
    // The handles work on the pixels of acc and dst in place, so the comparisons after the loop
    // see a write made through them. The images must stay alive as long as the handles are used.
    hAcc.SetImageRGBA(acc.data, 4, 3, acc.rowBytes, 1, kKXPixelFloat);
    hDst.SetImageRGBA(dst.data, 4, 3, dst.rowBytes, 1, kKXPixelU8);
    // The cast is needed because the elements of the list must share one type, and nullptr alone
    // is not a QNImage*. Each call below gets at least one absent handle, and the valid ones
    // beside it must stay unchanged.
    for (QNImage* h : {(QNImage*)nullptr, &none, &zero}) {
        QNClearAccumulator(h);
        QNAccumulateImage(&hAcc, h, 1.0f);
        QNAccumulateImage(h, &hDst, 1.0f);
        QNAccumulateImageMasked(&hAcc, &hDst, h, h, h, 1.0f, 0.0f);
        QNNormalizeAccumulator(h, &hAcc, 1.0f, 0.0f, 255.0f);
        QNNormalizeAccumulator(&hDst, h, 1.0f, 0.0f, 255.0f);
        QNAccumulatorToImage(h, &hAcc, nullptr, 0.0f, 255.0f);
    }
    EXPECT_EQ(ImageBytes(acc), accBefore);
    EXPECT_EQ(ImageBytes(dst), dstBefore);
}

TEST(Accumulate, HandleFormsWorkOnWrappedImages)
{
    KXImage acc(4, 3, 4, kKXPixelFloat, 0), src(4, 3, 4, kKXPixelU8, 0), dst(4, 3, 4, kKXPixelU8, 0);
    FillNoise(src, 4);
    QNImage hAcc, hSrc, hDst, empty;
    // Allocate returns 0 on success, so the combined value is 0 only if all three succeeded.
    ASSERT_EQ(hAcc.Allocate() | hSrc.Allocate() | hDst.Allocate(), 0);
    hAcc.SetImageRGBA(acc.data, 4, 3, acc.rowBytes, 1, kKXPixelFloat);
    hSrc.SetImageRGBA(src.data, 4, 3, src.rowBytes, 1, kKXPixelU8);
    hDst.SetImageRGBA(dst.data, 4, 3, dst.rowBytes, 1, kKXPixelU8);
    QNClearAccumulator(&hAcc);
    QNAccumulateImage(&hAcc, &hSrc, 1.0f);
    QNAccumulateImage(&hAcc, &hSrc, 0.5f);
    // The weights add up to 1 + 0.5 = 1.5, so dividing by 1.5 restores the source: 200 becomes 300
    // and then 200 again.
    QNNormalizeAccumulator(&hDst, &hAcc, 1.5f, 0.0f, 255.0f);
    EXPECT_EQ(ImageBytes(dst), ImageBytes(src));
    FillPixels(dst, {0, 0, 0, 0});
    QNAccumulatorToImage(&hDst, &hAcc, &empty, 0.0f, 255.0f);  // an empty weight handle: divisor 1
    // A source of 101 gives 151.5, stored as 151; one of 201 gives 301.5, stored as 255.
    EXPECT_EQ(GetComponent(dst, 1, 1, 2), std::fmin(255.0f, std::floor(1.5f * GetComponent(src, 1, 1, 2))));
}

TEST(Accumulate, SameBytesWith1And8CPUs)
{
    KXImage src8(67, 150, 4, kKXPixelU8, 0), srcF(67, 150, 4, kKXPixelFloat, 1);
    FillNoise(src8, 7);
    FillNoise(srcF, 8);
    ExpectSameWith1And8CPUs([&] {
        // Made afresh in every run, because adding changes acc; the sources are only read and can
        // be shared.
        KXImage acc(67, 150, 4, kKXPixelFloat, 0), dst(67, 150, 4, kKXPixelU16, 1);
        KXClearAccumulator(&acc);
        KXAccumulateImage(&acc, &src8, 0.7f);
        KXAccumulateImage(&acc, &srcF, 300.0f);
        KXNormalizeAccumulator(&dst, &acc, 1.7f, 0.0f, 65535.0f);
        std::vector<uint8_t> bytes = ImageBytes(acc), d = ImageBytes(dst);
        // Both images go into the result, so a difference in the accumulator is seen even where
        // truncation to 16 bits hides it in dst.
        bytes.insert(bytes.end(), d.begin(), d.end());
        return bytes;
    });
}

TEST(Accumulate, FailuresAreRaisedAndNothingIsKept)
{
    KXImage acc(8, 64, 4, kKXPixelFloat, 0), small(4, 4, 4, kKXPixelU16, 0), dst(8, 64, 4, kKXPixelU8, 0);
    FillNoise(small, 3);
    // The accumulator is not cleared, as this test looks at errors and not at pixels.
    ForEachAllocationFailure([&] { KXAccumulateImage(&acc, &small, 1.0f); });
    ScopedCPUs cpus(4);
    // Stays in force to the end of the test, so both calls below must pass the error on. It is
    // created after the allocation check so as not to disturb it.
    ScopedBandFailure failure(5);
    EXPECT_THROW(KXAccumulateImage(&acc, &small, 1.0f), KXErr);
    EXPECT_THROW(KXNormalizeAccumulator(&dst, &acc, 1.0f, 0.0f, 255.0f), KXErr);
}

}  // namespace accumulate_test
