// Frame comparison pictures: the luminance difference and its divisor, the blend, the two-colour
// measure pictures and the neighbour deviation they use, refusals, failures and band invariance.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imagelib/core/kxworkimage.h"
#include "imagelib/pixel/kxlumadisplay.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace compareframes_test
{

namespace
{

// A frame of one colour (components on the type's stored scale), alpha full.
KXImagePtr Flat(int type, float r, float g, float b, int w = 6, int h = 5)
{
    KXImagePtr img = KXNewWorkImage(w, h, 4, type);
    // Alpha must be the largest value the pixel type stores, because the comparison tests expect
    // an opaque result on that same scale: 255, 65535 or 1.
    const float full = type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f;
    FillImage(*img, [&](int, int, int c) { return c == 0 ? r : c == 1 ? g : c == 2 ? b : full; });
    return img;
}

KXImagePtr Noise(int type, uint32_t seed, int w = 12, int h = 10)
{
    KXImagePtr img = KXNewWorkImage(w, h, 4, type);
    FillNoise(*img, seed);
    return img;
}

}  // namespace

TEST(NeighbourDeviation, MeanAbsoluteDifferenceToTheEightNeighboursBorderKept)
{
    // Source 0.5 everywhere but its centre (not used); this centre 0.3: every difference 0.2.
    KXImage source(3, 3, 1, kKXPixelFloat, 0), self(3, 3, 1, kKXPixelFloat, 0);
    // The centre value of 100 is a trap. Counted in, it would add a difference of 99.7 to eight of
    // 0.2 and swamp the mean.
    FillImage(source, [](int x, int y, int) { return x == 1 && y == 1 ? 100.0f : 0.5f; });
    // Each border pixel gets its own value, 7 to 15, so that a write to the border or a shifted
    // row shows up in the loop below.
    FillImage(self, [](int x, int y, int) { return x == 1 && y == 1 ? 0.3f : 7.0f + (float)(3 * y + x); });
    self.NeighbourDeviation(&source);
    // The result is the square root of the mean, not the mean itself: eight differences of 0.2
    // average 0.2, and the pixel becomes about 0.447.
    EXPECT_FLOAT_EQ(GetComponent(self, 1, 1, 0), std::sqrt(0.2f));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            if (x != 1 || y != 1) {
                EXPECT_EQ(GetComponent(self, x, y, 0), 7.0f + (float)(3 * y + x));
            }

    // Rows through the bottom-up flags: a bottom-up source with one neighbour row of 1.5 above
    // (row 0) differs by 1 there, 0.2 elsewhere: sqrt((3 x 1.2 + 5 x 0.2) / 8).
    PaddedImage up(4, 3, 1, kKXPixelFloat, 1, 8);
    FillImage(*up.image, [](int, int y, int) { return y == 0 ? 1.5f : 0.5f; });
    KXImage mid(4, 3, 1, kKXPixelFloat, 0);
    FillImage(mid, [](int, int, int) { return 0.3f; });
    mid.NeighbourDeviation(up.image);
    // The pixel of 0.3 differs from the three 1.5 neighbours by 1.2 and from the five 0.5
    // neighbours by 0.2, so the mean is 4.6 / 8 = 0.575 and the root about 0.758.
    const float expect = std::sqrt((3.0f * 1.2f + 5.0f * 0.2f) / 8.0f);
    // A 4 x 3 image has just these two interior pixels, and both see one full row of 1.5, so they
    // share one expected value.
    EXPECT_NEAR(GetComponent(mid, 1, 1, 0), expect, 1e-6f);
    EXPECT_NEAR(GetComponent(mid, 2, 1, 0), expect, 1e-6f);
    EXPECT_TRUE(up.PaddingIntact());

    // Too small, or not fitting: nothing changes.
    KXImage thin(2, 5, 1, kKXPixelFloat, 0), thinSource(2, 5, 1, kKXPixelFloat, 0), other(3, 3, 1, kKXPixelFloat, 0);
    // An image two pixels wide has no pixel with eight neighbours, so the call must return before
    // it writes.
    FillNoise(thin, 1);
    const std::vector<uint8_t> before = ImageBytes(thin);
    thin.NeighbourDeviation(&thinSource);
    EXPECT_EQ(ImageBytes(thin), before);
    const std::vector<uint8_t> selfBefore = ImageBytes(self);
    // Here self is 3 x 3 and the source 4 x 3: a source of another width is refused, although both
    // images are large enough.
    self.NeighbourDeviation(&mid);
    EXPECT_EQ(ImageBytes(self), selfBefore);
}

TEST(CompareFrames, LuminanceDifferenceByDivisor)
{
    // The expected grey is the absolute luminance difference divided by 1 - x, with x held at
    // 0.999 so that the divisor stays near 0.001 instead of reaching zero. A difference of 10 at x
    // = 0.5 gives 10 / 0.5 = 20. The result is clamped to the type's full value: 0.6 / 0.5 = 1.2
    // shows as 1.
    struct Case {
        int type;
        float a[3], b[3];
        float x;
        float grey;
    } cases[] = {
        {kKXPixelU8, {50, 60, 70}, {50, 60, 70}, 0.3f, 0},  // equal frames: opaque black
        {kKXPixelU8, {100, 100, 100}, {110, 110, 110}, 0.0f, 10},
        {kKXPixelU8, {110, 110, 110}, {100, 100, 100}, 0.5f, 20},
        {kKXPixelU8, {0, 0, 0}, {1, 0, 0}, 1.0f, 255},  // 0.29 / 0.001 is past white
        {kKXPixelU8, {0, 0, 0}, {0, 0, 2}, 1.0f, 240},  // 0.24 / 0.001
        {kKXPixelU8, {0, 0, 0}, {0, 0, 2}, 7.0f, 240},  // every x above 0.999 alike
        // The divisor is just below 0.001: 50 / 0.0009999871 = 50000.645 rounds up.
        {kKXPixelU16, {0, 0, 0}, {50, 50, 50}, 1.0f, 50001},
        {kKXPixelU16, {1000, 1000, 1000}, {0, 0, 0}, 0.0f, 1000},
        {kKXPixelFloat, {0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}, 0.5f, 1.0f},  // clamped at 1
        {kKXPixelFloat, {0.3f, 0.3f, 0.3f}, {0.4f, 0.4f, 0.4f}, 0.5f, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " x " << c.x << " grey " << c.grey);
        KXImagePtr self = Flat(c.type, c.a[0], c.a[1], c.a[2]);
        KXImagePtr other = Flat(c.type, c.b[0], c.b[1], c.b[2]);
        const std::vector<uint8_t> otherBefore = ImageBytes(*other);
        // Mode 0 writes its picture over self, so each case needs freshly built frames.
        ASSERT_EQ(self->CompareFrames(other.get(), 0, c.x), 0);
        const float full = c.type == kKXPixelU8 ? 255.0f : c.type == kKXPixelU16 ? 65535.0f : 1.0f;
        for (int y = 0; y < self->height; ++y)
            for (int x = 0; x < self->width; ++x) {
                // Integer types hold whole numbers, so this tolerance demands an exact match for
                // them and leaves room for rounding in float images alone.
                for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(GetComponent(*self, x, y, ch), c.grey, 1e-6f);
                EXPECT_EQ(GetComponent(*self, x, y, 3), full);
            }
        EXPECT_EQ(ImageBytes(*other), otherBefore);
    }
}

TEST(CompareFrames, BlendByX)
{
    KXImagePtr self = Noise(kKXPixelU8, 1), other = Noise(kKXPixelU8, 2);
    const std::vector<uint8_t> mine = ImageBytes(*self);
    // x is the weight of self: 1 keeps self byte for byte and 0 yields the other frame. The order
    // matters, since the blend overwrites self and the second call relies on the first having
    // changed nothing.
    EXPECT_EQ(self->CompareFrames(other.get(), 1, 1.0f), 0);
    EXPECT_EQ(ImageBytes(*self), mine);
    EXPECT_EQ(self->CompareFrames(other.get(), 1, 0.0f), 0);
    EXPECT_EQ(ImageBytes(*self), ImageBytes(*other));
}

// The deviation needs eight neighbours, so the outermost pixels keep their luminance. Mode 2 must
// therefore equal the plain luminance difference there and differ from it inside.
TEST(CompareFrames, DeviationBorderShowsThePlainLuminance)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        SCOPED_TRACE(type);
        KXImagePtr self = Noise(type, 3), other = Noise(type, 4);
        KXImagePtr lumaA = KXNewWorkImage(12, 10, 1, kKXPixelFloat), lumaB = KXNewWorkImage(12, 10, 1, kKXPixelFloat);
        lumaA->LumaFrom(self.get());
        lumaB->LumaFrom(other.get());
        KXImagePtr plain = KXNewWorkImage(12, 10, 4, type);
        // The reference picture is built by hand from unprocessed luminance with the same x as the
        // call under test. Another x would change the divisor and break the border comparison.
        KXLumaDifferenceMatte(plain.get(), lumaA.get(), lumaB.get(), 0.4f);
        ASSERT_EQ(self->CompareFrames(other.get(), 2, 0.4f), 0);
        int interiorDiffers = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool border = x == 0 || y == 0 || x == 11 || y == 9;
                for (int c = 0; c < 4; ++c) {
                    if (border)
                        EXPECT_EQ(GetComponent(*self, x, y, c), GetComponent(*plain, x, y, c)) << x << "," << y;
                    else if (GetComponent(*self, x, y, c) != GetComponent(*plain, x, y, c))
                        ++interiorDiffers;
                }
            }
        // The interior is 10 x 8 = 80 pixels, or 320 components. Requiring more than 100 to differ
        // shows that the deviation was really applied and not skipped.
        EXPECT_GT(interiorDiffers, 100);
    }
}

