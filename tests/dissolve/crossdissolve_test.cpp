/*
 * Pins down KXCrossDissolve, where t is the share of B: 0 gives A and 1 gives B. Weights at the
 * ends copy one source, those between mix linearly, and four-channel weights outside 0 to 1 must
 * match KXBlend. The tests fill the sources with noise or a coordinate ramp, run the dissolve and
 * compare bytes or components. Where nothing may be written, the output is filled first and its
 * bytes are kept for the comparison.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imagelib/core/kxcopy.h"
#include "imagelib/dissolve/kxdissolve.h"
#include "imagelib/pixel/kxblend.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/bandfailure.h"
#include "tests/support/fixtures.h"

namespace crossdissolve_test
{

using V = std::vector<float>;

namespace {

// KXCrossDissolve of one pixel pair of `type` into a 1 x 1 output.
V DissolveOne(int type, const V& a, const V& b, float t)
{
    const int n = (int)a.size();
    KXImage out(1, 1, n, type, 0), ia(1, 1, n, type, 0), ib(1, 1, n, type, 0);
    SetPixel(ia, 0, 0, a);
    SetPixel(ib, 0, 0, b);
    // The 7s mark an unwritten output: no expected value in the table below is 7, so a dissolve
    // that does nothing fails its case.
    FillPixels(out, V(n, 7.0f));
    KXCrossDissolve(&out, &ia, &ib, t);
    return Pixel(out, 0, 0);
}

}  // namespace

TEST(CrossDissolve, CopiesNearTheEndsAndMixesBetween)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        KXImage a(9, 5, 4, type, 0), b(9, 5, 4, type, 0), out(9, 5, 4, type, 0);
        FillNoise(a, 1);
        FillNoise(b, 2);
        // 0.005f lies just below 0.005 and so still copies A.
        for (float t : {0.0f, 0.004f, -0.004f, 0.005f}) {
            // Without new noise out would still hold the copy from the weight before, and a call
            // that wrote nothing would pass.
            FillNoise(out, 3);
            KXCrossDissolve(&out, &a, &b, t);
            EXPECT_EQ(ImageBytes(out), ImageBytes(a)) << "type " << type << " t " << t;
        }
        for (float t : {1.0f, 0.996f, 1.004f}) {
            FillNoise(out, 3);
            KXCrossDissolve(&out, &a, &b, t);
            EXPECT_EQ(ImageBytes(out), ImageBytes(b)) << "type " << type << " t " << t;
        }
        // Just past the copy range the mix must show. In U8 a component moves only where the
        // sources differ by 99 or more (99 * 0.0051 = 0.505 rounds to 1), so the check needs noise
        // with wide differences.
        KXCrossDissolve(&out, &a, &b, 0.0051f);
        EXPECT_NE(ImageBytes(out), ImageBytes(a)) << "type " << type;
    }
}

TEST(CrossDissolve, LinearMixRoundsHalfUpAndClampsOutsideTheRange)
{
    struct Case {
        int type;
        V a, b;
        float t;
        V expected;
    };
    // Each value is a + t * (b - a), rounded half up for integers: 10 and 20 at 0.25 give 12.5, so
    // 13. At 1.5, 50 and 250 give 350, which clamps to 255; floats keep the 1.5 reached at t = 2.
    const Case cases[] = {
        {kKXPixelU8, {10}, {20}, 0.5f, {15}},
        {kKXPixelU8, {10, 10, 10}, {11, 11, 11}, 0.5f, {11, 11, 11}},
        {kKXPixelU8, {10, 200, 0, 255}, {20, 100, 255, 255}, 0.25f, {13, 175, 64, 255}},
        {kKXPixelU16, {1000}, {1001}, 0.5f, {1001}},
        {kKXPixelFloat, {0.25f, 1, 0}, {0.75f, 0, 2}, 0.5f, {0.5f, 0.5f, 1}},
        // 1 and 3 channels go through the linear mix at every weight; integers clamp.
        {kKXPixelU8, {200, 100, 50}, {100, 200, 250}, 1.5f, {50, 250, 255}},
        {kKXPixelU8, {10, 200, 0}, {200, 10, 0}, -0.5f, {0, 255, 0}},
        {kKXPixelU16, {60000}, {10000}, -0.5f, {65535}},
        {kKXPixelFloat, {0.5f}, {1}, 2.0f, {1.5f}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(DissolveOne(k.type, k.a, k.b, k.t), k.expected) << "type " << k.type << " t " << k.t;
}

TEST(CrossDissolve, FourChannelsOutsideZeroToOneExtrapolateThroughBlend)
{
    for (int type : {kKXPixelU8, kKXPixelFloat})
        for (float t : {1.5f, -0.5f}) {
            KXImage a(6, 4, 4, type, 0), b(6, 4, 4, type, 0), out(6, 4, 4, type, 0), ref(6, 4, 4, type, 0);
            FillNoise(a, 4);
            FillNoise(b, 5);
            KXCrossDissolve(&out, &a, &b, t);
            // KXBlend works in place, so ref starts as A. Its weight is A's share, 1 - t: -0.5 for
            // t = 1.5 and 1.5 for t = -0.5.
            KXCopyImage(&ref, &a);
            ASSERT_EQ(KXBlend(&ref, &b, 1.0f - t, 1), 1);
            EXPECT_EQ(ImageBytes(out), ImageBytes(ref)) << "type " << type << " t " << t;
        }
}

TEST(CrossDissolve, UnsupportedFormatsAreLeftAloneAwayFromTheCopies)
{
    struct Case {
        int channels, type;
    };
    for (const Case& k : {Case{2, kKXPixelU8}, Case{5, kKXPixelFloat}, Case{4, kKXPixelS8}, Case{3, kKXPixelS16}}) {
        KXImage a(5, 3, k.channels, k.type, 0), b(5, 3, k.channels, k.type, 0), out(5, 3, k.channels, k.type, 0);
        FillNoise(a, 1);
        FillNoise(b, 2);
        FillNoise(out, 3);
        const auto before = ImageBytes(out);
        for (float t : {0.5f, 0.1f, 0.9f}) KXCrossDissolve(&out, &a, &b, t);
        EXPECT_EQ(ImageBytes(out), before) << k.channels << " channels, type " << k.type;
        // At an end the pixels are copied, not mixed, so formats the mix refuses must still come
        // through.
        KXCrossDissolve(&out, &a, &b, 1.0f);
        EXPECT_EQ(ImageBytes(out), ImageBytes(b)) << k.channels << " channels, type " << k.type;
    }
}

TEST(CrossDissolve, EachImageIsReadThroughItsOwnRowOrder)
{
    KXImage a(4, 6, 3, kKXPixelU8, 1), b(4, 6, 3, kKXPixelU8, 0), out(4, 6, 3, kKXPixelU8, 0);
    FillImage(a, [](int x, int y, int c) { return (float)(10 * y + x + c); });
    FillImage(b, [](int x, int y, int c) { return (float)(100 + 10 * y + x + c); });
    KXCrossDissolve(&out, &a, &b, 0.5f);
    // B is A plus 100, so the middle is A plus 50. Reading A upside down would shift row y by 5 *
    // (5 - 2y), which is not zero for any whole y.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(GetComponent(out, x, y, 1), 10 * y + x + 1 + 50) << x << "," << y;
}

TEST(CrossDissolve, SourcesThatDoNotFitWriteNothing)
{
    KXImage out(4, 3, 4, kKXPixelU8, 0), good(4, 3, 4, kKXPixelU8, 0);
    // Each of these differs from out in one property: width, height, pixel type or channel count.
    KXImage narrow(3, 3, 4, kKXPixelU8, 0), low(4, 2, 4, kKXPixelU8, 0), deep(4, 3, 4, kKXPixelU16, 0),
        rgb(4, 3, 3, kKXPixelU8, 0);
    FillNoise(good, 1);
    for (KXImage* img : {&narrow, &low, &deep, &rgb}) FillNoise(*img, 2);
    FillNoise(out, 3);
    const auto before = ImageBytes(out);
    for (const KXImage* bad : {(const KXImage*)nullptr, (const KXImage*)&narrow, (const KXImage*)&low,
                               (const KXImage*)&deep, (const KXImage*)&rgb})
        for (float t : {0.0f, 1.0f, 0.5f, 1.5f}) {
            // The unfit source is tried on both sides at every weight. At t = 0 with a bad B, the
            // copy would need A alone, yet still nothing may be written: both sources must fit
            // whatever the weight.
            KXCrossDissolve(&out, bad, &good, t);
            KXCrossDissolve(&out, &good, bad, t);
        }
    EXPECT_EQ(ImageBytes(out), before);
}

TEST(CrossDissolve, LargerSourcesGiveTheirTopLeftOnly)
{
    KXImage a(7, 6, 4, kKXPixelU8, 0), b(8, 5, 4, kKXPixelU8, 1);
    FillImage(a, [](int x, int y, int c) { return (float)(10 * y + x + c); });
    FillImage(b, [](int x, int y, int c) { return (float)(100 + 10 * y + x + c); });
    for (float t : {0.0f, 1.0f, 0.5f}) {
        // The padding shows writes past the 4 x 3 output, which a copy sized by the larger sources
        // would make.
        PaddedImage out(4, 3, 4, kKXPixelU8, 0, 16);
        KXCrossDissolve(out.image, &a, &b, t);
        EXPECT_TRUE(out.PaddingIntact()) << "t " << t;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(GetComponent(*out.image, x, y, 2), 10 * y + x + 2 + 100 * t) << x << "," << y << " t " << t;
    }
}

TEST(CrossDissolve, BandsDoNotChangeTheResultAndPassErrorsOn)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        ExpectSameWith1And8CPUs([type] {
            // The images are built inside the lambda, so each run starts from the same noise; A
            // and B have opposite row orders.
            KXImage a(9, 130, 3, type, 0), b(9, 130, 3, type, 1), out(9, 130, 3, type, 0);
            FillNoise(a, 1);
            FillNoise(b, 2);
            KXCrossDissolve(&out, &a, &b, 0.37f);
            return ImageBytes(out);
        });
    ScopedCPUs cpus(4);
    // An error raised inside a band must leave KXCrossDissolve as a KXErr exception in the caller.
    ScopedBandFailure failure(kKXErrAborted);
    KXImage a(4, 128, 4, kKXPixelU8, 0), b(4, 128, 4, kKXPixelU8, 0), out(4, 128, 4, kKXPixelU8, 0);
    EXPECT_THROW(KXCrossDissolve(&out, &a, &b, 0.5f), KXErr);
}

}  // namespace crossdissolve_test
