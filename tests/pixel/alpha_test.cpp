/*
 * Checks the alpha operations of KXImage on small images with known results: scans for
 * transparency, arithmetic between the alphas of two images, clearing and binarizing, and
 * multiplying colour by alpha or dividing it out again. Most operations change the image in place,
 * so the tests refill their pixels or build on the previous result on purpose. Integer results are
 * rounded by adding one half, while float results are left as computed. Some tests use taller
 * images with several CPUs, to show that dividing the rows among threads changes neither the
 * result nor the reporting of errors.
 */
#include <gtest/gtest.h>

#include "imagelib/core/kximage.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/bandfailure.h"
#include "tests/support/fixtures.h"

namespace alpha_test
{

TEST(AlphaTests, TransparencyScansAgreeWithOneAndEightCPUs)
{
    struct Case {
        int type;
        float full, odd;  // every alpha is `full` except the last pixel's, `odd`
        int hasTransparency;
    };
    // Transparency means an alpha that differs from the full value in either direction:
    // 1.0000001f, the next float above 1, counts as well.
    const Case cases[] = {
        {kKXPixelU8, 255, 255, 0},           {kKXPixelU8, 255, 254, 1},
        {kKXPixelU16, 65535, 65535, 0},      {kKXPixelU16, 65535, 0, 1},
        {kKXPixelFloat, 1.0f, 1.0f, 0},      {kKXPixelFloat, 1.0f, 1.0000001f, 1},
    };
    for (const Case& k : cases) {
        for (int cpus : {1, 8}) {
            ScopedCPUs c(cpus);
            KXImage img(5, 130, 4, k.type, 1);
            FillImage(img, [&](int, int, int) { return k.full; });
            // The odd pixel is the very last of 130 rows, so a scan that stops early or loses the
            // answer of its last band fails.
            SetComponentValue(img, 4, 129, 3, k.odd);
            EXPECT_EQ(img.HasTransparency(), k.hasTransparency) << k.type << " " << k.odd << " cpus " << cpus;
            EXPECT_EQ(img.IsFullyTransparent(), 0);
            FillImage(img, [&](int, int, int) { return 0.0f; });
            EXPECT_EQ(img.IsFullyTransparent(), 1);
            EXPECT_EQ(img.HasTransparency(), 1);
            // On integer images this is an alpha of 1 out of 255 or 65535, the smallest that still
            // rules out full transparency.
            SetComponentValue(img, 4, 129, 3, 1.0f);
            EXPECT_EQ(img.IsFullyTransparent(), 0);
        }
    }
    // These pixels are never filled, so the answers must come from the format: without an alpha
    // channel an image has no transparency, yet counts as fully transparent.
    KXImage rgb(4, 4, 3, kKXPixelU8, 0), s16(4, 4, 4, kKXPixelS16, 0);
    EXPECT_EQ(rgb.HasTransparency(), 0);
    EXPECT_EQ(rgb.IsFullyTransparent(), 1);
    EXPECT_EQ(s16.HasTransparency(), 0);
}

TEST(AlphaTests, ScanPassesBandErrorsOn)
{
    ScopedCPUs cpus(4);
    ScopedBandFailure failure(kKXErrAborted);
    KXImage img(4, 128, 4, kKXPixelU8, 0);
    // The scan returns a plain yes or no and has no room for an error code, so a failure in a band
    // must arrive as an exception.
    EXPECT_THROW(img.HasTransparency(), KXErr);
}

TEST(AlphaArithmetic, TwoImageOperations)
{
    KXImage a(2, 1, 4, kKXPixelU8, 0), b(2, 1, 4, kKXPixelU8, 0);
    // Each operation overwrites a, so both images are restored before the next one.
    auto reset = [&] {
        SetPixel(a, 0, 0, {10, 20, 30, 128});
        SetPixel(a, 1, 0, {10, 20, 30, 100});
        SetPixel(b, 0, 0, {1, 2, 3, 128});
        SetPixel(b, 1, 0, {1, 2, 3, 0});
    };
    reset();
    EXPECT_EQ(a.AlphaMultiply(&b), 0);
    EXPECT_EQ(GetComponent(a, 0, 0, 3), 64.0f);  // 128 x 128 / 255 + 0.5 = 64.75
    EXPECT_EQ(GetComponent(a, 1, 0, 3), 0.0f);
    reset();
    EXPECT_EQ(a.AlphaMin(&b), 0);
    EXPECT_EQ(Pixel(a, 1, 0), (std::vector<float>{10, 20, 30, 0}));
    reset();
    SetComponentValue(b, 0, 0, 3, 200);
    EXPECT_EQ(a.AlphaMax(&b), 0);
    EXPECT_EQ(Pixel(a, 0, 0), (std::vector<float>{10, 20, 30, 200}));
    reset();
    // Copies the whole pixel, colour included, where b's alpha is above 0 and not greater than
    // a's.
    EXPECT_EQ(a.CopyWhereAlphaLower(&b), 0);
    EXPECT_EQ(Pixel(a, 0, 0), (std::vector<float>{1, 2, 3, 128}));   // equal alpha: copied
    EXPECT_EQ(Pixel(a, 1, 0), (std::vector<float>{10, 20, 30, 100}));  // alpha 0 never copied

    KXImage f(1, 1, 4, kKXPixelFloat, 0), g(1, 1, 4, kKXPixelFloat, 0);
    SetPixel(f, 0, 0, {0, 0, 0, 0.5f});
    SetPixel(g, 0, 0, {0, 0, 0, 0.25f});
    EXPECT_EQ(f.AlphaMultiply(&g), 0);
    EXPECT_EQ(GetComponent(f, 0, 0, 3), 0.125f);

    KXImage other16(2, 1, 4, kKXPixelU16, 0), rgb(2, 1, 3, kKXPixelU8, 0), wide(3, 1, 4, kKXPixelU8, 0);
    reset();
    // An image of another type or another size is refused with a nonzero code, and the check after
    // the loop shows that a was left alone.
    for (const KXImage* o : {&other16, &wide}) {
        EXPECT_NE(a.AlphaMax(o), 0);
        EXPECT_NE(a.AlphaMin(o), 0);
        EXPECT_NE(a.AlphaMultiply(o), 0);
        EXPECT_NE(a.CopyWhereAlphaLower(o), 0);
    }
    EXPECT_NE(rgb.AlphaMax(&rgb), 0);
    EXPECT_EQ(Pixel(a, 0, 0), (std::vector<float>{10, 20, 30, 128}));
}

TEST(AlphaArithmetic, ClearAndBinarize)
{
    KXImage img(3, 1, 4, kKXPixelU16, 0);
    SetPixel(img, 0, 0, {100, 200, 300, 0});
    SetPixel(img, 1, 0, {100, 200, 300, 1});
    SetPixel(img, 2, 0, {100, 200, 300, 65535});
    // Only an alpha of exactly 0 clears the colour; 1 out of 65535 is enough to keep it.
    img.ClearTransparentRGB();
    EXPECT_EQ(Pixel(img, 0, 0), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(Pixel(img, 1, 0), (std::vector<float>{100, 200, 300, 1}));
    img.BinarizeAlpha();
    EXPECT_EQ(GetComponent(img, 0, 0, 3), 0.0f);
    EXPECT_EQ(GetComponent(img, 1, 0, 3), 65535.0f);
    KXImage f(2, 1, 4, kKXPixelFloat, 0);
    SetPixel(f, 0, 0, {1, 1, 1, 0.01f});
    SetPixel(f, 1, 0, {1, 1, 1, -0.0f});
    // Binarizing comes first and lifts 0.01 to 1, so that pixel keeps its colour in the clearing
    // step. An alpha of -0 counts as 0 in both.
    f.BinarizeAlpha();
    f.ClearTransparentRGB();
    EXPECT_EQ(Pixel(f, 0, 0), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(Pixel(f, 1, 0), (std::vector<float>{0, 0, 0, 0}));
}

TEST(Premultiplication, ByOwnAlphaOrBySource)
{
    KXImage img(1, 1, 4, kKXPixelU8, 0), src(1, 1, 4, kKXPixelU8, 0);
    SetPixel(img, 0, 0, {200, 100, 50, 128});
    img.PremultiplyAlpha();
    EXPECT_EQ(Pixel(img, 0, 0), (std::vector<float>{100, 50, 25, 128}));  // 200 x 128 / 255 + 0.5 = 100.9
    SetPixel(src, 0, 0, {255, 100, 0, 51});
    // The colour comes from src, not from img's own: 100 x 51 / 255 = 20. The alpha is copied over
    // unchanged.
    img.PremultiplyAlphaFromImage(&src);
    EXPECT_EQ(Pixel(img, 0, 0), (std::vector<float>{51, 20, 0, 51}));
    img.PremultiplyAlphaFrom(&src, 0.5f);  // k = 1 / (0.5 x 255)
    // 255 x 51 / 127.5 = 102 and 100 x 51 / 127.5 = 40; the alpha stays 51, as the factor applies
    // to colour alone.
    EXPECT_EQ(Pixel(img, 0, 0), (std::vector<float>{102, 40, 0, 51}));
    KXImage f(1, 1, 4, kKXPixelFloat, 0);
    SetPixel(f, 0, 0, {0.5f, 1, 2, 0.5f});
    f.PremultiplyAlpha();
    EXPECT_EQ(Pixel(f, 0, 0), (std::vector<float>{0.25f, 0.5f, 1, 0.5f}));
    // a source of another size is ignored
    KXImage other(2, 1, 4, kKXPixelU8, 0);
    img.PremultiplyAlphaFromImage(&other);
    EXPECT_EQ(Pixel(img, 0, 0), (std::vector<float>{102, 40, 0, 51}));
    ExpectSameWith1And8CPUs([] {
        KXImage n(9, 140, 4, kKXPixelU16, 0);
        FillNoise(n, 5);
        n.PremultiplyAlpha();
        return ImageBytes(n);
    });
}

TEST(Premultiplication, HalfRangeRoundTrip)
{
    struct Case {
        int type;
        std::vector<float> half, full;
    };
    // In 16-bit images 32768 stands for full, so the colour is multiplied by alpha / 32768 and
    // then, like the alpha, stretched by 65535 / 32768. With alpha 16384 the two steps nearly
    // cancel: 8192 becomes 4096 and then 8191.9, stored as 8192. The 8-bit and float rows are
    // premultiplied in the ordinary way and keep their alpha: 7 x 128 / 255 = 3.5, stored as 4.
    const Case cases[] = {
        {kKXPixelU16, {32768, 16384, 0, 32768}, {65535, 32768, 0, 65535}},
        {kKXPixelU16, {32768, 8192, 100, 16384}, {32768, 8192, 100, 32768}},
        {kKXPixelU8, {255, 128, 0, 255}, {255, 128, 0, 255}},
        {kKXPixelU8, {200, 100, 7, 128}, {100, 50, 4, 128}},
        {kKXPixelFloat, {0.5f, 1, 0, 0.5f}, {0.25f, 0.5f, 0, 0.5f}},
    };
    for (const Case& k : cases) {
        KXImage img(2, 1, 4, k.type, 0);
        FillPixels(img, k.half);
        img.PremultiplyFromHalfRange();
        EXPECT_EQ(Pixel(img, 1, 0), k.full) << k.type;
    }
    KXImage back(1, 1, 4, kKXPixelU16, 0);
    SetPixel(back, 0, 0, {65535, 32768, 0, 65535});
    back.UnpremultiplyToHalfRange();
    // The way back from 16 bits: 32768 x 32768 / 65535 = 16384.25, stored as 16384.
    EXPECT_EQ(Pixel(back, 0, 0), (std::vector<float>{32768, 16384, 0, 32768}));
    KXImage b8(2, 1, 4, kKXPixelU8, 0);
    SetPixel(b8, 0, 0, {100, 50, 200, 128});  // 255 / 128 x 200 is limited to 255
    SetPixel(b8, 1, 0, {9, 9, 9, 0});         // alpha 0 stays as it is
    b8.UnpremultiplyToHalfRange();
    // 100 x 255 / 128 = 199.2 becomes 199, and 50 gives 99.6, stored as 100.
    EXPECT_EQ(Pixel(b8, 0, 0), (std::vector<float>{199, 100, 255, 128}));
    EXPECT_EQ(Pixel(b8, 1, 0), (std::vector<float>{9, 9, 9, 0}));
    KXImage bf(1, 1, 4, kKXPixelFloat, 0);
    SetPixel(bf, 0, 0, {0.25f, 0.5f, 0, 0.5f});
    bf.UnpremultiplyToHalfRange();
    EXPECT_EQ(Pixel(bf, 0, 0), (std::vector<float>{0.5f, 1, 0, 0.5f}));
}

}  // namespace alpha_test
