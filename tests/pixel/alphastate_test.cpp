/*
 * Pins how an image records whether its colours are multiplied by alpha, and how one channel is
 * filled from a constant or a float plane. The alpha tests set alphaState by hand, call the detect
 * or ensure methods, then read back state and pixels, because a conversion has to move the two
 * together. The fill tests run tables of inputs with the stored value expected for each, and also
 * check that refused calls leave the destination as it was.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "imagelib/core/kximage.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/fixtures.h"

namespace alphastate_test
{

using V = std::vector<float>;

TEST(AlphaState, DetectionTransitions)
{
    // The flag only picks the form recorded when an undetermined image turns out to have
    // transparency. A known state is not derived again from a transparent pixel: opaque stays
    // opaque even then.
    struct Case {
        int start;
        bool transparent, premultipliedFlag;
        int expected;
    };
    const Case cases[] = {
        {kKXAlphaUndetermined, false, true, kKXAlphaOpaque},
        {kKXAlphaUndetermined, true, true, kKXAlphaPremultiplied},
        {kKXAlphaUndetermined, true, false, kKXAlphaStraight},
        {kKXAlphaStraight, true, true, kKXAlphaStraight},  // a known state stays
        {kKXAlphaOpaque, true, false, kKXAlphaOpaque},
        {kKXAlphaPremultiplied, false, false, kKXAlphaOpaque},  // no transparency: opaque
    };
    for (const Case& k : cases) {
        KXImage img(3, 3, 4, kKXPixelU8, 0);
        EXPECT_EQ(img.alphaState, kKXAlphaUndetermined);
        FillPixels(img, {1, 2, 3, 255});
        // One alpha a single step below 255, away from the corners, must be enough to count as
        // transparent.
        if (k.transparent) SetComponentValue(img, 2, 1, 3, 254);
        img.alphaState = k.start;
        img.DetectAlphaState(k.premultipliedFlag);
        EXPECT_EQ(img.alphaState, k.expected) << k.start << " " << k.transparent << " " << k.premultipliedFlag;
    }
}

TEST(AlphaState, EnsureMovesOnlyFromTheOtherForm)
{
    KXImage img(2, 1, 4, kKXPixelU8, 0);
    SetPixel(img, 0, 0, {200, 100, 50, 128});
    SetPixel(img, 1, 0, {9, 9, 9, 255});
    // Undetermined and opaque images go through both calls, the other two states only through the
    // call that asks for the form they already have. Neither state nor pixels may change, although
    // alpha 128 would make a wrong conversion visible.
    for (int state : {kKXAlphaUndetermined, kKXAlphaOpaque, kKXAlphaPremultiplied, kKXAlphaStraight}) {
        img.alphaState = state;
        if (state != kKXAlphaStraight) img.EnsurePremultiplied();
        if (state != kKXAlphaPremultiplied) img.EnsureUnpremultiplied();
        EXPECT_EQ(img.alphaState, state);
        EXPECT_EQ(Pixel(img, 0, 0), (V{200, 100, 50, 128}));
    }
    img.alphaState = kKXAlphaStraight;
    img.EnsurePremultiplied();
    EXPECT_EQ(img.alphaState, kKXAlphaPremultiplied);
    // Colour is scaled by 128 / 255 and alpha is kept: 200 gives 100.4, stored as 100, and 50
    // gives 25.1, stored as 25.
    EXPECT_EQ(Pixel(img, 0, 0), (V{100, 50, 25, 128}));
    img.EnsurePremultiplied();  // already premultiplied: nothing
    EXPECT_EQ(Pixel(img, 0, 0), (V{100, 50, 25, 128}));
    img.EnsureUnpremultiplied();
    EXPECT_EQ(img.alphaState, kKXAlphaStraight);
    // The way back is lossy, as 100 x 255 / 128 is about 199.2 and not 200, so this asks only that
    // the colours moved.
    EXPECT_NE(Pixel(img, 0, 0), (V{100, 50, 25, 128}));
    // Full alpha makes the factor 1, so this pixel survives both conversions exactly.
    EXPECT_EQ(Pixel(img, 1, 0), (V{9, 9, 9, 255}));

    // A layout the unpremultiply does not take still ends straight.
    KXImage rgb(2, 1, 3, kKXPixelU8, 0);
    FillPixels(rgb, {10, 20, 30});
    rgb.alphaState = kKXAlphaPremultiplied;
    rgb.EnsureUnpremultiplied();
    EXPECT_EQ(rgb.alphaState, kKXAlphaStraight);
    EXPECT_EQ(Pixel(rgb, 1, 0), (V{10, 20, 30}));
}

TEST(ChannelFills, FillChannelRect)
{
    // x and y place the top left of the fill. The column and row ranges are inclusive and give
    // only its size.
    struct Case {
        int type, channels, x, y, channel;
        float value;
        int firstCol, firstRow, lastCol, lastRow;
        int wx0, wy0, wx1, wy1;  // the pixels written (inclusive); wx1 < wx0 when none
        float stored;
    };
    // In the first case columns 10 to 14 and rows 20 to 21 make a 5 x 2 block, which put at (2, 3)
    // covers (2, 3) to (6, 4). The value is a fraction of full scale and is rounded: 0.5 x 255 +
    // 0.5 gives 128. In the clipped case rows -2 to 1 shrink to 0 to 1, and columns 6 to 15 to 6
    // to 7.
    const Case cases[] = {
        {kKXPixelU8, 4, 2, 3, 3, 0.5f, 10, 20, 14, 21, 2, 3, 6, 4, 128},
        {kKXPixelU16, 4, 0, 0, 1, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 32768},
        {kKXPixelFloat, 4, 1, 1, 0, 0.25f, 3, 3, 3, 3, 1, 1, 1, 1, 0.25f},
        {kKXPixelU8, 4, 2, 3, 4, 0.5f, 10, 20, 14, 21, 0, 0, -1, 0, 0},  // channel 4: nothing
        {kKXPixelU8, 4, 2, 3, 0, 0.5f, 5, 5, 4, 9, 0, 0, -1, 0, 0},      // empty range
        {kKXPixelU8, 4, 6, -2, 0, 1.0f, 0, 0, 9, 3, 6, 0, 7, 1, 255},    // clipped to the image
        {kKXPixelU8, 3, 0, 0, 0, 1.0f, 0, 0, 1, 1, 0, 0, -1, 0, 0},      // not 4 channels
    };
    for (const Case& k : cases) {
        KXImage img(8, 6, k.channels, k.type, 1);
        FillImage(img, [](int, int, int) { return 0.0f; });
        img.FillChannelRect(k.x, k.y, k.channel, k.value, k.firstCol, k.firstRow, k.lastCol, k.lastRow);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                for (int c = 0; c < k.channels; ++c) {
                    // With wx1 at -1 no x can match, so the cases that write nothing expect zeros
                    // throughout.
                    const bool in = c == k.channel && x >= k.wx0 && x <= k.wx1 && y >= k.wy0 && y <= k.wy1;
                    EXPECT_EQ(GetComponent(img, x, y, c), in ? k.stored : 0.0f)
                        << k.type << " case x " << k.x << " ch " << k.channel << " at " << x << "," << y << "," << c;
                }
    }
}

TEST(ChannelFills, CopyWithChannelFromFloat)
{
    struct Case {
        int type;
        float white, f, stored;
    };
    // The stored value is f times the white point, limited to the type's range. For float, 3e38 x
    // 2 overflows and ends at FLT_MAX, and a negative value is raised to FLT_MIN while an exact 0
    // stays 0. In 8 bits NaN becomes 0.
    const Case cases[] = {
        {kKXPixelU8, 255, 0.5f, 128},      {kKXPixelU8, 255, 1.2f, 255},    {kKXPixelU8, 255, -0.3f, 0},
        {kKXPixelU16, 65535, 0.5f, 32768}, {kKXPixelU8, 255, NAN, 0},       {kKXPixelFloat, 1, -0.3f, FLT_MIN},
        {kKXPixelFloat, 1, 0.0f, 0.0f},    {kKXPixelFloat, 2, 0.25f, 0.5f}, {kKXPixelFloat, 2, 3e38f, FLT_MAX},
    };
    for (const Case& k : cases) {
        // The float plane is one column wider than the images, which is accepted; it only has to
        // cover them.
        KXImage dst(2, 2, 4, k.type, 0), src(2, 2, 4, k.type, 1), f(3, 2, 1, kKXPixelFloat, 0);
        src.maxValue = k.white;
        FillPixels(src, {1, 2, 3, 4});
        FillImage(f, [&](int, int, int) { return k.f; });
        dst.CopyWithChannelFromFloat(&src, &f, 2);
        // Channels 0, 1 and 3 come from src, and channel 2 from the plane.
        EXPECT_EQ(Pixel(dst, 1, 1), (V{1, 2, k.stored, 4})) << k.type << " " << k.f;
    }
    // Another pixel type, fewer channels, a bad channel or a float image too small: nothing.
    KXImage dst(2, 2, 4, kKXPixelU8, 0), s16(2, 2, 4, kKXPixelU16, 0), src(2, 2, 4, kKXPixelU8, 0);
    KXImage rgb(2, 2, 3, kKXPixelU8, 0), rgbDst(2, 2, 3, kKXPixelU8, 0), f(2, 2, 1, kKXPixelFloat, 0),
        small(2, 1, 1, kKXPixelFloat, 0);
    FillPixels(dst, {9, 9, 9, 9});
    FillPixels(rgbDst, {9, 9, 9});
    // Each call breaks one rule: the 16-bit source, a plane one row short, channel 4 of 0 to 3,
    // and matching images that have three channels.
    dst.CopyWithChannelFromFloat(&s16, &f, 0);
    dst.CopyWithChannelFromFloat(&src, &small, 0);
    dst.CopyWithChannelFromFloat(&src, &f, 4);
    rgbDst.CopyWithChannelFromFloat(&rgb, &f, 0);
    EXPECT_EQ(Pixel(dst, 1, 1), (V{9, 9, 9, 9}));
    EXPECT_EQ(Pixel(rgbDst, 1, 1), (V{9, 9, 9}));
}

}  // namespace alphastate_test
