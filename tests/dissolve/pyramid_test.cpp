// Laplacian, Gaussian and step pyramids, the pyramid blend and the float-image operations.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "imagelib/dissolve/kxpyramid.h"
#include "tests/dissolve/flowframes.h"
#include "tests/support/memhooks.h"

namespace pyramid_test
{

namespace {

// Expected on stderr to the letter; the refusals of the Laplacian pyramid, the Gaussian pyramid
// and the blend share this text.
const char kRefused[] = "can't make laplacian pyramid\n";

std::vector<std::pair<int, int>> LevelSizes(KXImage** levels, int count)
{
    std::vector<std::pair<int, int>> s;
    for (int i = 0; i < count; ++i) s.push_back({levels[i]->width, levels[i]->height});
    return s;
}

ImagePtr Plane(int w, int h, const std::function<float(int, int)>& f)
{
    ImagePtr p(new KXImage(w, h, 1, kKXPixelFloat, 0));
    FillImage(*p, [&](int x, int y, int) { return f(x, y); });
    return p;
}

}  // namespace

TEST(Pyramid, LevelSizes)
{
    // The expected sizes halve as long as the shorter side is at least 20: 40 x 30 still gives 20
    // x 15, whose side of 15 ends the chain, and 19 x 19 is left with its single level.
    LaplacePyramid l(640, 480);
    EXPECT_EQ(LevelSizes(l.levels, l.count),
              (std::vector<std::pair<int, int>>{{640, 480}, {320, 240}, {160, 120}, {80, 60}, {40, 30}, {20, 15}}));
    GaussPyramid g(20, 20);
    EXPECT_EQ(LevelSizes(g.levels, g.count), (std::vector<std::pair<int, int>>{{20, 20}, {10, 10}}));
    LaplacePyramid one(19, 19);
    EXPECT_EQ(one.count, 1);
    for (auto [len, widths] : std::vector<std::pair<int, std::vector<int>>>{
             {480, {480, 240, 120, 60, 30, 15}}, {19, {19}}, {20, {20, 10}}}) {
        // The one-dimensional profile follows the same chain for its length, so a profile as long
        // as an image's shorter side has as many levels as the image's pyramids, which the blend
        // asks for.
        GaussStepOneDPyramid s(len);
        std::vector<int> got;
        for (int i = 0; i < s.count; ++i) {
            got.push_back(s.levels[i]->width);
            EXPECT_EQ(s.levels[i]->height, 1);
        }
        EXPECT_EQ(got, widths) << len;
    }
}

TEST(Pyramid, BuildAndCollapseGiveTheChannelBack)
{
    // 8-bit exactly (every level count from one to several, both row orders), 16-bit within 1.
    for (auto [w, h, type, bottomUp] : std::vector<std::tuple<int, int, int, int>>{
             {19, 19, kKXPixelU8, 0}, {45, 23, kKXPixelU8, 1}, {97, 130, kKXPixelU8, 0}, {97, 130, kKXPixelU16, 1}}) {
        ImagePtr img = Pattern(w, h, 3, type, bottomUp);
        // The noise replaces the smooth pattern, so the round trip has to keep sharp detail too.
        FillNoise(*img, 11);
        LaplacePyramid p(w, h);
        KXImage out(w, h, 3, type, 1 - bottomUp);
        // A different constant in each channel: 0 and 14 must survive in channels 0 and 2, while
        // the 7 in channel 1 gives way to the image.
        FillImage(out, [](int, int, int c) { return 7.0f * c; });
        p.Build(img.get(), 1);
        p.Collapse(&out, 1);
        float worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                worst = std::max(worst, std::fabs(GetComponent(out, x, y, 1) - GetComponent(*img, x, y, 1)));
                EXPECT_EQ(GetComponent(out, x, y, 0), 0.0f);
                EXPECT_EQ(GetComponent(out, x, y, 2), 14.0f);
            }
        EXPECT_LE(worst, type == kKXPixelU8 ? 0.0f : 1.0f) << w << "x" << h;
    }
}

