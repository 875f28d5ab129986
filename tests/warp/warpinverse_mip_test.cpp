/*
 * Checks the warp that reads a pyramid of ever smaller source levels, from its parts up to the
 * full call. Hand-made levels and a uniform level of detail go straight to the row kernels, then
 * WarpInverseLevelOfDetail is checked on its own, and KXWarpInverse is run with the values 0, 2
 * and 3 of its filter argument. Expected values come from arithmetic, from the plain path (filter
 * argument 1) or from a reference pyramid. The last tests cover failed allocations, which must
 * leave the field's bytes as they were, and equal output for 1 and 8 CPUs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/warp/kxmipmap.h"
#include "imagelib/warp/kxwarpinverse.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace warpinverse_mip_test
{

namespace {

std::unique_ptr<KXImage> Constant(int w, int h, int ch, int type, float v, int bottomUp = 0)
{
    auto img = std::make_unique<KXImage>(w, h, ch, type, bottomUp);
    FillImage(*img, [&](int, int, int) { return v; });
    return img;
}

// Runs the row kernels over every row with a hand-made pyramid and a uniform level of detail.
void RunKernels(KXImage* dst, KXMipMap* mip, const KXImage* field, float level)
{
    // The args hold a raw pointer to this image, so it has to live until the slice returns. It
    // gives one level per destination pixel.
    auto lod = Constant(dst->width, dst->height, 1, kKXPixelFloat, level);
    WarpInverseArgs args;
    args.destination = dst;
    args.source = mip->levels[0];
    args.mipMap = mip;
    args.levelOfDetail = lod.get();
    args.field = field;
    args.edgeClamp = 1;
    args.matte = nullptr;
    // The row range includes its last row, hence height - 1. Trouble is read from args.error
    // afterwards.
    WarpInverseSlice(0, true, 0, dst->height - 1, &args);
    EXPECT_EQ(args.error.load(), 0);
}

}  // namespace

TEST(WarpInverseMip, KernelsBlendTheLevelsOfDetail)
{
    // Four constant levels 16, 8, 4 and 2 pixels wide holding 100, 400, 1000 and 2000.
    struct Case {
        // The whole part of the level picks a constant and the fraction blends it with the next:
        // 2.25 gives 0.75 * 1000 + 0.25 * 2000 = 1250, and 0.5 gives (100 + 400) / 2 = 250. Levels
        // below 0 or past 3 are held at the ends, so -1 gives 100 and 7 gives 2000.
        float level, expect;
    } cases[] = {{2.25f, 1250.0f}, {1.5f, 700.0f}, {3.0f, 2000.0f}, {7.0f, 2000.0f}, {0.5f, 250.0f}, {-1.0f, 100.0f}};
    for (int type : {kKXPixelU16, kKXPixelFloat})
        for (int ch : {1, 3, 4}) {
            std::vector<std::unique_ptr<KXImage>> owned;
            const float values[] = {100.0f, 400.0f, 1000.0f, 2000.0f};
            KXImage* levels[4];
            for (int k = 0; k < 4; ++k) {
                // Row order alternates from level to level, since a kernel must not assume that of
                // level 0 for the others.
                owned.push_back(Constant(16 >> k, 16 >> k, ch, type, values[k], k & 1));
                levels[k] = owned.back().get();
            }
            KXMipMap mip(levels, 4);
            // On constant levels a shift changes no value, so only the blend shows. At x = 15 the
            // target 15.3 is past the last column, and the edgeClamp set by RunKernels keeps it
            // from fading.
            auto field = Constant(16, 16, 2, kKXPixelFloat, 0.3f);
            for (const Case& c : cases) {
                KXImage dst(16, 16, ch, type, 0);
                RunKernels(&dst, &mip, field.get(), c.level);
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x)
                        for (int k = 0; k < ch; ++k)
                            // 16-bit results are exact; the four-weight float form may be off in the last bit.
                            ASSERT_NEAR(GetComponent(dst, x, y, k), c.expect, type == kKXPixelU16 ? 0.0f : 1e-3f)
                                << "type " << type << " channels " << ch << " level " << c.level;
            }
        }
}

TEST(WarpInverseMip, LevelZeroMatchesThePlainPath)
{
    KXImage src(12, 9, 4, kKXPixelFloat, 1);
    FillNoise(src, 21);
    KXImage half(6, 4, 4, kKXPixelFloat, 0);
    FillNoise(half, 22);
    KXImage* levels[2] = {&src, &half};
    KXMipMap mip(levels, 2);
    KXImage field(12, 9, 2, kKXPixelFloat, 0);
    FillImage(field, [](int x, int y, int c) { return std::sin((float)(x * 3 + y + c)) * 2.0f; });
    KXImage viaMip(12, 9, 4, kKXPixelFloat, 0);
    RunKernels(&viaMip, &mip, &field, 0.0f);
    KXImage plain(12, 9, 4, kKXPixelFloat, 0);
    // Amount 1 with a field as wide as the source makes the scale 11 / 11 = 1, so this call and
    // the kernels, which get the field unscaled, use the same vectors.
    ASSERT_EQ(KXWarpInverse(&plain, &src, &field, 1.0f, 1, nullptr, 1), 1);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            for (int c = 0; c < 4; ++c) ASSERT_NEAR(GetComponent(viaMip, x, y, c), GetComponent(plain, x, y, c), 1e-5);
}

TEST(WarpInverseMip, LevelOfDetailFromTheStretch)
{
    struct Case {
        const char* what;
        float scale;  // field = (scale - 1) times the position: every distance times scale
        float shift;  // plus a uniform translation
        float bias;
        int maxLevel;
        float interior, corner;
    } cases[] = {
        {"zero field", 1.0f, 0.0f, 0.0f, 5, 0.0f, 0.0f},
        {"zero field, bias", 1.0f, 0.0f, 0.5f, 5, 0.5f, 0.5f},
        {"translation", 1.0f, 3.5f, 0.0f, 5, 0.0f, 0.0f},
        {"translation, bias", 1.0f, -2.0f, 0.5f, 5, 0.5f, 0.5f},
        {"stretch 4", 4.0f, 0.0f, 0.0f, 5, 2.0f, 2.0f},
        {"stretch 4, bias", 4.0f, 0.0f, 0.5f, 5, 2.5f, 2.5f},
        {"stretch 4, clamped", 4.0f, 0.0f, 0.0f, 1, 1.0f, 1.0f},
        {"stretch 1.005", 1.005f, 0.0f, 0.0f, 5, 0.0f, 0.0f},
        {"stretch 1.01", 1.01f, 0.0f, 0.0f, 5, 0.014355f, 0.014355f},
        {"compressed to a point", 0.0f, 0.0f, 0.0f, 5, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        KXImage field(10, 8, 2, kKXPixelFloat, 1);
        // Pixel x points to x + (scale - 1) * x + shift = scale * x + shift, so neighbours land
        // scale apart and the shift drops out. The level is log2 of that distance plus the bias,
        // capped at maxLevel: log2(4) + 0.5 = 2.5. Stretch 1.005 has to give 0 although its log2
        // is about 0.007, while 1.01 gives 0.014355.
        FillImage(field, [&](int x, int y, int k) { return (c.scale - 1.0f) * (float)(k == 0 ? x : y) + c.shift; });
        KXImage lod(10, 8, 1, kKXPixelFloat, 0);
        WarpInverseLevelOfDetail(&lod, &field, c.bias, c.maxLevel);
        EXPECT_NEAR(GetComponent(lod, 4, 3, 0), c.interior, 2e-5) << c.what;
        // Edge pixels lack a neighbour on one side but must get the level of the interior.
        EXPECT_NEAR(GetComponent(lod, 0, 0, 0), c.corner, 2e-5) << c.what;
        EXPECT_NEAR(GetComponent(lod, 9, 5, 0), c.corner, 2e-5) << c.what;
    }
    // A field of NaN gives full resolution, never a NaN level.
    KXImage field(4, 4, 2, kKXPixelFloat, 0);
    FillImage(field, [](int, int, int) { return NAN; });
    KXImage lod(4, 4, 1, kKXPixelFloat, 0);
    WarpInverseLevelOfDetail(&lod, &field, 0.5f, 3);
    // The bias of 0.5 must not come through either, and a NaN would fail this comparison because
    // it equals nothing.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(GetComponent(lod, x, y, 0), 0.0f);
}

TEST(WarpInverseMip, ZeroFieldSamplesLevelZeroOrBlendsWithLevelOne)
{
    KXImage src(13, 10, 1, kKXPixelFloat, 0);
    FillNoise(src, 31);
    KXMipMap reference(&src, 1, true, false);
    ASSERT_GE(reference.levelCount, 2);
    const KXImage* l1 = reference.levels[1];
    // Mode 2 gives level 0 for a zero field; modes 3 and 0 give level 0.5.
    for (int mode : {2, 3, 0}) {
        KXImage dst(13, 10, 1, kKXPixelFloat, 1);
        auto field = Constant(7, 5, 2, kKXPixelFloat, 0.0f);
        ASSERT_EQ(KXWarpInverse(&dst, &src, field.get(), 1.0f, 1, nullptr, mode), 1);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 13; ++x) {
                float expect = GetComponent(src, x, y, 0);
                if (mode != 2) {
                    // Level 0.5: the even blend of level 0 and level 1 at the same place.
                    const float lx = (float)x / 12.0f * (float)(l1->width - 1);
                    const float ly = (float)y / 9.0f * (float)(l1->height - 1);
                    int ix = (int)lx, iy = (int)ly;
                    // At x = 12, lx is exactly the last column and ix + 1 would be past the end;
                    // stepping back one makes tx = 1, which reads that column in full.
                    if (ix >= l1->width - 1) ix = l1->width - 2;
                    if (iy >= l1->height - 1) iy = l1->height - 2;
                    const float tx = lx - (float)ix, ty = ly - (float)iy;
                    auto p = [&](int i, int j) { return GetComponent(*l1, i, j, 0); };
                    const float top = p(ix, iy) + (p(ix + 1, iy) - p(ix, iy)) * tx;
                    const float bottom = p(ix, iy + 1) + (p(ix + 1, iy + 1) - p(ix, iy + 1)) * tx;
                    expect = 0.5f * (expect + top + (bottom - top) * ty);
                }
                ASSERT_NEAR(GetComponent(dst, x, y, 0), expect, 1e-5) << "mode " << mode << " at " << x << "," << y;
            }
    }
    // Integer pixels come back exactly at level 0.
    for (int type : {kKXPixelU8, kKXPixelU16}) {
        KXImage s(9, 8, 4, type, 1);
        FillNoise(s, 5);
        KXImage d(9, 8, 4, type, 0);
        auto field = Constant(9, 8, 2, kKXPixelFloat, 0.0f);
        ASSERT_EQ(KXWarpInverse(&d, &s, field.get(), 1.0f, 0, nullptr, 2), 1);
        // Equal although s is bottom-up and d is not, so ImageBytes has to give rows in image
        // order.
        EXPECT_TRUE(ImageBytes(d) == ImageBytes(s)) << "type " << type;
    }
}

TEST(WarpInverseMip, FailuresLeakNothingAndRestoreTheField)
{
    KXImage src(24, 20, 3, kKXPixelU8, 0);
    FillNoise(src, 2);
    KXImage dst(24, 20, 3, kKXPixelU8, 0);
    KXImage field(24, 20, 2, kKXPixelFloat, 0);
    FillImage(field, [](int x, int y, int c) { return 0.25f * (float)(c ? y : x) - 2.0f; });
    auto before = ImageBytes(field);
    int runs = ForEachAllocationFailure([&] {
        KXWarpInverse(&dst, &src, &field, 1.0f, 1, nullptr, 3);
        ASSERT_TRUE(ImageBytes(field) == before);
    });
    EXPECT_GT(runs, 2);
    int code = -1;
    {
        CountingMemHooks hooks(0);
        try {
            KXWarpInverse(&dst, &src, &field, 1.0f, 1, nullptr, 2);
        } catch (KXErr e) {
            code = e;
        }
    }
    EXPECT_EQ(code, kKXErrMemory);
    EXPECT_TRUE(ImageBytes(field) == before);
}

TEST(WarpInverseMip, SameWith1And8CPUs)
{
    ExpectSameWith1And8CPUs([] {
        KXImage src(40, 130, 2, kKXPixelU16, 0);
        FillNoise(src, 17);
        KXImage field(40, 130, 2, kKXPixelFloat, 1);
        // The factor x % 7 drops from 6 to 0 at every seventh column, so the vectors jump and the
        // level of detail varies within a row.
        FillImage(field, [](int x, int y, int c) { return std::cos(0.2f * (float)(x * (c + 1) + y)) * (float)(x % 7); });
        KXImage dst(40, 130, 2, kKXPixelU16, 0);
        KXImage matte(40, 130, 1, kKXPixelU8, 0);
        EXPECT_EQ(KXWarpInverse(&dst, &src, &field, 1.0f, 0, &matte, 3), 1);
        auto out = ImageBytes(dst);
        auto m = ImageBytes(matte);
        out.insert(out.end(), m.begin(), m.end());
        return out;
    });
}

}  // namespace warpinverse_mip_test
