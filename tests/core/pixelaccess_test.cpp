/*
 * Checks reading and writing pixels, scaling, arithmetic between two images, resampling copies,
 * luma images, inversion, alpha matching and transposing. Most tables run one input through
 * several pixel types, because the type and channel count select the code path and with it whether
 * a result truncates, rounds, wraps or is not computed at all. Operations change the image they
 * are called on, and MatchAlpha changes its argument too. Padding, row order and size are varied
 * to catch wrong addressing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace pixelaccess_test
{

TEST(PixelAccess, GetSetAndComponents)
{
    struct Case {
        int type;
        float in, out;
    } cases[] = {
        {kKXPixelU8, 200.7f, 200}, {kKXPixelU8, 300.9f, 44}, {kKXPixelU8, -1.5f, 255},
        {kKXPixelU16, 40000.9f, 40000}, {kKXPixelFloat, 0.123f, 0.123f},
    };
    for (const Case& t : cases) {
        KXImage img(3, 2, 3, t.type, 1);
        const float in[3] = {t.in, 1, 2};
        img.SetPixel(2, 1, in);
        // The -7 can't come from the image, so a channel that GetPixel fails to write would be
        // noticed.
        float out[3] = {-7, -7, -7};
        img.GetPixel(2, 1, out);
        EXPECT_EQ(out[0], t.out);
        EXPECT_EQ(out[2], 2);
        // The value comes before the channel index in SetComponent, and both are numbers, so
        // swapping them would still compile.
        img.SetComponent(0, 0, t.in, 1);
        float c = -7;
        img.GetComponent(0, 0, &c, 1);
        EXPECT_EQ(c, t.out);
    }
    // fixed-point types read and write through value / 65536
    for (int type : {kKXPixelS16Fixed, kKXPixelU16Fixed}) {
        KXImage img(1, 1, 1, type, 0);
        img.SetComponent(0, 0, 0.25f, 0);
        // 0.25 * 65536 = 16384, the bits stored for both the signed and the unsigned type.
        EXPECT_EQ(*reinterpret_cast<uint16_t*>(img.data), 16384);
        float v = 0;
        img.GetComponent(0, 0, &v, 0);
        EXPECT_EQ(v, 0.25f);
        float px[1] = {-7};
        img.GetPixel(0, 0, px);  // not a working type: nothing written
        EXPECT_EQ(px[0], -7);
    }
}

TEST(PixelAccess, ScaleFamily)
{
    // Integer results wrap: 201 * 2 = 402 is stored as 402 - 256 = 146, and 40000 * 2 as 80000 -
    // 65536 = 14464. Scale truncates 100.5 to 100. ScaleColor rounds it to 101 for four channels,
    // leaving the fourth as it is, but truncates for three.
    struct Case {
        const char* name;
        int type, channels, which;  // which: 0 Scale, 1 ScaleChannel(c=1), 2 ScaleColor
        float factor;
        float in[4], out[4];
    } cases[] = {
        {"8-bit wraps", kKXPixelU8, 2, 0, 2.0f, {255, 201}, {254, 146}},
        {"16-bit wraps", kKXPixelU16, 1, 0, 2.0f, {40000}, {14464}},
        {"8-bit truncates", kKXPixelU8, 1, 0, 0.5f, {201}, {100}},
        {"near one", kKXPixelU8, 1, 0, 1.0000005f, {201}, {201}},
        {"float", kKXPixelFloat, 2, 0, 0.5f, {3, -1}, {1.5f, -0.5f}},
        {"channel near one", kKXPixelU16, 2, 1, 1.0000005f, {2, 20000}, {2, 20000}},
        {"channel", kKXPixelU8, 3, 1, 3.0f, {2, 20, 9}, {2, 60, 9}},
        {"colour rounds", kKXPixelU8, 4, 2, 0.5f, {201, 100, 3, 77}, {101, 50, 2, 77}},
        {"colour of 3 truncates", kKXPixelU8, 3, 2, 0.5f, {201, 100, 3}, {100, 50, 1}},
        {"colour float", kKXPixelFloat, 4, 2, 2.0f, {0.25f, 1, 3, 0.5f}, {0.5f, 2, 6, 0.5f}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // Each row ends in 4 padding bytes of 0x5A, which have to survive; a loop over whole row
        // bytes instead of pixels would change them.
        PaddedImage p(3, 2, t.channels, t.type, 1, 4, 0x5A);
        FillImage(*p.image, [&](int, int, int c) { return t.in[c]; });
        if (t.which == 0) p.image->Scale(t.factor);
        if (t.which == 1) p.image->ScaleChannel(t.factor, 1);
        if (t.which == 2) p.image->ScaleColor(t.factor);
        for (int c = 0; c < t.channels; ++c) EXPECT_EQ(GetComponent(*p.image, 2, 1, c), t.out[c]) << c;
        EXPECT_TRUE(p.PaddingIntact(0x5A));
    }
    KXImage s16(2, 2, 4, kKXPixelS16, 0);
    FillImage(s16, [](int, int, int) { return -300.0f; });
    // Signed 16-bit images are outside what the three scaling methods handle, so the bytes must be
    // the same afterwards.
    auto before = ImageBytes(s16);
    s16.Scale(2);
    s16.ScaleChannel(2, 0);
    s16.ScaleColor(2);
    EXPECT_EQ(ImageBytes(s16), before);
    ExpectSameWith1And8CPUs([] {
        PaddedImage p(5, 140, 2, kKXPixelFloat, 0, 8);
        // The same seed gives both runs the same input, without which their bytes couldn't be
        // compared.
        FillNoise(*p.image, 4);
        p.image->Scale(1.7f);
        return ImageBytes(*p.image);
    });
}

TEST(PixelAccess, TwoImageArithmetic)
{
    // One float channel on both sides keeps a NaN in the image, while the generic path for two
    // channels replaces it. The generic path also handles signed 16-bit data, but is reached only
    // when the channel counts differ. Integer results are stored truncated and wrapped: 2.5 as 2,
    // 200 + 100 as 44 and 1 - 3 as 254.
    struct Case {
        const char* name;
        int typeA, chA, typeB, chB, op;  // op: 0 Max, 1 Min, 2 Add, 3 Subtract
        float a, b, out;
    } cases[] = {
        {"max 8", kKXPixelU8, 1, kKXPixelU8, 1, 0, 3, 9, 9},
        {"max float nan stays (fast path)", kKXPixelFloat, 1, kKXPixelFloat, 1, 0, NAN, 2, NAN},
        {"max generic replaces nan", kKXPixelFloat, 2, kKXPixelFloat, 2, 0, NAN, 2, 2},
        {"max s16 does nothing", kKXPixelS16, 1, kKXPixelS16, 1, 0, 3, 9, 3},
        {"max s16 generic", kKXPixelS16, 1, kKXPixelS16, 2, 0, 3, 9, 9},
        {"min mixed", kKXPixelU16, 1, kKXPixelFloat, 1, 1, 300, 2.5f, 2},
        {"add wraps", kKXPixelU8, 3, kKXPixelU16, 3, 2, 200, 100, 44},
        {"subtract mono", kKXPixelFloat, 1, kKXPixelFloat, 1, 3, 1, 0.25f, 0.75f},
        {"subtract flow", kKXPixelFloat, 2, kKXPixelFloat, 2, 3, 1, 3, -2},
        {"subtract generic", kKXPixelU8, 1, kKXPixelU8, 1, 3, 1, 3, 254},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // The second image is one column and one row larger and stored bottom-up, so reading it
        // with the first image's row size or order would go wrong.
        KXImage a(3, 140, t.chA, t.typeA, 0), b(4, 141, t.chB, t.typeB, 1);
        FillImage(a, [&](int, int, int) { return t.a; });
        FillImage(b, [&](int, int, int) { return t.b; });
        if (t.op == 0) a.Max(&b);
        if (t.op == 1) a.Min(&b);
        if (t.op == 2) a.Add(&b);
        if (t.op == 3) a.Subtract(&b);
        for (int c = 0; c < t.chA; ++c) {
            float got = GetComponent(a, 2, 139, c);
            if (std::isnan(t.out))
                EXPECT_TRUE(std::isnan(got));
            else
                EXPECT_EQ(got, t.out);
        }
    }
    // a smaller other image is not read past its end
    KXImage big(4, 4, 2, kKXPixelU8, 0), small(3, 4, 1, kKXPixelU8, 0);
    FillImage(big, [](int, int, int) { return 1.0f; });
    FillImage(small, [](int, int, int) { return 5.0f; });
    // The other image is one column too narrow, so both calls leave all 4 * 4 * 2 bytes at 1
    // instead of working on the common part.
    big.Add(&small);
    big.Max(&small);
    EXPECT_EQ(ImageBytes(big), std::vector<uint8_t>(32, 1));
}

TEST(PixelAccess, CopyConvertResamples)
{
    KXImage src(3, 3, 2, kKXPixelU8, 1), dst(5, 5, 1, kKXPixelFloat, 0);
    FillImage(src, [](int x, int y, int c) { return (float)(10 * y + x + 100 * c); });
    dst.CopyConvert(&src);
    // Destination index i maps to i * (3 - 1) / (5 - 1), rounded with halves going up: 0, 0.5, 1,
    // 1.5, 2 become 0, 1, 1, 2, 2. The same table serves rows and columns. The values also show
    // that a one-channel destination takes the first channel, since the second is 100 higher.
    const int cols[5] = {0, 1, 1, 2, 2};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) EXPECT_EQ(GetComponent(dst, j, i, 0), 10 * cols[i] + cols[j]);
    KXImage u8(2, 2, 1, kKXPixelU8, 0), f(2, 2, 1, kKXPixelFloat, 0), one(1, 1, 1, kKXPixelU16, 0);
    FillImage(f, [](int, int, int) { return 300.9f; });
    // CopyConvert doesn't clamp: 300.9 is cut to 300 and stored in 8 bits as 44.
    u8.CopyConvert(&f);
    EXPECT_EQ(GetComponent(u8, 1, 1, 0), 44);
    one.CopyConvert(&f);  // one pixel: the first source pixel
    EXPECT_EQ(GetComponent(one, 0, 0, 0), 300);
    KXImage s16(2, 2, 1, kKXPixelS16, 0), d7(2, 2, 1, kKXPixelDouble, 0);
    FillImage(s16, [](int, int, int) { return 5.0f; });
    FillImage(d7, [](int, int, int) { return 9.0f; });
    s16.CopyConvert(&d7);  // no converter between these
    EXPECT_EQ(GetComponent(s16, 0, 0, 0), 5);
    // Signed 16-bit data can be read as a source for float, although the copy from double into it
    // just above did nothing.
    f.CopyConvert(&s16);
    EXPECT_EQ(GetComponent(f, 0, 0, 0), 5);
}

TEST(PixelAccess, LumaImages)
{
    KXImage rgba(2, 2, 4, kKXPixelU8, 0);
    FillImage(rgba, [](int, int, int c) { const float v[4] = {100, 200, 50, 255}; return v[c]; });
    // The caller owns the returned images, hence the unique_ptr. The argument chooses the row
    // order of the new image.
    std::unique_ptr<KXImage> l8(rgba.NewLuma8(1)), lf(rgba.NewLumaFloat(0));
    ASSERT_TRUE(l8 && lf);
    EXPECT_EQ(l8->bottomUp, 1);
    // The luma is 0.3 * 100 + 0.59 * 200 + 0.11 * 50 = 153.5. The float image keeps it, and the
    // 8-bit image rounds it to 154.
    EXPECT_EQ(GetComponent(*l8, 1, 1, 0), 154);
    EXPECT_EQ(GetComponent(*lf, 1, 1, 0), 153.5f);
    KXImage two(2, 1, 2, kKXPixelU16, 0);
    FillImage(two, [](int, int, int c) { return c ? 1.0f : 300.0f; });
    std::unique_ptr<KXImage> l2(two.NewLuma8(0));
    // With two channels the first is taken as the luma, and its 300 wraps to 300 - 256 = 44.
    EXPECT_EQ(GetComponent(*l2, 0, 0, 0), 44);
    // allocation failure gives null and leaks nothing
    for (int fail = 0; fail < 2; ++fail) {
        // fail is the number of allocations that succeed first. With 1, a block has already been
        // taken when the next one fails, and it has to be given back before null is returned.
        CountingMemHooks hooks(fail);
        EXPECT_EQ(rgba.NewLumaFloat(0), nullptr);
        EXPECT_EQ(hooks.Outstanding(), 0);
    }
}

TEST(PixelArith, InvertMatchAlphaTranspose)
{
    ExpectSameWith1And8CPUs([] {
        KXImage m(3, 130, 1, kKXPixelU8, 0), f(3, 130, 1, kKXPixelFloat, 1);
        FillImage(m, [](int x, int, int) { return x ? 200.0f : 0.0f; });
        FillImage(f, [](int, int, int) { return 0.25f; });
        // Inversion is 255 - v for 8 bits and 1 - v for float, so a second call restores the
        // input. The bytes are saved between the two calls, since afterwards they would just show
        // the original values.
        m.Invert();
        f.Invert();
        EXPECT_EQ(GetComponent(m, 0, 129, 0), 255);
        EXPECT_EQ(GetComponent(m, 1, 129, 0), 55);
        EXPECT_EQ(GetComponent(f, 2, 0, 0), 0.75f);
        auto bytes = ImageBytes(m);
        m.Invert();
        EXPECT_EQ(GetComponent(m, 1, 3, 0), 200);
        return bytes;
    });
    KXImage u16(2, 1, 2, kKXPixelU16, 0);
    FillImage(u16, [](int, int, int) { return 5.0f; });
    u16.Invert();  // only the first width values of the row
    // The row width is 2, so the two channels of pixel 0 become 65535 - 5 = 65530 and pixel 1
    // stays at 5.
    EXPECT_EQ(GetComponent(u16, 0, 0, 1), 65530);
    EXPECT_EQ(GetComponent(u16, 1, 0, 1), 5);

    // The pixel with the larger alpha is scaled down to the smaller one, whichever side it is on:
    // 200 to 100 halves 101 to 50.5, cut to 50, and 61 to 30. If one alpha is 0, both pixels
    // become all zero; equal alphas change nothing.
    struct Case {
        float a[4], b[4], outA[4], outB[4];
    } cases[] = {
        {{101, 61, 0, 200}, {50, 50, 50, 100}, {50, 30, 0, 100}, {50, 50, 50, 100}},
        {{50, 50, 50, 100}, {101, 61, 0, 200}, {50, 50, 50, 100}, {50, 30, 0, 100}},
        {{1, 2, 3, 200}, {4, 5, 6, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{1, 2, 3, 9}, {4, 5, 6, 9}, {1, 2, 3, 9}, {4, 5, 6, 9}},
    };
    for (const Case& t : cases) {
        KXImage a(1, 1, 4, kKXPixelU8, 0), b(1, 1, 4, kKXPixelU8, 1);
        FillImage(a, [&](int, int, int c) { return t.a[c]; });
        FillImage(b, [&](int, int, int c) { return t.b[c]; });
        a.MatchAlpha(&b);
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(GetComponent(a, 0, 0, c), t.outA[c]);
            EXPECT_EQ(GetComponent(b, 0, 0, c), t.outB[c]);
        }
    }
    KXImage three(1, 1, 3, kKXPixelU8, 0), three2(1, 1, 3, kKXPixelU8, 0);
    FillImage(three, [](int, int, int) { return 0.0f; });
    FillImage(three2, [](int, int, int) { return 9.0f; });
    three.MatchAlpha(&three2);  // not 4 channels: refused
    EXPECT_EQ(ImageBytes(three2), std::vector<uint8_t>(3, 9));

    KXImage src(3, 2, 2, kKXPixelU16, 1), dst(2, 3, 2, kKXPixelU16, 0), same(3, 2, 2, kKXPixelU16, 0);
    FillImage(src, [](int x, int y, int c) { return (float)(100 * c + 10 * y + x); });
    // The destination has width and height swapped. Its pixel (1, 2) comes from source pixel (2,
    // 1), which in channel 1 holds 100 + 10 + 2 = 112.
    dst.CopyTranspose(&src);
    EXPECT_EQ(GetComponent(dst, 1, 2, 1), 112);
    StderrCapture err;
    // An image with the source's own 3 x 2 shape can't hold the 2 x 3 result, so the call reports
    // a mismatch.
    same.CopyTranspose(&src);
    EXPECT_EQ(err.Text(), "KXImage::CopyTranspose resolutions don't match\n");
}

}  // namespace pixelaccess_test
