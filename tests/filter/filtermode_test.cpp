/*
 * Checks the numbered filter and enhancement modes of KXImage and the gradient and difference
 * operations beside them, on one-channel float images. Point operations run on single rows from
 * tables whose expected values are worked out by hand. Neighbourhood modes are compared with a
 * direct call of the Sobel, Laplacian or blur method on a second image filled from the same seed.
 * The operations overwrite the image they are called on, so inputs are saved, refilled or built
 * anew before each use. The last test makes the work image fail to allocate and checks the state
 * left behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace filtermode_test
{

namespace {

// Writes row 0 only and checks no bounds: the image must be float, with one channel and at least
// v.size() pixels wide.
void SetRow(KXImage& img, const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i) img.RowAs<float>(0)[i] = v[i];
}

// Reads width floats a row, so it covers the whole image only when there is one channel.
std::vector<float> Floats(const KXImage& m)
{
    std::vector<float> v;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) v.push_back(m.RowAs<float>(y)[x]);
    return v;
}

// The tolerance is absolute up to 1 and relative above it: 2e-6 for 0.5, about 6.6e-5 for 33.1. A
// size mismatch ends only this helper, which also prevents reads past the end; the calling test
// goes on.
void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 2e-6f * std::max(1.0f, std::fabs(want[i])))
        << what << " @" << i;
}

}  // namespace

// Modes 0, 2, 5, 6, 21 and (unsigned)-1 must leave the image alone. For {0, 0.2, 0.4} the mean is
// 0.2: mode 7 gives the distance from it, mode 9 the mean itself and mode 15 twice the distance.
// Mode 8 fits the squared ratio of the distance to the larger of sample and mean, so 0.4 becomes
// (0.2 / 0.4)^2 = 0.25.
TEST(FilterMode, TableOfModes)
{
    struct Case {
        unsigned mode;
        // white is stored as the image's maxValue and caps results: in mode 11 the sample 0.07
        // gives 16 * ln(1.12), about 1.8, and ends at 1, while the row with white 100 keeps 16 *
        // ln(16), about 44.4.
        float amount, white;
        // Further rows by their numbers: mode 10 is exp(v / 16) / 256, mode 12 the square root and
        // mode 14 the square. Mode 16 rises to 1 at 0.5 and falls back to 0 at 1. With amount 0.5,
        // mode 17 falls from 1 to 0 at the amount, and mode 18 rises from 0 there to 1. Mode 20
        // with amount 3 leaves the levels 0, 0.5 and 1.
        std::vector<float> in, expect;
    } cases[] = {
        {0, 1, 1, {0.3f, 0.6f}, {0.3f, 0.6f}},
        {2, 1, 1, {0.3f, 0.6f}, {0.3f, 0.6f}},
        {5, 1, 1, {0.3f, 0.6f}, {0.3f, 0.6f}},
        {6, 1, 1, {0.3f, 0.6f}, {0.3f, 0.6f}},
        {21, 1, 1, {0.3f, 0.6f}, {0.3f, 0.6f}},
        {(unsigned)-1, 1, 1, {0.3f, 0.6f}, {0.3f, 0.6f}},
        {7, 0, 1, {0, 0.2f, 0.4f}, {0.2f, 0, 0.2f}},
        {8, 0, 1, {0, 0.2f, 0.4f}, {1, 0, 0.25f}},
        {9, 0, 1, {0, 0.2f, 0.4f}, {0.2f, 0.2f, 0.2f}},
        {15, 0, 1, {0, 0.2f, 0.4f}, {0.4f, 0, 0.4f}},
        {8, 0, 1, {2, 3, 4}, {0, 0, 0}},  // the mean above W is lowered to W
        {10, 0, 1, {0, 16, 100}, {0.00390625f, std::exp(1.0f) / 256, 1}},
        {11, 0, 1, {0, 0.0625f, 0.07f, -1}, {0, 0, 1, 0}},
        {11, 0, 100, {1}, {(float)(std::log(16.0) * 16)}},
        {12, 0, 1, {0, 0.25f, 1}, {0, 0.5f, 1}},
        {13, 0, 100, {0.5f, 0}, {(float)(1 + 3.14159) * 8, (float)(1 + 3.14159) * 8}},
        {14, 0, 1, {0, 0.5f, 1}, {0, 0.25f, 1}},
        {16, 0, 1, {0, 0.25f, 0.5f, 1}, {0, 0.5f, 1, 0}},
        {17, 0.5f, 1, {0, 0.25f, 0.5f, 0.75f}, {1, 0.5f, 0, 0}},
        {18, 0.5f, 1, {0.2f, 0.5f, 0.75f, 1}, {0, 0, 0.5f, 1}},
        {20, 1, 1, {0.2f, 0.5f, 0.6f}, {0, 0, 1}},
        {20, 3, 1, {0.2f, 0.5f, 0.7f, 1}, {0, 0.5f, 1, 1}},
        {20, 20000, 1, {0.2f, 0.5f}, {0.2f, 0.5f}},
    };
    for (const Case& k : cases) {
        KXImage img((int)k.in.size(), 1, 1, kKXPixelFloat, 0), scratch((int)k.in.size(), 1, 1, kKXPixelFloat, 0);
        img.maxValue = k.white;
        SetRow(img, k.in);
        // The value 9 marks the scratch image, so a mode that writes to it without need is noticed
        // below.
        FillImage(scratch, [](int, int, int) { return 9.0f; });
        img.ApplyFilterModeUnmasked(&scratch, k.mode, k.amount);
        ExpectNear(Floats(img), k.expect, "mode " + std::to_string(k.mode));
        // The four modes excluded here may use the scratch image and have their own test below. A
        // row added for one of them would skip this check.
        if (k.mode != 1 && k.mode != 3 && k.mode != 4 && k.mode != 19) {
            EXPECT_EQ(Floats(scratch), std::vector<float>(k.in.size(), 9.0f)) << k.mode;
        }
    }
}

TEST(FilterMode, ScratchModesAndMaskedMean)
{
    // mode 1: (v - blurred)^2 / 0.25, the blurred copy left in the scratch image
    KXImage img(9, 7, 1, kKXPixelFloat, 0), scratch(9, 7, 1, kKXPixelFloat, 0), blurred(9, 7, 1, kKXPixelFloat, 0);
    FillNoise(img, 1);
    FillNoise(blurred, 1);
    // The samples are saved first because the mode replaces them, and the expected values need
    // both the original and its blur.
    std::vector<float> in = Floats(img);
    blurred.BlurGaussian(3.0f, 0);
    // Amount 30 must match a Gaussian of radius 3 exactly. The amount is therefore not the radius
    // itself.
    img.ApplyFilterModeUnmasked(&scratch, 1, 30.0f);
    EXPECT_EQ(Floats(scratch), Floats(blurred));
    std::vector<float> b = Floats(blurred), expect;
    for (size_t i = 0; i < in.size(); ++i) expect.push_back(4 * (in[i] - b[i]) * (in[i] - b[i]));
    ExpectNear(Floats(img), expect, "mode 1");

    // modes 3 and 4 with amount 0.01 work on the unblurred copy
    KXImage a(6, 5, 1, kKXPixelFloat, 0), s(6, 5, 1, kKXPixelFloat, 0), direct(6, 5, 1, kKXPixelFloat, 0),
        copy(6, 5, 1, kKXPixelFloat, 0);
    for (unsigned mode : {3u, 4u}) {
        FillNoise(a, 2);
        FillNoise(copy, 2);
        a.ApplyFilterModeUnmasked(&s, mode, 0.01f);
        EXPECT_EQ(Floats(s), Floats(copy));
        if (mode == 3)
            direct.SobelMagnitudeFrom(&copy);
        else
            direct.LaplacianClampedFrom(&copy);
        EXPECT_EQ(Floats(a), Floats(direct)) << mode;
    }

    // mode 19 leaves images narrower than 3 alone, and gives 0 inside a constant image
    KXImage narrow(2, 6, 1, kKXPixelFloat, 0), ns(2, 6, 1, kKXPixelFloat, 0);
    FillNoise(narrow, 3);
    std::vector<float> before = Floats(narrow);
    narrow.ApplyFilterModeUnmasked(&ns, 19, 20);
    EXPECT_EQ(Floats(narrow), before);
    KXImage flat(4, 4, 1, kKXPixelFloat, 0), fs(4, 4, 1, kKXPixelFloat, 0);
    FillImage(flat, [](int, int, int) { return 0.5f; });
    flat.ApplyFilterModeUnmasked(&fs, 19, 20);
    // x % 3 && y % 3 holds for positions 1 and 2 of 0 to 3, the interior. The border pixels keep
    // their 0.5.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_NEAR(flat.RowAs<float>(y)[x], (x % 3 && y % 3) ? 0.0f : 0.5f, 1e-3f) << x << "," << y;

    // the mask weights the mean of mode 9
    KXImage m9(3, 1, 1, kKXPixelFloat, 0), mask(3, 1, 1, kKXPixelU8, 0);
    SetRow(m9, {0.1f, 0.5f, 0.9f});
    FillImage(mask, [](int x, int, int) { return x == 2 ? 255.0f : 0.0f; });
    // Only the last pixel has mask weight, so the mean is 0.9 and not 0.5, and it is written to
    // all three pixels, also where the mask is 0. Mode 9 needs no scratch image, hence the null
    // pointer.
    m9.ApplyFilterMode(nullptr, 9, 0, &mask);
    ExpectNear(Floats(m9), {0.9f, 0.9f, 0.9f}, "masked mean");
}

TEST(FilterMode, SobelAndLaplacian)
{
    KXImage step(6, 5, 1, kKXPixelFloat, 0), out(6, 5, 1, kKXPixelFloat, 0);
    // The step lies between columns 2 and 3, so just these two see a difference. Sobel weights 1,
    // 2, 1 add up to 4 there, and the expected 0.7071 is 4 / sqrt(32).
    FillImage(step, [](int x, int, int) { return x >= 3 ? 1.0f : 0.0f; });
    out.SobelMagnitudeFrom(&step);
    for (int y = 1; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_NEAR(out.RowAs<float>(y)[x], (x == 2 || x == 3) ? 0.70710678f : 0.0f, 1e-6f);
    KXImage one(1, 1, 1, kKXPixelFloat, 0), oneOut(1, 1, 1, kKXPixelFloat, 0);
    one.RowAs<float>(0)[0] = 0.7f;
    oneOut.SobelMagnitudeFrom(&one);
    EXPECT_EQ(oneOut.RowAs<float>(0)[0], 0.0f);

    KXImage dot(5, 5, 1, kKXPixelFloat, 0), lap(5, 5, 1, kKXPixelFloat, 0);
    FillImage(dot, [](int x, int y, int) { return x == 2 && y == 2 ? 1.0f : 0.0f; });
    // Filling the target with 7 shows that every pixel is written, the border included. Beside the
    // dot the Laplacian has the opposite sign to the centre and must be clamped to 0.
    FillImage(lap, [](int, int, int) { return 7.0f; });
    lap.LaplacianClampedFrom(&dot);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(lap.RowAs<float>(y)[x], x == 2 && y == 2 ? 1.0f : 0.0f);
}

TEST(FilterMode, DifferenceOperations)
{
    struct Case {
        const char* what;
        std::function<void(KXImage&, const KXImage&, const KXImage&)> op;
        // Mode 0 keeps positive differences only, mode 1 takes the absolute value, mode 2 keeps
        // samples equal to a and clears the rest, and mode 3 changes nothing. The next three
        // combine v with |a - b| = {0.3, 0.5, 0}: the sum gives 0.5 + 0.3 = 0.8, the minimum 0.3
        // and the maximum 0.5.
        std::vector<float> expect;
    } cases[] = {
        // this = {0.5, 0.2, 0.9}, a = {0.1, 0.6, 0.9}, b = {0.4, 0.1, 0.9}
        {"difference 0", [](KXImage& v, const KXImage& a, const KXImage&) { v.DifferenceByMode(&a, 0); },
         {0.4f, 0, 0}},
        {"difference 1", [](KXImage& v, const KXImage& a, const KXImage&) { v.DifferenceByMode(&a, 1); },
         {0.4f, 0.4f, 0}},
        {"difference 2", [](KXImage& v, const KXImage& a, const KXImage&) { v.DifferenceByMode(&a, 2); },
         {0, 0, 0.9f}},
        {"difference 3", [](KXImage& v, const KXImage& a, const KXImage&) { v.DifferenceByMode(&a, 3); },
         {0.5f, 0.2f, 0.9f}},
        {"accumulate", [](KXImage& v, const KXImage& a, const KXImage& b) { v.AccumulateAbsDifference(&a, &b); },
         {0.8f, 0.7f, 0.9f}},
        {"min", [](KXImage& v, const KXImage& a, const KXImage& b) { v.MinAbsDifference(&a, &b); }, {0.3f, 0.2f, 0}},
        {"max", [](KXImage& v, const KXImage& a, const KXImage& b) { v.MaxAbsDifference(&a, &b); },
         {0.5f, 0.5f, 0.9f}},
        {"from value", [](KXImage& v, const KXImage&, const KXImage&) { v.AbsDifferenceFromValue(0.4f); },
         {0.1f, 0.2f, 0.5f}},
        {"squared divided", [](KXImage& v, const KXImage& a, const KXImage&) { v.SquaredDifferenceDivided(&a, 0.5f); },
         {0.32f, 0.32f, 0}},
        // mean |v - a| = 0.8 / 3; v := a + (1 - mean)(v - a)
        {"blend by mean", [](KXImage& v, const KXImage& a, const KXImage&) { v.BlendByMeanDifference(&a); },
         {0.1f + (1 - 0.8f / 3) * 0.4f, 0.6f - (1 - 0.8f / 3) * 0.4f, 0.9f}},
    };
    for (const Case& k : cases) {
        KXImage v(3, 1, 1, kKXPixelFloat, 0), a(3, 1, 1, kKXPixelFloat, 0), b(3, 1, 1, kKXPixelFloat, 0);
        SetRow(v, {0.5f, 0.2f, 0.9f});
        SetRow(a, {0.1f, 0.6f, 0.9f});
        SetRow(b, {0.4f, 0.1f, 0.9f});
        k.op(v, a, b);
        ExpectNear(Floats(v), k.expect, k.what);
    }
    KXImage v(3, 1, 1, kKXPixelFloat, 0), a(3, 1, 1, kKXPixelFloat, 0);
    SetRow(v, {0.5f, 0.2f, 0.9f});
    SetRow(a, {0.1f, 0.6f, 0.9f});
    EXPECT_NEAR(v.MeanAbsDifference(&a), 0.8f / 3, 1e-7f);

    // a second image smaller than this one: only the common size is read and blended
    KXImage big(5, 4, 1, kKXPixelFloat, 0), small(2, 2, 1, kKXPixelFloat, 0);
    FillImage(big, [](int, int, int) { return 1.0f; });
    FillImage(small, [](int, int, int) { return 0.5f; });
    // Over the common 2 x 2 pixels the mean difference is 0.5, so they become 0.5 + (1 - 0.5) *
    // 0.5 = 0.75. Averaging over all 20 pixels of the larger image would give a mean of 0.1 and
    // the result 0.95.
    big.BlendByMeanDifference(&small);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(big.RowAs<float>(y)[x], (x < 2 && y < 2) ? 0.75f : 1.0f);
}

// These mode numbers are separate from those of ApplyFilterMode: 5 scales here and does nothing
// there. Amount 0.5 multiplies by 2.5, and the result 1.5 is not capped. With the mean 0.4, mode 7
// gives the distance 0.2 for both samples, and mode 8 divides it by the larger of sample and mean,
// without squaring: 0.2 / 0.4 and 0.2 / 0.6.
TEST(Enhance, TableOfModes)
{
    struct Case {
        int mode;
        float amount;
        std::vector<float> in, expect;
    } cases[] = {
        {0, 1, {0.2f, 0.6f}, {0.2f, 0.6f}},       {2, 1, {0.2f, 0.6f}, {0.2f, 0.6f}},
        {6, 1, {0.2f, 0.6f}, {0.2f, 0.6f}},       {9, 1, {0.2f, 0.6f}, {0.2f, 0.6f}},
        {5, 0.5f, {0.2f, 0.6f}, {0.5f, 1.5f}},    {5, 0, {0.2f, 0.6f}, {0, 0}},
        {7, 0, {0.2f, 0.6f}, {0.2f, 0.2f}},       {8, 0, {0.2f, 0.6f}, {0.5f, 0.2f / 0.6f}},
        {8, 0, {2, 3}, {0, 0}},  // mean above W: the level is W
    };
    for (const Case& k : cases) {
        KXImage img((int)k.in.size(), 1, 1, kKXPixelFloat, 0);
        SetRow(img, k.in);
        img.EnhanceByMode(k.mode, k.amount);
        ExpectNear(Floats(img), k.expect, "enhance " + std::to_string(k.mode));
    }
}

TEST(Enhance, NeighbourhoodModes)
{
    KXImage img(8, 6, 1, kKXPixelFloat, 0), ref(8, 6, 1, kKXPixelFloat, 0), src(8, 6, 1, kKXPixelFloat, 0);
    FillNoise(img, 5);
    // src holds the same noise as img and is never overwritten, so it can serve as the source for
    // both references after img has been changed in place.
    FillNoise(src, 5);
    img.EnhanceByMode(3, 1);
    ref.SobelMagnitudeFrom(&src);
    EXPECT_EQ(Floats(img), Floats(ref));
    FillNoise(img, 5);
    img.EnhanceByMode(4, 1);
    ref.LaplacianClampedFrom(&src);
    EXPECT_EQ(Floats(img), Floats(ref));

    // mode 1: amount 0 acts as 0.01; a constant image has no contrast
    KXImage a(8, 6, 1, kKXPixelFloat, 0), b(8, 6, 1, kKXPixelFloat, 0);
    FillNoise(a, 6);
    FillNoise(b, 6);
    a.EnhanceByMode(1, 0);
    b.EnhanceByMode(1, 0.01f);
    EXPECT_EQ(Floats(a), Floats(b));
    KXImage flat(5, 5, 1, kKXPixelFloat, 0);
    FillImage(flat, [](int, int, int) { return 0.25f; });
    flat.EnhanceByMode(1, 1);
    for (float v : Floats(flat)) EXPECT_NEAR(v, 0.0f, 1e-6f);
}

TEST(Enhance, WorkImageFailureClearsAndThrows)
{
    KXImage img(8, 6, 1, kKXPixelFloat, 0);
    for (int mode : {1, 3, 4}) {
        // The refill matters: the failed call before it has cleared the image, and the check for
        // zeros would otherwise prove nothing. It also comes before the hooks are installed.
        FillNoise(img, 7);
        CountingMemHooks hooks(1);  // the work object is allocated, its pixels are not
        try {
            img.EnhanceByMode(mode, 1);
            FAIL() << "no error";
        } catch (KXErr e) {
            EXPECT_EQ(e, kKXErrMemory);
        }
        // A failure here clears the image to 0, unlike a failed blur, which leaves its image
        // untouched. Callers cannot go on with the old samples.
        for (float v : Floats(img)) EXPECT_EQ(v, 0.0f);
        // The work object was allocated before its pixels failed, so it must be released on the
        // way out.
        EXPECT_EQ(hooks.Outstanding(), 0);
    }
    ForEachAllocationFailure([&] { img.EnhanceByMode(1, 1); });
}

}  // namespace filtermode_test