TEST(Pyramid, LastLaplaceLevelIsTheGaussianLevel)
{
    ImagePtr img = Pattern(90, 70, 4, kKXPixelU16);
    LaplacePyramid l(90, 70);
    GaussPyramid g(90, 70);
    l.Build(img.get(), 2);
    g.Build(img.get(), 2);
    ASSERT_EQ(l.count, 3);
    ASSERT_EQ(g.count, 3);
    // The last level has nothing coarser to be subtracted from it, so it holds the smoothed image
    // itself. The levels before it hold differences, which is why level 1 is not the same in the
    // two pyramids.
    EXPECT_EQ(ImageBytes(*l.levels[2]), ImageBytes(*g.levels[2]));
    // Level 0 is the chosen channel in its own scale, not divided by 65535.
    EXPECT_EQ(GetComponent(*g.levels[0], 5, 6, 0), GetComponent(*img, 5, 6, 2));
    EXPECT_NE(ImageBytes(*l.levels[1]), ImageBytes(*g.levels[1]));
}

TEST(Pyramid, RefusalsChangeNothing)
{
    ImagePtr img = Pattern(30, 30, 2, kKXPixelU8);
    LaplacePyramid l(30, 30);
    GaussPyramid g(30, 30);
    l.Build(img.get(), 0);
    g.Build(img.get(), 0);
    const auto levelsBefore = ImageBytes(*l.levels[0]);
    const auto gaussBefore = ImageBytes(*g.levels[0]);
    ImagePtr small = Pattern(29, 30, 2, kKXPixelU8);
    ImagePtr floats = Pattern(30, 30, 2, kKXPixelFloat);
    struct Case {
        const char* what;
        std::function<void()> op;
        // An empty string stands for a silent return, as for a float image in Collapse and in the
        // Gaussian Build; the Laplacian Build reports a float image like its other refusals.
        std::string message;
    };
    // Another phase than img, so a collapse that went ahead would alter the bytes.
    ImagePtr out = Pattern(30, 30, 2, kKXPixelU8, 0, 1.0f);
    const auto outBefore = ImageBytes(*out);
    ImagePtr smallOut = Pattern(29, 30, 2, kKXPixelU8);
    const std::vector<Case> cases = {
        {"build size", [&] { l.Build(small.get(), 0); }, kRefused},
        {"build channel", [&] { l.Build(img.get(), 2); }, kRefused},
        {"build negative channel", [&] { l.Build(img.get(), -1); }, kRefused},
        {"build float", [&] { l.Build(floats.get(), 0); }, kRefused},
        {"collapse float", [&] { l.Collapse(floats.get(), 0); }, ""},
        {"collapse size", [&] { l.Collapse(smallOut.get(), 0); }, kRefused},
        {"collapse channel", [&] { l.Collapse(out.get(), 5); }, kRefused},
        {"gauss size", [&] { g.Build(small.get(), 0); }, kRefused},
        {"gauss channel", [&] { g.Build(img.get(), 3); }, kRefused},
        {"gauss float", [&] { g.Build(floats.get(), 0); }, ""},
    };
    for (const Case& c : cases) {
        StderrCapture err;
        c.op();
        EXPECT_EQ(err.Text(), c.message) << c.what;
        EXPECT_EQ(ImageBytes(*l.levels[0]), levelsBefore) << c.what;
        EXPECT_EQ(ImageBytes(*g.levels[0]), gaussBefore) << c.what;
        EXPECT_EQ(ImageBytes(*out), outBefore) << c.what;
    }
}

