#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imagelib/core/kximage.h"
#include "tests/smooth/smooth_fixtures.h"
#include "tests/support/fixtures.h"

namespace outlier_passes_test
{

namespace {

// The white point of a pixel type: colour fixtures are written as fractions of it.
float White(int type) { return type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f; }

// A flat image of value f (fraction of white) with one pixel c at (cx, cy); alpha, where there is
// one, a pattern of its own.
ImagePtr Spot(int w, int h, int ch, int type, float f, float c, int cx, int cy)
{
    const float W = White(type);
    return MakeImage(w, h, ch, type, [&](int x, int y, int k) {
        if (k == 3) return (float)((x * 7 + y * 3) % 5 + 1) / 6.0f * W;
        return (x == cx && y == cy ? c : f) * W;
    });
}

void RunPass(const PassCase& p, KXImage& img, float strength)
{
    KXImage scratch(img.width, img.height, img.channels, img.pixelType, 0);
    (img.*p.pass)(strength, &scratch);
}

const PassCase& Pass(const char* name)
{
    for (const PassCase& p : AllPasses())
        if (std::string(p.name) == name) return p;
    throw std::string(name);
}

}  // namespace

TEST(OutlierPasses, ConstantImageIsUnchangedForAnyStrength)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const PassCase& p : AllPasses()) {
        for (int type : TypesOf(p)) {
            for (float strength : {-2.0f, -0.1f, 0.0f, 0.3f, 1.0f, 5.0f, nan}) {
                const float W = White(type);
                ImagePtr img = MakeImage(7, 6, p.colour ? 4 : 1, type,
                                         [&](int, int, int c) { return (c == 3 ? 0.5f : 0.37f + 0.1f * c) * W; });
                const std::vector<uint8_t> before = ImageBytes(*img);
                RunPass(p, *img, strength);
                EXPECT_EQ(ImageBytes(*img), before) << p.name << " type " << type << " strength " << strength;
            }
        }
    }
}

TEST(OutlierPasses, LoneOutlierAtStrengthZero)
{
    // Run and quadrant rules, every form: c on a flat f becomes 0.2 c + 0.8 f; nothing else
    // changes, alpha included.
    for (const char* name : {"RunDespeckleFloat", "QuadrantDespeckleFloat", "RunDespeckleRGB", "QuadrantDespeckleRGB"}) {
        const PassCase& p = Pass(name);
        for (int type : TypesOf(p)) {
            ImagePtr img = Spot(6, 5, p.colour ? 4 : 1, type, 0.25f, 1.0f, 2, 2);
            ImagePtr before = Clone(*img);
            RunPass(p, *img, 0.0f);
            for (int y = 0; y < img->height; ++y)
                for (int x = 0; x < img->width; ++x)
                    for (int c = 0; c < img->channels; ++c) {
                        const bool spot = x == 2 && y == 2 && c < 3;
                        // From the stored values; integer results truncated.
                        double mean = 0.2 * GetComponent(*before, 2, 2, c) + 0.8 * GetComponent(*before, 0, 0, c);
                        if (type != kKXPixelFloat) mean = std::floor(mean);
                        const float want = spot ? (float)mean : GetComponent(*before, x, y, c);
                        EXPECT_FLOAT_EQ(GetComponent(*img, x, y, c), want) << name << " type " << type << " at " << x
                                                                           << "," << y << "," << c;
                    }
        }
    }
}

TEST(OutlierPasses, StepEdgeSurvivesRunAndQuadrantRules)
{
    for (const char* name : {"RunDespeckleFloat", "QuadrantDespeckleFloat", "RunDespeckleRGB", "QuadrantDespeckleRGB"}) {
        const PassCase& p = Pass(name);
        for (int type : TypesOf(p)) {
            for (bool vertical : {true, false}) {
                ImagePtr img = MakeImage(8, 8, p.colour ? 4 : 1, type, [&](int x, int y, int) {
                    return ((vertical ? x : y) < 4 ? 0.0f : 1.0f) * White(type);
                });
                const std::vector<uint8_t> before = ImageBytes(*img);
                RunPass(p, *img, 0.0f);
                EXPECT_EQ(ImageBytes(*img), before) << name << " type " << type;
            }
        }
    }
}

