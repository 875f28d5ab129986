/*
 * Checks KXImage::SelectiveFilter on small float images, mainly kinds 4 to 8: means over the
 * centre and its brighter or darker neighbours, both means in turn, and a push toward a local
 * extreme. The tests filter in place, mostly through one helper that supplies the scratch image,
 * and compare with hand-computed values or with a second route to the same bytes. Further tests
 * cover images that do not fit, the untouched outer ring, progress, abort and the CPU count.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kximage.h"
#include "imagelib/smooth/kxselective.h"
#include "tests/smooth/selective_fixtures.h"
#include "tests/smooth/smooth_progress.h"
#include "tests/support/fixtures.h"

namespace selective_filter_test
{

namespace {

// Values of the kind argument. They follow kinds 1 to 3, which are the selective smoothing, and
// the loops written as 4 to 8 rely on them staying contiguous.
const int kBrighter = 4, kDarker = 5, kBrighterThenDarker = 6, kDarkerThenBrighter = 7, kOutlierPush = 8;

// The result lands in img. The scratch image always matches img's layout, so a test that needs a
// scratch that does not fit must call SelectiveFilter directly.
void Filter(KXImage& img, int kind, int passes, float tolerance, float strength = 0.5f,
            const KXImage* mask = nullptr, QNIdleAndProgressClass* progress = nullptr)
{
    ImagePtr scratch = ScratchFor(img);
    img.SelectiveFilter(scratch.get(), kind, passes, tolerance, strength, mask, progress);
}

float Centre(const KXImage& img) { return GetComponent(img, 1, 1, 0); }

}  // namespace

TEST(SelectiveFilter, KindsWithoutAFilterDoNothing)
{
    // 0 and 9 lie just outside the valid range 1 to 8. The empty report list shows that not even a
    // first pass is announced.
    for (int kind : {0, 9, -1, 100}) {
        ImagePtr img = FloatNoise(9, 8, 1, 1);
        const std::vector<uint8_t> before = ImageBytes(*img);
        RecordingProgress progress;
        Filter(*img, kind, 3, 10.0f, 0.5f, nullptr, &progress);
        EXPECT_EQ(ImageBytes(*img), before) << kind;
        EXPECT_TRUE(progress.reports.empty()) << kind;
    }
}

// A mean takes in the centre plus the neighbours that are equal to it or lie on the mean's side
// within the limit. In the first case 120 is 20 above and joins, 140 is 40 above and misses the
// limit of 31, 90 is on the wrong side and 100 is equal: 320 / 3 = 106.67.
TEST(SelectiveFilter, OneSidedMeanExamples)
{
    // Values on 0..255 in a float image (white point 1): t is the tolerance. With t = 51 the
    // limit at v = 100 is 51 (1 - 100 / 255) = 31.
    const float far = 200.0f;
    struct Case {
        const char* what;
        int kind;
        std::vector<float> v;
        float want;
    } cases[] = {
        {"brighter: within the limit, or equal",
         kBrighter,
         {far, 120, far, 90, 100, 140, far, 100, far},
         (120.0f + 100.0f + 100.0f) / 3},
        {"brighter: all neighbours too bright", kBrighter, {140, 140, 140, 140, 100, 140, 140, 140, 140}, 100.0f},
        {"brighter: all neighbours close",
         kBrighter,
         {120, 120, 120, 120, 100, 120, 120, 120, 120},
         (8 * 120.0f + 100.0f) / 9},
        {"darker: within the limit, or equal",
         kDarker,
         {0, 80, 0, 110, 100, 60, 0, 100, 0},
         (80.0f + 100.0f + 100.0f) / 3},
        {"darker: a darker pixel keeps its value", kDarker, {120, 120, 120, 120, 100, 120, 120, 120, 120}, 100.0f},
    };
    for (const Case& c : cases) {
        ImagePtr img = Window(c.v);
        Filter(*img, c.kind, 1, 51.0f);
        EXPECT_FLOAT_EQ(Centre(*img), c.want) << c.what;
    }
}

TEST(SelectiveFilter, MasksOfTheOneSidedMeans)
{
    // A full mask behaves as none, an empty one keeps every pixel.
    for (int kind : {kBrighter, kDarker, kBrighterThenDarker, kDarkerThenBrighter}) {
        ImagePtr full = MaskOf(12, 10, [](int, int) { return 255.0f; });
        ImagePtr zero = MaskOf(12, 10, [](int, int) { return 0.0f; });
        ImagePtr a = FloatNoise(12, 10, 1, 2, 255.0f), b = Clone(*a), c = Clone(*a);
        const std::vector<uint8_t> before = ImageBytes(*a);
        Filter(*a, kind, 2, 40.0f, 0.5f, full.get());
        Filter(*b, kind, 2, 40.0f);
        Filter(*c, kind, 2, 40.0f, 0.5f, zero.get());
        EXPECT_EQ(ImageBytes(*a), ImageBytes(*b)) << kind;
        // Without this check a filter that did nothing at this tolerance would pass the comparison
        // of full mask and no mask.
        EXPECT_NE(ImageBytes(*b), before) << kind;
        EXPECT_EQ(ImageBytes(*c), before) << kind;
    }
    // A neighbour whose mask is 0 joins whenever it lies on the mean's side, however far.
    ImagePtr centreOnly = MaskOf(3, 3, [](int x, int y) { return x == 1 && y == 1 ? 255.0f : 0.0f; });
    // Unmasked, tolerance 1 gives a limit of 1 - 100 / 255 = 0.61 at the centre, far too small for
    // 250. With mask 0 on the neighbours 250 joins the centre and the six equal ones, while 50 is
    // on the darker side: 950 / 8 = 118.75.
    ImagePtr img = Window({100, 250, 100, 50, 100, 100, 100, 100, 100});
    Filter(*img, kBrighter, 1, 1.0f, 0.5f, centreOnly.get());
    EXPECT_FLOAT_EQ(Centre(*img), (250.0f + 7 * 100.0f) / 8);
    ImagePtr dark = Window({100, 250, 100, 50, 100, 100, 100, 100, 100});
    Filter(*dark, kDarker, 1, 1.0f, 0.5f, centreOnly.get());
    EXPECT_FLOAT_EQ(Centre(*dark), (50.0f + 7 * 100.0f) / 8);
}

// A combined kind alternates its means inside every pass, the second working on the output of the
// first. Two passes of kind 6 are brighter, darker, brighter, darker, not each mean twice in a
// row.
TEST(SelectiveFilter, BothSidesRunInTheirOrderEveryPass)
{
    ImagePtr mask = MaskOf(14, 12, [](int x, int y) { return (float)((x * 41 + y * 23) % 256); });
    for (int kind : {kBrighterThenDarker, kDarkerThenBrighter}) {
        const int first = kind == kBrighterThenDarker ? kBrighter : kDarker;
        const int second = kind == kBrighterThenDarker ? kDarker : kBrighter;
        ImagePtr combined = FloatNoise(14, 12, 1, 3, 255.0f), steps = Clone(*combined);
        Filter(*combined, kind, 2, 30.0f, 0.5f, mask.get());
        for (int i = 0; i < 2; ++i) {
            Filter(*steps, first, 1, 30.0f, 0.5f, mask.get());
            Filter(*steps, second, 1, 30.0f, 0.5f, mask.get());
        }
        EXPECT_EQ(ImageBytes(*combined), ImageBytes(*steps)) << kind;
    }
    ImagePtr six = FloatNoise(14, 12, 1, 3, 255.0f), seven = Clone(*six);
    Filter(*six, kBrighterThenDarker, 1, 30.0f);
    Filter(*seven, kDarkerThenBrighter, 1, 30.0f);
    EXPECT_NE(ImageBytes(*six), ImageBytes(*seven));
}

// In a flat window minimum and maximum equal the pixel, so there is no distance to move at any
// mask value. Tolerance 0 and strength 1 let any rounding drift show, hence the exact comparison.
TEST(SelectiveFilter, OutlierPushFlatImages)
{
    for (bool masked : {false, true}) {
        ImagePtr img = MakeImage(7, 6, 1, kKXPixelFloat, [](int, int, int) { return 0.3f; });
        ImagePtr mask = MaskOf(7, 6, [](int x, int) { return (float)(x * 40); });
        Filter(*img, kOutlierPush, 3, 0.0f, 1.0f, masked ? mask.get() : nullptr);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x) EXPECT_EQ(GetComponent(*img, x, y, 0), 0.3f);
    }
}

TEST(SelectiveFilter, OutlierPushMovesTowardTheExtremeAcrossTheMidRange)
{
    // 0.5 everywhere, a bright outlier at (1, 1) and a dark one at (3, 3); the limit without a
    // mask is t x 255 = 0.0255. Below the mid-range of the candidates a pixel moves toward the
    // maximum, above it toward the minimum, at it (2, 2, which sees both) it stays.
    const float s = 0.5f;
    ImagePtr img = MakeImage(5, 5, 1, kKXPixelFloat, [](int x, int y, int) {
        return x == 1 && y == 1 ? 0.9f : x == 3 && y == 3 ? 0.1f : 0.5f;
    });
    Filter(*img, kOutlierPush, 1, 0.0001f, s);
    // With s = 0.5 these are 0.7 and 0.3. The bright outlier sees 0.5 to 0.9, lies above the
    // mid-range 0.7 and drops halfway to 0.5, so it also ends at 0.7; the dark one rises to 0.3 in
    // the same way.
    const float towardBright = 0.5f + s * (0.9f - 0.5f), towardDark = 0.5f - s * (0.5f - 0.1f);
    // Indexed as want[y][x]. (3, 1) and (1, 3) touch neither outlier and stay; (0, 0) touches the
    // bright one but belongs to the outer ring.
    const std::vector<std::vector<float>> want = {
        {0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
        {0.5f, 0.9f - s * (0.9f - 0.5f), towardBright, 0.5f, 0.5f},
        {0.5f, towardBright, 0.5f, towardDark, 0.5f},
        {0.5f, 0.5f, towardDark, 0.1f + s * (0.5f - 0.1f), 0.5f},
        {0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
    };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_FLOAT_EQ(GetComponent(*img, x, y, 0), want[y][x]) << x << "," << y;
}

TEST(SelectiveFilter, OutlierPushUnderAMask)
{
    auto fixture = [] {
        return MakeImage(5, 5, 1, kKXPixelFloat, [](int x, int y, int) { return x == 1 && y == 1 ? 0.9f : 0.5f; });
    };
    // t = 0.002: without a mask the limit t x 255 = 0.51 exceeds the outlier's 0.4, so nothing
    // moves; with a full mask the limit is t and the pixels move by the strength times m(E).
    ImagePtr plain = fixture();
    const std::vector<uint8_t> before = ImageBytes(*plain);
    Filter(*plain, kOutlierPush, 1, 0.002f, 0.5f);
    EXPECT_EQ(ImageBytes(*plain), before);

    // E is the right-hand neighbour, and its mask value scales the step. (2, 1) has E at (3, 1)
    // with 255 and ends at 0.7; (1, 2) has E at (2, 2) with 51 and ends at 0.5 + 0.5 x 0.2 x 0.4 =
    // 0.54.
    ImagePtr mask = MaskOf(5, 5, [](int x, int y) { return x == 2 && y == 2 ? 51.0f : 255.0f; });
    ImagePtr img = fixture();
    Filter(*img, kOutlierPush, 1, 0.002f, 0.5f, mask.get());
    EXPECT_FLOAT_EQ(GetComponent(*img, 2, 1, 0), 0.5f + 0.5f * (0.9f - 0.5f));             // m(E) = 1
    EXPECT_FLOAT_EQ(GetComponent(*img, 1, 2, 0), 0.5f + 0.5f * 0.2f * (0.9f - 0.5f));      // m(E) = 51 / 255
}

// SelectiveSmooth has no strength parameter, so the 0.9 passed to the filter must not influence
// kinds 1 to 3.
TEST(SelectiveFilter, SelectiveKindsAreTheSelectiveSmoothing)
{
    for (int kind : {1, 2, 3}) {
        ImagePtr a = FloatNoise(10, 9, 4, 4), b = Clone(*a);
        Filter(*a, kind, 2, 0.3f, 0.9f);
        ImagePtr scratch = ScratchFor(*b);
        b->SelectiveSmooth(scratch.get(), kind, 2, 0.3f, nullptr, nullptr);
        EXPECT_EQ(ImageBytes(*a), ImageBytes(*b)) << kind;
    }
}

TEST(SelectiveFilter, ImagesThatDoNotFitAreLeftUnchanged)
{
    for (int kind = 4; kind <= 8; ++kind) {
        KXImage bytes(8, 8, 1, kKXPixelU8, 0), byteScratch(8, 8, 1, kKXPixelU8, 0);
        FillNoise(bytes, 5);
        std::vector<uint8_t> before = ImageBytes(bytes);
        bytes.SelectiveFilter(&byteScratch, kind, 2, 10.0f, 0.5f, nullptr, nullptr);
        EXPECT_EQ(ImageBytes(bytes), before) << kind;

        ImagePtr img = FloatNoise(8, 8, 1, 6, 255.0f);
        before = ImageBytes(*img);
        KXImage narrow(7, 8, 1, kKXPixelFloat, 0);
        img->SelectiveFilter(&narrow, kind, 2, 10.0f, 0.5f, nullptr, nullptr);
        ImagePtr wideMask = MaskOf(9, 8, [](int, int) { return 255.0f; });
        Filter(*img, kind, 2, 10.0f, 0.5f, wideMask.get());
        EXPECT_EQ(ImageBytes(*img), before) << kind;
    }
    // The row routine checks its images too.
    ImagePtr img = FloatNoise(8, 8, 1, 7, 255.0f);
    const std::vector<uint8_t> before = ImageBytes(*img);
    KXImage narrow(7, 8, 1, kKXPixelFloat, 0);
    FillNoise(narrow, 8);
    img->BrighterNeighbourMean(0, 7, &narrow, 100.0f, nullptr);
    EXPECT_EQ(ImageBytes(*img), before);
}

TEST(SelectiveFilter, TheBrighterRowRoutineIsTheBrighterWorker)
{
    ImagePtr a = FloatNoise(12, 10, 1, 9, 255.0f), b = Clone(*a);
    ImagePtr mask = MaskOf(12, 10, [](int x, int y) { return (float)((x * 31 + y * 57) % 256); });
    Filter(*a, kBrighter, 1, 40.0f, 0.5f, mask.get());
    // The copy must be taken before either band runs: row 5 needs the old values of row 4, which
    // the first band has already overwritten in b. Both row bounds are inclusive, so 0 to 4 and 5
    // to 9 cover the image.
    ImagePtr scratch = Clone(*b);
    b->BrighterNeighbourMean(0, 4, scratch.get(), 40.0f, mask.get());
    const float t = 40.0f;
    KXSelectiveRowArgs args{b.get(), scratch.get(), &t, mask.get()};
    BrighterNeighbourMeanRows(1, false, 5, 9, &args);
    EXPECT_EQ(ImageBytes(*a), ImageBytes(*b));
}

TEST(SelectiveFilter, OuterRingProgressAndAbort)
{
    for (int kind = 4; kind <= 8; ++kind) {
        // The push's limit without a mask is t x 255: a small tolerance lets noise through.
        const float tolerance = kind == kOutlierPush ? 0.1f : 40.0f;
        ImagePtr img = FloatNoise(11, 9, 1, 10, 255.0f), before = Clone(*img);
        RecordingProgress progress;
        Filter(*img, kind, 2, tolerance, 0.5f, nullptr, &progress);
        ExpectOnlyInteriorChanged(*img, *before, "one-sided or push");
        EXPECT_EQ(progress.reports, (std::vector<float>{0.0f, 0.5f})) << kind;

        ImagePtr aborted = Clone(*before), onePass = Clone(*before);
        Filter(*onePass, kind, 1, tolerance);
        // The abort is expected at the second report, made before the second pass starts, so the
        // image must hold exactly one finished pass.
        RecordingProgress abort(2);
        try {
            Filter(*aborted, kind, 3, tolerance, 0.5f, nullptr, &abort);
            ADD_FAILURE() << "no abort";
        } catch (KXErr e) {
            EXPECT_EQ(e, kKXErrAborted);
        }
        EXPECT_EQ(ImageBytes(*aborted), ImageBytes(*onePass)) << kind;
    }
}

TEST(SelectiveFilter, BandsDoNotChangeTheResult)
{
    for (int kind : {kBrighter, kDarker, kBrighterThenDarker, kDarkerThenBrighter}) {
        // Image and mask are built inside the lambda because the filter works in place; a shared
        // image would enter the second run already filtered.
        ExpectSameWith1And8CPUs([&] {
            ImagePtr img = FloatNoise(200, 160, 1, 11, 255.0f);
            ImagePtr mask = MaskOf(200, 160, [](int x, int y) { return (float)((x * 11 + y * 5) % 256); });
            Filter(*img, kind, 2, 30.0f, 0.5f, mask.get());
            return ImageBytes(*img);
        });
    }
}

}  // namespace selective_filter_test
