/*
 * Checks a blur whose strength varies from pixel to pixel: a 1-channel float image holds the
 * radii, each radius becomes a fractional level of a mip chain, and the result is a sample of that
 * chain. The level formula is tested alone first, then the blur against a KXMipMap built in the
 * test, then its refusals, threading and allocation failures. The RGBA form multiplies the
 * caller's radius image in place, so its test depends on the order of the calls. The last test
 * covers FoldAroundLevel, which turns values into limited, scaled distances from a level.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "imagelib/core/kxcopy.h"
#include "imagelib/smooth/kxmipvariableblur.h"
#include "imagelib/warp/kxmipmap.h"
#include "tests/smooth/smooth_progress.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace mipvariableblur_test
{

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

float C(const KXImage& img, int x, int y, int c) { return GetComponent(img, x, y, c); }

// Gives every pixel the same radius, so that a whole image is sampled at one level. The caller
// owns the result.
KXImage* Radius(int w, int h, float r)
{
    KXImage* img = new KXImage(w, h, 1, kKXPixelFloat, 0);
    img->FillFloat(r);
    return img;
}

}  // namespace

TEST(MipBlurLevel, OfARadius)
{
    // From radius 8 up the expected values follow log2(radius / 4): 12 gives log2(3) and 32 gives
    // 3. Radius 4 gives 0.5, which is radius / 8 and not the logarithm's 0; the two forms meet at
    // level 1 for radius 8.
    EXPECT_EQ(KXMipBlurLevel(0.0f), 0.0f);
    EXPECT_EQ(KXMipBlurLevel(4.0f), 0.5f);
    EXPECT_EQ(KXMipBlurLevel(8.0f), 1.0f);
    EXPECT_EQ(KXMipBlurLevel(12.0f), (float)std::log2(3.0));
    EXPECT_EQ(KXMipBlurLevel(16.0f), 2.0f);
    EXPECT_EQ(KXMipBlurLevel(32.0f), 3.0f);
    EXPECT_EQ(KXMipBlurLevel(-7.0f), 0.0f);
    // The cutoff under which the level is exactly 0 lies between these two radii.
    EXPECT_EQ(KXMipBlurLevel(0.00003f), 0.0f);
    EXPECT_GT(KXMipBlurLevel(0.00005f), 0.0f);
    EXPECT_EQ(KXMipBlurLevel(kNaN), 0.0f);
    // The formula itself has no upper limit; the blur limits the level to the chain's last one, as
    // RadiusChoosesTheLevels checks.
    EXPECT_EQ(KXMipBlurLevel(kInf), kInf);
}

TEST(MipVariableBlur, ZeroRadiusGivesTheSourceBack)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        for (int ch = 1; ch <= 4; ++ch) {
            KXImage src(23, 17, ch, type, 1), dst(23, 17, ch, type, 0);
            FillNoise(src, (uint32_t)(ch + 7 * type));
            std::unique_ptr<KXImage> r(Radius(23, 17, 0.0f));
            MipVariableBlur(&dst, &src, r.get());
            for (int y = 0; y < 17; ++y)
                for (int x = 0; x < 23; ++x)
                    for (int c = 0; c < ch; ++c) {
                        // Equality is exact for float too: at radius 0 the blur has to return the
                        // source values themselves, not a resampling that comes close.
                        ASSERT_EQ(C(dst, x, y, c), C(src, x, y, c)) << type << " " << ch;
                    }
        }
}

TEST(MipVariableBlur, RadiusChoosesTheLevels)
{
    const int w = 64, h = 48;
    KXImage src(w, h, 2, kKXPixelFloat, 0), dst(w, h, 2, kKXPixelFloat, 0);
    FillNoise(src, 11);
    KXMipMap mip(&src, 1, true, true);
    // The last level is 4, so larger results are held there: radius 1e6 would give log2(250000),
    // about 17.9, and is expected to sample level 4 just as infinity does.
    ASSERT_EQ(mip.levelCount, 5);  // 64x48, 32x24, 16x12, 8x6, 4x3
    struct Case {
        float radius, level;
    } cases[] = {{8.0f, 1.0f}, {4.0f, 0.5f}, {12.0f, (float)std::log2(3.0)}, {1e6f, 4.0f}, {kInf, 4.0f},
                 {-3.0f, 0.0f}, {0.00003f, 0.0f}, {kNaN, 0.0f}, {20.0f, (float)std::log2(5.0)}};
    for (const Case& c : cases) {
        std::unique_ptr<KXImage> r(Radius(w, h, c.radius));
        MipVariableBlur(&dst, &src, r.get());
        for (int y : {0, 7, h - 1})
            for (int x : {0, 13, 40, w - 1}) {
                float expect[2];
                // Dividing by w - 1 and h - 1 maps the first pixel to 0 and the last to 1, so the
                // image's edges fall on the edges of every level whatever its size.
                mip.SampleFloat(expect, c.level, (float)x / (float)(w - 1), (float)y / (float)(h - 1));
                for (int k = 0; k < 2; ++k) ASSERT_NEAR(C(dst, x, y, k), expect[k], 1e-5) << c.radius << " " << x << "," << y;
            }
    }
    // The last column and row read the last column and row of the level with weight 1.
    std::unique_ptr<KXImage> r8(Radius(w, h, 8.0f));
    // Radius 8 is exactly level 1, with no share of another level, so the corners can be compared
    // without a tolerance.
    MipVariableBlur(&dst, &src, r8.get());
    const KXImage& l1 = *mip.levels[1];
    EXPECT_EQ(C(dst, w - 1, h - 1, 1), C(l1, l1.width - 1, l1.height - 1, 1));
    EXPECT_EQ(C(dst, w - 1, 0, 0), C(l1, l1.width - 1, 0, 0));
    EXPECT_EQ(C(dst, 0, h - 1, 0), C(l1, 0, l1.height - 1, 0));
}

TEST(MipVariableBlur, RefusesImagesItCannotUse)
{
    KXImage src(10, 8, 4, kKXPixelU8, 0), dst(10, 8, 4, kKXPixelU8, 0);
    FillNoise(src, 1);
    FillNoise(dst, 2);
    const auto before = ImageBytes(dst);
    // Each radius image breaks one rule: r8 has the wrong pixel type, r2 one channel too many, and
    // rSmall is a column too narrow.
    KXImage r8(10, 8, 1, kKXPixelU8, 0), r2(10, 8, 2, kKXPixelFloat, 0), rSmall(9, 8, 1, kKXPixelFloat, 0);
    KXImage src3(10, 8, 3, kKXPixelU8, 0), src16(10, 8, 4, kKXPixelU16, 0);
    std::unique_ptr<KXImage> r(Radius(10, 8, 2.0f));
    CountingMemHooks hooks;
    for (const KXImage* radius : {(const KXImage*)&r8, (const KXImage*)&r2, (const KXImage*)&rSmall, (const KXImage*)nullptr}) {
        // EXPECT_THROW checks only the type of the exception, so the inner catch compares the
        // error code and rethrows for the macro to see.
        EXPECT_THROW(
            try { MipVariableBlur(&dst, &src, radius); } catch (KXErr e) {
                EXPECT_EQ(e, kKXErrInput);
                throw;
            },
            KXErr);
    }
    // These sources match dst in size but differ in channel count or in pixel type.
    for (KXImage* s : {&src3, &src16}) EXPECT_THROW(MipVariableBlur(&dst, s, r.get()), KXErr);
    // Sources below 3 pixels on a side.
    for (auto [w, h] : {std::pair<int, int>{2, 8}, {10, 2}, {1, 1}}) {
        KXImage s(w, h, 1, kKXPixelFloat, 0), d(w, h, 1, kKXPixelFloat, 0);
        FillNoise(s, 3);
        d.FillFloat(0.25f);
        std::unique_ptr<KXImage> rr(Radius(w, h, 1.0f));
        // Read after this round's own images exist, so that a difference can come only from the
        // blur.
        const long taken = hooks.Allocations();
        EXPECT_THROW(MipVariableBlur(&d, &s, rr.get()), KXErr);
        EXPECT_EQ(hooks.Allocations(), taken) << "refused before allocating";
        EXPECT_EQ(C(d, w - 1, h - 1, 0), 0.25f);
    }
    // One comparison at the end covers all the refused calls that were given dst.
    EXPECT_EQ(ImageBytes(dst), before);
}

TEST(MipVariableBlur, EveryBodyGivesTheSameBytesWith1And8CPUs)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        for (int ch = 1; ch <= 4; ++ch) {
            ExpectSameWith1And8CPUs([&] {
                KXImage src(41, 140, ch, type, 1), dst(41, 140, ch, type, 0), r(41, 140, 1, kKXPixelFloat, 1);
                FillNoise(src, 5);
                // The radii run from 0 to 34.5 (69 * 0.5), so the formula's levels go from 0 to
                // about 3.1 and neighbouring pixels need different ones.
                FillImage(r, [](int x, int y, int) { return (float)((x + 2 * y) % 70) * 0.5f; });
                MipVariableBlur(&dst, &src, &r);
                return ImageBytes(dst);
            });
        }
}

TEST(MipVariableBlur, AllocationFailuresLeaveNothingOutstanding)
{
    KXImage src(40, 30, 3, kKXPixelU16, 0), dst(40, 30, 3, kKXPixelU16, 0);
    FillNoise(src, 4);
    std::unique_ptr<KXImage> r(Radius(40, 30, 9.0f));
    MipVariableBlur(&dst, &src, r.get());  // the thread pool is up before counting
    ForEachAllocationFailure([&] { MipVariableBlur(&dst, &src, r.get()); });
    KXImage rgba(40, 30, 4, kKXPixelU8, 0), out(40, 30, 4, kKXPixelU8, 0);
    FillNoise(rgba, 6);
    // Amount 1 keeps the radii at 9 through the repeated runs; any other amount would build up in
    // r, since it is scaled in place.
    ForEachAllocationFailure([&] { MipVariableBlurRGBA(&out, &rgba, r.get(), 1.0f, nullptr); });
}

TEST(MipVariableBlurRGBA, AmountScalesTheCallersRadiiAndChannelsAreStored)
{
    KXImage src(30, 20, 4, kKXPixelU8, 0), dst(30, 20, 4, kKXPixelU8, 0);
    FillNoise(src, 9);
    FillNoise(dst, 10);
    KXImage r(30, 20, 1, kKXPixelFloat, 0);
    FillImage(r, [](int x, int, int) { return 0.5f * (float)x; });
    const auto dstBefore = ImageBytes(dst), rBefore = ImageBytes(r);
    RecordingProgress p;
    // A negative or NaN amount counts as nothing to do: the call returns 0 without touching either
    // image or reporting progress.
    EXPECT_EQ(MipVariableBlurRGBA(&dst, &src, &r, -1.0f, &p), 0);
    EXPECT_EQ(MipVariableBlurRGBA(&dst, &src, &r, kNaN, &p), 0);
    EXPECT_EQ(ImageBytes(dst), dstBefore);
    EXPECT_EQ(ImageBytes(r), rBefore);
    EXPECT_TRUE(p.reports.empty());

    EXPECT_EQ(MipVariableBlurRGBA(&dst, &src, &r, 2.0f, &p), 0);
    EXPECT_EQ(p.reports, (std::vector<float>{0.025f, 0.05f, 0.075f, 0.1f, 0.125f, 0.15f, 0.175f, 0.2f}));
    // The caller's radii were changed: 0.5 * x times the amount 2 leaves x. The calls below read
    // these scaled values.
    for (int x = 0; x < 30; ++x) EXPECT_EQ(r.RowAs<float>(3)[x], (float)x);
    // 8-bit channels, alpha included, are the float blur rounded.
    KXImage fsrc(30, 20, 4, kKXPixelFloat, 0), fdst(30, 20, 4, kKXPixelFloat, 0);
    KXCopyImage(&fsrc, &src);
    fsrc.Scale(1.0f / 255.0f);
    // Amount 1 makes the float blur use the radii that the 8-bit blur ended up with, so the two
    // results can be compared.
    EXPECT_EQ(MipVariableBlurRGBA(&fdst, &fsrc, &r, 1.0f, nullptr), 0);
    // Rounding moves a value by at most 0.5; the small excess in the bound allows for float error.
    for (int y = 0; y < 20; y += 3)
        for (int x = 0; x < 30; x += 4)
            for (int c = 0; c < 4; ++c) ASSERT_NEAR(C(dst, x, y, c), C(fdst, x, y, c) * 255.0f, 0.5001f);

    // Images that do not fit are refused before the radii are scaled.
    KXImage rgb(30, 20, 3, kKXPixelU8, 0), small(29, 20, 4, kKXPixelU8, 0), tiny(2, 2, 4, kKXPixelU8, 0);
    KXImage tinyR(2, 2, 1, kKXPixelFloat, 0);
    const auto rScaled = ImageBytes(r);
    EXPECT_THROW(MipVariableBlurRGBA(&rgb, &src, &r, 3.0f, nullptr), KXErr);
    EXPECT_THROW(MipVariableBlurRGBA(&dst, &rgb, &r, 3.0f, nullptr), KXErr);
    EXPECT_THROW(MipVariableBlurRGBA(&small, &src, &r, 3.0f, nullptr), KXErr);
    EXPECT_THROW(MipVariableBlurRGBA(&dst, &src, &tinyR, 3.0f, nullptr), KXErr);
    EXPECT_THROW(MipVariableBlurRGBA(&tiny, &tiny, &tinyR, 3.0f, nullptr), KXErr);
    // With amount 3 the refused calls that were given r would have tripled it, had the scaling
    // come before the checks.
    EXPECT_EQ(ImageBytes(r), rScaled);
    // An abort from a report passes through.
    RecordingProgress aborting(3);
    EXPECT_THROW(MipVariableBlurRGBA(&dst, &src, &r, 1.0f, &aborting), KXErr);
}

TEST(FoldAroundLevel, DistanceFromTheLevelWithGains)
{
    KXImage f(5, 1, 1, kKXPixelFloat, 0);
    const float v[5] = {0.0f, 1.0f, 0.5f, 0.75f, kNaN};
    for (int x = 0; x < 5; ++x) f.RowAs<float>(0)[x] = v[x];
    // The arguments are the level, the gain below it and the gain above it: 0.75 gives (0.75 -
    // 0.5) * 2 = 0.5. NaN gives 0.
    f.FoldAroundLevel(0.5f, 2.0f, 2.0f);
    // This pointer is used again after the second fold, which relies on the fold working in the
    // image's existing storage.
    const float* r = f.RowAs<float>(0);
    EXPECT_EQ(r[0], 1.0f);
    EXPECT_EQ(r[1], 1.0f);
    EXPECT_EQ(r[2], 0.0f);
    EXPECT_EQ(r[3], 0.5f);
    EXPECT_EQ(r[4], 0.0f);
    // Results are limited to 0..1, separate gains below and above.
    for (int x = 0; x < 5; ++x) f.RowAs<float>(0)[x] = v[x];
    // Here 0 lies 0.25 below the level and gives 0.25 * 8 = 2, limited to 1, while 1 lies 0.75
    // above and gives 0.75 * 0.5 = 0.375.
    f.FoldAroundLevel(0.25f, 8.0f, 0.5f);
    EXPECT_EQ(r[0], 1.0f);
    EXPECT_EQ(r[1], 0.375f);
    EXPECT_EQ(r[3], 0.25f);
}

}  // namespace mipvariableblur_test
