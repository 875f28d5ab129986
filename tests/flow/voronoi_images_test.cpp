#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "imagelib/flow/kxvoronoi.h"
#include "imagelib/flow/kxvoronoi_images.h"
#include "tests/support/fixtures.h"

namespace {

// A seed map whose every pixel names the same seed.
void OneSeed(KXImage& map, int sx, int sy)
{
    FillImage(map, [&](int, int, int c) { return (float)(c ? sy : sx); });
}

}  // namespace

TEST(SeedImages, FalloffIsACone)
{
    const int w = 30, h = 40;  // diagonal 50
    KXImage img(w, h, 1, kKXPixelFloat, 0), map(w, h, 2, kKXPixelU16, 0);
    OneSeed(map, 0, 0);
    FillImage(img, [](int x, int, int) { return x == 0 ? 0.0f : 5.0f; });
    // percent 200: the fall-off reaches 0 at 25 pixels
    KXVoronoiFalloff(&img, &map, 200.0f, 100.0f);
    EXPECT_EQ(GetComponent(img, 0, 7, 0), 100.0f);       // value 0 -> peak
    EXPECT_NEAR(GetComponent(img, 3, 4, 0), 80.0f, 1e-4f);  // d = 5
    EXPECT_NEAR(GetComponent(img, 12, 16, 0), 20.0f, 1e-4f);  // d = 20
    EXPECT_EQ(GetComponent(img, 15, 20, 0), 0.0f);        // d = 25
    EXPECT_EQ(GetComponent(img, 29, 39, 0), 0.0f);
}

TEST(SeedImages, DistanceRamp)
{
    KXImage img(20, 10, 1, kKXPixelFloat, 0), map(20, 10, 2, kKXPixelU16, 0);
    OneSeed(map, 0, 0);
    // R = 510 * 20 / 100... percent 2550 gives R = 510: slope 255 * 255 / 510 = 127.5 per pixel
    KXVoronoiDistanceRamp(&img, &map, 2550.0f);
    EXPECT_EQ(GetComponent(img, 0, 0, 0), 0.0f);  // 255 - (255 + 0.5) <= 0
    EXPECT_NEAR(GetComponent(img, 1, 0, 0), 127.0f, 1e-3f);
    EXPECT_EQ(GetComponent(img, 2, 0, 0), 254.5f);
    EXPECT_EQ(GetComponent(img, 3, 0, 0), 255.0f);
    // percent 10: R = 2, every pixel from distance 2 on is 255
    KXVoronoiDistanceRamp(&img, &map, 10.0f);
    EXPECT_EQ(GetComponent(img, 2, 0, 0), 255.0f);
    EXPECT_EQ(GetComponent(img, 19, 9, 0), 255.0f);
    // bad inputs: every byte becomes 1
    KXImage u8img(20, 10, 1, kKXPixelU8, 0), smallMap(20, 9, 2, kKXPixelU16, 0);
    KXVoronoiDistanceRamp(&u8img, &map, 50.0f);
    KXVoronoiDistanceRamp(&img, &smallMap, 50.0f);
    for (uint8_t b : ImageBytes(u8img)) ASSERT_EQ(b, 1);
    for (uint8_t b : ImageBytes(img)) ASSERT_EQ(b, 1);
}

TEST(SeedImages, NormalMapCodes)
{
    KXImage map(3, 1, 2, kKXPixelU16, 0), height(3, 1, 1, kKXPixelFloat, 0);
    OneSeed(map, 0, 0);
    FillImage(height, [](int x, int, int) { return x == 2 ? 2.0f : 0.0f; });
    struct Case {
        int type;
        float atSeed[4];
        float unitX[4];  // pixel 1: offset (-1, 0), height 0
    } cases[] = {
        {kKXPixelU8, {128, 128, 255, 255}, {0, 128, 128, 255}},
        {kKXPixelU16, {32768, 32768, 65535, 65535}, {0, 32768, 32768, 65535}},
        {kKXPixelFloat, {127.5f, 127.5f, 255, 255}, {0, 127.5f, 127.5f, 255}},
    };
    for (const Case& c : cases) {
        KXImage out(3, 1, 4, c.type, 0);
        KXVoronoiNormalMap(&out, &map, &height);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(GetComponent(out, 0, 0, k), c.atSeed[k]) << c.type;
            EXPECT_EQ(GetComponent(out, 1, 0, k), c.unitX[k]) << c.type;
        }
    }
    // pixel 2 of 8-bit: offset (-2, 0), height 2 -> (-0.7071 + 1) 127.5 + 0.5 = 37.84 -> 37
    KXImage out(3, 1, 4, kKXPixelU8, 0);
    KXVoronoiNormalMap(&out, &map, &height);
    EXPECT_EQ(GetComponent(out, 2, 0, 0), 37.0f);
    EXPECT_EQ(GetComponent(out, 2, 0, 2), 218.0f);
}

