/*
 * Checks three filters that build a pixel from those around it: a sharpening step toward the
 * window's minimum or maximum, a mean with the neighbouring quadrant of largest gradient, and a
 * blur that carries colour into transparent areas. Images of 3x3 pixels, where only the centre has
 * a full window, give values that can be worked out by hand; larger ones check copying, refusals,
 * threading and allocation failures. The first two filters silently leave the image alone when a
 * layout does not suit them, while the third throws, so their refusal tests differ. The last test
 * holds a stub to doing nothing.
 */
#include <gtest/gtest.h>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/smooth/kxneighbourhood.h"
#include "tests/smooth/smooth_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace neighbourhood_filters_test
{

namespace {

// Takes nine values row by row, so index 4 is the centre.
ImagePtr Float3x3(std::vector<float> v)
{
    return MakeImage(3, 3, 1, kKXPixelFloat, [v](int x, int y, int) { return v[y * 3 + x]; });
}

// As Float3x3 but in 8 bits, so mask values run from 0 to 255.
ImagePtr Mask3x3(std::vector<float> v)
{
    return MakeImage(3, 3, 1, kKXPixelU8, [v](int x, int y, int) { return v[y * 3 + x]; });
}

// Multiplies the noise by 255 to reach the scale on which ShockSharpen clamps. The image is its
// own source, which works because each pixel is computed from its own old value alone.
ImagePtr Noise255(int w, int h, uint32_t seed)
{
    ImagePtr img(new KXImage(w, h, 1, kKXPixelFloat, 0));
    FillNoise(*img, seed);
    FillImage(*img, [&](int x, int y, int) { return GetComponent(*img, x, y, 0) * 255.0f; });
    return img;
}

}  // namespace

TEST(ShockSharpen, WindowExamples)
{
    // The window's extremes are 0 and 200 in most cases, so the mid-range is 100. A centre of 90
    // lies below it and moves toward the maximum by strength * (200 - 90): 0.5 gives 145, -0.5
    // gives 35, and 2 gives 310, clamped to 255. A centre of 110 moves toward the minimum, and
    // strength 2 gives -110, clamped to 0.
    struct Case {
        const char* what;
        std::vector<float> v;
        float strength;
        // The sum is taken in units of 255: five entries of 5 make 25 / 255 = 0.098, under 0.1,
        // and one 6 instead of a 5 makes 26 / 255 = 0.102, which is enough. The mask does not
        // weight the result: in that case the pixel goes all the way to 200, though the maximum's
        // own mask value is only 6.
        std::vector<float> mask;  // empty: no mask
        float want;
    } cases[] = {
        {"below the mid-range, strength 1: the maximum", {0, 10, 200, 30, 90, 40, 50, 60, 70}, 1.0f, {}, 200},
        {"above the mid-range, strength 1: the minimum", {0, 10, 200, 30, 110, 40, 50, 60, 70}, 1.0f, {}, 0},
        {"half way", {0, 10, 200, 30, 90, 40, 50, 60, 70}, 0.5f, {}, 145},
        {"at the mid-range: unchanged", {0, 10, 200, 30, 100, 40, 50, 60, 70}, 1.0f, {}, 100},
        {"flat: unchanged", {7, 7, 7, 7, 7, 7, 7, 7, 7}, 1.0f, {}, 7},
        {"clamped above 255", {0, 10, 200, 30, 90, 40, 50, 60, 70}, 2.0f, {}, 255},
        {"clamped below 0", {0, 10, 200, 30, 110, 40, 50, 60, 70}, 2.0f, {}, 0},
        {"negative strength pushes away", {0, 10, 200, 30, 90, 40, 50, 60, 70}, -0.5f, {}, 35},
        {"masked neighbour left out", {0, 100, 200, 100, 50, 100, 100, 100, 100}, 1.0f,
         {0, 255, 0, 255, 255, 255, 255, 255, 255}, 100},
        {"mask sum below 0.1: unchanged", {0, 10, 200, 30, 90, 40, 50, 60, 70}, 1.0f, {5, 5, 5, 0, 0, 0, 5, 5, 0}, 90},
        {"mask sum just above 0.1", {0, 10, 200, 30, 90, 40, 50, 60, 70}, 1.0f, {5, 5, 6, 0, 0, 0, 5, 5, 0}, 200},
        {"centre only: unchanged", {0, 10, 200, 30, 90, 40, 50, 60, 70}, 1.0f, {0, 0, 0, 0, 255, 0, 0, 0, 0}, 90},
    };
    for (const Case& c : cases) {
        ImagePtr src = Float3x3(c.v);
        ImagePtr mask = c.mask.empty() ? nullptr : Mask3x3(c.mask);
        KXImage dst(3, 3, 1, kKXPixelFloat, 0);
        ShockSharpen(&dst, src.get(), c.strength, mask.get());
        EXPECT_FLOAT_EQ(GetComponent(dst, 1, 1, 0), c.want) << c.what;
        // The eight border pixels have no full window and must come through as exact copies.
        for (int i = 0; i < 9; ++i) {
            if (i == 4) continue;
            EXPECT_EQ(GetComponent(dst, i % 3, i / 3, 0), c.v[i]) << c.what;
        }
    }
}

TEST(ShockSharpen, StrengthZeroAndEmptyMaskCopy)
{
    ImagePtr src = Noise255(20, 17, 1);
    KXImage zeroMask(20, 17, 1, kKXPixelU8, 0), dst(20, 17, 1, kKXPixelFloat, 1);
    FillImage(zeroMask, [](int, int, int) { return 0.0f; });
    ShockSharpen(&dst, src.get(), 0.0f, nullptr);
    EXPECT_EQ(ImageBytes(dst), ImageBytes(*src));
    // The mask sum is 0 at every pixel, below the 0.1 needed, so the full strength has no effect.
    ShockSharpen(&dst, src.get(), 1.0f, &zeroMask);
    EXPECT_EQ(ImageBytes(dst), ImageBytes(*src));
    // The counter-check: without the mask the same source and strength do change the image, so the
    // equalities above are not met by a filter that merely copies.
    ShockSharpen(&dst, src.get(), 1.0f, nullptr);
    EXPECT_NE(ImageBytes(dst), ImageBytes(*src));
}

TEST(ShockSharpen, OtherLayoutsLeaveTheDestination)
{
    ImagePtr src = Noise255(10, 9, 2);
    // One mismatch each: a mask a column too wide, a mask of the wrong type, a source with four
    // channels, a source a row too short. The destination of the wrong type gets a call of its
    // own.
    KXImage dst(10, 9, 1, kKXPixelFloat, 0), wrongDst(10, 9, 1, kKXPixelU8, 0), bigMask(11, 9, 1, kKXPixelU8, 0),
        floatMask(10, 9, 1, kKXPixelFloat, 0), src4(10, 9, 4, kKXPixelFloat, 0), shortSrc(10, 8, 1, kKXPixelFloat, 0);
    // Noise in the destinations makes a stray write show up in the byte comparison.
    FillNoise(dst, 3);
    FillNoise(wrongDst, 4);
    FillNoise(src4, 5);
    FillNoise(shortSrc, 6);
    const std::vector<uint8_t> before = ImageBytes(dst), wrongBefore = ImageBytes(wrongDst);
    ShockSharpen(&dst, src.get(), 1.0f, &bigMask);
    ShockSharpen(&dst, src.get(), 1.0f, &floatMask);
    ShockSharpen(&dst, &src4, 1.0f, nullptr);
    ShockSharpen(&dst, &shortSrc, 1.0f, nullptr);
    ShockSharpen(&dst, nullptr, 1.0f, nullptr);
    ShockSharpen(&wrongDst, src.get(), 1.0f, nullptr);
    EXPECT_EQ(ImageBytes(dst), before);
    EXPECT_EQ(ImageBytes(wrongDst), wrongBefore);
}

TEST(GradientQuadrantMean, WinningQuadrant)
{
    // Values 1..9 row by row; the quadrant with the largest gradient sum at its edge neighbours
    // wins, ties keeping the earlier of NW, NE, SW, SE.
    ImagePtr values = Float3x3({1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The weights 0.4, 0.4 and 0.2 add up to 1, so the result is the mean of the centre and a
    // weighted mean of the quadrant. For NW that is 0.4 * (2 + 4 + 0.5) = 2.6, and (5 + 2.6) / 2 =
    // 3.8. In the tie, NW has 3 + 2 and NE has 3 + 2, and the earlier one stays.
    struct Case {
        const char* what;
        std::vector<float> g;  // gradients, N at 1, W at 3, E at 5, S at 7
        float want;            // (5 + 0.4 (e1 + e2 + 0.5 corner)) / 2
    } cases[] = {
        {"all equal: NW", {0, 1, 0, 1, 0, 1, 0, 1, 0}, (5 + 0.4f * (2 + 4 + 0.5f * 1)) / 2},
        {"N and E: NE", {0, 3, 0, 1, 0, 3, 0, 1, 0}, (5 + 0.4f * (2 + 6 + 0.5f * 3)) / 2},
        {"W and S: SW", {0, 1, 0, 3, 0, 1, 0, 3, 0}, (5 + 0.4f * (4 + 8 + 0.5f * 7)) / 2},
        {"E and S: SE", {0, 1, 0, 1, 0, 3, 0, 3, 0}, (5 + 0.4f * (6 + 8 + 0.5f * 9)) / 2},
        {"NE ties NW: NW", {0, 3, 0, 2, 0, 2, 0, 1, 0}, (5 + 0.4f * (2 + 4 + 0.5f * 1)) / 2},
    };
    for (const Case& c : cases) {
        // The pass reads values and gradients from separate images and writes to img, which starts
        // out equal to the values.
        ImagePtr img = Float3x3({1, 2, 3, 4, 5, 6, 7, 8, 9});
        ImagePtr g = Float3x3(c.g);
        GradientQuadrantMeanPass(img.get(), 0, values.get(), g.get());
        EXPECT_FLOAT_EQ(GetComponent(*img, 1, 1, 0), c.want) << c.what;
    }
}

TEST(GradientQuadrantMean, ConstantGradientPicksNorthWest)
{
    // A plane has the same Sobel gradient at every pixel away from the border.
    ImagePtr img = MakeImage(12, 10, 1, kKXPixelFloat, [](int x, int y, int) { return 2.0f * x + 5.0f * y; });
    // GradientQuadrantMean works in place, so the expected values need a copy of the input.
    ImagePtr src = Clone(*img);
    img->GradientQuadrantMean(0);
    auto v = [&](int x, int y) { return GetComponent(*src, x, y, 0); };
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            // Two pixels in from the edge, the gradients at all four edge neighbours are
            // themselves away from the border, hence equal, and the tie goes to NW. The ring one
            // pixel in meets neither condition and is left unchecked, because its neighbours'
            // gradients reach the border.
            if (x >= 2 && x <= 9 && y >= 2 && y <= 7) {
                const double want = (v(x, y) + 0.4 * ((double)v(x, y - 1) + v(x - 1, y) + 0.5 * v(x - 1, y - 1))) / 2.0;
                EXPECT_NEAR(GetComponent(*img, x, y, 0), want, 1e-5) << x << "," << y;
            } else if (x == 0 || y == 0 || x == 11 || y == 9) {
                EXPECT_EQ(GetComponent(*img, x, y, 0), v(x, y)) << x << "," << y;
            }
        }
}

TEST(GradientQuadrantMean, OtherLayoutsAndAllocationFailure)
{
    // The filter takes one float channel; each pair breaks one half of that, and the image must
    // stay as it was.
    for (auto layout : {std::pair<int, int>{1, kKXPixelU8}, {4, kKXPixelFloat}}) {
        KXImage img(8, 8, layout.first, layout.second, 0);
        FillNoise(img, 7);
        const std::vector<uint8_t> before = ImageBytes(img);
        img.GradientQuadrantMean(0);
        EXPECT_EQ(ImageBytes(img), before);
    }
    ImagePtr img = Noise255(9, 8, 8), short8(new KXImage(9, 7, 1, kKXPixelFloat, 0));
    const std::vector<uint8_t> before = ImageBytes(*img);
    // The values image is a row shorter than the destination, so the pass has to return before
    // writing.
    GradientQuadrantMeanPass(img.get(), 0, short8.get(), img.get());
    EXPECT_EQ(ImageBytes(*img), before);
    const int runs = ForEachAllocationFailure([&] { img->GradientQuadrantMean(0); });
    // More than one run is wanted, so that the test is known to have met an allocation that could
    // fail.
    EXPECT_GT(runs, 1);
}

TEST(SpreadIntoTransparency, OpaqueImageIsCopied)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        KXImage src(16, 12, 4, type, 0), dst(16, 12, 4, type, 1);
        FillNoise(src, 9);
        // W is full scale for the type. Writing it over the noise in channel 3 makes every pixel
        // opaque, so no pixel may take the blurred colour.
        const float W = type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) SetComponentValue(src, x, y, 3, W);
        src.SpreadIntoTransparency(&dst, 3.0f);
        EXPECT_EQ(ImageBytes(dst), ImageBytes(src)) << "type " << type;
    }
}

