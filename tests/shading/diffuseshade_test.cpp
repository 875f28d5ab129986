/*
 * Checks the diffuse shading that replaces a pixel's colour with a grey level. The level is the
 * dot product of the stored normal and the reversed, normalised light direction, held at 0 when
 * negative and scaled to the full value of the pixel type. The old colour has no part in it, and
 * alpha is kept. Single pixels pin down the arithmetic; larger images then check the choice of
 * normals, refused input and independence from the number of CPUs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imagelib/shading/kxshading.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace diffuseshade_test
{

using V = std::vector<float>;

namespace {

// One pixel of colour (10, 20, 30) and the given alpha under one normal and one light.
V DiffuseOne(int type, const V& normal, const V& light, float alpha = 1)
{
    // The destination is shaded in place, so the pixel read back at the end is the one set here.
    KXImage dst(1, 1, 4, type, 1), normals(1, 1, 3, kKXPixelFloat, 0);
    SetPixel(dst, 0, 0, {10, 20, 30, alpha});
    SetPixel(normals, 0, 0, normal);
    _KXAddDiffuseImageShade(&dst, &normals, light[0], light[1], light[2]);
    return Pixel(dst, 0, 0);
}

}  // namespace

TEST(DiffuseShade, GreyByTheCosineTowardsTheLight)
{
    EXPECT_EQ(DiffuseOne(kKXPixelU8, {0, 0, 1}, {0, 0, -1}), (V{255, 255, 255, 1}));
    EXPECT_EQ(DiffuseOne(kKXPixelU16, {0, 0, 1}, {0, 0, -1}), (V{65535, 65535, 65535, 1}));
    EXPECT_EQ(DiffuseOne(kKXPixelFloat, {0, 0, 1}, {0, 0, -1}), (V{1, 1, 1, 1}));
    // The light runs along the normal, so d = -1 is held at 0.
    EXPECT_EQ(DiffuseOne(kKXPixelU8, {0, 0, 1}, {0, 0, 1}), (V{0, 0, 0, 1}));
    // A negative d gives an exact 0 in float, while d = 0 further down gives the smallest normal
    // float.
    EXPECT_EQ(DiffuseOne(kKXPixelFloat, {0, 0, 1}, {0, 0, 1}), (V{0, 0, 0, 1}));
    // (2, 0, 0) is normalised to (1, 0, 0): d = 0.6 and 0.6 x 255 + 0.5 = 153.5.
    EXPECT_EQ(DiffuseOne(kKXPixelU8, {-0.6f, 0, 0.8f}, {2, 0, 0}), (V{153, 153, 153, 1}));
    // A light of length 0 gives d = 0; float results are limited to the smallest normal float.
    EXPECT_EQ(DiffuseOne(kKXPixelU8, {0, 0, 1}, {0, 0, 0}, 7), (V{0, 0, 0, 7}));
    EXPECT_EQ(DiffuseOne(kKXPixelU16, {0, 0, 1}, {0, 0, 0}), (V{0, 0, 0, 1}));
    EXPECT_EQ(DiffuseOne(kKXPixelFloat, {0, 0, 1}, {0, 0, 0}), (V{1.17549435e-38f, 1.17549435e-38f, 1.17549435e-38f, 1}));
    // Stored normals are used as they are: a long one goes past full, integers keep the low bits.
    EXPECT_EQ(DiffuseOne(kKXPixelU8, {0, 0, 2}, {0, 0, -1}), (V{254, 254, 254, 1}));
    // Float keeps the 2. In 8 bits, 2 x 255 + 0.5 is cut to 510, whose low byte is the 254 above.
    EXPECT_EQ(DiffuseOne(kKXPixelFloat, {0, 0, 2}, {0, 0, -1}), (V{2, 2, 2, 1}));
    // Alpha 0 clears the colour.
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        EXPECT_EQ(DiffuseOne(type, {0, 0, 1}, {0, 0, -1}, 0), (V{0, 0, 0, 0}));
}

TEST(DiffuseShade, OnePixelWideImagesUseTheirOwnNormals)
{
    KXImage dst(1, 5, 4, kKXPixelU8, 0), normals(1, 5, 3, kKXPixelFloat, 1);
    FillPixels(dst, {1, 2, 3, 255});
    // Each row has its own z, so shading with a neighbour's normal would show. Row 2 gives 0.4 x
    // 255 + 0.5 = 102.5, stored as 102.
    FillImage(normals, [](int, int y, int c) { return c == 2 ? 0.2f * y : 0.0f; });
    _KXAddDiffuseImageShade(&dst, &normals, 0, 0, -1);
    for (int y = 0; y < 5; ++y) EXPECT_EQ(GetComponent(dst, 0, y, 1), (int)(0.2f * y * 255.0 + 0.5)) << y;
}

TEST(DiffuseShade, BadArgumentsAndUnsupportedTypes)
{
    KXImage dst(4, 3, 4, kKXPixelU8, 0), normals(4, 3, 3, kKXPixelFloat, 0);
    // Each image departs from a valid call in one property: pixel type, channel count, width or
    // height.
    KXImage normals16(4, 3, 3, kKXPixelU16, 0), normals4(4, 3, 4, kKXPixelFloat, 0), wide(5, 3, 3, kKXPixelFloat, 0),
        low(4, 2, 3, kKXPixelFloat, 0), dst3(4, 3, 3, kKXPixelU8, 0);
    // Noise makes a stray write to the destination visible in the byte comparison.
    FillNoise(dst, 1);
    FillNoise(dst3, 1);
    struct Case {
        KXImage *d, *n;
    };
    for (const Case& k : {Case{&dst, &normals16}, Case{&dst, &normals4}, Case{&dst, &wide}, Case{&dst, &low},
                          Case{&dst3, &normals}, Case{&dst, nullptr}}) {
        const auto before = ImageBytes(*k.d);
        StderrCapture err;
        _KXAddDiffuseImageShade(k.d, k.n, 0, 0, -1);
        EXPECT_EQ(err.Text(), "bad args for _KXAddDiffuseImageShade\n");
        EXPECT_EQ(ImageBytes(*k.d), before);
    }
    ScopedCPUs cpus(4);
    // A signed 16-bit destination passes the argument check and fails later by throwing. With four
    // CPUs set and 128 rows, the error must still reach the caller and leave the pixels unchanged.
    KXImage s(4, 128, 4, kKXPixelS16, 0), n(4, 128, 3, kKXPixelFloat, 0);
    FillNoise(s, 2);
    const auto before = ImageBytes(s);
    try {
        _KXAddDiffuseImageShade(&s, &n, 0, 0, -1);
        ADD_FAILURE() << "no error";
    } catch (KXErr e) {
        EXPECT_EQ(e, kKXErrInput);
    }
    EXPECT_EQ(ImageBytes(s), before);
}

TEST(DiffuseShade, BandsDoNotChangeTheResult)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        ExpectSameWith1And8CPUs([type] {
            KXImage dst(7, 130, 4, type, 1), normals(7, 130, 3, kKXPixelFloat, 0);
            FillNoise(dst, 1);
            // The pattern repeats every 9 steps on a width of 7, so neighbouring rows get
            // different normals and a band that starts on the wrong row changes the result.
            FillImage(normals, [](int x, int y, int c) { return c == 2 ? 0.9f : 0.05f * ((x + y * c) % 9) - 0.2f; });
            CountingMemHooks hooks;
            _KXAddDiffuseImageShade(&dst, &normals, 0.3f, -0.2f, -1);
            // The images were made before the hooks, so this counts what the shading call itself
            // left behind.
            EXPECT_EQ(hooks.Outstanding(), 0);
            return ImageBytes(dst);
        });
}

}  // namespace diffuseshade_test
