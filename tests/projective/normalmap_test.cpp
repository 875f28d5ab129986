// Normal maps: decoding, masked whitening and texture compositing through normals.
#include <gtest/gtest.h>

#include <cmath>

#include "imagelib/projective/kxnormalmap.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace normalmap_test
{

namespace {

// Values go to channels 0, 1, 2 and so on in list order; channels beyond the list keep what they
// held.
void SetPixel(KXImage& img, int x, int y, std::initializer_list<float> v)
{
    int c = 0;
    for (float f : v) SetComponentValue(img, x, y, c++, f);
}

void ExpectNormal(const KXImage& n, int x, int y, float nx, float ny, float nz, const char* what)
{
    EXPECT_NEAR(GetComponent(n, x, y, 0), nx, 1e-6f) << what;
    EXPECT_NEAR(GetComponent(n, x, y, 1), ny, 1e-6f) << what;
    EXPECT_NEAR(GetComponent(n, x, y, 2), nz, 1e-6f) << what;
}

// Gives each pixel the same normal, without scaling it to unit length.
void FillNormals(KXImage& n, float nx, float ny, float nz)
{
    FillImage(n, [&](int, int, int c) { return c == 0 ? nx : (c == 1 ? ny : nz); });
}

}  // namespace

// x and y map the full range to -1..1, while z stays in 0..1 unless the 0x40 flag is set. Each
// source type gets an opaque and a transparent pixel, since they treat zero alpha differently.
TEST(NormalMap, DecodesEachSourceType)
{
    KXImage normals(2, 2, 3, kKXPixelFloat, 0);
    KXImage src8(2, 2, 4, kKXPixelU8, 0);
    SetPixel(src8, 0, 0, {255, 128, 255, 255});
    SetPixel(src8, 1, 0, {0, 0, 0, 255});    // black: no normal
    SetPixel(src8, 0, 1, {200, 10, 90, 0});  // transparent 8-bit: no normal either
    SetPixel(src8, 1, 1, {0, 255, 0, 255});
    ASSERT_EQ(normals.NormalsFromNormalMap(&src8, 0), 0);
    // 128 decodes to 2 x 128 / 255 - 1 = 0.0039216, so an 8-bit map has no value for an exact 0.
    ExpectNormal(normals, 0, 0, 1.0f, 0.0039216f, 1.0f, "z in 0..1");
    ExpectNormal(normals, 1, 0, 0, 0, 0, "black");
    ExpectNormal(normals, 0, 1, 0, 0, 0, "transparent 8-bit");
    ExpectNormal(normals, 1, 1, -1, 1, 0, "z 0");
    ASSERT_EQ(normals.NormalsFromNormalMap(&src8, 0x40), 0);
    ExpectNormal(normals, 0, 0, 1.0f, 0.0039216f, 1.0f, "signed z");
    // With the flag a stored z of 0 means -1 rather than 0; x and y decode as before.
    ExpectNormal(normals, 1, 1, -1, 1, -1, "signed z 0");

    KXImage src16(2, 2, 4, kKXPixelU16, 0), srcF(2, 2, 4, kKXPixelFloat, 0);
    SetPixel(src16, 0, 0, {65535, 0, 65535, 0});  // transparent 16-bit: the flat (0.5, 0.5, 0)
    SetPixel(src16, 1, 0, {65535, 0, 32768, 65535});
    SetPixel(srcF, 0, 0, {0.25f, 0.5f, 0.75f, 0});
    SetPixel(srcF, 1, 0, {0.25f, 0.5f, 0.75f, 1});
    ASSERT_EQ(normals.NormalsFromNormalMap(&src16, 0), 0);
    ExpectNormal(normals, 0, 0, 0.5f, 0.5f, 0, "transparent 16-bit");
    // The flag is off, so z is the plain fraction 32768 / 65535, just above one half, while x and
    // y are spread over -1..1.
    ExpectNormal(normals, 1, 0, 1, -1, 32768.0f / 65535.0f, "16-bit");
    ASSERT_EQ(normals.NormalsFromNormalMap(&srcF, 0x40), 0);
    // The flag does not alter the value used for transparent pixels: z stays 0 and does not become
    // -1.
    ExpectNormal(normals, 0, 0, 0.5f, 0.5f, 0, "transparent float");
    // With signed z all three channels follow 2v - 1: 0.25 gives -0.5, 0.5 gives 0 and 0.75 gives
    // 0.5.
    ExpectNormal(normals, 1, 0, -0.5f, 0, 0.5f, "float");
}

TEST(NormalMap, DecodingRefusesImagesThatDoNotFit)
{
    KXImage normals(4, 4, 3, kKXPixelFloat, 0);
    // small has the wrong width and three lacks the alpha channel. ok is a valid source, so the
    // calls that use it can fail only because of their destination.
    KXImage small(3, 4, 4, kKXPixelU8, 0), three(4, 4, 3, kKXPixelU8, 0), ok(4, 4, 4, kKXPixelU8, 0);
    KXImage normals16(4, 4, 3, kKXPixelU16, 0), normals4(4, 4, 4, kKXPixelFloat, 0);
    FillNoise(normals, 1);
    const auto before = ImageBytes(normals);
    EXPECT_EQ(normals.NormalsFromNormalMap(&small, 0), kKXErrInput);
    EXPECT_EQ(normals.NormalsFromNormalMap(&three, 0), kKXErrInput);
    EXPECT_EQ(normals.NormalsFromNormalMap(nullptr, 0), kKXErrInput);
    EXPECT_EQ(normals16.NormalsFromNormalMap(&ok, 0), kKXErrInput);
    EXPECT_EQ(normals4.NormalsFromNormalMap(&ok, 0), kKXErrInput);
    // The three refused sources were all aimed at this image, so none of them may have written
    // part of a result before failing.
    EXPECT_EQ(ImageBytes(normals), before);
}

// The three pixels cover the cases: masked but transparent, masked and visible, visible but not
// masked. Only the middle one may turn white.
TEST(NormalMap, WhitenMaskedSkipsTransparentPixels)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        KXImage img(3, 1, 4, type, 0), mask(3, 1, 1, kKXPixelU8, 0);
        // For float images white is whatever maxValue says, so 2.0 tells a use of that field from
        // a fixed 1.0.
        if (type == kKXPixelFloat) img.maxValue = 2.0f;  // the white value, not 1.0
        const float full = type == kKXPixelU8 ? 255 : (type == kKXPixelU16 ? 65535 : 2.0f);
        SetPixel(img, 0, 0, {1, 2, 3, 0});  // masked but transparent
        // An alpha of 1 is the smallest step above transparent in the integer types and is enough
        // for the pixel to be whitened.
        SetPixel(img, 1, 0, {1, 2, 3, 1});  // masked
        SetPixel(img, 2, 0, {1, 2, 3, 1});  // not masked
        SetPixel(mask, 0, 0, {9});
        // The mask is not a blend weight: a value of 1 whitens as fully as 255 would.
        SetPixel(mask, 1, 0, {1});
        SetPixel(mask, 2, 0, {0});
        img.WhitenMasked(&mask);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(GetComponent(img, 0, 0, c), c + 1.0f) << type;
            EXPECT_EQ(GetComponent(img, 1, 0, c), full) << type;
            EXPECT_EQ(GetComponent(img, 2, 0, c), c + 1.0f) << type;
        }
        EXPECT_EQ(GetComponent(img, 1, 0, 3), 1.0f);  // alpha unchanged

        // a mask of another size or kind: nothing
        KXImage small(2, 1, 1, kKXPixelU8, 0), wide(3, 1, 1, kKXPixelU16, 0);
        SetPixel(img, 2, 0, {1, 2, 3, 1});
        FillImage(small, [](int, int, int) { return 255.0f; });
        // This mask has the right size but 16-bit samples, so its type alone must rule it out.
        FillImage(wide, [](int, int, int) { return 255.0f; });
        img.WhitenMasked(&small);
        img.WhitenMasked(&wide);
        img.WhitenMasked(nullptr);
        // Pixel 2 would have turned white had either full mask been applied.
        EXPECT_EQ(GetComponent(img, 2, 0, 0), 1.0f);
    }
}

