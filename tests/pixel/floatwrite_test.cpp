/*
 * Checks the KXImage methods that write float planes into images of each depth, and with them
 * colour inversion and the coordinate ramp. A source, often a one-row plane from Plane, goes into
 * targets of different depths, and the stored values are compared with a table. Integer targets
 * round and clamp, while float targets keep values outside 0..1. Unsuitable sources or targets
 * must leave the pixels as they were, and taller images must give the same bytes with 1 and 8
 * CPUs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>

#include "imagelib/core/kximage.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/fixtures.h"

namespace floatwrite_test
{

namespace {
// Makes a one-row float plane with v[x] in column x. The caller owns the result; the tests hold it
// in a unique_ptr.
KXImage* Plane(std::vector<float> v)
{
    KXImage* p = new KXImage((int)v.size(), 1, 1, kKXPixelFloat, 0);
    FillImage(*p, [&](int x, int, int) { return v[x]; });
    return p;
}
}  // namespace

TEST(FloatWrites, ChannelFromFloatRescalesAndClamps)
{
    std::unique_ptr<KXImage> src(Plane({0, 0.5f, 1.0f, 1.2f, -0.1f}));
    KXImage b(5, 1, 4, kKXPixelU8, 1), w(5, 1, 4, kKXPixelU16, 0), f(5, 1, 4, kKXPixelFloat, 0);
    for (KXImage* img : {&b, &w, &f}) {
        FillPixels(*img, {9, 9, 9, 9});
        img->SetChannelFromFloat(src.get(), 3);
    }
    // 0.5 x 255 = 127.5 and 0.5 x 65535 = 32767.5 both round up; 1.2 and -0.1 are clamped to the
    // ends.
    const float b8[5] = {0, 128, 255, 255, 0}, w16[5] = {0, 32768, 65535, 65535, 0};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(Pixel(b, x, 0), (std::vector<float>{9, 9, 9, b8[x]}));
        EXPECT_EQ(Pixel(w, x, 0)[3], w16[x]);
    }
    EXPECT_EQ(Pixel(f, 3, 0)[3], 1.2f);  // float is not clamped
    // Values are divided by the source's maxValue, so with white at 2 the stored 1.0 arrives as
    // 0.5.
    src->maxValue = 2.0f;
    f.SetChannelFromFloat(src.get(), 0);
    EXPECT_EQ(Pixel(f, 2, 0)[0], 0.5f);
    // sources that are not float planes of this size, and channels that do not exist, do nothing
    KXImage bytes(5, 1, 1, kKXPixelU8, 0), shorter(4, 1, 1, kKXPixelFloat, 0);
    b.SetChannelFromFloat(&bytes, 0);
    b.SetChannelFromFloat(&shorter, 0);
    b.SetChannelFromFloat(src.get(), 4);
    EXPECT_EQ(Pixel(b, 1, 0), (std::vector<float>{9, 9, 9, 128}));
    ExpectSameWith1And8CPUs([] {
        KXImage s(6, 130, 1, kKXPixelFloat, 0), d(6, 130, 3, kKXPixelU16, 1);
        FillNoise(s, 2);
        // The channels that are not written need a known value, because the bytes of the whole
        // image are compared.
        FillImage(d, [](int, int, int) { return 0.0f; });
        d.SetChannelFromFloat(&s, 1);
        return ImageBytes(d);
    });
}

TEST(FloatWrites, RGBFromFloatAndInvertColor)
{
    std::unique_ptr<KXImage> src(Plane({0.5f, 1.0f}));
    KXImage b(2, 1, 4, kKXPixelU8, 0), f(2, 1, 3, kKXPixelFloat, 0);
    FillPixels(b, {1, 2, 3, 40});
    b.SetRGBFromFloat(src.get());
    EXPECT_EQ(Pixel(b, 0, 0), (std::vector<float>{128, 128, 128, 40}));
    EXPECT_EQ(Pixel(b, 1, 0), (std::vector<float>{255, 255, 255, 40}));
    f.SetRGBFromFloat(src.get());
    EXPECT_EQ(Pixel(f, 0, 0), (std::vector<float>{0.5f, 0.5f, 0.5f}));

    SetPixel(b, 0, 0, {10, 20, 30, 40});
    // Each colour becomes white minus itself, 255 - 10 = 245, and alpha stays 40.
    b.InvertColor();
    EXPECT_EQ(Pixel(b, 0, 0), (std::vector<float>{245, 235, 225, 40}));
    KXImage g(1, 1, 4, kKXPixelFloat, 0), w(1, 1, 4, kKXPixelU16, 0), two(1, 1, 2, kKXPixelU8, 0);
    SetPixel(g, 0, 0, {0.25f, 0, 1, 0.5f});
    g.InvertColor();
    EXPECT_EQ(Pixel(g, 0, 0), (std::vector<float>{0.75f, 1, 0, 0.5f}));
    SetPixel(w, 0, 0, {0, 1, 65535, 7});
    w.InvertColor();
    EXPECT_EQ(Pixel(w, 0, 0), (std::vector<float>{65535, 65534, 0, 7}));
    SetPixel(two, 0, 0, {1, 2});
    two.InvertColor();  // fewer than 3 channels: left alone
    EXPECT_EQ(Pixel(two, 0, 0), (std::vector<float>{1, 2}));
}

TEST(FloatWrites, CoordinateRamp)
{
    KXImage img(5, 3, 4, kKXPixelU8, 1);
    img.FillCoordinateRamp();
    // The first channel rises from left to right and the second falls from the first row to the
    // last; the third is 0 and alpha is full. Column 2 of 5 is 2/4 of the way, stored as 128.
    EXPECT_EQ(Pixel(img, 0, 0), (std::vector<float>{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(img, 4, 2), (std::vector<float>{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(img, 2, 1), (std::vector<float>{128, 128, 0, 255}));
    KXImage f(3, 2, 2, kKXPixelFloat, 0);
    f.FillCoordinateRamp();
    EXPECT_EQ(Pixel(f, 1, 0), (std::vector<float>{0.5f, 1}));
    KXImage w(2, 1, 3, kKXPixelU16, 0);
    w.FillCoordinateRamp();  // one row high: a single ramp value, 0
    EXPECT_EQ(Pixel(w, 1, 0), (std::vector<float>{65535, 0, 0}));
}

TEST(FloatWrites, ConvertFromFloatClipped)
{
    KXImage src(6, 1, 1, kKXPixelFloat, 0);
    const float v[6] = {0.5f, 0.0f, -1.0f, 1.0f, 3.0f, NAN};
    FillImage(src, [&](int x, int, int) { return v[x]; });
    KXImage b(6, 1, 1, kKXPixelU8, 1), w(6, 1, 1, kKXPixelU16, 0);
    const float b8[6] = {128, 0, 0, 255, 255, 0}, w16[6] = {32768, 0, 0, 65535, 65535, 0};
    // A window given backwards must yield the same bytes as the ordered one, not an inverted
    // image. NaN goes to 0 either way.
    for (auto lohi : {std::pair<float, float>{0, 1}, {1, 0}}) {
        b.ConvertFromFloatClipped(&src, lohi.first, lohi.second);
        w.ConvertFromFloatClipped(&src, lohi.first, lohi.second);
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(GetComponent(b, x, 0, 0), b8[x]) << x;
            EXPECT_EQ(GetComponent(w, x, 0, 0), w16[x]) << x;
        }
    }
    // a narrower window clips at its own ends
    b.ConvertFromFloatClipped(&src, 0.25f, 0.75f);
    // (0.5 - 0.25) / (0.75 - 0.25) = 0.5, stored as 128; 1.0 lies past the window and becomes
    // full.
    EXPECT_EQ(GetComponent(b, 0, 0, 0), 128.0f);
    EXPECT_EQ(GetComponent(b, 3, 0, 0), 255.0f);
    KXImage rgb(6, 1, 3, kKXPixelU8, 0), f(6, 1, 1, kKXPixelFloat, 0);
    FillImage(rgb, [](int, int, int) { return 5.0f; });
    rgb.ConvertFromFloatClipped(&src, 0, 1);  // channel counts differ
    EXPECT_EQ(GetComponent(rgb, 5, 0, 2), 5.0f);
    f.ConvertFromFloatClipped(&src, 0, 1);  // float targets are left alone
    ExpectSameWith1And8CPUs([] {
        KXImage s(5, 129, 4, kKXPixelFloat, 0), d(5, 129, 4, kKXPixelU8, 1);
        FillNoise(s, 4);
        d.ConvertFromFloatClipped(&s, 0.1f, 0.9f);
        return ImageBytes(d);
    });
}

TEST(FloatWrites, SetFromFloatIntoOneChannelImages)
{
    std::unique_ptr<KXImage> src(Plane({0.5f, -0.1f, 2.0f}));
    KXImage b(3, 1, 1, kKXPixelU8, 1), w(3, 1, 1, kKXPixelU16, 0), f(3, 1, 1, kKXPixelFloat, 0);
    b.SetFromFloat(src.get());
    w.SetFromFloat(src.get());
    f.SetFromFloat(src.get());
    // Integer targets clamp -0.1 and 2.0 to the ends, whereas the float target keeps them.
    const float b8[3] = {128, 0, 255}, w16[3] = {32768, 0, 65535}, fl[3] = {0.5f, -0.1f, 2.0f};
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(GetComponent(b, x, 0, 0), b8[x]);
        EXPECT_EQ(GetComponent(w, x, 0, 0), w16[x]);
        EXPECT_EQ(GetComponent(f, x, 0, 0), fl[x]);
    }
    KXImage rgba(3, 1, 4, kKXPixelU8, 0);
    FillImage(rgba, [](int, int, int) { return 3.0f; });
    rgba.SetFromFloat(src.get());  // not a 1-channel image: left alone
    EXPECT_EQ(GetComponent(rgba, 2, 0, 3), 3.0f);
}

}  // namespace floatwrite_test
