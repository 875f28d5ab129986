/*
 * Runs the complete vector smear effect on small images and checks the output byte for byte
 * wherever a reference can be built. Tests set the options they need in a Params value, pass it
 * through one call wrapper and compare the result with the source, or with a smear driven directly
 * along a field and lengths written by hand. Further tests cover the display modes, the solid red
 * output for images that do not fit, the alpha states set on source and result, and failed
 * allocations and aborts. The last test checks the conversions from angles and colours to vectors
 * on their own.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/smear/kxsmear.h"
#include "imagelib/smear/kxvectorsmear.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace vector_smear_effect_test
{

namespace
{

// The defaults ask for a plain smear: a uniform field at angle 0, no orientation or length image,
// full mix and the smear's own colours. Where a test reuses one value for several calls, earlier
// settings stay in force until they are set again, so the order of the steps matters.
struct Params {
    // 0 gives the smear; the display test uses 1 for the lengths, 2 for the directions and 3 for
    // both together.
    int outputMode = 0;
    KXImage* orientation = nullptr;
    uint8_t fromImage = 0;
    KXImage* length = nullptr;
    // While this is 0 the size of the length image is not checked, and the displays show a length
    // of 1.
    uint8_t lengthInUse = 0;
    float blur = 0;
    float maxLength = 8;
    // In the tests below lengthMode 1 reads an image and refills its transparent part, 2 inverts
    // the lengths and 3 skips the refill. lengthCode picks the channel: 1 is red, while 0 and 9
    // convert nothing.
    int weight = 0, direction = 0, lengthMode = 0, lengthCode = 5, path = 0, orientationMode = 0;
    int orientationCode = 5;
    float angle = 0, mix = 1;
    int smearColour = 1;
    uint8_t premultiplied = 0, bilinear = 0, opaqueDisplay = 0;
    QNIdleAndProgressClass* progress = nullptr;
};

// Keeps the long positional argument list in one place. src is not const because the effect sets
// its alpha state.
int Effect(KXImage& out, KXImage& src, const Params& p)
{
    return VectorSmearEffect(&out, &src, p.outputMode, p.orientation, p.fromImage, p.length, p.lengthInUse, p.blur,
                             p.maxLength, p.weight, p.direction, p.lengthMode, p.lengthCode, p.path, p.orientationMode,
                             p.orientationCode, p.angle, p.mix, p.smearColour, p.premultiplied, p.bilinear,
                             p.opaqueDisplay, p.progress);
}

// An opaque colour image (alpha at full scale).
void OpaqueNoise(KXImage& img, uint32_t seed)
{
    FillNoise(img, seed);
    const float full = img.pixelType == kKXPixelU8 ? 255.0f : img.pixelType == kKXPixelU16 ? 65535.0f : 1.0f;
    // Runs after the noise, so channel 3 ends at full scale whatever the noise put there. The
    // image needs four channels.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) SetComponentValue(img, x, y, 3, full);
}

// SmearAlongField of src along one vector everywhere, every length `length`.
std::vector<uint8_t> Reference(const KXImage& src, float vx, float vy, float length, int weight = 0, int direction = 0,
                               int path = 0, int bilinear = 0)
{
    // Calls the smear driver without the effect's own setup, so a match proves that the effect
    // derived the same field and lengths from its options. The vector is passed on as given;
    // callers supply unit vectors. The length goes in twice, as the value of each pixel and as the
    // length argument after the image.
    KXImage dst(src.width, src.height, 4, src.pixelType, 0), field(src.width, src.height, 2, kKXPixelFloat, 0);
    KXImage lengths(src.width, src.height, 1, kKXPixelFloat, 0);
    FillImage(field, [&](int, int, int c) { return c ? vy : vx; });
    FillImage(lengths, [&](int, int, int) { return length; });
    SmearAlongField(&dst, &src, &field, 1.0f, &lengths, length, 0.0f, weight, direction, path, (uint8_t)bilinear,
                    nullptr, 1);
    return ImageBytes(dst);
}

bool AllPixels(const KXImage& img, std::initializer_list<float> values)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            int c = 0;
            // Values are compared exactly and in channel order. Channels beyond the list go
            // unchecked, and the list must not be longer than the channel count.
            for (float v : values)
                if (GetComponent(img, x, y, c++) != v) return false;
        }
    return true;
}

}  // namespace

TEST(VectorSmearEffect, UniformFieldFromTheAngle)
{
    // Angle 0: (1, 0) turned by 270 degrees is (0, -1), so a one-sided smear takes the rows
    // before; angle 90 gives (-1, 0).
    KXImage src(24, 20, 4, kKXPixelU8, 1), out(24, 20, 4, kKXPixelU8, 0);
    OpaqueNoise(src, 5);
    Params p;
    EXPECT_EQ(Effect(out, src, p), 0);
    EXPECT_EQ(ImageBytes(out), Reference(src, 0, -1, 8));
    // The result (-1, 0) agrees with a total turn of 270 - 90 = 180 degrees. The other options are
    // changed too, to show that each reaches the driver in its proper place.
    p.angle = 90;
    p.weight = 1;
    p.direction = 1;
    p.path = 2;
    p.bilinear = 1;
    EXPECT_EQ(Effect(out, src, p), 0);
    EXPECT_EQ(ImageBytes(out), Reference(src, -1, 0, 8, 1, 1, 2, 1));
    // Orientation from image 1 with no orientation mode makes the same uniform field.
    p.fromImage = 1;
    p.orientationMode = 0;
    EXPECT_EQ(Effect(out, src, p), 0);
    EXPECT_EQ(ImageBytes(out), Reference(src, -1, 0, 8, 1, 1, 2, 1));
    // Mode 4 falls back to the uniform field just as mode 0 does, although no orientation image is
    // given.
    p.orientationMode = 4;
    EXPECT_EQ(Effect(out, src, p), 0);
    EXPECT_EQ(ImageBytes(out), Reference(src, -1, 0, 8, 1, 1, 2, 1));
}

TEST(VectorSmearEffect, VectorImageKeepsItsDirectionsAsUnitVectors)
{
    KXImage src(20, 16, 4, kKXPixelFloat, 0), out(20, 16, 4, kKXPixelFloat, 0);
    KXImage field(20, 16, 2, kKXPixelFloat, 1);
    OpaqueNoise(src, 2);
    // The lengths 3 and 2 must not scale the smear: both vectors are reduced to length 1, and
    // maxLength alone gives the 5 pixels. Unlike the uniform field, these directions are not
    // turned by 270 degrees.
    for (auto v : {std::make_pair(3.0f, 0.0f), std::make_pair(0.0f, -2.0f)}) {
        FillImage(field, [&](int, int, int c) { return c ? v.second : v.first; });
        Params p;
        p.fromImage = 1;
        p.orientation = &field;
        p.orientationMode = 3;
        p.maxLength = 5;
        EXPECT_EQ(Effect(out, src, p), 0);
        EXPECT_EQ(ImageBytes(out), Reference(src, v.first ? 1.0f : 0.0f, v.second ? -1.0f : 0.0f, 5));
    }
}

TEST(VectorSmearEffect, GradientOrientationSmearsAlongTheLevelLines)
{
    // The gradient of a horizontal ramp is (1, 0); turned by 270 degrees the smear runs down the
    // columns, where the ramp does not change.
    KXImage src(30, 20, 4, kKXPixelU16, 0), out(30, 20, 4, kKXPixelU16, 0);
    // The largest colour is 2000 * 29 + 200 = 58200, below the 16-bit limit, so the ramp keeps its
    // slope up to the last column.
    FillImage(src, [](int x, int, int c) { return c == 3 ? 65535.0f : 2000.0f * x + 100.0f * c; });
    Params p;
    // No orientation image is set, so the gradient has to come from the source itself.
    p.fromImage = 1;
    p.orientationMode = 1;
    p.blur = 2;
    p.direction = 1;
    p.bilinear = 1;
    EXPECT_EQ(Effect(out, src, p), 0);
    EXPECT_EQ(ImageBytes(out), ImageBytes(src));
    // Turned by 90 degrees the smear runs across the ramp and must change it. This shows that the
    // equality above comes from the direction and not from a smear that did nothing.
    p.angle = 90;
    EXPECT_EQ(Effect(out, src, p), 0);
    EXPECT_NE(ImageBytes(out), ImageBytes(src));
    // An angle image of 0 everywhere gives (-1, 0), turned by 270 degrees to (0, 1): down the
    // columns again.
    KXImage angles(30, 20, 4, kKXPixelU16, 0);
    FillImage(angles, [](int, int, int c) { return c == 3 ? 65535.0f : 0.0f; });
    p.orientation = &angles;
    p.orientationMode = 2;
    p.orientationCode = 1;  // red
    p.angle = 0;
    EXPECT_EQ(Effect(out, src, p), 0);
    EXPECT_EQ(ImageBytes(out), ImageBytes(src));
}

TEST(VectorSmearEffect, MixAndLuminanceOnly)
{
    KXImage src(22, 18, 4, kKXPixelU8, 0), smear(22, 18, 4, kKXPixelU8, 0), out(22, 18, 4, kKXPixelU8, 0);
    OpaqueNoise(src, 8);
    Params p;
    // A slanted angle with bilinear sampling changes the noise along both axes, which gives the
    // mix something to blend.
    p.angle = 30;
    p.bilinear = 1;
    // Keeps the pure smear at mix 1; both expected images below are built from it, so it must not
    // be overwritten.
    EXPECT_EQ(Effect(smear, src, p), 0);
    p.mix = 0.5f;
    EXPECT_EQ(Effect(out, src, p), 0);
    KXImage want(22, 18, 4, kKXPixelU8, 0);
    // Blending works in place, so want starts as a copy of the smear and the source is then mixed
    // in at one half.
    KXCopyImage(&want, &smear);
    KXBlendMP(&want, &src, 0.5f);
    EXPECT_EQ(ImageBytes(out), ImageBytes(want));

    // Smear colour 0: the source's colours at the smeared luminance.
    p.mix = 1;
    p.smearColour = 0;
    EXPECT_EQ(Effect(out, src, p), 0);
    KXImage luma(22, 18, 1, kKXPixelFloat, 0);
    // The luminance is taken from the smear while the colours come from the source, so want is
    // reset to the source before it is applied.
    luma.ConvertToTrackChannel(&smear, 1, 1.0f);
    KXCopyImage(&want, &src);
    want.ApplyLuminance(&luma, &src);
    EXPECT_EQ(ImageBytes(out), ImageBytes(want));
}

TEST(VectorSmearEffect, Displays)
{
    KXImage src(8, 6, 4, kKXPixelFloat, 0), out(8, 6, 4, kKXPixelFloat, 0), len(8, 6, 1, kKXPixelFloat, 0);
    // Alpha cycles through 0.25, 0.5, 0.75 and 1, so alpha put back from the source can be told
    // from an opaque result.
    FillImage(src, [](int x, int, int c) { return c == 3 ? 0.25f * (x % 4) + 0.25f : 0.3f; });
    // Each pixel has a length of its own within 0 to 1, for example 0.54 at (5, 4), so a value
    // read from the wrong place would be noticed.
    FillImage(len, [](int x, int y, int) { return 0.1f * x + 0.01f * y; });
    Params p;
    p.outputMode = 2;
    p.opaqueDisplay = 1;
    EXPECT_EQ(Effect(out, src, p), 0);
    // The field is (0, -1). Red shows x as (0 + 1) / 2 = 0.5 and green shows y with its sign
    // reversed, (1 + 1) / 2 = 1; blue stays 0 in this mode.
    EXPECT_TRUE(AllPixels(out, {0.5f, 1.0f, 0.0f, 1.0f}));
    p.opaqueDisplay = 0;  // the source's alpha is put back
    EXPECT_EQ(Effect(out, src, p), 0);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(GetComponent(out, x, 3, 3), GetComponent(src, x, 3, 3));
    EXPECT_EQ(GetComponent(out, 1, 1, 1), 1.0f);

    p.opaqueDisplay = 1;
    p.length = &len;
    p.lengthInUse = 1;
    p.lengthMode = 1;
    p.outputMode = 1;
    EXPECT_EQ(Effect(out, src, p), 0);
    // The length appears as grey, the same value in all three colours.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(GetComponent(out, 5, 4, c), GetComponent(len, 5, 4, 0));
    EXPECT_EQ(GetComponent(out, 5, 4, 3), 1.0f);
    p.outputMode = 3;
    EXPECT_EQ(Effect(out, src, p), 0);
    EXPECT_EQ(GetComponent(out, 5, 4, 0), 0.5f);
    EXPECT_EQ(GetComponent(out, 5, 4, 1), 1.0f);
    EXPECT_EQ(GetComponent(out, 5, 4, 2), GetComponent(len, 5, 4, 0));
    // The image and lengthMode stay set here; lengthInUse alone switches the display to full
    // length.
    p.lengthInUse = 0;  // without the length image: white, and blue 1
    p.outputMode = 1;
    EXPECT_EQ(Effect(out, src, p), 0);
    EXPECT_TRUE(AllPixels(out, {1, 1, 1, 1}));
    p.outputMode = 3;
    EXPECT_EQ(Effect(out, src, p), 0);
    EXPECT_TRUE(AllPixels(out, {0.5f, 1.0f, 1.0f, 1.0f}));
    // 8-bit: red 0.5 is stored as 128.
    KXImage s8(8, 6, 4, kKXPixelU8, 0), o8(8, 6, 4, kKXPixelU8, 0);
    OpaqueNoise(s8, 1);
    p.outputMode = 2;
    EXPECT_EQ(Effect(o8, s8, p), 0);
    EXPECT_TRUE(AllPixels(o8, {128, 255, 0, 255}));
}

TEST(VectorSmearEffect, ImagesThatDoNotFitGiveOpaqueRed)
{
    KXImage src(10, 8, 4, kKXPixelU8, 0), out(10, 8, 4, kKXPixelU8, 0);
    OpaqueNoise(src, 3);
    // One column too wide and one row too short: a difference in either direction counts as a
    // misfit.
    KXImage wideLength(11, 8, 1, kKXPixelFloat, 0), shortOrientation(10, 7, 4, kKXPixelU8, 0);
    KXImage orientation16(10, 8, 4, kKXPixelU16, 0), field(10, 9, 2, kKXPixelFloat, 0);
    Params p;
    p.length = &wideLength;
    p.lengthInUse = 1;
    p.lengthMode = 1;
    EXPECT_EQ(Effect(out, src, p), 0);
    EXPECT_TRUE(AllPixels(out, {255, 0, 0, 255}));
    p.lengthInUse = 0;  // not in use: no check; the copy of a channel of another size is refused
    // Must exist before the call, because it catches the message printed when the copy is refused.
    StderrCapture quiet;
    EXPECT_EQ(Effect(out, src, p), 0);
    EXPECT_FALSE(AllPixels(out, {255, 0, 0, 255}));
    // One image is a row short, one has the right size but 16-bit pixels against an 8-bit source,
    // and the vector field is a row too high.
    for (KXImage* o : {&shortOrientation, &orientation16, &field}) {
        Params q;
        q.orientation = o;
        q.fromImage = 1;
        q.orientationMode = o == &field ? 3 : 1;
        // Noise replaces the earlier content, so the red found afterwards must come from this
        // call.
        OpaqueNoise(out, 1);
        EXPECT_EQ(Effect(out, src, q), 0);
        EXPECT_TRUE(AllPixels(out, {255, 0, 0, 255}));
    }
}

TEST(VectorSmearEffect, UnconvertedLengthsAreZero)
{
    // Channel codes 0 and above 8, and a length image one pixel wide, leave the lengths at 0:
    // the output is the source.
    KXImage src(12, 10, 4, kKXPixelU8, 0), out(12, 10, 4, kKXPixelU8, 0);
    OpaqueNoise(src, 4);
    // Images one pixel wide are not treated as misfits: the output below is the source, not the
    // red of the test before.
    KXImage thin(1, 10, 4, kKXPixelU8, 0), thinField(1, 10, 2, kKXPixelFloat, 0);
    OpaqueNoise(thin, 2);
    FillImage(thinField, [](int, int, int) { return 0.5f; });
    for (int code : {0, 9, 5}) {
        Params p;
        p.lengthMode = 1;
        p.lengthCode = code;
        // Codes 0 and 9 run without a length image and fail on the code alone; code 5 is a usable
        // code, so there it is the thin image that leaves the lengths at 0.
        p.length = code == 5 ? &thin : nullptr;
        p.lengthInUse = 1;
        p.orientation = &thinField;
        p.fromImage = 1;
        p.orientationMode = 3;
        // The 7s show that the source is really copied to the output and not merely left there.
        FillImage(out, [](int, int, int) { return 7.0f; });
        EXPECT_EQ(Effect(out, src, p), 0) << code;
        EXPECT_EQ(ImageBytes(out), ImageBytes(src)) << code;
    }
}

TEST(VectorSmearEffect, LengthsFromAnImageAndTheirRefill)
{
    // Red holds the lengths, 1 where the length image is opaque and 0 where it is transparent;
    // the transparent part is refilled from the rest, so every length is 1.
    KXImage src(16, 12, 4, kKXPixelFloat, 0), out(16, 12, 4, kKXPixelFloat, 0), len(16, 12, 4, kKXPixelFloat, 0);
    OpaqueNoise(src, 6);
    // The same value goes to all four channels, so the right half has length 0 and alpha 0
    // together. The alpha is what marks it for the refill.
    FillImage(len, [](int x, int, int) { return x < 8 ? 1.0f : 0.0f; });
    len.alphaState = kKXAlphaStraight;
    Params p;
    p.length = &len;
    p.lengthInUse = 1;
    p.lengthMode = 1;
    p.lengthCode = 1;
    p.maxLength = 4;
    EXPECT_EQ(Effect(out, src, p), 0);
    // A length of 1 is scaled by maxLength, which gives 4 pixels everywhere.
    EXPECT_EQ(ImageBytes(out), Reference(src, 0, -1, 4));
    // Without the refill (length mode 3) the right half keeps length 0.
    p.lengthMode = 3;
    EXPECT_EQ(Effect(out, src, p), 0);
    // At length 0 a pixel keeps its source value. The smear runs along the columns, so the left
    // half cannot reach into these.
    for (int x = 9; x < 16; ++x) EXPECT_EQ(GetComponent(out, x, 5, 0), GetComponent(src, x, 5, 0));
    // Inverted: 1 - 1 is 0 on the left half.
    p.lengthMode = 2;
    EXPECT_EQ(Effect(out, src, p), 0);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(GetComponent(out, x, 5, 1), GetComponent(src, x, 5, 1));
}

TEST(VectorSmearEffect, AlphaStatesOfSourceAndResult)
{
    KXImage src(10, 8, 4, kKXPixelU8, 0), out(10, 8, 4, kKXPixelU8, 0);
    // The colours reach at most 109, below the alpha of 128, so they are valid as premultiplied
    // values too.
    FillImage(src, [](int x, int, int c) { return c == 3 ? 128.0f : 100.0f + x; });
    Params p;
    p.premultiplied = 1;
    EXPECT_EQ(Effect(out, src, p), 0);
    // The flag decides how the source is read, and the effect records this on the source as well
    // as on the result.
    EXPECT_EQ(src.alphaState, kKXAlphaPremultiplied);
    EXPECT_EQ(out.alphaState, kKXAlphaPremultiplied);
    FillImage(src, [](int x, int, int c) { return c == 3 ? 128.0f : 50.0f + x; });
    // The first call left the state at premultiplied; it has to be undetermined again for the flag
    // to decide a second time.
    src.alphaState = kKXAlphaUndetermined;
    p.premultiplied = 0;
    EXPECT_EQ(Effect(out, src, p), 0);
    EXPECT_EQ(src.alphaState, kKXAlphaStraight);
    EXPECT_EQ(out.alphaState, kKXAlphaStraight);
}

TEST(VectorSmearEffect, AllocationFailuresAndAbort)
{
    KXImage src(20, 18, 4, kKXPixelU16, 0), out(20, 18, 4, kKXPixelU16, 0), len(20, 18, 4, kKXPixelU16, 0);
    FillNoise(len, 9);
    len.alphaState = kKXAlphaStraight;
    for (int config = 0; config < 3; ++config) {
        Params p;
        p.fromImage = 1;
        // The three rounds cover orientation modes 1, 2 and 3 with channel codes 7, 8 and 5;
        // smearColour and path change along with them, so each round takes a different route
        // through the effect.
        p.orientationMode = 1 + config;
        p.orientationCode = config == 2 ? 5 : 7 + config % 2;
        p.blur = 1.5f;
        p.length = &len;
        p.lengthInUse = 1;
        p.lengthMode = 1;
        p.lengthCode = 7;
        p.smearColour = config;
        p.mix = 0.5f;
        p.path = config;
        const int runs = ForEachAllocationFailure([&] {
            // Drawn again for each attempt, so a run that was cut short cannot affect the next
            // one.
            OpaqueNoise(src, 3);
            return Effect(out, src, p);
        });
        // Blur, length refill and mix are all switched on, so several allocations have to fail in
        // turn.
        EXPECT_GT(runs, 5);
    }
    struct Abort : QNIdleAndProgressClass {
        explicit Abort(int at) : at(at) {}
        void ProgressIdle(float) override
        {
            // Counts first and compares afterwards, so at = 1 stops at the first report.
            if (++calls == at) throw kKXErrAborted;
        }
        int at, calls = 0;
    };
    // The points spread from the first report to a late one. Each has to be reached: with fewer
    // than 12 reports the last call would return 0 and the check would fail.
    for (int at : {1, 3, 6, 12}) {
        Abort abort(at);
        Params p;
        p.fromImage = 1;
        p.orientationMode = 1;
        p.progress = &abort;
        EXPECT_EQ(Effect(out, src, p), kKXErrAborted) << at;
    }
}

TEST(VectorsFromImages, AnglesAndColours)
{
    KXImage angles(3, 1, 1, kKXPixelFloat, 0), v(3, 1, 2, kKXPixelFloat, 0);
    // The values are fractions of a full turn, and the expected vectors follow (-cos, sin): 0.25
    // is 90 degrees and gives (0, 1), 1.0 is 360 degrees and gives (-1, 0).
    const float a[3] = {0.25f, 1.0f, -0.25f};
    for (int x = 0; x < 3; ++x) SetComponentValue(angles, x, 0, 0, a[x]);
    v.VectorsFromAngle(&angles);
    EXPECT_NEAR(GetComponent(v, 0, 0, 0), 0.0f, 1e-6f);
    EXPECT_NEAR(GetComponent(v, 0, 0, 1), 1.0f, 1e-6f);
    EXPECT_NEAR(GetComponent(v, 1, 0, 0), -1.0f, 1e-6f);
    EXPECT_NEAR(GetComponent(v, 1, 0, 1), 0.0f, 1e-6f);
    EXPECT_NEAR(GetComponent(v, 2, 0, 0), 0.0f, 1e-6f);  // -90 wraps to 270
    EXPECT_NEAR(GetComponent(v, 2, 0, 1), -1.0f, 1e-6f);
    angles.maxValue = 255;  // on another scale the white point is a full turn
    // 127.5 / 255 is half a turn, so -cos(180) gives x = 1.
    SetComponentValue(angles, 0, 0, 0, 127.5f);
    v.VectorsFromAngle(&angles);
    EXPECT_NEAR(GetComponent(v, 0, 0, 0), 1.0f, 1e-6f);

    // Sources with two, three and four channels are all accepted; the vector comes from the first
    // two.
    KXImage c16(2, 1, 3, kKXPixelU16, 0), c8(2, 1, 4, kKXPixelU8, 0), cf(2, 1, 2, kKXPixelFloat, 1);
    FillImage(c16, [](int x, int, int c) { return x ? 65535.0f : (c == 0 ? 32768.0f : 0.0f); });
    FillImage(c8, [](int x, int, int c) { return x ? 128.0f : (c == 0 ? 0.0f : 255.0f); });
    FillImage(cf, [](int x, int, int c) { return x ? 0.5f : (c == 0 ? 0.0f : 0.75f); });
    KXImage w(2, 1, 2, kKXPixelFloat, 0);
    w.VectorsFromColor(&c16);
    EXPECT_EQ(GetComponent(w, 0, 0, 0), 0.0f);
    EXPECT_EQ(GetComponent(w, 0, 0, 1), 1.0f);
    w.VectorsFromColor(&c8);
    EXPECT_EQ(GetComponent(w, 0, 0, 0), 1.0f);
    // In 8 bits a value v becomes (128 - v) / 128: 0 gives 1, 128 gives 0 and 255 gives -127/128 =
    // -0.9921875. The 16-bit case works the same way around 32768.
    EXPECT_EQ(GetComponent(w, 0, 0, 1), -0.9921875f);
    EXPECT_EQ(GetComponent(w, 1, 0, 0), 0.0f);
    w.VectorsFromColor(&cf);
    EXPECT_EQ(GetComponent(w, 0, 0, 0), 1.0f);
    // Floats are centred on 0.5 and doubled: (0.5 - 0.75) * 2 = -0.5.
    EXPECT_EQ(GetComponent(w, 0, 0, 1), -0.5f);

    // Layouts outside their domain change nothing.
    KXImage angles2(3, 1, 2, kKXPixelFloat, 0), angles8(3, 1, 1, kKXPixelU8, 0), v3(3, 1, 3, kKXPixelFloat, 0);
    KXImage one(2, 1, 1, kKXPixelU8, 0), wide(3, 1, 4, kKXPixelU8, 0);
    FillNoise(v3, 1);
    FillNoise(w, 2);
    const auto b3 = ImageBytes(v3), bw = ImageBytes(w), bv = ImageBytes(v);
    // For angles the source must be a one-channel float image and the destination must have two
    // channels, so each of these three calls breaks one condition.
    v.VectorsFromAngle(&angles2);
    v.VectorsFromAngle(&angles8);
    v3.VectorsFromAngle(&angles);
    // A source with one channel, a source wider than the destination, and a destination with three
    // channels.
    w.VectorsFromColor(&one);
    w.VectorsFromColor(&wide);
    v3.VectorsFromColor(&wide);
    EXPECT_EQ(ImageBytes(v), bv);
    EXPECT_EQ(ImageBytes(v3), b3);
    EXPECT_EQ(ImageBytes(w), bw);
}

}  // namespace vector_smear_effect_test
