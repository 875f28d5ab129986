#include <gtest/gtest.h>

#include <cmath>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kximage.h"
#include "imagelib/smooth/kxoutlierfilter.h"
#include "tests/smooth/smooth_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace outlierfilter_bymode_test
{

namespace {

float White(int type) { return type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f; }

// Noise colour with alpha at full.
ImagePtr OpaqueNoise(int w, int h, int type, uint32_t seed)
{
    ImagePtr img(new KXImage(w, h, 4, type, 0));
    FillNoise(*img, seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SetComponentValue(*img, x, y, 3, White(type));
    return img;
}

// Channel c of an image as a 1-channel float image on 0..1.
ImagePtr Plane(KXImage& img, int c)
{
    ImagePtr p(new KXImage(img.width, img.height, 1, kKXPixelFloat, 0));
    p->ConvertToTrackChannel(&img, 3 + c, 1.0f);
    return p;
}

}  // namespace

TEST(OutlierFilterByMode, NothingToDo)
{
    // mix 0, modes outside 0..8 and images of another layout: result 0, image unchanged; mix 0
    // allocates nothing.
    struct Case {
        int ch, type, mode;
        float mix;
    } cases[] = {
        {4, kKXPixelU8, 1, 0.0f},  {4, kKXPixelFloat, 8, 0.0f}, {4, kKXPixelU8, 9, 1.0f}, {4, kKXPixelU8, -1, 1.0f},
        {3, kKXPixelU8, 1, 1.0f},  {1, kKXPixelFloat, 0, 1.0f}, {4, kKXPixelS8, 7, 1.0f}, {4, kKXPixelU16Fixed, 0, 1.0f},
    };
    for (const Case& c : cases) {
        ImagePtr img(new KXImage(12, 11, c.ch, c.type, 0));
        FillNoise(*img, 1);
        const std::vector<uint8_t> before = ImageBytes(*img);
        CountingMemHooks hooks;
        EXPECT_EQ(KXDespeckleByMode(img.get(), 1.0f, c.mix, c.mode, 3, nullptr), 0);
        EXPECT_EQ(ImageBytes(*img), before) << "mode " << c.mode << " mix " << c.mix;
        EXPECT_EQ(hooks.Allocations(), 0);
    }
}

TEST(OutlierFilterByMode, NoPassesRoundTripsTheChannels)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        for (int mode : {0, 2})
            for (float mix : {1.0f, 0.5f}) {
                ImagePtr img = OpaqueNoise(13, 12, type, 2);
                const std::vector<uint8_t> before = ImageBytes(*img);
                EXPECT_EQ(KXDespeckleByMode(img.get(), 0.5f, mix, mode, 0, nullptr), 0);
                EXPECT_EQ(ImageBytes(*img), before) << "type " << type << " mode " << mode;
            }
}

TEST(OutlierFilterByMode, StrengthZeroChangesNothingOnInRangeData)
{
    // k = 1: the threshold is the white point, which no difference within range exceeds.
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        for (int mode : {0, 1, 4, 5, 8}) {
            ImagePtr img = OpaqueNoise(14, 12, type, 3), orig = Clone(*img);
            const std::vector<uint8_t> before = ImageBytes(*img);
            EXPECT_EQ(KXDespeckleByMode(img.get(), 0.0f, 1.0f, mode, 2, nullptr), 0);
            if (mode == 1 || mode == 4) {
                // Luminance modes recolour every pixel to its own luminance: at most a rounding step.
                for (int y = 0; y < 12; ++y)
                    for (int x = 0; x < 14; ++x)
                        for (int c = 0; c < 4; ++c)
                            EXPECT_NEAR(GetComponent(*img, x, y, c), GetComponent(*orig, x, y, c),
                                        type == kKXPixelFloat ? 1e-5 : 1.0)
                                << "type " << type << " mode " << mode;
            } else {
                EXPECT_EQ(ImageBytes(*img), before) << "type " << type << " mode " << mode;
            }
        }
}

TEST(OutlierFilterByMode, ChannelModesFilterEachChannel)
{
    // Mode 0 equals three run passes on each channel plane at k = (1 - strength)^8, mixed with the
    // unfiltered plane, written back rounded; alpha stays.
    const float strength = 0.6f, mix = 0.75f;
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        ImagePtr img = OpaqueNoise(16, 14, type, 4);
        ImagePtr want = Clone(*img);
        const float k = (float)std::pow(1.0 - strength, 8.0);
        for (int c = 0; c < 3; ++c) {
            ImagePtr a = Plane(*want, c), u = Plane(*want, c);
            KXImage scratch(16, 14, 1, kKXPixelFloat, 0);
            for (int i = 0; i < 3; ++i) a->RunDespeckleFloat(k, &scratch);
            a->MixFloat(u.get(), mix);
            want->SetChannelFromFloat(a.get(), c);
        }
        EXPECT_EQ(KXDespeckleByMode(img.get(), strength, mix, 0, 3, nullptr), 0);
        EXPECT_EQ(ImageBytes(*img), ImageBytes(*want)) << "type " << type;
    }
}

