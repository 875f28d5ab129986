/*
 * Exercises the texture lookup through a uv image at three depths. UVMapLod is given a mip-map and
 * must produce one level of detail per destination pixel, UVMapSlice is driven directly with a
 * hand-made level-of-detail image, and KXUVMap is run as a whole, from its input checks to the
 * written pixels. Expected values come from small synthetic images whose pixel values reveal which
 * texture pixel or mip level was read, or from the same arithmetic written out in the test.
 * Allocation hooks, a capture of stderr and runs with 1 and 8 CPUs cover memory, error reporting
 * and slicing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/uvmap/kxuvmap.h"
#include "imagelib/warp/kxmipmap.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"
#include "tests/uvmap/uvmap_images.h"

namespace uvmap_test
{

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Compared with the whole text captured from stderr, so a second message or a changed line end
// fails the refusal test as well.
const char kMessage[] = "can't uv map image, input files not of correct types and sizes\n";

// Maps every destination pixel onto the texture pixel at (x, y) times `step`.
ImagePtr Scaled(int w, int h, int texW, int texH, float step)
{
    // A uv of 1 is the centre of the last texture pixel, not the far edge of the texture, hence
    // the division by the size minus 1. With step 2 over a texture 5 wide, x = 2 gives 4 / 4 = 1,
    // the last column. The texture must be at least 2 pixels in both directions, or the division
    // is by zero.
    return FloatUV(w, h, [&](int x, int y, float* p) {
        p[0] = step * (float)x / (float)(texW - 1);
        p[1] = step * (float)y / (float)(texH - 1);
    });
}

float Level(const KXImage& lod, int x, int y) { return GetComponent(lod, x, y, 0); }

// The level of detail of `uv` over `texture`.
ImagePtr Lod(const KXImage& uv, KXImage& texture, float bias, int* levelCount = nullptr)
{
    // The mip-map lives only as long as this call, so the level count is copied out for callers
    // that need the index of the last level, levelCount - 1.
    KXMipMap mip(&texture, 1, true, false);
    if (levelCount) *levelCount = mip.levelCount;
    ImagePtr lod(new KXImage(uv.width, uv.height, 1, kKXPixelFloat, 0));
    UVMapLod(lod.get(), &mip, &uv, &texture, bias);
    return lod;
}

}  // namespace

// The level of detail is the base-2 logarithm of the mean distance, in texture pixels, between the
// positions of neighbouring pixels, plus the bias. Distance 1 gives 0 + bias and distance 2 gives
// 1 + bias, limited to the levels the mip-map has.
TEST(UVMapLod, OneToOneGivesTheBiasAndMinifyingByTwoOneMore)
{
    auto texture = Image(20, 16, 4, kKXPixelFloat, [](int, int, int) { return 0.5f; });
    auto same = Scaled(20, 16, 20, 16, 1.0f);
    for (float bias : {0.5f, 0.0f}) {
        auto lod = Lod(*same, *texture, bias);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 20; ++x) {
                // The border takes the general loop, the interior the written-out one.
                if (bias == 0.0f)
                    ASSERT_EQ(Level(*lod, x, y), 0.0f) << x << "," << y;
                else
                    ASSERT_NEAR(Level(*lod, x, y), 0.5f, 1e-5f) << x << "," << y;
            }
    }
    // An 8-bit uv image with c0 = x over a 256-wide texture steps one texture pixel per pixel.
    auto wide = Image(256, 256, 4, kKXPixelU8, [](int, int, int) { return 9.0f; });
    // With a texture 256 wide, a code divided by 255 and multiplied by 256 - 1 is the code itself,
    // so neighbouring codes lie one texture pixel apart. The two positions checked below are a
    // corner and an interior pixel, which go through different loops.
    auto codes = Image(12, 10, 4, kKXPixelU8, [](int x, int y, int c) { return c == 0 ? x : c == 1 ? y : 255; });
    auto codeLod = Lod(*codes, *wide, 0.5f);
    EXPECT_NEAR(Level(*codeLod, 0, 0), 0.5f, 1e-5f);
    EXPECT_NEAR(Level(*codeLod, 5, 5), 0.5f, 1e-5f);

    // Every second texture pixel: mean distance 2.
    auto texture2 = Image(40, 32, 4, kKXPixelFloat, [](int, int, int) { return 0.5f; });
    auto half = Scaled(20, 16, 40, 32, 2.0f);
    int levels = 0;
    auto lod2 = Lod(*half, *texture2, 0.5f, &levels);
    // The expected 1.5 exists only if level 2 does. With two levels it would be clamped to 1 and
    // the loop below would fail for the wrong reason.
    ASSERT_GE(levels, 3);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_NEAR(Level(*lod2, x, y), 1.5f, 1e-5f) << x << "," << y;
    // A 5 x 5 texture has two levels: 1 + bias is clamped to the last.
    auto small = Image(5, 5, 4, kKXPixelFloat, [](int, int, int) { return 0.5f; });
    // The three positions on an axis are texture pixels 0, 2 and 4, so the distance is again 2 and
    // the unclamped result would be 1.5.
    auto half3 = Scaled(3, 3, 5, 5, 2.0f);
    auto lod3 = Lod(*half3, *small, 0.5f, &levels);
    ASSERT_EQ(levels, 2);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(Level(*lod3, x, y), 1.0f);
}

// A pixel without coverage gets level 0. A covered pixel without a covered neighbour has no
// distance to average and gets the last level, the coarsest.
TEST(UVMapLod, CoverageDecidesWhoCounts)
{
    auto texture = Image(32, 32, 4, kKXPixelU8, [](int, int, int) { return 1.0f; });
    int levels = 0;
    {
        // Isolated pixels, one in the interior and one in a corner, among pixels of no coverage.
        auto uv = FloatUV(8, 6, [](int x, int y, float* p) {
            p[0] = 0.1f * (float)x;
            p[1] = 0.1f * (float)y;
            // Pixel (4, 2) touches the covered (3, 2) and still must give 0, because its own
            // coverage decides first. The corner (7, 0) has fewer neighbours and takes the loop
            // for borders.
            p[2] = ((x == 3 && y == 2) || (x == 7 && y == 0)) ? 1.0f : 0.0f;
        });
        auto lod = Lod(*uv, *texture, 0.5f, &levels);
        EXPECT_EQ(Level(*lod, 3, 2), (float)(levels - 1));
        EXPECT_EQ(Level(*lod, 7, 0), (float)(levels - 1));
        EXPECT_EQ(Level(*lod, 4, 2), 0.0f);
        EXPECT_EQ(Level(*lod, 0, 5), 0.0f);
    }
    {
        // A float centre counts from |c3| = 1e-8, a neighbour only above: every pixel is isolated.
        auto uv = FloatUV(5, 5, [](int x, int y, float* p) {
            p[0] = 0.2f * (float)x;
            p[1] = 0.2f * (float)y;
            // The alternating sign shows that the magnitude is compared: -1e-8 makes a centre
            // count just as 1e-8 does.
            p[2] = (x + y) % 2 ? 1e-8f : -1e-8f;
        });
        auto lod = Lod(*uv, *texture, 0.0f, &levels);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(Level(*lod, x, y), (float)(levels - 1));
    }
    {
        // Magnification: distances below one texture pixel give a negative logarithm, stored as 0.
        auto uv = Scaled(9, 9, 32, 32, 0.25f);
        auto lod = Lod(*uv, *texture, 0.5f);
        EXPECT_EQ(Level(*lod, 4, 4), 0.0f);
        EXPECT_EQ(Level(*lod, 0, 8), 0.0f);
    }
}

// Mode 1 samples the texture directly and must not allocate at all. The other values, including
// the unlisted 9, build a mip-map.
TEST(UVMap, FilterModeOneBuildsNoMipMap)
{
    auto texture = Image(16, 16, 4, kKXPixelU8, [](int x, int, int) { return (float)x; });
    auto uv = Scaled(12, 10, 16, 16, 1.0f);
    KXImage dst(12, 10, 4, kKXPixelU8, 0);
    for (int mode : {1, 0, 2, 3, 9}) {
        // The images are created before the hooks and the hooks anew for each mode, so the counts
        // hold nothing but what this one call allocates.
        CountingMemHooks hooks;
        KXUVMap(&dst, uv.get(), texture.get(), mode);
        if (mode == 1)
            EXPECT_EQ(hooks.Allocations(), 0);
        else
            EXPECT_GT(hooks.Allocations(), 0) << mode;
        EXPECT_EQ(hooks.Outstanding(), 0) << mode;
    }
}

// Mode 2 selects bias 0 and mode 3 bias 0.5. Other values than 1 and 2 behave as mode 3.
TEST(UVMap, FilterModesChooseTheBias)
{
    // One to one: bias 0 reads level 0 (the texture, within the rounding of the normalisation),
    // bias 0.5 half of level 1 as well, the same for every mode but 1 and 2.
    auto texture = Image(16, 16, 4, kKXPixelFloat, [](int, int, int) { return 0.0f; });
    FillNoise(*texture, 8);
    auto uv = Scaled(16, 16, 16, 16, 1.0f);
    auto run = [&](int mode) {
        auto dst = Image(16, 16, 4, kKXPixelFloat, [](int, int, int) { return 0.0f; });
        KXUVMap(dst.get(), uv.get(), texture.get(), mode);
        return dst;
    };
    auto sharp = run(2), soft = run(3);
    float largest = 0.0f;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The division by 15 in the uv image and the multiplication by 15 in the lookup may
            // miss the whole pixel by a rounding error, which lets a trace of a neighbour in.
            ASSERT_NEAR(GetComponent(*sharp, x, y, 0), GetComponent(*texture, x, y, 0), 1e-5f);
            largest = std::max(largest, std::fabs(GetComponent(*soft, x, y, 0) - GetComponent(*texture, x, y, 0)));
        }
    // Noise changes strongly when averaged, so blending in half of level 1 must show somewhere.
    // Without this check a bias that is ignored would pass.
    EXPECT_GT(largest, 0.05f);
    // The comparison is by bytes: these modes must take the same path as mode 3, not merely a
    // similar one.
    for (int mode : {0, 7}) EXPECT_TRUE(ImageBytes(*run(mode)) == ImageBytes(*soft)) << mode;
}

// Over a 256 x 256 texture each 8-bit code names a whole pixel, so both fractions are 0 and the
// sample is the texture pixel unchanged. The uv image has the other row order than the texture and
// the destination, so rows must be found by each image's own orientation.
TEST(UVMap, WholeCodesReproduceTheTexture)
{
    auto texture = Image(256, 256, 4, kKXPixelU8, [](int, int, int) { return 0.0f; });
    FillNoise(*texture, 5);
    auto uv = Image(
        256, 256, 4, kKXPixelU8, [](int x, int y, int c) { return c == 0   ? x
                                                                  : c == 1 ? y
                                                                           : 255; }, 1);
    KXImage dst(256, 256, 4, kKXPixelU8, 0);
    KXUVMap(&dst, uv.get(), texture.get(), 1);
    EXPECT_TRUE(ImageBytes(dst) == ImageBytes(*texture));
}

// A position of exactly 1 falls on the last pixel, which has no neighbour to the right or below.
// For u = 1 on a width of 7 the column is 1 * 6 = 6, and column 7 must not be read.
TEST(UVMap, CornersOfTheUnitSquareAreTheCornerPixels)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        // Within a channel each pixel has its own value, since y + c is at most 7 and cannot carry
        // into the tens. A wrong row or column therefore shows.
        auto texture = Image(7, 5, 4, type, [](int x, int y, int c) { return (float)(10 * x + y + c); });
        struct Case {
            float u, v;
            int x, y;
        } cases[] = {{1.0f, 1.0f, 6, 4}, {0.0f, 0.0f, 0, 0}, {1.0f, 0.0f, 6, 0}, {0.0f, 1.0f, 0, 4}};
        for (const Case& k : cases) {
            auto uv = FloatUV(2, 2, [&](int, int, float* p) {
                p[0] = k.u;
                p[1] = k.v;
            });
            KXImage dst(2, 2, 4, type, 0);
            KXUVMap(&dst, uv.get(), texture.get(), 1);
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(GetComponent(dst, 1, 1, c), GetComponent(*texture, k.x, k.y, c))
                    << "type " << type << " u " << k.u << " v " << k.v;
        }
        // Full-scale integer codes reach the last pixel too.
        for (int uvType : {kKXPixelU8, kKXPixelU16}) {
            const float full = uvType == kKXPixelU8 ? 255.0f : 65535.0f;
            // The coverage channel is at full scale too, so the sample is not scaled down and can
            // be compared with the texture directly.
            auto uv = Image(2, 2, 4, uvType, [&](int, int, int) { return full; });
            KXImage dst(2, 2, 4, type, 0);
            KXUVMap(&dst, uv.get(), texture.get(), 1);
            // An integer destination must match exactly, as rounding absorbs the tiny error of
            // converting the code. A float destination keeps that error, hence the tolerance.
            EXPECT_NEAR(GetComponent(dst, 0, 1, 3), GetComponent(*texture, 6, 4, 3), type == kKXPixelFloat ? 1e-3 : 0);
        }
    }
}

// Recomputes the bilinear sample and demands equal floats, so the order of the operations counts
// as well as the result. Regrouping the weights or the sum can change the last bit and fail here.
TEST(UVMap, FloatLookupUsesTheFourWeightsInOrder)
{
    auto texture = Image(9, 7, 4, kKXPixelFloat, [](int, int, int) { return 0.0f; });
    FillNoise(*texture, 11);
    auto uv = FloatUV(23, 19, [](int x, int y, float* p) {
        p[0] = std::fmod(0.137f * (float)(x * 7 + y * 3), 1.0f);
        p[1] = std::fmod(0.071f * (float)(x * 5 + y * 11), 1.0f);
        p[2] = 1.0f;
    });
    KXImage dst(23, 19, 4, kKXPixelFloat, 1);
    KXUVMap(&dst, uv.get(), texture.get(), 1);
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 23; ++x) {
            // The factors are the texture's width and height minus 1: 9 - 1 and 7 - 1.
            const float tx = GetComponent(*uv, x, y, 0) * 8.0f, ty = GetComponent(*uv, x, y, 1) * 6.0f;
            int ix = (int)tx, iy = (int)ty;
            float fx = tx - (float)ix, fy = ty - (float)iy;
            // On the last column the cell is moved back by one with a full fraction. It gives the
            // same pixel while ix + 1 stays inside the texture; the row below is treated alike.
            if (ix >= 8) ix = 7, fx = 1.0f;
            if (iy >= 6) iy = 5, fy = 1.0f;
            // One product yields all four weights. For fx = 0.25 and fy = 0.5, w11 is 0.125, w00
            // is 0.75 - 0.5 + 0.125 = 0.375, w10 is 0.125 and w01 is 0.375, which add up to 1.
            const float w11 = fx * fy, w00 = (1.0f - fx) - fy + w11, w10 = fx - w11, w01 = fy - w11;
            for (int c = 0; c < 4; ++c) {
                auto p = [&](int i, int j) { return GetComponent(*texture, i, j, c); };
                const float expect =
                    w00 * p(ix, iy) + w10 * p(ix + 1, iy) + w01 * p(ix, iy + 1) + w11 * p(ix + 1, iy + 1);
                ASSERT_EQ(GetComponent(dst, x, y, c), expect) << x << "," << y << "," << c;
            }
        }
}

TEST(UVMap, CoverageWeightsTheSample)
{
    // 8-bit: the sample is rounded, then the product: 100.6 under 128/255 gives 51, not 50.
    {
        auto texture = Image(2, 2, 4, kKXPixelU8, [](int x, int, int) { return x ? 101.0f : 100.0f; });
        // Code 153 is u = 0.6, so the sample between 100 and 101 is 100.6 and rounds to 101. Then
        // 101 * 128 / 255 = 50.7 rounds to 51, whereas the unrounded sample would give 50.497 and
        // so 50.
        auto uv = Image(1, 1, 4, kKXPixelU8, [](int, int, int c) { return c == 0 ? 153.0f : c == 3 ? 128.0f : 0.0f; });
        KXImage dst(1, 1, 4, kKXPixelU8, 0);
        KXUVMap(&dst, uv.get(), texture.get(), 1);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(GetComponent(dst, 0, 0, c), 51.0f);
    }
    // Coverages used as they come: 0 skips, others scale, out-of-range products keep their low
    // bits, NaN and negative float coverages are used.
    struct Case {
        // Products beyond the integer range wrap: 200 * 2 = 400 leaves 400 - 256 = 144, and 40000
        // * 2 = 80000 leaves 80000 - 65536 = 14464. For coverage -1 the half is added before
        // truncation: -200 + 0.5 is cut to -199, whose low byte is 57.
        int type;
        float texel, coverage, expect;
    } cases[] = {
        {kKXPixelFloat, 0.8f, 0.5f, 0.4f},       {kKXPixelFloat, 0.8f, -0.5f, -0.4f},
        {kKXPixelFloat, 0.8f, 0.0f, 0.0f},       {kKXPixelU8, 200.0f, 0.0f, 0.0f},
        {kKXPixelU8, 200.0f, 1.0f, 200.0f},      {kKXPixelU8, 200.0f, 2.0f, 144.0f},
        {kKXPixelU8, 200.0f, -1.0f, 57.0f},      {kKXPixelU8, 200.0f, kNaN, 0.0f},
        {kKXPixelU16, 40000.0f, 2.0f, 14464.0f}, {kKXPixelU16, 600.0f, 0.25f, 150.0f},
    };
    for (const Case& k : cases) {
        auto texture = Image(3, 3, 4, k.type, [&](int, int, int) { return k.texel; });
        // The left pixel has coverage 1 and serves as the control: it must return the texel
        // unchanged whatever the coverage beside it.
        auto uv = FloatUV(2, 1, [&](int x, int, float* p) {
            p[0] = p[1] = 0.5f;
            p[2] = x ? k.coverage : 1.0f;
        });
        KXImage dst(2, 1, 4, k.type, 0);
        KXUVMap(&dst, uv.get(), texture.get(), 1);
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(GetComponent(dst, 1, 0, c), k.expect, 1e-6f) << "type " << k.type << " cov " << k.coverage;
            EXPECT_EQ(GetComponent(dst, 0, 0, c), k.texel);
        }
    }
    auto texture = Image(3, 3, 4, kKXPixelFloat, [](int, int, int) { return 0.8f; });
    // A NaN result equals nothing, not even itself, so this case cannot sit in the table above and
    // is tested with isnan.
    auto uv = FloatUV(1, 1, [](int, int, float* p) { p[2] = kNaN; });
    KXImage dst(1, 1, 4, kKXPixelFloat, 0);
    KXUVMap(&dst, uv.get(), texture.get(), 1);
    EXPECT_TRUE(std::isnan(GetComponent(dst, 0, 0, 0)));
}

// KXUVMap derives the level of detail itself, so the slice function is called directly to feed it
// chosen values. Each level is constant, which makes the result depend on the level alone and not
// on the position.
TEST(UVMap, MipLevelsOfTheLevelOfDetail)
{
    // Three constant levels; the level of detail picks and blends them.
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        const float values[3] = {10.0f, 51.0f, 200.0f};
        // Keeps the level images alive for the mip-map, which is declared later and so destroyed
        // first. The middle level has the other row order.
        std::vector<ImagePtr> owned;
        KXImage* levels[3];
        for (int k = 0; k < 3; ++k) {
            owned.push_back(Image(
                8 >> k, 8 >> k, 4, type, [&](int, int, int) { return values[k]; }, k & 1));
            levels[k] = owned.back().get();
        }
        KXMipMap mip(levels, 3);
        // A fraction blends the two levels around it: 0.5 gives (10 + 51) / 2 = 30.5, and 1.25
        // gives 0.75 * 51 + 0.25 * 200 = 88.25. Negative values and NaN read level 0, values past
        // the last level read the last.
        struct Case {
            float lod, expect;
        } cases[] = {{0.0f, 10.0f},  {-3.0f, 10.0f}, {kNaN, 10.0f}, {2.0f, 200.0f},
                     {9.0f, 200.0f}, {kInf, 200.0f}, {0.5f, 30.5f}, {1.25f, 88.25f}};
        auto uv = FloatUV(3, 2, [](int x, int y, float* p) {
            p[0] = 0.3f * (float)x;
            p[1] = 0.9f * (float)y;
        });
        for (const Case& k : cases) {
            auto lod = Image(3, 2, 1, kKXPixelFloat, [&](int, int, int) { return k.lod; });
            KXImage dst(3, 2, 4, type, 0);
            UVMapArgs args{&dst, uv.get(), levels[0], &mip, lod.get()};
            UVMapSlice(0, true, 0, 1, &args);
            // Integer destinations round the blend once: 30.5 gives 31, 88.25 gives 88.
            const float expect = type == kKXPixelFloat ? k.expect : std::floor(k.expect + 0.5f);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x) EXPECT_EQ(GetComponent(dst, x, y, 0), expect) << type << " " << k.lod;
        }
    }
}

TEST(UVMap, PositionsOutsideTheUnitSquare)
{
    // Below 0 and NaN read the first column, +infinity and beyond 1 the last, with and without
    // the mip-map.
    for (int mode : {1, 2}) {
        // The inner columns are 0, so any weight that falls on them lowers the result. The rows
        // are all alike, so the odd v values must not matter.
        auto texture = Image(6, 4, 4, kKXPixelFloat, [](int x, int, int) {
            return x == 0 ? 1.0f : x == 5 ? 2.0f : 0.0f;
        });
        const float us[] = {-0.5f, kNaN, -kInf, kInf, 3.0f};
        const float expect[] = {1.0f, 1.0f, 1.0f, 2.0f, 2.0f};
        auto uv = FloatUV(5, 3, [&](int x, int y, float* p) {
            p[0] = us[x];
            p[1] = y == 0 ? -kInf : y == 1 ? kNaN : 0.5f;
        });
        KXImage dst(5, 3, 4, kKXPixelFloat, 0);
        KXUVMap(&dst, uv.get(), texture.get(), mode);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const float got = GetComponent(dst, x, y, 0);
                // Infinite and NaN positions also enter the distances behind the level of detail,
                // so with the mip-map the level is not predicted here. The result must still be
                // finite.
                if (mode == 1)
                    EXPECT_EQ(got, expect[x]) << x << "," << y;
                else
                    EXPECT_TRUE(std::isfinite(got)) << x << "," << y;
            }
    }
}

// With a size of 1 the position is scaled by 0 and there is no second pixel to blend with, so both
// ends of the interpolation must be the same pixel.
TEST(UVMap, TexturesOfOnePixelAcross)
{
    // A 1-pixel axis reads its single column or row, with and without the mip-map.
    struct Case {
        int w, h;
    } cases[] = {{1, 1}, {1, 7}, {7, 1}};
    for (const Case& k : cases)
        for (int type : {kKXPixelU8, kKXPixelFloat})
            for (int mode : {1, 2, 0}) {
                const float base = type == kKXPixelU8 ? 77.0f : 0.25f;
                auto texture = Image(k.w, k.h, 4, type, [&](int, int, int) { return base; });
                auto uv = FloatUV(9, 9, [](int x, int y, float* p) {
                    // u runs from -0.2 to 1.3, and the middle row has v = NaN, so the positions
                    // outside the square are tried on these sizes too.
                    p[0] = (float)x / 8.0f * 1.5f - 0.2f;
                    p[1] = y == 4 ? kNaN : (float)y / 8.0f;
                });
                KXImage dst(9, 9, 4, type, 0);
                KXUVMap(&dst, uv.get(), texture.get(), mode);
                for (int y = 0; y < 9; ++y)
                    for (int x = 0; x < 9; ++x)
                        ASSERT_NEAR(GetComponent(dst, x, y, 1), base, type == kKXPixelU8 ? 0.0f : 1e-6f)
                            << k.w << "x" << k.h << " mode " << mode;
            }
    // A gradient 1 pixel wide: the row is found, the column is the only one.
    auto column = Image(1, 5, 4, kKXPixelU8, [](int, int y, int) { return (float)(40 * y); });
    auto uv = FloatUV(3, 1, [](int x, int, float* p) {
        p[0] = 0.3f * (float)x;
        p[1] = 0.5f;
    });
    KXImage dst(3, 1, 4, kKXPixelU8, 0);
    KXUVMap(&dst, uv.get(), column.get(), 1);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(GetComponent(dst, x, 0, 0), 80.0f);
}

// Bad input must throw kKXErrInput and print the message before the destination is touched. Each
// table row departs from an acceptable set of images in one property.
TEST(UVMap, RefusedImagesLeaveTheDestinationAlone)
{
    auto good = [](int type, int w = 6, int h = 5, int ch = 4) {
        return Image(w, h, ch, type, [](int, int, int) { return 3.0f; });
    };
    struct Case {
        const char* what;
        int dstType, dstCh, uvW, uvH, uvCh, texType, texW, texCh;
    } cases[] = {
        {"texture of another type", kKXPixelU8, 4, 6, 5, 4, kKXPixelU16, 4, 4},
        {"uv of another width", kKXPixelU8, 4, 7, 5, 4, kKXPixelU8, 4, 4},
        {"uv of another height", kKXPixelU8, 4, 6, 4, 4, kKXPixelU8, 4, 4},
        {"3-channel uv", kKXPixelU8, 4, 6, 5, 3, kKXPixelU8, 4, 4},
        {"3-channel destination", kKXPixelFloat, 3, 6, 5, 4, kKXPixelFloat, 4, 4},
        {"3-channel texture", kKXPixelFloat, 4, 6, 5, 4, kKXPixelFloat, 4, 3},
        {"texture without pixels", kKXPixelU8, 4, 6, 5, 4, kKXPixelU8, 0, 4},
    };
    for (const Case& k : cases)
        for (int mode : {1, 2}) {
            auto dst = good(k.dstType, 6, 5, k.dstCh);
            auto uv = good(kKXPixelFloat, k.uvW, k.uvH, k.uvCh);
            auto texture = good(k.texType, k.texW, 4, k.texCh);
            // Copied before the call, since a destination cleared ahead of the checks would
            // otherwise go unnoticed.
            const auto before = ImageBytes(*dst);
            StderrCapture err;
            // Not an error the call is expected to throw, so a call that returns normally fails
            // the comparison below.
            int code = -1;
            try {
                KXUVMap(dst.get(), uv.get(), texture.get(), mode);
            } catch (KXErr e) {
                code = e;
            }
            EXPECT_EQ(code, kKXErrInput) << k.what;
            EXPECT_EQ(err.Text(), kMessage) << k.what;
            EXPECT_TRUE(ImageBytes(*dst) == before) << k.what;
        }
    // A uv image of another pixel type than 8-bit, 16-bit or float passes and writes nothing.
    for (int mode : {1, 0}) {
        // The destination starts at 3 and must end at 0: once the checks have passed it is
        // cleared, though no sample is written afterwards.
        auto dst = good(kKXPixelU8);
        auto uv = Image(6, 5, 4, kKXPixelS8, [](int, int, int) { return 1.0f; });
        auto texture = good(kKXPixelU8, 4, 4);
        KXUVMap(dst.get(), uv.get(), texture.get(), mode);
        for (uint8_t b : ImageBytes(*dst)) ASSERT_EQ(b, 0);
    }
}

// A failed allocation must surface as kKXErrMemory with nothing leaked, whichever allocation it
// is.
TEST(UVMap, MemoryFailures)
{
    auto texture = Image(24, 20, 4, kKXPixelU16, [](int, int, int) { return 0.0f; });
    FillNoise(*texture, 3);
    auto uv = Scaled(12, 10, 24, 20, 2.0f);
    KXImage dst(12, 10, 4, kKXPixelU16, 0);
    long total = 0;
    {
        // A first run without failures counts the allocations, so that the next block can aim at
        // the last one. Both runs must use the same images and mode for the count to hold.
        CountingMemHooks hooks;
        KXUVMap(&dst, uv.get(), texture.get(), 0);
        total = hooks.Allocations();
    }
    // The last allocation is the level-of-detail image's pixels: its failure is kept in the image
    // and thrown by the entry, the mip-map freed and the destination left cleared.
    FillImage(dst, [](int, int, int) { return 9.0f; });
    {
        // The index counts from 0, so total - 1 is the last allocation.
        CountingMemHooks hooks(total - 1);
        int code = -1;
        try {
            KXUVMap(&dst, uv.get(), texture.get(), 0);
        } catch (KXErr e) {
            code = e;
        }
        EXPECT_EQ(code, kKXErrMemory);
        EXPECT_EQ(hooks.Failures(), 1);
        EXPECT_EQ(hooks.Outstanding(), 0);
    }
    // The destination held 9 before the call, so zeros prove that it was cleared and not just left
    // as it was.
    for (uint8_t b : ImageBytes(dst)) ASSERT_EQ(b, 0);
    // Repeats the call with the failure placed at the other allocations as well, for both biases.
    for (int mode : {0, 2}) ForEachAllocationFailure([&] { KXUVMap(&dst, uv.get(), texture.get(), mode); });
}

// Runs the 18 combinations of texture type, uv type and mode, as the loops differ by these. The
// result must not depend on how the rows are divided among CPUs.
TEST(UVMap, EveryLoopGivesTheSameBytesWithOneAndEightCPUs)
{
    const int W = 40, H = 130;
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        auto texture = Image(33, 29, 4, type, [](int, int, int) { return 0.0f; });
        FillNoise(*texture, 17);
        for (int uvType : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
            const float full = uvType == kKXPixelU8 ? 255.0f : uvType == kKXPixelU16 ? 65535.0f : 1.0f;
            auto uv = Image(
                W, H, 4, uvType,
                [&](int x, int y, int c) {
                    // The positions follow arcs of growing radius about the centre. In a float uv
                    // image they leave the unit square near the bottom: at x = 0, y = 129 the
                    // radius is 0.816 and v is about 1.28.
                    const float a = 0.01f * (float)(x + y), r = 0.3f + 0.004f * (float)y;
                    const float u = 0.5f + r * std::cos(a), v = 0.5f + r * std::sin(a);
                    // Mixes the three cases of coverage, skipped at 0, scaled at 0.5 and taken
                    // whole at 1, within the same rows.
                    const float cov = (x * 7 + y) % 13 == 0 ? 0.0f : (x + 3 * y) % 5 == 0 ? 0.5f : 1.0f;
                    return full * (c == 0 ? u : c == 1 ? v : c == 2 ? 0.0f : cov);
                },
                uvType == kKXPixelU16);
            for (int mode : {1, 2}) {
                ExpectSameWith1And8CPUs([&] {
                    // Created inside the callback, so each run starts from its own image and
                    // cannot pass on pixels left by the one before.
                    KXImage dst(W, H, 4, type, 0);
                    KXUVMap(&dst, uv.get(), texture.get(), mode);
                    return ImageBytes(dst);
                });
            }
        }
    }
}

}  // namespace uvmap_test
