/*
 * Pins the arithmetic of operations on image channels: setting, inverting, scaling, grey from
 * float planes, decoding of directions, copying, pasting and conversion between pixel types. Most
 * tests build tiny images, apply one operation and compare exact stored values, because the
 * operations differ in rounding, truncating, clamping or wrapping. Calls with bad channels, sizes
 * or layouts are mixed in to show which are ignored, which return an error and which clear the
 * destination. Two tests also run with several CPUs, for equal results and for an error raised in
 * a band.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>

#include "imagelib/core/kximage.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/bandfailure.h"
#include "tests/support/fixtures.h"

namespace channelops_test
{

TEST(ChannelOps, SetInvertAndScaleOneChannel)
{
    struct Case {
        int type;
        float one, half;
    };
    // The argument is a fraction of full scale and is rounded: 0.5 x 255 + 0.5 gives 128, and 0.5
    // x 65535 + 0.5 gives 32768.
    for (Case k : {Case{kKXPixelU8, 255, 128}, Case{kKXPixelU16, 65535, 32768}, Case{kKXPixelFloat, 1, 0.5f}}) {
        KXImage img(3, 2, 2, k.type, 1);
        FillImage(img, [](int, int, int) { return 0.0f; });
        img.SetChannel(1, 1.0f);
        EXPECT_EQ(Pixel(img, 2, 1), (std::vector<float>{0, k.one}));
        img.SetChannel(0, 0.5f);
        EXPECT_EQ(Pixel(img, 0, 0), (std::vector<float>{k.half, k.one}));
        // Inverting takes the value from full scale, so a full channel becomes 0 and its neighbour
        // keeps the half.
        img.InvertChannel(1);
        EXPECT_EQ(Pixel(img, 1, 0), (std::vector<float>{k.half, 0}));
        img.SetChannel(2, 1.0f);  // no such channel
        img.InvertChannel(-1);
        EXPECT_EQ(Pixel(img, 1, 1), (std::vector<float>{k.half, 0}));
    }
    KXImage b(4, 1, 1, kKXPixelU8, 0);
    const float in[4] = {200, 101, 3, 0};
    FillImage(b, [&](int x, int, int) { return in[x]; });
    // The results build on each other: 200 x 2 = 400 is clipped to 255, and the next call starts
    // from that 255.
    b.ScaleChannelClamped(0, 2.0f);
    EXPECT_EQ(Pixel(b, 0, 0)[0], 255.0f);
    EXPECT_EQ(Pixel(b, 2, 0)[0], 6.0f);
    b.ScaleChannelClamped(0, 0.25f);
    EXPECT_EQ(Pixel(b, 0, 0)[0], 64.0f);  // 63.75 + 0.5
    // A negative factor gives 0 in 8 bits instead of wrapping round.
    b.ScaleChannelClamped(0, -1.0f);
    EXPECT_EQ(Pixel(b, 1, 0)[0], 0.0f);
    KXImage f(1, 1, 4, kKXPixelFloat, 0);
    SetPixel(f, 0, 0, {0.5f, -1, 3e38f, 0.75f});
    f.ScaleChannelClamped(0, 0.0f);
    f.ScaleChannelClamped(1, 1.0f);
    f.ScaleChannelClamped(2, 2.0f);
    f.ScaleChannelClamped(3, 0.0f);
    // Float colour channels have FLT_MIN as their floor, so both 0.5 x 0 and -1 end there, and
    // 3e38 x 2 ends at FLT_MAX. Channel 3 is different and may reach a true 0.
    EXPECT_EQ(Pixel(f, 0, 0), (std::vector<float>{FLT_MIN, FLT_MIN, FLT_MAX, 0}));
    // A zero alpha has to remain zero however large the factor.
    f.ScaleChannelClamped(3, 1e30f);
    EXPECT_EQ(Pixel(f, 0, 0)[3], 0.0f);
    SetPixel(f, 0, 0, {-0.5f, 0.25f, 7, 0.75f});
    f.ScaleChannelClamped(3, 2.0f);
    f.ClampFloat01();
    // Unlike the scaling above, ClampFloat01 brings a negative colour to exactly 0. Alpha goes
    // from 0.75 x 2 = 1.5 to 1.
    EXPECT_EQ(Pixel(f, 0, 0), (std::vector<float>{0, 0.25f, 1, 1}));
}

TEST(ChannelOps, ScaleShortKeepsLowBitsWithAnyChannelCount)
{
    for (int ch : {4, 1}) {
        KXImage img(2, 1, ch, kKXPixelU16, 1);
        const float in[2] = {32768, 16384};
        FillImage(img, [&](int x, int, int) { return in[x]; });
        // The factor is about 65535 / 32768, the largest that keeps 32768 within 16 bits. The
        // later 0.5000076 is about 32768 / 65535 and undoes it.
        img.ScaleShort(1.9999695f);
        // The last channel is read, so with four channels this shows that alpha is scaled along
        // with colour.
        EXPECT_EQ(GetComponent(img, 0, 0, ch - 1), 65535.0f);
        EXPECT_EQ(GetComponent(img, 1, 0, 0), 32768.0f);  // 32767.5 + 0.5
        img.ScaleShort(0.5000076f);
        EXPECT_EQ(GetComponent(img, 0, 0, 0), 32768.0f);
        FillImage(img, [&](int, int, int) { return 30000.0f; });
        img.ScaleShort(3.0f);
        // There is no clamping: 90000 keeps its low 16 bits and becomes 24464. Callers have to
        // choose a factor that fits.
        EXPECT_EQ(GetComponent(img, 1, 0, 0), 90000.0f - 65536.0f);
    }
    KXImage b(2, 2, 4, kKXPixelU8, 0);
    FillImage(b, [](int, int, int) { return 100.0f; });
    b.ScaleShort(2.0f);  // 8-bit images are not touched
    EXPECT_EQ(GetComponent(b, 1, 1, 3), 100.0f);
    ExpectSameWith1And8CPUs([] {
        KXImage n(7, 150, 4, kKXPixelU16, 0);
        FillNoise(n, 9);
        n.ScaleShort(0.7f);
        return ImageBytes(n);
    });
}

TEST(ChannelOps, GreyFromFloatPlanes)
{
    KXImage src(4, 1, 1, kKXPixelFloat, 0);
    const float s[4] = {0.5f, -0.2f, 1.5f, 0.25f};
    FillImage(src, [&](int x, int, int) { return s[x]; });
    KXImage b(4, 1, 4, kKXPixelU8, 1), w(4, 1, 4, kKXPixelU16, 0), f(4, 1, 4, kKXPixelFloat, 0);
    // Values count as fractions of full scale. Integer images clip them to the range, so -0.2
    // gives 0 and 1.5 gives 255, but the float image keeps 1.5. Alpha is set to full.
    for (KXImage* img : {&b, &w, &f}) EXPECT_EQ(img->SetRGBAFromFloat(&src), 0);
    EXPECT_EQ(Pixel(b, 0, 0), (std::vector<float>{128, 128, 128, 255}));
    EXPECT_EQ(Pixel(b, 1, 0), (std::vector<float>{0, 0, 0, 255}));
    EXPECT_EQ(Pixel(b, 2, 0), (std::vector<float>{255, 255, 255, 255}));
    EXPECT_EQ(Pixel(w, 3, 0), (std::vector<float>{16384, 16384, 16384, 65535}));
    EXPECT_EQ(Pixel(f, 2, 0), (std::vector<float>{1.5f, 1.5f, 1.5f, 1}));
    // Each of these breaks one condition: equal size, four channels in the destination, and a
    // float source.
    KXImage narrow(3, 1, 4, kKXPixelU8, 0), rgb(4, 1, 3, kKXPixelU8, 0), bytes(4, 1, 1, kKXPixelU8, 0);
    EXPECT_EQ(narrow.SetRGBAFromFloat(&src), kKXErrInput);
    EXPECT_EQ(rgb.SetRGBAFromFloat(&src), kKXErrInput);
    EXPECT_EQ(b.SetRGBAFromFloat(&bytes), kKXErrInput);

    // This plane runs from 0 to 255 instead of 0 to 1.
    KXImage plane(2, 1, 1, kKXPixelFloat, 0);
    SetPixel(plane, 0, 0, {200.7f});
    SetPixel(plane, 1, 0, {255});
    for (KXImage* img : {&b, &w, &f}) FillPixels(*img, {1, 2, 3, 4});
    KXImage b2(2, 1, 4, kKXPixelU8, 0), w2(2, 1, 4, kKXPixelU16, 0), f2(2, 1, 4, kKXPixelFloat, 0);
    for (KXImage* img : {&b2, &w2, &f2}) {
        FillPixels(*img, {1, 2, 3, 4});
        EXPECT_EQ(img->SetGreyFromFloat255(&plane), 0);
        // Read between the two calls, since the first must keep the old alpha and the second
        // overwrites it. The grey values checked after the loop are those of the second call.
        EXPECT_EQ(GetComponent(*img, 0, 0, 3), 4.0f);
        EXPECT_EQ(img->SetGreyFromFloat255Opaque(&plane), 0);
    }
    // The 255 variants truncate where SetRGBAFromFloat rounds: 200.7 becomes 200.
    EXPECT_EQ(Pixel(b2, 0, 0), (std::vector<float>{200, 200, 200, 255}));
    EXPECT_EQ(Pixel(w2, 0, 0), (std::vector<float>{51579, 51579, 51579, 65535}));  // 200.7 x 257
    // Float images take the plane unscaled, so an opaque alpha is 255 here and not 1.
    EXPECT_EQ(Pixel(f2, 1, 0), (std::vector<float>{255, 255, 255, 255}));
    // The image is four pixels wide and the plane two, and the refusal must leave the pixels
    // alone.
    EXPECT_NE(b.SetGreyFromFloat255(&plane), 0);
    EXPECT_EQ(Pixel(b, 0, 0), (std::vector<float>{1, 2, 3, 4}));
}

TEST(ChannelOps, SetRGBAFromFloatThrowsItsBandError)
{
    ScopedCPUs cpus(4);
    KXImage src(3, 128, 1, kKXPixelFloat, 0), img(3, 128, 4, kKXPixelU8, 0);
    ScopedBandFailure failure(kKXErrMemory);
    // Bad input is reported by return value, but an error from a band leaves as an exception, so
    // callers have to handle both.
    EXPECT_THROW(img.SetRGBAFromFloat(&src), KXErr);
}

TEST(ChannelOps, DecodeDirectionLength)
{
    KXImage b(1, 1, 4, kKXPixelU8, 0), w(1, 1, 4, kKXPixelU16, 0);
    SetPixel(b, 0, 0, {255, 128, 255, 0});
    SetPixel(w, 0, 0, {0, 49152, 32768, 0});
    KXImage f2(1, 1, 2, kKXPixelFloat, 0), f3(1, 1, 3, kKXPixelFloat, 0);
    f2.DecodeDirectionLengthImage(&b, 10.0f);
    // Channels 0 and 1 hold the direction around a middle of 128, and channel 2 the length as a
    // fraction of the given maximum. Here (255 - 128) / 128 x 10 = 9.921875, and 128 decodes to
    // exactly 0.
    EXPECT_EQ(Pixel(f2, 0, 0), (std::vector<float>{9.921875f, 0}));
    f3.DecodeDirectionLengthImage(&w, 4.0f);
    const float len = (float)(4.0 * 32768 / 65535);
    // The 16-bit middle is 32768, so 0 gives -1 and 49152 gives 0.5. A third channel in the
    // destination receives the length itself.
    EXPECT_EQ(Pixel(f3, 0, 0), (std::vector<float>{-len, len * 0.5f, len}));
    KXImage f1(1, 1, 1, kKXPixelFloat, 0);
    SetPixel(f1, 0, 0, {7});
    f1.DecodeDirectionLengthImage(&b, 10.0f);  // no room for a flow: left alone
    EXPECT_EQ(Pixel(f1, 0, 0)[0], 7.0f);
}

TEST(ChannelOps, CopyChannelAtCoversEveryRow)
{
    KXImage src(3, 4, 2, kKXPixelU16, 0), dst(3, 4, 2, kKXPixelU16, 1);
    // Each component's value encodes its own position, so a swapped row, column or channel would
    // show up.
    FillImage(src, [](int x, int y, int c) { return (float)(x + 10 * y + 100 * c); });
    FillImage(dst, [](int, int, int) { return 7.0f; });
    dst.CopyChannelAt(0, &src, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel(dst, x, y), (std::vector<float>{(float)(x + 10 * y + 100), 7}));
    KXImage other(3, 4, 3, kKXPixelU16, 0);
    other.CopyChannelAt(0, &src, 0);  // channel counts differ: nothing
    dst.CopyChannelAt(0, &src, 2);    // no such channel: nothing
    EXPECT_EQ(Pixel(dst, 0, 0)[0], 100.0f);
}

TEST(ChannelOps, PasteRegionWithAlpha)
{
    KXImage dst(4, 3, 4, kKXPixelU8, 1), src(3, 3, 4, kKXPixelU8, 0);
    FillPixels(dst, {254, 100, 0, 10});
    FillPixels(src, {255, 0, 200, 128});
    SetPixel(src, 1, 1, {1, 2, 3, 0});
    SetPixel(src, 2, 1, {5, 6, 7, 255});
    // Source columns 1 to 2 and rows 1 to 2, both inclusive, land with their first pixel at (2,
    // 0). So source (1, 2) goes to (2, 1).
    dst.PasteRegionWithAlpha(2, 0, &src, 1, 1, 2, 2);
    // the 254 would round past 255 and so stays; alpha is replaced, not combined
    EXPECT_EQ(Pixel(dst, 2, 1), (std::vector<float>{254, 50, 100, 128}));
    EXPECT_EQ(Pixel(dst, 2, 0), (std::vector<float>{254, 100, 0, 10}));  // source alpha 0
    EXPECT_EQ(Pixel(dst, 3, 0), (std::vector<float>{5, 6, 7, 255}));
    EXPECT_EQ(Pixel(dst, 1, 1), (std::vector<float>{254, 100, 0, 10}));
    const auto before = ImageBytes(dst);
    // A region that does not fit is dropped as a whole, not clipped.
    dst.PasteRegionWithAlpha(3, 0, &src, 1, 1, 2, 2);   // would reach column 4
    dst.PasteRegionWithAlpha(0, 0, &src, 2, 0, 3, 0);   // source column 3 does not exist
    dst.PasteRegionWithAlpha(-1, 0, &src, 0, 0, 0, 0);
    EXPECT_EQ(ImageBytes(dst), before);
    KXImage fd(1, 1, 4, kKXPixelFloat, 0), fs(1, 1, 4, kKXPixelFloat, 0);
    SetPixel(fd, 0, 0, {1, 0, 0, 1});
    SetPixel(fs, 0, 0, {0, 2, 0, 0.25f});
    fd.PasteRegionWithAlpha(0, 0, &fs, 0, 0, 0, 0);
    // Red is 1 x 0.75 and green 2 x 0.25. Alpha becomes the source's 0.25 even over an opaque
    // pixel.
    EXPECT_EQ(Pixel(fd, 0, 0), (std::vector<float>{0.75f, 0.5f, 0, 0.25f}));
}

TEST(ChannelOps, ScaleShortClampedUnpremultipliesColourFirst)
{
    KXImage img(2, 1, 4, kKXPixelU16, 0), ref(2, 1, 4, kKXPixelU16, 0);
    SetPixel(img, 0, 0, {1000, 30000, 65535, 65535});
    SetPixel(img, 1, 0, {10000, 20000, 0, 32768});
    SetPixel(ref, 0, 0, {1000, 30000, 65535, 65535});
    SetPixel(ref, 1, 0, {10000, 20000, 0, 32768});
    // The reference goes through Unpremultiply itself, so the expected values carry the same
    // rounding as the colours inside ScaleShortClamped.
    ref.Unpremultiply();
    img.ScaleShortClamped(2.0f, 40000.0f);
    // Full alpha leaves the colours as they are before scaling. 30000 x 2 is cut to the limit of
    // 40000, and alpha is scaled and cut in the same way.
    EXPECT_EQ(Pixel(img, 0, 0), (std::vector<float>{2000, 40000, 40000, 40000}));
    const auto u = Pixel(ref, 1, 0);
    EXPECT_EQ(Pixel(img, 1, 0), (std::vector<float>{std::min(2 * u[0], 40000.0f), std::min(2 * u[1], 40000.0f), 0,
                                                     std::min(2 * u[3], 40000.0f)}));
    KXImage one(2, 1, 1, kKXPixelU16, 0);
    SetPixel(one, 0, 0, {300});
    SetPixel(one, 1, 0, {65535});
    one.ScaleShortClamped(-1.0f, 65535.0f);
    EXPECT_EQ(Pixel(one, 0, 0)[0], 0.0f);
    // The negative factor has just cleared this pixel, so it needs its value back.
    SetPixel(one, 0, 0, {300});
    one.ScaleShortClamped(0.5f, 65535.0f);
    EXPECT_EQ(Pixel(one, 0, 0)[0], 150.0f);
}

TEST(ChannelOps, ConvertPixelTypeFromUsesTheHalfRange)
{
    struct Case {
        int from, to;
        float in, out;
    };
    // In 16-bit images 32768 stands for 1.0 here, not 65535. So 255 maps to 32768, and 65535
    // becomes 65535 / 32768, about 1.9999695, in float. Going to 8 bits there is no clamping above
    // 1.0.
    const Case cases[] = {
        {kKXPixelU8, kKXPixelU16, 255, 32768},   {kKXPixelU16, kKXPixelU8, 32768, 255},
        {kKXPixelU16, kKXPixelFloat, 65535, 1.9999695f}, {kKXPixelFloat, kKXPixelU8, 0.5f, 128},
        {kKXPixelFloat, kKXPixelU16, 1.0f, 32768},  {kKXPixelU8, kKXPixelFloat, 51, 0.2f},
        {kKXPixelU16, kKXPixelU8, 65535, 254},      // 510.0 + 0.5: the low 8 bits
    };
    for (const Case& k : cases) {
        KXImage src(2, 2, 4, k.from, 0), dst(2, 2, 4, k.to, 1);
        FillImage(src, [&](int, int, int) { return k.in; });
        dst.ConvertPixelTypeFrom(&src);
        EXPECT_FLOAT_EQ(GetComponent(dst, 1, 1, 3), k.out) << k.from << " -> " << k.to;
    }
    KXImage a(2, 2, 4, kKXPixelU8, 0), b(2, 2, 4, kKXPixelU8, 0), three(2, 2, 3, kKXPixelU8, 0);
    FillNoise(a, 8);
    b.ConvertPixelTypeFrom(&a);  // one pixel type: a copy
    EXPECT_EQ(ImageBytes(b), ImageBytes(a));
    b.ConvertPixelTypeFrom(&three);  // channel counts differ: cleared
    // With four channels in the destination the mismatch zeroes its 2 x 2 x 4 bytes, so the copy
    // made before is gone.
    EXPECT_EQ(ImageBytes(b), std::vector<uint8_t>(16, 0));
    KXImage t3(2, 2, 3, kKXPixelU16, 0);
    FillImage(t3, [](int, int, int) { return 5.0f; });
    t3.ConvertPixelTypeFrom(&three);  // four components per pixel would overrun: refused
    // A three-channel destination is not even cleared, unlike the case above.
    EXPECT_EQ(GetComponent(t3, 1, 1, 2), 5.0f);
}

}  // namespace channelops_test