TEST(SpreadIntoTransparency, ColourSpreadsNearAndStaysBlurredFar)
{
    // Opaque colour in the left columns, transparent black elsewhere.
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        const float W = type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f;
        // Columns 0 to 7 have alpha and red at W, green at half of W and blue at 0; from column 8
        // on, all four channels are 0.
        ImagePtr src = MakeImage(40, 12, 4, type, [&](int x, int, int c) {
            if (x >= 8) return 0.0f;
            return c == 3 ? W : c == 0 ? W : c == 1 ? 0.5f * W : 0.0f;
        });
        KXImage dst(40, 12, 4, type, 0);
        src->SpreadIntoTransparency(&dst, 2.0f);
        for (int y = 0; y < 12; ++y) {
            EXPECT_EQ(PixelOf(dst, 3, y), PixelOf(*src, 3, y));  // opaque: unchanged
            // Just outside: the blurred colour divided by the coverage keeps the colour's ratio.
            const float a = GetComponent(dst, 8, y, 3), r = GetComponent(dst, 8, y, 0), g = GetComponent(dst, 8, y, 1);
            EXPECT_GT(a, 0.0f);
            // Red equals alpha in the source and green is half of it, and the same ratios are
            // expected outside the edge. Integer types are allowed one unit for rounding.
            EXPECT_NEAR(r, a, type == kKXPixelFloat ? 1e-5 : 1.0);
            EXPECT_NEAR(g, 0.5f * a, type == kKXPixelFloat ? 1e-5 : 1.0);
            // Far away: the blurred value, 0.
            EXPECT_EQ(PixelOf(dst, 35, y), (std::vector<float>{0, 0, 0, 0}));
        }
    }
}

