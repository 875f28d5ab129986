/*
 * Checks KXAddImageShade, which scales src by ambient and diffuse light, adds specular light and
 * puts the sum on top of what dst already holds. A test starts from NoLight, switches on the terms
 * it needs and sends them through a ShadeScene, which owns the images, to the form with or without
 * matte and reference. Directions say where the light travels, so z = -1 shines on normals that
 * face the viewer. Since shading changes dst, each run to be compared needs a fresh scene. The
 * later tests cover refused arguments, aborts and independence from the number of CPUs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "imagelib/shading/kxshading.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace imageshade_test
{

using V = std::vector<float>;

namespace {

using NormalFn = std::function<V(int x, int y)>;

// Parameters with no light at all and one sample per axis.
KXShadeParameters NoLight()
{
    KXShadeParameters p{};
    p.extraFactor = 1.0f;
    p.specularExponent = 1.0f;
    p.samplesPerAxis = 1;
    return p;
}

void SetNormals(KXImage& normals, const NormalFn& n)
{
    // n runs once per component and builds the whole vector each time, of which element c is kept.
    // It must return at least three elements, because the index is not checked.
    FillImage(normals, [&](int x, int y, int c) { return n(x, y)[c]; });
}

// dst and src RGBA of one type, normals facing the viewer unless set otherwise.
struct ShadeScene {
    // src has the other row-order flag than dst and normals, so a shade that paired rows by their
    // place in memory would read the wrong source row.
    ShadeScene(int w, int h, int type, const V& dstPixel, const V& srcPixel)
        : dst(w, h, 4, type, 0), src(w, h, 4, type, 1), normals(w, h, 3, kKXPixelFloat, 0)
    {
        FillPixels(dst, dstPixel);
        FillPixels(src, srcPixel);
        SetNormals(normals, [](int, int) { return V{0, 0, 1}; });
    }
    // Calls the form without matte and reference, which has no parameter for p.extraFactor; a
    // value set there has no effect here.
    void Shade(const KXShadeParameters& p, QNIdleAndProgressClass* progress = nullptr)
    {
        KXAddImageShade(&dst, &src, &normals, p.ambientR, p.ambientG, p.ambientB, p.diffuseDirX, p.diffuseDirY,
                        p.diffuseDirZ, p.diffuseR, p.diffuseG, p.diffuseB, p.specularDirX, p.specularDirY,
                        p.specularDirZ, p.specularR, p.specularG, p.specularB, p.specularExponent, p.samplesPerAxis,
                        progress);
    }
    void ShadeMasked(const KXShadeParameters& p, const KXImage* matte, const KXImage* reference)
    {
        KXAddImageShade(&dst, &src, &normals, matte, reference, p.extraFactor, p.ambientR, p.ambientG, p.ambientB,
                        p.diffuseDirX, p.diffuseDirY, p.diffuseDirZ, p.diffuseR, p.diffuseG, p.diffuseB,
                        p.specularDirX, p.specularDirY, p.specularDirZ, p.specularR, p.specularG, p.specularB,
                        p.specularExponent, p.samplesPerAxis, nullptr);
    }
    KXImage dst, src, normals;
};

// A progress chain whose root asks to stop.
struct AbortingProgress : QNIdleAndProgressClass {
    AbortingProgress() { SetInterrupted(true); }
};

}  // namespace

TEST(ImageShade, LightTermsOnNormalsFacingTheViewer)
{
    struct Case {
        const char* what;
        int type;
        std::function<void(KXShadeParameters&)> set;
        V expected;
        V normal = {0, 0, 1};
    };
    // The source alpha of 1 differs from the 255 in dst, so the expected alpha of 255 also shows
    // that alpha is neither added nor copied.
    const V dst{10, 20, 30, 255}, src{100, 40, 200, 1};
    const Case cases[] = {
        {"diffuse x src", kKXPixelU8,
         [](KXShadeParameters& p) {
             // Red is 10 + 0.5 x 100 = 60, green 20 + 0.25 x 40 = 30, blue 30 + 1 x 200 = 230.
             p.diffuseDirZ = -1;
             p.diffuseR = 0.5f, p.diffuseG = 0.25f, p.diffuseB = 1;
         },
         {60, 30, 230, 255}},
        {"ambient x src", kKXPixelU16,
         [](KXShadeParameters& p) { p.ambientR = 1, p.ambientG = 0.5f, p.ambientB = 0.1f; }, {110, 40, 50, 255}},
        {"full specular colour whatever the exponent", kKXPixelU8,
         [](KXShadeParameters& p) {
             // The half vector equals the normal, so the cosine is 1 and stays 1 under the
             // exponent. Specular colour is scaled by the type's full value and not by src: red is
             // 10 + 0.2 x 255 = 61, green 20 + 0.4 x 255 = 122.
             p.specularDirZ = -1;
             p.specularR = 0.2f, p.specularG = 0.4f, p.specularB = 0;
             p.specularExponent = 7;
         },
         {61, 122, 30, 255}},
        {"specular along the view direction has no half vector", kKXPixelU8,
         [](KXShadeParameters& p) {
             // The direction back to the light is (0, 0, -1) and the one to the viewer (0, 0, 1).
             // Their sum is zero and cannot be normalised, so the term must be dropped. With
             // exponent 0, a zero cosine raised to the power would give full light instead.
             p.specularDirZ = 1;
             p.specularR = p.specularG = p.specularB = 1;
             p.specularExponent = 0;
         },
         dst},
        {"light from behind", kKXPixelU8,
         [](KXShadeParameters& p) {
             // The cosine is -1 here. It must count as no light, or the term would subtract src
             // from dst.
             p.diffuseDirZ = 1;
             p.diffuseR = p.diffuseG = p.diffuseB = 1;
         },
         dst},
        {"specular light from behind", kKXPixelU8,
         [](KXShadeParameters& p) {
             p.specularDirX = 1;  // half vector (-1, 0, 1) / sqrt 2, normal (1, 0, 0)
             p.specularR = p.specularG = p.specularB = 1;
             // The cosine is -1 / sqrt 2. Exponent 0 turns it into 1, so the sign has to be tested
             // before the power is taken, or this surface would get full light.
             p.specularExponent = 0;
         },
         dst, {1, 0, 0}},
        {"8-bit clamps at 255", kKXPixelU8,
         [](KXShadeParameters& p) {
             p.diffuseDirZ = -1;
             p.diffuseR = p.diffuseG = p.diffuseB = 2;
         },
         {210, 100, 255, 255}},
        {"8-bit clamps at 0", kKXPixelU8, [](KXShadeParameters& p) { p.ambientR = p.ambientG = p.ambientB = -1; },
         {0, 0, 0, 255}},
    };
    // The normals are uniform, so all sub-samples agree and their average must equal the single
    // sample exactly.
    for (const Case& k : cases)
        for (int n : {1, 2, 4}) {
            ShadeScene s(5, 4, k.type, dst, src);
            SetNormals(s.normals, [&](int, int) { return k.normal; });
            KXShadeParameters p = NoLight();
            p.samplesPerAxis = n;
            k.set(p);
            s.Shade(p);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 5; ++x) EXPECT_EQ(Pixel(s.dst, x, y), k.expected) << k.what << " n " << n;
        }
    // Float results are limited below by the smallest normal float.
    ShadeScene f(3, 2, kKXPixelFloat, {0, 0.5f, 0, 1}, {1, 1, 1, 1});
    KXShadeParameters p = NoLight();
    // Red is 0 - 1 x 1 = -1 and is raised to the limit, blue is 0 + 1 = 1. Green has no light and
    // keeps 0.5.
    p.ambientR = -1;
    p.ambientB = 1;
    f.Shade(p);
    EXPECT_EQ(Pixel(f.dst, 2, 1), (V{1.17549435e-38f, 0.5f, 1, 1}));
}

TEST(ImageShade, AlphaOnlySelectsThePixels)
{
    // An alpha of 1 out of 255 is enough: the pixel gets the whole 100 per channel, not a share in
    // proportion to alpha.
    ShadeScene s(4, 3, kKXPixelU8, {10, 20, 30, 1}, {100, 100, 100, 255});
    SetPixel(s.dst, 2, 1, {10, 20, 30, 0});
    KXShadeParameters p = NoLight();
    p.ambientR = p.ambientG = p.ambientB = 1;
    s.Shade(p);
    EXPECT_EQ(Pixel(s.dst, 2, 1), (V{10, 20, 30, 0}));
    EXPECT_EQ(Pixel(s.dst, 1, 1), (V{110, 120, 130, 1}));
}

TEST(ImageShade, SubSamplesOfTheInterpolatedNormals)
{
    // Light straight onto the image: the shade is the z of the (renormalised) normal.
    KXShadeParameters p = NoLight();
    p.diffuseDirZ = -1;
    p.diffuseR = p.diffuseG = p.diffuseB = 1;
    // One sample per axis is the pixel's own normal.
    ShadeScene one(6, 3, kKXPixelU8, {0, 0, 0, 255}, {100, 100, 100, 255});
    // Both normals have unit length, so the shade is 1 or 0.8 and the source of 100 gives 100 or
    // 80. Neighbouring columns differ, so blending between pixels would show up.
    SetNormals(one.normals, [](int x, int) { return x % 2 ? V{0.6f, 0, 0.8f} : V{0, 0, 1}; });
    one.Shade(p);
    for (int x = 0; x < 6; ++x) EXPECT_EQ(GetComponent(one.dst, x, 1, 0), x % 2 ? 80 : 100) << x;
    // Two samples at x = 0 lie at 0 and 0.5: the first is clamped from -0.25 and the second follows it.
    ShadeScene two(4, 3, kKXPixelFloat, {0, 0, 0, 1}, {1, 1, 1, 1});
    // The clamped sample at 0 has z = 1 and the one at 0.5 has z = 0.7071, which average to
    // 0.8536. If the second sample stayed at 0.25, its z would be 0.9487 and the average 0.9743.
    SetNormals(two.normals, [](int x, int) { return x == 0 ? V{0, 0, 1} : V{1, 0, 0}; });
    p.samplesPerAxis = 2;
    two.Shade(p);
    const double atHalf = 0.5 / std::sqrt(0.5);  // z of the normalised (0.5, 0, 0.5)
    EXPECT_NEAR(GetComponent(two.dst, 0, 1, 0), (1.0 + atHalf) / 2, 1e-6);
    // samplesPerAxis outside 1..4 is brought into that range.
    for (auto [given, used] : {std::pair<int, int>{0, 1}, {-3, 1}, {9, 4}}) {
        // The normals set below tilt differently from pixel to pixel, so a wrong sample count
        // changes the averages, and 16-bit values up to 60000 make small differences visible.
        ShadeScene a(5, 4, kKXPixelU16, {0, 0, 0, 65535}, {60000, 30000, 1000, 65535}),
            b(5, 4, kKXPixelU16, {0, 0, 0, 65535}, {60000, 30000, 1000, 65535});
        SetNormals(a.normals, [](int x, int y) { return V{0.3f * x - 0.5f, 0.2f * y - 0.3f, 1}; });
        SetNormals(b.normals, [](int x, int y) { return V{0.3f * x - 0.5f, 0.2f * y - 0.3f, 1}; });
        p.samplesPerAxis = given;
        a.Shade(p);
        p.samplesPerAxis = used;
        b.Shade(p);
        EXPECT_EQ(ImageBytes(a.dst), ImageBytes(b.dst)) << given;
    }
}

TEST(ImageShade, MaskedPixelsBorrowTheShadeOfUsableNeighbours)
{
    // Channel 0 of the normals grows to the right, so the search runs along the row. The pixel
    // at the right edge has the matte set, with its two neighbours to the left: its forward
    // search leaves the image at once and the backward one finds (4, 2), 3 pixels back.
    const int w = 8, h = 5;
    auto normals = [](int x, int) { return V{0.1f * x, 0, 1}; };
    KXShadeParameters p = NoLight();
    p.diffuseDirX = -1;  // travelling left: the shade is the stored normal's x
    p.diffuseR = p.diffuseG = p.diffuseB = 1;
    KXImage matte(w, h, 1, kKXPixelU8, 0), reference(w, h, 4, kKXPixelFloat, 1);
    FillImage(matte, [](int x, int y, int) { return y == 2 && x >= 5 ? 255.0f : 0.0f; });
    // Alpha in reference decides whether a pixel may lend its shade: 1 admits the pixels outside
    // the matte as donors, and the zeros written further down leave none.
    FillPixels(reference, {0, 0, 0, 1});
    ShadeScene s(w, h, kKXPixelFloat, {0, 0, 0, 1}, {1, 1, 1, 1});
    SetNormals(s.normals, normals);
    s.ShadeMasked(p, &matte, &reference);
    // The donor at x = 4 gives 0.1 x 4 = 0.4; the pixel's own normal would give 0.7.
    EXPECT_EQ(GetComponent(s.dst, 7, 2, 0), 0.4f);
    // Without a usable donor the stored normal is used.
    FillPixels(reference, {0, 0, 0, 0});
    ShadeScene t(w, h, kKXPixelFloat, {0, 0, 0, 1}, {1, 1, 1, 1});
    SetNormals(t.normals, normals);
    t.ShadeMasked(p, &matte, &reference);
    EXPECT_EQ(GetComponent(t.dst, 7, 2, 0), 0.7f);
}

TEST(ImageShade, AnEmptyMatteGivesTheFirstForm)
{
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        ShadeScene a(9, 7, type, {0, 0, 0, 0}, {0, 0, 0, 0}), b(9, 7, type, {0, 0, 0, 0}, {0, 0, 0, 0});
        for (ShadeScene* s : {&a, &b}) {
            FillNoise(s->dst, 1);
            FillNoise(s->src, 2);
            SetNormals(s->normals, [](int x, int y) { return V{0.1f * x - 0.4f, 0.15f * y - 0.5f, 0.9f}; });
        }
        KXShadeParameters p = NoLight();
        p.ambientG = 0.2f;
        p.diffuseDirX = 0.3f, p.diffuseDirY = -0.4f, p.diffuseDirZ = -1;
        p.diffuseR = p.diffuseG = p.diffuseB = 0.6f;
        p.specularDirX = -0.2f, p.specularDirZ = -1;
        p.specularR = 0.3f, p.specularB = 0.5f;
        p.specularExponent = 12;
        p.samplesPerAxis = 3;
        a.Shade(p);
        KXImage matte(9, 7, 1, kKXPixelU8, 0), reference(9, 7, 4, type, 0);
        FillImage(matte, [](int, int, int) { return 0.0f; });
        FillNoise(reference, 5);
        // Set after the first form has run. With the matte 0 everywhere, neither this factor nor
        // the noise in reference may reach the result.
        p.extraFactor = 7;
        b.ShadeMasked(p, &matte, &reference);
        EXPECT_EQ(ImageBytes(a.dst), ImageBytes(b.dst)) << "type " << type;
    }
}

TEST(ImageShade, BadArgumentsPrintTheLineAndChangeNothing)
{
    const int w = 5, h = 4;
    KXImage dst(w, h, 4, kKXPixelU8, 0), src(w, h, 4, kKXPixelU8, 0), normals(w, h, 3, kKXPixelFloat, 0);
    KXImage narrowSrc(w - 1, h, 4, kKXPixelU8, 0), shortSrc(w, h - 1, 4, kKXPixelU8, 0),
        src16(w, h, 4, kKXPixelU16, 0), normals4(w, h, 4, kKXPixelFloat, 0), normals16(w, h, 3, kKXPixelU16, 0),
        dst3(w, h, 3, kKXPixelU8, 0);
    KXImage matte(w, h, 1, kKXPixelU8, 0), matte16(w, h, 1, kKXPixelU16, 0), reference(w, h, 4, kKXPixelU8, 0),
        reference16(w, h, 4, kKXPixelU16, 0), lowReference(w, h - 1, 4, kKXPixelU8, 0);
    KXImage thinDst(1, h, 4, kKXPixelU8, 0), thinSrc(1, h, 4, kKXPixelU8, 0), thinNormals(1, h, 3, kKXPixelFloat, 0);
    for (KXImage* img : {&dst, &src, &narrowSrc, &shortSrc, &dst3, &thinDst, &thinSrc}) FillNoise(*img, 1);
    struct Case {
        // Arguments in call order: dst, src, normals, matte, reference. Null in both m and r
        // selects the form without a matte.
        KXImage *d, *s, *n, *m, *r;
    };
    // Each entry breaks one rule: src size, src type, channels and type of the normals, channels
    // of dst, a width of 1, matte type, type and size of reference, and a reference without a
    // matte. dst3 serves as its own source so that the channel count alone is unfit.
    const Case cases[] = {
        {&dst, &narrowSrc, &normals, nullptr, nullptr}, {&dst, &shortSrc, &normals, nullptr, nullptr},
        {&dst, &src16, &normals, nullptr, nullptr},     {&dst, &src, &normals4, nullptr, nullptr},
        {&dst, &src, &normals16, nullptr, nullptr},     {&dst3, &dst3, &normals, nullptr, nullptr},
        {&thinDst, &thinSrc, &thinNormals, nullptr, nullptr},
        {&dst, &src, &normals, &matte16, &reference},   {&dst, &src, &normals, &matte, &reference16},
        {&dst, &src, &normals, &matte, &lowReference},  {&dst, &src, &normals, nullptr, &reference},
    };
    for (const Case& k : cases) {
        const auto before = ImageBytes(*k.d);
        StderrCapture err;
        // Testing both pointers sends the entry with a reference but no matte to the masked form,
        // which has to refuse it.
        if (k.m || k.r) {
            KXAddImageShade(k.d, k.s, k.n, k.m, k.r, 1, 1, 1, 1, 0, 0, -1, 1, 1, 1, 0, 0, -1, 1, 1, 1, 1, 1, nullptr);
        } else {
            KXAddImageShade(k.d, k.s, k.n, 1, 1, 1, 0, 0, -1, 1, 1, 1, 0, 0, -1, 1, 1, 1, 1, 1, nullptr);
        }
        EXPECT_EQ(err.Text(), "bad args for KXAddImageShade\n");
        EXPECT_EQ(ImageBytes(*k.d), before);
    }
    // A dst pixel type outside 0..2 passes the checks; every band raises 5 and nothing changes.
    ScopedCPUs cpus(4);
    KXImage s8(6, 128, 4, kKXPixelS8, 0), n8(6, 128, 3, kKXPixelFloat, 0);
    FillNoise(s8, 2);
    const auto before = ImageBytes(s8);
    // The error starts inside the bands and has to reach the caller as a KXErr; arriving at
    // ADD_FAILURE means that it was lost.
    try {
        KXAddImageShade(&s8, &s8, &n8, 1, 1, 1, 0, 0, -1, 1, 1, 1, 0, 0, -1, 1, 1, 1, 1, 1, nullptr);
        ADD_FAILURE() << "no error";
    } catch (KXErr e) {
        EXPECT_EQ(e, kKXErrInput);
    }
    EXPECT_EQ(ImageBytes(s8), before);
}

TEST(ImageShade, AnAbortStopsEveryBand)
{
    for (int cpus : {1, 4}) {
        ScopedCPUs scoped(cpus);
        ShadeScene s(6, 128, kKXPixelU8, {10, 10, 10, 255}, {100, 100, 100, 255});
        KXShadeParameters p = NoLight();
        p.ambientR = 1;
        const auto before = ImageBytes(s.dst);
        AbortingProgress progress;
        try {
            s.Shade(p, &progress);
            ADD_FAILURE() << "no abort";
        } catch (KXErr e) {
            EXPECT_EQ(e, kKXErrAborted);
        }
        // The band on the calling thread stops before its first row.
        EXPECT_EQ(Pixel(s.dst, 0, 0), (V{10, 10, 10, 255}));
        // With one CPU nothing at all may change. With four, the test makes no claim about the
        // rows of the other bands.
        if (cpus == 1) {
            EXPECT_EQ(ImageBytes(s.dst), before);
        }
    }
}

TEST(ImageShade, BandsDoNotChangeTheResultAndNothingIsKept)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        ExpectSameWith1And8CPUs([type] {
            // Everything is built inside the lambda because it runs for both CPU counts and
            // shading changes dst. The 131 rows do not divide evenly by 8.
            ShadeScene s(13, 131, type, {0, 0, 0, 0}, {0, 0, 0, 0});
            FillNoise(s.dst, 1);
            FillNoise(s.src, 2);
            SetNormals(s.normals, [](int x, int y) { return V{std::sin(0.3f * x), std::cos(0.2f * y), 0.7f}; });
            KXImage matte(13, 131, 1, kKXPixelU8, 1), reference(13, 131, 4, type, 0);
            FillImage(matte, [](int x, int y, int) { return (x * 3 + y) % 7 == 0 ? 200.0f : 0.0f; });
            FillNoise(reference, 3);
            KXShadeParameters p = NoLight();
            p.ambientR = 0.1f;
            p.diffuseDirX = 0.5f, p.diffuseDirZ = -1;
            p.diffuseR = p.diffuseG = p.diffuseB = 0.8f;
            p.specularDirY = 0.3f, p.specularDirZ = -1;
            p.specularG = 0.5f;
            p.specularExponent = 8;
            p.samplesPerAxis = 4;
            // Created after the images, so it counts what is allocated from here on; zero
            // outstanding after the shade means that its memory was freed before it returned.
            CountingMemHooks hooks;
            s.ShadeMasked(p, &matte, &reference);
            EXPECT_EQ(hooks.Outstanding(), 0);
            return ImageBytes(s.dst);
        });
}

}  // namespace imageshade_test
