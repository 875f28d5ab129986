/*
 * Fixes the results of mixing two images under a one-channel matte, in a plain form, a form
 * limited to the normal floats and a layer-order form, and of scaling a float image by a matte.
 * The value tests of the mixes call Mix objects, which run one of the three forms on a single
 * pixel and return it. The mismatch tests put noise into the output first, so that a cleared
 * result and an untouched one can be told apart.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "imagelib/dissolve/kxdissolve.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/bandfailure.h"
#include "tests/support/fixtures.h"

namespace mattemix_test
{

using V = std::vector<float>;

namespace {

// The value that counts as 1 for a type, used for pixels and mattes alike. Types other than U8 and
// U16 get 1, so it fits float.
float Full(int type) { return type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f; }

// One of the three mixes as a callable value, so that a test can loop over them with the same
// arguments. The masks reach the layer-order mix alone; for the other two kinds they are built and
// left aside.
struct Mix {
    enum Kind { kPlain, kClamped, kLayerOrder } kind;
    // 1 x 1 images: out := mix of a and b (of `type`) under a matte of `matteType` holding m;
    // the layer-order mix takes the masks ma and mb.
    V operator()(int type, const V& a, const V& b, int matteType, float m, float ma = 255, float mb = 255) const
    {
        const int n = (int)a.size();
        KXImage out(1, 1, n, type, 0), ia(1, 1, n, type, 1), ib(1, 1, n, type, 0);
        KXImage matte(1, 1, 1, matteType, 1), maskA(1, 1, 1, kKXPixelU8, 0), maskB(1, 1, 1, kKXPixelU8, 1);
        SetPixel(ia, 0, 0, a);
        SetPixel(ib, 0, 0, b);
        SetPixel(matte, 0, 0, {m});
        SetPixel(maskA, 0, 0, {ma});
        SetPixel(maskB, 0, 0, {mb});
        FillPixels(out, V(n, 3.0f));
        if (kind == kPlain) out.MixByMatte(&ia, &ib, &matte);
        if (kind == kClamped) KXMixByMatteClamped(&out, &ia, &ib, &matte);
        if (kind == kLayerOrder) out.MixLayerOrderByMatte(&ia, &ib, &matte, &maskA, &maskB);
        return Pixel(out, 0, 0);
    }
};

const Mix kPlain{Mix::kPlain}, kClamped{Mix::kClamped}, kLayerOrder{Mix::kLayerOrder};

}  // namespace

TEST(MixByMatte, EndsGiveTheImagesAndTheMiddleRounds)
{
    for (const Mix& mix : {kPlain, kClamped})
        for (int type : {kKXPixelU8, kKXPixelU16})
            for (int matteType : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
                for (int n : {1, 3, 4, 5}) {
                    const float f = Full(type);
                    V a, b;
                    // For U8 and five channels a is (0, 255, 0, 255, 0) and b is (255, 0, 253, 0,
                    // 251), so neighbouring channels move in opposite directions and a mix-up of
                    // channels shows.
                    for (int c = 0; c < n; ++c) {
                        a.push_back(c % 2 ? f : 0.0f);
                        b.push_back(c % 2 ? 0.0f : f - c);
                    }
                    EXPECT_EQ(mix(type, a, b, matteType, 0), a) << type << "/" << matteType << " x" << n;
                    EXPECT_EQ(mix(type, a, b, matteType, Full(matteType)), b) << type << "/" << matteType << " x" << n;
                    EXPECT_EQ(mix(type, a, a, matteType, 0.37f * Full(matteType)), a) << type << "/" << matteType;
                }
    // An 8-bit matte of 128 mixes 0 and 255 to 128.
    EXPECT_EQ(kPlain(kKXPixelU8, {0, 255, 0}, {255, 0, 255}, kKXPixelU8, 128), (V{128, 127, 128}));
    // 65535 * 128 / 255 is exactly 32896, and 1000 + 2000 * 128 / 255 is about 2003.9, stored as
    // 2004.
    EXPECT_EQ(kPlain(kKXPixelU16, {0, 1000}, {65535, 3000}, kKXPixelU8, 128), (V{32896, 2004}));
    EXPECT_EQ(kPlain(kKXPixelFloat, {0.5f, 2}, {1, 4}, kKXPixelFloat, 0.25f), (V{0.625f, 2.5f}));
}

TEST(MixByMatte, ResultsOutsideTheRangeAreClamped)
{
    // Float mattes outside 0..1 at every channel count; integers clamp, float is stored as
    // computed by the plain mix and limited to the normal floats by the clamped one.
    for (int n : {1, 3, 4}) {
        // 100 + 2 * (200 - 100) is 300 and is held at 255; with a matte of -1 the sum is exactly
        // 0.
        EXPECT_EQ(kPlain(kKXPixelU8, V(n, 100), V(n, 200), kKXPixelFloat, 2.0f), V(n, 255)) << n;
        EXPECT_EQ(kPlain(kKXPixelU16, V(n, 100), V(n, 200), kKXPixelFloat, -1.0f), V(n, 0)) << n;
        EXPECT_EQ(kClamped(kKXPixelU8, V(n, 100), V(n, 200), kKXPixelFloat, -1.0f), V(n, 0)) << n;
    }
    EXPECT_EQ(kPlain(kKXPixelFloat, {0, 1}, {0, 2}, kKXPixelFloat, -1.0f), (V{0, 0}));
    // Zero is below FLT_MIN, the smallest positive normal float, so the clamped mix turns it into
    // FLT_MIN where the plain one keeps 0. The third channel is 0.5 - (0.25 - 0.5) = 0.75.
    EXPECT_EQ(kClamped(kKXPixelFloat, {0, 1, 0.5f}, {0, 2, 0.25f}, kKXPixelFloat, -1.0f), (V{FLT_MIN, FLT_MIN, 0.75f}));
    // 3e38 + 2 * 0.4e38 is 3.8e38, beyond the largest float, and is held at FLT_MAX instead of
    // becoming infinity.
    EXPECT_EQ(kClamped(kKXPixelFloat, {3e38f}, {3.4e38f}, kKXPixelFloat, 2.0f), (V{FLT_MAX}));
}

TEST(MixByMatte, MismatchesClearTheOutput)
{
    KXImage out(4, 3, 3, kKXPixelU8, 0), a(4, 3, 3, kKXPixelU8, 0), small(3, 3, 3, kKXPixelU8, 0);
    KXImage a16(4, 3, 3, kKXPixelU16, 0), aS16(4, 3, 3, kKXPixelS16, 0), out16(4, 3, 3, kKXPixelU16, 0);
    KXImage m(4, 3, 1, kKXPixelU8, 0), m3(4, 3, 3, kKXPixelU8, 0), mLow(4, 2, 1, kKXPixelU8, 0);
    for (KXImage* img : {&a, &small, &a16, &aS16, &m, &m3, &mLow}) FillNoise(*img, 5);
    const std::vector<uint8_t> zero(4 * 3 * 3, 0);
    // Puts noise into out, runs the call and tells whether the whole output is zero. The noise has
    // to be renewed each time, or the zeros of the call before would pass as a clear.
    auto cleared = [&](auto op) {
        FillNoise(out, 1);
        op();
        return ImageBytes(out) == zero;
    };
    EXPECT_TRUE(cleared([&] { out.MixByMatte(&a, &a, &m3); }));
    EXPECT_TRUE(cleared([&] { out.MixByMatte(&small, &a, &m); }));
    EXPECT_TRUE(cleared([&] { out.MixByMatte(&a, &a16, &m); }));
    EXPECT_TRUE(cleared([&] { out.MixByMatte(&a, &a, &mLow); }));
    EXPECT_TRUE(cleared([&] { out.MixByMatte(&a, nullptr, &m); }));
    EXPECT_TRUE(cleared([&] { KXMixByMatteClamped(&out, &a, &a, &m3); }));
    EXPECT_TRUE(cleared([&] { KXMixByMatteClamped(&out, &a, &a, &mLow); }));  // the matte is never read past
    EXPECT_TRUE(cleared([&] { KXMixByMatteClamped(&out, &a16, &a, &m); }));
    // The counterpart: with fitting arguments the same noise image does not give zeros, so the
    // zeros above come from the refusal and not from the mix.
    EXPECT_FALSE(cleared([&] { KXMixByMatteClamped(&out, &a, &a, &m); }));
    // The clamped mix reads A and B as the output's type: only the component size must agree.
    FillNoise(aS16, 5);
    // Both inputs are the same image, so the mix returns it at any weight and the bytes can be
    // compared although S16 data is read as U16.
    KXMixByMatteClamped(&out16, &aS16, &aS16, &m);
    EXPECT_EQ(ImageBytes(out16), ImageBytes(aS16));
    // Pixel types outside 0..2 pass the check and write nothing.
    KXImage s(4, 3, 3, kKXPixelS16, 0), mS(4, 3, 1, kKXPixelS8, 0);
    FillNoise(s, 2);
    const auto before = ImageBytes(s);
    s.MixByMatte(&aS16, &aS16, &m);
    EXPECT_EQ(ImageBytes(s), before);
    FillNoise(out, 1);
    const auto outBefore = ImageBytes(out);
    out.MixByMatte(&a, &a, &mS);
    EXPECT_EQ(ImageBytes(out), outBefore);
}

TEST(MultiplyByMatte, ScalesEveryChannelOfAFloatImage)
{
    // The image is bottom-up and the matte top-down, so rows must be paired by y and not by their
    // place in memory.
    KXImage img(3, 2, 4, kKXPixelFloat, 1), m(3, 2, 1, kKXPixelFloat, 0);
    FillImage(img, [](int x, int y, int c) { return 0.5f + x + 2 * y + c; });
    FillImage(m, [](int x, int y, int) { return 0.25f * (x + y); });
    img.MultiplyByMatte(&m);
    // The factors are small multiples of 1/2 and 1/4, so the products are exact floats and can be
    // compared for equality: at (2, 1), channel 3, the value is 7.5 * 0.75 = 5.625.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(GetComponent(img, x, y, c), (0.5f + x + 2 * y + c) * 0.25f * (x + y));
    KXImage byte(3, 2, 4, kKXPixelU8, 0), m8(3, 2, 1, kKXPixelU8, 0), wide(4, 2, 1, kKXPixelFloat, 0);
    FillNoise(byte, 1);
    byte.MultiplyByMatte(&m);
    EXPECT_EQ(ImageBytes(byte), std::vector<uint8_t>(3 * 2 * 4, 0));
    for (const KXImage* bad : {&m8, &wide}) {
        FillNoise(img, 1);
        img.MultiplyByMatte(bad);
        EXPECT_EQ(Pixel(img, 2, 1), (V{0, 0, 0, 0}));
    }
}

TEST(MixLayerOrderByMatte, FourChannelsMixTheTwoStackingOrders)
{
    for (int matteType : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        const float f = Full(matteType);
        const V a{200, 100, 0, 255}, b{0, 50, 100, 255};
        EXPECT_EQ(kLayerOrder(kKXPixelU8, a, b, matteType, 0), a);
        EXPECT_EQ(kLayerOrder(kKXPixelU8, a, b, matteType, f), b);
        // Transparent A with colour 0: both orders are B, whatever the matte.
        EXPECT_EQ(kLayerOrder(kKXPixelU16, {0, 0, 0, 0}, {7, 8, 9, 300}, matteType, 0.3f * f), (V{7, 8, 9, 300}));
    }
    EXPECT_EQ(kLayerOrder(kKXPixelFloat, {0.5f, 0, 1, 1}, {0, 0.5f, 0, 1}, kKXPixelFloat, 0.5f),
              (V{0.25f, 0.25f, 0.5f, 1}));
    // Partial alphas: the target is the larger composite alpha, which both orders share here.
    const V got = kLayerOrder(kKXPixelFloat, {0.5f, 0, 0, 0.5f}, {0, 0.5f, 0, 0.5f}, kKXPixelFloat, 0.5f);
    // a over b is (0.5, 0.25, 0, 0.75) and b over a is (0.25, 0.5, 0, 0.75). Their mean already
    // has alpha 0.75, so no rescaling shows; KXMatteDissolve takes the same pixels down to 0.25
    // because it aims at the larger input alpha.
    EXPECT_FLOAT_EQ(got[0], 0.375f);
    EXPECT_FLOAT_EQ(got[1], 0.375f);
    EXPECT_FLOAT_EQ(got[3], 0.75f);
}

TEST(MixLayerOrderByMatte, OtherChannelCountsFollowTheMasks)
{
    const V a{100, 0, 255}, b{200, 255, 0};
    // An empty mask A gives b and an empty mask B gives a, even at a partial matte; when both are
    // empty, b wins.
    for (float mb : {0.0f, 100.0f, 255.0f}) EXPECT_EQ(kLayerOrder(kKXPixelU8, a, b, kKXPixelU8, 77, 0, mb), b);
    EXPECT_EQ(kLayerOrder(kKXPixelU8, a, b, kKXPixelU8, 77, 100, 0), a);
    EXPECT_EQ(kLayerOrder(kKXPixelU8, a, b, kKXPixelFloat, 0.25f, 255, 255), (V{125, 64, 191}));
    // Partial masks: each layer over the other by its mask, the factors in single precision.
    const V fa{0.1f, 0.7f, 0.3f}, fb{0.9f, 0.2f, 0.4f};
    // The factors are rounded to float before the sums, which run in double; without the casts the
    // last bit could change and break the exact comparison. Channel 0 comes to about 0.25 * 0.834
    // + 0.75 * 0.962 = 0.930.
    const double u = 0.75, ka = (float)(1.0 - 47 / 255.0), kb = (float)(1.0 - 96 / 255.0);
    V expected;
    for (int c = 0; c < 3; ++c) expected.push_back((float)((1 - u) * (fa[c] + ka * fb[c]) + u * (fb[c] + kb * fa[c])));
    EXPECT_EQ(kLayerOrder(kKXPixelFloat, fa, fb, kKXPixelFloat, 0.75f, 47, 96), expected);
    EXPECT_EQ(kLayerOrder(kKXPixelFloat, {1}, {0}, kKXPixelFloat, 0.5f, 255, 255), V{0.5f});
}

TEST(MixLayerOrderByMatte, MismatchesClearTheOutput)
{
    KXImage out(4, 3, 3, kKXPixelU8, 0), a(4, 3, 3, kKXPixelU8, 0), m(4, 3, 1, kKXPixelU8, 0);
    KXImage mask(4, 3, 1, kKXPixelU8, 0), mask16(4, 3, 1, kKXPixelU16, 0), maskWide(5, 3, 1, kKXPixelU8, 0),
        a4(4, 3, 4, kKXPixelU8, 0);
    for (KXImage* img : {&a, &m, &mask, &mask16, &maskWide, &a4}) FillNoise(*img, 2);
    const std::vector<uint8_t> zero(4 * 3 * 3, 0);
    // The second image and the matte fit in each call, so a clear is due to the first image or to
    // a mask.
    auto cleared = [&](const KXImage* ia, const KXImage* ma, const KXImage* mb) {
        FillNoise(out, 1);
        out.MixLayerOrderByMatte(ia, &a, &m, ma, mb);
        return ImageBytes(out) == zero;
    };
    EXPECT_TRUE(cleared(&a, &mask16, &mask));
    EXPECT_TRUE(cleared(&a, &mask, &mask16));
    EXPECT_TRUE(cleared(&a, &maskWide, &mask));
    EXPECT_TRUE(cleared(&a, nullptr, &mask));
    EXPECT_TRUE(cleared(&a4, &mask, &mask));
    EXPECT_FALSE(cleared(&a, &mask, &mask));
    // The masks are checked for 4-channel images too, though not read.
    KXImage out4(4, 3, 4, kKXPixelU8, 0);
    FillNoise(out4, 1);
    out4.MixLayerOrderByMatte(&a4, &a4, &m, &mask16, &mask);
    EXPECT_EQ(ImageBytes(out4), std::vector<uint8_t>(4 * 3 * 4, 0));
}

TEST(MatteMixes, BandsDoNotChangeTheResultAndPassErrorsOn)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        for (int channels : {4, 3})
            ExpectSameWith1And8CPUs([=] {
                KXImage a(9, 130, channels, type, 0), b(9, 130, channels, type, 1), out(9, 130, channels, type, 0);
                KXImage m(9, 130, 1, kKXPixelU16, 1), ma(9, 130, 1, kKXPixelU8, 0), mb(9, 130, 1, kKXPixelU8, 1);
                KXImage fm(9, 130, 1, kKXPixelFloat, 0), f(9, 130, channels, kKXPixelFloat, 0);
                for (KXImage* img : {&a, &b, &m, &ma, &mb, &fm, &f}) FillNoise(*img, 7);
                std::vector<uint8_t> bytes;
                // out is overwritten by the next mix, so its bytes are collected after each call.
                auto add = [&](const KXImage& img) {
                    const auto more = ImageBytes(img);
                    bytes.insert(bytes.end(), more.begin(), more.end());
                };
                out.MixByMatte(&a, &b, &m);
                add(out);
                KXMixByMatteClamped(&out, &a, &b, &fm);
                add(out);
                out.MixLayerOrderByMatte(&a, &b, &m, &ma, &mb);
                add(out);
                f.MultiplyByMatte(&fm);
                add(f);
                return bytes;
            });
    ScopedCPUs cpus(4);
    // This one failure serves the four calls that follow, so it has to stay in force after the
    // first throw.
    ScopedBandFailure failure(kKXErrAborted);
    KXImage a(4, 128, 4, kKXPixelU8, 0), out(4, 128, 4, kKXPixelU8, 0), m(4, 128, 1, kKXPixelU8, 0);
    EXPECT_THROW(out.MixByMatte(&a, &a, &m), KXErr);
    EXPECT_THROW(KXMixByMatteClamped(&out, &a, &a, &m), KXErr);
    EXPECT_THROW(out.MixLayerOrderByMatte(&a, &a, &m, &m, &m), KXErr);
    KXImage fl(4, 128, 4, kKXPixelFloat, 0), fm(4, 128, 1, kKXPixelFloat, 0);
    EXPECT_THROW(fl.MultiplyByMatte(&fm), KXErr);
}

}  // namespace mattemix_test