// The distance from the centre fits the angle between normal and z axis divided by 180 degrees: 90
// gives 0.5 and 135 gives 0.75. The direction comes from x and y.
TEST(NormalMap, LookupPositions)
{
    KXImage normals(5, 3, 3, kKXPixelFloat, 0), uv(5, 3, 4, kKXPixelFloat, 0);
    FillNormals(normals, 0, 0, 1);
    SetPixel(normals, 1, 1, {1, 0, 0});            // in the image plane: half way to the rim
    SetPixel(normals, 2, 1, {0, -1, -1});          // facing away: past the rim (t = 0.75)
    SetPixel(normals, 3, 1, {0.00005f, 0, 0.5f});  // r below 0.0001: the centre
    KXNormalLookupUV(&uv, &normals, 1);
    EXPECT_EQ(GetComponent(uv, 0, 0, 0), 0.5f);
    EXPECT_EQ(GetComponent(uv, 0, 0, 1), 0.5f);
    EXPECT_EQ(GetComponent(uv, 0, 0, 3), 1.0f);
    EXPECT_NEAR(GetComponent(uv, 1, 1, 0), 1.0f, 1e-6f);
    EXPECT_EQ(GetComponent(uv, 1, 1, 1), 0.5f);
    // This is -0.25: in mode 1 a lookup may leave the 0..1 range and is not clamped.
    EXPECT_NEAR(GetComponent(uv, 2, 1, 1), 0.5f - 0.75f, 1e-6f);
    EXPECT_EQ(GetComponent(uv, 3, 1, 0), 0.5f);

    // uv mode 2: pulled toward the pixel's own position, fully at the border, kept off the edges
    KXNormalLookupUV(&uv, &normals, 2);
    for (int y = 0; y < 3; ++y) {
        // At the border the normal no longer counts. The pixel's own position is 0 here and 4 / 4
        // = 1 in the last column, and each is held 0.0001 inside the edge.
        EXPECT_NEAR(GetComponent(uv, 0, y, 0), 0.0001f, 1e-9f) << y;
        EXPECT_NEAR(GetComponent(uv, 4, y, 0), 0.9999f, 1e-9f) << y;
    }
    // The lookup's offset from the centre, 1.0 - 0.5, is scaled by k and added to the pixel's own
    // position: 0.5 x 0.5 + 0.25 = 0.5.
    EXPECT_NEAR(GetComponent(uv, 1, 1, 0), (1.0 - 0.5) * 0.5 + 0.25, 1e-6);  // fx 0.25, k 0.5
    // A normal along z has no offset, so only the pixel's own position is left: 2 / 4 across, and
    // 0 down, which is held at 0.0001.
    EXPECT_NEAR(GetComponent(uv, 2, 0, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(GetComponent(uv, 2, 0, 1), 0.0001f, 1e-9f);
}

TEST(NormalMap, CompositesTheTextureAtAmount)
{
    // a float texture that is a ramp across: red = u
    KXImage texture(17, 17, 4, kKXPixelFloat, 0);
    FillImage(texture, [](int x, int, int c) { return c == 0 ? x / 16.0f : (c == 3 ? 1.0f : 0.0f); });
    KXImage normals(9, 8, 3, kKXPixelFloat, 0);
    FillNormals(normals, 0, 0, 1);
    SetPixel(normals, 4, 4, {1, 0, 0});  // would look up the rim, but the pixel is a hole

    KXImage dst(9, 8, 4, kKXPixelFloat, 0);
    FillImage(dst, [](int, int, int c) { return c == 3 ? 1.0f : 0.0f; });
    // Zero alpha in the target is what makes this pixel a hole.
    SetComponentValue(dst, 4, 4, 3, 0.0f);
    // Normals along z look up the middle of the ramp, where red is 0.5, so half the amount over
    // black gives 0.5 x 0.5 = 0.25.
    KXCompositeTextureByNormals(&dst, &normals, &texture, 0.5f, 1, 1, nullptr, nullptr);
    // the centre of the texture, at half the amount, over black
    EXPECT_NEAR(GetComponent(dst, 1, 1, 0), 0.25f, 0.02f);
    // Its own normal would have read red 1.0 at the right edge and given 0.5, far outside the
    // tolerance.
    EXPECT_NEAR(GetComponent(dst, 4, 4, 0), 0.25f, 0.02f);  // the hole took its lookup from around it

    // an amount of 1 or more composites at 0.99999
    KXImage white(4, 4, 4, kKXPixelFloat, 0), n4(6, 6, 3, kKXPixelFloat, 0);
    FillImage(white, [](int, int, int) { return 1.0f; });
    FillNormals(n4, 0, 0, 1);
    KXImage d(6, 6, 4, kKXPixelFloat, 0);
    // The composite writes into d, so each run first resets it to opaque black; otherwise the
    // amounts would build up.
    auto run = [&](float amount) {
        FillImage(d, [](int, int, int c) { return c == 3 ? 1.0f : 0.0f; });
        KXCompositeTextureByNormals(&d, &n4, &white, amount, 2, 2, nullptr, nullptr);
        return ImageBytes(d);
    };
    const auto one = run(1.0f);
    // d still holds the result of the run at 1.0, since the other two amounts have not run yet.
    EXPECT_NEAR(GetComponent(d, 3, 3, 0), 0.99999f, 1e-6f);
    EXPECT_EQ(one, run(0.99999f));
    EXPECT_EQ(one, run(3.0f));
}

TEST(NormalMap, CompositeRefusalsAndMemory)
{
    KXImage dst(6, 6, 4, kKXPixelU8, 0), normals(6, 6, 3, kKXPixelFloat, 0), texture(8, 8, 4, kKXPixelU8, 0);
    KXImage texture16(8, 8, 4, kKXPixelU16, 0), small(5, 6, 3, kKXPixelFloat, 0), matte3(6, 6, 3, kKXPixelU8, 0);
    FillNoise(texture, 1);
    FillNoise(texture16, 1);
    FillNormals(normals, 0.2f, -0.1f, 0.9f);
    FillImage(dst, [](int, int, int c) { return c == 3 ? 255.0f : 0.0f; });
    // Turns a thrown KXErr into its number and a normal return into 0. An exception of another
    // type passes through and fails the test.
    auto code = [](auto&& op) {
        try {
            op();
        } catch (KXErr e) {
            return (int)e;
        }
        return 0;
    };
    {
        StderrCapture quiet;
        // The normals fit the target here, so the mismatch is the 16-bit texture with an 8-bit
        // target.
        EXPECT_EQ(code([&] { KXCompositeTextureByNormals(&dst, &normals, &texture16, 0.5f, 1, 1, nullptr, nullptr); }),
                  kKXErrInput);
    }
    EXPECT_EQ(code([&] { KXCompositeTextureByNormals(&dst, &small, &texture, 0.5f, 1, 1, nullptr, nullptr); }),
              kKXErrInput);
    EXPECT_EQ(code([&] { KXCompositeTextureByNormals(&dst, &normals, &texture, 0.5f, 1, 1, nullptr, &matte3); }),
              kKXErrInput);
    EXPECT_EQ(code([&] { KXCompositeTextureByNormals(nullptr, &normals, &texture, 0.5f, 1, 1, nullptr, nullptr); }),
              kKXErrInput);

    // one row: nothing to divide by, nothing done
    KXImage row(6, 1, 4, kKXPixelU8, 0), rowNormals(6, 1, 3, kKXPixelFloat, 0);
    // With one row the divisor, height minus one, would be 0. Unlike the refusals above, this call
    // returns without throwing.
    FillNoise(row, 3);
    const auto before = ImageBytes(row);
    KXCompositeTextureByNormals(&row, &rowNormals, &texture, 0.5f, 1, 1, nullptr, nullptr);
    EXPECT_EQ(ImageBytes(row), before);

    // dst is not reset between runs, which is fine because no pixel is compared afterwards.
    ForEachAllocationFailure(
        [&] { KXCompositeTextureByNormals(&dst, &normals, &texture, 0.5f, 3, 2, nullptr, nullptr); });
}

}  // namespace normalmap_test