TEST(Pyramid, UpsampleMapsCornersOntoCorners)
{
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        KXImage src(7, 5, 1, type, 1);
        // Values run from 1 to 3 * 6 + 40 * 4 + 1 = 179, which fits U8, so both types hold the
        // same ramp.
        FillImage(src, [](int x, int y, int) { return (float)(3 * x + 40 * y + 1); });
        ImagePtr dst = Plane(13, 9, [](int, int) { return -1.0f; });
        KXUpsampleBilinear(dst.get(), &src);
        // With corners on corners, one output pixel is (7 - 1) / (13 - 1) = 0.5 source pixels in x
        // and 4 / 8 = 0.5 in y. Output (1, 1) thus reads (0.5, 0.5): half of 3 and half of 40 on
        // top of 1, that is 22.5.
        for (auto [dx, dy, sx, sy] : std::vector<std::array<int, 4>>{{0, 0, 0, 0}, {12, 0, 6, 0}, {0, 8, 0, 4}, {12, 8, 6, 4}})
            EXPECT_NEAR(GetComponent(*dst, dx, dy, 0), GetComponent(src, sx, sy, 0), 1e-4) << dx << "," << dy;
        // A linear ramp stays linear: the midpoints fall halfway.
        EXPECT_NEAR(GetComponent(*dst, 1, 1, 0), 1.0f + 1.5f + 20.0f, 1e-4);
    }
    // One-pixel sides read the single column or row.
    ImagePtr col = Plane(1, 3, [](int, int y) { return 10.0f * y; });
    ImagePtr wide = Plane(4, 5, [](int, int) { return -1.0f; });
    KXUpsampleBilinear(wide.get(), col.get());
    // Three rows spread over five give a step of 0.5, and the rows of col are 10 apart, hence 5 *
    // y.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_FLOAT_EQ(GetComponent(*wide, x, y, 0), 5.0f * y);
    ImagePtr dot = Plane(1, 1, [](int, int) { return -1.0f; });
    ImagePtr grid = Plane(3, 3, [](int x, int y) { return 1.0f + x + 3.0f * y; });
    // A one-pixel output has no distance between corners to divide by; it takes the source's pixel
    // (0, 0), which is 1.
    KXUpsampleBilinear(dot.get(), grid.get());
    EXPECT_EQ(GetComponent(*dot, 0, 0, 0), 1.0f);
}

TEST(Pyramid, AddAndLerpFloatImages)
{
    ImagePtr a = Plane(5, 3, [](int x, int y) { return (float)(x + 10 * y); });
    ImagePtr b(new KXImage(5, 3, 1, kKXPixelFloat, 1));
    FillImage(*b, [](int x, int y, int) { return 0.25f * x - y; });
    ImagePtr out = Plane(5, 3, [](int, int) { return 0.0f; });
    // The weight belongs to the first source: out = b + t * (a - b). At (4, 2) a is 24 and b is
    // -1, so 0.75 gives 17.75.
    KXLerpFloatImages(out.get(), a.get(), b.get(), 0.75f);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const float av = (float)(x + 10 * y), bv = 0.25f * x - y;
            EXPECT_EQ(GetComponent(*out, x, y, 0), bv + 0.75f * (av - bv));
        }
    // The sum goes into the first argument, so the bytes for the mismatch check below are taken
    // after this call.
    KXAddFloatImage(a.get(), b.get());
    EXPECT_EQ(GetComponent(*a, 4, 2, 0), 24.0f + 1.0f - 2.0f);
    // Mismatched sizes change nothing.
    ImagePtr other = Plane(4, 3, [](int, int) { return 1.0f; });
    const auto before = ImageBytes(*a);
    KXAddFloatImage(a.get(), other.get());
    KXLerpFloatImages(a.get(), other.get(), b.get(), 0.5f);
    EXPECT_EQ(ImageBytes(*a), before);
}