TEST(SpreadIntoTransparency, MismatchedDestinationThrowsFive)
{
    KXImage src(10, 8, 4, kKXPixelU8, 0);
    FillNoise(src, 10);
    // The destinations differ from src in channel count, pixel type and height, in that order.
    std::vector<ImagePtr> dsts;
    dsts.emplace_back(new KXImage(10, 8, 3, kKXPixelU8, 0));
    dsts.emplace_back(new KXImage(10, 8, 4, kKXPixelU16, 0));
    dsts.emplace_back(new KXImage(10, 9, 4, kKXPixelU8, 0));
    for (ImagePtr& d : dsts) {
        FillNoise(*d, 11);
        const std::vector<uint8_t> before = ImageBytes(*d);
        // Caught by hand so that the error code can be compared; ADD_FAILURE reports a call that
        // returns normally.
        try {
            src.SpreadIntoTransparency(d.get(), 2.0f);
            ADD_FAILURE() << "no error";
        } catch (KXErr e) {
            EXPECT_EQ(e, kKXErrInput);
        }
        EXPECT_EQ(ImageBytes(*d), before);
    }
    EXPECT_THROW(src.SpreadIntoTransparency(nullptr, 2.0f), KXErr);
    KXImage rgb(10, 8, 3, kKXPixelU8, 0), dst(10, 8, 3, kKXPixelU8, 0);
    // Source and destination match here, so the refusal comes from the missing alpha channel
    // alone.
    EXPECT_THROW(rgb.SpreadIntoTransparency(&dst, 2.0f), KXErr);
}

