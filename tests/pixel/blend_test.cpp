/*
 * Checks two ways of blending one image into another in place, as self x amount + other x (1 -
 * amount). KXBlend works on a chosen set of rows and rounds, while KXBlendMP takes whole images in
 * bands and treats four-channel pixels differently, so a table holds separate expected results for
 * the two. Further tests cover the shortcuts at amounts 0 and 1, refused pairs and white points,
 * equal results on one and eight CPUs, errors raised inside a band, and allocation failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "imagelib/pixel/kxblend.h"
#include "tests/support/bandfailure.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"
#include "tests/pixel/pixeltest.h"

namespace blend_test
{

namespace {

// Holds one pixel per image, with one value per channel; the whole image is filled with it. An
// amount above 1 pushes self away from other.
struct BlendCase {
    int type;
    int channels;
    std::vector<float> self, other;
    float amount;
    std::vector<float> ref, mp;  // KXBlend and KXBlendMP results
};

}  // namespace

TEST(Blend, ReferenceAndThreadedBlendsDifferAsDesigned)
{
    // Traced for amount 2 on 8-bit pixels: 2 x 200 - 100 = 300 for red and 2 x 255 - 0 = 510 for
    // alpha. KXBlend divides by 510 / 255 = 2 and stores 150 and 255, keeping the hue, while
    // KXBlendMP clips both to 255. With three channels there is no alpha to divide by, so 300 is
    // simply clipped.
    const std::vector<BlendCase> cases = {
        // alpha rounded by KXBlend, truncated by KXBlendMP
        {kKXPixelU8, 4, {200, 100, 50, 255}, {0, 0, 0, 0}, 0.5f, {100, 50, 25, 128}, {100, 50, 25, 127}},
        // colour above alpha is lowered only by KXBlend
        {kKXPixelU8, 4, {250, 0, 0, 100}, {250, 0, 0, 100}, 0.5f, {100, 0, 0, 100}, {250, 0, 0, 100}},
        // alpha beyond full: KXBlend divides colour by alpha / full, KXBlendMP only limits alpha
        {kKXPixelU8, 4, {200, 100, 50, 255}, {100, 50, 25, 0}, 2.0f, {150, 75, 38, 255}, {255, 150, 75, 255}},
        // negative alpha clears the pixel in both
        {kKXPixelU8, 4, {200, 100, 50, 0}, {10, 10, 10, 100}, 2.0f, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {kKXPixelU16, 4, {60000, 30000, 0, 65535}, {0, 0, 0, 0}, 0.5f, {30000, 15000, 0, 32768},
         {30000, 15000, 0, 32767}},
        {kKXPixelFloat, 4, {1.5f, 0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}, 2.0f, {2.5f, 0.5f, 0, 1}, {2.5f, 0.5f, 0, 1}},
        {kKXPixelFloat, 4, {1, 0.5f, 0, 1}, {0, 0, 0, 0.5f}, 3.0f, {1.5f, 0.75f, 0, 1}, {3, 1.5f, 0, 1}},
        // 3 channels: KXBlendMP is KXBlend on every row
        {kKXPixelU8, 3, {200, 50, 10}, {100, 100, 200}, 2.0f, {255, 0, 0}, {255, 0, 0}},
        {kKXPixelU8, 3, {200, 50, 10}, {100, 100, 200}, 0.25f, {125, 88, 153}, {125, 88, 153}},
        {kKXPixelU16, 3, {60000, 0, 1000}, {10000, 1000, 0}, 2.0f, {65535, 0, 2000}, {65535, 0, 2000}},
        {kKXPixelFloat, 3, {1, 1, 1}, {0, 0, 0}, 2.0f, {2, 2, 2}, {2, 2, 2}},
    };
    for (const auto& k : cases) {
        // Both functions write into their first argument, so each needs its own copy of self.
        KXImage a(3, 2, k.channels, k.type, 0), b(3, 2, k.channels, k.type, 0), a2(3, 2, k.channels, k.type, 0);
        FillImage(a, [&](int, int, int c) { return k.self[c]; });
        FillImage(a2, [&](int, int, int c) { return k.self[c]; });
        FillImage(b, [&](int, int, int c) { return k.other[c]; });
        EXPECT_EQ(KXBlend(&a, &b, k.amount, 1), 1);
        EXPECT_EQ(KXBlendMP(&a2, &b, k.amount), 1);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(Pixel(a, x, y), k.ref) << "KXBlend type " << k.type << " amount " << k.amount;
                EXPECT_EQ(Pixel(a2, x, y), k.mp) << "KXBlendMP type " << k.type << " amount " << k.amount;
            }
    }
}

TEST(Blend, AmountOneAndZeroAndRowModes)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        KXImage other(4, 5, 4, type, 1);
        FillNoise(other, 7);
        // Mode 1 selects all rows, 3 the odd rows, and 2 and 0 the even rows.
        for (int mode : {1, 2, 3, 0}) {
            KXImage self(4, 5, 4, type, 1);
            FillNoise(self, 3);
            const auto before = ImageBytes(self);
            self.maxValue = 2.0f;  // amount 1 returns before any white point test
            EXPECT_EQ(KXBlend(&self, &other, 1.0f, mode), 1);
            EXPECT_EQ(ImageBytes(self), before);
            // The white point of 2 is still set here, and amount 0 succeeds as a plain copy for
            // float images too.
            EXPECT_EQ(KXBlend(&self, &other, 0.0f, mode), 1);
            const size_t row = self.PixelBytesPerRow();
            for (int y = 0; y < 5; ++y) {
                bool copied = mode == 1 || (mode == 3 ? (y & 1) : !(y & 1));
                // The saved bytes are packed without gaps, so row y begins at y x row. Rows
                // outside the mode must still hold self's old bytes.
                const uint8_t* expect = copied ? other.Row(y) : before.data() + y * row;
                EXPECT_TRUE(std::equal(self.Row(y), self.Row(y) + row, expect)) << "mode " << mode << " row " << y;
            }
        }
        KXImage self(4, 5, 4, type, 1);
        FillNoise(self, 3);
        const auto before = ImageBytes(self);
        // There is no row mode here, so amount 0 has to replace the whole image.
        EXPECT_EQ(KXBlendMP(&self, &other, 1.0f), 1);
        EXPECT_EQ(ImageBytes(self), before);
        EXPECT_EQ(KXBlendMP(&self, &other, 0.0f), 1);
        EXPECT_EQ(ImageBytes(self), ImageBytes(other));
    }
}

TEST(Blend, RowModeBlendsOnlySelectedRows)
{
    KXImage a(2, 4, 4, kKXPixelU8, 0), b(2, 4, 4, kKXPixelU8, 0);
    FillImage(a, [](int, int, int) { return 200.0f; });
    FillImage(b, [](int, int, int) { return 100.0f; });
    EXPECT_EQ(KXBlend(&a, &b, 0.5f, 3), 1);
    // A selected row becomes 200 x 0.5 + 100 x 0.5 = 150. Alpha goes to 150 as well, so the
    // lowering of colour to alpha does not disturb the result.
    for (int y = 0; y < 4; ++y) EXPECT_EQ(GetComponent(a, 1, y, 0), (y & 1) ? 150.0f : 200.0f);
}

TEST(Blend, RefusalsAndWhitePoints)
{
    // b to e each differ from a in one property: row order, channel count, pixel type or width.
    KXImage a(3, 3, 4, kKXPixelU8, 0), b(3, 3, 4, kKXPixelU8, 1), c(3, 3, 2, kKXPixelU8, 0);
    KXImage d(3, 3, 4, kKXPixelU16, 0), e(4, 3, 4, kKXPixelU8, 0);
    FillNoise(a, 1);
    const auto before = ImageBytes(a);
    EXPECT_EQ(KXBlendCompatible(&a, &b), 0);  // bottom-up flags differ
    EXPECT_EQ(KXBlendCompatible(&c, &c), 0);  // 2 channels
    EXPECT_EQ(KXBlendCompatible(&a, &a), 1);
    for (KXImage* other : {&b, &c, &d, &e}) {
        EXPECT_EQ(KXBlend(&a, other, 0.5f, 1), 0);
        // KXBlendMP reports 1 for a mismatched pair although it does nothing, so its result can't
        // tell a caller whether a blend took place. KXBlend reports 0 for the same pairs.
        EXPECT_EQ(KXBlendMP(&a, other, 0.5f), 1);
    }
    EXPECT_EQ(ImageBytes(a), before);
    // a 2-channel pair goes to KXBlend, which refuses it
    EXPECT_EQ(KXBlendMP(&c, &c, 0.5f), 0);

    KXImage f(2, 2, 4, kKXPixelFloat, 0), g(2, 2, 4, kKXPixelFloat, 0);
    FillImage(f, [](int, int, int) { return 1.0f; });
    FillImage(g, [](int, int, int) { return 0.0f; });
    // A white point other than 1 on the second image alone is enough for the refusal.
    g.maxValue = 2.0f;
    StderrCapture cap;
    EXPECT_EQ(KXBlend(&f, &g, 0.5f, 1), 0);
    EXPECT_EQ(cap.Text(), "KXBlend: float image doesn't have 1.0 for white point\n");
    EXPECT_EQ(GetComponent(f, 0, 0, 0), 1.0f);
    // KXBlendMP has no such test: it limits alpha to the other image's white point
    g.maxValue = 0.25f;
    EXPECT_EQ(KXBlendMP(&f, &g, 0.5f), 1);
    // Colour and alpha both come to 0.5, but only alpha is cut to 0.25. Float colour may stay
    // above it.
    EXPECT_EQ(Pixel(f, 1, 1), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.25f}));
    // ... and integer colours to it as well
    KXImage h(1, 1, 4, kKXPixelU8, 0), i(1, 1, 4, kKXPixelU8, 0);
    SetPixel(h, 0, 0, {250, 100, 10, 255});
    SetPixel(i, 0, 0, {250, 100, 10, 255});
    i.maxValue = 200.0f;
    EXPECT_EQ(KXBlendMP(&h, &i, 0.5f), 1);
    // Blending equal pixels changes nothing by itself, so 250 and 255 dropping to 200 comes from
    // the limit alone.
    EXPECT_EQ(Pixel(h, 0, 0), (std::vector<float>{200, 100, 10, 200}));
}

TEST(Blend, ThreadedBlendIsBandInvariantAndPassesBandErrorsOn)
{
    // The negative amount extrapolates, -0.75 x a + 1.75 x b, so many noise values leave the
    // 16-bit range and the clipping is compared between CPU counts too.
    ExpectSameWith1And8CPUs([] {
        KXImage a(37, 160, 4, kKXPixelU16, 1), b(37, 160, 4, kKXPixelU16, 1);
        FillNoise(a, 11);
        FillNoise(b, 12);
        KXBlendMP(&a, &b, -0.75f);
        return ImageBytes(a);
    });
    ScopedCPUs cpus(4);
    KXImage a(8, 128, 4, kKXPixelU8, 0), b(8, 128, 4, kKXPixelU8, 0);
    // These codes must reach the caller as a thrown KXErr with the value unchanged.
    for (int code : {kKXErrAborted, kKXErrMemory}) {
        ScopedBandFailure failure(code);
        try {
            KXBlendMP(&a, &b, 0.5f);
            ADD_FAILURE() << "band error swallowed";
        } catch (KXErr e) {
            EXPECT_EQ(e, code);
        }
    }
    // The quiet code is the exception: it is not thrown, and the call still reports success.
    ScopedBandFailure quiet(kKXErrQuiet);
    EXPECT_EQ(KXBlendMP(&a, &b, 0.5f), 1);
}

TEST(Blend, EightBitTableIsFreedOnEveryPath)
{
    KXImage a(2, 2, 3, kKXPixelU8, 0), b(2, 2, 3, kKXPixelU8, 0);
    // The amount has to differ from 0 and 1, which give a copied or unchanged image without any
    // blending.
    EXPECT_EQ(ForEachAllocationFailure([&] { KXBlend(&a, &b, 0.3f, 1); }), 2);
}

}  // namespace blend_test
