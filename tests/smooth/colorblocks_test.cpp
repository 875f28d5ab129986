/*
 * Tests colour operations that larger filters can be built from: ScaleRGB, MixThreeByMatte,
 * BlurSquaredRGB and LimitDifferenceRGB, together with the small function that advances a progress
 * cell and reports it. Images are mostly filled with constants or simple ramps, so the expected
 * values can be worked out by hand for 8-bit, 16-bit and float pixels. The blur and the limit take
 * float work planes from the caller and a cell that grows by a fixed step per report, which lets a
 * test check both the number of reports and the final value. Memory failures and aborts must come
 * back as return codes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imagelib/core/kxcopy.h"
#include "imagelib/smooth/kxprogresscell.h"
#include "tests/smooth/smooth_progress.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace colorblocks_test
{

namespace {

float C(const KXImage& img, int x, int y, int c) { return GetComponent(img, x, y, c); }

void FillConst(KXImage& img, std::vector<float> v)
{
    // Indexed by channel without a check, so v needs at least one value per channel of the image.
    FillImage(img, [&](int, int, int c) { return v[(size_t)c]; });
}

}  // namespace

TEST(ProgressCell, AdvancesByTheStepPerReport)
{
    RecordingProgress p;
    // The step is added before the report, so the first value is 0.75. The numbers are binary
    // fractions, which makes exact comparison possible.
    float cell = 0.5f;
    KXProgressCellReport(&p, &cell, 0.25f);
    KXProgressCellReport(&p, &cell, 0.125f);
    EXPECT_EQ(p.reports, (std::vector<float>{0.75f, 0.875f}));
    EXPECT_EQ(cell, 0.875f);
    KXProgressCellReport(nullptr, &cell, 0.125f);  // no progress object: the cell still counts
    EXPECT_EQ(cell, 1.0f);
}

TEST(ScaleRGB, RoundsClampsAndLeavesAlpha)
{
    // Integer results round half up and clamp: 201 x 0.5 = 100.5 gives 101, and 200 x 2 gives 255.
    // A negative factor leaves integer pixels as they are, but float pixels are multiplied by it
    // and are not clamped, so 0.25 becomes -0.25.
    struct Case {
        int type;
        float v, factor, expect;
    } cases[] = {
        {kKXPixelU8, 200, 2.0f, 255},     {kKXPixelU8, 201, 0.5f, 101},     {kKXPixelU8, 100, 1.0f, 100},
        {kKXPixelU8, 100, -2.0f, 100},    {kKXPixelU8, 100, 0.0f, 0},       {kKXPixelU8, 100, 1.5f, 150},
        {kKXPixelU16, 40000, 2.0f, 65535}, {kKXPixelU16, 3, 0.5f, 2},       {kKXPixelU16, 9, -1.0f, 9},
        {kKXPixelFloat, 0.25f, -1.0f, -0.25f}, {kKXPixelFloat, 0.75f, 3.0f, 2.25f}, {kKXPixelFloat, 0.5f, 1.0f, 0.5f},
    };
    for (const Case& c : cases) {
        // Alpha gets the same value as the colours, so scaling it by mistake would show.
        KXImage img(3, 2, 4, c.type, 0);
        FillConst(img, {c.v, c.v, c.v, c.v});
        EXPECT_EQ(img.ScaleRGB(c.factor), 0);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(C(img, 2, 1, k), c.expect) << c.type << " " << c.v << " x " << c.factor;
        EXPECT_EQ(C(img, 2, 1, 3), c.v);
    }
    // Not a colour image: nothing.
    KXImage grey(3, 2, 3, kKXPixelU8, 0);
    FillConst(grey, {10, 10, 10});
    EXPECT_EQ(grey.ScaleRGB(2.0f), 0);
    EXPECT_EQ(C(grey, 0, 0, 0), 10.0f);
}

TEST(MixThreeByMatte, LowAtZeroThisAtHalfHighAtFull)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        const float w = type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f;
        KXImage p(4, 1, 4, type, 0), hi(4, 1, 4, type, 1), lo(4, 1, 4, type, 0), m(4, 1, 1, kKXPixelU8, 0);
        FillConst(p, {0.5f * w, 0.5f * w, 0.5f * w, 0.5f * w});
        FillConst(hi, {w, w, w, w});
        FillConst(lo, {0, 0, 0, 0});
        const uint8_t mb[4] = {0, 255, 64, 128};
        for (int x = 0; x < 4; ++x) m.Row(0)[x] = mb[x];
        // For a matte value t below one half, lo and the image are mixed with weights 1 - 2t and
        // 2t; above it, the image and hi with weights 2 - 2t and 2t - 1. Alpha is mixed like the
        // colours.
        p.MixThreeByMatte(&hi, &lo, &m);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(C(p, 0, 0, k), 0.0f) << type;
            EXPECT_EQ(C(p, 1, 0, k), w) << type;
            // t = 64/255: about 0.502 this + 0.498 low.
            EXPECT_NEAR(C(p, 2, 0, k), 0.5f * w * (2.0f * 64.0f / 255.0f), type == kKXPixelFloat ? 1e-6 : 0.5) << type;
            // 128 / 255 lies just above one half, so hi gets a weight of 0.004 and the result is
            // about 0.502 of full scale, hence the wider tolerance.
            EXPECT_NEAR(C(p, 3, 0, k), 0.5f * w, type == kKXPixelFloat ? 1e-2 : 0.01f * w);
        }
    }
    // A float matte outside its range: 8-bit results are rounded and clamped.
    KXImage p(2, 1, 4, kKXPixelU8, 0), hi(2, 1, 4, kKXPixelU8, 0), lo(2, 1, 4, kKXPixelU8, 0), m(2, 1, 1, kKXPixelFloat, 0);
    FillConst(p, {100, 100, 100, 100});
    FillConst(hi, {250, 250, 250, 250});
    FillConst(lo, {50, 50, 50, 50});
    m.RowAs<float>(0)[0] = 2.0f;   // b = 3: -2 x 100 + 3 x 250 = 550
    m.RowAs<float>(0)[1] = -1.0f;  // -2 x 100 + 3 x 50 = -50
    p.MixThreeByMatte(&hi, &lo, &m);
    EXPECT_EQ(C(p, 0, 0, 0), 255.0f);
    EXPECT_EQ(C(p, 1, 0, 0), 0.0f);
    // Layouts that do not fit leave the image alone.
    KXImage p16(2, 1, 4, kKXPixelU16, 0), m16(2, 1, 1, kKXPixelU16, 0), small(1, 1, 4, kKXPixelU8, 0);
    // hi and lo still hold 250 and 50, so a mix that went ahead would move p away from 7.
    FillConst(p, {7, 7, 7, 7});
    const auto before = ImageBytes(p);
    p.MixThreeByMatte(&p16, &lo, &m);
    p.MixThreeByMatte(&hi, &small, &m);
    p.MixThreeByMatte(&hi, &lo, &m16);
    p.MixThreeByMatte(&hi, &lo, nullptr);
    EXPECT_EQ(ImageBytes(p), before);
}

TEST(BlurSquaredRGB, RootOfBlurredSquaresReportedTwentyOneTimes)
{
    KXImage src(24, 20, 4, kKXPixelU8, 1), dst(24, 20, 4, kKXPixelU8, 0), w(24, 20, 1, kKXPixelFloat, 0);
    FillNoise(src, 4);
    RecordingProgress p;
    float cell = 0.0f;
    EXPECT_EQ(KXImage::BlurSquaredRGB(&dst, &src, &w, 0.0f, 0, &p, &cell, 0.5f), 0);
    EXPECT_EQ(p.reports.size(), 21u);
    // 21 reports of 0.5 add up to 10.5, a sum that float holds exactly.
    EXPECT_EQ(cell, 10.5f);
    EXPECT_EQ(p.reports.back(), 10.5f);
    for (int y = 0; y < 20; ++y)  // no blur: the source back up to the rounding of the square and root
        for (int x = 0; x < 24; ++x)
            for (int c = 0; c < 4; ++c) ASSERT_NEAR(C(dst, x, y, c), C(src, x, y, c), 1.0f);

    // Two halves of 0 and 1: the blurred edge is sqrt of the mean of the squares, above the mean.
    KXImage f(8, 1, 4, kKXPixelFloat, 0), fd(8, 1, 4, kKXPixelFloat, 0), fw(8, 1, 1, kKXPixelFloat, 0);
    // 0 and 1 are their own squares, so blurring the squares equals the plain blur and the
    // expected value is its root. A value between 0 and 1 has a larger root, which is the second
    // check.
    FillImage(f, [](int x, int, int c) { return c == 3 ? 1.0f : x < 4 ? 0.0f : 1.0f; });
    EXPECT_EQ(KXImage::BlurSquaredRGB(&fd, &f, &fw, 3.0f, 2, nullptr, nullptr, 0.0f), 0);
    KXImage plain(8, 1, 4, kKXPixelFloat, 0);
    KXCopyImage(&plain, &f);
    plain.BlurGaussian(3.0f, 2);
    EXPECT_NEAR(C(fd, 3, 0, 0), std::sqrt(C(plain, 3, 0, 0)), 1e-6);
    EXPECT_GT(C(fd, 3, 0, 0), C(plain, 3, 0, 0));
    EXPECT_EQ(C(fd, 3, 0, 3), 1.0f);

    // Allocation failure and an abort are returned as codes.
    {
        CountingMemHooks hooks(0);
        EXPECT_EQ(KXImage::BlurSquaredRGB(&dst, &src, &w, 2.0f, 0, nullptr, &cell, 0.1f), kKXErrMemory);
        EXPECT_EQ(hooks.Outstanding(), 0);
    }
    RecordingProgress aborting(5);
    EXPECT_EQ(KXImage::BlurSquaredRGB(&dst, &src, &w, 2.0f, 0, &aborting, &cell, 0.1f), kKXErrAborted);
}

TEST(LimitDifferenceRGB, AmountZeroGivesTheReferenceColourInsideItsAlpha)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        const float w = type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f;
        KXImage x(6, 4, 4, type, 0), ref(6, 4, 4, type, 1), s(6, 4, 1, kKXPixelFloat, 0), t(6, 4, 1, kKXPixelFloat, 0);
        FillImage(x, [&](int px, int, int c) { return c == 3 ? w : (0.1f + 0.1f * (float)c + 0.05f * (float)px) * w; });
        // The reference is transparent from column 3 on. The unmasked call must still copy its
        // colour there, while the masked one must leave those pixels as they were.
        FillImage(ref, [&](int px, int, int c) { return c == 3 ? (px < 3 ? w : 0.0f) : 0.5f * w; });
        KXImage unmasked(6, 4, 4, type, 0);
        KXCopyImage(&unmasked, &x);
        RecordingProgress p;
        float cell = 0.0f;
        EXPECT_EQ(unmasked.LimitDifferenceRGB(&ref, &s, &t, nullptr, 0.0f, 1, 0.25f, &cell, &p), 0);
        EXPECT_EQ(p.reports.size(), 12u);
        EXPECT_EQ(cell, 3.0f);
        for (int px = 0; px < 6; ++px)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(C(unmasked, px, 2, c), C(ref, px, 2, c)) << type;
        // The reference has alpha 0 in this column, so copied alpha would show.
        EXPECT_EQ(C(unmasked, 4, 1, 3), w);  // alpha untouched

        // Masked: only where the reference's alpha is not 0, on straight colour; a premultiplied
        // pair is left straight.
        x.alphaState = kKXAlphaStraight;
        ref.alphaState = kKXAlphaStraight;
        KXImage keep(6, 4, 4, type, 0);
        KXCopyImage(&keep, &x);
        EXPECT_EQ(x.LimitDifferenceRGB(&ref, &s, &t, nullptr, 0.0f, 0, 0.0f, &cell, nullptr), 0);
        for (int px = 0; px < 6; ++px)
            for (int c = 0; c < 3; ++c) {
                if (px < 3) {
                    EXPECT_EQ(C(x, px, 1, c), C(ref, px, 1, c)) << type;
                } else {
                    EXPECT_EQ(C(x, px, 1, c), C(keep, px, 1, c)) << type;
                }
            }
        KXImage pre(6, 4, 4, type, 0), preRef(6, 4, 4, type, 0);
        // Dividing 0.25 by alpha 0.5 gives 0.5. Image and reference are equal, so the limit moves
        // nothing and the change seen is the conversion alone; it doubles the rounding error of
        // integer colours, hence the tolerance of 2.
        FillImage(pre, [&](int, int, int c) { return c == 3 ? 0.5f * w : 0.25f * w; });
        FillImage(preRef, [&](int, int, int c) { return c == 3 ? 0.5f * w : 0.25f * w; });
        pre.alphaState = preRef.alphaState = kKXAlphaPremultiplied;
        EXPECT_EQ(pre.LimitDifferenceRGB(&preRef, &s, &t, nullptr, 1.0f, 0, 0.0f, &cell, nullptr), 0);
        EXPECT_EQ(pre.alphaState, kKXAlphaStraight);
        EXPECT_EQ(preRef.alphaState, kKXAlphaStraight);
        EXPECT_NEAR(C(pre, 0, 0, 0), 0.5f * w, type == kKXPixelFloat ? 1e-6 : 2.0);  // unpremultiplied
    }
}

TEST(LimitDifferenceRGB, MapScalesTheToleranceAndFailuresAreReturned)
{
    KXImage x(2, 1, 4, kKXPixelFloat, 0), ref(2, 1, 4, kKXPixelFloat, 0), s(2, 1, 1, kKXPixelFloat, 0),
        t(2, 1, 1, kKXPixelFloat, 0), map(2, 1, 1, kKXPixelU8, 0);
    FillConst(x, {0.9f, 0.9f, 0.9f, 1.0f});
    FillConst(ref, {0.1f, 0.1f, 0.1f, 1.0f});
    // The map value counts squared: 255 allows the full 0.4, giving 0.1 + 0.4 = 0.5, and 128
    // allows 0.4 x 0.502 x 0.502 = 0.101, giving 0.201.
    map.Row(0)[0] = 255;
    map.Row(0)[1] = 128;
    float cell = 0.0f;
    EXPECT_EQ(x.LimitDifferenceRGB(&ref, &s, &t, &map, 0.4f, 1, 0.0f, &cell, nullptr), 0);
    EXPECT_FLOAT_EQ(C(x, 0, 0, 1), 0.5f);
    EXPECT_NEAR(C(x, 1, 0, 1), 0.1f + 0.4f * (128.0f / 255.0f) * (128.0f / 255.0f), 1e-6);
    {
        CountingMemHooks hooks(0);
        EXPECT_EQ(x.LimitDifferenceRGB(&ref, &s, &t, nullptr, 0.0f, 1, 0.0f, &cell, nullptr), kKXErrMemory);
        EXPECT_EQ(hooks.Outstanding(), 0);
    }
    RecordingProgress aborting(3);
    EXPECT_EQ(x.LimitDifferenceRGB(&ref, &s, &t, nullptr, 0.0f, 1, 0.1f, &cell, &aborting), kKXErrAborted);
}

TEST(ScaleRGB, BandsDoNotChangeTheResult)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        ExpectSameWith1And8CPUs([type] {
            // The lambda builds its image anew from a fixed seed, so both runs start from the same
            // pixels and a difference can only come from the number of CPUs.
            KXImage img(17, 140, 4, type, 1);
            FillNoise(img, 8);
            img.ScaleRGB(1.37f);
            return ImageBytes(img);
        });
    }
}

}  // namespace colorblocks_test
