#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/smooth/kxrelaxationfill.h"
#include "tests/smooth/smooth_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace relaxation_fill_test
{

namespace {

ImagePtr FloatImage(int w, int h, const std::function<float(int, int)>& f)
{
    return MakeImage(w, h, 1, kKXPixelFloat, [f](int x, int y, int) { return f(x, y); });
}

// The images of one run: the image, its source, the guide and the three working images.
struct Fill {
    ImagePtr image, source, guide, labels, marker, seed;

    Fill(ImagePtr src, ImagePtr guideImage, const std::function<float(int, int)>& seeds)
        : source(std::move(src)), guide(std::move(guideImage))
    {
        const int w = source->width, h = source->height;
        image.reset(new KXImage(w, h, source->channels, source->pixelType, 0));
        FillNoise(*image, 99);
        labels = FloatImage(w, h, [](int, int) { return -1.0f; });
        marker = FloatImage(w, h, [](int, int) { return -1.0f; });
        seed = FloatImage(w, h, seeds);
    }

    // Runs the fill and returns the sweeps it counted.
    int Run(int passLimit)
    {
        KXRelaxationRun run;
        KXRelaxationFillRun(&run, image.get(), source.get(), guide.get(), labels.get(), marker.get(), seed.get(),
                            passLimit);
        return run.passCounter;
    }
};

// Colours of the stripe fixture per pixel type: A left, B right, the stripe S between, C on the
// interior of the column left of the stripe.
struct Palette {
    std::vector<float> a, b, s, c;
};
Palette PaletteFor(int type)
{
    if (type == kKXPixelU8) return {{10, 20, 30, 40}, {120, 130, 140, 5}, {200, 200, 200, 7}, {90, 90, 90, 1}};
    if (type == kKXPixelU16)
        return {{1000, 2000, 3000, 4000}, {20000, 30000, 40000, 500}, {50000, 50000, 50000, 7}, {9000, 9000, 9000, 1}};
    return {{0.1f, 0.2f, 0.3f, 0.4f}, {0.6f, 0.7f, 0.8f, 0.05f}, {0.9f, 0.9f, 0.9f, 0.01f}, {0.5f, 0.5f, 0.5f, 0.02f}};
}

const int kW = 12, kH = 8, kStripe = 5;

// The guide is 0 left of the stripe, 0.2 on it and 0.9 right of it: the stripe's class differs
// from both sides at every quantisation but the last, which merges it with the left side.
Fill StripeFixture(int type, int channels)
{
    const Palette p = PaletteFor(type);
    ImagePtr src = MakeImage(kW, kH, channels, type, [&](int x, int y, int c) {
        const bool ring = y == 0 || y == kH - 1;
        if (x == kStripe - 1 && !ring) return p.c[c];
        if (x == kStripe && !ring) return p.s[c];
        return x <= kStripe ? p.a[c] : p.b[c];
    });
    ImagePtr guide = FloatImage(kW, kH, [](int x, int) { return x < kStripe ? 0.0f : x == kStripe ? 0.2f : 0.9f; });
    return Fill(std::move(src), std::move(guide), [](int, int) { return 0.0f; });
}

float Stamp(int type, float stamp)
{
    if (type == kKXPixelU8) return (float)(stamp > 32767 ? 0 : (int)stamp & 0xFF);
    return stamp;
}

}  // namespace

TEST(RelaxationFill, StagesStampWhatTheyFill)
{
    // Stage 1 fills the columns beside the stripe from their own sides; the stripe has no
    // settled neighbour of its class until stage 12 merges it with the left side.
    struct Case {
        int type, channels;
    } cases[] = {{kKXPixelU16, 4}, {kKXPixelU8, 4}, {kKXPixelFloat, 4}, {kKXPixelU16, 3}, {kKXPixelFloat, 1}};
    for (const Case& k : cases) {
        Fill f = StripeFixture(k.type, k.channels);
        f.Run(1000);
        const Palette p = PaletteFor(k.type);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < k.channels; ++c) {
                    const bool interior = y > 0 && y < kH - 1;
                    float want = GetComponent(*f.source, x, y, c);
                    if (interior && (x == kStripe - 1 || x == kStripe)) want = c == 3 ? 0 : p.a[c];
                    if (interior && x == kStripe + 1) want = c == 3 ? 0 : p.b[c];
                    if (interior && c == 3 && x != kStripe && (x == kStripe - 1 || x == kStripe + 1))
                        want = Stamp(k.type, 62535.0f);
                    if (interior && c == 3 && x == kStripe) want = Stamp(k.type, 15535.0f);
                    EXPECT_EQ(GetComponent(*f.image, x, y, c), want)
                        << "type " << k.type << " channels " << k.channels << " at " << x << "," << y << "," << c;
                }
    }
}

