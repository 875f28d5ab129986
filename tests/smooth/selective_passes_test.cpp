/*
 * Checks KXImage::SelectiveSmooth, which replaces interior pixels by a box mean, a median or a
 * binomial mean of those pixels in the 3x3 window that pass a tolerance. Most tests run the three
 * statistics through one helper, on 1-channel and 4-channel float images, since the two layouts
 * use different limits and gates. Small windows pin down weights, limits and candidate order by
 * hand-computed values. Larger noise images compare two routes to the same bytes: driver and
 * worker calls, repeated single passes, reversed row order and different CPU counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kximage.h"
#include "imagelib/smooth/kxselective.h"
#include "tests/smooth/selective_fixtures.h"
#include "tests/smooth/smooth_progress.h"
#include "tests/support/bandfailure.h"
#include "tests/support/fixtures.h"

namespace selective_passes_test
{

namespace {

const int kBox = 1, kMedian = 2, kBinomial = 3;

struct Statistic {
    const char* name;
    int kind;
};
const Statistic kStatistics[] = {{"box mean", kBox}, {"median", kMedian}, {"binomial mean", kBinomial}};

// Works in place with a new scratch image per call. The scratch is not filled here, so the passes
// themselves must copy the image into it.
void Smooth(KXImage& img, int kind, int passes, float tolerance, const KXImage* mask = nullptr,
            QNIdleAndProgressClass* progress = nullptr)
{
    ImagePtr scratch = ScratchFor(img);
    img.SelectiveSmooth(scratch.get(), kind, passes, tolerance, mask, progress);
}

float Centre(const KXImage& img, int c = 0) { return GetComponent(img, 1, 1, c); }

}  // namespace

// Pass counts of 0 and below end before the first progress report. The mask of 0 is a separate
// case: three passes are asked for, but no pixel may change in them.
TEST(SelectivePasses, NoPassesOrAnEmptyMaskChangeNothing)
{
    for (const Statistic& s : kStatistics) {
        for (int ch : {1, 4}) {
            ImagePtr img = FloatNoise(9, 8, ch, 1);
            const std::vector<uint8_t> before = ImageBytes(*img);
            RecordingProgress progress;
            Smooth(*img, s.kind, 0, 10.0f, nullptr, &progress);
            Smooth(*img, s.kind, -3, 10.0f, nullptr, &progress);
            EXPECT_EQ(ImageBytes(*img), before) << s.name << " " << ch;
            EXPECT_TRUE(progress.reports.empty());

            ImagePtr zero = MaskOf(9, 8, [](int, int) { return 0.0f; });
            Smooth(*img, s.kind, 3, 10.0f, zero.get());
            EXPECT_EQ(ImageBytes(*img), before) << s.name << " " << ch << " with a mask of 0";
        }
    }
}

TEST(SelectivePasses, WeightsOfTheMeans)
{
    // A tolerance that admits every neighbour: the binomial mean weighs corners 1, edges 2 and
    // the centre 4; the box mean weighs all nine alike. Alpha is averaged on the colour path.
    struct Case {
        std::vector<float> v;
        float binomial, box;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 16}, 1.0f, 16.0f / 9.0f},
        {{0, 16, 0, 0, 0, 0, 0, 0, 0}, 2.0f, 16.0f / 9.0f},
        {{0, 0, 0, 0, 16, 0, 0, 0, 0}, 4.0f, 16.0f / 9.0f},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 5.0f, 5.0f},
    };
    for (const Case& c : cases) {
        // 1 channel on 0..1: the box limit shrinks toward the white point 1.
        std::vector<float> v;
        // The largest value becomes 16 / 32 = 0.5. That keeps the centre well below the white
        // point 1, where the box limit would reach 0 and shut the neighbours out despite the
        // tolerance of 1000.
        for (float x : c.v) v.push_back(x / 32.0f);
        ImagePtr mono = Window(v);
        ImagePtr mono2 = Clone(*mono);
        Smooth(*mono, kBinomial, 1, 1000.0f);
        Smooth(*mono2, kBox, 1, 1000.0f);
        EXPECT_FLOAT_EQ(Centre(*mono), c.binomial / 32.0f);
        EXPECT_FLOAT_EQ(Centre(*mono2), c.box / 32.0f);

        std::vector<std::vector<float>> px;
        // Red, green and alpha carry the same pattern at different scales, so a mix-up of channels
        // would show. Blue is constant and must come back exactly; its entry in scale is a
        // placeholder that the loop skips.
        for (float v : c.v) px.push_back({v / 16.0f, v / 32.0f, 0.25f, v / 64.0f});
        ImagePtr colour = ColourWindow(px);
        ImagePtr colour2 = Clone(*colour);
        Smooth(*colour, kBinomial, 1, 1000.0f);
        Smooth(*colour2, kBox, 1, 1000.0f);
        const std::vector<float> scale = {16.0f, 32.0f, 0.0f, 64.0f};
        for (int k : {0, 1, 3}) {
            EXPECT_FLOAT_EQ(Centre(*colour, k), c.binomial / scale[k]);
            EXPECT_FLOAT_EQ(Centre(*colour2, k), c.box / scale[k]);
        }
        EXPECT_EQ(Centre(*colour, 2), 0.25f);
    }
}

TEST(SelectivePasses, ToleranceZeroColourMeansAdmitOnlyEqualColours)
{
    // N and E share the centre's colour; W differs in blue by one step of float; their alphas
    // differ. Only N and E join, and their alpha is averaged in.
    const std::vector<float> c = {0.2f, 0.4f, 0.6f, 0.1f};
    std::vector<std::vector<float>> px(9, std::vector<float>{0.9f, 0.1f, 0.3f, 1.0f});
    px[4] = c;
    px[1] = {0.2f, 0.4f, 0.6f, 0.5f};
    px[5] = {0.2f, 0.4f, 0.6f, 0.9f};
    // nextafter gives the closest float above 0.6, about 6e-8 away. Even squared that is not 0, so
    // W must fail a limit of 0, while the equal colours of N and E pass it.
    px[3] = {0.2f, 0.4f, std::nextafter(0.6f, 1.0f), 0.3f};
    for (int kind : {kBinomial, kBox}) {
        ImagePtr img = ColourWindow(px);
        Smooth(*img, kind, 1, 0.0f);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(Centre(*img, k), c[k]);
        // The binomial weights of N, centre and E are 2, 4 and 2, which gives 3.2 / 8 = 0.4. The
        // box mean gives 1.5 / 3 = 0.5. Both divide by the weight of the pixels that joined, not
        // by 16 or 9.
        const float alpha = kind == kBinomial ? (2 * 0.5f + 4 * 0.1f + 2 * 0.9f) / 8 : (0.5f + 0.1f + 0.9f) / 3;
        EXPECT_FLOAT_EQ(Centre(*img, 3), alpha) << kind;
    }
}

TEST(SelectivePasses, OneChannelLimitsShrinkTowardTheirWhite)
{
    // Binomial: the limit t (1 - v / 255) reaches 0 at 255 and is negative above: such pixels keep
    // their value even under a huge tolerance, while a darker one is averaged.
    ImagePtr img = MakeImage(5, 3, 1, kKXPixelFloat, [](int x, int, int) {
        return x == 1 ? 255.0f : x == 3 ? 300.0f : 254.0f;
    });
    SetComponentValue(*img, 2, 1, 0, 200.0f);
    // At 200 the limit is 1e6 (1 - 200 / 255), about 215686, so the brighter neighbours join. At
    // 300 it is about -176471, which no distance can meet.
    Smooth(*img, kBinomial, 1, 1e6f);
    EXPECT_EQ(GetComponent(*img, 1, 1, 0), 255.0f);
    EXPECT_EQ(GetComponent(*img, 3, 1, 0), 300.0f);
    EXPECT_NE(GetComponent(*img, 2, 1, 0), 200.0f);

    // Box: the limit uses the white point (1 for float), binomial 255: at v = 1 the box mean keeps
    // the pixel, the binomial mean does not.
    for (int kind : {kBox, kBinomial}) {
        // The box limit at 1 is 1000 (1 - 1 / 1) = 0, so no neighbour joins. The binomial limit is
        // 1000 (1 - 1 / 255), about 996, so all eight join with a total weight of 12 against the
        // centre's 4: 14.8 / 16 = 0.925.
        ImagePtr one = Window({0.9f, 0.9f, 0.9f, 0.9f, 1.0f, 0.9f, 0.9f, 0.9f, 0.9f});
        Smooth(*one, kind, 1, 1000.0f);
        if (kind == kBox)
            EXPECT_EQ(Centre(*one), 1.0f);
        else
            EXPECT_FLOAT_EQ(Centre(*one), (12 * 0.9f + 4.0f) / 16);
    }
}

// With n candidates in ascending order, counted from 0, an even n takes candidate n / 2 and an odd
// n above 1 takes the mean of candidates n / 2 and n / 2 + 1, with n / 2 rounded down. For 0.45,
// 0.5, 0.625 that is the mean of 0.5 and 0.625, 0.5625; for four values it is the third.
TEST(SelectivePasses, OneChannelMedian)
{
    // Candidates: the centre and the neighbours strictly closer than t; the others lie far off.
    const float F = 9.0f;
    struct Case {
        const char* what;
        std::vector<float> v;
        float tolerance, want;
    } cases[] = {
        {"centre only", {F, F, F, F, 0.5f, F, F, F, F}, 0.25f, 0.5f},
        {"two candidates: the larger", {F, 0.6f, F, F, 0.5f, F, F, F, F}, 0.25f, 0.6f},
        {"two candidates, centre larger", {F, 0.4f, F, F, 0.5f, F, F, F, F}, 0.25f, 0.5f},
        {"three: mean of the second and third", {F, 0.45f, F, F, 0.5f, 0.625f, F, F, F}, 0.25f, (0.5f + 0.625f) / 2},
        {"four: the third", {F, 0.45f, F, 0.375f, 0.5f, 0.625f, F, F, F}, 0.25f, 0.5f},
        {"at the limit: left out", {F, 0.75f, F, F, 0.5f, F, F, F, F}, 0.25f, 0.5f},
        {"nine: mean of the fifth and sixth", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 100.0f, 5.5f},
    };
    for (const Case& c : cases) {
        ImagePtr img = Window(c.v);
        Smooth(*img, kMedian, 1, c.tolerance);
        EXPECT_FLOAT_EQ(Centre(*img), c.want) << c.what;
    }
}

// On the colour path candidates are chosen by their squared distance from the mean colour of the
// window, not from the centre. The centre can therefore fail the test itself, and with no
// candidate the pixel keeps its value.
TEST(SelectivePasses, ColourMedian)
{
    // A checkerboard of black and white: the mean colour is 4/9 grey, 0.59 (squared) away from a
    // black pixel and 0.93 from a white one.
    std::vector<std::vector<float>> px;
    for (int i = 0; i < 9; ++i) {
        const float v = i % 2 == 0 ? 0.0f : 1.0f;
        px.push_back({v, v, v, (float)i / 16.0f});
    }
    ImagePtr far = ColourWindow(px);
    const std::vector<uint8_t> before = ImageBytes(*far);
    Smooth(*far, kMedian, 1, 0.5f);
    EXPECT_EQ(ImageBytes(*far), before) << "no candidate: unchanged";

    // The five black pixels (raster 0, 2, 4, 6, 8) at equal distance keep raster order: the mean
    // of candidates 2 and 3 is the mean of the centre and SW.
    ImagePtr five = ColourWindow(px);
    // 0.6 lies between the black pixels' 3 (4 / 9)^2 = 0.593 and the white ones' 0.926. The
    // colours of the candidates are identical, so alpha, the raster index over 16, reveals which
    // were picked: 4 and 6, giving 0.3125.
    Smooth(*five, kMedian, 1, 0.6f);
    EXPECT_EQ(PixelOf(*five, 1, 1), (std::vector<float>{0.0f, 0.0f, 0.0f, (4.0f + 6.0f) / 32.0f}));

    // A uniform block around an odd centre: the eight neighbours are the candidates; candidate 4
    // of them is E.
    std::vector<std::vector<float>> flat;
    for (int i = 0; i < 9; ++i) flat.push_back({0.5f, 0.5f, 0.5f, (float)i / 16.0f});
    // The mean grey is 4.9 / 9 = 0.544. The neighbours are 0.006 (squared) away and pass 0.05, the
    // centre is 0.38 away and fails. Counted from 0, candidate 4 is raster index 5, because the
    // centre is missing from the list.
    flat[4] = {0.9f, 0.9f, 0.9f, 1.0f};
    ImagePtr eight = ColourWindow(flat);
    Smooth(*eight, kMedian, 1, 0.05f);
    EXPECT_EQ(PixelOf(*eight, 1, 1), (std::vector<float>{0.5f, 0.5f, 0.5f, 5.0f / 16.0f}));
}

TEST(SelectivePasses, MaskScalesTheLimitAndGatesThePixel)
{
    // Only E is near the centre; the mask is 0 but at E. The colour gate is 0.01 (3 / 255 opens
    // it, 2 / 255 does not), the 1-channel gate 0.1 (26 / 255 opens it, 25 / 255 does not).
    std::vector<std::vector<float>> px(9, std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f});
    px[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    px[5] = {0.5f, 0.5f, 0.6f, 1.0f};
    struct Case {
        bool colour;
        float eByte;
        bool filtered;
    } cases[] = {{true, 3, true}, {true, 2, false}, {false, 26, true}, {false, 25, false}};
    for (const Case& c : cases) {
        ImagePtr mask = MaskOf(3, 3, [&](int x, int y) { return x == 2 && y == 1 ? c.eByte : 0.0f; });
        ImagePtr img = c.colour ? ColourWindow(px) : Window({0, 0, 0, 0, 0.5f, 0.6f, 0, 0, 0});
        // The mask is 0 at the centre itself, yet E alone can open the gate. With 3 the colour
        // limit is 3 / 255 = 0.0118, just above E's squared distance of 0.01. On 1 channel the
        // tolerance of 4 leaves ample room for E's distance of 0.1, so there the gate decides
        // between 25 and 26.
        Smooth(*img, kBox, 1, c.colour ? 1.0f : 4.0f, mask.get());
        const float want = c.filtered ? (0.5f + 0.6f) / 2 : 0.5f;
        EXPECT_FLOAT_EQ(Centre(*img, c.colour ? 2 : 0), want) << c.colour << " " << c.eByte;
        if (c.colour) {
            EXPECT_FLOAT_EQ(Centre(*img, 3), c.filtered ? 0.75f : 0.5f);
        }
    }
    // The gate open but E's mask value too small for its distance: the centre stays alone.
    px[5] = {0.5f, 0.5f, 0.65f, 1.0f};
    // E is now 0.15^2 = 0.0225 away, beyond its limit of 3 / 255 = 0.0118. An open gate alone must
    // not change the pixel.
    ImagePtr mask = MaskOf(3, 3, [](int x, int y) { return x == 2 && y == 1 ? 3.0f : 0.0f; });
    ImagePtr img = ColourWindow(px);
    Smooth(*img, kBinomial, 1, 1.0f, mask.get());
    EXPECT_EQ(PixelOf(*img, 1, 1), px[4]);
}

TEST(SelectivePasses, OuterRingNeverChangesAndNarrowImagesStay)
{
    for (const Statistic& s : kStatistics) {
        for (int ch : {1, 4}) {
            for (bool masked : {false, true}) {
                ImagePtr img = FloatNoise(11, 9, ch, 2);
                ImagePtr mask = MaskOf(11, 9, [](int x, int y) { return (float)((x * 37 + y * 91) % 256); });
                ImagePtr before = Clone(*img);
                Smooth(*img, s.kind, 3, 0.3f, masked ? mask.get() : nullptr);
                ExpectOnlyInteriorChanged(*img, *before, s.name);
            }
            // An image less than 3 wide or high is all outer ring, so there is no pixel to filter.
            for (auto size : {std::pair<int, int>{2, 9}, {9, 2}, {1, 1}}) {
                ImagePtr img = FloatNoise(size.first, size.second, ch, 3);
                const std::vector<uint8_t> before = ImageBytes(*img);
                Smooth(*img, s.kind, 2, 10.0f);
                EXPECT_EQ(ImageBytes(*img), before) << s.name;
            }
        }
    }
}

TEST(SelectivePasses, ImagesThatDoNotFitAreLeftUnchanged)
{
    // The image is 8 x 8 in every row, and each row breaks one condition while the rest fits. The
    // 8-bit and 16-bit images get a scratch of their own type for that reason.
    struct Case {
        const char* what;
        int type, ch;            // the image
        int sw, sh, sch, stype;  // the scratch
        int mw, mh, mch, mtype;  // the mask (0 x 0: none)
    } cases[] = {
        {"8-bit image", kKXPixelU8, 4, 8, 8, 4, kKXPixelU8, 0, 0, 1, kKXPixelU8},
        {"16-bit image", kKXPixelU16, 1, 8, 8, 1, kKXPixelU16, 0, 0, 1, kKXPixelU8},
        {"scratch narrower", kKXPixelFloat, 4, 7, 8, 4, kKXPixelFloat, 0, 0, 1, kKXPixelU8},
        {"scratch lower", kKXPixelFloat, 1, 8, 7, 1, kKXPixelFloat, 0, 0, 1, kKXPixelU8},
        {"scratch of 1 channel", kKXPixelFloat, 4, 8, 8, 1, kKXPixelFloat, 0, 0, 1, kKXPixelU8},
        {"scratch 8-bit", kKXPixelFloat, 1, 8, 8, 1, kKXPixelU8, 0, 0, 1, kKXPixelU8},
        {"mask of 3 channels", kKXPixelFloat, 4, 8, 8, 4, kKXPixelFloat, 8, 8, 3, kKXPixelU8},
        {"mask narrower", kKXPixelFloat, 1, 8, 8, 1, kKXPixelFloat, 7, 8, 1, kKXPixelU8},
        {"float mask", kKXPixelFloat, 1, 8, 8, 1, kKXPixelFloat, 8, 8, 1, kKXPixelFloat},
    };
    for (const Case& c : cases) {
        for (const Statistic& s : kStatistics) {
            KXImage img(8, 8, c.ch, c.type, 0), scratch(c.sw, c.sh, c.sch, c.stype, 0);
            FillNoise(img, 4);
            ImagePtr mask;
            if (c.mw > 0) {
                mask.reset(new KXImage(c.mw, c.mh, c.mch, c.mtype, 0));
                FillNoise(*mask, 5);
            }
            const std::vector<uint8_t> before = ImageBytes(img);
            img.SelectiveSmooth(&scratch, s.kind, 2, 10.0f, mask.get(), nullptr);
            EXPECT_EQ(ImageBytes(img), before) << c.what << ", " << s.name;
        }
    }
    // No scratch, or the image as its own scratch.
    ImagePtr img = FloatNoise(8, 8, 4, 6);
    const std::vector<uint8_t> before = ImageBytes(*img);
    img->SelectiveSmooth(nullptr, kBox, 2, 10.0f, nullptr, nullptr);
    // As its own scratch the image would supply neighbours that the same pass had already changed,
    // so the call must do nothing.
    img->SelectiveSmooth(img.get(), kBox, 2, 10.0f, nullptr, nullptr);
    EXPECT_EQ(ImageBytes(*img), before);
}

TEST(SelectivePasses, AnEmptyMaskCountsAsNone)
{
    // A mask of width 0 is treated like a null pointer, although its size does not match the
    // image. A mask of nonzero size that does not match stops the filter instead.
    KXImage empty(nullptr, 0, 8, 1, kKXPixelU8, 0);
    for (const Statistic& s : kStatistics) {
        ImagePtr a = FloatNoise(8, 8, 4, 7), b = Clone(*a);
        Smooth(*a, s.kind, 2, 0.2f, &empty);
        Smooth(*b, s.kind, 2, 0.2f, nullptr);
        EXPECT_EQ(ImageBytes(*a), ImageBytes(*b)) << s.name;
    }
}

TEST(SelectivePasses, DriversAndWorkersAreTheNumberedKinds)
{
    using Driver = void (*)(KXImage*, KXImage*, int, float, const KXImage*, QNIdleAndProgressClass*);
    using Worker = void (*)(int, bool, int, int, void*);
    struct Named {
        int kind;
        Driver driver;
        Worker worker;
    } named[] = {{kBox, BoxSelectiveMeanPasses, BoxSelectiveMeanRows},
                 {kMedian, SelectiveMedianPasses, SelectiveMedianRows},
                 {kBinomial, BinomialSelectiveMeanPasses, BinomialSelectiveMeanRows}};
    ImagePtr mask = MaskOf(12, 10, [](int x, int y) { return (float)((x * 53 + y * 17) % 256); });
    for (const Named& n : named) {
        ImagePtr byKind = FloatNoise(12, 10, 4, 8), byDriver = Clone(*byKind), byWorker = Clone(*byKind);
        Smooth(*byKind, n.kind, 1, 0.4f, mask.get());
        ImagePtr scratch = ScratchFor(*byDriver);
        n.driver(byDriver.get(), scratch.get(), 1, 0.4f, mask.get(), nullptr);
        EXPECT_EQ(ImageBytes(*byDriver), ImageBytes(*byKind));

        // A worker handles one band of one pass and does not fill the scratch, so the caller
        // copies the image first. Copying between the two bands would be wrong: row 5 reads row 4,
        // which the first band has already replaced in the image.
        KXCopyImage(scratch.get(), byWorker.get());
        const float t = 0.4f;
        KXSelectiveRowArgs args{byWorker.get(), scratch.get(), &t, mask.get()};
        n.worker(0, true, 0, 4, &args);
        n.worker(1, false, 5, 9, &args);
        EXPECT_EQ(ImageBytes(*byWorker), ImageBytes(*byKind));
    }
}

TEST(SelectivePasses, PassesCompoundAndReportTheirFractions)
{
    for (const Statistic& s : kStatistics) {
        // Despite its name, once receives three separate calls of one pass. Equal bytes show that
        // a later pass starts from the finished result of the one before.
        ImagePtr once = FloatNoise(10, 9, 1, 9), thrice = Clone(*once);
        for (int i = 0; i < 3; ++i) Smooth(*once, s.kind, 1, 0.3f);
        RecordingProgress progress;
        Smooth(*thrice, s.kind, 3, 0.3f, nullptr, &progress);
        EXPECT_EQ(ImageBytes(*thrice), ImageBytes(*once)) << s.name;
        // Reports are passes done over passes asked, made before each pass, so a run of 3 ends its
        // reports at 2 / 3 and does not send 1.
        EXPECT_EQ(progress.reports, (std::vector<float>{0.0f, 1.0f / 3.0f, 2.0f / 3.0f})) << s.name;
    }
}

TEST(SelectivePasses, AbortAndBandErrorsPassThrough)
{
    for (const Statistic& s : kStatistics) {
        ImagePtr img = FloatNoise(10, 9, 4, 10), onePass = Clone(*img);
        Smooth(*onePass, s.kind, 1, 0.3f);
        RecordingProgress progress(2);
        try {
            Smooth(*img, s.kind, 3, 0.3f, nullptr, &progress);
            ADD_FAILURE() << "no abort";
        } catch (KXErr e) {
            EXPECT_EQ(e, kKXErrAborted);
        }
        EXPECT_EQ(ImageBytes(*img), ImageBytes(*onePass)) << "the pass done stays, " << s.name;

        ScopedCPUs cpus(4);
        // Here the error comes from the bands rather than from the progress object, and it must
        // reach the caller as the same KXErr. Both scoped objects are destroyed at the end of the
        // iteration, before the next statistic runs.
        ScopedBandFailure failure(kKXErrAborted);
        ImagePtr big = FloatNoise(64, 128, 1, 11);
        try {
            Smooth(*big, s.kind, 1, 0.3f);
            ADD_FAILURE() << "no error from the bands";
        } catch (KXErr e) {
            EXPECT_EQ(e, kKXErrAborted);
        }
    }
}

TEST(SelectivePasses, RowOrderDoesNotMatter)
{
    for (const Statistic& s : kStatistics) {
        for (int ch : {1, 4}) {
            PaddedImage bottomUp(11, 9, ch, kKXPixelFloat, 1, 12);
            FillNoise(*bottomUp.image, 12);
            ImagePtr topDown = MakeImage(11, 9, ch, kKXPixelFloat,
                                         [&](int x, int y, int c) { return GetComponent(*bottomUp.image, x, y, c); });
            ImagePtr mask = MaskOf(11, 9, [](int x, int y) { return (float)((x * 29 + y * 71) % 256); });
            ImagePtr maskBottomUp = MakeImage(11, 9, 1, kKXPixelU8,
                                              [&](int x, int y, int) { return GetComponent(*mask, x, y, 0); }, 1);
            // The scratch is made by hand because ScratchFor passes 0 for the row order. Image,
            // scratch and mask are thus all bottom-up here, and all top-down in the call it is
            // compared with.
            KXImage scratch(11, 9, ch, kKXPixelFloat, 1);
            bottomUp.image->SelectiveSmooth(&scratch, s.kind, 2, 0.3f, maskBottomUp.get(), nullptr);
            Smooth(*topDown, s.kind, 2, 0.3f, mask.get());
            EXPECT_EQ(ImageBytes(*bottomUp.image), ImageBytes(*topDown)) << s.name;
            // A row loop that ran past the image width would damage the padding without changing a
            // pixel.
            EXPECT_TRUE(bottomUp.PaddingIntact()) << s.name;
        }
    }
}

TEST(SelectivePasses, BandsDoNotChangeTheResult)
{
    for (const Statistic& s : kStatistics) {
        for (int ch : {1, 4}) {
            // Each run needs its own image, since the smoothing overwrites it. The result must not
            // depend on where the rows are split, which holds when bands read neighbours from the
            // scratch.
            ExpectSameWith1And8CPUs([&] {
                ImagePtr img = FloatNoise(200, 160, ch, 13);
                ImagePtr mask = MaskOf(200, 160, [](int x, int y) { return (float)((x * 7 + y * 13) % 256); });
                Smooth(*img, s.kind, 2, 0.2f, mask.get());
                return ImageBytes(*img);
            });
        }
    }
}

}  // namespace selective_passes_test
