/*
 * Stores two-channel float motion in four-channel images and reads it back, for 8-bit, 16-bit and
 * float pixels. A displacement v with full scale m becomes the code (v / m + 1) / 2 times the top
 * code, x in the first channel and y in the second, while alpha tells whether a pixel holds motion
 * at all. Wrong inputs make the encoders clear their destination, so that it decodes as no motion.
 * Other cases cover rescaling, blending, hole filling and point sampling.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace vectorcoding_test
{

namespace {

// The codes for zero motion, for +m and for full alpha. The integer top codes are even, 254 and
// 65534, so zero motion has a whole code of its own (127 or 32767) and survives the round trip
// exactly.
struct TypeCodes {
    int type;
    float mid, top, alpha;
};
const TypeCodes kCodes[] = {
    {kKXPixelU8, 127.0f, 254.0f, 255.0f}, {kKXPixelU16, 32767.0f, 65534.0f, 65535.0f}, {kKXPixelFloat, 0.5f, 1.0f, 1.0f}};

void ConstantFlow(KXImage& flow, float vx, float vy)
{
    FillImage(flow, [&](int, int, int c) { return c == 0 ? vx : vy; });
}

}  // namespace

TEST(VectorCoding, ZeroAndFullScaleRoundTrip)
{
    const float m = 12.5f;
    struct Case {
        float v;   // displacement in units of m
        float code;  // expected code in units of the full-scale code (0, mid or top)
    };
    for (const TypeCodes& t : kCodes) {
        // Each pair is a displacement and its code. At three times full scale the integer types
        // stop at 0 or the top code, while float carries on: (3 + 1) / 2 = 2 and (-3 + 1) / 2 =
        // -1.
        const float cases[][2] = {{0.0f, t.mid}, {m, t.top}, {-m, 0.0f}, {3 * m, t.type == kKXPixelFloat ? 2.0f : t.top},
                                  {-3 * m, t.type == kKXPixelFloat ? -1.0f : 0.0f}};
        for (const auto& c : cases) {
            KXImage flow(5, 4, 2, kKXPixelFloat, 0);
            // y gets the opposite sign, so each pass tests a value and its mirror image, and
            // swapped channels would show.
            ConstantFlow(flow, c[0], -c[0]);
            PaddedImage vec(5, 4, 4, t.type, 1, 4);
            vec.image->EncodeFlowImage(&flow, m);
            // Codes lie symmetrically about the middle, so the code of -v is the top code minus
            // that of v: 254 gives 0.
            const float codeNeg = c[0] == 0 ? t.mid : t.top - c[1];
            const float codeNegF = t.type == kKXPixelFloat ? 1.0f - c[1] : codeNeg;
            EXPECT_EQ(GetComponent(*vec.image, 3, 2, 0), c[1]) << "type " << t.type << " v " << c[0];
            EXPECT_EQ(GetComponent(*vec.image, 3, 2, 1), codeNegF) << "type " << t.type << " v " << c[0];
            EXPECT_EQ(GetComponent(*vec.image, 3, 2, 2), 0.0f);
            EXPECT_EQ(GetComponent(*vec.image, 3, 2, 3), t.alpha);
            EXPECT_TRUE(vec.PaddingIntact());
            KXImage back(5, 4, 2, kKXPixelFloat, 1);
            back.DecodeVectorImage(vec.image, m);
            // Beyond full scale the integer codes were limited, and the original displacement
            // cannot come back.
            if (std::fabs(c[0]) <= m) {
                EXPECT_EQ(GetComponent(back, 1, 3, 0), c[0]) << "type " << t.type;
                EXPECT_EQ(GetComponent(back, 1, 3, 1), -c[0]) << "type " << t.type;
            }
        }
    }
}

TEST(VectorCoding, AlphaZeroDecodesToNoMotion)
{
    for (const TypeCodes& t : kCodes) {
        KXImage vec(3, 2, 4, t.type, 0);
        // A very small alpha: one step for the integer types, 1/254 for float. It shows that the
        // test is for zero and not for some threshold.
        const float unit = t.type == kKXPixelFloat ? 1.0f / 254.0f : 1.0f;
        // Column 0 has no alpha, column 1 the small one and column 2 the full one. All hold the
        // top code in x and 0 in y, which decode to +4 and -4.
        FillImage(vec, [&](int x, int, int c) {
            if (c == 3) return x == 0 ? 0.0f : x == 1 ? unit : t.alpha;
            return c == 0 ? t.top : 0.0f;
        });
        KXImage flow(3, 2, 2, kKXPixelFloat, 0);
        flow.DecodeVectorImage(&vec, 4.0f);
        EXPECT_EQ(GetComponent(flow, 0, 1, 0), 0.0f);
        EXPECT_EQ(GetComponent(flow, 0, 1, 1), 0.0f);
        for (int x = 1; x < 3; ++x) {
            EXPECT_EQ(GetComponent(flow, x, 1, 0), 4.0f) << "any non-zero alpha decodes, type " << t.type;
            EXPECT_EQ(GetComponent(flow, x, 1, 1), -4.0f);
        }
        // Without the alpha test every pixel decodes.
        flow.DecodeVectorImageNoAlpha(&vec, 4.0f);
        EXPECT_NEAR(GetComponent(flow, 0, 1, 0), 4.0f, 1e-5);
        EXPECT_NEAR(GetComponent(flow, 0, 1, 1), -4.0f, 1e-5);
    }
    // Codes above full scale are not clamped.
    KXImage vec(1, 1, 4, kKXPixelU8, 0);
    FillImage(vec, [](int, int, int c) { return c == 0 ? 255.0f : c == 3 ? 255.0f : 127.0f; });
    KXImage flow(1, 1, 2, kKXPixelFloat, 0);
    flow.DecodeVectorImage(&vec, 2.0f);
    // 2 x 255 / 254 - 1 = 256 / 254, so code 255 decodes slightly above the full scale of 2.
    EXPECT_EQ(GetComponent(flow, 0, 0, 0), (float)(2.0L * 256.0L / 254.0L));
}

TEST(VectorCoding, DecodersCheckTheirInputs)
{
    KXImage vec(4, 4, 4, kKXPixelU8, 0);
    FillNoise(vec, 1);
    KXImage three(4, 4, 3, kKXPixelU8, 0);
    KXImage other(4, 5, 4, kKXPixelU8, 0);
    KXImage flow(4, 4, 2, kKXPixelFloat, 0);
    FillImage(flow, [](int, int, int) { return 9.0f; });
    // A snapshot of the bytes shows that the refused calls leave all of the flow image alone, not
    // just one pixel.
    auto before = ImageBytes(flow);
    flow.DecodeVectorImage(&three, 1.0f);
    flow.DecodeVectorImage(&other, 1.0f);
    flow.DecodeVectorImage(nullptr, 1.0f);
    flow.DecodeVectorImageFilled(&other, 1.0f);
    EXPECT_TRUE(ImageBytes(flow) == before);
    // This decoder treats a size mismatch differently: it clears the flow to zero.
    flow.DecodeVectorImageNoAlpha(&other, 1.0f);
    for (uint8_t b : ImageBytes(flow)) ASSERT_EQ(b, 0);
}

TEST(VectorCoding, FilledDecodeReplacesEveryPixelBelowFullAlpha)
{
    for (const TypeCodes& t : kCodes) {
        KXImage vec(20, 14, 4, t.type, 1);
        // Each value is 0.75 of the top code: 0.75 x 254 = 190.5 and 0.75 x 65534 = 49150.5. It
        // decodes to (2 x 0.75 - 1) x 6, about 3 pixels.
        const float code = t.type == kKXPixelFloat ? 0.75f : t.type == kKXPixelU8 ? 190.5f : 49150.5f;
        // Every fourth diagonal has half alpha, and (7, 3), which lies on none of them, has none.
        // These pixels hold code 0, which would read as -6. All the full-alpha pixels agree, so
        // the filled value must equal theirs whichever neighbours are used.
        FillImage(vec, [&](int x, int y, int c) {
            const bool partial = (x + y) % 4 == 0;
            const bool none = x == 7 && y == 3;
            if (c == 3) return none ? 0.0f : partial ? t.alpha * 0.5f : t.alpha;
            return partial || none ? 0.0f : code;
        });
        // The expected value goes through the same fill and the plain decoder, so the way 190.5 is
        // stored in an integer pixel makes no difference.
        KXImage expect(1, 1, 4, t.type, 0);
        FillImage(expect, [&](int, int, int c) { return c == 3 ? t.alpha : code; });
        KXImage one(1, 1, 2, kKXPixelFloat, 0);
        one.DecodeVectorImage(&expect, 6.0f);
        KXImage flow(20, 14, 2, kKXPixelFloat, 0);
        flow.DecodeVectorImageFilled(&vec, 6.0f);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 20; ++x)
                for (int c = 0; c < 2; ++c)
                    ASSERT_FLOAT_EQ(GetComponent(flow, x, y, c), GetComponent(one, 0, 0, c))
                        << "type " << t.type << " at " << x << "," << y;
    }
}

TEST(VectorCoding, FilledDecodeRaisesAFailedAllocationAndFreesItsMask)
{
    KXImage vec(12, 10, 4, kKXPixelU16, 0);
    FillNoise(vec, 4);
    KXImage flow(12, 10, 2, kKXPixelFloat, 0);
    // Source and destination are made outside the lambda, so the failing allocations are those of
    // the decode itself.
    EXPECT_GT(ForEachAllocationFailure([&] { flow.DecodeVectorImageFilled(&vec, 3.0f); }, 400), 2);
}

// Vectors grow with the image, by the ratio of the sizes less one: 198 / 99 and 18 / 9. A
// displacement of 3 becomes 6 and its code (0.6 + 1) / 2 = 0.8.
TEST(VectorCoding, EncodingRescalesVectorsToTheDestination)
{
    // 100 x 10 into 199 x 19: both ratios are exactly 2.
    KXImage flow(100, 10, 2, kKXPixelFloat, 0);
    ConstantFlow(flow, 3.0f, -1.0f);
    KXImage vec(199, 19, 4, kKXPixelFloat, 0);
    vec.EncodeFlowImage(&flow, 10.0f);
    EXPECT_EQ(GetComponent(vec, 150, 11, 0), (3.0f * 2.0f / 10.0f + 1.0f) * 0.5f);
    EXPECT_EQ(GetComponent(vec, 198, 18, 1), (-1.0f * 2.0f / 10.0f + 1.0f) * 0.5f);
    // A flow of 2-pixel steps is resampled corner to corner.
    KXImage ramp(3, 2, 2, kKXPixelFloat, 0);
    // From 3 to 5 columns the ratio is 4 / 2 = 2. Destination column 1 falls halfway between 0 and
    // 2, reads 1, and is doubled to 2; in general column x holds 2x.
    FillImage(ramp, [](int x, int, int c) { return c == 0 ? 2.0f * x : 0.0f; });
    KXImage out(5, 2, 4, kKXPixelFloat, 0);
    out.EncodeFlowImage(&ramp, 100.0f);
    for (int x = 0; x < 5; ++x)
        EXPECT_FLOAT_EQ(GetComponent(out, x, 0, 0), ((float)x * 2.0f / 100.0f + 1.0f) * 0.5f);
}

TEST(VectorCoding, EncodersClearTheDestinationOnWrongInputs)
{
    KXImage one(4, 4, 1, kKXPixelFloat, 0);
    KXImage bytes(4, 4, 2, kKXPixelU8, 0);
    KXImage flow(4, 4, 2, kKXPixelFloat, 0);
    KXImage weight(4, 3, 1, kKXPixelU8, 0);
    // Fills a destination with 999 before the call, so that all bytes being zero afterwards proves
    // it was cleared, alpha included.
    auto check = [](const std::function<void(KXImage&)>& op) {
        KXImage vec(4, 4, 4, kKXPixelU16, 0);
        FillImage(vec, [](int, int, int) { return 999.0f; });
        op(vec);
        for (uint8_t b : ImageBytes(vec)) ASSERT_EQ(b, 0);
    };
    check([&](KXImage& v) { v.EncodeFlowImage(&one, 1.0f); });
    check([&](KXImage& v) { v.EncodeFlowImageKeepAlpha(&bytes, 1.0f); });
    check([&](KXImage& v) { v.EncodePositionImage(&flow, 1.0f); });
    check([&](KXImage& v) { v.BlendFlowImage(&flow, 1.0f, &weight); });
    check([&](KXImage& v) { v.EncodeFlowImage(nullptr, 1.0f); });
}

TEST(VectorCoding, KeepAlphaAndBlend)
{
    KXImage flow(2, 2, 2, kKXPixelFloat, 0);
    ConstantFlow(flow, 1.0f, -2.0f);
    for (const TypeCodes& t : kCodes) {
        KXImage vec(2, 2, 4, t.type, 0);
        // One value fills all four channels, so a channel that was not written still shows it.
        const float k = t.type == kKXPixelFloat ? 0.25f : 100.0f;
        FillImage(vec, [&](int, int, int) { return k; });
        vec.EncodeFlowImageKeepAlpha(&flow, 2.0f);
        // x is half of full scale, 1.5 x 127 = 190.5, rounded up to 191; in 16 bits 49150.5
        // becomes 49151. y is at -2, the lower end, and gives 0.
        EXPECT_EQ(GetComponent(vec, 1, 1, 0), t.type == kKXPixelFloat ? 0.75f : t.type == kKXPixelU8 ? 191.0f : 49151.0f);
        EXPECT_EQ(GetComponent(vec, 1, 1, 1), 0.0f);
        EXPECT_EQ(GetComponent(vec, 1, 1, 2), t.type == kKXPixelU8 ? 0.0f : k) << "B only in 8-bit";
        EXPECT_EQ(GetComponent(vec, 1, 1, 3), k);
    }
    // Blend: weight 0 keeps the old codes, full weight writes the new ones; B = 0, A = full.
    for (int wtype : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        KXImage weight(2, 2, 1, wtype, 0);
        const float full = wtype == kKXPixelU8 ? 255.0f : wtype == kKXPixelU16 ? 65535.0f : 1.0f;
        // Column 0 has weight 0, and column 1 has full weight in row 0 and half in row 1.
        FillImage(weight, [&](int x, int y, int) { return x == 0 ? 0.0f : y == 0 ? full : full * 0.5f; });
        KXImage vec(2, 2, 4, kKXPixelU8, 0);
        FillImage(vec, [](int, int, int c) { return c == 2 ? 77.0f : c == 3 ? 9.0f : 20.0f; });
        vec.BlendFlowImage(&flow, 2.0f, &weight);
        EXPECT_EQ(GetComponent(vec, 0, 0, 0), 20.0f);
        EXPECT_EQ(GetComponent(vec, 1, 0, 0), 191.0f) << "unrounded 190.5, then +0.5 and truncated";
        EXPECT_EQ(GetComponent(vec, 1, 0, 1), 0.0f);
        // Even where the weight is 0 the third channel is cleared and alpha set to full; only x
        // and y are blended.
        EXPECT_EQ(GetComponent(vec, 0, 1, 2), 0.0f);
        EXPECT_EQ(GetComponent(vec, 0, 1, 3), 255.0f);
    }
}

TEST(VectorCoding, PositionImageAndPointSampler)
{
    KXImage pos(3, 3, 4, kKXPixelFloat, 0);
    // Each pixel holds a position 2 to the right and 1 up from its own, so the encoded
    // displacement is (2, -1) everywhere. The 50 in the third channel must not get through, and
    // alpha 0.5 becomes int(127.5 + 0.5) = 128.
    FillImage(pos, [](int x, int y, int c) { return c == 0 ? x + 2.0f : c == 1 ? y - 1.0f : c == 2 ? 50.0f : 0.5f; });
    KXImage vec(3, 3, 4, kKXPixelU8, 1);
    vec.EncodePositionImage(&pos, 4.0f);
    EXPECT_EQ(GetComponent(vec, 2, 1, 0), 191.0f);  // int(1.5 x 127 + 0.5)
    EXPECT_EQ(GetComponent(vec, 2, 1, 1), 95.0f);   // int(0.75 x 127 + 0.5)
    EXPECT_EQ(GetComponent(vec, 2, 1, 2), 0.0f);
    EXPECT_EQ(GetComponent(vec, 2, 1, 3), 128.0f);

    // The sampler counts y from the bottom and uses only pixels of full alpha.
    KXImage img(2, 2, 4, kKXPixelU8, 0);
    FillImage(img, [](int x, int y, int c) {
        if (c == 3) return (x == 1 && y == 1) ? 0.0f : 255.0f;
        return c == 0 ? (float)(x * 254) : (float)(y * 254);
    });
    float ox = -1, oy = -1;
    // With a height of 2, y = 2 is row 0 and y = 1 is row 1. Codes 0 and 254 average to the
    // middle, so x is 0, and y keeps code 0, which is -1.
    img.SampleVectorImage(0.5f, 2.0f, &ox, &oy, 1.0f);  // row 0, halfway between columns
    EXPECT_FLOAT_EQ(ox, 0.0f);
    EXPECT_FLOAT_EQ(oy, -1.0f);
    img.SampleVectorImage(1.0f, 1.0f, &ox, &oy, 1.0f);  // at (1, 1): no alpha there, the rest has no weight
    EXPECT_EQ(ox, 0.0f);
    EXPECT_EQ(oy, 0.0f);
    img.SampleVectorImage(0.5f, 1.5f, &ox, &oy, 1.0f);  // (0.5, 0.5): three of four neighbours count
    // Each neighbour weighs 0.25, but (1, 1) has no alpha, so the sum is divided by the 0.75 that
    // counts. The code is about 84.7, which decodes to -1/3.
    EXPECT_FLOAT_EQ(ox, 2.0f * (254.0f * 0.25f / 0.75f) / 254.0f - 1.0f);
    // NaN is taken as column 0, and a y below the image as its last row.
    img.SampleVectorImage(NAN, -5.0f, &ox, &oy, 1.0f);  // clamped: (0, 1)
    EXPECT_FLOAT_EQ(ox, -1.0f);
    EXPECT_FLOAT_EQ(oy, 1.0f);
}

TEST(VectorCoding, SameWith1And8CPUs)
{
    ExpectSameWith1And8CPUs([] {
        KXImage flow(30, 140, 2, kKXPixelFloat, 0);
        // Components run from -9 to 9, beyond the full scale of 8, so the limiting is exercised
        // too. The differing image sizes bring in the resampling.
        FillImage(flow, [](int x, int y, int c) { return (float)((x * 7 + y * 3 + c) % 19) - 9.0f; });
        KXImage vec(37, 150, 4, kKXPixelU16, 1);
        vec.EncodeFlowImage(&flow, 8.0f);
        KXImage back(37, 150, 2, kKXPixelFloat, 0);
        back.DecodeVectorImage(&vec, 8.0f);
        auto a = ImageBytes(vec), b = ImageBytes(back);
        // Both results are joined into one buffer, so a single comparison covers the encoder and
        // the decoder.
        a.insert(a.end(), b.begin(), b.end());
        return a;
    });
}

}  // namespace vectorcoding_test