TEST(CompareFrames, GradientOfTheUnblurredLuminance)
{
    // A vertical step of luminance 0.5 between columns 5 and 6: the Sobel magnitude is
    // 4 x 0.5 x 0.1767767 on the two columns beside it and 0 two columns away, as long as
    // neither frame's luminance was blurred first. Scaled by 2, shown by 1 / (1 - 0.001 / 2).
    KXImage self(12, 8, 4, kKXPixelFloat, 0), other(12, 8, 4, kKXPixelFloat, 0);
    // Both frames hold the same step, so the two measures agree and all three colour channels must
    // show one value.
    FillImage(self, [](int x, int, int c) { return c == 3 ? 1.0f : x >= 6 ? 0.5f : 0.0f; });
    FillImage(other, [](int x, int, int c) { return c == 3 ? 1.0f : x >= 6 ? 0.5f : 0.0f; });
    ASSERT_EQ(self.CompareFrames(&other, 3, 0.0f), 0);
    // Worked out: 4 x 0.5 x 0.1767767 is about 0.35355, doubled 0.7071, and divided by 0.9995
    // about 0.7075. That is below 1, so clamping does not hide an error.
    const float edge = (float)(2.0 * 4.0 * 0.5 * 0.1767767 / (1.0 - 0.0005));
    // Rows 0, 1, 6 and 7 are left out, which keeps the check clear of whatever the filter does at
    // the top and bottom edges.
    for (int y = 2; y < 6; ++y) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(GetComponent(self, 5, y, c), edge, 1e-5f);
            EXPECT_NEAR(GetComponent(self, 6, y, c), edge, 1e-5f);
            // Exact zero is the point of this check: a blur would spread the step and leave a
            // gradient in columns 4 and 7.
            EXPECT_EQ(GetComponent(self, 4, y, c), 0.0f);
            EXPECT_EQ(GetComponent(self, 7, y, c), 0.0f);
        }
        EXPECT_EQ(GetComponent(self, 4, y, 3), 1.0f);
    }
}

