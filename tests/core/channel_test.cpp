/*
 * Moves channels between images and within a pixel, then reads single components back to see what
 * arrived and what stayed. Most tests fill small images by formula, so the expected number at a
 * coordinate can be worked out by hand. Copies between images are tried as plain casts, as
 * conversions scaled by white point, and as bit-exact moves of the leading channels. In-place
 * operations are mostly checked by undoing them and comparing bytes. Refusals take three forms, a
 * message on stderr, silence or a thrown KXErr, and the tests pin which one applies.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"

namespace channel_test
{

TEST(ChannelCopy, AlphaIntoMatteAndBack)
{
    ExpectSameWith1And8CPUs([] {
        // 130 rows give the bands something to split. The rows sampled below are the first, one in
        // the middle and the last.
        KXImage rgba(5, 130, 4, kKXPixelU8, 0), matte(5, 130, 1, kKXPixelU8, 1);
        FillNoise(rgba, 2);
        CopyCHannelIntoCHannel(&matte, 0, &rgba, 3);
        for (int y : {0, 77, 129}) EXPECT_EQ(GetComponent(matte, 4, y, 0), GetComponent(rgba, 4, y, 3));
        FillImage(matte, [](int x, int y, int) { return (float)((x + y) % 256); });
        CopyCHannelIntoCHannel(&rgba, 3, &matte, 0);
        // The matte was refilled with x + y, so alpha at (3, 100) must be 103. A stale copy of the
        // earlier noise would most likely differ.
        EXPECT_EQ(GetComponent(rgba, 3, 100, 3), 103);
        // within one image: channel 0 into channel 2
        CopyCHannelIntoCHannel(&rgba, 2, &rgba, 0);
        EXPECT_EQ(GetComponent(rgba, 1, 1, 2), GetComponent(rgba, 1, 1, 0));
        return ImageBytes(rgba);
    });
}

TEST(ChannelCopy, CastAndScaledTable)
{
    // Types are written as numbers: 0 is 8-bit, 1 is 16-bit and 2 is float. A cast drops the
    // fraction and keeps the low bits, so 300 into 8 bits is 300 - 256 = 44. Scaling multiplies by
    // the ratio of white points and rounds: 300 * 255 / 65535 = 1.17 gives 1. Scaled floats are
    // also clamped, 1.7 to 255 and -0.2 to 0.
    struct Case {
        int srcType, dstType;
        float value, cast, scaled;
    } cases[] = {
        {2, 0, 0.5f, 0, 128},     {2, 0, 1.7f, 1, 255},      {2, 0, -0.2f, 0, 0},       {2, 1, 0.5f, 0, 32768},
        {2, 1, 300.9f, 300, 65535}, {0, 1, 255, 255, 65535}, {1, 0, 32768, 0, 128},     {1, 0, 300, 44, 1},
        {0, 2, 51, 51, 0.2f},     {1, 2, 65535, 65535, 1},   {0, 0, 77, 77, 77},        {2, 2, 0.3f, 0.3f, 0.3f},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.srcType << "->" << t.dstType << " " << t.value);
        KXImage src(2, 2, 3, t.srcType, 0), cast(2, 2, 2, t.dstType, 1), scaled(2, 2, 2, t.dstType, 0);
        // The value sits in source channel 2 and goes to destination channel 1, so swapped or
        // ignored channel indices would show. Channel 0 must stay 0.
        FillImage(src, [&](int, int, int c) { return c == 2 ? t.value : 0.0f; });
        FillImage(cast, [](int, int, int) { return 0.0f; });
        FillImage(scaled, [](int, int, int) { return 0.0f; });
        CopyCHannelIntoCHannel(&cast, 1, &src, 2);
        CopyCHannelIntoCHannelScaled(&scaled, 1, &src, 2);
        EXPECT_EQ(GetComponent(cast, 1, 1, 1), t.cast);
        EXPECT_FLOAT_EQ(GetComponent(scaled, 1, 1, 1), t.scaled);
        EXPECT_EQ(GetComponent(cast, 1, 1, 0), 0);
    }
    // 8-bit into 8-bit is never scaled, whatever the white points
    KXImage a(1, 1, 1, kKXPixelU8, 0), b(1, 1, 1, kKXPixelU8, 0);
    a.data[0] = 200;
    // Scaling to this white point would give 200 * 100 / 255, about 78, instead of the 200
    // expected.
    b.maxValue = 100;
    CopyCHannelIntoCHannelScaled(&b, 0, &a, 0);
    EXPECT_EQ(b.data[0], 200);
}

TEST(ChannelCopy, MismatchesChangeNothing)
{
    // Each partner breaks a different condition against a: b has one row more, and s16 has a pixel
    // type these copies do not handle.
    KXImage a(3, 3, 4, kKXPixelU8, 0), b(3, 4, 1, kKXPixelU8, 0), s16(3, 3, 1, kKXPixelS16, 0);
    FillImage(a, [](int, int, int) { return 9.0f; });
    FillImage(b, [](int, int, int) { return 1.0f; });
    FillImage(s16, [](int, int, int) { return 1.0f; });
    {
        StderrCapture err;
        CopyCHannelIntoCHannel(&b, 0, &a, 3);
        CopyCHannelIntoCHannelScaled(&b, 0, &a, 3);
        // The scaled copy reports under the unscaled copy's name, hence the same line twice.
        EXPECT_EQ(err.Text(), "CopyCHannelIntoCHannel: incompatible images!\n"
                              "CopyCHannelIntoCHannel: incompatible images!\n");
    }
    StderrCapture err;
    CopyCHannelIntoCHannel(&s16, 0, &a, 3);
    KXImage one(3, 3, 1, kKXPixelU8, 0);
    FillImage(one, [](int, int, int) { return 1.0f; });
    CopyCHannelIntoCHannel(&one, 0, &a, 4);  // no channel 4: refused
    CopyCHannelIntoCHannel(&one, 1, &a, 0);
    // Only the size mismatch is reported. An unsupported type or a channel index past the end is
    // refused silently, so a caller gets no sign of it.
    EXPECT_EQ(err.Text(), "");
    EXPECT_EQ(ImageBytes(b), std::vector<uint8_t>(12, 1));
    EXPECT_EQ(GetComponent(s16, 2, 2, 0), 1);
    EXPECT_EQ(ImageBytes(one), std::vector<uint8_t>(9, 1));
}

// The leading channels move bit for bit between channel counts (a NaN included); the others
// and the rows' padding stay; mismatched images are refused.
TEST(ChannelCopy, LeadingChannels)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        KXImage four(7, 130, 4, type, 1), three(7, 130, 3, type, 0), back(7, 130, 4, type, 0);
        FillNoise(four, 3);
        // The NaN goes into channel 1, inside the three copied channels, so it has to survive both
        // trips.
        if (type == kKXPixelFloat) SetComponentValue(four, 2, 5, 1, std::nanf(""));
        // The 9 marks channel 3 of the destination, which the three-channel copy must leave alone.
        FillImage(back, [](int, int, int) { return 9.0f; });
        CopyLeadingChannels(&three, &four, 3);
        CopyLeadingChannels(&back, &three, 3);
        for (int y = 0; y < 130; ++y)
            for (int x = 0; x < 7; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const float a = GetComponent(four, x, y, c), b = GetComponent(back, x, y, c);
                    // NaN never equals itself, so a pair of NaNs is accepted separately.
                    EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << type << " " << x << " " << y << " " << c;
                }
                EXPECT_EQ(GetComponent(back, x, y, 3), 9.0f);
            }
    }
    KXImage a(4, 4, 4, kKXPixelU8, 0), b(4, 5, 3, kKXPixelU8, 0), f(4, 4, 3, kKXPixelFloat, 0), one(4, 4, 1, kKXPixelU8, 0);
    // The four refusals are, in order: different heights, different pixel types, two channels
    // asked of a one-channel image, and a count of zero. These throw, unlike the single-channel
    // copies above.
    EXPECT_THROW(CopyLeadingChannels(&a, &b, 3), KXErr);
    EXPECT_THROW(CopyLeadingChannels(&a, &f, 3), KXErr);
    EXPECT_THROW(CopyLeadingChannels(&a, &one, 2), KXErr);
    EXPECT_THROW(CopyLeadingChannels(&a, &a, 0), KXErr);
}

TEST(ChannelOps, GammaAndSetChannelByte)
{
    KXImage img(4, 1, 2, kKXPixelU8, 0);
    const float v[4] = {0, 64, 255, 100};
    FillImage(img, [&](int x, int, int c) { return c ? 7.0f : v[x]; });
    img.GammaChannel(0, 1.0f);
    EXPECT_EQ(GetComponent(img, 1, 0, 0), 64);
    // The exponent is 1 / gamma: 255 * (64 / 255)^0.5 = 127.7, rounded to 128. The end points 0
    // and 255 stay fixed, and channel 1 keeps its 7.
    img.GammaChannel(0, 2.0f);
    EXPECT_EQ(GetComponent(img, 0, 0, 0), 0);
    EXPECT_EQ(GetComponent(img, 1, 0, 0), 128);
    EXPECT_EQ(GetComponent(img, 2, 0, 0), 255);
    EXPECT_EQ(GetComponent(img, 1, 0, 1), 7);
    // The value is reduced to a byte, not clamped: 300 - 256 = 44.
    img.SetChannelByte(1, 300);
    EXPECT_EQ(GetComponent(img, 3, 0, 1), 44);
    // A gamma of 0 or below, or NaN, has no curve: the image stays as it is.
    const std::vector<uint8_t> before = ImageBytes(img);
    for (float g : {0.0f, -2.0f, -0.1f, std::nanf("")}) img.GammaChannel(0, g);
    EXPECT_EQ(ImageBytes(img), before);
    KXImage u16(2, 2, 1, kKXPixelU16, 0);
    StderrCapture err;
    u16.GammaChannel(0, 2.0f);
    // SetChannelByte refuses 16-bit images with GammaChannel's message, so the text appears twice.
    u16.SetChannelByte(0, 1);
    EXPECT_EQ(err.Text(), std::string() +
                              "GammaChannel is currently designed to only work on UChar images\n"
                              "GammaChannel is currently designed to only work on UChar images\n");
}

TEST(ChannelOps, Reorders)
{
    KXImage img(4, 3, 4, kKXPixelU8, 1);
    // Each component holds its own position: pixel (1, 1) is 20, 21, 22, 23. After the ARGB
    // reorder it reads 23, 20, 21, 22.
    FillImage(img, [](int x, int y, int c) { return (float)(16 * y + 4 * x + c); });
    const auto original = ImageBytes(img);
    img.RGBAtoARGB(1, 1, 2, 2);
    EXPECT_EQ(GetComponent(img, 1, 1, 0), 16 + 4 + 3);
    EXPECT_EQ(GetComponent(img, 1, 1, 1), 16 + 4 + 0);
    EXPECT_EQ(GetComponent(img, 0, 1, 0), 16);
    img.ARGBtoRGBA(1, 1, 2, 2);
    EXPECT_EQ(ImageBytes(img), original);
    // The last two arguments are the far corner and belong to the rectangle, so the pixel at x = 3
    // is reversed and its first component becomes 15.
    img.RGBAtoABGR(0, 0, 3, 0);
    EXPECT_EQ(GetComponent(img, 3, 0, 0), 15);
    img.ABGRtoRGBA(0, 0, 3, 0);
    EXPECT_EQ(ImageBytes(img), original);

    KXImage three(2, 2, 3, kKXPixelU8, 0);
    StderrCapture err;
    three.RGBAtoABGR(0, 0, 1, 1);
    three.ABGRtoRGBA(0, 0, 1, 1);
    three.RGBAtoARGB(0, 0, 1, 1);
    three.ARGBtoRGBA(0, 0, 1, 1);
    EXPECT_EQ(err.Text(), "RGBAtoABGR is currently designed to only work on 4chan UChar images\n"
                          "ABGRtoRGBA is currently designed to only work on 4chan UChar images\n"
                          "RGBAtoARGB is currently designed to only work on 4chan UChar images\n"
                          "ARGBtoRGBA is currently designed to only work on 4chan UChar images\n");
}

TEST(ChannelOps, HostOrderToRGBAAndBack)
{
    KXImage px(1, 1, 4, kKXPixelU16, 0);
    FillImage(px, [](int, int, int c) { return (float)(10 * (c + 1)); });  // B, G, R, A = 10, 20, 30, 40
    // The four numbers say where red, green, blue and alpha are stored. Red is at index 2, so
    // component 0 becomes 30; the reverse call takes the same numbers and puts it back.
    ReorderChannelsToRGBA(&px, 2, 1, 0, 3);
    EXPECT_EQ(GetComponent(px, 0, 0, 0), 30);
    EXPECT_EQ(GetComponent(px, 0, 0, 2), 10);
    ReorderChannelsFromRGBA(&px, 2, 1, 0, 3);
    EXPECT_EQ(GetComponent(px, 0, 0, 0), 10);
    EXPECT_EQ(GetComponent(px, 0, 0, 3), 40);
}

}  // namespace channel_test
