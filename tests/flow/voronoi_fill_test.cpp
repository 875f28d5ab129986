/*
 * Exercises the fill that overwrites pixels with the value of a near seed, a seed being a pixel
 * whose mask value is 0. The fill works in place, so the tests save the image bytes or the seed's
 * pixel beforehand and compare afterwards. One test goes a step lower and checks the propagated
 * seed map against a brute-force search. The rest cover ties, jitter, rejected inputs, failed
 * allocations and independence from the number of CPUs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "imagelib/flow/kxvoronoi.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace voronoi_fill_test
{

namespace {

// A mask with 0 (seed) where `isSeed` says so and `fillValue` elsewhere.
void MakeMask(KXImage& mask, const std::function<bool(int, int)>& isSeed, float fillValue)
{
    FillImage(mask, [&](int x, int y, int) { return isSeed(x, y) ? 0.0f : fillValue; });
}

}  // namespace

TEST(VoronoiFill, MaskCases)
{
    struct Case {
        const char* name;
        int type, channels;
        std::function<bool(int, int)> isSeed;
        // False where the bytes must stay as they were, true where the whole image must end up
        // equal to the one seed pixel.
        bool changes;
    };
    std::vector<Case> cases = {
        {"all seeds", kKXPixelU8, 4, [](int, int) { return true; }, false},
        {"no seed", kKXPixelU16, 3, [](int, int) { return false; }, false},
        {"one seed floods", kKXPixelFloat, 1, [](int x, int y) { return x == 5 && y == 2; }, true},
        {"one seed floods 16-bit 4ch", kKXPixelU16, 4, [](int x, int y) { return x == 0 && y == 6; }, true},
    };
    for (const Case& c : cases) {
        for (int maskType : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
            KXImage img(9, 7, c.channels, c.type, 0), mask(9, 7, 1, maskType, 0);
            FillNoise(img, 11);
            // NaN compares unequal to 0, so a NaN in a float mask must count as a pixel to fill
            // and not as a seed.
            MakeMask(mask, c.isSeed, maskType == kKXPixelFloat ? NAN : 1.0f);
            std::vector<uint8_t> before = ImageBytes(img);
            std::vector<uint8_t> seedPixel(img.PixelAddress(5, 2), img.PixelAddress(5, 2) + img.bytesPerPixel);
            // The last case has its seed at (0, 6) instead of (5, 2). The all-seeds case comes
            // through here too but leaves the loop body before seedPixel is used.
            if (c.isSeed(0, 6)) seedPixel.assign(img.PixelAddress(0, 6), img.PixelAddress(0, 6) + img.bytesPerPixel);
            KXVoronoiFill(&img, &mask);
            // Without a seed there is nothing to copy, and where all pixels are seeds each one is
            // its own nearest.
            if (!c.changes) {
                EXPECT_EQ(ImageBytes(img), before) << c.name;
                continue;
            }
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 9; ++x)
                    ASSERT_EQ(0, std::memcmp(img.PixelAddress(x, y), seedPixel.data(), seedPixel.size()))
                        << c.name << " mask type " << maskType << " at " << x << "," << y;
        }
    }
}

// Seeds at (0, 1) and (1, 0) are both at distance 1 from (1, 1): the first pass takes the
// horizontal neighbour's seed (0, 1) over the vertical one, and the second pass's equally near
// (1, 0) does not replace it.
TEST(VoronoiFill, TiesKeepHorizontalThenEarlierPass)
{
    for (int bottomUp : {0, 1}) {
        PaddedImage img(3, 3, 1, kKXPixelU8, bottomUp, 4);
        KXImage mask(3, 3, 1, kKXPixelU8, 0);
        // Each value spells its own coordinates, so a filled pixel tells which seed it took: 10 is
        // (0, 1) and 1 is (1, 0).
        FillImage(*img.image, [](int x, int y, int) { return (float)(10 * y + x); });
        MakeMask(mask, [](int x, int y) { return (x == 0 && y == 1) || (x == 1 && y == 0); }, 255.0f);
        KXVoronoiFill(img.image, &mask);
        EXPECT_EQ(GetComponent(*img.image, 1, 1, 0), 10.0f) << bottomUp;
        // (0, 0) first gets (1, 0) from the second pass; the fourth pass's (0, 1) is as near
        EXPECT_EQ(GetComponent(*img.image, 0, 0, 0), 1.0f) << bottomUp;
        EXPECT_EQ(GetComponent(*img.image, 2, 0, 0), 1.0f) << bottomUp;
        EXPECT_TRUE(img.PaddingIntact());
    }
}

TEST(VoronoiFill, NearestSeedMatchesBruteForce)
{
    const int w = 61, h = 47;
    // Seeds per thousand pixels: of the 61 * 47 = 2867 pixels, about 6, 29 and 573 become seeds.
    for (int density : {2, 10, 200}) {
        KXImage mask(w, h, 1, kKXPixelU8, 0), seedMap(w, h, 2, kKXPixelU16, 0);
        uint32_t s = 12345u + (uint32_t)density;
        std::vector<std::pair<int, int>> seeds;
        // The lambda carries the generator state and the seed list from pixel to pixel; the single
        // channel gives one draw per pixel.
        FillImage(mask, [&](int x, int y, int) {
            s = s * 1664525u + 1013904223u;
            bool seed = (s >> 8) % 1000 < (uint32_t)density;
            if (seed) seeds.push_back({x, y});
            return seed ? 0.0f : 7.0f;
        });
        ASSERT_FALSE(seeds.empty());
        KXVoronoiPropagate<uint8_t>(&mask, &mask, &seedMap);
        int good = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int sx = (int)GetComponent(seedMap, x, y, 0), sy = (int)GetComponent(seedMap, x, y, 1);
                // Fatal, because the distance below means nothing if the map points at a pixel
                // that is no seed.
                ASSERT_EQ(GetComponent(mask, sx, sy, 0), 0.0f) << "seed map names a non-seed";
                double best = 1e30;
                for (auto& p : seeds) best = std::min(best, std::hypot(x - p.first, y - p.second));
                // Propagation may miss the exact nearest seed, so a seed up to one pixel farther
                // away still counts. The limit below is 2867 * 99 / 100 = 2838 in integers, which
                // lets 29 pixels fail.
                good += std::hypot(x - sx, y - sy) <= best + 1.0;
            }
        EXPECT_GE(good, w * h * 99 / 100) << density;
    }
}

TEST(VoronoiFill, CopyRulesByTypeAndChannels)
{
    // 4 channels of a type without known components: unchanged; 2 channels of it: bytes copied.
    for (int channels : {4, 2}) {
        KXImage img(4, 1, channels, kKXPixelS16, 0), mask(4, 1, 1, kKXPixelU8, 0);
        FillNoise(img, 3);
        MakeMask(mask, [](int x, int) { return x == 0; }, 1.0f);
        std::vector<uint8_t> before = ImageBytes(img);
        KXVoronoiFill(&img, &mask);
        if (channels == 4) {
            EXPECT_EQ(ImageBytes(img), before);
        } else {
            for (int x = 1; x < 4; ++x) EXPECT_EQ(0, std::memcmp(img.PixelAddress(x, 0), img.PixelAddress(0, 0), 4));
        }
    }
}

TEST(VoronoiFill, BadInputs)
{
    KXImage img(6, 5, 3, kKXPixelU8, 0);
    FillNoise(img, 5);
    std::vector<uint8_t> before = ImageBytes(img);
    KXImage wrongSize(6, 4, 1, kKXPixelU8, 0), twoChannels(6, 5, 2, kKXPixelU8, 0), otherType(6, 5, 1, kKXPixelS8, 0);
    for (KXImage* m : {&wrongSize, &twoChannels}) {
        FillImage(*m, [](int, int, int) { return 0.0f; });
        CountingMemHooks hooks;
        StderrCapture err;
        KXVoronoiFill(&img, m);
        EXPECT_EQ(err.Text(), "input problem in KXVoronoiFill\n");
        EXPECT_EQ(hooks.Outstanding(), 0);  // the seed map made before the check is freed
    }
    {
        // This mask type gets no message, unlike the two masks above, yet the image must stay
        // unchanged all the same.
        StderrCapture err;
        KXVoronoiFill(&img, &otherType);
        EXPECT_EQ(err.Text(), "");
    }
    EXPECT_EQ(ImageBytes(img), before);

    // wider than a seed map can describe
    KXImage wide(65536, 1, 1, kKXPixelU8, 0), wideMask(65536, 1, 1, kKXPixelU8, 0);
    StderrCapture err;
    KXVoronoiFill(&wide, &wideMask);
    EXPECT_EQ(err.Text(), "input problem in KXVoronoiFill\n");
}

TEST(VoronoiFill, JitterMovesSeedsOf16BitAndFloatMasks)
{
    // One seed at x = 4 of an 8 x 1 row; x' = 4 + 0.5 (4 - x), truncated; pixels are copied in
    // their current state, so later ones may take an already filled value.
    const float xt[] = {0.5f}, yt[] = {0.0f};
    // One entry in each table gives all pixels the same factors, 0.5 across and 0 down.
    KXVoronoiJitterTables tables{xt, yt, 1};
    for (int maskType : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        KXImage img(8, 1, 1, kKXPixelU8, 0), mask(8, 1, 1, maskType, 0);
        FillImage(img, [](int x, int, int) { return (float)(100 + x); });
        MakeMask(mask, [](int x, int) { return x == 4; }, 1.0f);
        KXVoronoiFillJittered(&img, &mask, 1.0f, &tables);
        // Worked from left to right: x = 0 reads column 6 (106), x = 1 gets 5.5 and reads column 5
        // (105), and x = 3 gets 4.5 and reads the seed. x = 5 gets 3.5 and reads column 3, which
        // already holds 104, and x = 7 gets 2.5 and reads column 2, already 105.
        std::vector<float> expect = {106, 105, 105, 104, 104, 104, 104, 105};
        // With an 8-bit mask the jitter has no effect, so the whole row takes the seed's value,
        // 100 + 4.
        if (maskType == kKXPixelU8) expect.assign(8, 104.0f);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(GetComponent(img, x, 0, 0), expect[x]) << maskType << " " << x;
    }
    // amount 0 or no tables: the plain fill
    for (float amount : {0.0f, 1.0f}) {
        KXImage a(9, 6, 2, kKXPixelFloat, 0), b(9, 6, 2, kKXPixelFloat, 0), mask(9, 6, 1, kKXPixelU16, 0);
        FillNoise(a, 9);
        FillNoise(b, 9);
        MakeMask(mask, [](int x, int y) { return (x * 7 + y * 3) % 11 == 0; }, 5.0f);
        KXVoronoiFill(&a, &mask);
        KXVoronoiFillJittered(&b, &mask, amount, amount == 0.0f ? &tables : nullptr);
        EXPECT_EQ(ImageBytes(a), ImageBytes(b));
    }
}

TEST(VoronoiFill, AllocationFailuresFreeEverything)
{
    // Made outside the lambda, so the failures hit the fill's own allocations. The image is not
    // refilled between runs, as no pixel is compared.
    KXImage img(20, 19, 3, kKXPixelU16, 0), mask(20, 19, 1, kKXPixelFloat, 0);
    MakeMask(mask, [](int x, int y) { return x == y; }, 1.0f);
    ForEachAllocationFailure([&] { KXVoronoiFill(&img, &mask); });
}

TEST(VoronoiFill, SameWith1And8CPUs)
{
    ExpectSameWith1And8CPUs([] {
        KXImage img(40, 150, 4, kKXPixelU8, 0), mask(40, 150, 1, kKXPixelU8, 0);
        FillNoise(img, 1);
        MakeMask(mask, [](int x, int y) { return (x * 31 + y * 17) % 97 == 0; }, 9.0f);
        KXVoronoiFill(&img, &mask);
        return ImageBytes(img);
    });
}

}  // namespace voronoi_fill_test