TEST(OutlierPasses, StrengthOneOnFloatData)
{
    // e = 1: no difference within 0..1 is above it, so the run rule changes nothing; the quadrant
    // rule still joins a difference of exactly 1.
    ImagePtr noise(new KXImage(9, 9, 1, kKXPixelFloat, 0));
    FillNoise(*noise, 3);
    const std::vector<uint8_t> before = ImageBytes(*noise);
    RunPass(Pass("RunDespeckleFloat"), *noise, 1.0f);
    EXPECT_EQ(ImageBytes(*noise), before);

    ImagePtr spot = Spot(5, 5, 1, kKXPixelFloat, 0.0f, 1.0f, 2, 2);
    RunPass(Pass("RunDespeckleFloat"), *spot, 1.0f);
    EXPECT_EQ(GetComponent(*spot, 2, 2, 0), 1.0f);
    RunPass(Pass("QuadrantDespeckleFloat"), *spot, 1.0f);
    EXPECT_FLOAT_EQ(GetComponent(*spot, 2, 2, 0), 0.2f);
}

TEST(OutlierPasses, ColourDistanceTests)
{
    // A grey shift of 0.25 at strength 0.25 on float colour data: the run rule's squared RGB
    // distance 3 x 0.25^2 is not above 3 e^2, the quadrant rule's transformed distance is.
    ImagePtr run = Spot(5, 5, 4, kKXPixelFloat, 0.5f, 0.75f, 2, 2);
    ImagePtr quad = Clone(*run);
    RunPass(Pass("RunDespeckleRGB"), *run, 0.25f);
    EXPECT_EQ(GetComponent(*run, 2, 2, 0), 0.75f);
    RunPass(Pass("QuadrantDespeckleRGB"), *quad, 0.25f);
    EXPECT_FLOAT_EQ(GetComponent(*quad, 2, 2, 0), 0.2f * 0.75f + 0.8f * 0.5f);
    // One channel more than the shift: the run rule joins too.
    ImagePtr run2 = Spot(5, 5, 4, kKXPixelFloat, 0.5f, 0.75f, 2, 2);
    SetComponentValue(*run2, 2, 2, 2, 0.76f);
    RunPass(Pass("RunDespeckleRGB"), *run2, 0.25f);
    EXPECT_FLOAT_EQ(GetComponent(*run2, 2, 2, 0), 0.2f * 0.75f + 0.8f * 0.5f);
}

TEST(OutlierPasses, IntegerResultsAreTruncated)
{
    // A 3x3 image: the centre 0 among ring values summing to 1009 gives (4 x 1009) / 40 = 100.9.
    for (int type : {kKXPixelU8, kKXPixelU16}) {
        ImagePtr img = MakeImage(3, 3, 4, type, [](int x, int y, int c) {
            if (c == 3) return 255.0f;
            if (x == 1 && y == 1) return 0.0f;
            return x == 0 && y == 0 ? 127.0f : 126.0f;
        });
        RunPass(Pass("RunDespeckleRGB"), *img, 0.0f);
        EXPECT_EQ(PixelOf(*img, 1, 1), (std::vector<float>{100, 100, 100, 255})) << "type " << type;
    }
}

TEST(OutlierPasses, NarrowImagesAndTheOuterRingKeepTheirValues)
{
    for (const PassCase& p : AllPasses()) {
        for (int type : TypesOf(p)) {
            for (auto size : {std::pair<int, int>{2, 9}, {9, 2}, {1, 1}}) {
                ImagePtr img(new KXImage(size.first, size.second, p.colour ? 4 : 1, type, 0));
                FillNoise(*img, 5);
                const std::vector<uint8_t> before = ImageBytes(*img);
                RunPass(p, *img, 0.0f);
                EXPECT_EQ(ImageBytes(*img), before) << p.name;
            }
            // Noise at strength 0 changes the interior; the ring and alpha stay.
            ImagePtr img(new KXImage(12, 10, p.colour ? 4 : 1, type, 1));
            FillNoise(*img, 6);
            ImagePtr before = Clone(*img);
            RunPass(p, *img, p.pass == &KXImage::QuadrantSmoothFloat ? 0.5f : 0.0f);
            bool changed = false;
            for (int y = 0; y < img->height; ++y)
                for (int x = 0; x < img->width; ++x)
                    for (int c = 0; c < img->channels; ++c) {
                        const float a = GetComponent(*img, x, y, c), b = GetComponent(*before, x, y, c);
                        if (x == 0 || y == 0 || x == img->width - 1 || y == img->height - 1 || c == 3)
                            EXPECT_EQ(a, b) << p.name << " at " << x << "," << y << "," << c;
                        else
                            changed |= a != b;
                    }
            EXPECT_TRUE(changed) << p.name;
        }
    }
}