TEST(RelaxationFill, TheReadCopyLagsBehindWhenNoFurtherSweepRuns)
{
    // Pass limit 0: every stage runs one sweep and the read copy is never refreshed, so the
    // stripe is filled in stage 12 from what the left column held before stage 1 filled it.
    Fill f = StripeFixture(kKXPixelU16, 4);
    EXPECT_EQ(f.Run(0), 12);
    const Palette p = PaletteFor(kKXPixelU16);
    for (int y = 2; y <= kH - 3; ++y) {
        EXPECT_EQ(PixelOf(*f.image, kStripe, y), (std::vector<float>{p.c[0], p.c[1], p.c[2], 15535.0f})) << y;
        EXPECT_EQ(PixelOf(*f.image, kStripe - 1, y), (std::vector<float>{p.a[0], p.a[1], p.a[2], 62535.0f})) << y;
    }
}

TEST(RelaxationFill, AConstantGuideWithoutSeedsSweepsTwicePerStage)
{
    for (int limit : {24, 25, 1000}) {
        ImagePtr src =
            MakeImage(9, 7, 4, kKXPixelU16, [](int x, int y, int c) { return (float)(x * 100 + y * 10 + c); });
        Fill f(std::move(src), FloatImage(9, 7, [](int, int) { return 0.4f; }), [](int, int) { return 0.0f; });
        EXPECT_EQ(f.Run(limit), 24) << limit;
        EXPECT_EQ(ImageBytes(*f.image), ImageBytes(*f.source));
    }
}

TEST(RelaxationFill, SeedsFillRingByRingWhileThePendingCountFalls)
{
    // A 5 x 5 block of seeds on a flat guide. Seeds above 127 are counted: stage 1 fills the
    // block ring by ring (4 sweeps), the other stages sweep twice. Seeds of 127 or less are
    // pending but not counted: the count never falls, stage 1 ends after two sweeps and stage 2
    // releases the centre.
    struct Case {
        float seed;
        int limit;
        int rings;  // rings of the block filled, from the outside
        int sweeps;
    } cases[] = {
        {255.0f, 1000, 3, 4 + 11 * 2},
        {255.0f, 0, 1, 12},
        {255.0f, 1, 2, 2 + 11},   // the second sweep is over budget
        {255.0f, 2, 3, 3 + 11},   // the third sweep still fills before it is counted
        {100.0f, 1000, 2, 2 + 11 * 2},
    };
    for (const Case& k : cases) {
        ImagePtr src = MakeImage(13, 13, 4, kKXPixelFloat, [](int x, int y, int c) {
            const bool block = x >= 4 && x <= 8 && y >= 4 && y <= 8;
            return block ? 0.9f : c == 3 ? 1.0f : 0.25f;
        });
        Fill f(std::move(src), FloatImage(13, 13, [](int, int) { return 0.5f; }), [&](int x, int y) {
            return x >= 4 && x <= 8 && y >= 4 && y <= 8 ? k.seed : 0.0f;
        });
        EXPECT_EQ(f.Run(k.limit), k.sweeps) << k.seed << " " << k.limit;
        for (int y = 4; y <= 8; ++y)
            for (int x = 4; x <= 8; ++x) {
                const int ring = std::min(std::min(x - 4, 8 - x), std::min(y - 4, 8 - y)) + 1;
                const std::vector<float> want =
                    ring <= k.rings ? std::vector<float>{0.25f, 0.25f, 0.25f, 62535.0f} : PixelOf(*f.source, x, y);
                EXPECT_EQ(PixelOf(*f.image, x, y), want) << k.seed << " " << k.limit << " at " << x << "," << y;
            }
    }
}

TEST(RelaxationFill, ImagesThatDoNotFitChangeNothing)
{
    struct Case {
        const char* what;
        int which;  // 0 source, 1 guide, 2 labels, 3 marker, 4 seed
        int w, h, ch, type;
    } cases[] = {
        {"source of another type", 0, 10, 8, 4, kKXPixelU8},
        {"source of 3 channels", 0, 10, 8, 3, kKXPixelU16},
        {"source narrower", 0, 9, 8, 4, kKXPixelU16},
        {"guide lower", 1, 10, 7, 1, kKXPixelFloat},
        {"8-bit labels", 2, 10, 8, 1, kKXPixelU8},
        {"marker of 2 channels", 3, 10, 8, 2, kKXPixelFloat},
        {"seed wider", 4, 11, 8, 1, kKXPixelFloat},
    };
    for (const Case& c : cases) {
        ImagePtr src = MakeImage(10, 8, 4, kKXPixelU16, [](int x, int y, int) { return (float)(x * 300 + y); });
        Fill f(std::move(src), FloatImage(10, 8, [](int x, int) { return x < 5 ? 0.0f : 1.0f; }),
               [](int x, int y) { return x == 3 && y == 3 ? 255.0f : 0.0f; });
        ImagePtr* slots[5] = {&f.source, &f.guide, &f.labels, &f.marker, &f.seed};
        slots[c.which]->reset(new KXImage(c.w, c.h, c.ch, c.type, 0));
        FillNoise(**slots[c.which], 3);
        std::vector<std::vector<uint8_t>> before;
        for (KXImage* img :
             {f.image.get(), f.source.get(), f.guide.get(), f.labels.get(), f.marker.get(), f.seed.get()})
            before.push_back(ImageBytes(*img));
        f.Run(100);
        int i = 0;
        for (KXImage* img :
             {f.image.get(), f.source.get(), f.guide.get(), f.labels.get(), f.marker.get(), f.seed.get()})
            EXPECT_EQ(ImageBytes(*img), before[i++]) << c.what;
    }
    // One image in two roles.
    ImagePtr src = MakeImage(10, 8, 4, kKXPixelU16, [](int x, int, int) { return (float)x; });
    Fill f(std::move(src), FloatImage(10, 8, [](int x, int) { return x < 5 ? 0.0f : 1.0f; }),
           [](int, int) { return 0.0f; });
    const std::vector<uint8_t> before = ImageBytes(*f.image);
    KXRelaxationFill(f.image.get(), f.source.get(), f.guide.get(), f.labels.get(), f.labels.get(), f.seed.get(), 100);
    EXPECT_EQ(ImageBytes(*f.image), before);
}

