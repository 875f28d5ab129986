/*
 * Checks KXImage::FeatureChannel, which replaces an image's pixels in place with a numbered
 * feature of that image, routed by an output number to the grey, alpha or single colour channels.
 * Because the call overwrites its own input, the tests keep a second identical fill or a byte
 * snapshot to compare with, and fill the image again before another call that needs the original
 * pixels. Expected values are worked out independently from luminance, alpha, histogram, angle and
 * edge formulas. The last test runs features 1 to 25 under failing allocations.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "imagelib/core/kximage.h"
#include "imagelib/warp/lirpedtable.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace feature_channel_test
{

namespace
{

// An 8-bit colour image with varied colours and alpha.
void Colours(KXImage& img)
{
    FillImage(img, [](int x, int y, int c) {
        const float v[4] = {(float)(x * 37 % 256), (float)(y * 53 % 256), (float)((x + y) * 29 % 256),
                            (float)(255 - x * 11)};
        // The table has four entries, so the image may have at most four channels.
        return v[c];
    });
}

// R = G = B = v(x), alpha a, for every row.
void Greys(KXImage& img, const std::function<float(int)>& v, float a)
{
    // The alpha is on the image's own scale: 255 for the 8-bit images, 1 for the float one.
    FillImage(img, [&](int x, int, int c) { return c == 3 ? a : v(x); });
}

}  // namespace

TEST(FeatureChannel, LuminanceAsGrey)
{
    KXImage img(9, 6, 4, kKXPixelU8, 1);
    Colours(img);
    KXImage before(9, 6, 4, kKXPixelU8, 0);
    Colours(before);
    EXPECT_EQ(img.FeatureChannel(1, 1, 1.0f, 1.0f, 0.0f, 1.0f, 0), 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) {
            const float r = GetComponent(before, x, y, 0), g = GetComponent(before, x, y, 1);
            const float b = GetComponent(before, x, y, 2);
            const float luma = 0.29f * r + 0.59f * g + 0.12f * b;
            // Half a unit allows rounding to the nearest integer but not truncation: pixel (0, 1)
            // has luminance 0.59 * 53 + 0.12 * 29 = 34.75, so 35 passes and 34 fails.
            EXPECT_NEAR(GetComponent(img, x, y, 0), luma, 0.5f + 1e-3f);
            EXPECT_EQ(GetComponent(img, x, y, 1), GetComponent(img, x, y, 0));
            EXPECT_EQ(GetComponent(img, x, y, 2), GetComponent(img, x, y, 0));
            EXPECT_EQ(GetComponent(img, x, y, 3), GetComponent(before, x, y, 3));
        }
}

TEST(FeatureChannel, WhatChangesNothing)
{
    KXImage img(7, 5, 4, kKXPixelU16, 0), three(7, 5, 3, kKXPixelU8, 0), s16(7, 5, 4, kKXPixelS16, 0);
    FillNoise(img, 3);
    FillNoise(three, 4);
    FillNoise(s16, 5);
    const auto b = ImageBytes(img), b3 = ImageBytes(three), bs = ImageBytes(s16);
    // Invert is on here, so an unknown output must skip the inversion as well.
    for (int output : {0, 8, -1}) EXPECT_EQ(img.FeatureChannel(4, output, 1.0f, 1.0f, 0.0f, 1.0f, 1), 0);
    for (int feature : {0, 26, -3}) {
        CountingMemHooks hooks;
        EXPECT_EQ(img.FeatureChannel(feature, 1, 1.0f, 1.0f, 0.0f, 1.0f, 0), 0);
        // The hooks live for one call, so a zero count shows that an unknown feature is turned
        // down before any buffer is taken.
        EXPECT_EQ(hooks.Allocations(), 0);
    }
    EXPECT_EQ(three.FeatureChannel(1, 1, 1.0f, 1.0f, 0.0f, 1.0f, 0), 0);
    EXPECT_EQ(s16.FeatureChannel(1, 1, 1.0f, 1.0f, 0.0f, 1.0f, 0), 0);
    EXPECT_EQ(ImageBytes(img), b);
    EXPECT_EQ(ImageBytes(three), b3);
    EXPECT_EQ(ImageBytes(s16), bs);
}

TEST(FeatureChannel, AlphaAsGreyAndRampToOpacity)
{
    KXImage img(6, 4, 4, kKXPixelU8, 0), before(6, 4, 4, kKXPixelU8, 0);
    Colours(img);
    Colours(before);
    EXPECT_EQ(img.FeatureChannel(13, 2, 1.0f, 1.0f, 0.0f, 1.0f, 0), 0);
    for (int x = 0; x < 6; ++x) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(GetComponent(img, x, 2, c), GetComponent(before, x, 2, 3));
        // Only column 0 starts out opaque; column 5 has alpha 200, so this shows that output 2
        // sets the alpha itself.
        EXPECT_EQ(GetComponent(img, x, 2, 3), 255);
    }
    // low = high = 0 makes the feature white: output 3 makes every pixel opaque.
    Colours(img);
    EXPECT_EQ(img.FeatureChannel(7, 3, 1.0f, 1.0f, 0.0f, 0.0f, 0), 0);
    for (int x = 0; x < 6; ++x) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(GetComponent(img, x, 1, c), GetComponent(before, x, 1, c));
        EXPECT_EQ(GetComponent(img, x, 1, 3), 255);
    }
    // Outputs 4 to 6 write one colour channel.
    Colours(img);
    EXPECT_EQ(img.FeatureChannel(13, 5, 1.0f, 1.0f, 0.0f, 1.0f, 0), 0);
    // At (3, 2) green goes from 106 to the alpha, 255 - 33 = 222, while red 111 and blue 145 stay.
    EXPECT_EQ(GetComponent(img, 3, 2, 1), GetComponent(before, 3, 2, 3));
    EXPECT_EQ(GetComponent(img, 3, 2, 0), GetComponent(before, 3, 2, 0));
    EXPECT_EQ(GetComponent(img, 3, 2, 2), GetComponent(before, 3, 2, 2));
}

TEST(FeatureChannel, EqualisedLuminanceWeightedByAlpha)
{
    // Thirds of black, 100 and 200: the cumulative weight above black puts 100 half way up and
    // 200 at the top. Without weight on the 200s (alpha 0), 100 is already the top.
    KXImage img(6, 2, 4, kKXPixelU8, 0);
    // Integer division pairs the columns: 0, 0, 100, 100, 200, 200.
    auto level = [](int x) { return (float)(x / 2 * 100); };
    Greys(img, level, 255);
    EXPECT_EQ(img.FeatureChannel(16, 1, 1.0f, 1.0f, 0.0f, 1.0f, 0), 0);
    // Per image, 4 of the 8 pixels above black are 100s, so they land at 4/8 of 255 = 127.5,
    // stored as 127.
    const float want[3] = {0, 127, 255};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(GetComponent(img, x, 1, 0), want[x / 2]) << x;
    FillImage(img, [&](int x, int, int c) { return c == 3 ? (x >= 4 ? 0.0f : 255.0f) : level(x); });
    EXPECT_EQ(img.FeatureChannel(16, 1, 1.0f, 1.0f, 0.0f, 1.0f, 0), 0);
    const float masked[3] = {0, 255, 255};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(GetComponent(img, x, 0, 2), masked[x / 2]) << x;
}

TEST(FeatureChannel, GradientAngle)
{
    // The luminance gradient (1, 0), coded 255 v + 255 as (510, 255), read as an angle image;
    // a flat image has the zero vector, coded (255, 255). The gain keeps the values below 1.
    const float gain = 0.001f;
    // The mapping is meant for components in 0..1, so the coded zero vector (255, 255) becomes
    // (509, 509) and reads as 45 degrees: 0.625 * 255 + 0.5 = 159.875, or about 0.16 after the
    // gain.
    auto angle = [](float cx, float cy) {
        const float dx = (cx - 0.5f) * 2.0f, dy = (cy - 0.5f) * 2.0f;
        const float t = ((float)std::atan2(dy, dx) + 3.14159f) / 6.28318f;
        return t * 255.0f + 0.5f;
    };
    KXImage img(6, 4, 4, kKXPixelFloat, 0);
    Greys(
        img, [](int x) { return 0.1f * x; }, 1.0f);
    EXPECT_EQ(img.FeatureChannel(23, 1, gain, 1.0f, 0.0f, 1.0f, 0), 0);
    // The slope is only 0.1 per column, yet the expected vector has unit length; the end columns
    // must give the same angle as the inner ones.
    for (int x = 0; x < 6; ++x) EXPECT_NEAR(GetComponent(img, x, 2, 0), gain * angle(510, 255), 1e-6f) << x;
    Greys(
        img, [](int) { return 0.4f; }, 1.0f);
    EXPECT_EQ(img.FeatureChannel(23, 1, gain, 1.0f, 0.0f, 1.0f, 0), 0);
    EXPECT_NEAR(GetComponent(img, 3, 3, 1), gain * angle(255, 255), 1e-6f);
}

TEST(FeatureChannel, EdgesInvertAfterTheEdgeSteps)
{
    // A luminance step 0 | 21: the first column of 21 is an edge pixel; its value is twice the
    // gamma-compressed Sobel magnitude, and the outer ring repeats its inner neighbours.
    const float g = 2 * gGammaTable.Lookup((float)(4 * 21 * 0.17677669529664));
    // At 255 or above, clamping could hide a wrong factor in the expected value.
    ASSERT_LT(g, 255.0f);
    for (int invert = 0; invert < 2; ++invert) {
        SCOPED_TRACE(invert);
        KXImage img(8, 5, 4, kKXPixelU8, 0);
        Greys(
            img, [](int x) { return x >= 4 ? 21.0f : 0.0f; }, 255);
        EXPECT_EQ(img.FeatureChannel(25, 1, 1.0f, 1.0f, 0.0f, 1.0f, (uint8_t)invert), 0);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 8; ++x) {
                // Inverting the luminance first would make columns 0 to 3 the brighter side and
                // move the edge to column 3; expecting it at column 4 in both passes pins the
                // order.
                const float edge = x == 4 ? g : 0.0f;
                EXPECT_NEAR(GetComponent(img, x, y, 0), invert ? 255 - edge : edge, 1.0f) << x << "," << y;
            }
    }
}

TEST(FeatureChannel, EveryFeatureFreesWhatItTakes)
{
    for (int feature = 1; feature <= 25; ++feature) {
        SCOPED_TRACE(feature);
        KXImage img(12, 9, 4, kKXPixelU16, 0);
        ForEachAllocationFailure([&] {
            // Refilled inside the callback, since an earlier run may already have overwritten the
            // pixels.
            FillNoise(img, 7);
            return img.FeatureChannel(feature, 7, 1.2f, 0.8f, 0.1f, 0.9f, 1);
        });
    }
}

}  // namespace feature_channel_test
