/*
 * Checks the forward warp from the caller's side: which arguments it refuses, when it copies
 * instead of drawing, where pixels land, what the matte records, and how aborts and errors leave
 * the call. A typical test builds small images with the helpers below, fills in a Call, changes
 * the arguments under test and runs it, then compares single components or whole image bytes.
 * Destinations usually start as noise and mattes at a known value, so a pixel the warp fails to
 * write shows up. CPU counts, allocation counting and forced band failures are switched on by
 * scoped objects, which have to be alive while the call runs.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/forward/kxwarpforward.h"
#include "tests/support/bandfailure.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace warpforward_test
{

namespace {

using Fn = std::function<float(int x, int y, int c)>;
using ImagePtr = std::unique_ptr<KXImage>;

ImagePtr Make(int w, int h, int channels, int type, const Fn& f, int bottomUp = 0)
{
    ImagePtr img(new KXImage(w, h, channels, type, bottomUp));
    FillImage(*img, f);
    return img;
}

// Component values are in the units of the pixel type, not scaled to 0..1, so an opaque alpha is
// 255, 65535 or 1.0. A type other than float and 16-bit falls through to 255.
float Full(int type) { return type == kKXPixelFloat ? 1.0f : (type == kKXPixelU16 ? 65535.0f : 255.0f); }

// An opaque source with noise in its colour channels.
ImagePtr OpaqueNoise(int w, int h, int type, uint32_t seed = 3)
{
    ImagePtr img(new KXImage(w, h, 4, type, 0));
    FillNoise(*img, seed);
    // Alpha is set after the noise, so whatever the fill left in channel 3 is replaced.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SetComponentValue(*img, x, y, 3, Full(type));
    return img;
}

// A uniform field: channel 0 holds the horizontal vector and channel 1 the vertical one, in pixels
// at amount 1. Positive values move the picture towards larger x and y.
ImagePtr Field(int w, int h, float vx, float vy)
{
    return Make(w, h, 2, kKXPixelFloat, [=](int, int, int c) { return c == 0 ? vx : vy; });
}

// The arguments of one call, with the defaults most tests use.
struct Call {
    // The three images come first and have no defaults, so Call{dst, src, field} sets exactly
    // these and leaves the rest as below. The pointers are borrowed: the images must outlive the
    // Run.
    KXImage* dst;
    KXImage* src;
    KXImage* field;
    // Rule 1 takes the running mean of the fragments that fall on a pixel; the tests label rule 0
    // "Last". The factors used here run from 1 to 4, and 0 and 5 are refused.
    int writeRule = 0, supersample = 1;
    float amount = 1.0f;
    int gridStep = 1, columnDir = 1, rowDir = 1, traversal = 1, sampling = 1;
    QNIdleAndProgressClass* progress = nullptr;
    KXImage* matte = nullptr;
    // For a factor above 1, true asks for one enlarged render and false for separate offset passes
    // that are averaged. At factor 1 the flag must not change the bytes.
    bool bigRender = true, useMipMap = false;
    float lodBias = 0.0f;
    KXImage* mask = nullptr;
    int Run() const
    {
        // The arguments go by position, with several ints side by side, so the compiler would
        // accept two of them swapped. Keep this order in step with the function's parameter list.
        return KXWarpForward(dst, src, field, writeRule, supersample, amount, gridStep, columnDir, rowDir, traversal,
                             sampling, progress, matte, bigRender, useMipMap, lodBias, mask);
    }
};

// A progress sink that either records the fractions it is given or, with abort set, throws at the
// first report, as a host that cancels does.
class Reports : public QNIdleAndProgressClass {
public:
    explicit Reports(bool abort = false) : abort(abort) {}
    void ProgressIdle(float f) override
    {
        // The throw comes before the push, so an aborting sink leaves values empty.
        if (abort) throw kKXErrAborted;
        values.push_back(f);
    }
    bool abort;
    std::vector<float> values;
};

const int kTypes[] = {kKXPixelU8, kKXPixelU16, kKXPixelFloat};
// Used as the starting matte: with zeros to begin with, a nonzero value afterwards must come from
// the warp.
const Fn kZero = [](int, int, int) { return 0.0f; };

}  // namespace

// A refusal has four parts, checked for each case: the result is 0, the message goes to stderr,
// and neither the destination nor the matte changes by a byte.
TEST(WarpForward, RefusedImagesAreLeftAlone)
{
    // Compared as the whole captured text, newline included, so a second message or a missing line
    // end fails as well.
    const char* message = "can't warp image, input files not of correct types and sizes\n";
    ImagePtr src = OpaqueNoise(8, 6, kKXPixelU8), dst = OpaqueNoise(8, 6, kKXPixelU8, 9);
    ImagePtr field = Field(8, 6, 1.0f, 0.5f), matte = Make(8, 6, 1, kKXPixelU8, [](int, int, int) { return 7.0f; });
    ImagePtr dst16 = OpaqueNoise(8, 6, kKXPixelU16),
             dst3 = Make(8, 6, 3, kKXPixelU8, [](int, int, int) { return 1.0f; });
    // Source and destination are both made signed 8-bit, so their types agree with each other and
    // the refusal must come from the type itself.
    ImagePtr s8 = Make(8, 6, 4, kKXPixelS8, [](int, int, int) { return 1.0f; });
    ImagePtr s8b = Make(8, 6, 4, kKXPixelS8, [](int, int, int) { return 2.0f; });
    ImagePtr field16 = Make(8, 6, 2, kKXPixelU16, [](int, int, int) { return 1.0f; });
    ImagePtr field1 = Make(8, 6, 1, kKXPixelFloat, [](int, int, int) { return 1.0f; });
    ImagePtr matte16 = Make(8, 6, 1, kKXPixelU16, [](int, int, int) { return 1.0f; });
    ImagePtr matteSmall = Make(7, 6, 1, kKXPixelU8, [](int, int, int) { return 1.0f; });
    ImagePtr mask2 = Make(8, 6, 2, kKXPixelU8, [](int, int, int) { return 1.0f; });
    ImagePtr thin = OpaqueNoise(1, 6, kKXPixelU8), thinDst = OpaqueNoise(1, 6, kKXPixelU8);
    ImagePtr tinyField = Field(1, 1, 1.0f, 1.0f);
    struct Case {
        const char* what;
        std::function<void(Call&)> set;
    } cases[] = {
        {"pixel types differ", [&](Call& c) { c.dst = dst16.get(); }},
        {"3-channel destination", [&](Call& c) { c.dst = dst3.get(); }},
        {"signed 8-bit pixels", [&](Call& c) { c.src = s8.get(), c.dst = s8b.get(); }},
        {"16-bit field", [&](Call& c) { c.field = field16.get(); }},
        {"1-channel field", [&](Call& c) { c.field = field1.get(); }},
        {"16-bit matte", [&](Call& c) { c.matte = matte16.get(); }},
        {"matte of another size", [&](Call& c) { c.matte = matteSmall.get(); }},
        {"2-channel mask", [&](Call& c) { c.mask = mask2.get(); }},
        {"factor 0", [&](Call& c) { c.supersample = 0; }},
        {"factor 5", [&](Call& c) { c.supersample = 5; }},
        {"grid step 0", [&](Call& c) { c.gridStep = 0; }},
        {"source 1 wide", [&](Call& c) { c.src = thin.get(), c.matte = nullptr; }},
        {"destination 1 wide", [&](Call& c) { c.dst = thinDst.get(), c.src = thin.get(), c.matte = nullptr; }},
        {"field 1 x 1", [&](Call& c) { c.field = tinyField.get(); }},
    };
    for (const Case& k : cases) {
        // Built anew for each case, because set changes it and the next case must start from
        // arguments that differ in one respect alone.
        Call call{dst.get(), src.get(), field.get()};
        call.matte = matte.get();
        k.set(call);
        // The cases with 1-wide images drop the matte, so that its size can't be the reason for
        // the refusal. The shared matte is then compared instead, which keeps the check below
        // uniform.
        KXImage* seen = call.matte ? call.matte : matte.get();
        const std::vector<uint8_t> before = ImageBytes(*call.dst), matteBefore = ImageBytes(*seen);
        // Capturing has to begin before Run, and the object is made anew per case so that Text
        // holds the output of one call.
        StderrCapture err;
        EXPECT_EQ(call.Run(), 0) << k.what;
        EXPECT_EQ(err.Text(), message) << k.what;
        EXPECT_EQ(ImageBytes(*call.dst), before) << k.what;
        EXPECT_EQ(ImageBytes(*seen), matteBefore) << k.what;
    }
    // sizes are checked after the copy test: nothing moves, so a 1-wide source is copied
    Call still{thinDst.get(), thin.get(), field.get()};
    still.amount = 0.000009f;
    EXPECT_EQ(still.Run(), 1);
}

// Brackets the two limits below which the warp is a plain copy: an amount of 0.000009 of either
// sign copies and 0.00002 draws; a largest vector component of 0.0001 copies and 0.00011 draws.
TEST(WarpForward, NothingMovingCopies)
{
    ImagePtr src = OpaqueNoise(9, 7, kKXPixelU16), field = Field(9, 7, 5.0f, -3.0f);
    struct Case {
        float amount, largest;
        bool copies;
    } cases[] = {{0.000009f, 5.0f, true},
                 {-0.000009f, 5.0f, true},
                 {1.0f, 0.0001f, true},
                 {0.00002f, 5.0f, false},
                 {1.0f, 0.00011f, false}};
    for (const Case& k : cases) {
        ImagePtr dst = OpaqueNoise(9, 7, kKXPixelU16, 5),
                 matte = Make(9, 7, 1, kKXPixelU8, [](int, int, int) { return 3.0f; });
        // One component of one vector is nonzero, it is negative, and it sits in the second
        // channel. A search for the largest vector that skipped pixels, ignored signs or read
        // channel 0 alone would take the last case for a copy.
        ImagePtr f = Make(9, 7, 2, kKXPixelFloat,
                          [&](int x, int y, int c) { return x == 4 && y == 2 && c == 1 ? -k.largest : 0.0f; });
        Call call{dst.get(), src.get(), f.get()};
        call.amount = k.amount;
        call.matte = matte.get();
        EXPECT_EQ(call.Run(), 1);
        const bool copied = ImageBytes(*dst) == ImageBytes(*src);
        const std::vector<uint8_t> full(9 * 7, 255);
        // A copy means identical pixels and a matte of 255 throughout. Where the case must draw, a
        // difference in either one is enough.
        EXPECT_EQ(copied && ImageBytes(*matte) == full, k.copies) << k.amount << " " << k.largest;
    }
    // a field without rows copies; a smaller source is copied into the corner of a larger destination
    ImagePtr noRows(new KXImage(nullptr, 0, 0, 2, kKXPixelFloat, 0));
    ImagePtr big = Make(12, 9, 4, kKXPixelU16, [](int, int, int) { return 4.0f; });
    Call call{big.get(), src.get(), noRows.get()};
    EXPECT_EQ(call.Run(), 1);
    // The source is 9 x 7, so (8, 6) is its last pixel. Pixel (10, 8) lies outside it and must
    // keep the 4 that the destination was filled with.
    EXPECT_EQ(GetComponent(*big, 8, 6, 0), GetComponent(*src, 8, 6, 0));
    EXPECT_EQ(GetComponent(*big, 10, 8, 0), 4.0f);
}

TEST(WarpForward, StepOneMovesEveryPixelByTheField)
{
    for (int type : kTypes)
        for (int rule : {0, 1}) {
            SCOPED_TRACE(std::to_string(type) + (rule ? " Avg" : " Last"));
            ImagePtr src = OpaqueNoise(16, 12, type), field = Field(16, 12, 3.0f, 2.0f);
            // The matte starts at 9, a value that is neither of the two expected below, so both
            // covered and uncovered pixels have to be written.
            ImagePtr dst = OpaqueNoise(16, 12, type, 7),
                     matte = Make(16, 12, 1, kKXPixelU8, [](int, int, int) { return 9.0f; });
            Call call{dst.get(), src.get(), field.get()};
            call.writeRule = rule;
            call.matte = matte.get();
            ASSERT_EQ(call.Run(), 1);
            // the 0.0001 shift blends in up to 0.0002 of the neighbours
            const float tolerance = type == kKXPixelU8 ? 1.0f : 0.0003f * Full(type);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 16; ++x) {
                    // With the vector (3, 2), source pixel (0, 0) lands on (3, 2). Columns 0 to 2
                    // and rows 0 and 1 receive nothing and must be cleared in every channel, alpha
                    // included, although the destination started as opaque noise.
                    const bool covered = x >= 3 && y >= 2;
                    EXPECT_EQ(GetComponent(*matte, x, y, 0), covered ? 255.0f : 0.0f) << x << "," << y;
                    for (int c = 0; c < 4; ++c) {
                        const float expect = covered ? GetComponent(*src, x - 3, y - 2, c) : 0.0f;
                        ASSERT_NEAR(GetComponent(*dst, x, y, c), expect, tolerance) << x << "," << y << " " << c;
                    }
                }
        }
}

// The vector of 0.0002 is just above the limit for copying, so the warp really draws. Pixel x then
// samples the source slightly below x, and a nearest sample takes the pixel before: at x = 5 it is
// source column 4.
TEST(WarpForward, NearestSamplesFallJustShortOfWholeNumbers)
{
    for (int type : kTypes)
        for (int rule : {0, 1}) {
            SCOPED_TRACE(std::to_string(type) + (rule ? " Avg" : " Last"));
            ImagePtr src = OpaqueNoise(11, 9, type), field = Field(11, 9, 0.0002f, 0.0002f);
            ImagePtr dst = OpaqueNoise(11, 9, type, 4);
            Call call{dst.get(), src.get(), field.get()};
            call.writeRule = rule;
            call.gridStep = 2;
            call.sampling = 0;
            ASSERT_EQ(call.Run(), 1);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 11; ++x)
                    for (int c = 0; c < 4; ++c) {
                        const float expect = x > 0 && y > 0 ? GetComponent(*src, x - 1, y - 1, c) : 0.0f;
                        // Compared exactly, unlike in the bilinear test above: a nearest sample
                        // blends nothing in, so even float pixels must come through unchanged.
                        ASSERT_EQ(GetComponent(*dst, x, y, c), expect) << x << "," << y << " " << c;
                    }
        }
}

TEST(WarpForward, SupersampledMattes)
{
    // a slight zoom about the middle leaves partly covered pixels along the edges
    const Fn zoom = [](int x, int y, int c) { return -0.15f * ((c == 0 ? (float)x : (float)y) - 8.0f); };
    // The field sends x to 0.85x + 1.2, so the outer grid lines land at 1.2 and 11.4. These fall
    // inside pixels, which is what makes the partly covered ones.
    ImagePtr src = OpaqueNoise(13, 13, kKXPixelU8), field = Make(13, 13, 2, kKXPixelFloat, zoom);
    for (int a : {2, 3}) {
        // The matte values that n covered samples out of a * a can give, rounded half up. For
        // factor 2 they are 0, 64, 128, 191 and 255: one sample is 63.75 and two are 127.5. The
        // sum is scaled in float and rounded in double, because the values are matched exactly.
        std::set<float> allowed;
        for (int n = 0; n <= a * a; ++n)
            allowed.insert((float)std::trunc((double)((float)(n * 255) * (a == 2 ? 0.25f : 0.11111111f)) + 0.5));
        ImagePtr dst = OpaqueNoise(13, 13, kKXPixelU8, 2), matte = Make(13, 13, 1, kKXPixelU8, kZero);
        Call call{dst.get(), src.get(), field.get()};
        call.supersample = a;
        call.matte = matte.get();
        ASSERT_EQ(call.Run(), 1);
        // Counts the values strictly between 0 and 255. Without it the test would pass on a matte
        // that held those two alone, and averaging would go untested.
        int partial = 0;
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 13; ++x) {
                const float m = GetComponent(*matte, x, y, 0);
                EXPECT_EQ(allowed.count(m), 1u) << a << ": " << m;
                partial += m != 0.0f && m != 255.0f;
                if (m == 0.0f) {
                    EXPECT_EQ(GetComponent(*dst, x, y, 3), 0.0f);
                }
            }
        EXPECT_GT(partial, 0) << a;
    }
    // factor 1 renders the same whatever the enlarged flag
    std::vector<uint8_t> bytes[2];
    for (int big : {0, 1}) {
        ImagePtr dst = OpaqueNoise(13, 13, kKXPixelU8, 2), matte = Make(13, 13, 1, kKXPixelU8, kZero);
        Call call{dst.get(), src.get(), field.get()};
        call.bigRender = big;
        call.matte = matte.get();
        ASSERT_EQ(call.Run(), 1);
        bytes[big] = ImageBytes(*dst);
        const std::vector<uint8_t> m = ImageBytes(*matte);
        // The matte is appended to the pixels, so that one comparison covers both outputs.
        bytes[big].insert(bytes[big].end(), m.begin(), m.end());
    }
    EXPECT_EQ(bytes[0], bytes[1]);
}

// Pass k of factor a takes column k % a and row k / a of the sub-pixel grid, and is shifted by
// minus that many a-ths of a pixel. Its share of the progress runs from k / (a * a) to (k + 1) /
// (a * a).
TEST(WarpForward, OffsetPasses)
{
    float ox, oy, r0, r1;
    const float two[4][2] = {{0, 0}, {-0.5f, 0}, {0, -0.5f}, {-0.5f, -0.5f}};
    for (int k = 0; k < 4; ++k) {
        WarpPassOffsets(2, k, &ox, &oy, &r0, &r1);
        EXPECT_EQ(ox, two[k][0]);
        EXPECT_EQ(oy, two[k][1]);
        EXPECT_EQ(r0, 0.25f * (float)k);
        EXPECT_EQ(r1, 0.25f * (float)(k + 1));
    }
    // Pass 3 of factor 3 is the first of the second row: column 0, row 1, hence no shift in x and
    // a third of a pixel in y.
    WarpPassOffsets(3, 3, &ox, &oy, &r0, &r1);
    EXPECT_EQ(ox, 0.0f);
    EXPECT_EQ(oy, -1.0f / 3.0f);
    WarpPassOffsets(3, 2, &ox, &oy, &r0, &r1);
    // Written as a multiple of the rounded third because the comparison is exact; -2.0f / 3.0f
    // states the same number by another route.
    EXPECT_EQ(ox, -2.0f * (1.0f / 3.0f));
    // each pass reports into its own quarter of the caller's progress
    ImagePtr src = OpaqueNoise(8, 16, kKXPixelU16), field = Field(8, 16, 0.25f, 0.5f);
    ImagePtr dst = OpaqueNoise(8, 16, kKXPixelU16, 1), matte = Make(8, 16, 1, kKXPixelU8, kZero);
    Reports reports;
    Call call{dst.get(), src.get(), field.get()};
    call.supersample = 2;
    // Chooses the offset passes. An enlarged render is a single pass and would not give the four
    // progress ranges.
    call.bigRender = false;
    call.matte = matte.get();
    call.progress = &reports;
    ASSERT_EQ(call.Run(), 1);
    ASSERT_EQ(reports.values.size(), 8u);  // rows 0 and 10 of four passes
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(reports.values[2 * k], 0.25f * (float)k);
        // Strict on both sides: the report at row 10 must have moved on from the start of its pass
        // and must not reach into the next quarter. For pass 1 it lies between 0.25 and 0.5.
        EXPECT_GT(reports.values[2 * k + 1], 0.25f * (float)k);
        EXPECT_LT(reports.values[2 * k + 1], 0.25f * (float)(k + 1));
    }
    // the averaged passes: an opaque source stays opaque where every pass covered it
    EXPECT_EQ(GetComponent(*matte, 4, 8, 0), 255.0f);
    EXPECT_EQ(GetComponent(*dst, 4, 8, 3), 65535.0f);
}

// A grid step past the source's longer side draws what that side's step draws: the one cell each
// way reaches the far edge whatever the step, and no count of grid lines may overflow on the way.
TEST(WarpForward, AGridStepOfTheLargestIntDrawsAsTheLongerSide)
{
    ImagePtr src = OpaqueNoise(9, 7, kKXPixelU8), field = Field(9, 7, 0.25f, 0.5f);
    for (int writeRule : {0, 1})
        for (int supersample : {1, 4})
            for (int dir : {1, -1}) {
                SCOPED_TRACE(std::to_string(writeRule) + " " + std::to_string(supersample) + " " + std::to_string(dir));
                std::vector<uint8_t> bytes[2];
                // 9 is the longer side of the 9 x 7 source, so from there on one cell spans the
                // image each way.
                const int steps[2] = {9, INT_MAX};
                for (int k = 0; k < 2; ++k) {
                    ImagePtr dst = OpaqueNoise(9, 7, kKXPixelU8, 1), matte = Make(9, 7, 1, kKXPixelU8, kZero);
                    // With the enlarged flag false, factor 4 draws sixteen offset passes, so the
                    // step is also tried on shifted grids. The direction is given to columns and
                    // rows alike.
                    ASSERT_EQ(KXWarpForwardFiltered(dst.get(), src.get(), field.get(), writeRule, supersample, 1.0f,
                                                    steps[k], dir, dir, 1, 1, nullptr, matte.get(), false, 1, nullptr),
                              1);
                    bytes[k] = ImageBytes(*dst);
                    const std::vector<uint8_t> m = ImageBytes(*matte);
                    bytes[k].insert(bytes[k].end(), m.begin(), m.end());
                    // Two empty results would also be equal, so the middle pixel has to be covered
                    // under both steps.
                    EXPECT_GT(GetComponent(*matte, 4, 4, 0), 0.0f) << steps[k];
                }
                EXPECT_EQ(bytes[0], bytes[1]);
            }
    // The pass offsets of a factor no warp uses: below 1 counts as 1, the largest int squares in float.
    float ox, oy, r0, r1;
    WarpPassOffsets(0, 0, &ox, &oy, &r0, &r1);
    EXPECT_EQ(std::vector<float>({ox, oy, r0, r1}), std::vector<float>({0.0f, 0.0f, 0.0f, 1.0f}));
    // The last pass of the first row, so the y offset is 0 and the x offset is so close to -1 that
    // float may round it to exactly -1. The range ends near 1 / INT_MAX, about 4.7e-10, which
    // explains the bound below.
    WarpPassOffsets(INT_MAX, INT_MAX - 1, &ox, &oy, &r0, &r1);
    EXPECT_EQ(oy, 0.0f);
    EXPECT_TRUE(ox <= 0.0f && ox >= -1.0f) << ox;
    EXPECT_GT(r1, 0.0f);
    EXPECT_LT(r1, 1e-9f);
}

TEST(WarpForward, FilterModes)
{
    // a one-pixel checkerboard shrunk to 0.4 of its size
    const int n = 33;
    ImagePtr src = Make(n, n, 4, kKXPixelU8, [](int x, int y, int c) { return c == 3 || (x + y) % 2 ? 255.0f : 0.0f; });
    // Sends x to 0.4x + 9.6, so the 33 pixels land between 9.6 and 22.4 and cover roughly 13 x 13
    // of the target, well above the 50 pixels asked for below.
    ImagePtr field = Make(n, n, 2, kKXPixelFloat,
                          [](int x, int y, int c) { return -0.6f * ((c == 0 ? (float)x : (float)y) - 16.0f); });
    // Renders one mode through either entry point and gives back the bytes and the variance of
    // channel 0. The ASSERTs inside leave this lambda and not the test, so the caller goes on
    // after a failure.
    auto run = [&](int mode, bool direct, std::vector<uint8_t>* bytes, double* variance) {
        ImagePtr dst = OpaqueNoise(n, n, kKXPixelU8, 1), matte = Make(n, n, 1, kKXPixelU8, kZero);
        // How the modes map to the direct call: 0 and 1 use no mip-map, 2 uses it with a level
        // bias of -0.5, and 3 with a bias of 0.
        const bool mip = mode == 2 || mode == 3;
        const int result = direct ? KXWarpForward(dst.get(), src.get(), field.get(), 1, 1, 1.0f, 2, 1, 1, 1, 0, nullptr,
                                                  matte.get(), true, mip, mode == 2 ? -0.5f : 0.0f, nullptr)
                                  : KXWarpForwardFiltered(dst.get(), src.get(), field.get(), 1, 1, 1.0f, 2, 1, 1, 1, 0,
                                                          nullptr, matte.get(), true, mode, nullptr);
        ASSERT_EQ(result, 1);
        *bytes = ImageBytes(*dst);
        double sum = 0, squares = 0;
        int count = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Only fully covered pixels count. The cleared surroundings would add a variance
                // of their own that has nothing to do with the filter.
                if (GetComponent(*matte, x, y, 0) != 255.0f) continue;
                const double v = GetComponent(*dst, x, y, 0);
                sum += v, squares += v * v, ++count;
            }
        ASSERT_GT(count, 50);
        *variance = squares / count - (sum / count) * (sum / count);
    };
    std::vector<uint8_t> filtered, direct;
    double variance[4], unused;
    for (int mode : {1, 2, 3}) {
        run(mode, false, &filtered, &variance[mode]);
        run(mode, true, &direct, &unused);
        EXPECT_EQ(filtered, direct) << mode;
    }
    run(0, false, &filtered, &variance[0]);
    EXPECT_EQ(variance[0], variance[1]);  // mode 0: no mip-map, as mode 1
    // Nearest samples of the checkerboard are 0 or 255, whose variance can reach 127.5 squared,
    // about 16256. Mip-map levels average neighbours towards mid-grey, so the variance must drop
    // to less than a twentieth.
    EXPECT_LT(variance[3] * 20.0, variance[1]) << variance[3] << " " << variance[1];
}

TEST(WarpForward, TheRunningMeanDoesNotDependOnTheCPUCount)
{
    // a slight uniform zoom: no fold, so no pixel takes fragments from two bands
    const Fn zoom = [](int x, int y, int c) { return -0.03f * (c == 0 ? (float)x : (float)y); };
    // rows 60 to 75 thrown 30 rows up, over the rows of other bands: their fragments must still
    // reach each pixel in the one-band order, on the walk by grid columns as well
    const Fn fold = [](int x, int y, int c) {
        return c == 0 ? -0.45f * (float)x : (y >= 60 && y <= 75 ? -30.5f : 0.0f);
    };
    const struct {
        const char* name;
        // A reference to one of the lambdas above, so zoom and fold must stay alive as long as
        // this table.
        const Fn& field;
        int traversal;
    } fields[] = {{"zoom", zoom, 1}, {"fold", fold, 1}, {"fold by columns", fold, 0}};
    for (const auto& f : fields)
        for (int type : kTypes)
            for (int step : {1, 2}) {
                SCOPED_TRACE(std::string(f.name) + " " + std::to_string(type) + " step " + std::to_string(step));
                ImagePtr src = OpaqueNoise(24, 130, type), field = Make(24, 130, 2, kKXPixelFloat, f.field);
                ExpectSameWith1And8CPUs([&] {
                    // Both outputs are made inside the lambda, with the same seed each time, so
                    // the two renders start from equal bytes and the first can't leak into the
                    // second.
                    ImagePtr dst = OpaqueNoise(24, 130, type, 6), matte = Make(24, 130, 1, kKXPixelU8, kZero);
                    Call call{dst.get(), src.get(), field.get()};
                    call.writeRule = 1;
                    call.gridStep = step;
                    call.traversal = f.traversal;
                    call.matte = matte.get();
                    EXPECT_EQ(call.Run(), 1);
                    std::vector<uint8_t> bytes = ImageBytes(*dst), m = ImageBytes(*matte);
                    bytes.insert(bytes.end(), m.begin(), m.end());
                    return bytes;
                });
            }
}

// The expected bytes come from a warp between separate images. Drawing straight into the source
// would overwrite pixels that later triangles still have to read.
TEST(WarpForward, ADestinationSharingTheSourcesPixelsWarpsACopy)
{
    ImagePtr src = OpaqueNoise(16, 12, kKXPixelU8), field = Field(16, 12, 3.0f, 2.0f);
    ImagePtr dst = OpaqueNoise(16, 12, kKXPixelU8, 1);
    // A pixel-for-pixel copy, because the warp will overwrite it; src itself stays intact and is
    // copied again for the second half.
    ImagePtr same = Make(16, 12, 4, kKXPixelU8, [&](int x, int y, int c) { return GetComponent(*src, x, y, c); });
    Call apart{dst.get(), src.get(), field.get()};
    ASSERT_EQ(apart.Run(), 1);
    Call shared{same.get(), same.get(), field.get()};
    ASSERT_EQ(shared.Run(), 1);
    EXPECT_EQ(ImageBytes(*same), ImageBytes(*dst));
    // a view of the same buffer counts as well
    ImagePtr again = Make(16, 12, 4, kKXPixelU8, [&](int x, int y, int c) { return GetComponent(*src, x, y, c); });
    // A different image object over the same pixels, so comparing the two image pointers would not
    // notice the overlap. The buffer belongs to again, which must outlive the view.
    KXImage view(again->data, 16, 12, again->rowBytes, 4, kKXPixelU8, 0);
    Call viewed{&view, again.get(), field.get()};
    ASSERT_EQ(viewed.Run(), 1);
    EXPECT_EQ(ImageBytes(*again), ImageBytes(*dst));
}

// Vectors of up to 1e8 pixels each way make most triangles cover the whole enlarged target (240 x
// 232 here): run to its end the call takes about a second natively and a minute under the
// sanitizers. The walk reports at every tenth grid line, six times on these 58 rows; the spans
// it writes add a poll per bounded number of pixels, so an abort at the seventh poll stops the
// call a few spans later, where reports alone would let it run to the end. An abort at the first
// poll is a host that asked before the call began.
TEST(WarpForward, AnAbortStopsAFieldOfHugeVectorsWithinAFewSpans)
{
    ImagePtr src = OpaqueNoise(60, 58, kKXPixelU8), dst = OpaqueNoise(60, 58, kKXPixelU8, 2);
    // A fixed start value makes the vectors the same on every run. The generator relies on
    // unsigned arithmetic wrapping, and the lambda advances it by reference from one component to
    // the next.
    uint32_t state = 12345;
    ImagePtr field = Make(60, 58, 2, kKXPixelFloat, [&](int, int, int) {
        state = state * 1664525u + 1013904223u;
        // Dividing by 2^32 gives 0 up to 1, which is stretched to -1e8 up to 1e8; a state of
        // 2147483648 gives a vector of 0.
        return (float)(((double)state / 4294967296.0 * 2.0 - 1.0) * 1e8);
    });
    Call call{dst.get(), src.get(), field.get()};
    call.supersample = 4;
    call.amount = 3.0f;
    // the vertex-colour walk under the running mean (in bands), the textured walk compositing
    const int paths[][2] = {{1, 1}, {0, 2}};
    for (const auto& path : paths)
        for (int cpus : {1, 8})
            for (int abortAt : {0, 6}) {
                SCOPED_TRACE(testing::Message() << "rule " << path[0] << ", step " << path[1] << ", " << cpus
                                                << " CPUs, abort at poll " << abortAt);
                call.writeRule = path[0];
                call.gridStep = path[1];
                ScopedCPUs scoped(cpus);
                CountingProgress aborting(abortAt);
                // Lives for one round of the loop, and call.progress is pointed at the new object
                // before each Run.
                call.progress = &aborting;
                // Made after the images, so the count covers the warp's own allocations: whatever
                // it took must be given back while the exception unwinds.
                CountingMemHooks hooks;
                // Stays 0 if Run returns normally, so a call that ignored the abort fails the
                // comparison below.
                int code = 0;
                try {
                    call.Run();
                } catch (KXErr e) {
                    code = e;
                }
                EXPECT_EQ(code, kKXErrAborted);
                // The poll that threw must be the last one. On 8 CPUs this also means that no
                // other band polls once the abort is raised.
                EXPECT_EQ(aborting.calls, abortAt + 1) << "polls after the one that aborted";
                EXPECT_EQ(hooks.Outstanding(), 0);
            }
}

// Three kinds of failure are forced on each way of rendering: an allocation that fails, a host
// that aborts, and an error raised inside a band. The error must reach the caller with its own
// code, and after an abort or a band error no allocation may remain.
TEST(WarpForward, FailuresAreRaisedAndEverythingIsFreed)
{
    ImagePtr src = OpaqueNoise(12, 40, kKXPixelU16), field = Field(12, 40, 0.5f, 0.75f);
    ImagePtr dst = OpaqueNoise(12, 40, kKXPixelU16, 2), matte = Make(12, 40, 1, kKXPixelU8, kZero);
    struct Mode {
        int rule, factor;
        bool big, mip;
    } modes[] = {{1, 1, true, false}, {0, 2, true, false}, {1, 2, false, false}, {1, 1, true, true}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(std::to_string(m.rule) + " " + std::to_string(m.factor) + " " + std::to_string(m.big) + " " +
                     std::to_string(m.mip));
        Call call{dst.get(), src.get(), field.get()};
        call.writeRule = m.rule;
        call.supersample = m.factor;
        call.bigRender = m.big;
        call.useMipMap = m.mip;
        call.matte = matte.get();
        call.gridStep = m.mip ? 2 : 1;
        for (int cpus : {1, 8}) {
            ScopedCPUs scoped(cpus);
            EXPECT_GT(ForEachAllocationFailure([&] { call.Run(); }), 1);
            Reports abort(true);
            call.progress = &abort;
            CountingMemHooks hooks;
            try {
                call.Run();
                // Reached only if Run returned instead of throwing, which would otherwise pass
                // unnoticed.
                ADD_FAILURE() << "no abort";
            } catch (KXErr e) {
                EXPECT_EQ(e, kKXErrAborted);
            }
            EXPECT_EQ(hooks.Outstanding(), 0);
            // The sink dies with this round of the loop, so it has to be detached before the
            // allocation test of the next round and the band failure below.
            call.progress = nullptr;
        }
        // Several CPUs, so that the work is split into bands and the forced error can arise in one
        // of them.
        ScopedCPUs scoped(4);
        ScopedBandFailure failure(kKXErrInput);
        CountingMemHooks hooks;
        try {
            call.Run();
            ADD_FAILURE() << "no failure";
        } catch (KXErr e) {
            EXPECT_EQ(e, kKXErrInput);
        }
        EXPECT_EQ(hooks.Outstanding(), 0);
    }
}

}  // namespace warpforward_test
