/*
 * Checks the luminance, difference and mask display methods on small images whose results can be
 * worked out by hand. Luminance goes from a 4-channel picture into a 1-channel float plane, and
 * two such planes feed KXLumaDifferenceMatte, which draws them into one colour picture. Those two
 * steps return 0 on success and non-zero for unsuitable images; the refusals of the mask methods
 * show only as unchanged pixels.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "imagelib/core/kximage.h"
#include "imagelib/pixel/kxlumadisplay.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/bandfailure.h"
#include "tests/support/fixtures.h"

namespace lumadisplay_test
{

using V = std::vector<float>;

TEST(Luminance, LumaFromEachDepth)
{
    struct Case {
        int type;
        V pixel;
        float expected;
    };
    // The weights are 0.29, 0.59 and 0.12 for red, green and blue and add up to 1, so white gives
    // 1. Integer pixels are first divided by white; alpha has no part in it.
    const Case cases[] = {
        {kKXPixelU8, {255, 255, 255, 0}, 1.0f},
        {kKXPixelU8, {255, 0, 0, 255}, 0.29f},
        {kKXPixelU16, {0, 65535, 0, 0}, 0.59f},
        {kKXPixelFloat, {2, 2, 2, 1}, 2.0f},  // float: neither divided nor limited
        {kKXPixelFloat, {0, 0, -1, 1}, -0.12f},
    };
    for (const Case& k : cases) {
        KXImage src(3, 2, 4, k.type, 0), luma(3, 2, 1, kKXPixelFloat, 1);
        FillPixels(src, k.pixel);
        EXPECT_EQ(luma.LumaFrom(&src), 0);
        EXPECT_FLOAT_EQ(GetComponent(luma, 2, 1, 0), k.expected) << k.type;
    }
    KXImage src(3, 2, 4, kKXPixelU8, 0), wide(4, 2, 1, kKXPixelFloat, 0), bytes(3, 2, 1, kKXPixelU8, 0),
        rgb(3, 2, 3, kKXPixelU8, 0), luma(3, 2, 1, kKXPixelFloat, 0);
    // Refused in turn: a plane of another size, a target that is not float, and a source without a
    // fourth channel.
    EXPECT_NE(wide.LumaFrom(&src), 0);
    EXPECT_NE(bytes.LumaFrom(&src), 0);
    EXPECT_NE(luma.LumaFrom(&rgb), 0);

    ExpectSameWith1And8CPUs([] {
        KXImage s(9, 130, 4, kKXPixelU16, 1), l(9, 130, 1, kKXPixelFloat, 0);
        FillNoise(s, 5);
        l.LumaFrom(&s);
        // Luminances above 0.85 reach the limit here, since 0.85 x 300 = 255.
        l.ScaleFloatClamp255(300.0f);
        return ImageBytes(l);
    });
}

TEST(Luminance, ScaleFloatClamp255)
{
    KXImage img(3, 1, 1, kKXPixelFloat, 0);
    const float in[3] = {200, -3, 100};
    FillImage(img, [&](int x, int, int) { return in[x]; });
    img.ScaleFloatClamp255(2.0f);
    EXPECT_EQ(Pixel(img, 0, 0), V{255});
    EXPECT_EQ(Pixel(img, 1, 0), V{-6});  // no lower limit
    EXPECT_EQ(Pixel(img, 2, 0), V{200});
}

TEST(Luminance, DifferenceMatte)
{
    struct Case {
        int type;
        float x, a, b;
        V expected;
    };
    // The first luminance drives red and the second green and blue, so equal inputs come out grey
    // and a difference shows as red or cyan. At x = 1 luminances are doubled: 0.25 becomes 0.5,
    // stored as 32768 in 16 bits.
    const Case cases[] = {
        {kKXPixelU8, 0, 0.5f, 0.25f, {128, 64, 64, 255}},             // x taken as 0.001
        {kKXPixelU8, 1, 0.8f, 0.25f, {255, 128, 128, 255}},           // 1.6 limited to 1
        {kKXPixelU16, 1, 0.25f, 2.0f, {32768, 65535, 65535, 65535}},  // outside 0..1: limited only
        {kKXPixelFloat, 1, 0.25f, -1.0f, {0.5f, 0, 0, 1}},
        // From x = 2 on the scale is unbounded: any luminance above 0 shows full, 0 stays 0.
        {kKXPixelU8, 2, 0.01f, 0, {255, 0, 0, 255}},
        {kKXPixelU8, 7, 0.5f, NAN, {255, 0, 0, 255}},
        {kKXPixelU16, INFINITY, 0, 1e-6f, {0, 65535, 65535, 65535}},
    };
    for (const Case& k : cases) {
        KXImage out(2, 2, 4, k.type, 0), a(2, 2, 1, kKXPixelFloat, 1), b(2, 2, 1, kKXPixelFloat, 0);
        FillImage(a, [&](int, int, int) { return k.a; });
        FillImage(b, [&](int, int, int) { return k.b; });
        EXPECT_EQ(KXLumaDifferenceMatte(&out, &a, &b, k.x), 0);
        EXPECT_EQ(Pixel(out, 1, 1), k.expected) << k.type << " x " << k.x << " a " << k.a;
    }
    KXImage out(2, 2, 4, kKXPixelU8, 0), a(2, 2, 1, kKXPixelFloat, 0), tall(2, 3, 1, kKXPixelFloat, 0),
        bytes(2, 2, 1, kKXPixelU8, 0);
    FillPixels(out, {1, 2, 3, 4});
    EXPECT_NE(KXLumaDifferenceMatte(&out, &a, &tall, 0), 0);
    EXPECT_NE(KXLumaDifferenceMatte(&out, &bytes, &a, 0), 0);
    EXPECT_EQ(Pixel(out, 0, 0), (V{1, 2, 3, 4}));

    ScopedCPUs cpus(4);
    ScopedBandFailure failure(kKXErrAborted);
    KXImage o(2, 128, 4, kKXPixelU8, 0), l(2, 128, 1, kKXPixelFloat, 0);
    // A failure inside the row work surfaces as an exception, unlike the refusals above, which are
    // return codes; callers have to handle both.
    EXPECT_THROW(KXLumaDifferenceMatte(&o, &l, &l, 0), KXErr);
}

TEST(MaskDisplay, OverlayRed)
{
    struct Case {
        int type;
        float white;
        V pixel, expected;  // mask 200
    };
    // Red becomes the mask value rescaled to white, 200 x 127.5 / 255 = 100 or 200 x 257 = 51400,
    // and green drops to four fifths, 100 to 80. Blue and alpha stay.
    const Case cases[] = {
        {kKXPixelU8, 255, {10, 100, 30, 255}, {200, 80, 30, 255}},
        {kKXPixelU8, 127.5f, {10, 100, 30, 255}, {100, 80, 30, 255}},
        {kKXPixelU16, 65535, {10, 1000, 30, 7}, {51400, 800, 30, 7}},
        {kKXPixelFloat, 1.0f, {0, 0.5f, 0}, {200 / 255.0f, 0.4f, 0}},
        {kKXPixelFloat, 255, {0, 100}, {200, 80}},
    };
    for (const Case& k : cases) {
        // The mask may be larger than the image, with pixels matched from (0, 0), but not smaller.
        KXImage img(3, 2, (int)k.pixel.size(), k.type, 1), mask(4, 3, 1, kKXPixelU8, 0);
        img.maxValue = k.white;
        FillPixels(img, k.pixel);
        FillImage(mask, [](int x, int y, int) { return x == 1 && y == 1 ? 200.0f : 0.0f; });
        img.OverlayMaskRed(&mask);
        V got = Pixel(img, 1, 1);
        for (size_t c = 0; c < got.size(); ++c) EXPECT_FLOAT_EQ(got[c], k.expected[c]) << k.type << " c " << c;
        // Red is replaced, not added to: where the mask is 0 it falls to 0 whatever it was.
        EXPECT_EQ(Pixel(img, 0, 1)[0], 0.0f);
    }
    KXImage img(3, 2, 4, kKXPixelU8, 0), small(2, 2, 1, kKXPixelU8, 0), grey(3, 2, 1, kKXPixelU8, 0);
    FillPixels(img, {1, 2, 3, 4});
    FillPixels(grey, {5});
    img.OverlayMaskRed(&small);  // the mask does not cover the image
    grey.OverlayMaskRed(&small);
    EXPECT_EQ(Pixel(img, 2, 1), (V{1, 2, 3, 4}));
}

TEST(MaskDisplay, ShowMaskRows)
{
    struct Case {
        int type;
        float white;
        V clear, set;  // pixels for mask 0 and mask 90
    };
    // A clear mask shows as half of white in blue, and a set one as its value in red and green.
    // Integer pixels truncate: 255 / 2 gives 127, and 90 x 100 / 255 = 35.3 gives 35.
    const Case cases[] = {
        {kKXPixelU8, 255, {0, 0, 127}, {90, 90, 0}},
        {kKXPixelU8, 100, {0, 0, 50}, {35, 35, 0}},
        {kKXPixelFloat, 255, {0, 0, 127.5f}, {90, 90, 0}},
        {kKXPixelFloat, 1, {0, 0, 0.5f}, {90 / 255.0f, 90 / 255.0f, 0}},
    };
    const uint8_t row[2] = {0, 90};
    for (const Case& k : cases) {
        KXImage img(2, 2, 4, k.type, 1);
        img.maxValue = k.white;
        FillPixels(img, {9, 9, 9, 9});
        if (k.type == kKXPixelU8) {
            img.ShowMaskRowU8(row, 1);
            img.ShowMaskRowFloat(row, 0);  // wrong type: nothing
        } else {
            img.ShowMaskRowFloat(row, 1);
            img.ShowMaskRowU8(row, 0);
        }
        img.ShowMaskRowU8(row, 2);  // no such row
        EXPECT_EQ(Pixel(img, 0, 1), (V{k.clear[0], k.clear[1], k.clear[2], 9}));
        V set = Pixel(img, 1, 1);
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(set[c], k.set[c]) << k.type << " " << k.white;
        // Row 0 was the target of the wrong-type call, so its 9s show that the call wrote nothing.
        EXPECT_EQ(Pixel(img, 1, 0), (V{9, 9, 9, 9}));
    }
}

}  // namespace lumadisplay_test