TEST(Pyramid, StepProfilesRunFromZeroToOne)
{
    GaussStepOneDPyramid s(480);
    float prevWidth = 0;
    for (int k = 0; k < s.count; ++k) {
        EXPECT_EQ(s.Lookup(k, 0.0f), 0.0f) << k;
        EXPECT_EQ(s.Lookup(k, 1.0f), 1.0f) << k;
        EXPECT_NEAR(s.Lookup(k, 0.5f), 0.5f, 0.05f) << k;
        // The stored samples must not fall anywhere; the search for lo and hi below relies on a
        // profile that rises throughout.
        const float* v = s.levels[k]->RowAs<const float>(0);
        for (int x = 1; x < s.levels[k]->width; ++x) EXPECT_LE(v[x - 1], v[x]) << k << " " << x;
        // The relative width of the transition from 0.1 to 0.9 grows level by level.
        float lo = 0, hi = 1;
        // lo ends as the last position still below 0.1 and hi as the lowest one still above 0.9.
        // Steps of 1/1024 add up exactly in float, so x does reach 1.
        for (float x = 0; x <= 1.0f; x += 1.0f / 1024) {
            if (s.Lookup(k, x) < 0.1f) lo = x;
            if (s.Lookup(k, 1.0f - x) > 0.9f) hi = 1.0f - x;
        }
        EXPECT_GT(hi - lo, prevWidth) << k;
        prevWidth = hi - lo;
    }
    // Outside [0, 1] the ends; not a number reads as 0.
    EXPECT_EQ(s.Lookup(2, -3.0f), 0.0f);
    EXPECT_EQ(s.Lookup(2, 7.0f), 1.0f);
    EXPECT_EQ(s.Lookup(2, std::nanf("")), 0.0f);
}

TEST(Pyramid, StepProfileWithoutSpanKeepsItsValues)
{
    // The message comes from the constructor, so the capture has to be in place first. In a
    // profile of one sample the first and last value are the same; stretching that span to 0..1
    // would divide by zero, hence the check for a finite lookup.
    StderrCapture err;
    GaussStepOneDPyramid s(1);
    EXPECT_EQ(err.Text(), "what?\n");
    EXPECT_TRUE(std::isfinite(s.Lookup(0, 0.5f)));
}

TEST(Pyramid, BlendEndsAndEqualPyramids)
{
    const int w = 83, h = 61;
    for (int type : {kKXPixelU8, kKXPixelU16}) {
        ImagePtr ia = Pattern(w, h, 2, type, 0, 0.0f), ib = Pattern(w, h, 2, type, 1, 2.0f);
        FillNoise(*ib, 5);
        LaplacePyramid a(w, h), b(w, h), a2(w, h);
        // The step profile is made for the shorter side, 61, which gives it as many levels as the
        // pyramids.
        GaussStepOneDPyramid s(std::min(w, h));
        ASSERT_EQ(s.count, a.count);
        a.Build(ia.get(), 1);
        b.Build(ib.get(), 1);
        a2.Build(ib.get(), 1);
        KXImage out(w, h, 2, type, 1);
        const float tol = type == kKXPixelU8 ? 0.0f : 1.0f;
        auto expectChannel = [&](const KXImage& want, const char* what, float t) {
            float worst = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    worst = std::max(worst, std::fabs(GetComponent(out, x, y, 1) - GetComponent(want, x, y, 1)));
            EXPECT_LE(worst, tol) << what << " t " << t << " type " << type;
        };
        // t is the share of A, so 1 has to give A's channel back and 0 has to give B's.
        KXBlendLaplacePyramids(&out, 1, &a, &b, &s, 1.0f);
        expectChannel(*ia, "A", 1.0f);
        KXBlendLaplacePyramids(&out, 1, &a, &b, &s, 0.0f);
        expectChannel(*ib, "B", 0.0f);
        for (float t : {0.2f, 0.5f, 0.9f}) {
            KXBlendLaplacePyramids(&out, 1, &a2, &b, &s, t);
            expectChannel(*ib, "same", t);
        }
        // The pyramids are read only: a second blend gives the same.
        KXBlendLaplacePyramids(&out, 1, &a, &b, &s, 0.4f);
        const auto first = ImageBytes(out);
        KXBlendLaplacePyramids(&out, 1, &a, &b, &s, 0.4f);
        EXPECT_EQ(ImageBytes(out), first);
    }
}

