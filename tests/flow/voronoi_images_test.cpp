/*
 * Tests the images computed from a seed map, which holds the column and row of each pixel's seed
 * in two 16-bit channels. The first tests write a map that names one seed everywhere, so expected
 * values follow from a known offset. Later ones pass a float image that is its own mask; the call
 * builds the map with two scratch maps and overwrites the image with the result. Rejected input
 * shows in two ways: the two encodings print a message and leave their output alone, while the
 * ramp, glow and distance calls set every byte of the image to 1.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "imagelib/flow/kxvoronoi.h"
#include "imagelib/flow/kxvoronoi_images.h"
#include "tests/support/fixtures.h"

namespace voronoi_images_test
{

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
    // The cone alone would give 100 * (1 - 7 / 25) = 72 here, so this shows that a 0 in the image
    // overrides the distance.
    EXPECT_EQ(GetComponent(img, 0, 7, 0), 100.0f);       // value 0 -> peak
    // A percentage of 200 halves the diagonal of 50 to a reach of 25, so 5 pixels out 100 * (1 - 5
    // / 25) = 80 is left.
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
    // The ramp is 127.5 * d - 0.5 kept within 0 to 255: 127 at d = 1, 254.5 unrounded at d = 2,
    // and 382 cut to 255 at d = 3.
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
    // Compared byte by byte, since the buffer itself is filled with 1; a float pixel then does not
    // read as 1.0.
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
        // Offset and height are both 0 at the seed, so there is no direction to scale to length 1;
        // the expected codes are those of (0, 0, 1).
        float atSeed[4];
        // The offset already has length 1, so -1 maps to 0 and 0 to the middle. Integer codes add
        // 0.5 and truncate (127.5 gives 128), while float codes stay at 127.5.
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
    // The 16-bit step depends on M: 32768 / 4 = 8192 per pixel, so x gives 32768 + 3 * 8192 =
    // 57344 and y gives 32768 - 8192 = 24576.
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
    // The two middle cases had this image as their target, so it shows that neither encoding wrote
    // before its check failed.
    EXPECT_EQ(ImageBytes(out), before);
}

namespace {

// The map and the two scratch maps the calls need, made alike because a scratch map of another
// size or channel count is rejected.
struct SeedMapSet {
    KXImage map, pass, result;
    SeedMapSet(int w, int h) : map(w, h, 2, kKXPixelU16, 0), pass(w, h, 2, kKXPixelU16, 0), result(w, h, 2, kKXPixelU16, 0) {}
};

// A float image as its own saturated mask: seeds where `isSeed`, the largest float elsewhere.
void SaturatedMask(KXImage& img, const std::function<bool(int, int)>& isSeed)
{
    // Seeds hold 1 rather than 0: for these calls a pixel is a seed as long as it is below the
    // saturated value.
    FillImage(img, [&](int x, int y, int) { return isSeed(x, y) ? 1.0f : FLT_MAX; });
}

}  // namespace

TEST(SeedImages, DistanceMatchesBruteForceNearestSeed)
{
    const int w = 57, h = 43;
    for (int density : {3, 20, 300}) {
        KXImage img(w, h, 1, kKXPixelFloat, 0);
        SeedMapSet s(w, h);
        std::vector<std::pair<int, int>> seeds;
        uint32_t r = 777u + (uint32_t)density;
        SaturatedMask(img, [&](int x, int y) {
            r = r * 1664525u + 1013904223u;
            bool seed = (r >> 8) % 1000 < (uint32_t)density;
            if (seed) seeds.push_back({x, y});
            return seed;
        });
        ASSERT_FALSE(seeds.empty());
        // With a range of 255 the value is 255 * d / 255 = d. The largest distance here is
        // sqrt(56^2 + 42^2) = 70, so nothing reaches the limit of 255.
        KXVoronoiDistance(&img, &s.map, &s.pass, &s.result, 100.0f, 255.0f);  // value = distance
        int good = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double best = 1e30;
                for (auto& p : seeds) best = std::min(best, std::hypot(x - p.first, y - p.second));
                good += std::fabs(GetComponent(img, x, y, 0) - best) <= 1.0;
            }
        EXPECT_GE(good, w * h * 99 / 100) << density;
    }
}

TEST(SeedImages, EntriesOnSpecialMasks)
{
    const int w = 20, h = 15;
    SeedMapSet s(w, h);
    KXImage img(w, h, 1, kKXPixelFloat, 0);
    // no saturated pixel: every pixel is a seed
    FillImage(img, [](int x, int, int) { return (float)x; });
    // Each pixel is its own seed at distance 0, so the glow has its peak of 80 everywhere.
    KXVoronoiGlow(&img, &s.map, &s.pass, &s.result, 50.0f, 80.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(GetComponent(img, x, y, 0), 80.0f);
    // The glow overwrote the image, which is also the mask, so it must be filled again before the
    // next call.
    FillImage(img, [](int x, int, int) { return (float)x; });
    KXVoronoiDistance(&img, &s.map, &s.pass, &s.result, 50.0f, 10.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(GetComponent(img, x, y, 0), 0.0f);

    // one seed at (0, 0); range 0 is defined: 0 at the seed, 255 elsewhere
    for (float percent : {100.0f, 0.0f}) {
        SaturatedMask(img, [](int x, int y) { return x == 0 && y == 0; });
        KXVoronoiDistance(&img, &s.map, &s.pass, &s.result, percent, 0.0f);
        EXPECT_EQ(GetComponent(img, 0, 0, 0), 0.0f);
        EXPECT_EQ(GetComponent(img, 1, 0, 0), 255.0f);
        EXPECT_EQ(GetComponent(img, 19, 14, 0), 255.0f);
    }
    // a soft glow of a single seed: the seed map is constant, so the blur changes nothing
    SaturatedMask(img, [](int x, int y) { return x == 0 && y == 0; });
    // The last argument is the blur here, where KXVoronoiGlow takes the peak; the peak of this
    // call is 255.
    KXVoronoiGlowSoft(&img, &s.map, &s.pass, &s.result, 100.0f, 3.0f);
    EXPECT_EQ(GetComponent(img, 0, 0, 0), 255.0f);
    const float diag = std::sqrt(20.0f * 20.0f + 15.0f * 15.0f);
    // The diagonal is 25 and (4, 3) lies 5 from the seed: 255 - 5 / 25 * 255 = 204.
    EXPECT_NEAR(GetComponent(img, 4, 3, 0), 255.0f - 5.0f / diag * 255.0f, 1e-3f);
}

TEST(SeedImages, SeedMapAndOffsets)
{
    const int w = 9, h = 6;
    SeedMapSet s(w, h);
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        // The mask is bottom-up while the maps are top-down, so the offsets come out right only if
        // both are addressed by (x, y) and not by memory order.
        KXImage mask(w, h, 1, type, 1);
        const float full = type == kKXPixelU8 ? 255.0f : (type == kKXPixelU16 ? 65535.0f : FLT_MAX);
        FillImage(mask, [&](int x, int y, int) { return x == 6 && y == 4 ? 0.0f : full; });
        KXVoronoiSeedMap(&s.map, &mask, &s.pass, &s.result);
        KXImage off(w, h, 2, kKXPixelFloat, 0);
        KXVoronoiOffsets(&off, &s.map, 0.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(GetComponent(off, x, y, 0), (float)(6 - x)) << type;
                ASSERT_EQ(GetComponent(off, x, y, 1), (float)(4 - y)) << type;
            }
    }
    // checks that fail leave every image as it was
    KXImage mask(w, h, 1, kKXPixelU8, 0), smallPass(w - 1, h, 2, kKXPixelU16, 0), onePass(w, h, 1, kKXPixelU16, 0);
    // With a mask of zeros each pixel would name itself, so a call that went ahead would visibly
    // replace the (6, 4) that the loop left in the map.
    FillImage(mask, [](int, int, int) { return 0.0f; });
    auto before = ImageBytes(s.map);
    KXVoronoiSeedMap(&s.map, &mask, &smallPass, &s.result);
    KXVoronoiSeedMap(&s.map, &mask, &onePass, &s.result);
    KXVoronoiSeedMap(&s.map, &mask, &s.pass, &onePass);
    EXPECT_EQ(ImageBytes(s.map), before);
}

TEST(SeedImages, EntriesMarkBadInputs)
{
    const int w = 8, h = 5;
    SeedMapSet s(w, h);
    KXImage smallScratch(w, h - 1, 2, kKXPixelU16, 0), oneChannel(w, h, 1, kKXPixelU16, 0), u8img(w, h, 1, kKXPixelU8, 0);
    KXImage img(w, h, 1, kKXPixelFloat, 0);
    struct Case {
        KXImage* image;
        KXImage *pass, *result;
    } cases[] = {{&img, &smallScratch, &s.result}, {&img, &s.pass, &oneChannel}, {&u8img, &s.pass, &s.result}};
    for (const Case& c : cases) {
        for (int entry = 0; entry < 3; ++entry) {
            // Resets the image so that the ones checked below come from this call and not from the
            // one before.
            FillImage(*c.image, [](int, int, int) { return 0.0f; });
            if (entry == 0) KXVoronoiGlow(c.image, &s.map, c.pass, c.result, 50, 1);
            if (entry == 1) KXVoronoiGlowSoft(c.image, &s.map, c.pass, c.result, 50, 1);
            if (entry == 2) KXVoronoiDistance(c.image, &s.map, c.pass, c.result, 50, 1);
            for (uint8_t b : ImageBytes(*c.image)) ASSERT_EQ(b, 1) << entry;
        }
    }
}

}  // namespace voronoi_images_test
