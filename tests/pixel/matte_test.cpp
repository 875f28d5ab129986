/*
 * Checks how KXImage edits an alpha channel, finds its bounding box, writes a mask into colour or
 * alpha, and derives masks from colour images. The tables run the same call over 8-bit, 16-bit and
 * float pixels, because full scale, rounding and output values depend on the type. Calls that must
 * be refused run on images filled with a marker value such as 5, 7 or 9, which then has to
 * survive. Masks are the target in the colour tests and the source in the alpha tests.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "imagelib/core/kximage.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/bandfailure.h"
#include "tests/support/fixtures.h"

namespace matte_test
{

using V = std::vector<float>;

namespace
{

// Copies one byte per pixel, so `m` must be a one-channel 8-bit image and `y` a valid row.
std::vector<uint8_t> MaskRow(const KXImage& m, int y)
{
    const uint8_t* p = m.Row(y);
    return std::vector<uint8_t>(p, p + m.width);
}

}  // namespace

TEST(AlphaMatte, InvertOpaqueSolidify)
{
    // Float images use two different maxima. With a white point of 2, alpha 0.25 inverts to 1 -
    // 0.25 = 0.75 and SetAlphaOpaque writes 1, but SolidifyAlpha writes 2. For the integer types
    // all three use the type's maximum, as in 65535 - 1000 = 64535.
    struct Case {
        int type;
        float white, alpha, inverted, solid, full;
    };
    const Case cases[] = {
        {kKXPixelU8, 255, 1, 254, 255, 255},
        {kKXPixelU16, 65535, 1000, 64535, 65535, 65535},
        {kKXPixelFloat, 2.0f, 0.25f, 0.75f, 2.0f, 1.0f},  // inverted about 1.0, solidified to the white point
    };
    for (const Case& k : cases) {
        KXImage img(3, 130, 4, k.type, 1);
        img.maxValue = k.white;
        // Column 0 has alpha 0, which SolidifyAlpha must keep at 0 while SetAlphaOpaque must raise
        // it; the other columns have the table's alpha.
        FillImage(img, [&](int x, int, int c) { return c == 3 ? (x == 0 ? 0.0f : k.alpha) : 7.0f; });
        const std::vector<uint8_t> before = ImageBytes(img);
        img.InvertAlpha();
        EXPECT_EQ(Pixel(img, 1, 5), (V{7, 7, 7, k.inverted}));
        img.InvertAlpha();
        EXPECT_EQ(ImageBytes(img), before);
        img.SolidifyAlpha();
        EXPECT_EQ(Pixel(img, 0, 5), (V{7, 7, 7, 0}));
        EXPECT_EQ(Pixel(img, 2, 129), (V{7, 7, 7, k.solid}));
        img.SetAlphaOpaque();
        EXPECT_EQ(Pixel(img, 0, 5)[3], k.full);
    }
    // Images without alpha are left alone (and InvertAlpha wants exactly 4 channels).
    for (int ch : {1, 2, 3, 5}) {
        KXImage img(2, 2, ch, kKXPixelU8, 0);
        FillImage(img, [](int, int, int) { return 9.0f; });
        img.InvertAlpha();
        // With five channels only InvertAlpha is tried, so this test says nothing about the other
        // two there.
        if (ch < 4) {
            img.SetAlphaOpaque();
            img.SolidifyAlpha();
        }
        EXPECT_EQ(Pixel(img, 1, 1), V(ch, 9.0f)) << ch;
    }
    KXImage f(1, 1, 4, kKXPixelFloat, 0);
    SetPixel(f, 0, 0, {0, 0, 0, NAN});
    f.SolidifyAlpha();  // NaN is not 0
    EXPECT_EQ(GetComponent(f, 0, 0, 3), 1.0f);

    ScopedCPUs cpus(4);
    // Both scoped objects last until the end of the test, so code added after them would run under
    // the same conditions. The error has to reach the caller of InvertAlpha as a KXErr.
    ScopedBandFailure failure(kKXErrAborted);
    KXImage big(4, 128, 4, kKXPixelU8, 0);
    EXPECT_THROW(big.InvertAlpha(), KXErr);
}

TEST(AlphaMatte, BoundingBox)
{
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        KXImage img(8, 12, 4, type, 1);
        FillImage(img, [](int x, int y, int c) { return c == 3 && x == 5 && y >= 2 && y <= 9 ? 1.0f : 0.0f; });
        int box[4] = {-1, -1, -1, -1};
        img.AlphaBoundingBox(&box[0], &box[1], &box[2], &box[3]);
        EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{5, 2, 5, 9}));
        FillImage(img, [](int, int, int) { return 0.0f; });
        // With no alpha set, the minimum comes back as width and height and the maximum as 0, 0. A
        // caller can recognise the empty box by its minimum exceeding its maximum. A filled box
        // includes its last column and row, as 5, 2, 5, 9 shows.
        img.AlphaBoundingBox(&box[0], &box[1], &box[2], &box[3]);
        EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{8, 12, 0, 0}));
    }
    KXImage rgb(3, 3, 3, kKXPixelU8, 0);
    int x0 = -1;
    // One variable serves all four outputs because none may be written for an image without alpha.
    rgb.AlphaBoundingBox(&x0, &x0, &x0, &x0);
    EXPECT_EQ(x0, -1);
}

TEST(AlphaMatte, MaskIntoChannels)
{
    // The mask's 0..255 is stretched to the range of the target: 128 x 257 = 32896 for 16 bits,
    // and 128 times about 1 / 255 for float.
    struct Case {
        int type;
        float scaled;  // mask 128 scaled to full
    };
    for (Case k : {Case{kKXPixelU8, 128}, Case{kKXPixelU16, 32896}, Case{kKXPixelFloat, 128 * 0.003921569f}}) {
        KXImage img(2, 2, 4, k.type, 0), mask(2, 2, 1, kKXPixelU8, 1);
        FillPixels(img, {1, 1, 1, 1});
        FillImage(mask, [](int x, int, int) { return x == 0 ? 128.0f : 0.0f; });
        img.MaskToAlpha(&mask);
        EXPECT_EQ(Pixel(img, 0, 1), (V{1, 1, 1, k.scaled}));
        EXPECT_EQ(Pixel(img, 1, 1), (V{1, 1, 1, 0}));
        img.MaskToRGB(&mask);
        EXPECT_EQ(Pixel(img, 0, 0), (V{k.scaled, k.scaled, k.scaled, k.scaled}));
        img.SetChannelsFromMask(&mask, 2u);  // only bit 0 selects anything
        EXPECT_EQ(Pixel(img, 0, 0)[0], k.scaled);
        // Writes the mask to channel 0 alone and as it is, so a 16-bit image gets 128 here where
        // MaskToRGB gave it 32896.
        img.SetChannelsFromMask(&mask, 1u);
        EXPECT_EQ(Pixel(img, 0, 0), (V{128, k.scaled, k.scaled, k.scaled}));  // unscaled
    }
    // A mask of another size, or an image without 4 channels, changes nothing.
    KXImage mask(2, 2, 1, kKXPixelU8, 0), wide(3, 2, 4, kKXPixelU8, 0);
    FillImage(mask, [](int, int, int) { return 200.0f; });
    FillImage(wide, [](int, int, int) { return 5.0f; });
    wide.MaskToAlpha(&mask);
    wide.MaskToRGB(&mask);
    wide.SetChannelsFromMask(&mask, 1u);
    EXPECT_EQ(Pixel(wide, 1, 1), (V{5, 5, 5, 5}));
    for (int ch : {1, 3}) {
        KXImage img(2, 2, ch, kKXPixelU8, 0);
        FillImage(img, [](int, int, int) { return 5.0f; });
        img.SetChannelsFromMask(&mask, 1u);
        img.MaskToAlpha(&mask);
        EXPECT_EQ(Pixel(img, 1, 1), V(ch, 5.0f));
    }
}

TEST(ColourMasks, WhiteAndBlack)
{
    // An 8-bit or 16-bit pixel is white only if R, G and B are all at the maximum; 254 or 65534 in
    // one of them is enough to fail. Float sources mark the mask with 1 instead of 255, and there
    // {1, 1, 0.5} still counts as white while {1, 0.5, 0.5} does not.
    struct Case {
        int type;
        V pixel;
        uint8_t white, black;
    };
    const Case cases[] = {
        {kKXPixelU8, {255, 255, 254}, 0, 0},
        {kKXPixelU8, {255, 255, 255}, 255, 0},
        {kKXPixelU8, {0, 0, 0}, 0, 255},
        {kKXPixelU16, {65535, 65535, 65535}, 255, 0},
        {kKXPixelU16, {65535, 65534, 65535}, 0, 0},
        {kKXPixelFloat, {1, 1, 0.5f}, 1, 0},
        {kKXPixelFloat, {1, 0.5f, 0.5f}, 0, 0},
        {kKXPixelFloat, {0, 0, 0}, 0, 1},
    };
    for (const Case& k : cases) {
        KXImage src(2, 1, 4, k.type, 0), mask(2, 1, 1, kKXPixelU8, 1);
        // Alpha is 0 in these pixels, and the white ones still have to be found, so alpha takes no
        // part.
        FillPixels(src, {k.pixel[0], k.pixel[1], k.pixel[2], 0});
        mask.WhiteToMask(&src);
        EXPECT_EQ(MaskRow(mask, 0), std::vector<uint8_t>(2, k.white)) << k.type << " " << k.pixel[2];
        // The mask still holds the white result, so BlackToMask has to write its zeros too, not
        // only its hits.
        mask.BlackToMask(&src);
        EXPECT_EQ(MaskRow(mask, 0), std::vector<uint8_t>(2, k.black)) << k.type << " " << k.pixel[2];
    }
    // A source smaller than the mask: only the shared part is written.
    KXImage src(2, 1, 3, kKXPixelU8, 0), mask(4, 2, 1, kKXPixelU8, 0);
    FillImage(src, [](int, int, int) { return 255.0f; });
    FillImage(mask, [](int, int, int) { return 7.0f; });
    mask.WhiteToMask(&src);
    EXPECT_EQ(MaskRow(mask, 0), (std::vector<uint8_t>{255, 255, 7, 7}));
    EXPECT_EQ(MaskRow(mask, 1), (std::vector<uint8_t>{7, 7, 7, 7}));
}

TEST(ColourMasks, Thresholds)
{
    // The level g is t x 255 and is inclusive: 0.4 gives 102, and a pixel of 102 passes. For 16
    // bits, 0.5 gives 32767.5, which parts 32767 from 32768. The ends ignore the pixels: t = 0
    // clears even 255, and t = 1 fills even 0.
    struct Case {
        int type;
        float t;
        V values;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {kKXPixelU8, 0, {0, 100, 255}, {0, 0, 0}},         // t = 0 clears
        {kKXPixelU8, 1, {0, 100, 255}, {255, 255, 255}},   // g = 255: full whatever the values
        {kKXPixelU8, 0.4f, {0, 102, 255}, {0, 255, 255}},  // g = 102
        {kKXPixelU16, 0.5f, {32767, 32768, 0}, {0, 255, 0}}, {kKXPixelFloat, 0.5f, {0.49f, 0.5f, 7}, {0, 255, 255}},
    };
    for (const Case& k : cases) {
        KXImage src(3, 1, 1, k.type, 0), mask(3, 1, 1, kKXPixelU8, 0);
        FillImage(src, [&](int x, int, int) { return k.values[x]; });
        mask.ThresholdToMask(&src, k.t);
        EXPECT_EQ(MaskRow(mask, 0), k.expected) << k.type << " " << k.t;
    }
    KXImage grey(3, 1, 1, kKXPixelU8, 0), two(3, 1, 2, kKXPixelU8, 0), mask(3, 1, 1, kKXPixelU8, 0);
    FillImage(mask, [](int, int, int) { return 9.0f; });
    mask.ThresholdToMask(&two, 0.5f);  // not 1 channel: untouched
    EXPECT_EQ(MaskRow(mask, 0), std::vector<uint8_t>(3, 9));
    mask.ThresholdToMaskZero(&grey);
    EXPECT_EQ(MaskRow(mask, 0), std::vector<uint8_t>(3, 0));

    // Colour sums against 3 t x 255: 382.5 for t = 0.5.
    KXImage rgb(3, 1, 4, kKXPixelU8, 1);
    // The sums are 382, 383 and 510, so the first two lie on either side of 382.5. The third
    // passes with a blue of 0, because only the sum counts.
    const float sums[3][3] = {{128, 128, 126}, {128, 128, 127}, {255, 255, 0}};
    FillImage(rgb, [&](int x, int, int c) { return c < 3 ? sums[x][c] : 0.0f; });
    mask.ThresholdSumToMask(&rgb, 0.5f);  // the mask has the source's pixel type and size
    EXPECT_EQ(MaskRow(mask, 0), (std::vector<uint8_t>{0, 255, 255}));
    KXImage one(3, 1, 1, kKXPixelU8, 0);
    FillImage(mask, [](int, int, int) { return 9.0f; });
    mask.ThresholdSumToMask(&one, 0.0f);  // no colour to sum: untouched
    EXPECT_EQ(MaskRow(mask, 0), std::vector<uint8_t>(3, 9));
}

TEST(ColourMasks, DifferenceMatte)
{
    // The span s is t x 255 + 0.5, or t x 65535 + 0.5 for 16 bits, and the difference is scaled by
    // 255 / s up to 255. The 0.5 keeps s above zero at t = 0, so equal pixels give 0 and a
    // difference of 1 gives 255. In the float rows a difference of 2.55 gives 1 and 2.5 gives 0.
    struct Case {
        int type;
        float t, a, b;  // a and b: the R of the two pixels (G = B = 0)
        uint8_t expected;
    };
    const Case cases[] = {
        {kKXPixelU8, 0, 10, 10, 0},           {kKXPixelU8, 0, 10, 11, 255},  // s = 0.5
        {kKXPixelU8, 0.1f, 10, 23, 128},                                     // s = 26: 13 / 26 x 255 + 0.5
        {kKXPixelU8, 0.1f, 0, 27, 255},       {kKXPixelU16, 0.001f, 100, 166, 255},
        {kKXPixelU16, 0.001f, 100, 133, 127},  // s = 66.035: 33 / 66.035 x 255 + 0.5 = 127.9
        {kKXPixelFloat, 0.01f, 1, 3.55f, 1},  {kKXPixelFloat, 0.01f, 1, 3.5f, 0},
        {kKXPixelU8, NAN, 10, 10, 0},  // no threshold: 0
    };
    for (const Case& k : cases) {
        KXImage a(2, 1, 4, k.type, 0), b(2, 1, 4, k.type, 1), mask(2, 1, 1, kKXPixelU8, 0);
        FillPixels(a, {k.a, 0, 0, 0});
        FillPixels(b, {k.b, 0, 0, 0});
        mask.RGBDifferenceMatte(&a, &b, k.t);
        EXPECT_EQ(MaskRow(mask, 0), std::vector<uint8_t>(2, k.expected)) << k.type << " " << k.t << " " << k.b;
    }
}

}  // namespace matte_test