TEST(CompareFrames, MeasurePicturesAtXOneDoubleValuesWithinRange)
{
    // x = 0 shows a measure m as min(1, m / 0.9995), x = 1 as min(1, 2 m).
    for (int mode : {2, 3}) {
        SCOPED_TRACE(mode);
        KXImagePtr a = Noise(kKXPixelFloat, 5, 16, 12), b = Noise(kKXPixelFloat, 6, 16, 12);
        FillImage(*a, [&](int x, int y, int c) { return c == 3 ? 1.0f : 0.05f * (float)((x * 7 + y * 3 + c) % 9); });
        KXImagePtr one = KXNewWorkCopy(a.get()), zero = KXNewWorkCopy(a.get());
        ASSERT_EQ(one->CompareFrames(b.get(), mode, 1.0f), 0);
        ASSERT_EQ(zero->CompareFrames(b.get(), mode, 0.0f), 0);
        int doubled = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Multiplying by 0.9995 undoes the scaling at x = 0. A component already
                    // clamped to 1 comes back as 0.9995, which falls into the branch for values
                    // past the range.
                    const float m = GetComponent(*zero, x, y, c) * 0.9995f;
                    const float shown = GetComponent(*one, x, y, c);
                    // Values of m between about 0.4995 and 0.5001 are left unchecked, because
                    // rounding decides there whether 2 m reaches the clamp.
                    if (m > 0.0f && 2.0f * m < 0.999f) {
                        EXPECT_NEAR(shown, 2.0f * m, 1e-5f) << x << "," << y << "," << c;
                        ++doubled;
                    } else if (m > 0.5001f) {
                        EXPECT_EQ(shown, 1.0f);
                    }
                }
        // Guards against a loop that checks nothing: of the 576 colour components, more than 100
        // must have gone through the doubling check.
        EXPECT_GT(doubled, 100);
    }
}

