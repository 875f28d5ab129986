/*
 * Exercises the smoothing filter through one argument bundle, SmoothArgs, and a Scene that owns a
 * source, a destination and a reference of the same layout. Single tests pin down the mix with the
 * source, the display of the amount and limit maps, the limit's effect per method, and which
 * channels each method changes. A broad sweep then runs the combinations for their return code
 * alone, and the last tests stop calls by abort or failed allocation and check that nothing stays
 * allocated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imagelib/core/kxcopy.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/smooth/kxsmoothfilter.h"
#include "tests/smooth/smooth_progress.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace smoothfilter_test
{

namespace {

float C(const KXImage& img, int x, int y, int c) { return GetComponent(img, x, y, c); }
float White(int type) { return type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f; }

// The nineteen arguments, with defaults: no maps, limit 1, radius 4, mix 1.
struct SmoothArgs {
    KXImage* amountSource = nullptr;
    KXImage* limitSource = nullptr;
    float limit = 1.0f, radius = 4.0f;
    // 1 to 11 smooth, and 12 shows the maps instead of a smoothed image; 0 and 13 are accepted
    // too.
    int method = 1;
    // Share of the smoothed result: 0 gives back the source, and 0.5 equals an even blend of the
    // two.
    float mix = 1.0f;
    int amountTreatment = 0, limitTreatment = 0, amountMode = 0, limitMode = 0;
    uint8_t premultiplied = 0;
    int direction = 0;
    float rampLow = 0.0f, rampHigh = 1.0f, gamma = 1.0f;
    KXImage* reference = nullptr;
    int Run(KXImage* dst, KXImage* src, QNIdleAndProgressClass* p = nullptr) const
    {
        // The progress object sits in the middle of the list, between direction and the ramp, so
        // the order here has to follow the function's and not the struct's.
        return KXSmoothFilter(dst, src, amountSource, limitSource, limit, radius, method, mix, amountTreatment,
                              limitTreatment, amountMode, limitMode, premultiplied, direction, p, rampLow, rampHigh,
                              gamma, reference);
    }
};

// A textured colour image; with `transparent` the alpha falls to 0 over the right third.
void FillScene(KXImage& img, bool transparent, uint32_t seed = 1)
{
    const float w = White(img.pixelType);
    FillImage(img, [&](int x, int y, int c) {
        // In a 24 wide image this starts at x = 17: odd columns are fully transparent and even
        // ones half opaque, so both cases lie side by side.
        if (c == 3) return transparent && x > 2 * img.width / 3 ? (x % 2 ? 0.0f : 0.5f * w) : w;
        // Eleven levels from 0.2 to 0.8. At x = 1, y = 0, c = 0 with seed 1 the remainder is 8,
        // giving 0.68. Integer types cut this to a whole number (173 of 255), so the stored level
        // does not hang on how the fill rounds.
        const float v = 0.2f + 0.6f * (float)((x * 7 + y * 5 + c * 3 + (int)seed) % 11) / 10.0f;
        return img.pixelType == kKXPixelFloat ? v : (float)(int)(v * w);
    });
}

bool SameColour(const KXImage& a, const KXImage& b, float tolerance = 0.0f)
{
    // Alpha is left out on purpose, since a method may change it while keeping the colour. The
    // loops follow the first image, so the second must be at least as large.
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::fabs(C(a, x, y, c) - C(b, x, y, c)) > tolerance) return false;
    return true;
}

struct Scene {
    int type;
    KXImage src, dst, ref;
    explicit Scene(int type, bool transparent = false, int w = 24, int h = 20)
        : type(type), src(w, h, 4, type, 0), dst(w, h, 4, type, 0), ref(w, h, 4, type, 0)
    {
        FillScene(src, transparent);
        // The reference has another seed, so it differs from the source, and it stays opaque even
        // in a transparent scene. The destination is not filled.
        FillScene(ref, false, 5);
    }
};

}  // namespace

TEST(SmoothFilter, SmallRadiusAndTheMix)
{
    Scene s(kKXPixelU8);
    SmoothArgs a;
    // A radius this small leaves the source unchanged in all eleven smoothing methods, even at
    // full mix.
    a.radius = 0.09f;
    for (int method = 1; method <= 11; ++method) {
        a.method = method;
        EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
        EXPECT_EQ(ImageBytes(s.dst), ImageBytes(s.src)) << method;
    }
    a.radius = 3.0f;
    a.method = 4;
    EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
    KXImage smoothed(24, 20, 4, kKXPixelU8, 0);
    // The full-mix result is saved because the next calls overwrite the destination, and the blend
    // below needs it.
    KXCopyImage(&smoothed, &s.dst);
    EXPECT_NE(ImageBytes(smoothed), ImageBytes(s.src));
    a.mix = 0.0f;
    EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
    EXPECT_EQ(ImageBytes(s.dst), ImageBytes(s.src));
    a.mix = 0.5f;
    EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
    // This overwrites the saved copy, so the comparison of the smoothed image with the source has
    // to come first.
    KXBlendMP(&smoothed, &s.src, 0.5f);
    EXPECT_EQ(ImageBytes(s.dst), ImageBytes(smoothed));
}

TEST(SmoothFilter, MapDisplay)
{
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        const float w = White(type);
        Scene s(type);
        KXImage maps(24, 20, 4, type, 0);
        // A ramp along x, from 0 in the first column to its peak in column 23: 200 for 8-bit, 1.0
        // for float. The checks read those two columns.
        FillImage(maps, [&](int x, int, int c) { return c == 3 ? w : (float)x / 23.0f * (type == kKXPixelFloat ? 1.0f : 200.0f); });
        SmoothArgs a;
        a.method = 12;
        EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
        // With no map at all the display is plain opaque green.
        for (int c = 0; c < 4; ++c) EXPECT_EQ(C(s.dst, 7, 3, c), c == 0 || c == 2 ? 0.0f : w);
        // Only an amount map (channel 0 of the map source): green, the map in blue. Map modes
        // outside 0..8 build no map.
        a.amountSource = &maps;
        a.amountMode = 1;
        EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
        EXPECT_EQ(C(s.dst, 23, 3, 1), w);
        EXPECT_NEAR(C(s.dst, 23, 3, 2), type == kKXPixelFloat ? 1.0f : 200.0f, 1e-6);
        EXPECT_NEAR(C(s.dst, 0, 3, 2), 0.0f, 1e-6);
        for (int mode : {9, -1}) {
            a.amountMode = mode;
            EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
            EXPECT_EQ(C(s.dst, 23, 3, 2), 0.0f) << mode;
        }
        // Only a limit map: the image halved, the map in red, green x 0.8, blue cleared.
        a.amountMode = 0;
        a.limitSource = &maps;
        a.limitMode = 1;
        EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
        // The 8-bit path rounds the half but cuts the product with 0.8: level 101 gives 50.5,
        // rounded to 51, then 40.8, cut to 40. Float keeps both steps exact, up to the tolerance.
        const float half = type == kKXPixelFloat ? 0.5f * C(s.src, 5, 2, 1) : (float)(int)(0.5f * C(s.src, 5, 2, 1) + 0.5f);
        EXPECT_NEAR(C(s.dst, 5, 2, 1), type == kKXPixelFloat ? 0.8f * half : (float)(int)(0.8f * half), 1e-6);
        EXPECT_EQ(C(s.dst, 5, 2, 2), 0.0f);
        EXPECT_NEAR(C(s.dst, 23, 2, 0), type == kKXPixelFloat ? 1.0f : 200.0f, 1e-6);
        EXPECT_EQ(C(s.dst, 5, 2, 3), w);
    }
    // Gamma above 1 is stretched: 1.2 acts as 2.0; the treatment inverts the map.
    Scene s(kKXPixelU8);
    KXImage maps(24, 20, 4, kKXPixelU8, 0);
    FillImage(maps, [](int x, int, int) { return (float)(x * 10); });
    SmoothArgs a;
    a.method = 12;
    a.amountSource = &maps;
    a.amountMode = 1;
    a.gamma = 1.2f;
    EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
    // An effective gamma of 2 is a square root. Column 12 holds 120: 120 / 255 = 0.471, its root
    // is 0.686, and that is about 175 of 255.
    for (int x : {1, 12, 20}) EXPECT_NEAR(C(s.dst, x, 0, 2), 255.0f * std::sqrt((float)(10 * x) / 255.0f), 1.0f);
    a.gamma = 1.0f;
    a.amountTreatment = 2;
    EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
    EXPECT_EQ(C(s.dst, 12, 0, 2), 255.0f - 120.0f);
}

TEST(SmoothFilter, LimitThresholdsOfTheMethods)
{
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        // Methods 1 and 5 to 8 do not limit at all for a limit of 0 (a^2 = 0).
        Scene s(type, true);
        SmoothArgs a;
        // The same limit of 0 means two opposite things below: no limiting for the first group of
        // methods, full clamping to the source for the second.
        a.limit = 0.0f;
        for (int method : {1, 5, 6, 7, 8}) {
            a.method = method;
            EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
            EXPECT_NE(ImageBytes(s.dst), ImageBytes(s.src)) << method;
        }
        // Methods 4, 9 and 2 without an amount map clamp the colour back to the source.
        Scene o(type);
        for (int method : {4, 9, 2}) {
            a.method = method;
            EXPECT_EQ(a.Run(&o.dst, &o.src), 0);
            EXPECT_TRUE(SameColour(o.dst, o.src, type == kKXPixelFloat ? 1e-6f : 0.0f)) << method;
        }
        // With transparency: only where the source's alpha is not 0 (method 2, masked limit).
        a.method = 2;
        EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
        // One changed component is enough. It shows that the clear pixels really escape the clamp
        // and that the smoothing did run.
        bool changedWhereClear = false;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x)
                for (int c = 0; c < 3; ++c) {
                    if (C(s.src, x, y, 3) != 0.0f) {
                        ASSERT_NEAR(C(s.dst, x, y, c), C(s.src, x, y, c), type == kKXPixelFloat ? 1e-6 : 0.0)
                            << x << "," << y;
                    } else if (C(s.dst, x, y, c) != C(s.src, x, y, c)) {
                        changedWhereClear = true;
                    }
                }
        EXPECT_TRUE(changedWhereClear);
    }
}

TEST(SmoothFilter, WhatEachMethodChanges)
{
    Scene s(kKXPixelU16, true);
    SmoothArgs a;
    // Method 8 changes only alpha; methods 5 to 7 their channel (and alpha with transparency).
    for (int method = 5; method <= 8; ++method) {
        a.method = method;
        EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
        for (int c = 0; c < 4; ++c) {
            bool changed = false;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 24; ++x) changed |= C(s.dst, x, y, c) != C(s.src, x, y, c);
            // Methods 5, 6 and 7 map to channels 0, 1 and 2. For method 8 the difference is 3, so
            // both conditions name alpha and no colour channel may change.
            EXPECT_EQ(changed, c == 3 || c == method - 5) << method << " " << c;
        }
    }
    // Method 3 keeps the reference's luminance.
    Scene o(kKXPixelFloat);
    a.method = 3;
    a.reference = &o.ref;
    EXPECT_EQ(a.Run(&o.dst, &o.src), 0);
    for (int y = 0; y < 20; y += 3)
        for (int x = 0; x < 24; x += 5) {
            auto luma = [&](const KXImage& img) {
                // The weights add up to 1, so a grey pixel's luminance is its level.
                return 0.29f * C(img, x, y, 0) + 0.59f * C(img, x, y, 1) + 0.12f * C(img, x, y, 2);
            };
            EXPECT_NEAR(luma(o.dst), luma(o.ref), 1e-4) << x << "," << y;
        }
    // Methods 10 and 11 blur with half the radius.
    a = SmoothArgs();
    a.radius = 6.0f;
    KXImage expect(24, 20, 4, kKXPixelFloat, 0);
    for (int method : {10, 11}) {
        a.method = method;
        EXPECT_EQ(a.Run(&o.dst, &o.src), 0);
        KXCopyImage(&expect, &o.src);
        if (method == 10)
            expect.BlurCosine(3.0f, 0);
        else
            expect.BlurBox(3.0f, 0);
        // Byte equality on float holds only if the filter runs the very same blur at 6 / 2 = 3,
        // with nothing added by the limit or mix at their defaults.
        EXPECT_EQ(ImageBytes(o.dst), ImageBytes(expect)) << method;
    }
}

TEST(SmoothFilter, EveryMethodTypeMapAndAlpha)
{
    // Every combination runs through (the sanitizers check the reads and writes); map modes
    // cycle through 1..9 and -1.
    const int modes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, -1};
    // Counts all runs, with or without maps, and picks the varying arguments. The limit mode is
    // taken three places further on, so at 0 the amount mode is 1 and the limit mode 4.
    int k = 0;
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        for (bool transparent : {false, true})
            for (bool maps : {false, true})
                for (bool withRef : {false, true})
                    for (int method = 0; method <= 13; ++method) {
                        Scene s(type, transparent, 13, 9);
                        SmoothArgs a;
                        a.method = method;
                        a.radius = 3.0f;
                        a.limit = 0.3f;
                        a.mix = 0.7f;
                        a.premultiplied = (uint8_t)(k % 2);
                        a.reference = withRef ? &s.ref : nullptr;
                        if (maps) {
                            a.amountMode = modes[k % 10];
                            a.limitMode = modes[(k + 3) % 10];
                            a.amountTreatment = k % 5;
                            a.limitTreatment = 2;
                            a.gamma = 0.7f;
                            a.rampLow = 0.2f;
                            a.rampHigh = 0.8f;
                            // The limit source stays null although a limit mode is set, so that
                            // pairing is run too.
                            a.amountSource = &s.ref;
                        }
                        ++k;
                        EXPECT_EQ(a.Run(&s.dst, &s.src), 0) << type << " " << method;
                    }
}

// A finite but huge radius on an amount map asks for some 1e16 passes: each polls for an abort,
// and once a whole pass changes nothing the last pass follows at once.
TEST(SmoothFilter, AHugeRadiusEndsAndCanBeStopped)
{
    Scene s(kKXPixelU16, false, 10, 13);
    SmoothArgs a;
    a.method = 5;
    // A map mode without a map source: the amount map still has to vary the radius here.
    a.amountMode = 5;
    a.radius = 5.8e17f;
    RecordingProgress progress;
    ASSERT_EQ(a.Run(&s.dst, &s.src, &progress), 0);
    const int reports = (int)progress.reports.size();
    EXPECT_GT(reports, 17) << "a poll each pass";
    // Stops early, in the middle and one report before the end, so the abort is tried at different
    // stages of the passes.
    for (int at : {2, reports / 2, reports - 1}) {
        RecordingProgress aborting(at);
        CountingMemHooks hooks;
        EXPECT_EQ(a.Run(&s.dst, &s.src, &aborting), kKXErrAborted) << at;
        EXPECT_EQ(hooks.Outstanding(), 0);
    }
}

TEST(SmoothFilter, AbortAndAllocationFailure)
{
    Scene s(kKXPixelU8, true);
    SmoothArgs a;
    // Both maps, a treatment, a limit and a partial mix are switched on together, so that aborts
    // and failures meet as many of the filter's work buffers as possible.
    a.amountMode = 5;
    a.limitMode = 7;
    a.amountTreatment = 4;
    a.limit = 0.2f;
    a.mix = 0.5f;
    for (int method : {1, 2, 3, 4, 9}) {
        a.method = method;
        // Each method listed must report at least six times, or the last of these would end
        // without an abort.
        for (int at : {1, 3, 6}) {
            RecordingProgress aborting(at);
            CountingMemHooks hooks;
            EXPECT_EQ(a.Run(&s.dst, &s.src, &aborting), kKXErrAborted) << method << " " << at;
            EXPECT_EQ(hooks.Outstanding(), 0);
        }
        // Unlike the abort runs this passes no progress object, so the only way for the call to
        // fail is an allocation.
        ForEachAllocationFailure([&] {
            return a.Run(&s.dst, &s.src);
        });
    }
}

}  // namespace smoothfilter_test
