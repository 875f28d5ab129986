/*
 * Checks ResampleFrom, which is called on the destination with the source passed in, over sizes,
 * pixel types and channel counts that do and do not fit together. The first and last pixels of
 * both images coincide, so the sampling step is (source side - 1) / (destination side - 1), and
 * values between pixels are interpolated. Expected values come from a table, from the source
 * itself, or from the bytes before the call where nothing may change.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"

namespace resample_test
{

namespace {

// Lists components by row, then column, then channel, the order in which the expect lists are
// written.
std::vector<float> Values(const KXImage& img)
{
    std::vector<float> v;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < img.channels; ++c) v.push_back(GetComponent(img, x, y, c));
    return v;
}

}  // namespace

TEST(Resample, ValuesOfTheDocumentedCases)
{
    // For 3 -> 5 columns the step is 2 / 4 = 0.5, hence 0, 0.5, 1, 1.5, 2. The middle pixel of the
    // 2x2 -> 3x3 case is the mean of all four source pixels, in channel 0 (0 + 4 + 8 + 12) / 4 =
    // 6.
    struct Case {
        int sw, sh, stype, dw, dh, dtype, channels;
        std::vector<float> src, expect;
    } cases[] = {
        // 3x2 -> 5x2 interpolates along the rows
        {3, 2, kKXPixelFloat, 5, 2, kKXPixelFloat, 1, {0, 1, 2, 0, 1, 2}, {0, 0.5f, 1, 1.5f, 2, 0, 0.5f, 1, 1.5f, 2}},
        // 127.5 rounds up
        {2, 2, kKXPixelU8, 3, 2, kKXPixelU8, 1, {0, 255, 0, 255}, {0, 128, 255, 0, 128, 255}},
        // white points: 16-bit into 8-bit, 8-bit into float
        {2, 1, kKXPixelU16, 2, 1, kKXPixelU8, 1, {0, 65535}, {0, 255}},
        {2, 1, kKXPixelU8, 2, 1, kKXPixelFloat, 1, {0, 255}, {0, 1}},
        // 4 channels use the four-weight form; same result on exact data
        {2, 2, kKXPixelFloat, 3, 3, kKXPixelFloat, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         {0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 4, 5, 6, 7, 6, 7, 8, 9, 8, 9, 10, 11, 8, 9, 10, 11, 10, 11, 12, 13,
          12, 13, 14, 15}},
        // sides of 1 pixel replicate the edge: 1x1 -> 3x2, 3x1 -> 2x1 (dest side 1 samples column 0)
        {1, 1, kKXPixelU8, 3, 2, kKXPixelU8, 1, {42}, {42, 42, 42, 42, 42, 42}},
        {3, 1, kKXPixelFloat, 1, 2, kKXPixelFloat, 1, {5, 6, 7}, {5, 5}},
        {3, 1, kKXPixelFloat, 5, 1, kKXPixelFloat, 1, {0, 2, 4}, {0, 1, 2, 3, 4}},
    };
    for (const Case& k : cases) {
        KXImage src(k.sw, k.sh, k.channels, k.stype, 0), dst(k.dw, k.dh, k.channels, k.dtype, 0);
        size_t i = 0;
        // The counter ignores the coordinates, so the src lists rely on FillImage asking for
        // components in the same order in which Values reads them.
        FillImage(src, [&](int, int, int) { return k.src[i++]; });
        dst.ResampleFrom(&src);
        std::vector<float> v = Values(dst);
        // A size mismatch must end the test here, as the loop below indexes both lists.
        ASSERT_EQ(v.size(), k.expect.size());
        for (size_t j = 0; j < v.size(); ++j) EXPECT_FLOAT_EQ(v[j], k.expect[j]) << k.sw << "x" << k.sh << " @" << j;
    }
}

TEST(Resample, ShrinkPicksExactSourcePixelsAndSameSizeCopies)
{
    KXImage src(5, 5, 2, kKXPixelU16, 0), dst(3, 3, 2, kKXPixelU16, 0);
    FillNoise(src, 1);
    dst.ResampleFrom(&src);
    // From 5 to 3 pixels the step is 4 / 2 = 2, so each destination pixel falls exactly on a
    // source pixel and noise must come through unchanged.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 2; ++c) EXPECT_EQ(GetComponent(dst, x, y, c), GetComponent(src, 2 * x, 2 * y, c));
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        KXImage a(7, 6, 3, type, 0), b(7, 6, 3, type, 0);
        FillNoise(a, 2);
        b.ResampleFrom(&a);
        EXPECT_EQ(ImageBytes(a), ImageBytes(b)) << type;
    }
}

TEST(Resample, BottomUpSourceIsResampledNotFlipped)
{
    PaddedImage src(4, 3, 1, kKXPixelFloat, 1, 8);
    FillImage(*src.image, [](int x, int y, int) { return (float)(x + 10 * y); });
    KXImage dst(7, 5, 1, kKXPixelFloat, 0);
    dst.ResampleFrom(src.image);
    // The steps are 3 / 6 and 2 / 4, both 0.5, so (2, 2) reads source (1, 1) = 11 and (6, 4) reads
    // (3, 2) = 23. A flipped source would give 20 here instead of 0.
    EXPECT_FLOAT_EQ(GetComponent(dst, 0, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(GetComponent(dst, 6, 4, 0), 23.0f);
    EXPECT_FLOAT_EQ(GetComponent(dst, 2, 2, 0), 11.0f);
}

TEST(Resample, RefusalsLeaveTheDestinationUntouched)
{
    KXImage dst(4, 4, 3, kKXPixelU8, 0);
    FillNoise(dst, 3);
    std::vector<uint8_t> before = ImageBytes(dst);
    KXImage wrongChannels(4, 4, 4, kKXPixelU8, 0);
    // A different channel count throws, whereas the kKXPixelS16 source and the 5-channel pair
    // below return without an error and without writing.
    try {
        dst.ResampleFrom(&wrongChannels);
        FAIL() << "no error";
    } catch (KXErr e) {
        EXPECT_EQ(e, kKXErrInput);
    }
    KXImage otherType(4, 4, 3, kKXPixelS16, 0);
    dst.ResampleFrom(&otherType);
    KXImage five(4, 4, 5, kKXPixelU8, 0), fiveDst(4, 4, 5, kKXPixelU8, 0);
    FillNoise(fiveDst, 4);
    std::vector<uint8_t> fiveBefore = ImageBytes(fiveDst);
    fiveDst.ResampleFrom(&five);
    EXPECT_EQ(ImageBytes(dst), before);
    EXPECT_EQ(ImageBytes(fiveDst), fiveBefore);
}

TEST(Resample, SameBytesWithOneAndEightCPUs)
{
    ExpectSameWith1And8CPUs([] {
        KXImage src(97, 211, 4, kKXPixelU8, 0), dst(160, 140, 4, kKXPixelFloat, 0);
        FillNoise(src, 6);
        dst.ResampleFrom(&src);
        return ImageBytes(dst);
    });
}

}  // namespace resample_test
