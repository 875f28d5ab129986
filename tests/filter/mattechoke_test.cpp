/*
 * Checks the choke of one-channel float mattes, which shrinks the bright area by a blur followed
 * by a remap that sends values below a threshold to 0. KXMatteChokeWhole does one whole amount;
 * MatteChoke builds on the same results, mixing two neighbouring whole amounts for a fraction and
 * working on the inverted matte for a negative amount, which spreads it. Both work in place, so
 * the tests refill or copy a matte before using it again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "imagelib/filter/kxmattechoke.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace mattechoke_test
{

namespace {

// A soft disc: 1 inside radius r, 0 outside r + 3, a ramp between.
void FillDisc(KXImage& m, float r)
{
    // The distance is measured from (width / 2, height / 2); with r = 6 a pixel at distance 7.5
    // gets 1 - 1.5 / 3 = 0.5.
    FillImage(m, [&](int x, int y, int) {
        float d = std::hypot(x - m.width / 2.0f, y - m.height / 2.0f);
        return d <= r ? 1.0f : (d >= r + 3 ? 0.0f : 1.0f - (d - r) / 3.0f);
    });
}

// Values come row by row, so index i is y * width + x.
std::vector<float> Floats(const KXImage& m)
{
    std::vector<float> v;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) v.push_back(m.RowAs<float>(y)[x]);
    return v;
}

double Sum(const KXImage& m)
{
    double s = 0;
    for (float v : Floats(m)) s += v;
    return s;
}

}  // namespace

TEST(MatteChoke, ThresholdsOfWholeAmounts)
{
    // On a constant matte c the blur changes nothing and the remap gives (c - T) / (1 - T).
    struct Case {
        float amount, threshold;
    } cases[] = {{1, 0.73721f}, {2, 0.91545f}, {3, 0.96471f}, {5, 0.98928f}};
    for (const Case& k : cases) {
        KXImage m(9, 9, 1, kKXPixelFloat, 0);
        const float c = 0.995f;
        FillImage(m, [&](int, int, int) { return c; });
        KXMatteChokeWhole(&m, k.amount);
        const float r = m.RowAs<float>(0)[0];
        // Solving r = (c - T) / (1 - T) for T gives (c - r) / (1 - r). For amount 1, r is about
        // 0.98097 and 0.01403 / 0.01903 gives 0.737. The constant 0.995 has to lie above the
        // largest threshold, or r would be clamped to 0 and say nothing about T.
        EXPECT_NEAR((c - r) / (1 - r), k.threshold, 3e-5f) << k.amount;
        FillImage(m, [&](int, int, int) { return k.threshold - 1e-4f; });
        KXMatteChokeWhole(&m, k.amount);
        EXPECT_EQ(m.RowAs<float>(0)[4], 0.0f) << k.amount;
    }
}

TEST(MatteChoke, FractionalAmountsMixTheWholeOnes)
{
    struct Case {
        float amount, lo, hi;
    } cases[] = {{2.5f, 2, 3}, {0.4f, 0, 1}, {-1.25f, 1, 2}};
    for (const Case& k : cases) {
        KXImage m(24, 20, 1, kKXPixelFloat, 0), a(24, 20, 1, kKXPixelFloat, 0), b(24, 20, 1, kKXPixelFloat, 0);
        FillDisc(m, 6);
        FillDisc(a, 6);
        FillDisc(b, 6);
        m.MatteChoke(k.amount);
        const bool spread = k.amount < 0;
        // A spread is a choke of the inverted matte, so both copies are inverted before their
        // whole steps and the mix is inverted back below.
        for (KXImage* x : {&a, &b}) {
            if (spread) KXMatteInvert(x);
        }
        // A lower amount of 0 leaves the copy as it is, so 0.4 mixes 60% of the untouched disc
        // with 40% of the whole step 1.
        KXMatteChokeWhole(&a, k.lo);
        KXMatteChokeWhole(&b, k.hi);
        const float t = std::fabs(k.amount) - k.lo;
        std::vector<float> va = Floats(a), vb = Floats(b), vm = Floats(m);
        for (size_t i = 0; i < vm.size(); ++i) {
            float r = va[i] + t * (vb[i] - va[i]);
            r = r >= 1 ? 1 : (r < 0 ? 0 : r);
            // Inverting back snaps values above 0.999 to 1: a mix of 0.0005 gives 0.9995 and is
            // stored as 1.
            if (spread) r = (1 - r) > 0.999f ? 1.0f : 1 - r;
            r = r < 0 ? 0 : (r >= 1 ? 1 : r);
            EXPECT_NEAR(vm[i], r, 1e-6f) << k.amount << " @" << i;
        }
    }
}

TEST(MatteChoke, ChokeShrinksSpreadGrowsZeroClamps)
{
    KXImage m(30, 30, 1, kKXPixelFloat, 0);
    FillDisc(m, 7);
    const double before = Sum(m);
    m.MatteChoke(2);
    EXPECT_LT(Sum(m), before);
    FillDisc(m, 7);
    m.MatteChoke(-2);
    EXPECT_GT(Sum(m), before);

    KXImage z(3, 1, 1, kKXPixelFloat, 0);
    FillImage(z, [](int x, int, int) { return x * 1.0f - 0.5f; });  // -0.5, 0.5, 1.5
    z.MatteChoke(-0.0f);
    EXPECT_EQ(Floats(z), (std::vector<float>{0, 0.5f, 1}));

    // Black and white are fixed points at any amount: the remap gives (1 - T) / (1 - T) = 1, and a
    // negative value that is clamped to 0. Inversion only swaps the two.
    for (float constant : {0.0f, 1.0f})
        for (float amount : {1.0f, 2.5f, -3.0f, 1e30f, -1e30f}) {
            KXImage c(12, 10, 1, kKXPixelFloat, 0);
            FillImage(c, [&](int, int, int) { return constant; });
            c.MatteChoke(amount);
            for (float v : Floats(c)) EXPECT_EQ(v, constant) << constant << " " << amount;
        }
}

TEST(MatteChoke, WholeStepIgnoresAmountsItCannotUse)
{
    KXImage m(10, 8, 1, kKXPixelFloat, 0);
    FillDisc(m, 3);
    std::vector<uint8_t> before = ImageBytes(m);
    // Unlike MatteChoke, the whole step does not read a negative amount as a spread. Infinity is
    // refused, whereas a huge finite amount is carried out.
    for (float s : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        KXMatteChokeWhole(&m, s);
        EXPECT_EQ(ImageBytes(m), before) << s;
    }
    KXMatteChokeWhole(&m, 1e30f);  // as wide as the matte: the soft disc is choked away
    for (float v : Floats(m)) EXPECT_EQ(v, 0.0f);
}

TEST(MatteChoke, InvalidInputPrintsAndChangesNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int channels, type;
        float amount;
    } cases[] = {{4, kKXPixelFloat, 2},  {1, kKXPixelU8, 2},     {1, kKXPixelU16, -1},
                 {1, kKXPixelFloat, nan}, {1, kKXPixelFloat, std::numeric_limits<float>::infinity()}};
    for (const Case& k : cases) {
        KXImage m(8, 8, k.channels, k.type, 0);
        FillNoise(m, 1);
        std::vector<uint8_t> before = ImageBytes(m);
        StderrCapture err;
        m.MatteChoke(k.amount);
        EXPECT_EQ(err.Text(), "KXMatte Choke, invalid input\n");
        EXPECT_EQ(ImageBytes(m), before);
    }
}

TEST(MatteChoke, SameBytesWithOneAndEightCPUsAndNoLeaks)
{
    for (float amount : {2.5f, -1.5f})
        ExpectSameWith1And8CPUs([&] {
            KXImage m(40, 150, 1, kKXPixelFloat, 0);
            FillDisc(m, 15);
            m.MatteChoke(amount);
            return ImageBytes(m);
        });
    KXImage m(20, 16, 1, kKXPixelFloat, 0);
    // The matte is built outside, so its own allocation is not among those made to fail, and each
    // run refills it because the previous one may have changed it.
    ForEachAllocationFailure([&] {
        FillDisc(m, 5);
        m.MatteChoke(1.5f);
    });
}

}  // namespace mattechoke_test
