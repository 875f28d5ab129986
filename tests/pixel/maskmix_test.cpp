/*
 * Checks operations that blend, copy or choose whole pixels between two images, mostly under a
 * byte mask, and the transfer of single channels between images. Targets get constant or noise
 * pixels, the operation changes them in place, and Pixel reads the channels back as floats. The
 * mask 0, 255, 128 covers both ends and a blend in one row. Mismatched sizes, types or channel
 * counts are tried as well, since the operations answer them in different ways.
 */
#include <gtest/gtest.h>

#include <memory>

#include "imagelib/core/kximage.h"
#include "imagelib/pixel/kxchanneltransfer.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/fixtures.h"

namespace maskmix_test
{

namespace {
// One mask pixel per entry of `v`, in one row. The caller owns the image; the tests hand it to a
// unique_ptr.
KXImage* Mask(std::vector<float> v)
{
    KXImage* m = new KXImage((int)v.size(), 1, 1, kKXPixelU8, 1);
    FillImage(*m, [&](int x, int, int) { return v[x]; });
    return m;
}
}  // namespace

TEST(MaskMix, MixByMaskWeightsThisImage)
{
    std::unique_ptr<KXImage> mask(Mask({0, 255, 128}));
    KXImage a(3, 1, 4, kKXPixelU8, 0), b(3, 1, 4, kKXPixelU8, 0);
    FillPixels(a, {200, 200, 200, 200});
    FillPixels(b, {100, 100, 100, 100});
    KXMixByMask(&a, &b, mask.get(), 12345, 0x100);
    EXPECT_EQ(Pixel(a, 0, 0), (std::vector<float>{100, 100, 100, 100}));  // mask 0: the other image
    EXPECT_EQ(Pixel(a, 1, 0), (std::vector<float>{200, 200, 200, 200}));
    EXPECT_EQ(Pixel(a, 2, 0), (std::vector<float>{150, 150, 150, 150}));  // 0.498 x 100 + 0.502 x 200 + 0.5

    // a 3-channel image mixed with a 4-channel one: R, G, B only
    KXImage rgb(3, 1, 3, kKXPixelFloat, 0), rgba(3, 1, 4, kKXPixelFloat, 0);
    FillPixels(rgb, {1, 1, 1});
    FillPixels(rgba, {0, 0, 0, 0.5f});
    rgba.MixByMask(&rgb, mask.get(), 0);
    EXPECT_EQ(Pixel(rgba, 0, 0), (std::vector<float>{1, 1, 1, 0.5f}));
    EXPECT_EQ(Pixel(rgba, 1, 0), (std::vector<float>{0, 0, 0, 0.5f}));
    // Float results get no 0.5 added: the other image's 1 is weighted with 1 - 128 / 255, about
    // 0.498, and this image adds 0. Alpha stays 0.5 because `rgb` has none to mix in.
    EXPECT_FLOAT_EQ(Pixel(rgba, 2, 0)[0], 1.0f - 128.0f / 255.0f);

    // pixel types differ, or a mask of another size: nothing
    KXImage w(3, 1, 4, kKXPixelU16, 0);
    std::unique_ptr<KXImage> shortMask(Mask({0, 0}));
    a.MixByMask(&w, mask.get(), 0);
    // An all-zero mask would select `b` and turn pixel 1 into 100, so the 200 below shows that the
    // short mask was refused.
    a.MixByMask(&b, shortMask.get(), 0);
    EXPECT_EQ(Pixel(a, 1, 0), (std::vector<float>{200, 200, 200, 200}));

    ExpectSameWith1And8CPUs([] {
        KXImage p(150, 20, 4, kKXPixelU16, 1), q(150, 20, 4, kKXPixelU16, 0), m(150, 20, 1, kKXPixelU8, 0);
        FillNoise(p, 1);
        FillNoise(q, 2);
        FillNoise(m, 3);
        p.MixByMask(&q, &m, 0);
        return ImageBytes(p);
    });
}

TEST(MaskMix, MixRGBByMaskTakesSourceAlphaEverywhere)
{
    std::unique_ptr<KXImage> mask(Mask({0, 255, 128}));
    KXImage a(3, 1, 4, kKXPixelU8, 0), s(3, 1, 4, kKXPixelU8, 1);
    FillPixels(a, {200, 0, 0, 10});
    FillPixels(s, {100, 255, 0, 77});
    // The weight runs the other way from MixByMask: 255 selects the source. At 128, red is 200 x
    // 127 / 255 + 100 x 128 / 255 = 149.8, truncated to 149. Alpha is not blended.
    a.MixRGBByMask(&s, mask.get());
    EXPECT_EQ(Pixel(a, 0, 0), (std::vector<float>{200, 0, 0, 77}));
    EXPECT_EQ(Pixel(a, 1, 0), (std::vector<float>{100, 255, 0, 77}));
    EXPECT_EQ(Pixel(a, 2, 0), (std::vector<float>{149, 128, 0, 77}));  // no rounding term
    KXImage three(3, 1, 3, kKXPixelU8, 0);
    FillPixels(three, {1, 1, 1});
    three.MixRGBByMask(&s, mask.get());
    EXPECT_EQ(Pixel(three, 2, 0), (std::vector<float>{1, 1, 1}));
}

TEST(MaskMix, CopyThroughMask)
{
    KXImage src(3, 2, 4, kKXPixelU16, 0), dst(3, 2, 4, kKXPixelU16, 1), mask(3, 2, 4, kKXPixelU16, 0);
    FillNoise(src, 4);
    // Only channel 0 of the mask is set, and only to 1, yet that has to pass all four channels of
    // the source pixel.
    FillImage(mask, [](int x, int y, int c) { return (float)((x + y) % 2 == 0 && c == 0 ? 1 : 0); });
    dst.CopyThroughMask(&src, nullptr);
    EXPECT_EQ(ImageBytes(dst), ImageBytes(src));
    // `dst` equals `src` at this point, so the zeros expected below prove that unselected pixels
    // are cleared and do not keep their old value.
    dst.CopyThroughMask(&src, &mask);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(Pixel(dst, x, y), (x + y) % 2 == 0 ? Pixel(src, x, y) : std::vector<float>(4, 0.0f));
    // fewer than four channels: refused
    KXImage s3(3, 2, 3, kKXPixelU8, 0), d3(3, 2, 3, kKXPixelU8, 0), m3(3, 2, 3, kKXPixelU8, 0);
    FillPixels(s3, {9, 9, 9});
    FillPixels(m3, {1, 1, 1});
    FillPixels(d3, {5, 5, 5});
    d3.CopyThroughMask(&s3, &m3);
    EXPECT_EQ(Pixel(d3, 2, 1), (std::vector<float>{5, 5, 5}));
}

TEST(MaskMix, LightenAndDarkenBySum)
{
    // The pixel with the larger or smaller sum is taken whole, alpha included, not channel by
    // channel: 5 + 5 + 21 = 31 beats 30. Alpha is left out of the sum: the second case ties at 30
    // although the alphas are 1 and 2.
    struct Case {
        int channels;
        std::vector<float> self, src, lighten, darken;
    };
    const Case cases[] = {
        {4, {10, 10, 10, 1}, {5, 5, 21, 2}, {5, 5, 21, 2}, {10, 10, 10, 1}},
        {4, {10, 10, 10, 1}, {30, 0, 0, 2}, {10, 10, 10, 1}, {10, 10, 10, 1}},  // equal sums keep this
        {3, {10, 10, 10}, {1, 1, 1}, {10, 10, 10}, {1, 1, 1}},
        {2, {10, 10}, {15, 6}, {15, 6}, {10, 10}},
        {1, {10}, {11}, {11}, {10}},  // darken leaves 1 and 2 channels alone
    };
    for (const Case& k : cases) {
        for (int type : {kKXPixelU8, kKXPixelFloat}) {
            // `a` and `b` start with the same pixel because Lighten and Darken both overwrite
            // their target.
            KXImage a(1, 1, k.channels, type, 0), b(1, 1, k.channels, type, 0), s(1, 1, k.channels, type, 0);
            FillPixels(a, k.self);
            FillPixels(b, k.self);
            FillPixels(s, k.src);
            a.Lighten(&s);
            b.Darken(&s);
            EXPECT_EQ(Pixel(a, 0, 0), k.lighten) << k.channels << " " << type;
            EXPECT_EQ(Pixel(b, 0, 0), k.darken) << k.channels << " " << type;
        }
    }
}

TEST(MaskMix, ChannelTransfer)
{
    KXImage rgba(2, 2, 4, kKXPixelU8, 0), plane(2, 2, 1, kKXPixelFloat, 0), other(3, 2, 1, kKXPixelFloat, 0);
    FillPixels(rgba, {0, 51, 0, 255});
    // Values are rescaled between the types: 51 / 255 = 0.2 on the way out, and 1.0 becomes 255 on
    // the way back in.
    KXExtractChannel(&plane, &rgba, 1);
    EXPECT_FLOAT_EQ(GetComponent(plane, 1, 1, 0), 0.2f);
    FillPixels(plane, {1.0f});
    KXInsertChannel(&rgba, &plane, 0);
    EXPECT_EQ(Pixel(rgba, 0, 1), (std::vector<float>{255, 51, 0, 255}));
    KXExtractChannel(&other, &rgba, 1);  // another size: nothing
    // The mismatch overwrites the whole target, not just channel 2: green goes from 51 to 255.
    KXInsertChannel(&rgba, &other, 2);   // another size: opaque yellow
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(Pixel(rgba, x, y), (std::vector<float>{255, 255, 0, 255}));
}

}  // namespace maskmix_test
