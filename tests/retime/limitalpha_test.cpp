// The alpha of an image limited by a matte, over every pair of working pixel types.
#include <gtest/gtest.h>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"

namespace limitalpha_test
{

// Checks that limiting by a matte lowers an image's alpha to the matte's value where that is
// smaller, after converting the matte to the image's pixel type. The first test covers the nine
// type pairs with constant images, the second covers row orders and refused inputs, and the third
// compares the bytes from one and eight CPUs. The call works in place, so each check starts from
// freshly filled images.
TEST(LimitAlphaByMatte, EveryTypePair)
{
    struct Case {
        int imageType, matteType;
        // Compared exactly, so the float case repeats the single-precision product 51 * (1 / 255)
        // instead of writing 0.2.
        float alpha, matte, expected;
    } cases[] = {
        {kKXPixelU8, kKXPixelU16, 200, 32768, 128},   // 0.50000763 x 255 + 0.5
        {kKXPixelU8, kKXPixelU16, 100, 32768, 100},   // the matte is above: alpha kept
        {kKXPixelU8, kKXPixelFloat, 255, 0.5f, 128},  // 127.5 + 0.5
        {kKXPixelU8, kKXPixelU8, 201, 200, 200},      // raw values
        {kKXPixelU16, kKXPixelU8, 65535, 51, 13107},  // 0.2 x 65535 + 0.5
        {kKXPixelU16, kKXPixelFloat, 65535, 0.5f, 32768},
        {kKXPixelU16, kKXPixelU16, 50000, 40000, 40000},
        {kKXPixelFloat, kKXPixelU8, 0.9f, 51, 51.0f * (float)(1.0 / 255.0)},
        {kKXPixelFloat, kKXPixelU16, 0.25f, 65535, 0.25f},
        {kKXPixelFloat, kKXPixelFloat, 0.7f, 0.3f, 0.3f},
    };
    for (const Case& c : cases) {
        KXImage image(3, 2, 4, c.imageType, 0), matte(3, 2, 1, c.matteType, 0);
        FillImage(image, [&](int, int, int ch) { return ch == 3 ? c.alpha : 7.0f; });
        FillImage(matte, [&](int, int, int) { return c.matte; });
        KXImage::LimitAlphaByMatte(&image, &matte);
        SCOPED_TRACE(testing::Message() << c.imageType << " with " << c.matteType << ": " << c.alpha);
        // The last column of the last row, which a loop ending too early would miss.
        EXPECT_EQ(GetComponent(image, 2, 1, 3), c.expected);
        EXPECT_EQ(GetComponent(image, 2, 1, 0), 7.0f);  // colour untouched
    }
}

TEST(LimitAlphaByMatte, RowOrdersAndMismatches)
{
    // Each image addressed through its own row order: logical row y meets logical row y.
    KXImage image(4, 3, 4, kKXPixelU8, 1), matte(4, 3, 1, kKXPixelU8, 0);
    // 255 is the highest 8-bit alpha, so the result is simply the matte: 10 * 2 + 3 = 23 at (3,
    // 2).
    FillImage(image, [](int, int, int) { return 255.0f; });
    FillImage(matte, [](int x, int y, int) { return (float)(10 * y + x); });
    KXImage::LimitAlphaByMatte(&image, &matte);
    EXPECT_EQ(GetComponent(image, 3, 2, 3), 23);
    EXPECT_EQ(GetComponent(image, 1, 0, 3), 1);

    // Three inputs to refuse: an image without alpha, a matte one column too wide and a matte of
    // two channels. A null matte is the fourth.
    KXImage rgb(4, 3, 3, kKXPixelU8, 0), wide(5, 3, 1, kKXPixelU8, 0), two(4, 3, 2, kKXPixelU8, 0);
    for (auto pair : {std::make_pair(&rgb, &matte), std::make_pair(&image, &wide), std::make_pair(&image, &two),
                      std::make_pair(&image, static_cast<KXImage*>(nullptr))}) {
        try {
            KXImage::LimitAlphaByMatte(pair.first, pair.second);
            ADD_FAILURE() << "accepted";
        } catch (KXErr e) {
            EXPECT_EQ(e, kKXErrInput);
        }
    }
}

TEST(LimitAlphaByMatte, SameBytesWith1And8CPUs)
{
    ExpectSameWith1And8CPUs([] {
        // Built inside the lambda because limiting changes the image; each run fills it again from
        // the same seeds. The two row orders differ on purpose.
        KXImage image(37, 150, 4, kKXPixelU16, 0), matte(37, 150, 1, kKXPixelU8, 1);
        FillNoise(image, 4);
        FillNoise(matte, 5);
        KXImage::LimitAlphaByMatte(&image, &matte);
        return ImageBytes(image);
    });
}

}  // namespace limitalpha_test
