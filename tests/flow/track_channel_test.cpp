/*
 * Converts colour images into the single float channel used for tracking, with a mode that picks
 * the quantity and a factor that scales it. A helper fills a 2 x 2 source with one colour,
 * converts it and returns one pixel, so the table reads as colour in, number out. The remaining
 * test covers refused images and equal results for different CPU counts.
 */
#include <gtest/gtest.h>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"

namespace track_channel_test
{

namespace {
float Track(int type, int channels, std::initializer_list<float> pixel, int mode, float factor)
{
    KXImage src(2, 2, channels, type, 0), dst(2, 2, 1, kKXPixelFloat, 0);
    std::vector<float> p(pixel);
    FillImage(src, [&](int, int, int c) { return c < (int)p.size() ? p[c] : 0.0f; });
    // The destination starts at -7, so a row that expects -7 means the conversion must write
    // nothing.
    FillImage(dst, [](int, int, int) { return -7.0f; });
    dst.ConvertToTrackChannel(&src, mode, factor);
    return GetComponent(dst, 1, 1, 0);
}
}  // namespace

TEST(TrackChannel, ModeTable)
{
    // Mode 4 reads the second channel: 200 at factor 2 gives 2 x 200 / 255. Mode 18 gives grey the
    // value 0 and starts red at 1, with green and blue each a third of 254 further on: 85.67 and
    // 170.33.
    struct Case {
        int type, channels;
        std::initializer_list<float> pixel;
        int mode;
        float factor, expect, tolerance;
    } cases[] = {
        {kKXPixelU8, 4, {255, 255, 255, 255}, 1, 255.0f, 254.99998f, 0.0f},
        {kKXPixelU16, 4, {65535, 65535, 65535, 0}, 1, 255.0f, 255.0f, 0.0f},
        {kKXPixelFloat, 3, {1, 1, 1}, 1, 255.0f, 255.0f, 0.0f},
        {kKXPixelU8, 1, {200}, 1, 255.0f, -7.0f, 0.0f},        // needs three channels
        {kKXPixelU8, 4, {10, 200, 3, 4}, 4, 1.0f, 200 * 0.003921568f, 1e-6f},
        {kKXPixelU8, 4, {10, 200, 3, 4}, 4, 255.0f, 200.0f, 0.0f},
        {kKXPixelU8, 4, {10, 200, 3, 4}, 4, 2.0f, 400.0f / 255.0f, 1e-6f},
        {kKXPixelU8, 3, {10, 200, 3}, 6, 1.0f, -7.0f, 0.0f},   // no alpha to read
        {kKXPixelU8, 3, {128, 128, 128}, 18, 1.0f, 0.0f, 0.0f},
        {kKXPixelU8, 3, {255, 0, 0}, 18, 1.0f, 1.0f, 1e-5f},
        {kKXPixelU8, 3, {0, 255, 0}, 18, 1.0f, 85.666f, 1e-3f},
        {kKXPixelU8, 3, {0, 0, 255}, 18, 1.0f, 170.332f, 1e-3f},
        {kKXPixelU8, 4, {128, 128, 0, 0}, 21, 1.0f, 0.0f, 0.0f},
        {kKXPixelU8, 4, {255, 128, 0, 0}, 21, 1.0f, 128.0f, 1e-3f},
        {kKXPixelU8, 4, {10, 20, 30, 40}, 0, 1.0f, -7.0f, 0.0f},
        {kKXPixelU8, 4, {10, 20, 30, 40}, 23, 1.0f, -7.0f, 0.0f},
        {kKXPixelU8, 3, {10, 20, 30}, 14, 1.0f, 20.0f / 255.0f, 1e-7f},
        {kKXPixelU8, 3, {0, 200, 100}, 7, 2.0f, 2.0f, 1e-6f},   // scaled afterwards
        {kKXPixelU8, 3, {100, 100, 100}, 16, 1.0f, 0.5f, 1e-3f},
    };
    // A tolerance of 0 makes EXPECT_NEAR demand the exact value.
    for (const Case& c : cases)
        EXPECT_NEAR(Track(c.type, c.channels, c.pixel, c.mode, c.factor), c.expect, c.tolerance)
            << "mode " << c.mode << " type " << c.type;
}

TEST(TrackChannel, RefusesMismatchedImagesAndAgreesAcrossBands)
{
    // One destination has a row too many, the other a channel too many; both must keep their 3.
    KXImage src(8, 8, 4, kKXPixelU8, 0), wrong(8, 9, 1, kKXPixelFloat, 0), twoCh(8, 8, 2, kKXPixelFloat, 0);
    FillNoise(src, 1);
    FillImage(wrong, [](int, int, int) { return 3.0f; });
    wrong.ConvertToTrackChannel(&src, 1, 255.0f);
    EXPECT_EQ(GetComponent(wrong, 0, 0, 0), 3.0f);
    FillImage(twoCh, [](int, int, int) { return 3.0f; });
    twoCh.ConvertToTrackChannel(&src, 1, 255.0f);
    EXPECT_EQ(GetComponent(twoCh, 0, 0, 0), 3.0f);
    KXImage big(40, 200, 4, kKXPixelU16, 1);
    FillNoise(big, 2);
    for (int mode : {1, 2, 8, 14, 19})
        ExpectSameWith1And8CPUs([&] {
            KXImage t(40, 200, 1, kKXPixelFloat, 0);
            t.ConvertToTrackChannel(&big, mode, 255.0f);
            return ImageBytes(t);
        });
}

}  // namespace track_channel_test