TEST(OutlierFilterByMode, AlphaModeFiveBlursAtFullStrengthAndRunsPassesBelow)
{
    // Left part opaque red, right part transparent black, with a lone dot of alpha.
    auto make = [] {
        return MakeImage(30, 20, 4, kKXPixelU8, [](int x, int y, int c) {
            const bool opaque = x < 15 || (x == 22 && y == 10);
            if (c == 3) return opaque ? 255.0f : 0.0f;
            return opaque && c == 0 ? 200.0f : 0.0f;
        });
    };
    // Expected alpha: blur radius 3 of the alpha plane, or three run passes at k.
    auto blurred = [&] {
        ImagePtr img = make();
        ImagePtr a(new KXImage(30, 20, 1, kKXPixelFloat, 0));
        a->ConvertToTrackChannel(img.get(), 6, 1.0f);
        a->BlurGaussian(3.0f, 0);
        img->SetChannelFromFloat(a.get(), 3);
        return img;
    }();
    for (float strength : {1.0f, 0.9f, 0.8f}) {
        ImagePtr img = make();
        EXPECT_EQ(KXDespeckleByMode(img.get(), strength, 1.0f, 5, 3, nullptr), 0);
        ImagePtr want = make();
        if (strength == 0.8f) {
            ImagePtr a(new KXImage(30, 20, 1, kKXPixelFloat, 0));
            KXImage scratch(30, 20, 1, kKXPixelFloat, 0);
            a->ConvertToTrackChannel(want.get(), 6, 1.0f);
            const float k = (float)std::pow(1.0 - 0.8f, 8.0);
            for (int i = 0; i < 3; ++i) a->RunDespeckleFloat(k, &scratch);
            want->SetChannelFromFloat(a.get(), 3);
        } else {
            want = Clone(*blurred);
        }
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) {
                EXPECT_EQ(GetComponent(*img, x, y, 3), GetComponent(*want, x, y, 3)) << strength << " at " << x << "," << y;
                // The colour under transparency comes from the nearest opaque pixel outside the rim.
                EXPECT_EQ(GetComponent(*img, x, y, 0), 200.0f) << strength << " at " << x << "," << y;
            }
        // Three run passes pull the lone alpha dot in (and the blur spreads it).
        EXPECT_LT(GetComponent(*img, 22, 10, 3), 255.0f);
    }
}

TEST(OutlierFilterByMode, ColourModesBlendTheFilteredCopy)
{
    // Mode 8 with mix 1 equals the passes in place; with mix 0.5 the blend of image and passes.
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        const float strength = 0.7f;
        const float k = (float)std::pow(1.0 - strength, 8.0);
        ImagePtr img = OpaqueNoise(17, 15, type, 5), want = Clone(*img);
        KXImage scratch(17, 15, 4, type, 0);
        for (int i = 0; i < 2; ++i) want->RunDespeckleRGB(k, &scratch);
        ImagePtr half = Clone(*img);
        EXPECT_EQ(KXDespeckleByMode(img.get(), strength, 1.0f, 8, 2, nullptr), 0);
        EXPECT_EQ(ImageBytes(*img), ImageBytes(*want)) << "type " << type;

        ImagePtr mixed = Clone(*half);
        EXPECT_EQ(KXDespeckleByMode(mixed.get(), strength, 0.5f, 8, 2, nullptr), 0);
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 17; ++x)
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(GetComponent(*mixed, x, y, c),
                                0.5 * GetComponent(*half, x, y, c) + 0.5 * GetComponent(*want, x, y, c),
                                type == kKXPixelFloat ? 1e-6 : 1.0);
    }
    // A bottom-up image blends as well.
    PaddedImage bottomUp(17, 15, 4, kKXPixelU8, 1, 8);
    ImagePtr src = OpaqueNoise(17, 15, kKXPixelU8, 6);
    KXCopyImage(bottomUp.image, src.get());
    ImagePtr topDown = Clone(*src);
    EXPECT_EQ(KXDespeckleByMode(bottomUp.image, 0.7f, 0.5f, 7, 2, nullptr), 0);
    EXPECT_EQ(KXDespeckleByMode(topDown.get(), 0.7f, 0.5f, 7, 2, nullptr), 0);
    EXPECT_EQ(ImageBytes(*bottomUp.image), ImageBytes(*topDown));
    EXPECT_NE(ImageBytes(*topDown), ImageBytes(*src));
}

TEST(OutlierFilterByMode, LuminanceExtrapolationClampsBelowZeroOnIntegerImagesOnly)
{
    // A dark grey outlier on white at strength 1 (threshold 0): filtered luminance 0.82, so
    // mix -0.5 gives -0.26 and mix 1.5 gives 1.18.
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        auto make = [&] {
            return MakeImage(5, 5, 4, type, [&](int x, int y, int c) {
                return (c == 3 || x != 2 || y != 2 ? 1.0f : 0.1f) * White(type);
            });
        };
        ImagePtr low = make(), high = make();
        EXPECT_EQ(KXDespeckleByMode(low.get(), 1.0f, -0.5f, 1, 1, nullptr), 0);
        EXPECT_EQ(KXDespeckleByMode(high.get(), 1.0f, 1.5f, 1, 1, nullptr), 0);
        const float W = White(type);
        for (int c = 0; c < 3; ++c) {
            if (type == kKXPixelFloat)
                EXPECT_NEAR(GetComponent(*low, 2, 2, c), -0.26f, 1e-5);
            else
                EXPECT_EQ(GetComponent(*low, 2, 2, c), 0.0f);
            EXPECT_NEAR(GetComponent(*high, 2, 2, c), W, type == kKXPixelFloat ? 1e-5 : 0.0);
        }
    }
}

TEST(OutlierFilterByMode, AllocationFailureFreesEverything)
{
    for (int mode : {1, 2, 6, 7}) {
        ImagePtr ref = OpaqueNoise(24, 20, kKXPixelU8, 7);
        SetComponentValue(*ref, 5, 5, 3, 0.0f);
        ImagePtr img = Clone(*ref);
        int failures = 0;
        ForEachAllocationFailure([&] {
            KXCopyImage(img.get(), ref.get());
            const int r = KXDespeckleByMode(img.get(), 0.5f, 0.5f, mode, 2, nullptr);
            failures += r != 0;
            return r;
        });
        EXPECT_GT(failures, 1) << "mode " << mode;
    }
}

}  // namespace outlierfilter_bymode_test