TEST(SeedImages, VectorImageCodes)
{
    KXImage map(4, 2, 2, kKXPixelU16, 0), height(4, 2, 1, kKXPixelFloat, 0);
    OneSeed(map, 3, 0);
    FillImage(height, [](int x, int, int) { return x == 0 ? 300.0f : 10.2f; });
    KXImage o8(4, 2, 4, kKXPixelU8, 0), o16(4, 2, 4, kKXPixelU16, 0);
    KXVoronoiVectorImage(&o8, &map, &height);
    KXVoronoiVectorImage(&o16, &map, &height);
    // pixel (3, 0) is the seed: offset 0
    EXPECT_EQ(GetComponent(o8, 3, 0, 0), 128.0f);  // 127.5 + 0.5
    EXPECT_EQ(GetComponent(o16, 3, 0, 0), 32768.0f);
    EXPECT_EQ(GetComponent(o16, 3, 0, 1), 32768.0f);
    // pixel (0, 1): offset (3, -1); M = 4
    EXPECT_EQ(GetComponent(o8, 0, 1, 0), 129.0f);  // 129 + 0.5
    EXPECT_EQ(GetComponent(o8, 0, 1, 1), 127.0f);  // 127 + 0.5
    EXPECT_EQ(GetComponent(o16, 0, 1, 0), 57344.0f);
    EXPECT_EQ(GetComponent(o16, 0, 1, 1), 24576.0f);
    EXPECT_EQ(GetComponent(o8, 0, 1, 2), 255.0f);  // height above 255
    EXPECT_EQ(GetComponent(o8, 1, 1, 2), 10.0f);
    EXPECT_EQ(GetComponent(o16, 1, 1, 2), 2621.0f);  // 10.2 * 257 + 0.5
    EXPECT_EQ(GetComponent(o16, 1, 1, 3), 65535.0f);
    // a float output is left unchanged
    KXImage of(4, 2, 4, kKXPixelFloat, 0);
    FillNoise(of, 3);
    auto before = ImageBytes(of);
    KXVoronoiVectorImage(&of, &map, &height);
    EXPECT_EQ(ImageBytes(of), before);
}

TEST(SeedImages, EncodingsRejectBadInputs)
{
    KXImage map(4, 2, 2, kKXPixelU16, 0), height(4, 2, 1, kKXPixelFloat, 0), shortHeight(4, 1, 1, kKXPixelFloat, 0),
        map8(4, 2, 2, kKXPixelU8, 0), out(4, 2, 4, kKXPixelU8, 0), smallOut(3, 2, 4, kKXPixelU8, 0);
    FillNoise(out, 2);
    FillNoise(smallOut, 2);
    auto before = ImageBytes(out);
    struct Case {
        KXImage* out;
        const KXImage* map;
        const KXImage* height;
    } cases[] = {{nullptr, &map, &height}, {&out, &map, &shortHeight}, {&out, &map8, &height}, {&smallOut, &map, &height}};
    for (const Case& c : cases) {
        for (auto op : {KXVoronoiNormalMap, KXVoronoiVectorImage}) {
            StderrCapture err;
            op(c.out, c.map, c.height);
            EXPECT_EQ(err.Text(), "input problem in KXVoronoiFill\n");
        }
    }
    EXPECT_EQ(ImageBytes(out), before);
}
