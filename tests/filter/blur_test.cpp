/*
 * Checks the blurs of KXImage by their results. Most tests fill an image, blur it in place and
 * compare its samples or raw bytes with an expected result: a slow reference, hand-worked weights,
 * a second blur or the bytes from before the call. Values compares images by sample, whatever
 * their storage, while ReferenceConvolve and GaussianWeights supply the exact answer for the
 * general convolution. The later tests cover what surrounds the arithmetic: radii that do nothing,
 * pixel types left alone, equal bytes for any CPU count, failed allocations and aborts through the
 * progress object. Since a blur overwrites its input, a test that blurs again must refill the
 * image or take a new one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "imagelib/filter/kxblur.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace blur_test
{

namespace {

// The samples are read through GetComponent in row, column, channel order, so a padded or
// bottom-up image can be compared with a plain one, which a comparison of raw memory would not
// allow.
std::vector<float> Values(const KXImage& img)
{
    std::vector<float> v;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < img.channels; ++c) v.push_back(GetComponent(img, x, y, c));
    return v;
}

// A plain reference: every line filtered by the textbook formula, the outside taps left out and
// the rest renormalised; the same rounding as the library's contract.
void ReferenceConvolve(KXImage& img, const std::vector<float>& w, int direction)
{
    // The weight count is odd, 2n + 1, and w[n] is the weight of the output's own position.
    const int n = (int)(w.size() / 2);
    auto filterLine = [&](int L, const std::function<float(int)>& get, const std::function<void(int, float)>& set) {
        // The whole line is copied before the first set. The filter works in place, and without
        // the copy output 1 would already read the filtered value of output 0.
        std::vector<float> x(L);
        for (int i = 0; i < L; ++i) x[i] = get(i);
        for (int o = 0; o < L; ++o) {
            long double num = 0, den = 0;
            // An output is inner when all its taps fall inside the line: with L = 5 and n = 1
            // these are outputs 1 to 3. Such a sum is not divided by den, because float weights
            // add up to 1 only approximately and the division could change the last bit.
            bool inner = o >= n && o < L - n;
            for (int t = 0; t <= 2 * n; ++t) {
                int p = o - n + t;
                if (p < 0 || p >= L) continue;
                num += (long double)w[t] * x[p];
                den += w[t];
            }
            // The long double sum is rounded to float once, here. Rounding the partial sums as
            // well could give other bits than the library's.
            float r = (float)(inner ? num : num / den);
            if (img.pixelType == kKXPixelFloat)
                set(o, r);
            else
                set(o, std::trunc((double)r + 0.5));
        }
    };
    for (int c = 0; c < img.channels; ++c) {
        // Code 0 runs both passes, 2 the rows alone and 1 neither; any other value, negative ones
        // included, runs the columns alone.
        if (direction == 0 || direction == 2)
            for (int y = 0; y < img.height; ++y)
                filterLine(
                    img.width, [&](int i) { return GetComponent(img, i, y, c); },
                    [&](int i, float v) { SetComponentValue(img, i, y, c, v); });
        // The column pass reads what the row pass stored, so for integer types it works on samples
        // already rounded once. Swapping the passes could change the result.
        if (direction != 1 && direction != 2)
            for (int x = 0; x < img.width; ++x)
                filterLine(
                    img.height, [&](int i) { return GetComponent(img, x, i, c); },
                    [&](int i, float v) { SetComponentValue(img, x, i, c, v); });
    }
}

// The half-width is the radius cut to an integer, and a weight at distance d is 2^(-d*d/s) with s
// = (r/3)^2. For r = 3, s is 1 and the weights before division are 1/512, 1/16, 1/2, 1, 1/2, 1/16,
// 1/512, with the sum 2.12890625.
std::vector<float> GaussianWeights(float r)
{
    int n = (int)r;
    double q = r / 3.0;
    float s = (float)(q * q);
    std::vector<float> w(2 * n + 1);
    float sum = 0;
    for (int i = 0; i <= 2 * n; ++i) sum += (w[i] = (float)std::pow(2.0, -double((i - n) * (i - n)) / s));
    for (float& v : w) v /= sum;
    return w;
}

}  // namespace

// The middle gives 255 / 2 = 127.5, rounded up to 128. Each end loses one outer tap, so its sum
// 255 * 0.25 is divided by the remaining 0.75, which gives 85. The column pass sees lines of one
// sample and changes nothing.
TEST(Blur, Binomial3OnThreeSamples)
{
    KXImage img(3, 1, 1, kKXPixelU8, 0);
    FillImage(img, [](int x, int, int) { return x == 1 ? 255.0f : 0.0f; });
    img.BlurBinomial3();
    EXPECT_EQ(Values(img), (std::vector<float>{85, 128, 85}));
}

// The engine (row lines, column ring, tiles, bands) against the textbook formula, bit for bit:
// sizes cover lines shorter than the kernel, several column tiles and bottom-up storage.
TEST(Blur, ConvolutionMatchesReferenceExactly)
{
    struct Case {
        int w, h, ch, type, bottomUp, direction;
        float radius;
    } cases[] = {
        {2, 3, 1, kKXPixelFloat, 0, 0, 5.0f},  {17, 9, 3, kKXPixelU8, 0, 0, 3.0f},
        {300, 5, 4, kKXPixelFloat, 1, 0, 7.5f}, {1, 40, 2, kKXPixelU16, 0, 3, 4.0f},
        {40, 33, 1, kKXPixelU8, 1, 2, 2.0f},    {260, 21, 2, kKXPixelU16, 0, -1, 9.0f},
        {11, 11, 1, kKXPixelFloat, 0, 0, 1.0f},
    };
    for (const Case& k : cases) {
        PaddedImage a(k.w, k.h, k.ch, k.type, k.bottomUp, 8);
        KXImage b(k.w, k.h, k.ch, k.type, 0);
        // The same seed gives both images the same samples, although one is padded and may be
        // stored bottom-up.
        FillNoise(*a.image, 11);
        FillNoise(b, 11);
        // Both sides receive this one array, so the test compares the summing and rounding only.
        // How the library builds its own Gaussian is checked by the impulse test below.
        std::vector<float> w = GaussianWeights(k.radius);
        a.image->ConvolveSeparable((int)w.size(), w.data(), k.radius, k.direction);
        ReferenceConvolve(b, w, k.direction);
        EXPECT_EQ(Values(*a.image), Values(b)) << k.w << "x" << k.h << " ch " << k.ch << " type " << k.type;
        EXPECT_TRUE(a.PaddingIntact());
    }
}

// Any normalised kernel must return a constant, also where taps are left out at the borders. Size
// 1 gives lines shorter than every kernel of more than one tap, and the radius 1e30 reaches far
// past any line.
TEST(Blur, EveryKernelKeepsAConstantImage)
{
    const std::function<void(KXImage&)> blurs[] = {
        [](KXImage& i) { i.BlurBinomial3(); },
        [](KXImage& i) { i.BlurBinomial5(); },
        [](KXImage& i) { i.BlurGaussian(4.3f, 0); },
        [](KXImage& i) { i.BlurCosine(3.0f, 0); },
        [](KXImage& i) { i.BlurBox(2.5f, 0); },
        [](KXImage& i) { i.BlurBinomial5Edges(kKXEdgeMirror, kKXEdgeWrap); },
        [](KXImage& i) { i.BlurGaussian(1e30f, 0); },
    };
    const int types[] = {kKXPixelU8, kKXPixelU16, kKXPixelFloat};
    for (int type : types)
        for (size_t b = 0; b < sizeof blurs / sizeof blurs[0]; ++b)
            for (int size : {1, 6, 23}) {
                KXImage img(size, size + 3, 2, type, 0);
                // 201 fits both integer types and must come back exactly, since rounding hides the
                // tiny error of the weight sum. Float has no such rounding and gets a tolerance.
                float v = type == kKXPixelFloat ? 0.37f : 201.0f;
                FillImage(img, [&](int, int, int) { return v; });
                blurs[b](img);
                for (float r : Values(img)) {
                    if (type == kKXPixelFloat)
                        EXPECT_NEAR(r, v, 1e-6f) << "blur " << b;
                    else
                        EXPECT_EQ(r, v) << "blur " << b << " type " << type << " size " << size;
                }
            }
}

// A pass along a constant line changes nothing, so each pattern reveals one pass: constant rows
// change only through the column pass, constant columns only through the row pass. Codes 0, 2 and
// 3 are tried on both patterns. Codes 7 and 1 are tried on constant columns only, which shows that
// they run no row pass.
TEST(Blur, DirectionCodes)
{
    // rows constant (changing from row to row) and columns constant (changing across)
    auto rowsConstant = [](int, int y, int) { return (float)(y * 37 % 200); };
    auto colsConstant = [](int x, int, int) { return (float)(x * 53 % 200); };
    struct Case {
        int direction;
        bool rowsConst;  // which pattern
        bool changes;
    } cases[] = {
        {0, true, true}, {2, true, false}, {3, true, true}, {-4, true, true},
        {0, false, true}, {2, false, true}, {3, false, false}, {7, false, false}, {1, false, false},
    };
    for (const Case& k : cases) {
        KXImage img(12, 10, 1, kKXPixelU8, 0);
        if (k.rowsConst)
            FillImage(img, rowsConstant);
        else
            FillImage(img, colsConstant);
        std::vector<uint8_t> before = ImageBytes(img);
        img.BlurGaussian(3.0f, k.direction);
        EXPECT_EQ(ImageBytes(img) != before, k.changes) << "direction " << k.direction << " rows " << k.rowsConst;
    }
}

// The box gives its end taps the fraction of the radius: 1.5 yields 0.5, 1, 1, 1, 0.5 divided by
// 4, and 0.5 yields 0.5, 1, 0.5 divided by 2. The whole radius 1 has three equal taps.
TEST(Blur, KernelWeightsOfBoxAndBinomial)
{
    struct Case {
        std::function<void(KXImage&)> blur;
        std::vector<float> around;  // the response to an impulse at x = 6, away from the borders
    } cases[] = {
        {[](KXImage& i) { i.BlurBox(1.5f, 2); }, {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.125f, 0}},
        {[](KXImage& i) { i.BlurBox(1.0f, 2); }, {0, 0, 1 / 3.0f, 1 / 3.0f, 1 / 3.0f, 0, 0}},
        {[](KXImage& i) { i.BlurBox(0.5f, 2); }, {0, 0, 0.25f, 0.5f, 0.25f, 0, 0}},
        {[](KXImage& i) { i.BlurGaussian(3.0f, 2); },
         {1 / 512.0f / 2.12890625f, 1 / 16.0f / 2.12890625f, 0.5f / 2.12890625f, 1 / 2.12890625f,
          0.5f / 2.12890625f, 1 / 16.0f / 2.12890625f, 1 / 512.0f / 2.12890625f}},
    };
    for (const Case& k : cases) {
        // 13 samples are just enough: outputs 3 to 9 are read, and a half-width of 3 then takes
        // taps 0 to 12, so no output is renormalised.
        KXImage img(13, 1, 1, kKXPixelFloat, 0);
        FillImage(img, [](int x, int, int) { return x == 6 ? 1.0f : 0.0f; });
        k.blur(img);
        for (int d = -3; d <= 3; ++d) EXPECT_NEAR(GetComponent(img, 6 + d, 0, 0), k.around[(size_t)(d + 3)], 1e-7f);
    }
}

TEST(Blur, Binomial5ImpulseIsTheOuterProduct)
{
    KXImage img(9, 9, 1, kKXPixelFloat, 0);
    FillImage(img, [](int x, int y, int) { return x == 4 && y == 4 ? 1.0f : 0.0f; });
    img.BlurBinomial5();
    const float k[9] = {0, 0, 0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f, 0, 0};
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_FLOAT_EQ(GetComponent(img, x, y, 0), k[x] * k[y]);
}

TEST(Blur, RadiusBelowThresholdOrNotFiniteDoesNothing)
{
    const float radii[] = {0.0009f, -3.0f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (float r : radii) {
        KXImage img(8, 8, 1, kKXPixelFloat, 0);
        FillNoise(img, 3);
        std::vector<uint8_t> before = ImageBytes(img);
        // Created after the image, the hooks count only what the three blurs allocate. A radius
        // that does nothing must return before taking any buffer.
        CountingMemHooks hooks;
        img.BlurGaussian(r, 0);
        img.BlurBox(r, 0);
        img.BlurCosine(r, 0);
        EXPECT_EQ(hooks.Allocations(), 0) << r;
        EXPECT_EQ(ImageBytes(img), before) << r;
    }
    // below 1 the Gaussian and cosine kernels are the single weight 1
    KXImage img(8, 8, 1, kKXPixelFloat, 0);
    FillNoise(img, 4);
    std::vector<uint8_t> before = ImageBytes(img);
    // The box is left out here: at radius 0.5 it still has three taps and would change the image.
    img.BlurGaussian(0.5f, 0);
    img.BlurCosine(0.5f, 0);
    EXPECT_EQ(ImageBytes(img), before);
}

TEST(Blur, HugeRadiusAveragesTheWholeLine)
{
    // A radius far beyond the image uses only the taps the image can reach: every sample becomes
    // (to within the kernel's flatness) the mean of its line.
    KXImage img(5, 1, 1, kKXPixelFloat, 0);
    FillImage(img, [](int x, int, int) { return (float)x; });
    img.BlurBox(1e9f, 0);
    for (int x = 0; x < 5; ++x) EXPECT_NEAR(GetComponent(img, x, 0, 0), 2.0f, 1e-5f);
    // The box has flattened the line to about 2 everywhere, so without a refill the Gaussian would
    // pass by doing nothing. 3e38 is close to the top of the float range but finite, so the rule
    // for infinity does not apply.
    FillImage(img, [](int x, int, int) { return (float)x; });
    img.BlurGaussian(3e38f, 0);
    for (int x = 0; x < 5; ++x) EXPECT_NEAR(GetComponent(img, x, 0, 0), 2.0f, 1e-5f);
}

// The samples differ from pixel to pixel and some are negative (-5 at x = 0, y = 5), so a pass run
// on this type by mistake would show in the bytes.
TEST(Blur, OtherPixelTypesAreUntouched)
{
    KXImage img(6, 6, 1, kKXPixelS16, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) img.RowAs<int16_t>(y)[x] = (int16_t)(x * 100 - y);
    std::vector<uint8_t> before = ImageBytes(img);
    img.BlurGaussian(2.0f, 0);
    img.BlurBinomial5Edges(kKXEdgeWrap, kKXEdgeMirror);
    EXPECT_EQ(ImageBytes(img), before);
}

TEST(Blur, SameBytesWithOneAndEightCPUs)
{
    for (int type : {kKXPixelU8, kKXPixelFloat})
        ExpectSameWith1And8CPUs([&] {
            // The image is built inside the lambda so that every run starts from the same noise
            // and not from an already blurred result.
            KXImage img(150, 130, 3, type, 0);
            FillNoise(img, 9);
            img.BlurGaussian(5.0f, 0);
            img.BlurBinomial5Edges(kKXEdgeWrap, kKXEdgeMirror);
            return ImageBytes(img);
        });
}

TEST(Blur, AllocationFailuresLeakNothing)
{
    KXImage img(40, 30, 2, kKXPixelU16, 0);
    FillNoise(img, 5);
    // These bytes serve img2 below, which has the same size, type and seed. They no longer
    // describe img after the loops, since a run that succeeds blurs it.
    std::vector<uint8_t> before = ImageBytes(img);
    ForEachAllocationFailure([&] { img.BlurGaussian(3.0f, 0); });
    ForEachAllocationFailure([&] { img.BlurBinomial5Edges(kKXEdgeWrap, kKXEdgeWrap); });
    // a failed allocation leaves the image untouched: all buffers are taken before the first pass
    KXImage img2(40, 30, 2, kKXPixelU16, 0);
    FillNoise(img2, 5);
    // One allocation succeeds and the next fails, so the error comes when a buffer is already
    // held. img2 must exist before the hooks, or its own allocations would be counted.
    CountingMemHooks hooks(1);
    EXPECT_THROW(img2.BlurBox(2.0f, 0), KXErr);
    EXPECT_EQ(ImageBytes(img2), before);
}

TEST(BinomialEdges, RenormaliseEqualsBinomial5)
{
    KXImage a(13, 7, 2, kKXPixelU8, 0), b(13, 7, 2, kKXPixelU8, 0);
    FillNoise(a, 2);
    FillNoise(b, 2);
    a.BlurBinomial5Edges(kKXEdgeRenormalise, kKXEdgeRenormalise);
    b.BlurBinomial5();
    EXPECT_EQ(ImageBytes(a), ImageBytes(b));
}

// The impulse sits at one end of 8 samples. Under wrap, output 7 finds it at position 8 with
// weight 0.25. The mirror does not repeat the end sample: output 0 keeps 0.375, where a repeated
// end would give 0.625. Renormalised, output 0 divides by 0.6875 and output 1 by 0.9375.
TEST(BinomialEdges, RowsOfTheThreeRules)
{
    struct Case {
        int rule;
        bool reversed;
        std::vector<float> expect;
    } cases[] = {
        {kKXEdgeWrap, false, {0.375f, 0.25f, 0.0625f, 0, 0, 0, 0.0625f, 0.25f}},
        {kKXEdgeMirror, false, {0.375f, 0.25f, 0.0625f, 0, 0, 0, 0, 0}},
        {kKXEdgeRenormalise, false, {0.375f / 0.6875f, 0.25f / 0.9375f, 0.0625f, 0, 0, 0, 0, 0}},
        {kKXEdgeWrap, true, {0.25f, 0.0625f, 0, 0, 0, 0.0625f, 0.25f, 0.375f}},
        {kKXEdgeMirror, true, {0, 0, 0, 0, 0, 0.0625f, 0.25f, 0.375f}},
    };
    for (const Case& k : cases) {
        for (bool column : {false, true}) {
            KXImage img(column ? 1 : 8, column ? 8 : 1, 1, kKXPixelFloat, 0);
            FillImage(img, [&](int x, int y, int) { return (column ? y : x) == (k.reversed ? 7 : 0) ? 1.0f : 0.0f; });
            // The first argument is the rule along rows, the second the rule along columns. The
            // direction not under test has lines of one sample, which renormalising leaves as they
            // are.
            if (column)
                img.BlurBinomial5Edges(kKXEdgeRenormalise, k.rule);
            else
                img.BlurBinomial5Edges(k.rule, kKXEdgeRenormalise);
            std::vector<float> v = Values(img);
            for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(v[i], k.expect[i]) << "rule " << k.rule << " col " << column;
        }
    }
}

// Under wrap each sample hands out its full weight of 1, so the sum stays. In the line {1, 3} the
// taps go round more than once: output 0 gives weight 0.0625 + 0.375 + 0.0625 = 0.5 to itself and
// 0.5 to the other sample, which makes 2.
TEST(BinomialEdges, WrapKeepsTheSumAndMirrorAConstant)
{
    for (int size : {2, 3, 5, 16}) {
        KXImage img(size, size + 1, 1, kKXPixelFloat, 0);
        FillNoise(img, (uint32_t)size);
        double before = 0, after = 0;
        for (float v : Values(img)) before += v;
        img.BlurBinomial5Edges(kKXEdgeWrap, kKXEdgeWrap);
        for (float v : Values(img)) after += v;
        EXPECT_NEAR(after, before, 1e-5 * before) << size;
    }
    KXImage two(2, 1, 1, kKXPixelFloat, 0);
    FillImage(two, [](int x, int, int) { return x ? 3.0f : 1.0f; });
    two.BlurBinomial5Edges(kKXEdgeWrap, kKXEdgeRenormalise);
    EXPECT_EQ(Values(two), (std::vector<float>{2, 2}));
    // short lines under the mirror rule stay defined: a single sample keeps its value
    KXImage one(1, 1, 1, kKXPixelU8, 0);
    FillImage(one, [](int, int, int) { return 77.0f; });
    one.BlurBinomial5Edges(kKXEdgeMirror, kKXEdgeMirror);
    EXPECT_EQ(Values(one), (std::vector<float>{77}));
}

TEST(Blur, PolledPassesGiveTheSameBytesAndStopOnAbort)
{
    // lines polled a slice at a time (a long kernel: several slices a pass) filter exactly as
    // whole bands do
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        SCOPED_TRACE(type);
        ExpectSameWith1And8CPUs([&] {
            KXImage plain(200, 190, 1, type, 0), polled(200, 190, 1, type, 1);
            FillNoise(plain, 21);
            KXImage::CopyRegion(&polled, 0, 0, &plain, 0, 0, 200, 190);
            CountingProgress progress;
            plain.BlurGaussian(40.0f, 0);
            polled.BlurGaussian(40.0f, 0, &progress);
            // The number of polls is checked for a single CPU only. It is read here, before the
            // later blurs add their own calls to the same object.
            if (QNMP_NumCPUs() == 1) {
                EXPECT_GT(progress.calls, 2);
            }
            // Each blur continues from the result of the one before, so the one comparison at the
            // end covers all three.
            plain.BlurBox(2.5f, 0);
            polled.BlurBox(2.5f, 0, &progress);
            plain.BlurBinomial5();
            polled.BlurBinomial5(&progress);
            EXPECT_EQ(ImageBytes(polled), ImageBytes(plain));
            return ImageBytes(polled);
        });
    }
    ScopedCPUs one(1);
    CountingMemHooks hooks;
    KXImage img(200, 190, 1, kKXPixelFloat, 0);
    FillNoise(img, 22);
    // Three polls pass and the fourth aborts. The count of exactly 4 shows that no poll follows
    // the abort; one CPU keeps that number definite.
    CountingProgress aborting(3);
    EXPECT_THROW(img.BlurGaussian(40.0f, 0, &aborting), KXErr);
    EXPECT_EQ(aborting.calls, 4);
}

}  // namespace blur_test
