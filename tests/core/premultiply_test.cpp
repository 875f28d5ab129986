/*
 * Compares in-place alpha arithmetic with exact integer formulas worked out here: every byte pair
 * at 8 bits, noise at 16 bits, and a table of chosen pixels that includes float. Because the
 * operations overwrite their input, the expected values come from the pixel coordinates or from a
 * copy taken beforehand. The remaining tests pin which images are left alone, that the number of
 * processors does not change the result, and how the ratio-keeping and byte-inverting variants
 * behave.
 */
#include <gtest/gtest.h>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxpremultiply.h"
#include "tests/support/fixtures.h"

namespace premultiply_test
{

namespace {

// A 256 x 256 image holding every (colour, alpha) byte pair: colour x in channels 0..2 (with
// a small twist in channel 1), alpha y.
KXImage* AllBytePairs()
{
    KXImage* img = new KXImage(256, 256, 4, kKXPixelU8, 0);
    FillImage(*img, [](int x, int y, int c) { return (float)(c == 3 ? y : c == 1 ? 255 - x : x); });
    return img;
}

}  // namespace

TEST(Premultiply, Exhaustive8BitRoundsHalfUp)
{
    std::unique_ptr<KXImage> img(AllBytePairs());
    img->Premultiply();
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            // Adding half the divisor before the integer division rounds c * a / 255 half up: c =
            // 200, a = 128 gives (51200 + 255) / 510 = 100.
            ASSERT_EQ(GetComponent(*img, c, a, 0), (2 * c * a + 255) / 510) << c << "," << a;
            ASSERT_EQ(GetComponent(*img, c, a, 1), (2 * (255 - c) * a + 255) / 510);
            ASSERT_EQ(GetComponent(*img, c, a, 3), a);
        }
}

TEST(Premultiply, Exhaustive8BitUnpremultiplyHasSixteenSpecialPairs)
{
    std::unique_ptr<KXImage> img(AllBytePairs());
    img->Unpremultiply();
    int special = 0;
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            int got = (int)GetComponent(*img, c, a, 0);
            if (a == 0) {
                // There is no quotient for alpha 0, so the colour has to come back as it went in.
                ASSERT_EQ(got, c);
                continue;
            }
            // exact: min(255 c / a, 255) rounded half up
            int exact = c >= a ? 255 : (510 * c + a) / (2 * a);
            if (got != exact) {
                ++special;
                EXPECT_EQ(got, exact - 1);
                // The remainder equals a just when 255 c / a ends in exactly one half, so every
                // other quotient must be rounded correctly.
                EXPECT_EQ((510 * c) % (2 * a), a) << "only exact halves may land below: " << c << "/" << a;
            }
        }
    // Pinning the count makes a change in the rounding of even one more pair fail here.
    EXPECT_EQ(special, 16);
    // One of the sixteen: 255 * 27 / 54 is 127.5, which half up would make 128.
    EXPECT_EQ(GetComponent(*img, 27, 54, 0), 127);
}

