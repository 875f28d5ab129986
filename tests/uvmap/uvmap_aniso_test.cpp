/*
 * Checks a texture lookup driven by a float uv image, first stage by stage and then as a whole.
 * Coordinates are scaled to texture pixels, jumps between neighbours are marked in an 8-bit tear
 * mask, a level of detail is worked out per pixel when a mip-map is used, and row bands then write
 * the destination from normalised coordinates. Slices runs the bands alone on hand-made inputs,
 * while Call runs the complete lookup. The lookup rewrites its uv image in place, so a repeated
 * run needs fresh coordinates. The last tests cover refused images, failed allocations, non-finite
 * values and equal output on one and eight CPUs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/filter/kxblur.h"
#include "imagelib/uvmap/kxuvmap_aniso.h"
#include "imagelib/warp/kxmipmap.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"
#include "tests/uvmap/uvmap_images.h"

namespace uvmap_aniso_test
{

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// FloatUV callbacks fill p[0] with u, p[1] with v and p[2] with alpha, but alpha reads back from
// the image as channel 3, not 2.
float U(const KXImage& uv, int x, int y) { return GetComponent(uv, x, y, 0); }

// A pixel of 255 marks a tear and 0 marks ordinary texture, the same codes the tear detection
// writes.
ImagePtr Mask(int w, int h, const std::function<bool(int x, int y)>& tear)
{
    return Image(w, h, 1, kKXPixelU8, [&](int x, int y, int) { return tear(x, y) ? 255.0f : 0.0f; });
}

UVMapAnisoParams Params(float tilesU = 1.0f, float tilesV = 1.0f)
{
    // The values are given by position, so a change in the field order of UVMapAnisoParams would
    // silently move them to other settings.
    return UVMapAnisoParams{tilesU, tilesV, 0.0f, 0.0f, 0, 0, 0, 0, 0.0f};
}

// Runs the row bands on every row of `dst` with a prepared uv image and mask.
void Slices(KXImage* dst, const KXImage* mask, const KXImage* uv, const KXImage* texture, const KXMipMap* mip = nullptr,
            const KXImage* lod = nullptr, UVMapAnisoParams params = Params())
{
    // The destination is not cleared here: pixels the bands skip keep what the caller put there.
    // The uv image must hold normalised coordinates, where 1 is the last texel, not texture
    // pixels.
    UVMapAnisoArgs args{dst, mask, uv, texture, mip, lod, &params};
    // The last row is inclusive, hence height - 1.
    UVMapAnisoSlice(0, true, 0, dst->height - 1, &args);
}

// Every argument of the lookup, with neutral settings to start from.
struct Call {
    // Measured in texture sizes. Coordinates between 0 and 1 cannot differ by 10, so by default
    // nothing becomes a tear.
    float tearThreshold = 10.0f;
    unsigned char diagnosticView = 0;
    float offsetU = 0.0f, offsetV = 0.0f;
    unsigned char flipU = 0, flipV = 0;
    float tilesU = 1.0f, tilesV = 1.0f;
    unsigned char mirrorU = 0, mirrorV = 0;
    unsigned char useMipMap = 0;
    // The level bias is 3 blur - 2, so 2/3 is the neutral setting with a bias of 0.
    float blur = 2.0f / 3.0f;
    // With null the lookup still finds tears, without handing the mask to the caller.
    KXImage* tearMask = nullptr;
    // Changes both dst and uv. Images that do not fit together make it throw a KXErr, which is
    // left to the caller to catch.
    void Run(KXImage* dst, KXImage* uv, KXImage* texture) const
    {
        KXUVMapAniso(dst, uv, texture, tearThreshold, diagnosticView, 0, offsetU, offsetV, flipU, flipV, tilesU, tilesV,
                     mirrorU, mirrorV, useMipMap, blur, tearMask);
    }
};

}  // namespace

TEST(UVMapGradient, NeighboursWithAlphaDecide)
{
    // With u values 0.2, 0.3 and 0.5 the middle pixel gets (0.5 - 0.2) / 2 = 0.15 when both
    // neighbours count, 0.3 - 0.2 = 0.1 from the left alone, 0.5 - 0.3 = 0.2 from the right alone,
    // and 0 from neither. The pixel's own alpha plays no part.
    struct Case {
        const char* what;
        float leftAlpha, rightAlpha, ownAlpha, expect;
    } cases[] = {
        {"both", 1.0f, 1.0f, 1.0f, 0.15f},        {"right alpha 0", 1.0f, 0.0f, 1.0f, 0.1f},
        {"left alpha 0", 0.0f, 1.0f, 1.0f, 0.2f}, {"neither", 0.0f, 0.0f, 1.0f, 0.0f},
        {"own alpha 0", 1.0f, 1.0f, 0.0f, 0.15f}, {"NaN alpha counts", kNaN, kNaN, 1.0f, 0.15f},
    };
    for (const Case& k : cases) {
        const float us[3] = {0.2f, 0.3f, 0.5f}, alphas[3] = {k.leftAlpha, k.ownAlpha, k.rightAlpha};
        // The same numbers across a row and down a column.
        auto row = FloatUV(3, 1, [&](int x, int, float* p) {
            p[0] = us[x];
            p[2] = alphas[x];
        });
        auto column = FloatUV(
            1, 3,
            [&](int, int y, float* p) {
                p[0] = us[y];
                p[2] = alphas[y];
            },
            1);
        // Starting from -1 shows that a gradient of 0 is really stored and not just left over.
        float dx = -1.0f, dy = -1.0f;
        // The last two arguments are the last column and last row, not the width and height: 2 and
        // 0 for a 3 x 1 image.
        UVMapGradient(&dx, &dy, 0, row.get(), 1, 0, 2, 0);
        EXPECT_NEAR(dx, k.expect, 1e-6f) << k.what;
        EXPECT_EQ(dy, 0.0f) << k.what;
        UVMapGradient(&dx, &dy, 0, column.get(), 0, 1, 0, 2);
        EXPECT_EQ(dx, 0.0f) << k.what;
        EXPECT_NEAR(dy, k.expect, 1e-6f) << k.what;
    }
    // In the first column only the right neighbour can count; channel 1 is v.
    auto uv = FloatUV(3, 2, [](int x, int y, float* p) { p[1] = 0.25f * (float)(x * x + y); });
    float dx, dy;
    // At (0, 0) both axes fall back to a one-sided difference: 0.25 (1 - 0) to the right and the
    // same downwards. The quadratic x term would give another number if column 2 were used.
    UVMapGradient(&dx, &dy, 1, uv.get(), 0, 0, 2, 1);
    EXPECT_EQ(dx, 0.25f);
    EXPECT_EQ(dy, 0.25f);
    // Integer images give differences of their codes.
    auto codes = Image(3, 1, 4, kKXPixelU8, [](int x, int, int c) { return c == 3 ? 255.0f : (float)(x * x * 10); });
    UVMapGradient<uint8_t>(&dx, &dy, 0, codes.get(), 1, 0, 2, 0);
    // The codes are 0, 10 and 40, so the central difference is (40 - 0) / 2 = 20, with no scaling
    // to the range 0 to 1.
    EXPECT_EQ(dx, 20.0f);
}

TEST(UVMapAniso, PreparationOfTheCoordinates)
{
    // u = 1.5, -0.5 at alpha 1, and 0.7 at alphas 0 and 0.25, over a 256-wide texture, 2 repeats.
    const float us[4] = {1.5f, -0.5f, 0.7f, 0.7f}, alphas[4] = {1.0f, 1.0f, 0.0f, 0.25f};
    auto fresh = [&] {
        return FloatUV(4, 1, [&](int x, int, float* p) {
            p[0] = us[x];
            p[1] = 0.5f;
            p[2] = alphas[x];
        });
    };
    auto texture = Image(256, 8, 4, kKXPixelFloat, [](int, int, int) { return 0.5f; });
    auto uv = fresh();
    UVMapToPixels(uv.get(), texture.get());
    // Coordinates above 1 are held at the last texel, so 1.5 gives 255 and not 382.5. Negative
    // ones are not held: -0.5 * 255 = -127.5.
    EXPECT_EQ(U(*uv, 0, 0), 255.0f);
    EXPECT_EQ(U(*uv, 1, 0), -127.5f);
    // A pixel with alpha 0 is skipped and keeps its normalised value, while a small alpha such as
    // 0.25 is enough to be converted.
    EXPECT_EQ(U(*uv, 2, 0), 0.7f);
    EXPECT_EQ(U(*uv, 3, 0), 0.7f * 255.0f);
    EXPECT_EQ(GetComponent(*uv, 0, 0, 1), 3.5f);
    UVMapScale(uv.get(), 2.0f, 1.0f);
    // The repeats are applied after the clamp, so 255 may grow to 510, past the texture's width.
    EXPECT_EQ(U(*uv, 0, 0), 510.0f);
    EXPECT_EQ(U(*uv, 1, 0), -255.0f);
    EXPECT_EQ(U(*uv, 2, 0), 0.7f);
    // Only alpha 0.5 and above can be a tear: threshold 0 marks every such pixel.
    KXImage dst(4, 1, 4, kKXPixelFloat, 0);
    // The mask starts full of 255, so the zeros expected below prove that the pass also clears
    // pixels that are not tears.
    auto mask = Mask(4, 1, [](int, int) { return true; });
    UVMapDetectTears(&dst, mask.get(), uv.get(), texture.get(), 0.0f);
    const float tears[4] = {255.0f, 255.0f, 0.0f, 0.0f};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(GetComponent(*mask, x, 0, 0), tears[x]) << x;
    // The whole lookup leaves the normalised, repeat-stretched coordinates.
    auto whole = fresh();
    Call call;
    call.tilesU = 2.0f;
    for (unsigned char mip : {0, 1}) {
        call.useMipMap = mip;
        auto uv2 = fresh();
        call.Run(&dst, uv2.get(), texture.get());
        // 1.5 is held at 1 and then stretched by 2 repeats, while -0.5 becomes -1. The comparison
        // allows for rounding on the way to texture pixels and back.
        EXPECT_FLOAT_EQ(U(*uv2, 0, 0), 2.0f);
        EXPECT_FLOAT_EQ(U(*uv2, 1, 0), -1.0f);
        // Pixels without alpha pass through the whole lookup with their coordinates unchanged.
        EXPECT_EQ(U(*uv2, 2, 0), 0.7f);
        EXPECT_EQ(GetComponent(*uv2, 2, 0, 3), 0.0f);
    }
    // The mip-map's border rule: renormalised with one repeat, else mirrored or periodic.
    EXPECT_EQ(UVMapAnisoEdgeMode(1.0f, 0), kKXEdgeRenormalise);
    EXPECT_EQ(UVMapAnisoEdgeMode(1.0f, 1), kKXEdgeRenormalise);
    EXPECT_EQ(UVMapAnisoEdgeMode(1.0001f, 0), kKXEdgeWrap);
    EXPECT_EQ(UVMapAnisoEdgeMode(1.0001f, 1), kKXEdgeMirror);
    // NaN is not greater than 1, so it counts as a single repeat and the mirror flag has no
    // effect.
    EXPECT_EQ(UVMapAnisoEdgeMode(kNaN, 1), kKXEdgeRenormalise);
}

TEST(UVMapAniso, TearsWhereTheCoordinatesJump)
{
    // u 0.2 up to column 4 and 0.8 from column 5, over a 101-wide texture: central differences
    // of 0.3 texture widths at columns 4 and 5.
    struct Case {
        float threshold;
        // An empty column 6 leaves column 5 with its left neighbour alone. Its difference then
        // doubles from 0.3 to 0.8 - 0.2 = 0.6 and passes the 0.35 threshold, while column 4 stays
        // at 0.3.
        bool column6Empty;
        std::vector<int> tears;
    } cases[] = {{0.25f, false, {4, 5}}, {0.35f, false, {}}, {0.35f, true, {5}}, {0.25f, true, {4, 5}}};
    auto texture = Image(101, 5, 4, kKXPixelU16, [](int, int, int) { return 1.0f; });
    for (const Case& k : cases)
        for (int dstType : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
            // The coordinates are rebuilt for each destination type because the conversion below
            // works in place. The expected mask does not depend on that type.
            auto uv = FloatUV(10, 1, [&](int x, int, float* p) {
                p[0] = x <= 4 ? 0.2f : 0.8f;
                p[1] = 0.5f;
                p[2] = (k.column6Empty && x == 6) ? 0.0f : 1.0f;
            });
            UVMapToPixels(uv.get(), texture.get());
            KXImage dst(10, 1, 4, dstType, 0);
            auto mask = Mask(10, 1, [](int, int) { return true; });
            UVMapDetectTears(&dst, mask.get(), uv.get(), texture.get(), k.threshold);
            for (int x = 0; x < 10; ++x) {
                const bool tear = std::find(k.tears.begin(), k.tears.end(), x) != k.tears.end();
                EXPECT_EQ(GetComponent(*mask, x, 0, 0), tear ? 255.0f : 0.0f) << k.threshold << " column " << x;
            }
        }
    // Another destination type writes nothing.
    auto uv = FloatUV(3, 1, [](int, int, float*) {});
    KXImage dst(3, 1, 4, kKXPixelS8, 0);
    // The mixed mask must come back as it went in, with 255 in column 1 and 0 beside it.
    auto mask = Mask(3, 1, [](int x, int) { return x == 1; });
    UVMapDetectTears(&dst, mask.get(), uv.get(), texture.get(), 0.0f);
    EXPECT_EQ(GetComponent(*mask, 0, 0, 0), 0.0f);
    EXPECT_EQ(GetComponent(*mask, 1, 0, 0), 255.0f);
}

TEST(UVMapAniso, LevelsOfDetail)
{
    auto texture = Image(64, 64, 4, kKXPixelFloat, [](int, int, int) { return 0.0f; });
    KXMipMap mip(texture.get(), 1, true, false);
    const float top = (float)(mip.levelCount - 1);
    // This pass reads coordinates in texture pixels, unlike Slices, which takes normalised ones.
    // The bias is handed over by address and has to live until the call returns.
    auto run = [&](const KXImage& uv, const KXImage& mask, float bias) {
        ImagePtr lod(new KXImage(uv.width, uv.height, 1, kKXPixelFloat, 0));
        UVMapAnisoLodArgs args{lod.get(), &mip, &uv, texture.get(), &mask, &bias};
        UVMapAnisoLod(0, true, 0, uv.height - 1, &args);
        return lod;
    };
    auto noTears = Mask(5, 5, [](int, int) { return false; });
    // Coordinates two texture pixels apart: level 1 plus the bias.
    auto spaced = FloatUV(5, 5, [](int x, int y, float* p) {
        // A step of 2 texture pixels per destination pixel gives log2(2) = 1 before the bias.
        p[0] = 2.0f * (float)x;
        p[1] = 2.0f * (float)y;
        p[2] = (x == 4 && y == 4) ? 0.0f : 1.0f;
    });
    struct Case {
        // The biased level is held between 0 and the top level. Just above 0 it snaps down: 1 -
        // 0.995 = 0.005 becomes 0, while 1 - 0.98 = 0.02 is kept.
        float bias, level;
    } cases[] = {{0.0f, 1.0f}, {-0.5f, 0.5f}, {1.0f, 2.0f}, {-0.995f, 0.0f}, {-0.98f, 0.02f}, {40.0f, top}};
    for (const Case& k : cases) {
        auto lod = run(*spaced, *noTears, k.bias);
        EXPECT_NEAR(GetComponent(*lod, 2, 2, 0), k.level, 1e-6f) << k.bias;
        // The corner has fewer neighbours but the same spacing, so it must reach the same level as
        // the centre.
        EXPECT_NEAR(GetComponent(*lod, 0, 0, 0), k.level, 1e-6f) << k.bias;
        EXPECT_EQ(GetComponent(*lod, 4, 4, 0), 0.0f) << "no alpha";
    }
    // Neighbours that are all tears: the distances of every neighbour with alpha.
    auto ring = Mask(5, 5, [](int x, int y) { return !(x == 2 && y == 2); });
    // The centre's eight neighbours are tears, yet their spacing of 2 pixels still gives level 1
    // and not the top level of an isolated pixel.
    EXPECT_NEAR(GetComponent(*run(*spaced, *ring, 0.0f), 2, 2, 0), 1.0f, 1e-6f);
    // Constant coordinates: level 0; an isolated pixel: the top level.
    auto constant = FloatUV(5, 5, [](int x, int y, float* p) {
        p[0] = p[1] = 7.0f;
        // Pixel (0, 0) has alpha but its three neighbours do not, while (3, 3) sits inside a 3 x 3
        // block with alpha. This separates having no neighbours from having neighbours at distance
        // 0.
        p[2] = (x == 0 && y == 0) || (x >= 2 && y >= 2) ? 1.0f : 0.0f;
    });
    auto lod = run(*constant, *noTears, 0.5f);
    // The bias of 0.5 is not added when the distance is 0; otherwise this would read 0.5.
    EXPECT_EQ(GetComponent(*lod, 3, 3, 0), 0.0f);
    EXPECT_EQ(GetComponent(*lod, 0, 0, 0), top);
}

TEST(UVMapAniso, TheBlurSetsTheBias)
{
    // A 17 x 17 uv image over a 33 x 33 texture steps exactly 2 texture pixels per pixel: level
    // 1 + 3 blur - 2. The lookup must match the bands run on the same coordinates with a mip-map
    // of renormalised edges and that level everywhere.
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        auto texture = Image(33, 33, 4, type, [](int, int, int) { return 0.0f; });
        FillNoise(*texture, 41);
        struct Case {
            // From 1 + 3 blur - 2: 0.5 gives 0.5, 1 gives 2, and 2/3 gives 1.
            float blur, level;
        } cases[] = {{0.5f, 0.5f}, {1.0f, 2.0f}, {2.0f / 3.0f, 1.0f}};
        for (const Case& k : cases) {
            auto uv = FloatUV(17, 17, [](int x, int y, float* p) {
                // Sixteenths times 32 are whole numbers, so the spacing of 2 texture pixels
                // carries no rounding error that could disturb the level.
                p[0] = (float)x / 16.0f;
                p[1] = (float)y / 16.0f;
            });
            KXImage dst(17, 17, 4, type, 0);
            Call call;
            call.useMipMap = 1;
            call.blur = k.blur;
            call.Run(&dst, uv.get(), texture.get());
            // The lookup builds its own mip-map with the border rule for one repeat, so the
            // reference must ask for renormalised edges on both axes.
            KXMipMap mip(texture.get(), 1, true, kKXEdgeRenormalise, kKXEdgeRenormalise);
            auto lod = Image(17, 17, 1, kKXPixelFloat, [&](int, int, int) { return k.level; });
            auto mask = Mask(17, 17, [](int, int) { return false; });
            KXImage expect(17, 17, 4, type, 0);
            KXImage::Clear(&expect);
            // The uv image can be used again because the lookup hands it back normalised, and with
            // one repeat those are the coordinates it started from.
            Slices(&expect, mask.get(), uv.get(), texture.get(), &mip, lod.get());
            EXPECT_TRUE(ImageBytes(dst) == ImageBytes(expect)) << "type " << type << " blur " << k.blur;
        }
    }
}

TEST(UVMapAniso, PixelsOffTheTearAreWeightedByAlpha)
{
    struct Case {
        int type;
        // Integer results are rounded to the nearest code: 255 * 0.5 = 127.5 is stored as 128.
        // With alpha 2 the product 400 is held at 255, and with alpha -1 the result is 0.
        float texel[4], alpha, expect[4];
    } cases[] = {
        {kKXPixelU8, {200, 100, 50, 255}, 0.5f, {100, 50, 25, 128}},
        {kKXPixelU16, {600, 600, 600, 600}, 0.25f, {150, 150, 150, 150}},
        {kKXPixelFloat, {0.8f, 0.8f, 0.8f, 0.8f}, 0.5f, {0.4f, 0.4f, 0.4f, 0.4f}},
        // Products beyond the depth are clamped, NaN gives 0.
        {kKXPixelU8, {200, 200, 200, 200}, 2.0f, {255, 255, 255, 255}},
        {kKXPixelU16, {600, 600, 600, 600}, -1.0f, {0, 0, 0, 0}},
        {kKXPixelU8, {200, 200, 200, 200}, kNaN, {0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        // The chosen texel is at (2, 1) and the rest are 9. The coordinates 1.0 and 0.5 over a 3 x
        // 3 texture land exactly on it, since 1.0 * 2 = 2 and 0.5 * 2 = 1, so no neighbour mixes
        // in.
        auto texture =
            Image(3, 3, 4, k.type, [&](int x, int y, int c) { return x == 2 && y == 1 ? k.texel[c] : 9.0f; });
        auto uv = FloatUV(2, 1, [&](int x, int, float* p) {
            p[0] = 1.0f;
            p[1] = 0.5f;
            p[2] = x == 0 ? k.alpha : 0.0f;
        });
        // The 7 is neither the texel nor the filler 9, so a write to the pixel with alpha 0 would
        // be noticed.
        auto dst = Image(2, 1, 4, k.type, [](int, int, int) { return 7.0f; });
        auto mask = Mask(2, 1, [](int, int) { return false; });
        Slices(dst.get(), mask.get(), uv.get(), texture.get());
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(GetComponent(*dst, 0, 0, c), k.expect[c], 1e-6f) << "type " << k.type << " alpha " << k.alpha;
            EXPECT_EQ(GetComponent(*dst, 1, 0, c), 7.0f) << "alpha 0 is left alone";
        }
    }
}

TEST(UVMapAniso, WrapCoord)
{
    struct Case {
        float u, tiles, offset;
        unsigned char flip, mirror;
        // `expect` is the fraction within one repeat before it is multiplied by the output size.
        // `clamped` is what the call writes back into u, held between 0 and the number of repeats,
        // without offset, flip or mirror. For example 1.25 of 2 repeats has fraction 0.25, or 0.75
        // when mirrored because repeat 1 is an odd one. The offset is subtracted: 0.1 - 0.25 =
        // -0.15 wraps to 0.85. A coordinate of exactly 1 stays 1 without mirroring, while 2 wraps
        // to 0.
        float expect, clamped;
    } cases[] = {
        {1.25f, 2, 0, 0, 1, 0.75f, 1.25f},
        {1.25f, 2, 0, 0, 0, 0.25f, 1.25f},
        {1.0f, 2, 0, 0, 0, 1.0f, 1.0f},
        {1.0f, 2, 0, 0, 1, 0.0f, 1.0f},
        {2.0f, 2, 0, 0, 1, 0.0f, 2.0f},
        {1.0f, 1, 0, 0, 0, 1.0f, 1.0f},
        {-0.3f, 1, 0, 0, 0, 0.0f, 0.0f},
        {0.1f, 1, 0.25f, 0, 0, 0.85f, 0.1f},
        {0.75f, 1, -0.5f, 0, 0, 0.25f, 0.75f},
        {0.2f, 1, 0, 1, 0, 0.8f, 0.2f},
        {3.5f, 2, 0, 0, 0, 0.0f, 2.0f},
        {0.5f, 1, 3.75f, 0, 0, 0.75f, 0.5f},
        // What the loop never ends for wraps to 0.
        {0.5f, 1, 1e10f, 0, 0, 0.0f, 0.5f},
        {0.5f, 1, kNaN, 0, 0, 0.0f, 0.5f},
        {0.5f, 1, -kInf, 0, 0, 0.0f, 0.5f},
        {kInf, kInf, 0, 0, 0, 0.0f, kInf},
        {5e30f, 1e31f, 0, 0, 1, 0.0f, 5e30f},
    };
    for (const Case& k : cases) {
        float u = k.u, v = 0.5f, outU = -1.0f, outV = -1.0f;
        // The output sizes are 4 for u and 10 for v, so a swap of the two would show. v stays at
        // 0.5 with neutral settings and must give 5.
        UVMapWrapCoord(&outU, &outV, &u, &v, 4.0f, 10.0f, k.tiles, 1.0f, k.offset, 0.0f, k.flip, 0, k.mirror, 0);
        EXPECT_NEAR(outU, 4.0f * k.expect, 1e-5f) << k.u << " tiles " << k.tiles << " offset " << k.offset;
        EXPECT_EQ(u, k.clamped) << k.u;
        EXPECT_EQ(outV, 5.0f);
    }
    float u = kNaN, v = 0.25f, outU, outV;
    // A NaN in u gives 0 and must not spoil v, which is flipped from 0.25 to 0.75.
    UVMapWrapCoord(&outU, &outV, &u, &v, 1.0f, 1.0f, 2.0f, 1.0f, 0.0f, 0.0f, 0, 1, 0, 0);
    EXPECT_EQ(outU, 0.0f);
    EXPECT_EQ(outV, 0.75f);
    // The closed form gives what adding or subtracting one at a time gives, bit for bit.
    auto loop = [](float f) {
        while (f < 0.0f) f += 1.0f;
        while (f > 1.0f) f -= 1.0f;
        return f;
    };
    // A fixed starting value makes the sequence of offsets the same in each run, so a failure can
    // be repeated.
    uint32_t s = 12345;
    for (int i = 0; i < 4000; ++i) {
        s = s * 1664525u + 1013904223u;
        // The first half stays within 4 repeats, and the second goes up to 3000, where the loop
        // takes many steps and rounding has more room to differ.
        const float magnitude = i < 2000 ? 4.0f : 3000.0f;
        // The upper 24 bits fit a float exactly, so the quotient lies in [0, 1) and the offset in
        // [-magnitude, magnitude).
        const float offset = ((float)(s >> 8) / 16777216.0f - 0.5f) * 2.0f * magnitude;
        // Sixths from 0 to 1 with both ends included, because the ends are where the strict
        // comparisons matter.
        const float f = (float)(i % 7) / 6.0f;
        float uu = f, vv = 0.0f, ou, ov;
        UVMapWrapCoord(&ou, &ov, &uu, &vv, 1.0f, 1.0f, 1.0f, 1.0f, offset, 0.0f, 0, 0, 0, 0);
        ASSERT_EQ(ou, loop(f - offset)) << "fraction " << f << " offset " << offset;
    }
    // Whole offsets land exactly on 0 or 1, tiny ones test the two sides of 0, and the large ones
    // stay below 2^24 = 16777216, where the loop's steps of 1 are still exact.
    for (float offset : {-1.0f, 1.0f, 2.0f, -3.0f, 1e-30f, -1e-30f, 1.0f - 5.96e-8f, -16777215.0f, 8388607.5f}) {
        float uu = 0.0f, vv = 0.0f, ou, ov;
        UVMapWrapCoord(&ou, &ov, &uu, &vv, 1.0f, 1.0f, 1.0f, 1.0f, offset, 0.0f, 0, 0, 0, 0);
        EXPECT_EQ(ou, loop(0.0f - offset)) << offset;
    }
}

TEST(UVMapAniso, WalkDirectionAndTheStepBeyond)
{
    // Components are rounded to whole steps: 0.3 and 0.4 give 0 and 0.5 gives 1. Without a
    // direction the step falls back to one column to the right, so the pixel beyond is a different
    // one from the neighbour.
    struct Step {
        float ex, ey;
        int sx, sy;
    } steps[] = {{1.0f, 0.3f, 1, 0},     {1.0f, 0.5f, 1, 1}, {0.4f, -1.0f, 0, -1}, {-1.0f, 0.0f, -1, 0},
                 {-1.0f, -1.0f, -1, -1}, {0.0f, 0.0f, 1, 0}, {0.0f, -1.0f, 0, -1}};
    for (const Step& k : steps) {
        int sx, sy;
        UVMapAnisoBeyondStep(k.ex, k.ey, &sx, &sy);
        EXPECT_EQ(sx, k.sx) << k.ex << "," << k.ey;
        EXPECT_EQ(sy, k.sy) << k.ex << "," << k.ey;
    }
    // The larger gradient (v on a tie) scaled to a larger component of +-1.
    struct Dir {
        float u[4], v[4];  // left, right, above, below
        int channel;
        float dx, dy;
    } dirs[] = {
        {{0.0f, 0.6f, 0.0f, 0.2f}, {0, 0, 0, 0}, 0, 1.0f, 1.0f / 3.0f},
        {{0, 0, 0, 0}, {0.0f, -0.2f, 0.0f, 0.8f}, 1, -0.25f, 1.0f},
        {{0.0f, 0.4f, 0, 0}, {0, 0, 0.0f, 0.4f}, 1, 0.0f, 1.0f},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, 1, 0.0f, 0.0f},
    };
    for (const Dir& k : dirs) {
        auto uv = FloatUV(3, 3, [&](int x, int y, float* p) {
            // Maps the four direct neighbours to their index in the tables. The centre and the
            // corners get -1 and keep FloatUV's own values, as the gradient at (1, 1) does not
            // read them.
            const int i = x == 0 && y == 1   ? 0
                          : x == 2 && y == 1 ? 1
                          : x == 1 && y == 0 ? 2
                          : x == 1 && y == 2 ? 3
                                             : -1;
            if (i >= 0) {
                p[0] = k.u[i];
                p[1] = k.v[i];
            }
        });
        const UVMapTearDirection d = UVMapAnisoDirection(uv.get(), 1, 1);
        EXPECT_EQ(d.channel, k.channel);
        EXPECT_NEAR(d.dx, k.dx, 1e-6f);
        EXPECT_NEAR(d.dy, k.dy, 1e-6f);
    }
}

TEST(UVMapAniso, TearPixelExtrapolatesFromTheNeighbourBeyond)
{
    // Columns 0 to 2 are tears. Column 0 walks right to column 3 (u 0.5), whose next pixel
    // (u 0.52) qualifies: u' = 0.5 + 3 (0.5 - 0.52) = 0.44. Its walk to the left ends at the
    // second probe (-0.5 lands on column 0 itself, -1.5 outside): only one side.
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        // Each texel holds its column number, so over 101 columns the result reads directly as 100
        // times the sampled u.
        auto texture = Image(101, 2, 4, type, [](int x, int, int) { return (float)x; });
        // Column 0 has only a right neighbour, so its gradient is 0.3 - 0.1 = 0.2 and the walk
        // goes along +x.
        const float us[6] = {0.1f, 0.3f, 0.9f, 0.5f, 0.52f, 0.6f};
        auto uv = FloatUV(6, 1, [&](int x, int, float* p) { p[0] = us[x]; });
        auto mask = Mask(6, 1, [](int x, int) { return x <= 2; });
        KXImage dst(6, 1, 4, type, 0);
        KXImage::Clear(&dst);
        Slices(&dst, mask.get(), uv.get(), texture.get());
        // Taking column 3's own u would give 50, so 44 shows that the slope beyond the tear was
        // carried back over the three columns.
        EXPECT_NEAR(GetComponent(dst, 0, 0, 0), 44.0f, 1e-3f) << type;
        EXPECT_NEAR(GetComponent(dst, 3, 0, 0), 50.0f, 1e-3f) << type;
    }
}

TEST(UVMapAniso, ProbesRoundAndSidesTakeTheNeighboursLevel)
{
    // The tear pixel (0, 0) walks along (1, 0.5): its first probe, (1.5, 1.0) truncated, is
    // (1, 1), off the tear (u 0.3); the pixels beyond have no alpha. The walk back ends at once.
    auto uv = FloatUV(5, 3, [](int x, int y, float* p) {
        // To the right u rises by 0.2 and downwards by 0.1, which scales to the direction (1,
        // 0.5). From the neighbour (1, 1) the step beyond rounds to (1, 1) and reaches (2, 2),
        // which row 2 leaves without alpha, so nothing is extrapolated.
        p[0] = x == 1 && y == 0   ? 0.2f
               : x == 0 && y == 1 ? 0.1f
               : x == 1 && y == 1 ? 0.3f
               : x == 2 && y == 1 ? 0.7f
                                  : 0.0f;
        p[2] = y == 2 && x >= 2 ? 0.0f : 1.0f;
    });
    auto mask = Mask(5, 3, [](int x, int y) { return y == 0 && x <= 1; });
    auto ramp = Image(101, 2, 4, kKXPixelFloat, [](int x, int, int) { return (float)x; });
    KXImage dst(5, 3, 4, kKXPixelFloat, 0);
    KXImage::Clear(&dst);
    Slices(&dst, mask.get(), uv.get(), ramp.get());
    // The neighbour's own u of 0.3 gives 30. A probe that stayed in row 0 would run on to other
    // columns and read different coordinates.
    EXPECT_NEAR(GetComponent(dst, 0, 0, 0), 30.0f, 1e-4f);
    // Through a mip-map the side sample takes the level at the neighbour found.
    auto level0 = Image(4, 4, 4, kKXPixelFloat, [](int, int, int) { return 10.0f; });
    auto level1 = Image(2, 2, 4, kKXPixelFloat, [](int, int, int) { return 20.0f; });
    KXImage* levels[2] = {level0.get(), level1.get()};
    KXMipMap mip(levels, 2);
    // Level 1 is set at (1, 1) alone. The tear pixel's own entry is 0, so the 20 expected there
    // can only come from the level at the neighbour.
    auto lod = Image(5, 3, 1, kKXPixelFloat, [](int x, int y, int) { return x == 1 && y == 1 ? 1.0f : 0.0f; });
    Slices(&dst, mask.get(), uv.get(), level0.get(), &mip, lod.get());
    EXPECT_EQ(GetComponent(dst, 0, 0, 0), 20.0f);
    EXPECT_EQ(GetComponent(dst, 1, 1, 0), 20.0f);
    EXPECT_EQ(GetComponent(dst, 2, 1, 0), 10.0f);
}

TEST(UVMapAniso, TearPixelBlendsBothSides)
{
    // Column 5 is the tear pixel between tears 4 (u 0) and 6 (u 1): it walks right to column 7
    // (c(p+) = 0.25, texel 100) and left to column 3 (c(p-) = 0.75, texel 201); the pixels beyond
    // (2 and 8) have no alpha, so each side samples its neighbour's own coordinates.
    struct Case {
        float c, expect8;
        // The weight is (c(p-) - c) / (c(p-) - c(p+)) held between 0 and 1: for c = 0.375 it is
        // (0.75 - 0.375) / 0.5 = 0.75. For 0.875 it would be negative and becomes 0, and for 0.125
        // it would be 1.25 and becomes 1. When both sides have the same c the division is
        // impossible and the weight is 0.5.
        float wA;  // weight of the forward sample in float
        bool equalSides;
    } cases[] = {
        {0.5f, 151.0f, 0.5f, false},   {0.375f, 125.0f, 0.75f, false}, {0.875f, 201.0f, 0.0f, false},
        {0.125f, 100.0f, 1.0f, false}, {0.5f, 110.0f, 0.5f, true},
    };
    for (const Case& k : cases)
        for (int type : {kKXPixelU8, kKXPixelFloat}) {
            auto texture = Image(5, 2, 4, type, [](int x, int y, int) {
                // With 5 columns u 0.25 hits column 1 and u 0.75 hits column 3. Row 1 holds 120
                // throughout, so in the equal case the two sides can share u and still differ in
                // colour through v.
                return y == 1 ? 120.0f : x == 1 ? 100.0f : x == 3 ? 201.0f : 0.0f;
            });
            auto uv = FloatUV(11, 1, [&](int x, int, float* p) {
                // Columns 4 and 6 hold 0 and 1, so column 5 has a gradient of 0.5 in u and walks
                // to the right whatever its own value c is.
                const float u[11] = {0, 0, 0.5f, k.equalSides ? 0.25f : 0.75f, 0.0f, k.c, 1.0f, 0.25f, 0.5f, 0, 0};
                p[0] = u[x];
                p[1] = (k.equalSides && x == 7) ? 1.0f : 0.0f;
                p[2] = (x == 2 || x == 8) ? 0.0f : 1.0f;
            });
            auto mask = Mask(11, 1, [](int x, int) { return x >= 4 && x <= 6; });
            KXImage dst(11, 1, 4, type, 0);
            KXImage::Clear(&dst);
            Slices(&dst, mask.get(), uv.get(), texture.get());
            const float A = k.equalSides ? 120.0f : 100.0f, B = k.equalSides ? 100.0f : 201.0f;
            // The 8-bit results are rounded: 0.5 * 100 + 0.5 * 201 = 150.5 is stored as 151, and
            // 0.75 * 100 + 0.25 * 201 = 125.25 as 125.
            const float expect = type == kKXPixelU8 ? k.expect8 : k.wA * A + (1.0f - k.wA) * B;
            EXPECT_NEAR(GetComponent(dst, 5, 0, 2), expect, 1e-4f) << "c " << k.c << " type " << type;
        }
    // A tear pixel without alpha (from a caller's mask) stays 0; one whose gradients are 0 finds
    // no neighbour and takes its own coordinates.
    auto texture = Image(5, 2, 4, kKXPixelFloat, [](int x, int, int) { return (float)x; });
    auto uv = FloatUV(5, 1, [](int x, int, float* p) {
        p[0] = 0.5f;
        p[2] = x == 1 ? 0.0f : 1.0f;
    });
    auto mask = Mask(5, 1, [](int, int) { return true; });
    KXImage dst(5, 1, 4, kKXPixelFloat, 0);
    KXImage::Clear(&dst);
    Slices(&dst, mask.get(), uv.get(), texture.get());
    EXPECT_EQ(GetComponent(dst, 1, 0, 0), 0.0f);
    // The own u of 0.5 over 5 columns is texel column 2, which holds the value 2.
    EXPECT_EQ(GetComponent(dst, 3, 0, 0), 2.0f);
}

TEST(UVMapAniso, TrilinearLevels)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        // Each level is one constant, so the coordinates do not matter and the result depends on
        // the level alone. The values do not rise evenly, which makes a wrong pair of levels
        // visible.
        const float values[4] = {8.0f, 40.0f, 200.0f, 100.0f};
        // Holds the level images for as long as the raw pointers in `levels` are in use.
        std::vector<ImagePtr> owned;
        KXImage* levels[4];
        for (int k = 0; k < 4; ++k) {
            owned.push_back(Image(
                16 >> k, 16 >> k, 4, type, [&](int, int, int) { return values[k]; }, k & 1));
            levels[k] = owned.back().get();
        }
        KXMipMap mip(levels, 4);
        struct Case {
            float lod, expect;
        } cases[] = {{0.0f, 8.0f}, {3.0f, 100.0f}, {1.25f, 80.0f}, {kNaN, 8.0f}, {-kInf, 8.0f}, {0.5f, 24.0f}};
        for (const Case& k : cases) {
            auto uv = FloatUV(3, 2, [](int x, int y, float* p) {
                p[0] = 0.4f * (float)x;
                p[1] = 0.7f * (float)y;
            });
            auto lod = Image(3, 2, 1, kKXPixelFloat, [&](int, int, int) { return k.lod; });
            auto mask = Mask(3, 2, [](int, int) { return false; });
            KXImage dst(3, 2, 4, type, 0);
            Slices(&dst, mask.get(), uv.get(), levels[0], &mip, lod.get());
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x) EXPECT_EQ(GetComponent(dst, x, y, 1), k.expect) << type << " " << k.lod;
        }
    }
}

TEST(UVMapAniso, DiagnosticView)
{
    auto texture = Image(11, 6, 4, kKXPixelFloat, [](int, int, int) { return 0.3f; });
    auto uv = FloatUV(8, 5, [](int x, int y, float* p) {
        p[0] = x < 4 ? 0.1f * (float)x : 0.9f;
        p[1] = 0.2f * (float)y;
        // Row 4 is empty, and column 7 has half alpha to show that the view's colours are weighted
        // by it.
        p[2] = y == 4 ? 0.0f : x == 7 ? 0.5f : 1.0f;
    });
    auto before = FloatUV(8, 5, [](int, int, float*) {});
    // The copy has to be taken before the run, because the view converts the coordinates in place
    // and the expected colours come from the normalised ones.
    KXImage::CopyRegion(before.get(), 0, 0, uv.get(), 0, 0, 8, 5);
    KXImage dst(8, 5, 4, kKXPixelFloat, 1);
    Call call;
    call.diagnosticView = 1;
    call.tearThreshold = 0.3f;
    call.tilesU = 3.0f;  // not used by the view
    call.Run(&dst, uv.get(), texture.get());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) {
            const float a = GetComponent(*before, x, y, 3);
            // Columns 3 and 4 hold the jump of 0.6 texture widths.
            const bool tear = a >= 0.5f && (x == 3 || x == 4);
            // The view stores u, v and the tear mark in the first three channels, weighted by
            // alpha, and alpha itself in the fourth.
            EXPECT_EQ(GetComponent(dst, x, y, 3), a);
            EXPECT_EQ(GetComponent(dst, x, y, 0), GetComponent(*before, x, y, 0) * a) << x << "," << y;
            EXPECT_EQ(GetComponent(dst, x, y, 1), GetComponent(*before, x, y, 1) * a) << x << "," << y;
            EXPECT_EQ(GetComponent(dst, x, y, 2), tear ? a : 0.0f) << x << "," << y;
            // The uv image is left in texture pixels.
            if (a > 0.0f) {
                // The texture is 11 wide, so the factor is 10. Unlike the normal lookup, the view
                // does not turn the coordinates back into normalised ones.
                EXPECT_FLOAT_EQ(U(*uv, x, y), std::min(10.0f, GetComponent(*before, x, y, 0) * 10.0f));
            }
        }
}

TEST(UVMapAniso, RefusedImagesChangeNothing)
{
    struct Case {
        const char* what;
        // Each row departs in one property from an accepted set: a 6 x 4 float uv image with 4
        // channels, an 8-bit destination with 4 channels, a 5 x 4 texture of the destination's
        // type, and either no mask or an 8-bit one of the destination's size. A mask of 0 channels
        // stands for a null pointer.
        int uvType, uvCh, uvW, dstCh, texType, texCh, texW, maskCh, maskType, maskW;
    } cases[] = {
        {"16-bit uv", kKXPixelU16, 4, 6, 4, kKXPixelU8, 4, 5, 0, 0, 0},
        {"3-channel uv", kKXPixelFloat, 3, 6, 4, kKXPixelU8, 4, 5, 0, 0, 0},
        {"uv of another width", kKXPixelFloat, 4, 7, 4, kKXPixelU8, 4, 5, 0, 0, 0},
        {"3-channel destination", kKXPixelFloat, 4, 6, 3, kKXPixelU8, 4, 5, 0, 0, 0},
        {"3-channel texture", kKXPixelFloat, 4, 6, 4, kKXPixelU8, 3, 5, 0, 0, 0},
        {"texture of another type", kKXPixelFloat, 4, 6, 4, kKXPixelFloat, 4, 5, 0, 0, 0},
        {"texture without pixels", kKXPixelFloat, 4, 6, 4, kKXPixelU8, 4, 0, 0, 0, 0},
        {"2-channel mask", kKXPixelFloat, 4, 6, 4, kKXPixelU8, 4, 5, 2, kKXPixelU8, 6},
        {"16-bit mask", kKXPixelFloat, 4, 6, 4, kKXPixelU8, 4, 5, 1, kKXPixelU16, 6},
        {"mask of another size", kKXPixelFloat, 4, 6, 4, kKXPixelU8, 4, 5, 1, kKXPixelU8, 5},
    };
    for (const Case& k : cases) {
        auto dst = Image(6, 4, k.dstCh, kKXPixelU8, [](int, int, int) { return 3.0f; });
        auto uv = Image(k.uvW, 4, k.uvCh, k.uvType, [](int x, int, int) { return 0.1f * (float)x; });
        auto texture = Image(k.texW, 4, k.texCh, k.texType, [](int, int, int) { return 1.0f; });
        ImagePtr mask;
        if (k.maskCh) mask = Image(k.maskW, 4, k.maskCh, k.maskType, [](int, int, int) { return 0.0f; });
        const auto dstBefore = ImageBytes(*dst), uvBefore = ImageBytes(*uv);
        // The capture has to exist before the call, since the message is printed while the lookup
        // runs.
        StderrCapture err;
        int code = -1;
        Call call;
        call.useMipMap = 1;
        call.tearMask = mask.get();
        try {
            call.Run(dst.get(), uv.get(), texture.get());
        } catch (KXErr e) {
            code = e;
        }
        EXPECT_EQ(code, kKXErrInput) << k.what;
        EXPECT_EQ(err.Text(), "can't uv map image, input files not of correct types and sizes\n") << k.what;
        // The destination still holds its 3s, so the check comes before the lookup clears it.
        EXPECT_TRUE(ImageBytes(*dst) == dstBefore) << k.what;
        EXPECT_TRUE(ImageBytes(*uv) == uvBefore) << k.what;
    }
    // A destination of another pixel type stays cleared: no band writes it.
    for (unsigned char mip : {0, 1}) {
        // Texture and destination share the type, so the inputs are accepted and no error is
        // thrown. The 3s must be gone afterwards, which shows that the clearing itself does not
        // depend on the type.
        auto dst = Image(6, 4, 4, kKXPixelS8, [](int, int, int) { return 3.0f; });
        auto texture = Image(5, 4, 4, kKXPixelS8, [](int, int, int) { return 3.0f; });
        auto uv = FloatUV(6, 4, [](int x, int, float* p) { p[0] = 0.1f * (float)x; });
        Call call;
        call.useMipMap = mip;
        call.Run(dst.get(), uv.get(), texture.get());
        for (uint8_t b : ImageBytes(*dst)) ASSERT_EQ(b, 0);
    }
}

TEST(UVMapAniso, MemoryFailuresReleaseEveryWorkImage)
{
    const int W = 20, H = 18;
    auto source = FloatUV(W, H, [](int x, int y, float* p) {
        p[0] = std::fmod(0.11f * (float)x, 1.0f);
        p[1] = 0.05f * (float)y;
    });
    const std::vector<uint8_t> saved = ImageBytes(*source);
    // Allocated outside the tested function, so that the uv pixels can be wrapped instead of
    // allocated during the runs.
    std::vector<uint8_t> buffer(saved.size());
    auto texture = Image(24, 16, 4, kKXPixelU16, [](int, int, int) { return 0.0f; });
    FillNoise(*texture, 2);
    auto dst = Image(W, H, 4, kKXPixelU16, [](int, int, int) { return 0.0f; });
    auto mask = Mask(W, H, [](int x, int) { return x == 9; });
    for (int variant = 0; variant < 4; ++variant) {
        Call call;
        call.tearThreshold = 0.2f;
        call.tilesU = 2.0f;
        // The variants take different paths through the work images: 0 uses a mip-map, 1 does
        // without one, 2 shows the diagnostic view, and 3 brings the caller's own mask.
        call.useMipMap = variant != 1;
        call.diagnosticView = variant == 2;
        call.tearMask = variant == 3 ? mask.get() : nullptr;
        const int runs = ForEachAllocationFailure([&] {
            // A run that stops halfway may have rescaled the coordinates already, so each run
            // starts again from the saved bytes.
            std::memcpy(buffer.data(), saved.data(), saved.size());
            KXImage uv(buffer.data(), W, H, 4, kKXPixelFloat, 0);
            call.Run(dst.get(), &uv, texture.get());
        });
        EXPECT_GE(runs, 2) << variant;
    }
}

TEST(UVMapAniso, UnusualValuesEndCleanly)
{
    // Non-finite coordinates and alphas, huge and non-finite offsets and repeats, one-pixel
    // textures: every run ends. With finite coordinates a constant texture gives its value
    // wherever the alpha is 1; where a tear blends coordinates of infinity the blend is NaN,
    // which an integer destination stores as 0.
    struct Case {
        int texW, texH;
        float offset, tiles;
    } cases[] = {{1, 1, 0.0f, 1.0f},  {1, 9, 0.0f, 2.0f},  {9, 1, 1e30f, 3.0f},
                 {7, 5, kNaN, 1e30f}, {7, 5, -1e9f, kInf}, {7, 5, kInf, kNaN}};
    for (const Case& k : cases)
        for (int type : {kKXPixelU8, kKXPixelFloat})
            for (unsigned char mip : {0, 1})
                for (bool odd : {false, true}) {
                    const float base = type == kKXPixelU8 ? 77.0f : 0.25f;
                    auto texture = Image(k.texW, k.texH, 4, type, [&](int, int, int) { return base; });
                    auto uv = FloatUV(12, 10, [&](int x, int y, float* p) {
                        const float values[5] = {kNaN, kInf, -kInf, 1e30f, -1e30f};
                        // The ordinary values run up to 1.3, so the clamp at 1 is used even
                        // without the odd ones. The five odd columns and five odd rows cross,
                        // which pairs non-finite values in u and v.
                        p[0] = odd && x < 5 ? values[x] : std::fmod(0.37f * (float)(x * x), 1.3f);
                        p[1] = odd && y < 5 ? values[y] : 0.3f * (float)y;
                        p[2] = odd && (x + y) % 9 == 0 ? kNaN : 1.0f;
                    });
                    KXImage dst(12, 10, 4, type, 0);
                    Call call;
                    call.tearThreshold = 0.1f;
                    // The same offset and repeats go to both axes, but only u is mirrored, so both
                    // ways of wrapping meet the odd values.
                    call.offsetU = call.offsetV = k.offset;
                    call.tilesU = call.tilesV = k.tiles;
                    call.mirrorU = 1;
                    call.useMipMap = mip;
                    call.Run(&dst, uv.get(), texture.get());
                    for (int y = 0; y < 10; ++y)
                        for (int x = 0; x < 12; ++x) {
                            // With a NaN alpha the weighted result has no fixed value to compare
                            // with; such pixels only have to let the run finish.
                            if (odd && (x + y) % 9 == 0) continue;
                            const float got = GetComponent(dst, x, y, 0);
                            const bool blendOfInfinities = odd && (type == kKXPixelU8 ? got == 0.0f : std::isnan(got));
                            ASSERT_TRUE(std::fabs(got - base) < 1e-6f || blendOfInfinities)
                                << k.texW << "x" << k.texH << " type " << type << " mip " << (int)mip << " at " << x
                                << "," << y << ": " << got;
                        }
                }
}

TEST(UVMapAniso, PassesAndBandsGiveTheSameBytesWithOneAndEightCPUs)
{
    // Seams of a wrapped texture in u (column 23) and v (row 70) make tears across band borders.
    const int W = 48, H = 140;
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        auto texture = Image(40, 36, 4, type, [](int, int, int) { return 0.0f; });
        FillNoise(*texture, 29);
        for (unsigned char mip : {0, 1}) {
            ExpectSameWith1And8CPUs([&] {
                // Built inside the function because the lookup rewrites the coordinates, and both
                // CPU settings have to start from the same ones.
                auto uv = FloatUV(W, H, [](int x, int y, float* p) {
                    // The small y term slants the seam in u, from about column 20 in the first row
                    // to about column 14 in the last, so its position changes from band to band.
                    p[0] = std::fmod(0.6f + 0.02f * (float)x + 0.001f * (float)y, 1.0f);
                    p[1] = std::fmod(0.5f + 0.0071f * (float)y, 1.0f);
                    // The holes take away neighbours in a scattered pattern. An alpha of 0.6 is
                    // still above the 0.5 a tear needs, so these pixels test tears and weighting
                    // together.
                    p[2] = (x * 5 + y * 3) % 17 == 0 ? 0.0f : (x + y) % 7 == 0 ? 0.6f : 1.0f;
                });
                KXImage dst(W, H, 4, type, 0);
                Call call;
                call.tearThreshold = 0.2f;
                call.tilesU = 2.0f;
                call.mirrorU = 1;
                call.offsetV = 0.3f;
                call.useMipMap = mip;
                call.blur = 0.9f;
                call.Run(&dst, uv.get(), texture.get());
                std::vector<uint8_t> bytes = ImageBytes(dst), coords = ImageBytes(*uv);
                // The rewritten coordinates are compared as well, so a pass over the uv image that
                // depends on the number of CPUs is caught even if the destination happens to
                // agree.
                bytes.insert(bytes.end(), coords.begin(), coords.end());
                return bytes;
            });
        }
    }
}

}  // namespace uvmap_aniso_test
