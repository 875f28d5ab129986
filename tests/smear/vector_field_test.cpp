/*
 * Checks how a two-channel vector field is marked, refilled, normalised and derived from the
 * gradient of an image. Tests write a small field by formula, run an operation in place and
 * compare components or raw bytes with values worked out by hand. Vectors up to length 0.1 count
 * as short: the preparation marks them, fills them from the rest and then normalises, so the
 * marking tests come first and the later ones build on them. Images of an unsuitable layout must
 * keep their bytes. Aborts, failed allocations and CPU counts are exercised on one common pattern
 * of long and short vectors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/smear/kxvectorfield.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace vector_field_test
{

namespace
{

// A progress root that throws the given code at its n-th report (counting from 1).
struct ThrowingProgress : QNIdleAndProgressClass {
    explicit ThrowingProgress(int at, int code = kKXErrAborted) : at(at), code(code) {}
    void ProgressIdle(float f) override
    {
        current = f;
        // The count goes up before the comparison, so at = 1 throws on the first report. The cast
        // makes the thrown type KXErr, which the catch clause in the abort test relies on.
        if (++calls == at) throw static_cast<KXErr>(code);
    }
    int at, code, calls = 0;
};

void FillField(KXImage& f, const std::function<std::pair<float, float>(int, int)>& v)
{
    // v runs once per component, so twice for each pixel of a two-channel field, and must return
    // the same pair both times.
    FillImage(f, [&](int x, int y, int c) { return c == 0 ? v(x, y).first : v(x, y).second; });
}

float Length(const KXImage& f, int x, int y) { return std::hypot(GetComponent(f, x, y, 0), GetComponent(f, x, y, 1)); }

// A 2-channel float field with long, short and zero vectors at fixed places.
void MixedField(KXImage& f)
{
    FillField(f, [](int x, int y) -> std::pair<float, float> {
        // Integer division cuts the field into blocks 5 wide and 3 high; a block whose indices add
        // up to a multiple of 4 is short, at most (0.05, 0.02) or about 0.054 long. Elsewhere the
        // x component is at least 0.3, so those vectors are long whatever y gives.
        if ((x / 5 + y / 3) % 4 == 0) return {0.05f * (x % 2), 0.02f};
        return {0.3f + 0.01f * x, -0.2f + 0.03f * y};
    });
}

}  // namespace

TEST(NormalizeVectorField, MarksShortAndNormalisesLong)
{
    KXImage f(3, 1, 2, kKXPixelFloat, 1), mask(3, 1, 1, kKXPixelU8, 0);
    // The 9s make sure that a 0 found later was written by the call and was not there before.
    FillImage(mask, [](int, int, int) { return 9.0f; });
    SetComponentValue(f, 0, 0, 0, 0.3f);
    SetComponentValue(f, 0, 0, 1, 0.0f);
    SetComponentValue(f, 1, 0, 0, 0.05f);
    SetComponentValue(f, 1, 0, 1, 0.05f);
    SetComponentValue(f, 2, 0, 0, -3.0f);
    SetComponentValue(f, 2, 0, 1, 4.0f);
    // With a mask the call only classifies: (0.05, 0.05), about 0.07 long, gets 1 and the other
    // two get 0. Without a mask, further down, it scales the long vectors in place.
    NormalizeVectorField(&f, &mask);
    EXPECT_EQ(GetComponent(mask, 0, 0, 0), 0);
    EXPECT_EQ(GetComponent(mask, 1, 0, 0), 1);
    EXPECT_EQ(GetComponent(mask, 2, 0, 0), 0);
    EXPECT_EQ(GetComponent(f, 0, 0, 0), 0.3f);  // marking leaves the field alone
    NormalizeVectorField(&f, nullptr);
    EXPECT_EQ(GetComponent(f, 0, 0, 0), 1.0f);
    EXPECT_EQ(GetComponent(f, 0, 0, 1), 0.0f);
    EXPECT_EQ(GetComponent(f, 1, 0, 0), 0.05f);  // short vectors stay
    // (-3, 4) has length 5, hence -3/5 and 4/5.
    EXPECT_FLOAT_EQ(GetComponent(f, 2, 0, 0), -0.6f);
    EXPECT_FLOAT_EQ(GetComponent(f, 2, 0, 1), 0.8f);
}

TEST(NormalizeVectorField, ShortUpToATenthInDouble)
{
    // No pair of floats squares to exactly the double 0.01: the last vector (0.06, y) with
    // q <= 0.01 is short, the next one up is not.
    const float x = 0.06f;
    // Starts below the limit, at 0.0036 + 0.00638 = 0.00998, and climbs one float at a time until
    // the next step would pass 0.01.
    float y = 0.0799f;
    // Both squares are taken in double, where the product of two floats is exact. Squaring in
    // float would round and could put both neighbours on the same side of the limit.
    auto q = [&](float v) { return (double)x * x + (double)v * v; };
    while (q(std::nextafter(y, 1.0f)) <= 0.01) y = std::nextafter(y, 1.0f);
    const float above = std::nextafter(y, 1.0f);
    ASSERT_LE(q(y), 0.01);
    ASSERT_GT(q(above), 0.01);
    KXImage f(2, 1, 2, kKXPixelFloat, 0), mask(2, 1, 1, kKXPixelU8, 0);
    // The two pixels differ by a single float step in y, so the mask shows exactly where the limit
    // falls.
    FillField(f, [&](int i, int) { return std::make_pair(x, i ? above : y); });
    NormalizeVectorField(&f, &mask);
    EXPECT_EQ(GetComponent(mask, 0, 0, 0), 1);
    EXPECT_EQ(GetComponent(mask, 1, 0, 0), 0);
}

TEST(NormalizeVectorField, OtherImagesAreIgnored)
{
    KXImage f8(4, 4, 2, kKXPixelU8, 0), f3(4, 4, 3, kKXPixelFloat, 0), f(4, 4, 2, kKXPixelFloat, 0);
    KXImage wideMask(5, 4, 1, kKXPixelU8, 0), mask2(4, 4, 2, kKXPixelU8, 0);
    for (KXImage* img : {&f8, &f3, &f, &wideMask, &mask2}) FillNoise(*img, 5);
    const auto b8 = ImageBytes(f8), b3 = ImageBytes(f3), bw = ImageBytes(wideMask), bm = ImageBytes(mask2);
    NormalizeVectorField(&f8, nullptr);
    NormalizeVectorField(&f3, nullptr);
    NormalizeVectorField(&f, &wideMask);
    NormalizeVectorField(&f, &mask2);
    EXPECT_EQ(ImageBytes(f8), b8);
    EXPECT_EQ(ImageBytes(f3), b3);
    EXPECT_EQ(ImageBytes(wideMask), bw);
    EXPECT_EQ(ImageBytes(mask2), bm);
}

TEST(PrepareVectorField, ShortVectorsAreRefilledThenNormalised)
{
    // Both entry points must give the same field. The first reports errors through its return
    // value, the second lets them out as exceptions.
    for (int entry = 0; entry < 2; ++entry) {
        SCOPED_TRACE(entry ? "FillAndNormalizeVectors" : "PrepareVectorField");
        KXImage f(9, 7, 2, kKXPixelFloat, entry);
        FillField(f, [](int x, int y) -> std::pair<float, float> {
            // The only short vector sits among equal long ones, so its refill has just one
            // possible direction. Any trace of the old 0.05 would show as a nonzero x component.
            if (x == 4 && y == 3) return {0.05f, 0.05f};
            return {0.0f, -2.5f};
        });
        if (entry)
            f.FillAndNormalizeVectors(nullptr);
        else
            EXPECT_EQ(PrepareVectorField(&f, nullptr), 0);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) {
                EXPECT_EQ(GetComponent(f, x, y, 0), 0.0f);
                EXPECT_EQ(GetComponent(f, x, y, 1), -1.0f) << x << "," << y;
            }
    }
    // Every vector longer than 0.1 ends with length 1.
    KXImage f(40, 30, 2, kKXPixelFloat, 0);
    MixedField(f);
    EXPECT_EQ(PrepareVectorField(&f, nullptr), 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) EXPECT_NEAR(Length(f, x, y), 1.0f, 1e-6f);
}

TEST(PrepareVectorField, FieldsOfAnotherLayoutAreLeftAlone)
{
    KXImage f8(6, 5, 2, kKXPixelU8, 0), f3(6, 5, 3, kKXPixelFloat, 0), f1(6, 5, 1, kKXPixelFloat, 0);
    for (KXImage* img : {&f8, &f3, &f1}) {
        FillNoise(*img, 9);
        const auto before = ImageBytes(*img);
        // Created after the noise and the snapshot, so it watches the two calls. Zero allocations
        // means the layout is checked before working memory is taken, and the return value 0 means
        // a mismatch is not an error.
        CountingMemHooks hooks;
        EXPECT_EQ(PrepareVectorField(img, nullptr), 0);
        img->FillAndNormalizeVectors(nullptr);
        EXPECT_EQ(ImageBytes(*img), before);
        EXPECT_EQ(hooks.Allocations(), 0);
    }
}

TEST(PrepareVectorField, ProgressAndAbort)
{
    // The preparation reports 0.1 after marking and after normalising; the fill in between
    // reports into the upper half of the range (the smear driver's entry) or the whole range.
    struct Recorder : QNIdleAndProgressClass {
        void ProgressIdle(float f) override { seen.push_back(f); }
        std::vector<float> seen;
    };
    Recorder prep, fill;
    KXImage a(20, 20, 2, kKXPixelFloat, 0), b(20, 20, 2, kKXPixelFloat, 0);
    MixedField(a);
    MixedField(b);
    EXPECT_EQ(PrepareVectorField(&a, &prep), 0);
    b.FillAndNormalizeVectors(&fill);
    // One report after marking, at least one from the fill and one after normalising.
    ASSERT_GE(prep.seen.size(), 3u);
    EXPECT_EQ(prep.seen.front(), 0.1f);
    EXPECT_EQ(prep.seen.back(), 0.1f);
    // In between, the fill's own reports lie in the upper half; its abort polls repeat the last
    // report (0.1) and never move the bar back.
    int upper = 0;
    // Leaves out the first and last reports, which are checked above. A value below 0.5 passes
    // only if it repeats 0.1 and no upper value has come before it.
    for (size_t i = 1; i + 1 < prep.seen.size(); ++i) {
        if (prep.seen[i] >= 0.5f) ++upper;
        else EXPECT_TRUE(prep.seen[i] == 0.1f && upper == 0) << i << ": " << prep.seen[i];
    }
    EXPECT_GT(upper, 0);
    EXPECT_EQ(fill.seen.front(), 0.1f);
    EXPECT_EQ(fill.seen.back(), 0.9f);
    // The entries differ in the range they report, not in the pixels they produce.
    EXPECT_EQ(ImageBytes(a), ImageBytes(b));

    // The first report comes after marking and the second from the fill, so the abort is tried
    // both outside and inside the fill.
    for (int at : {1, 2}) {
        KXImage f(20, 20, 2, kKXPixelFloat, 0);
        MixedField(f);
        ThrowingProgress abort(at);
        EXPECT_EQ(PrepareVectorField(&f, &abort), kKXErrAborted);
        // Needs a counter of its own: the first object has already counted up to at and would not
        // match again.
        ThrowingProgress abort2(at);
        try {
            f.FillAndNormalizeVectors(&abort2);
            ADD_FAILURE() << "no abort";
        } catch (KXErr e) {
            EXPECT_EQ(e, kKXErrAborted);
        }
    }
}

TEST(PrepareVectorField, AllocationFailuresLeaveNothingOutstanding)
{
    KXImage f(24, 18, 2, kKXPixelFloat, 0);
    const int runs = ForEachAllocationFailure([&] {
        // The field is changed in place, so it is written afresh for each run; otherwise a later
        // run could start from vectors that are already normalised.
        MixedField(f);
        f.FillAndNormalizeVectors(nullptr);
    });
    EXPECT_GT(runs, 1);
    // The same for the entry that returns an error code, which the lambda hands on to the helper.
    ForEachAllocationFailure([&] {
        MixedField(f);
        return PrepareVectorField(&f, nullptr);
    });
}

TEST(PrepareVectorField, SameWithOneAndEightCPUs)
{
    ExpectSameWith1And8CPUs([] {
        // The field is built inside the lambda so that both runs start from the same input.
        KXImage f(150, 140, 2, kKXPixelFloat, 1);
        MixedField(f);
        EXPECT_EQ(PrepareVectorField(&f, nullptr), 0);
        return ImageBytes(f);
    });
}

TEST(GradientDirectionField, FloatRampAndFlatImage)
{
    KXImage ramp(6, 5, 1, kKXPixelFloat, 1), flat(6, 5, 1, kKXPixelFloat, 0), v(6, 5, 2, kKXPixelFloat, 0);
    FillImage(ramp, [](int x, int, int) { return (float)x; });
    FillImage(flat, [](int, int, int) { return 0.7f; });
    v.GradientDirectionField(&ramp);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(GetComponent(v, x, y, 0), 1.0f) << x << "," << y;
            EXPECT_EQ(GetComponent(v, x, y, 1), 0.0f);
        }
    v.GradientDirectionField(&flat);
    // Bytes are stricter than values here: a negative zero would equal 0 but has its sign bit set.
    // The check also shows that the (1, 0) vectors of the ramp were overwritten.
    for (uint8_t b : ImageBytes(v)) ASSERT_EQ(b, 0);
}

TEST(GradientDirectionField, EncodingsPerPair)
{
    struct Case {
        int dstType, srcType;
        float one, zero, minusOne;  // stored values of the components 1, 0 and -1
    } cases[] = {
        {kKXPixelU8, kKXPixelU8, 255, 128, 0},
        {kKXPixelU8, kKXPixelU16, 255, 128, 0},
        {kKXPixelU16, kKXPixelU8, 65535, 32768, 0},
        {kKXPixelFloat, kKXPixelFloat, 1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dstType << " from " << c.srcType);
        // Increasing to the right in the upper half, to the left in the lower half; a flat row
        // of 9s between them has no horizontal gradient.
        KXImage src(5, 7, 3, c.srcType, 1), dst(5, 7, 3, c.dstType, 0);
        // The upper rows run from 0 to 40 and the lower ones from 40 to 0, so both signs of the x
        // component appear in one image.
        FillImage(src, [](int x, int y, int) { return y < 3 ? 10.0f * x : y > 3 ? 10.0f * (4 - x) : 9.0f; });
        FillImage(dst, [](int, int, int) { return 7.0f; });
        dst.GradientDirectionField(&src);
        EXPECT_EQ(GetComponent(dst, 2, 0, 0), c.one);
        EXPECT_EQ(GetComponent(dst, 2, 0, 1), c.zero);
        // Column 0 and row 6 are borders, where a neighbour is missing; the direction must still
        // come out at full size.
        EXPECT_EQ(GetComponent(dst, 0, 6, 0), c.minusOne);
        EXPECT_EQ(GetComponent(dst, 4, 6, 1), c.zero);
        EXPECT_EQ(GetComponent(dst, 1, 1, 2), 7);  // a third channel is not written
        // A vertical ramp points to the next row.
        FillImage(src, [](int, int y, int) { return 3.0f * y; });
        dst.GradientDirectionField(&src);
        EXPECT_EQ(GetComponent(dst, 1, 0, 0), c.zero);
        EXPECT_EQ(GetComponent(dst, 1, 6, 1), c.one);
    }
}

TEST(GradientDirectionField, UnsupportedPairsAndSizesDoNothing)
{
    KXImage src16(4, 4, 1, kKXPixelU16, 0), src8(4, 4, 1, kKXPixelU8, 0), srcF(4, 4, 1, kKXPixelFloat, 0);
    FillImage(src16, [](int x, int, int) { return 1000.0f * x; });
    FillImage(src8, [](int x, int, int) { return 10.0f * x; });
    FillImage(srcF, [](int x, int, int) { return (float)x; });
    KXImage d16(4, 4, 2, kKXPixelU16, 0), dF(4, 4, 2, kKXPixelFloat, 0), small(3, 4, 2, kKXPixelU8, 0);
    KXImage one(4, 4, 1, kKXPixelU8, 0), d8(4, 4, 2, kKXPixelU8, 0);
    struct Case {
        KXImage* dst;
        // In order: 16-bit from 16-bit, float from 8-bit, 8-bit from float, a destination narrower
        // than the source, and one with a single channel.
        const KXImage* src;
    } cases[] = {{&d16, &src16}, {&dF, &src8}, {&d8, &srcF}, {&small, &src8}, {&one, &src8}};
    for (const Case& c : cases) {
        FillNoise(*c.dst, 2);
        const auto before = ImageBytes(*c.dst);
        c.dst->GradientDirectionField(c.src);
        EXPECT_EQ(ImageBytes(*c.dst), before);
    }
    // A larger destination is written over the source's size only; a one-pixel-wide source
    // works through the clamp.
    KXImage big(6, 6, 2, kKXPixelU8, 0), column(1, 5, 1, kKXPixelU8, 0);
    FillImage(big, [](int, int, int) { return 3.0f; });
    big.GradientDirectionField(&src8);
    // (3, 3) is the last pixel of the 4 by 4 source and is written; (4, 3) lies beyond it and
    // keeps the 3.
    EXPECT_EQ(GetComponent(big, 3, 3, 0), 255);
    EXPECT_EQ(GetComponent(big, 4, 3, 0), 3);
    FillImage(column, [](int, int y, int) { return 20.0f * y; });
    big.GradientDirectionField(&column);
    // With one column the left and right neighbours are the same pixel, so x is 0, stored as 128.
    // The rise of 20 per row makes y equal 1, stored as 255.
    EXPECT_EQ(GetComponent(big, 0, 2, 0), 128);
    EXPECT_EQ(GetComponent(big, 0, 2, 1), 255);
}

}  // namespace vector_field_test
