/*
 * Runs KXBlurByMode on small synthetic images and checks its modes, amount and limit maps,
 * previews, alpha handling and error codes. BlurArgs holds a full set of arguments so that a test
 * changes just the fields it is about, and Scene supplies a source, destination, reference and map
 * image of the same size. Expected results come from simpler library calls such as BlurGaussian
 * and MipVariableBlur, or from the source itself. A call may convert an image passed to it, so the
 * tests reset alpha states or build a new Scene where that matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imagelib/core/kxcopy.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/smooth/kxmipvariableblur.h"
#include "imagelib/smooth/kxsmoothfilter.h"
#include "tests/smooth/smooth_progress.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace blurbymode_test
{

namespace {

float C(const KXImage& img, int x, int y, int c) { return GetComponent(img, x, y, c); }
float White(int type) { return type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f; }

// The nineteen arguments, with defaults: no maps, limit 1, radius 4, mix 1, straight output.
struct BlurArgs {
    KXImage* amountSource = nullptr;
    KXImage* limitSource = nullptr;
    float limit = 1.0f, radius = 4.0f;
    int mode = 2;
    float mix = 1.0f;
    int amountTreatment = 0, limitTreatment = 0, amountMode = 0, limitMode = 0;
    uint8_t premultipliedOutput = 0;
    int direction = 0;
    float rampLow = 0.0f, rampHigh = 1.0f, gain = 1.0f;
    KXImage* reference = nullptr;
    int Run(KXImage* dst, KXImage* src, QNIdleAndProgressClass* p = nullptr) const
    {
        return KXBlurByMode(dst, src, amountSource, limitSource, limit, radius, mode, mix, amountTreatment,
                            limitTreatment, amountMode, limitMode, premultipliedOutput, direction, p, rampLow,
                            rampHigh, gain, reference);
    }
};

// A textured opaque colour image (alpha state opaque), or one whose right third is transparent
// (alpha state straight).
void FillScene(KXImage& img, bool transparent, uint32_t seed = 1)
{
    // At width 24 the transparent part starts at column 17, since x must exceed 16; odd columns
    // there have alpha 0 and even ones half. The colour is cut to a whole code for integer types,
    // so the stored value is known exactly.
    const float w = White(img.pixelType);
    FillImage(img, [&](int x, int y, int c) {
        if (c == 3) return transparent && x > 2 * img.width / 3 ? (x % 2 ? 0.0f : 0.5f * w) : w;
        const float v = 0.2f + 0.6f * (float)((x * 7 + y * 5 + c * 3 + (int)seed) % 11) / 10.0f;
        return img.pixelType == kKXPixelFloat ? v : (float)(int)(v * w);
    });
    img.alphaState = transparent ? kKXAlphaStraight : kKXAlphaOpaque;
}

bool SameColour(const KXImage& a, const KXImage& b, float tolerance = 0.0f)
{
    // Alpha is left out, because some expected images are built from the three colour channels
    // alone. The size of a is used, so b must be at least as large.
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::fabs(C(a, x, y, c) - C(b, x, y, c)) > tolerance) return false;
    return true;
}

struct Scene {
    KXImage src, dst, ref, maps;
    explicit Scene(int type, bool transparent = false, int w = 24, int h = 20)
        : src(w, h, 4, type, 0), dst(w, h, 4, type, 0), ref(w, h, 4, type, 0), maps(w, h, 4, type, 0)
    {
        FillScene(src, transparent);
        FillScene(ref, false, 5);
        FillScene(maps, false, 9);
    }
    void FillMaps(float value)  // every channel of the map source, a fraction of full scale
    {
        const float w = White(maps.pixelType);
        // The added half rounds to the nearest code: 0.5 gives 128 in 8 bits, which is 0.502 of
        // full scale and not 0.5.
        FillImage(maps, [&](int, int, int) { return maps.pixelType == kKXPixelFloat ? value : (float)(int)(value * w + 0.5f); });
    }
};

}  // namespace

TEST(BlurByMode, SmallRadiusGivesTheSourceMixedInTheRequestedForm)
{
    Scene s(kKXPixelU8, true);
    s.src.alphaState = kKXAlphaPremultiplied;
    KXImage straight(24, 20, 4, kKXPixelU8, 0);
    KXCopyImage(&straight, &s.src);
    straight.alphaState = kKXAlphaPremultiplied;
    // The conversion goes by the alpha state, so that is set by hand first; the expected image is
    // then the source with alpha divided out.
    straight.EnsureUnpremultiplied();
    BlurArgs a;
    a.radius = 0.05f;
    a.limitMode = 5;  // the maps are still built: the limit map premultiplies its source
    KXImage limitSource(24, 20, 4, kKXPixelU8, 0);
    FillScene(limitSource, true);
    a.limitSource = &limitSource;
    for (int mode = 1; mode <= 11; ++mode) {
        a.mode = mode;
        // The run before left this image premultiplied. Only the state is put back, not the
        // pixels, which is enough because the test looks at nothing but the state after the call.
        limitSource.alphaState = kKXAlphaStraight;
        EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
        EXPECT_EQ(ImageBytes(s.dst), ImageBytes(straight)) << mode;
        EXPECT_EQ(s.dst.alphaState, kKXAlphaStraight);
        EXPECT_EQ(limitSource.alphaState, kKXAlphaPremultiplied);
    }
    a.premultipliedOutput = 1;
    EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
    EXPECT_EQ(s.dst.alphaState, kKXAlphaPremultiplied);
    // Mix 0 gives the source.
    Scene o(kKXPixelU16);
    // A fresh BlurArgs also restores radius 4, so here it is the mix and not a small radius that
    // brings the source back.
    a = BlurArgs();
    a.mix = 0.0f;
    EXPECT_EQ(a.Run(&o.dst, &o.src), 0);
    EXPECT_EQ(ImageBytes(o.dst), ImageBytes(o.src));
}

TEST(BlurByMode, Previews)
{
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        const float w = White(type);
        Scene s(type);
        s.FillMaps(0.6f);
        BlurArgs a;
        a.mode = 12;
        EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
        // Without maps the preview has channels 1 and 3 at full scale and the other two at 0.
        // Further down the amount map appears in channel 2 and the limit map in channel 0.
        for (int c = 0; c < 4; ++c) EXPECT_EQ(C(s.dst, 7, 3, c), c == 0 || c == 2 ? 0.0f : w);
        a.amountSource = &s.maps;
        a.amountMode = 1;  // 8-bit amount map
        EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
        EXPECT_EQ(C(s.dst, 7, 3, 1), w);
        // For float images 0.002 leaves room for half a step of the 8-bit map, 0.5 / 255 =
        // 0.00196.
        EXPECT_NEAR(C(s.dst, 7, 3, 2), 0.6f * w, type == kKXPixelFloat ? 0.002 : 1.0);
        a.amountMode = 0;
        a.limitSource = &s.maps;
        a.limitMode = 2;
        EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
        EXPECT_NEAR(C(s.dst, 7, 3, 0), 0.6f * w, type == kKXPixelFloat ? 0.002 : 1.0);
        EXPECT_EQ(C(s.dst, 7, 3, 2), 0.0f);
        // With a limit map, channel 1 shows the source at 0.4 of its value. In 8 bits the source
        // holds 81 here (0.32 x 255, cut down), so about 32 is expected.
        EXPECT_NEAR(C(s.dst, 7, 3, 1), 0.8f * 0.5f * C(s.src, 7, 3, 1), type == kKXPixelFloat ? 1e-6 : 1.0);
    }
}

TEST(BlurByMode, AmountMapFillingAndGain)
{
    Scene s(kKXPixelU8);
    // The other channels hold 255, so a map read from the wrong channel would show at once.
    FillImage(s.maps, [](int x, int, int c) { return c == 0 ? (float)(x * 10) : 255.0f; });
    s.maps.alphaState = kKXAlphaOpaque;
    BlurArgs a;
    a.mode = 12;
    a.amountSource = &s.maps;
    a.amountMode = 1;
    EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
    for (int x = 0; x < 24; ++x) EXPECT_EQ(C(s.dst, x, 0, 2), (float)(x * 10));
    // Gain 3 stretches to 11: the map saturates at one eleventh of full scale.
    a.gain = 3.0f;
    EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
    for (int x = 0; x < 24; ++x) EXPECT_NEAR(C(s.dst, x, 0, 2), std::min(255.0f, 11.0f * (float)(x * 10)), 1.0f) << x;
    // 20 x 11 = 220 still fits, while 30 x 11 = 330 is clamped.
    EXPECT_EQ(C(s.dst, 2, 0, 2), 220.0f);
    EXPECT_EQ(C(s.dst, 3, 0, 2), 255.0f);
    // Modes outside 0..8 build no map.
    for (int mode : {9, -1}) {
        a.amountMode = mode;
        EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
        // Column 12 holds 120, so a map would give a value above 0 here.
        EXPECT_EQ(C(s.dst, 12, 0, 2), 0.0f);
    }
}

TEST(BlurByMode, AmountMapDrivesTheBlur)
{
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        // Mode 4 with an 8-bit map of 0 gives the source, of 255 the full-radius blur.
        Scene s(type);
        BlurArgs a;
        a.mode = 4;
        a.amountSource = &s.maps;
        a.amountMode = 1;
        s.FillMaps(0.0f);
        EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
        EXPECT_EQ(ImageBytes(s.dst), ImageBytes(s.src)) << type;
        s.FillMaps(1.0f);
        EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
        KXImage full(24, 20, 4, type, 0);
        KXCopyImage(&full, &s.src);
        full.BlurGaussian(4.0f, 0);
        EXPECT_EQ(ImageBytes(s.dst), ImageBytes(full)) << type;

        // Mode 2 with a float map of 0.5 (luminance of a grey map source) blurs by r / 2.
        s.FillMaps(0.5f);
        a.mode = 2;
        a.amountMode = 5;
        a.radius = 10.0f;
        EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
        KXImage expect(24, 20, 4, type, 0), chan(24, 20, 1, kKXPixelFloat, 0), blurred(24, 20, 1, kKXPixelFloat, 0),
            radius(24, 20, 1, kKXPixelFloat, 0);
        // The expected image is built one channel at a time: the map's luminance times the radius
        // 10 gives the radii, and the colour channels are blurred with them as float planes. For 8
        // bits the stored 128 gives 5.02, within the tolerance of 0.03.
        radius.ConvertToTrackChannel(&s.maps, 1, 1.0f);
        radius.Scale(10.0f);
        EXPECT_NEAR(radius.RowAs<float>(0)[0], 5.0f, 0.03f);
        for (int c = 0; c < 3; ++c) {
            chan.ConvertToTrackChannel(&s.src, 3 + c, 1.0f);
            MipVariableBlur(&blurred, &chan, &radius);
            expect.SetChannelFromFloat(&blurred, c);
        }
        EXPECT_TRUE(SameColour(s.dst, expect, type == kKXPixelFloat ? 1e-6f : 0.0f)) << type;
    }
}

TEST(BlurByMode, LimitAgainstTheReference)
{
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        // With a = 0 and no limit map, modes 2, 4 and 9 give the reference's colour before the mix.
        Scene s(type);
        BlurArgs a;
        a.limit = 0.0f;
        for (int mode : {2, 4, 9}) {
            a.mode = mode;
            EXPECT_EQ(a.Run(&s.dst, &s.src), 0);
            // No reference was passed, so the source stands in for it and the result must equal
            // the source.
            EXPECT_TRUE(SameColour(s.dst, s.src, type == kKXPixelFloat ? 1e-6f : 0.0f)) << mode;
        }
        // Inside the source's alpha only, when it has one.
        Scene t(type, true);
        a.mode = 4;
        EXPECT_EQ(a.Run(&t.dst, &t.src), 0);
        // Columns 0 to 15 are opaque, as the transparent part begins at 17.
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(C(t.dst, x, 4, c), C(t.src, x, 4, c), type == kKXPixelFloat ? 1e-6 : 0.0);
        // Modes 5 to 8 do not limit for a^2 <= 0.01 (0.1 squared is just above it in float).
        a.limit = 0.0999f;
        for (int mode = 5; mode <= 8; ++mode) {
            a.mode = mode;
            // Both runs get a new Scene, so changes a run makes to its source cannot reach the
            // other. The last check shows that a blur did take place, without which equal outputs
            // would prove little.
            Scene u(type, true);
            EXPECT_EQ(a.Run(&u.dst, &u.src), 0);
            KXImage unlimited(24, 20, 4, type, 0);
            BlurArgs b = a;
            b.limit = 1.0f;
            Scene v(type, true);
            EXPECT_EQ(b.Run(&unlimited, &v.src), 0);
            EXPECT_EQ(ImageBytes(u.dst), ImageBytes(unlimited)) << mode;
            EXPECT_NE(ImageBytes(u.dst), ImageBytes(u.src)) << mode;
        }
    }
}

TEST(BlurByMode, EveryModeTypeMapAndAlpha)
{
    const int modes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, -1};
    int k = 0;
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        for (bool transparent : {false, true})
            for (bool maps : {false, true})
                for (bool withRef : {false, true})
                    for (int mode = 0; mode <= 13; ++mode) {
                        Scene s(type, transparent, 13, 9);
                        BlurArgs a;
                        a.mode = mode;
                        a.radius = 3.0f;
                        a.limit = 0.3f;
                        a.mix = 0.7f;
                        a.premultipliedOutput = (uint8_t)(k % 2);
                        a.reference = withRef ? &s.ref : nullptr;
                        if (maps) {
                            // k moves on with each case, so map modes rotate against blur modes: a
                            // pass over the 14 modes shifts the pairing by 4. The offset of 3
                            // keeps the limit mode different from the amount mode.
                            a.amountMode = modes[k % 10];
                            a.limitMode = modes[(k + 3) % 10];
                            a.amountTreatment = k % 5;
                            a.limitTreatment = 2;
                            a.gain = 2.0f;
                            a.rampLow = 0.2f;
                            a.rampHigh = 0.8f;
                            a.amountSource = &s.maps;
                        }
                        ++k;
                        const int code = a.Run(&s.dst, &s.src);
                        // The modes that blur through MipVariableBlur are refused there with an
                        // 8-bit amount map (modes 1, 3 and 4), which holds no radii.
                        const bool byteMap = maps && (a.amountMode == 1 || a.amountMode == 3 || a.amountMode == 4);
                        // For example, k = 30 falls on mode 2 in the first pass with maps and
                        // picks amount mode 1, so the call must return kKXErrInput. Modes 4 and 9
                        // accept the same map.
                        const bool refused = byteMap && (mode == 2 || (mode >= 5 && mode <= 8));
                        EXPECT_EQ(code, refused ? kKXErrInput : 0) << type << " mode " << mode << " map " << a.amountMode;
                    }
}

TEST(BlurByMode, AbortAndAllocationFailure)
{
    Scene s(kKXPixelU8, true);
    BlurArgs a;
    a.amountSource = &s.maps;
    a.amountTreatment = 4;
    a.limitMode = 7;
    a.limit = 0.2f;
    a.mix = 0.5f;
    // Modes 2 and 5 are paired with amount modes 5 and 8, since an 8-bit map would make them
    // return kKXErrInput for a reason that has nothing to do with the abort.
    for (auto [mode, amountMode] : {std::pair<int, int>{2, 5}, {4, 1}, {9, 1}, {1, 6}, {5, 8}}) {
        a.mode = mode;
        a.amountMode = amountMode;
        for (int at : {1, 4, 6}) {
            RecordingProgress aborting(at);
            CountingMemHooks hooks;
            EXPECT_EQ(a.Run(&s.dst, &s.src, &aborting), kKXErrAborted) << mode << " " << at;
            EXPECT_EQ(hooks.Outstanding(), 0);
        }
        ForEachAllocationFailure([&] {
            return a.Run(&s.dst, &s.src);
        });
    }
}

}  // namespace blurbymode_test