TEST(Premultiply, ExamplesPerDepth)
{
    // Integer results saturate while float ones do not: 200 over alpha 100 would be 510 and
    // becomes 255, but 0.75 over 0.25 stays 3. A round trip may lose a step: 40000 at alpha 32768
    // premultiplies to 20000, which comes back as 39999.
    struct Case {
        int type;
        bool premultiply;
        float in[4], out[4];
    } cases[] = {
        {kKXPixelU8, true, {200, 100, 50, 128}, {100, 50, 25, 128}},
        {kKXPixelU8, false, {100, 50, 25, 128}, {199, 100, 50, 128}},
        {kKXPixelU8, true, {9, 8, 7, 0}, {0, 0, 0, 0}},
        {kKXPixelU8, false, {9, 8, 7, 0}, {9, 8, 7, 0}},
        {kKXPixelU8, true, {9, 8, 7, 255}, {9, 8, 7, 255}},
        {kKXPixelU8, false, {9, 8, 7, 255}, {9, 8, 7, 255}},
        {kKXPixelU8, false, {200, 10, 10, 100}, {255, 26, 26, 100}},
        {kKXPixelU16, true, {65535, 0, 32768, 65535}, {65535, 0, 32768, 65535}},
        {kKXPixelU16, true, {65535, 1000, 40000, 32768}, {32768, 500, 20000, 32768}},
        {kKXPixelU16, false, {32768, 500, 20000, 32768}, {65535, 1000, 39999, 32768}},
        {kKXPixelU16, false, {40000, 1, 2, 30000}, {65535, 2, 4, 30000}},
        {kKXPixelFloat, true, {0.5f, 2.0f, -1.0f, 0.5f}, {0.25f, 1.0f, -0.5f, 0.5f}},
        {kKXPixelFloat, false, {0.25f, 0.5f, 1.0f, 0.5f}, {0.5f, 1.0f, 2.0f, 0.5f}},
        {kKXPixelFloat, false, {0.25f, 0.5f, 1.0f, 0.0f}, {0.25f, 0.5f, 1.0f, 0.0f}},
        {kKXPixelFloat, false, {0.75f, -0.25f, 0.1f, 0.25f}, {3.0f, -1.0f, 0.4f, 0.25f}},
    };
    for (const Case& t : cases) {
        KXImage img(2, 1, 4, t.type, 1);
        FillImage(img, [&](int, int, int c) { return t.in[c]; });
        if (t.premultiply)
            img.Premultiply();
        else
            KXUnpremultiply(&img);
        // Reads the second pixel, so the step from one pixel to the next is covered too.
        for (int c = 0; c < 4; ++c) EXPECT_EQ(GetComponent(img, 1, 0, c), t.out[c]) << t.type << " c" << c;
    }
}

TEST(Premultiply, Exact16BitFormula)
{
    KXImage img(64, 64, 4, kKXPixelU16, 0);
    FillNoise(img, 11);
    KXImage copy(64, 64, 4, kKXPixelU16, 0);
    // Both images are built with the same arguments, so one block copy of all 64 rows, stride
    // included, preserves the input.
    std::memcpy(copy.data, img.data, (size_t)img.rowBytes * 64);
    img.Premultiply();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint64_t a = (uint64_t)GetComponent(copy, x, y, 3);
            for (int c = 0; c < 3; ++c) {
                uint64_t v = (uint64_t)GetComponent(copy, x, y, c);
                // 65537 / 2^32 stands in for 1 / 65535, and adding 2^31 rounds to nearest: v =
                // 1000, a = 32768 gives 500. The product needs 64 bits.
                ASSERT_EQ(GetComponent(img, x, y, c), (float)((v * a * 65537 + (1ull << 31)) >> 32));
            }
        }
    // unpremultiply: min(c * 65535 / a, 65535) rounded half up; only an exact half may land below
    std::memcpy(img.data, copy.data, (size_t)img.rowBytes * 64);
    img.Unpremultiply();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint64_t a = (uint64_t)GetComponent(copy, x, y, 3);
            for (int c = 0; c < 3; ++c) {
                uint64_t v = (uint64_t)GetComponent(copy, x, y, c);
                uint64_t got = (uint64_t)GetComponent(img, x, y, c);
                if (a == 0) {
                    ASSERT_EQ(got, v);
                    continue;
                }
                // Doubling both sides keeps the half in integers: 20000 over 32768 gives
                // (2621400000 + 32768) / 65536 = 39999. Colours at or above alpha saturate first.
                uint64_t exact = v >= a ? 65535 : (2 * 65535 * v + a) / (2 * a);
                if (got != exact) {
                    ASSERT_TRUE(got + 1 == exact && (2 * 65535 * v) % (2 * a) == a) << v << "/" << a;
                }
            }
        }
}