TEST(RelaxationFill, NarrowImagesAreOnlyCopied)
{
    for (auto size : {std::pair<int, int>{2, 6}, {6, 2}}) {
        ImagePtr src = MakeImage(size.first, size.second, 4, kKXPixelU8,
                                 [](int x, int y, int c) { return (float)(x + y * 7 + c); });
        Fill f(std::move(src), FloatImage(size.first, size.second, [](int x, int) { return 0.3f * (float)x; }),
               [](int, int) { return 255.0f; });
        f.Run(100);
        EXPECT_EQ(ImageBytes(*f.image), ImageBytes(*f.source));
    }
}

TEST(RelaxationFill, RunsKeepTheirOwnState)
{
    // Two runs at the same time, with different budgets, give what each gives alone.
    auto make = [] {
        ImagePtr src = MakeImage(40, 30, 4, kKXPixelFloat,
                                 [](int x, int y, int c) { return (float)((x * 7 + y * 3 + c) % 11) / 10.0f; });
        return Fill(std::move(src),
                    FloatImage(40, 30, [](int x, int y) { return (float)((x / 6 + y / 5) % 4) / 3.0f; }),
                    [](int x, int y) { return (x - 20) * (x - 20) + (y - 15) * (y - 15) < 40 ? 255.0f : 0.0f; });
    };
    ScopedCPUs cpus(1);
    Fill a = make(), b = make(), aAlone = make(), bAlone = make();
    const int sweepsA = aAlone.Run(3), sweepsB = bAlone.Run(1000);
    int gotA = 0, gotB = 0;
    std::thread ta([&] { gotA = a.Run(3); });
    std::thread tb([&] { gotB = b.Run(1000); });
    ta.join();
    tb.join();
    EXPECT_EQ(gotA, sweepsA);
    EXPECT_EQ(gotB, sweepsB);
    EXPECT_EQ(ImageBytes(*a.image), ImageBytes(*aAlone.image));
    EXPECT_EQ(ImageBytes(*b.image), ImageBytes(*bAlone.image));
    EXPECT_NE(ImageBytes(*a.image), ImageBytes(*b.image));
}

TEST(RelaxationFill, CountPendingMarkers)
{
    ImagePtr marker = FloatImage(6, 5, [](int x, int y) {
        return x == 0 || y == 0 ? 500.0f : x == 2 ? 128.0f : 127.0f;
    });
    KXRelaxationRun run;
    run.passLimit = 2;
    EXPECT_EQ(CountPendingMarkers(&run, marker.get()), 3);  // interior column 2, rows 1 to 3
    EXPECT_EQ(CountPendingMarkers(&run, marker.get()), 3);
    EXPECT_EQ(CountPendingMarkers(&run, marker.get()), 100000000);
    EXPECT_EQ(run.passCounter, 3);
}

TEST(RelaxationFill, BandsDoNotChangeTheResult)
{
    ExpectSameWith1And8CPUs([] {
        ImagePtr src(new KXImage(140, 130, 4, kKXPixelU16, 0));
        FillNoise(*src, 21);
        Fill f(std::move(src), FloatImage(140, 130, [](int x, int y) { return (float)((x / 9 + y / 7) % 5) / 4.0f; }),
               [](int x, int y) { return (x * 13 + y * 7) % 17 == 0 ? 255.0f : 0.0f; });
        f.Run(40);
        return ImageBytes(*f.image);
    });
}

TEST(RelaxationFill, AllocationFailureFreesEverything)
{
    Fill f = StripeFixture(kKXPixelU16, 4);
    const int runs = ForEachAllocationFailure([&] {
        KXRelaxationFill(f.image.get(), f.source.get(), f.guide.get(), f.labels.get(), f.marker.get(), f.seed.get(),
                         50);
    });
    EXPECT_GT(runs, 1);
}

}  // namespace relaxation_fill_test