TEST(Pyramid, BlendRefusals)
{
    LaplacePyramid a(40, 30), b(40, 30), small(40, 29);
    ImagePtr img = Pattern(40, 30, 1, kKXPixelU8);
    a.Build(img.get(), 0);
    b.Build(img.get(), 0);
    // small has as many levels as a and differs just in size, whereas shortSteps has one level
    // against the pyramids' two, so the two cases fail for different reasons.
    GaussStepOneDPyramid s(30), shortSteps(19);
    ImagePtr out = Pattern(40, 30, 1, kKXPixelU8, 0, 1.0f);
    ImagePtr floats = Pattern(40, 30, 1, kKXPixelFloat);
    ImagePtr wrong = Pattern(41, 30, 1, kKXPixelU8);
    const auto before = ImageBytes(*out);
    const auto floatsBefore = ImageBytes(*floats);
    {
        StderrCapture err;
        KXBlendLaplacePyramids(floats.get(), 0, &a, &b, &s, 0.5f);
        EXPECT_EQ(err.Text(), "");
        EXPECT_EQ(ImageBytes(*floats), floatsBefore);
    }
    for (auto [what, op] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"out size", [&] { KXBlendLaplacePyramids(wrong.get(), 0, &a, &b, &s, 0.5f); }},
             {"channel", [&] { KXBlendLaplacePyramids(out.get(), 1, &a, &b, &s, 0.5f); }},
             {"B size", [&] { KXBlendLaplacePyramids(out.get(), 0, &a, &small, &s, 0.5f); }},
             {"step levels", [&] { KXBlendLaplacePyramids(out.get(), 0, &a, &b, &shortSteps, 0.5f); }}}) {
        StderrCapture err;
        op();
        EXPECT_EQ(err.Text(), kRefused) << what;
        EXPECT_EQ(ImageBytes(*out), before) << what;
    }
}

TEST(Pyramid, FailedAllocationsFreeEverything)
{
    ImagePtr img = Pattern(48, 40, 1, kKXPixelU8);
    ImagePtr out = Pattern(48, 40, 1, kKXPixelU16);
    // The pyramid lives inside the body, so a failure in its constructor, in Build or in Collapse
    // has to leave nothing behind.
    ForEachAllocationFailure([&] {
        LaplacePyramid a(48, 40);
        a.Build(img.get(), 0);
        a.Collapse(img.get(), 0);
    });
    ForEachAllocationFailure([&] {
        GaussPyramid g(48, 40);
        g.Build(img.get(), 0);
    });
    ForEachAllocationFailure([&] { GaussStepOneDPyramid s(40); });
    LaplacePyramid a(48, 40);
    a.Build(img.get(), 0);
    GaussStepOneDPyramid s(40);
    // a and s exist before this call, so the allocations made in the body are the blend's own.
    ForEachAllocationFailure([&] { KXBlendLaplacePyramids(out.get(), 0, &a, &a, &s, 0.3f); });
}

TEST(Pyramid, SameWith1And8CPUs)
{
    ImagePtr img = Pattern(150, 140, 1, kKXPixelU8);
    FillNoise(*img, 9);
    ExpectSameWith1And8CPUs([&] {
        LaplacePyramid a(150, 140);
        a.Build(img.get(), 0);
        KXImage out(150, 140, 1, kKXPixelU8, 0);
        GaussStepOneDPyramid s(140);
        KXBlendLaplacePyramids(&out, 0, &a, &a, &s, 0.3f);
        // Blending a pyramid with itself gives the image back, so the level bytes are compared as
        // well: they would show a difference between the builds that the blend might hide.
        auto bytes = ImageBytes(*a.levels[0]);
        auto o = ImageBytes(out);
        bytes.insert(bytes.end(), o.begin(), o.end());
        return bytes;
    });
}

}  // namespace pyramid_test
