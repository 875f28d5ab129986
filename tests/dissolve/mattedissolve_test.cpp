/*
 * Pins down the dissolves between two images: which formula a pixel gets, what becomes of
 * arguments that do not fit together, and that splitting the rows between CPUs leaves the bytes
 * alone. Four-channel images are mixed by their alpha, while other channel counts take their
 * coverage from two one-channel mattes. The value tests go through DissolveOne, which wraps a
 * single pixel in 1 x 1 images. The mismatch and band tests build larger images themselves.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imagelib/dissolve/kxdissolve.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/bandfailure.h"
#include "tests/support/fixtures.h"

namespace mattedissolve_test
{

using V = std::vector<float>;

namespace {

using Dissolve = void (*)(KXImage*, const KXImage*, const KXImage*, float, const KXImage*, const KXImage*);

// The two pixels of a dissolve, one float per channel in the type's own scale. a and b must be
// equally long, since DissolveOne takes the channel count from a alone.
struct Pair {
    V a, b;
};

// One pixel of the dissolve of a and b (1 x 1 images of `type`) with mattes of `matteType`
// holding ma and mb.
V DissolveOne(Dissolve op, int type, const Pair& p, float t, int matteType = kKXPixelU8, float ma = 0, float mb = 0)
{
    const int n = (int)p.a.size();
    KXImage out(1, 1, n, type, 0), a(1, 1, n, type, 0), b(1, 1, n, type, 1);
    KXImage mA(1, 1, 1, matteType, 0), mB(1, 1, 1, matteType, 1);
    SetPixel(a, 0, 0, p.a);
    SetPixel(b, 0, 0, p.b);
    SetPixel(mA, 0, 0, {ma});
    SetPixel(mB, 0, 0, {mb});
    // The 3s survive where a dissolve writes nothing, which keeps that case apart from an output
    // cleared to 0.
    FillPixels(out, V(n, 3.0f));
    op(&out, &a, &b, t, &mA, &mB);
    return Pixel(out, 0, 0);
}

}  // namespace

TEST(MatteDissolve, FourChannelsMixTheTwoOverOrdersAndKeepTheLargerAlpha)
{
    // Both sides have alpha 0.75; the mix (0.375, 0.375, 0) is brought back to alpha 0.5.
    V got = DissolveOne(KXMatteDissolve, kKXPixelFloat, {{0.5f, 0, 0, 0.5f}, {0, 0.5f, 0, 0.5f}}, 0.5f);
    // A over B is (0.5, 0.25, 0, 0.75) and B over A is (0.25, 0.5, 0, 0.75). Half of each gives
    // the mix, and the factor 0.5 / 0.75 takes 0.375 to 0.25.
    EXPECT_FLOAT_EQ(got[0], 0.25f);
    EXPECT_FLOAT_EQ(got[1], 0.25f);
    EXPECT_EQ(got[2], 0.0f);
    EXPECT_EQ(got[3], 0.5f);
    got = DissolveOne(KXMatteDissolve, kKXPixelFloat, {{0.2f, 0.2f, 0.2f, 1}, {0.5f, 0, 0, 0.5f}}, 0.5f);
    EXPECT_FLOAT_EQ(got[0], 0.4f);
    EXPECT_FLOAT_EQ(got[1], 0.15f);
    EXPECT_FLOAT_EQ(got[2], 0.15f);
    EXPECT_EQ(got[3], 1.0f);
    // A transparent B leaves A as it is at every weight, whatever the mattes hold.
    for (float t : {0.0f, 0.3f, 1.0f, 1.7f})
        EXPECT_EQ(DissolveOne(KXMatteDissolve, kKXPixelU8, {{90, 40, 10, 128}, {0, 0, 0, 0}}, t, kKXPixelFloat, 0.5f),
                  (V{90, 40, 10, 128}))
            << "t " << t;
    // Both opaque: the plain rounded mix; t = 0 and t = 1 the two images.
    const Pair opaque{{10, 20, 30, 65535}, {21, 40, 60, 65535}};
    EXPECT_EQ(DissolveOne(KXMatteDissolve, kKXPixelU16, opaque, 0.5f), (V{16, 30, 45, 65535}));
    EXPECT_EQ(DissolveOne(KXMatteDissolve, kKXPixelU16, opaque, 0.0f), opaque.a);
    EXPECT_EQ(DissolveOne(KXMatteDissolve, kKXPixelU16, opaque, 1.0f), opaque.b);
}

TEST(MatteDissolve, OtherChannelCountsFollowTheMattes)
{
    const Pair p{{100, 0, 255}, {200, 255, 0}};
    for (int matteType : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        const float full = matteType == kKXPixelU8 ? 255 : matteType == kKXPixelU16 ? 65535 : 1;
        // An empty matte is a case of its own and not the over formula with coverage 0: for an
        // empty A and a full B that would give (1 - t) * (a + b) + t * b.
        for (float mb : {0.0f, 0.5f * full, full}) {
            // An empty matte A shows B exactly; with A full and B empty, A exactly.
            EXPECT_EQ(DissolveOne(KXMatteDissolve, kKXPixelU8, p, 0.3f, matteType, 0, mb), p.b);
            if (mb == 0) {
                EXPECT_EQ(DissolveOne(KXMatteDissolve, kKXPixelU8, p, 0.3f, matteType, full, 0), p.a);
            }
        }
        EXPECT_EQ(DissolveOne(KXMatteDissolve, kKXPixelU8, p, 0.25f, matteType, full, full), (V{125, 64, 191}));
        // A weight above 1 extrapolates: 100 * -0.5 + 200 * 1.5 is 250, while the other two
        // channels reach 382.5 and -127.5 and are clamped.
        EXPECT_EQ(DissolveOne(KXMatteDissolve, kKXPixelU8, p, 1.5f, matteType, full, full), (V{250, 255, 0}));
    }
    // Partial mattes: each image over the other by its coverage, mixed by t.
    const Pair f{{0.1f, 0.7f, 0.3f}, {0.9f, 0.2f, 0.4f}};
    // ka is the share of B that shows past A's matte, kb the share of A past B's. The sums run in
    // double and are cast once at the end, because the comparison is exact.
    const double ka = 1.0 - 47.0 / 255.0, kb = 1.0 - 96.0 / 255.0, t = 0.25;
    V expected;
    for (int c = 0; c < 3; ++c) {
        const double a = f.a[c], b = f.b[c];
        expected.push_back((float)((1 - t) * (a + ka * b) + t * (b + kb * a)));
    }
    EXPECT_EQ(DissolveOne(KXMatteDissolve, kKXPixelFloat, f, 0.25f, kKXPixelU8, 47, 96), expected);
    // Float images are not clamped.
    EXPECT_EQ(DissolveOne(KXMatteDissolve, kKXPixelFloat, {{0.5f}, {1}}, 2.0f, kKXPixelFloat, 1, 1), V{1.5f});
}

TEST(OpaqueDissolve, KeepsOnlyWhereOneImageIsOpaque)
{
    struct Case {
        Pair p;
        float t;
        V expected;
    };
    // Where neither alpha is full the pixel becomes zero, even at t = 0. Otherwise the two over
    // orders are mixed: in the first case A over B gives 100 and B over A gives 50 + 100 = 150, so
    // t = 0.5 yields 125. In the last one A over B is 60 + 100 * 127 / 255, about 109.8.
    const Case cases[] = {
        // alpha first: A opaque, B transparent
        {{{255, 100, 100, 100}, {0, 50, 50, 50}}, 0.5f, {255, 125, 125, 125}},
        {{{200, 100, 100, 100}, {100, 50, 50, 50}}, 0.5f, {0, 0, 0, 0}},
        {{{200, 100, 100, 100}, {100, 50, 50, 50}}, 0.0f, {0, 0, 0, 0}},
        {{{255, 10, 20, 30}, {255, 30, 40, 50}}, 0.5f, {255, 20, 30, 40}},
        {{{255, 10, 20, 30}, {255, 30, 40, 50}}, 1.0f, {255, 30, 40, 50}},
        // B opaque, A half: A over B on the A side
        {{{128, 60, 60, 60}, {255, 100, 100, 100}}, 0.0f, {255, 110, 110, 110}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(DissolveOne(KXOpaqueDissolveARGB, kKXPixelU8, k.p, k.t), k.expected);
        // The alpha-last form is the same rule on R, G, B, A pixels.
        auto last = [](const V& v) { return V{v[1], v[2], v[3], v[0]}; };
        EXPECT_EQ(DissolveOne(KXOpaqueDissolveRGBA, kKXPixelU8, {last(k.p.a), last(k.p.b)}, k.t), last(k.expected));
    }
    EXPECT_EQ(DissolveOne(KXOpaqueDissolveARGB, kKXPixelFloat, {{1, 0.5f, 0.25f, 0}, {0.5f, 0, 0, 1}}, 0.5f),
              (V{1, 0.375f, 0.1875f, 0.5f}));
    // Three channels: nothing written.
    EXPECT_EQ(DissolveOne(KXOpaqueDissolveARGB, kKXPixelU8, {{255, 1, 2}, {255, 3, 4}}, 0.5f), (V{3, 3, 3}));
}

TEST(MatteDissolve, MismatchesClearTheOutputAndOtherTypesLeaveIt)
{
    // B fits in each run, so a zero pixel comes from the argument under test. The pixel read is
    // the last one of the 5 x 4 image, which a partial clear could miss.
    auto run = [](Dissolve op, const KXImage* a, const KXImage* ma, const KXImage* mb) {
        KXImage out(5, 4, 4, kKXPixelU8, 0), b(5, 4, 4, kKXPixelU8, 0);
        FillNoise(out, 1);
        FillNoise(b, 2);
        op(&out, a, &b, 0.5f, ma, mb);
        return Pixel(out, 4, 3);
    };
    KXImage a(5, 4, 4, kKXPixelU8, 0), a16(5, 4, 4, kKXPixelU16, 0), a3(5, 4, 3, kKXPixelU8, 0),
        wide(6, 4, 4, kKXPixelU8, 0);
    KXImage m(5, 4, 1, kKXPixelU8, 0), m16(5, 4, 1, kKXPixelU16, 0), mLow(5, 3, 1, kKXPixelU8, 0),
        m2(5, 4, 2, kKXPixelU8, 0), mS8(5, 4, 1, kKXPixelS8, 0);
    for (KXImage* img : {&a, &a16, &a3, &wide, &m, &m16, &mLow, &m2}) FillNoise(*img, 3);
    const V zero{0, 0, 0, 0};
    for (Dissolve op : {KXMatteDissolve, KXOpaqueDissolveARGB, KXOpaqueDissolveRGBA}) {
        EXPECT_EQ(run(op, &a16, &m, &m), zero);
        EXPECT_EQ(run(op, &a3, &m, &m), zero);
        EXPECT_EQ(run(op, &wide, &m, &m), zero);
        EXPECT_EQ(run(op, nullptr, &m, &m), zero);
        EXPECT_EQ(run(op, &a, &mLow, &m), zero);  // never read, still checked
        EXPECT_EQ(run(op, &a, &m, &mLow), zero);
        EXPECT_EQ(run(op, &a, &m2, &m2), zero);
        // Mattes of either type would do in a pair; they are refused here because their types
        // differ.
        EXPECT_EQ(run(op, &a, &m, &m16), zero);
        EXPECT_EQ(run(op, &a, &m, nullptr), zero);
        // A matte type outside 0..2 passes the check and writes nothing.
        KXImage out(5, 4, 4, kKXPixelU8, 0), b(5, 4, 4, kKXPixelU8, 0);
        FillNoise(out, 1);
        const auto before = ImageBytes(out);
        op(&out, &a, &b, 0.5f, &mS8, &mS8);
        EXPECT_EQ(ImageBytes(out), before);
    }
    KXImage s(5, 4, 4, kKXPixelS16, 0), sb(5, 4, 4, kKXPixelS16, 0);
    FillNoise(s, 4);
    const auto before = ImageBytes(s);
    KXMatteDissolve(&s, &sb, &sb, 0.5f, &m, &m);
    EXPECT_EQ(ImageBytes(s), before);
}

TEST(MatteDissolve, BandsDoNotChangeTheResultAndPassErrorsOn)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        for (int channels : {4, 3})
            ExpectSameWith1And8CPUs([=] {
                KXImage a(9, 130, channels, type, 0), b(9, 130, channels, type, 1), out(9, 130, channels, type, 0);
                KXImage ma(9, 130, 1, kKXPixelU8, 1), mb(9, 130, 1, kKXPixelU8, 0);
                FillNoise(a, 1);
                FillNoise(b, 2);
                // A is empty where x + y is a multiple of 3 and B where x - y is, so empty,
                // partial and full mattes meet in different pairs. Row 0 of ma starts 0, 255, 99.
                FillImage(ma, [](int x, int y, int) { return (float)((x * 7 + y) % 3 == 0 ? 0 : (x + y) % 2 ? 255 : 99); });
                FillImage(mb, [](int x, int y, int) { return (float)((x + y * 5) % 3 == 0 ? 0 : (x + y) % 2 ? 255 : 40); });
                std::vector<uint8_t> bytes;
                KXMatteDissolve(&out, &a, &b, 0.37f, &ma, &mb);
                bytes = ImageBytes(out);
                if (channels == 4) {
                    KXOpaqueDissolveARGB(&out, &a, &b, 0.61f, &ma, &mb);
                    const auto more = ImageBytes(out);
                    bytes.insert(bytes.end(), more.begin(), more.end());
                }
                return bytes;
            });
    ScopedCPUs cpus(4);
    // Set after the comparison above, so those runs are not disturbed. The error raised in a band
    // has to reach the caller as a KXErr.
    ScopedBandFailure failure(kKXErrAborted);
    KXImage a(4, 128, 4, kKXPixelU8, 0), out(4, 128, 4, kKXPixelU8, 0), m(4, 128, 1, kKXPixelU8, 0);
    EXPECT_THROW(KXMatteDissolve(&out, &a, &a, 0.5f, &m, &m), KXErr);
}

}  // namespace mattedissolve_test