TEST(Premultiply, OtherImagesUnchanged)
{
    // Each image misses one condition: a float maximum other than 1, no fourth channel, or a
    // signed type. Both calls must leave the bytes alone and print nothing.
    KXImage white2(3, 3, 4, kKXPixelFloat, 0), three(3, 3, 3, kKXPixelU8, 0), s16(3, 3, 4, kKXPixelS16, 0);
    white2.maxValue = 2.0f;
    for (KXImage* img : {&white2, &three, &s16}) {
        FillImage(*img, [](int x, int, int c) { return (float)(x + c + 1) * 0.5f; });
        auto before = ImageBytes(*img);
        StderrCapture err;
        img->Premultiply();
        img->Unpremultiply();
        EXPECT_EQ(ImageBytes(*img), before);
        EXPECT_EQ(err.Text(), "");
    }
}

TEST(Premultiply, BandsDoNotMatter)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        ExpectSameWith1And8CPUs([&] {
            // The image is built inside the callable from a fixed seed, so both runs start from
            // identical pixels and their bytes can be compared.
            PaddedImage p(7, 140, 4, type, 1, 8);
            FillNoise(*p.image, 5);
            p.image->Premultiply();
            p.image->Unpremultiply();
            EXPECT_TRUE(p.PaddingIntact());
            return ImageBytes(*p.image);
        });
}

TEST(Premultiply, UnpremultiplyKeepRatios)
{
    // One factor serves all three colours, limited by the largest of them as well as by alpha. For
    // {200, 100, 250, 100}, 255 / 100 would push 250 out of range, so 255 / 250 is used and gives
    // 204, 102, 255.
    struct Case {
        int type;
        float in[4], out[4];
    } cases[] = {
        {kKXPixelU8, {200, 100, 250, 100}, {204, 102, 255, 100}},
        {kKXPixelU8, {40, 20, 10, 100}, {102, 51, 26, 100}},
        {kKXPixelU8, {40, 20, 10, 0}, {40, 20, 10, 0}},
        {kKXPixelU16, {40000, 20000, 100, 20000}, {65535, 32768, 164, 20000}},
    };
    for (const Case& t : cases) {
        KXImage img(1, 1, 4, t.type, 0);
        FillImage(img, [&](int, int, int c) { return t.in[c]; });
        img.UnpremultiplyKeepRatios();
        for (int c = 0; c < 4; ++c) EXPECT_EQ(GetComponent(img, 0, 0, c), t.out[c]) << c;
    }
    KXImage one(3, 1, 1, kKXPixelU8, 0), f(1, 1, 4, kKXPixelFloat, 0);
    FillImage(one, [](int, int, int) { return 10.0f; });
    FillImage(f, [](int, int, int) { return 0.5f; });
    one.UnpremultiplyKeepRatios();  // not 4 channels: refused
    // Four channels but float, so also left alone; dividing by alpha would have given 1.
    f.UnpremultiplyKeepRatios();
    EXPECT_EQ(ImageBytes(one), std::vector<uint8_t>(3, 10));
    EXPECT_EQ(GetComponent(f, 0, 0, 0), 0.5f);
}

TEST(Premultiply, InvertBytes)
{
    KXImage mask(3, 2, 1, kKXPixelU8, 1);
    FillImage(mask, [](int x, int, int) { return x == 0 ? 0.0f : 200.0f; });
    mask.InvertBytes();
    EXPECT_EQ(ImageBytes(mask), (std::vector<uint8_t>{255, 55, 55, 255, 55, 55}));
    KXImage rgba(10, 2, 4, kKXPixelU8, 0);
    FillImage(rgba, [](int, int, int) { return 0.0f; });
    rgba.InvertBytes();
    auto b = ImageBytes(rgba);
    // The width counts bytes here, not pixels: 10 of the 40 bytes in each row are inverted, 20
    // over both rows, so byte 9 changes and byte 10 does not.
    EXPECT_EQ(std::count(b.begin(), b.end(), 255), 20);
    EXPECT_EQ(b[9], 255);
    EXPECT_EQ(b[10], 0);
}

}  // namespace premultiply_test
