/*
 * Checks four ways to mix a second image into a first: by stacking order, by scaled addition, by
 * an alpha-weighted dissolve and by extrapolation. The worked cases go through MixOne, which
 * builds two one-pixel images, runs the operation and reads the first one back, so a case is just
 * channel values, an amount and the expected pixel. Their tables use several pixel types to cover
 * rounding and clamping. Larger images show what one pixel cannot: equal bytes on different CPU
 * counts, an error raised in a band, and sizes that differ.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "imagelib/core/kximage.h"
#include "imagelib/pixel/kxmix.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/bandfailure.h"
#include "tests/support/fixtures.h"

namespace mix_test
{

using V = std::vector<float>;

namespace
{

// this := a, other := b (1 x 1 images of `type`), then op(this, other); returns this pixel.
template <class Op>
V MixOne(int type, const V& a, const V& b, Op op)
{
    // The channel count is the length of the value list: {100} makes a one-channel image, {100, 1}
    // a two-channel one.
    KXImage t(1, 1, (int)a.size(), type, 0), o(1, 1, (int)b.size(), type, 1);
    SetPixel(t, 0, 0, a);
    SetPixel(o, 0, 0, b);
    op(&t, &o);
    return Pixel(t, 0, 0);
}

}  // namespace

TEST(OverOrderMix, AmountChoosesWhichImageLiesOnTop)
{
    struct Case {
        int type;
        V self, other;
        // 0 lays other on top and 1 lays this on top; values between mix the two results.
        float amount;
        V expected;
    };
    // In the last case a transparent top lets the colour beneath through, so amount 0.3 gives 0.7
    // x 10 + 0.3 x 40 = 19, not 31.
    const Case cases[] = {
        {kKXPixelU8, {10, 20, 30, 255}, {40, 50, 60, 255}, 0, {40, 50, 60, 255}},
        {kKXPixelU8, {10, 20, 30, 255}, {40, 50, 60, 255}, 1, {10, 20, 30, 255}},
        {kKXPixelU16, {10, 20, 30, 65535}, {40, 50, 60, 0}, 0, {10, 20, 30, 65535}},
        {kKXPixelU16, {10, 20, 30, 65535}, {40, 50, 60, 0}, 1, {10, 20, 30, 65535}},
        {kKXPixelFloat, {0, 0, 0, 0}, {0.5f, 0.25f, 1, 1}, 0.5f, {0.5f, 0.25f, 1, 1}},
        // Alpha 128 each: the mix has alpha 191.75, brought back to 128 with colours x 128 / 191.75.
        {kKXPixelU8, {100, 0, 50, 128}, {0, 100, 50, 128}, 0.5f, {50, 50, 50, 128}},
        // Both transparent: the mixed alpha is already the target 0; the colours are mixed.
        {kKXPixelU8, {10, 20, 30, 0}, {40, 50, 60, 0}, 0.3f, {19, 29, 39, 0}},
    };
    for (const Case& k : cases) {
        V got = MixOne(k.type, k.self, k.other, [&](KXImage* t, KXImage* o) { t->BlendOverOrder(o, k.amount); });
        EXPECT_EQ(got, k.expected) << k.type << " amount " << k.amount;
    }
}

TEST(OverOrderMix, BandsAndUnfitImages)
{
    ExpectSameWith1And8CPUs([] {
        // Both images are rebuilt from the same seeds on each run, and the operations are chained
        // so that the returned bytes depend on all three.
        KXImage t(7, 130, 4, kKXPixelU16, 0), o(7, 130, 4, kKXPixelU16, 1);
        FillNoise(t, 3);
        FillNoise(o, 4);
        KXBlendOverOrderMP(&t, &o, 0.3f);
        KXScaleAddRGBMP(&t, &o, 0.7f);
        KXBlendWeightedByAlphaMP(&t, &o, 0.6f);
        return ImageBytes(t);
    });
    KXImage t(2, 2, 4, kKXPixelU8, 0), rgb(2, 2, 3, kKXPixelU8, 0), t3(2, 2, 3, kKXPixelU8, 0);
    FillPixels(t, {1, 2, 3, 4});
    KXImage o16(2, 2, 4, kKXPixelU16, 0), wide(3, 2, 4, kKXPixelU8, 0);
    // The casts give the braced list a single element type, without which the loop would not
    // compile. The pixel check after the loop covers all nine calls.
    for (const KXImage* o : {(const KXImage*)&o16, (const KXImage*)&wide, (const KXImage*)nullptr}) {
        t.BlendOverOrder(o, 0.5f);
        KXScaleAddRGBMP(&t, o, 0.5f);
        KXBlendWeightedByAlphaMP(&t, o, 0.5f);
    }
    KXScaleAddRGBMP(&t3, &rgb, 0.5f);  // 3 channels: not a colour image with alpha
    EXPECT_EQ(Pixel(t, 1, 1), (V{1, 2, 3, 4}));

    // Both guards last until the end of the test, so they come after the calls that have to
    // succeed.
    ScopedCPUs cpus(4);
    ScopedBandFailure failure(kKXErrAborted);
    KXImage a(4, 128, 4, kKXPixelU8, 0), b(4, 128, 4, kKXPixelU8, 0);
    EXPECT_THROW(KXBlendOverOrderMP(&a, &b, 0.5f), KXErr);
}

TEST(ScaleAdd, ColourClampedAlphaKept)
{
    struct Case {
        int type;
        float amount, self, other, expected;
    };
    // The amount scales this, not other: 0.5 x 100 + 60 = 110. For 16 bits, 1.5 + 65000 = 65001.5
    // rounds up to 65002.
    const Case cases[] = {
        {kKXPixelU8, 0.5f, 100, 60, 110},
        {kKXPixelU8, 2, 100, 60, 255},
        {kKXPixelU8, -1, 50, 60, 10},
        {kKXPixelU8, -1, 100, 60, 0},
        {kKXPixelU16, 0.5f, 3, 65000, 65002},
        {kKXPixelFloat, -1, 0.5f, 0.5f, FLT_MIN},  // zero is stored as the smallest normal float
        {kKXPixelFloat, 2, 3e38f, 0, FLT_MAX},
    };
    for (const Case& k : cases) {
        // The alphas differ, 7 against 1, so a result of 7 shows that alpha is neither scaled nor
        // added.
        V got = MixOne(k.type, {k.self, k.self, k.self, 7}, {k.other, k.other, k.other, 1},
                       [&](KXImage* t, KXImage* o) { KXScaleAddRGBMP(t, o, k.amount); });
        EXPECT_EQ(got, (V{k.expected, k.expected, k.expected, 7})) << k.type << " " << k.amount;
    }
}

TEST(AlphaWeightedDissolve, Cases)
{
    struct Case {
        int type;
        V self, other;
        // Weight of this; other gets 1 - amount, so an amount of 2 weighs other by -1.
        float amount;
        V expected;
    };
    // In the first case below full, the values fit p = amount x (1 - other alpha) = 0.5 x 0.6 and
    // q = (1 - amount) x other alpha = 0.5 x 0.4, giving colour 0.3 x 0.5 + 0.2 x 0.25 = 0.2.
    const Case cases[] = {
        // both opaque: the plain cross-dissolve 0.75 x 100 + 0.25 x 200 (+ 0.5)
        {kKXPixelU8, {200, 0, 255, 255}, {100, 0, 255, 255}, 0.25f, {125, 0, 255, 255}},
        {kKXPixelU8, {200, 9, 9, 0}, {100, 7, 5, 200}, 0.25f, {100, 7, 5, 0}},  // this transparent
        {kKXPixelU8, {200, 9, 9, 200}, {100, 7, 5, 0}, 0.25f, {0, 0, 0, 200}},  // other transparent
        // alphas sum above full: alpha 0.5 x 100 + 0.5 x 200 + 0.5
        {kKXPixelU8, {100, 100, 100, 200}, {50, 50, 50, 100}, 0.5f, {75, 75, 75, 150}},
        // ... and beyond full: alpha full, colour 150.5 / (410.5 / 255)
        {kKXPixelU8, {100, 100, 100, 255}, {50, 50, 50, 100}, 2, {93, 93, 93, 255}},
        // alphas sum below full: p = 0.3, q = 0.2
        {kKXPixelFloat, {0.5f, 0, 0, 0.2f}, {0.25f, 0, 0, 0.4f}, 0.5f, {0.2f, 0, 0, 0.2f}},
        // ... with the weights brought down by (p + q) / max(d, e) = 0.5 / 0.6
        {kKXPixelFloat, {0.9f, 0, 0, 0.6f}, {0.3f, 0, 0, 0.2f}, 0.5f, {0.325f, 0, 0, 0.6f}},
        {kKXPixelFloat, {0.9f, 1, 1, 0.5f}, {0.3f, 1, 1, 0.5f}, 0.5f, {0, 0, 0, 0.5f}},  // sum exactly 1
    };
    for (const Case& k : cases) {
        V got =
            MixOne(k.type, k.self, k.other, [&](KXImage* t, KXImage* o) { KXBlendWeightedByAlphaMP(t, o, k.amount); });
        // The tolerance absorbs float rounding, yet is small enough that integer pixel types must
        // match exactly.
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], k.expected[c], 1e-6) << k.type << " " << k.amount << " c " << c;
    }
}

TEST(Extrapolate, ClampsAndStaysInsideBothImages)
{
    // The result is this + amount x (this - other): 100 + (100 - 60) = 140.
    EXPECT_EQ(MixOne(kKXPixelU8, {100}, {60}, [](KXImage* t, KXImage* o) { KXExtrapolate(t, o, 1); }), V{140});
    EXPECT_EQ(
        MixOne(kKXPixelU8, {200, 10, 0, 9}, {60, 20, 0, 9}, [](KXImage* t, KXImage* o) { KXExtrapolate(t, o, 1); }),
        (V{255, 0, 0, 9}));
    EXPECT_EQ(MixOne(kKXPixelU16, {1000}, {0}, [](KXImage* t, KXImage* o) { KXExtrapolate(t, o, 0.25f); }), V{1250});
    // 0.25 - 0.75 is negative and ends at a true 0, unlike the scaled addition above, which stores
    // FLT_MIN.
    EXPECT_EQ(MixOne(kKXPixelFloat, {0.25f}, {1}, [](KXImage* t, KXImage* o) { KXExtrapolate(t, o, 1); }), V{0});
    // Amount 0 and unfit images do nothing.
    EXPECT_EQ(MixOne(kKXPixelU8, {100, 1}, {60, 1}, [](KXImage* t, KXImage* o) { KXExtrapolate(t, o, 1); }),
              (V{100, 1}));
    EXPECT_EQ(MixOne(kKXPixelU8, {100}, {60}, [](KXImage* t, KXImage* o) { KXExtrapolate(t, o, 0); }), V{100});

    // Sizes that differ: only the shared part is written, nothing is read or written past either.
    for (bool otherLarger : {true, false}) {
        // Either way round, the shared part is 3 x 2 pixels.
        KXImage t(otherLarger ? 3 : 5, otherLarger ? 2 : 4, 1, kKXPixelU8, 1);
        KXImage o(otherLarger ? 5 : 3, otherLarger ? 4 : 2, 1, kKXPixelU8, 0);
        FillImage(t, [](int, int, int) { return 100.0f; });
        FillImage(o, [](int, int, int) { return 60.0f; });
        KXExtrapolate(&t, &o, 1);
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x)
                EXPECT_EQ(GetComponent(t, x, y, 0), x < 3 && y < 2 ? 140.0f : 100.0f) << x << "," << y;
    }
}

}  // namespace mix_test