TEST(OutlierPasses, QuadrantSmoothExamples)
{
    // Strength 0: only exactly equal edge neighbours join, so an isolated outlier keeps its value.
    ImagePtr spot = Spot(5, 5, 1, kKXPixelFloat, 0.25f, 1.0f, 2, 2);
    RunPass(Pass("QuadrantSmoothFloat"), *spot, 0.0f);
    EXPECT_EQ(GetComponent(*spot, 2, 2, 0), 1.0f);

    // Strength 1 on values in 0..1: every quadrant joins, each interior pixel becomes
    // (c + the four quadrant terms) / 5 of the unfiltered values.
    ImagePtr img(new KXImage(6, 5, 1, kKXPixelFloat, 0));
    FillNoise(*img, 7);
    ImagePtr src = Clone(*img);
    RunPass(Pass("QuadrantSmoothFloat"), *img, 1.0f);
    auto v = [&](int x, int y) { return (double)GetComponent(*src, x, y, 0); };
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 5; ++x) {
            const double n = v(x, y - 1), s = v(x, y + 1), w = v(x - 1, y), e = v(x + 1, y);
            const double sum = v(x, y) + 0.4 * (n + w + 0.5 * v(x - 1, y - 1)) + 0.4 * (n + e + 0.5 * v(x + 1, y - 1)) +
                               0.4 * (w + s + 0.5 * v(x - 1, y + 1)) + 0.4 * (e + s + 0.5 * v(x + 1, y + 1));
            EXPECT_EQ(GetComponent(*img, x, y, 0), (float)(sum / 5.0)) << x << "," << y;
        }
}