TEST(SpreadIntoTransparency, BandsAndAllocationFailure)
{
    ExpectSameWith1And8CPUs([] {
        KXImage src(60, 200, 4, kKXPixelU16, 0), dst(60, 200, 4, kKXPixelU16, 0);
        FillNoise(src, 12);
        src.SpreadIntoTransparency(&dst, 3.0f);
        return ImageBytes(dst);
    });
    KXImage src(20, 20, 4, kKXPixelFloat, 0), dst(20, 20, 4, kKXPixelFloat, 0);
    FillNoise(src, 13);
    EXPECT_GT(ForEachAllocationFailure([&] { src.SpreadIntoTransparency(&dst, 2.0f); }), 1);
}

TEST(ProgressStub, ReturnsZeroAndReportsNothing)
{
    CountingProgress parent;
    // Set up before both calls so that the count at the end covers the one with a progress object
    // and the one without.
    CountingMemHooks hooks;
    EXPECT_EQ(KXProgressStub(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0.0f, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f,
                             0, 0, 0, 0, &parent),
              0);
    EXPECT_EQ(KXProgressStub(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0.0f, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f,
                             0, 0, 0, 0, nullptr),
              0);
    EXPECT_EQ(parent.calls, 0);
    EXPECT_EQ(hooks.Allocations(), 0);
}

}  // namespace neighbourhood_filters_test