TEST(CompareFrames, OtherModesAndFramesThatDoNotFitChangeNothing)
{
    KXImagePtr self = Noise(kKXPixelU8, 7);
    const std::vector<uint8_t> before = ImageBytes(*self);
    KXImagePtr other = Noise(kKXPixelU8, 8);
    // An unknown mode counts as nothing to do, not as an error, so the return value is still 0.
    for (int mode : {4, 9, -1}) EXPECT_EQ(self->CompareFrames(other.get(), mode, 0.5f), 0);
    EXPECT_EQ(ImageBytes(*self), before);

    // Another size (a luminance image would stay unfilled), another pixel type or channel count
    // (the rows would be read past their end).
    KXImagePtr wider = Noise(kKXPixelU8, 9, 13, 10), taller = Noise(kKXPixelU8, 9, 12, 11);
    KXImagePtr deeper = Noise(kKXPixelU16, 9);
    KXImagePtr grey = KXNewWorkImage(12, 10, 1, kKXPixelU8);
    FillNoise(*grey, 10);
    for (int mode : {0, 2, 3}) {
        SCOPED_TRACE(mode);
        for (const KXImage* o : {wider.get(), taller.get(), deeper.get(), grey.get()}) {
            EXPECT_EQ(self->CompareFrames(o, mode, 0.5f), 0);
            EXPECT_EQ(ImageBytes(*self), before);
        }
        // Compared with itself, the grey image matches in size, type and channel count, so this
        // reaches the case where the frame itself lacks the four channels.
        EXPECT_EQ(grey->CompareFrames(grey.get(), mode, 0.5f), 0);
        EXPECT_EQ(self->CompareFrames(nullptr, mode, 0.5f), 0);
        EXPECT_EQ(ImageBytes(*self), before);
    }
}

TEST(CompareFrames, FailedScratchAllocationReturnsItsCodeWithoutLeaks)
{
    // Both frames are made outside the failing runs, so that their own allocations are not among
    // those made to fail.
    KXImagePtr self = Noise(kKXPixelU16, 11), other = Noise(kKXPixelU16, 12);
    for (int mode : {2, 3}) {
        int failures = 0;
        ForEachAllocationFailure([&]() {
            KXImagePtr frame = KXNewWorkCopy(self.get());  // may itself fail: thrown, as expected
            const int r = frame->CompareFrames(other.get(), mode, 0.5f);
            if (r != 0) ++failures;
            return r;
        });
        // Codes are counted after the copy succeeded, so at least three of the failures must have
        // struck inside CompareFrames and come back as a nonzero result.
        EXPECT_GE(failures, 3) << mode;
    }
}

TEST(CompareFrames, SameBytesWith1And8CPUs)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        for (int mode : {0, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " mode " << mode);
            ExpectSameWith1And8CPUs([&]() {
                // The frames are rebuilt from fixed seeds in each run because the comparison
                // overwrites self. The 131 rows do not divide evenly by 8, so the bands cannot all
                // be equally high.
                KXImagePtr self = Noise(type, 13, 97, 131), other = Noise(type, 14, 97, 131);
                EXPECT_EQ(self->CompareFrames(other.get(), mode, 0.6f), 0);
                return ImageBytes(*self);
            });
        }
}

}  // namespace compareframes_test