TEST(OutlierPasses, PairStepExamples)
{
    // Strength 1 on float data: the step is 0 and nothing moves (also beyond 1: no negative step).
    for (float strength : {1.0f, 1.5f}) {
        ImagePtr img(new KXImage(7, 6, 1, kKXPixelFloat, 0));
        FillNoise(*img, 8);
        const std::vector<uint8_t> before = ImageBytes(*img);
        RunPass(Pass("PairStepSmoothFloat"), *img, strength);
        EXPECT_EQ(ImageBytes(*img), before);
    }

    // Ring NW N NE / W c E / SW S SE; pairs NW+N, NE+E, SW+W, SE+S.
    auto window = [](std::vector<float> v) {
        return MakeImage(3, 3, 1, kKXPixelFloat, [v](int x, int y, int) { return v[y * 3 + x]; });
    };
    struct Case {
        std::vector<float> v;
        float strength;
        float want;
    } cases[] = {
        {{0.1f, 0.3f, 0.9f, 0.2f, 0.5f, 0.9f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.2f},      // NW+N nearest 2c: mean 0.2
        {{0.9f, 0.9f, 0.4f, 0.2f, 0.5f, 0.6f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.5f},      // NE+E = 2c
        {{0.1f, 0.3f, 0.9f, 0.2f, 0.5f, 0.9f, 0.0f, 0.0f, 0.0f}, 0.9f, 0.4f},      // step 0.1 limits the move
        {{0.5f, 0.25f, 0.0f, 0.625f, 0.5f, 0.0f, 0.625f, 0.0f, 0.0f}, 0.0f, 0.375f},  // tie: NW+N before SW+W
        {{0.0f, 0.0f, 0.0f, 0.8f, 0.5f, 0.0f, 0.8f, 0.0f, 0.0f}, 0.0f, 0.8f},      // SW+W
        {{0.0f, 0.0f, 0.0f, 0.8f, 0.5f, 0.0f, 0.8f, 0.0f, 0.0f}, 0.8f, 0.7f},      // up by the step 0.2
    };
    for (const Case& c : cases) {
        ImagePtr img = window(c.v);
        RunPass(Pass("PairStepSmoothFloat"), *img, c.strength);
        EXPECT_NEAR(GetComponent(*img, 1, 1, 0), c.want, 1e-6) << c.v[0] << " " << c.strength;
    }
}

TEST(OutlierPasses, WrongLayoutOrScratchChangesNothing)
{
    struct Case {
        const char* what;
        int ch, type;            // the image
        int sw, sh, sch, stype;  // the scratch
        bool colour;
    } cases[] = {
        {"3-channel image", 3, kKXPixelU8, 8, 8, 3, kKXPixelU8, true},
        {"1-channel image, colour pass", 1, kKXPixelFloat, 8, 8, 1, kKXPixelFloat, true},
        {"pixel type 3", 4, kKXPixelS8, 8, 8, 4, kKXPixelS8, true},
        {"scratch of another type", 4, kKXPixelU8, 8, 8, 4, kKXPixelU16, true},
        {"scratch of 3 channels", 4, kKXPixelU8, 8, 8, 3, kKXPixelU8, true},
        {"scratch narrower", 4, kKXPixelFloat, 7, 8, 4, kKXPixelFloat, true},
        {"8-bit image, float pass", 1, kKXPixelU8, 8, 8, 1, kKXPixelU8, false},
        {"4-channel float, float pass", 4, kKXPixelFloat, 8, 8, 4, kKXPixelFloat, false},
        {"scratch lower", 1, kKXPixelFloat, 8, 7, 1, kKXPixelFloat, false},
        {"scratch 8-bit", 1, kKXPixelFloat, 8, 8, 1, kKXPixelU8, false},
    };
    for (const PassCase& p : AllPasses()) {
        for (const Case& c : cases) {
            if (c.colour != p.colour) continue;
            KXImage img(8, 8, c.ch, c.type, 0), scratch(c.sw, c.sh, c.sch, c.stype, 0);
            FillNoise(img, 9);
            FillNoise(scratch, 10);
            const std::vector<uint8_t> before = ImageBytes(img), scratchBefore = ImageBytes(scratch);
            (img.*p.pass)(0.0f, &scratch);
            EXPECT_EQ(ImageBytes(img), before) << p.name << ": " << c.what;
            EXPECT_EQ(ImageBytes(scratch), scratchBefore) << p.name << ": " << c.what;
        }
        // No scratch, or the image as its own scratch.
        KXImage img(8, 8, p.colour ? 4 : 1, kKXPixelFloat, 0);
        FillNoise(img, 11);
        const std::vector<uint8_t> before = ImageBytes(img);
        (img.*p.pass)(0.0f, nullptr);
        (img.*p.pass)(0.0f, &img);
        EXPECT_EQ(ImageBytes(img), before) << p.name;
    }
}

TEST(OutlierPasses, RowOrderOfImageAndScratchDoesNotMatter)
{
    for (const PassCase& p : AllPasses()) {
        for (int type : TypesOf(p)) {
            PaddedImage bottomUp(11, 9, p.colour ? 4 : 1, type, 1, 12);
            FillNoise(*bottomUp.image, 12);
            ImagePtr topDown = MakeImage(11, 9, p.colour ? 4 : 1, type,
                                         [&](int x, int y, int c) { return GetComponent(*bottomUp.image, x, y, c); });
            KXImage scratchTop(11, 9, p.colour ? 4 : 1, type, 0), scratchBottom(11, 9, p.colour ? 4 : 1, type, 1);
            (bottomUp.image->*p.pass)(0.05f, &scratchTop);
            (topDown.get()->*p.pass)(0.05f, &scratchBottom);
            EXPECT_EQ(ImageBytes(*bottomUp.image), ImageBytes(*topDown)) << p.name;
            EXPECT_TRUE(bottomUp.PaddingIntact()) << p.name;
        }
    }
}

TEST(OutlierPasses, BandsDoNotChangeTheResult)
{
    for (const PassCase& p : AllPasses()) {
        if (!p.parallel) continue;
        for (int type : TypesOf(p)) {
            ExpectSameWith1And8CPUs([&] {
                KXImage img(256, 256, p.colour ? 4 : 1, type, 0), scratch(256, 256, p.colour ? 4 : 1, type, 0);
                FillNoise(img, 13);
                (img.*p.pass)(0.1f, &scratch);
                return ImageBytes(img);
            });
        }
    }
}

}  // namespace outlier_passes_test
