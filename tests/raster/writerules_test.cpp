#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "imagelib/raster/kxwriterules.h"

namespace writerules_test
{

namespace {

using kxraster::Avg;
using kxraster::kBilinearFamily;
using kxraster::kMipFamily;
using kxraster::kNearestFamily;
using kxraster::Last;

// A sample given outright: four floats (bilinear and mip samples) ...
struct Floats {
    float v[4];
    // The attribute pointer is ignored, so a case depends on nothing but the four values it lists.
    void Sample(const float*, float* out) const
    {
        for (int c = 0; c < 4; ++c) out[c] = v[c];
    }
};
// ... or four stored source values (nearest samples).
template <class S>
struct Stored {
    S v[4];
    // Hands the values out in the source type itself, so integer samples reach the rule without
    // passing through float.
    void Fetch(const float*, S* out) const
    {
        for (int c = 0; c < 4; ++c) out[c] = v[c];
    }
    // The float form lets the same sampler serve a rule that asks for floats; 8-bit and 16-bit
    // values convert to float exactly.
    void Sample(const float*, float* out) const
    {
        for (int c = 0; c < 4; ++c) out[c] = (float)v[c];
    }
};

template <class D>
struct Pixel {
    D v[4];
    // Hits so far as Avg counts them: 0 means the stored values are ignored, and 255 is the
    // ceiling where it stays.
    uint8_t counter;
};

// Writes `sample` into `pixel` by rule W and returns the pixel.
template <class W, class D, class Sampler>
Pixel<D> Write(const Sampler& sample, Pixel<D> pixel)
{
    // Zeros are enough because both samplers ignore their attributes.
    const float attributes[3] = {0, 0, 0};
    // The rule takes the target as raw bytes, so W must be instantiated for the same D as the
    // pixel; the cast would hide a mismatch.
    W::Write(sample, attributes, reinterpret_cast<uint8_t*>(pixel.v), &pixel.counter);
    return pixel;
}

// D is deduced from the pixel and from each expected value, so integer cases must cast their
// literals to the pixel type or the call does not compile. Comparison is exact, with no tolerance
// for floats.
template <class D>
void ExpectPixel(const Pixel<D>& p, D c0, D c1, D c2, D c3, int counter, const char* what)
{
    EXPECT_EQ(p.v[0], c0) << what;
    EXPECT_EQ(p.v[1], c1) << what;
    EXPECT_EQ(p.v[2], c2) << what;
    EXPECT_EQ(p.v[3], c3) << what;
    EXPECT_EQ(p.counter, counter) << what;
}

}  // namespace

TEST(WriteRules, Stores)
{
    using kxraster::Store;
    // Rounding adds one half and truncates: 67.5 + 0.5 = 68.
    EXPECT_EQ(Store<uint8_t>::Rounded(67.5), 68);
    EXPECT_EQ(Store<uint8_t>::Rounded(300.0), 300 - 256);  // low bits, no clamp
    EXPECT_EQ(Store<uint8_t>::Rounded(40000.0), 0);        // beyond the 16-bit intermediate
    EXPECT_EQ(Store<uint16_t>::Rounded(65535.4), 65535);
    // -0.6 + 0.5 = -0.1, which truncates toward zero instead of wrapping to 65535.
    EXPECT_EQ(Store<uint16_t>::Rounded(-0.6), 0);
    EXPECT_EQ(Store<uint16_t>::Truncated(0.9), 0);
    EXPECT_EQ(Store<uint16_t>::Rounded(1e12), 0);
    EXPECT_EQ(Store<float>::Rounded(67.5), 67.5f);
    // What a fully opaque source alpha becomes in the target type: the number is kept, not
    // rescaled, so float's 1 stays 1 in 8 bits and 255 stays 255 in 16 bits. The extra parentheses
    // keep the template comma from splitting the macro's arguments.
    EXPECT_EQ((kxraster::OpaqueAlpha<float, uint8_t>()), 1);
    EXPECT_EQ((kxraster::OpaqueAlpha<uint16_t, uint8_t>()), 255);
    EXPECT_EQ((kxraster::OpaqueAlpha<uint16_t, float>()), 65535.0f);
    EXPECT_EQ((kxraster::OpaqueAlpha<uint8_t, uint16_t>()), 255);
}

// With counter n the new sample weighs 1 / (n + 1) and the counter goes to n + 1. At 255 the
// weight stays 1/256 and the counter no longer moves.
TEST(WriteRules, AvgRunningMean)
{
    // float target: 1.0, then 0.0, then 0.5
    Pixel<float> f{{9, 9, 9, 9}, 0};
    // The first hit replaces the 9s, the second gives (1 + 0) / 2 = 0.5, and a third sample of 0.5
    // leaves that mean unchanged.
    const float expect[3] = {1.0f, 0.5f, 0.5f};
    const float samples[3] = {1.0f, 0.0f, 0.5f};
    for (int i = 0; i < 3; ++i) {
        f = Write<Avg<float>>(Floats{{samples[i], samples[i], samples[i], samples[i]}}, f);
        EXPECT_EQ(f.v[0], expect[i]);
        EXPECT_EQ(f.counter, i + 1);
    }
    // The old value keeps 255 parts of 256, so alpha becomes (63.75 + 0.5) / 256.
    ExpectPixel(Write<Avg<float>>(Floats{{1, 1, 1, 0.5f}}, Pixel<float>{{0, 0, 0, 0.25f}, 255}), 1.0f / 256, 1.0f / 256,
                1.0f / 256, (0.25f * 255 + 0.5f) / 256, 255, "saturated float");
    ExpectPixel(Write<Avg<float>>(Floats{{0.5f, 0.5f, 0.5f, 0.5f}}, Pixel<float>{{0.25f, 0, 0, 0}, 1}), 0.375f, 0.25f,
                0.25f, 0.25f, 2, "float mean");
    // 8-bit targets
    ExpectPixel(Write<Avg<uint8_t>>(Floats{{10.2f, 20.7f, 0, 255}}, Pixel<uint8_t>{{7, 7, 7, 7}, 0}), (uint8_t)10,
                (uint8_t)21, (uint8_t)0, (uint8_t)255, 1, "first sample");
    // (100 + 201) / 2 = 150.5 rounds up to 151. The sample's zero alpha does not skip the write:
    // 255 and 0 average to 127.5, stored as 128.
    ExpectPixel(Write<Avg<uint8_t>>(Floats{{201, 20, 0, 0}}, Pixel<uint8_t>{{100, 10, 255, 255}, 1}), (uint8_t)151,
                (uint8_t)15, (uint8_t)128, (uint8_t)128, 2, "second sample, alpha 0 averaged");
    // 255 / 256 is about 0.996 and rounds to 1, so a saturated pixel can still move.
    ExpectPixel(Write<Avg<uint8_t>>(Floats{{255, 255, 255, 255}}, Pixel<uint8_t>{{0, 0, 0, 0}, 255}), (uint8_t)1,
                (uint8_t)1, (uint8_t)1, (uint8_t)1, 255, "saturated 8-bit");
    ExpectPixel(Write<Avg<uint8_t>>(Stored<uint8_t>{{201, 51, 0, 255}}, Pixel<uint8_t>{{100, 50, 0, 255}, 1}),
                (uint8_t)151, (uint8_t)51, (uint8_t)0, (uint8_t)255, 2, "8-bit mip mean");
    // values keep their numbers: 0.6 into integer targets, 16-bit units into float
    ExpectPixel(Write<Avg<uint16_t>>(Floats{{0.6f, 0.4f, 0, 1}}, Pixel<uint16_t>{{5, 5, 5, 5}, 0}), (uint16_t)1,
                (uint16_t)0, (uint16_t)0, (uint16_t)1, 1, "float into 16-bit");
    ExpectPixel(Write<Avg<float>>(Floats{{32767.5f, 0, 0, 65535}}, Pixel<float>{{0, 0, 0, 0}, 0}), 32767.5f, 0.0f,
                0.0f, 65535.0f, 1, "16-bit units into float");
    // a pixel hit 300 times never wraps
    Pixel<uint8_t> many{{0, 0, 0, 0}, 0};
    for (int i = 0; i < 300; ++i) many = Write<Avg<uint8_t>>(Floats{{50, 50, 50, 50}}, many);
    ExpectPixel(many, (uint8_t)50, (uint8_t)50, (uint8_t)50, (uint8_t)50, 255, "300 hits");
}

// The sample's colour is already multiplied by its alpha, so the blend is sample + pixel x (1 -
// alpha): 0.2 + 1 x 0.5 = 0.7, and alpha 0.5 + 0.5 = 1.
TEST(WriteRules, LastOverFloatTargets)
{
    using LastF = Last<float, float, kMipFamily>;
    ExpectPixel(Write<LastF>(Floats{{0.2f, 0.2f, 0.2f, 0.5f}}, Pixel<float>{{1, 1, 1, 1}, 0}), 0.7f, 0.7f, 0.7f, 1.0f, 1,
                "half over white");
    // An opaque sample replaces all four channels, and the counter is set to 1 even from 7.
    ExpectPixel(Write<LastF>(Floats{{0.2f, 0.3f, 0.4f, 1.0f}}, Pixel<float>{{1, 1, 1, 0.5f}, 7}), 0.2f, 0.3f, 0.4f,
                1.0f, 1, "opaque");
    // Zero alpha leaves the pixel alone although the sample has colour; the plain blend would have
    // added it and given 1.2, 2.3 and 3.4.
    ExpectPixel(Write<LastF>(Floats{{0.2f, 0.3f, 0.4f, 0.0f}}, Pixel<float>{{1, 2, 3, 4}, 0}), 1.0f, 2.0f, 3.0f, 4.0f, 1,
                "alpha 0");
    ExpectPixel(Write<LastF>(Floats{{0.4f, 0, 0, 0.5f}}, Pixel<float>{{0.2f, 0.2f, 0.2f, 1}, 0}), 0.5f, 0.1f, 0.1f, 1.0f,
                1, "colour over grey");
    // an integer source into a float target: opaque alpha is F, t = a x float(1/F)
    ExpectPixel(Write<Last<uint8_t, float, kBilinearFamily>>(Floats{{200, 100, 50, 255}}, Pixel<float>{{1, 1, 1, 1}, 0}),
                200.0f, 100.0f, 50.0f, 255.0f, 1, "8-bit opaque into float");
    ExpectPixel(Write<Last<uint8_t, float, kBilinearFamily>>(Floats{{67.5f, 0, 0, 0}}, Pixel<float>{{1, 1, 1, 1}, 0}),
                1.0f, 1.0f, 1.0f, 1.0f, 1, "8-bit alpha 0 into float");
}

// Coverage is alpha divided by the source type's opaque value. With alpha 128 of 255 the old pixel
// keeps 127/255: 10 + 200 x 127/255 = 109.6, stored as 110.
TEST(WriteRules, LastOverIntegerTargets)
{
    // 8-bit bilinear samples under (10, 10, 10, 128): the 16-bit kernel stores the same numbers
    ExpectPixel(Write<Last<uint8_t, uint8_t, kBilinearFamily>>(Floats{{10, 10, 10, 128}},
                                                                 Pixel<uint8_t>{{200, 100, 50, 255}, 0}),
                (uint8_t)110, (uint8_t)60, (uint8_t)35, (uint8_t)255, 1, "over opaque");
    ExpectPixel(Write<Last<uint8_t, uint8_t, kBilinearFamily>>(Floats{{10, 10, 10, 128}},
                                                                 Pixel<uint8_t>{{40, 20, 10, 100}, 0}),
                (uint8_t)30, (uint8_t)20, (uint8_t)15, (uint8_t)178, 1, "over translucent");
    // The scale comes from the 8-bit source, not the 16-bit target: 128 is about half here too.
    // Measured against 65535 it would hardly cover, and 40 would become about 50.
    ExpectPixel(Write<Last<uint8_t, uint16_t, kBilinearFamily>>(Floats{{10, 10, 10, 128}},
                                                                  Pixel<uint16_t>{{40, 20, 10, 100}, 0}),
                (uint16_t)30, (uint16_t)20, (uint16_t)15, (uint16_t)178, 1, "16-bit target");
    // bilinear into integer targets converts first: 67.5 -> 68, alpha 254.6 -> 255 copies
    ExpectPixel(Write<Last<uint8_t, uint8_t, kBilinearFamily>>(Floats{{67.5f, 0.4f, 0, 254.6f}},
                                                                 Pixel<uint8_t>{{9, 9, 9, 9}, 0}),
                (uint8_t)68, (uint8_t)0, (uint8_t)0, (uint8_t)255, 1, "converted opaque");
    // float samples into a 16-bit target: 0.7 converts to 1 and copies, 0.3 to 0 and leaves
    ExpectPixel(Write<Last<float, uint16_t, kBilinearFamily>>(Floats{{0.6f, 0.4f, 0.2f, 0.7f}},
                                                                Pixel<uint16_t>{{9, 9, 9, 9}, 0}),
                (uint16_t)1, (uint16_t)0, (uint16_t)0, (uint16_t)1, 1, "alpha 0.7");
    // The converted alpha decides, so the 0.6 that would round to 1 is never stored; the counter
    // is still set.
    ExpectPixel(Write<Last<float, uint16_t, kBilinearFamily>>(Floats{{0.6f, 0.4f, 0.2f, 0.3f}},
                                                                Pixel<uint16_t>{{9, 9, 9, 9}, 0}),
                (uint16_t)9, (uint16_t)9, (uint16_t)9, (uint16_t)9, 1, "alpha 0.3");
    ExpectPixel(Write<Last<float, uint8_t, kBilinearFamily>>(Floats{{0.5f, 0.49f, 0, 0.5f}},
                                                               Pixel<uint8_t>{{9, 9, 9, 9}, 0}),
                (uint8_t)1, (uint8_t)0, (uint8_t)0, (uint8_t)1, 1, "alpha 0.5");
    // 16-bit into 8-bit bilinear never copies: 65535 converts to 0, 255 blends
    ExpectPixel(Write<Last<uint16_t, uint8_t, kBilinearFamily>>(Floats{{65535, 65535, 65535, 65535}},
                                                                  Pixel<uint8_t>{{9, 9, 9, 9}, 0}),
                (uint8_t)9, (uint8_t)9, (uint8_t)9, (uint8_t)9, 1, "16-bit opaque into 8-bit");
    // 255 is far from opaque on the 16-bit source's scale, about 0.4 percent, so nearly all the
    // old alpha is added to the new one and the sum passes what 8 bits hold.
    const Pixel<uint8_t> blended = Write<Last<uint16_t, uint8_t, kBilinearFamily>>(
        Floats{{0, 0, 0, 255}}, Pixel<uint8_t>{{0, 0, 0, 255}, 0});
    EXPECT_EQ(blended.v[3], (uint8_t)(509 - 256));  // 255 + (65535 - 255) x 255 / 65535, low bits
    // mip: 16-bit sample over a 16-bit pixel
    ExpectPixel(Write<Last<uint16_t, uint16_t, kMipFamily>>(Floats{{1000, 2000, 3000, 16384}},
                                                              Pixel<uint16_t>{{10000, 20000, 30000, 20000}, 0}),
                (uint16_t)8500, (uint16_t)17000, (uint16_t)25500, (uint16_t)31384, 1, "16-bit mip");
    // Over a zero pixel the blend's second term vanishes and the sample is stored as it is.
    ExpectPixel(Write<Last<uint8_t, uint8_t, kMipFamily>>(Floats{{40, 60, 80, 128}}, Pixel<uint8_t>{{0, 0, 0, 0}, 0}),
                (uint8_t)40, (uint8_t)60, (uint8_t)80, (uint8_t)128, 1, "8-bit mip over zero");
    ExpectPixel(Write<Last<uint8_t, uint16_t, kMipFamily>>(Floats{{200.4f, 10.6f, 0, 255}},
                                                             Pixel<uint16_t>{{0, 0, 0, 0}, 0}),
                (uint16_t)200, (uint16_t)11, (uint16_t)0, (uint16_t)255, 1, "8-bit mip opaque into 16-bit");
    ExpectPixel(Write<Last<float, uint8_t, kMipFamily>>(Floats{{0.9f, 0.4f, 0.6f, 1.0f}}, Pixel<uint8_t>{{0, 0, 0, 0}, 0}),
                (uint8_t)1, (uint8_t)0, (uint8_t)1, (uint8_t)1, 1, "float mip opaque into 8-bit");
}

// In this family a blend rounds but an opaque copy into an integer target truncates, so an opaque
// 0.9 stores 0 while 0.5 at half alpha stores 1.
TEST(WriteRules, LastOfNearestSamples)
{
    ExpectPixel(Write<Last<uint16_t, uint16_t, kNearestFamily>>(Stored<uint16_t>{{100, 200, 300, 32768}},
                                                                  Pixel<uint16_t>{{1000, 2000, 3000, 65535}, 0}),
                (uint16_t)600, (uint16_t)1200, (uint16_t)1800, (uint16_t)65535, 1, "16-bit over");
    // opaque copies without the bias: 0.9 truncates to 0, alpha 1
    ExpectPixel(Write<Last<float, uint16_t, kNearestFamily>>(Stored<float>{{0.9f, 2.7f, 0.2f, 1.0f}},
                                                               Pixel<uint16_t>{{5, 5, 5, 5}, 0}),
                (uint16_t)0, (uint16_t)2, (uint16_t)0, (uint16_t)1, 1, "float opaque into 16-bit");
    ExpectPixel(Write<Last<float, uint16_t, kNearestFamily>>(Stored<float>{{0.5f, 0, 0, 0.5f}},
                                                               Pixel<uint16_t>{{0, 0, 0, 0}, 0}),
                (uint16_t)1, (uint16_t)0, (uint16_t)0, (uint16_t)1, 1, "float half into 16-bit");
    // Opaque 65535 arrives as 255 here, whereas the bilinear family converts it to 0 and leaves
    // the pixel unchanged.
    ExpectPixel(Write<Last<uint16_t, uint8_t, kNearestFamily>>(Stored<uint16_t>{{10, 20, 30, 65535}},
                                                                 Pixel<uint8_t>{{5, 5, 5, 5}, 0}),
                (uint8_t)10, (uint8_t)20, (uint8_t)30, (uint8_t)255, 1, "16-bit opaque into 8-bit");
    ExpectPixel(Write<Last<uint8_t, float, kNearestFamily>>(Stored<uint8_t>{{10, 20, 30, 255}},
                                                              Pixel<float>{{5, 5, 5, 5}, 0}),
                10.0f, 20.0f, 30.0f, 255.0f, 1, "8-bit opaque into float");
    ExpectPixel(Write<Last<uint8_t, uint8_t, kNearestFamily>>(Stored<uint8_t>{{10, 20, 30, 0}},
                                                                Pixel<uint8_t>{{5, 6, 7, 8}, 0}),
                (uint8_t)5, (uint8_t)6, (uint8_t)7, (uint8_t)8, 1, "alpha 0 sets the counter only");
    ExpectPixel(Write<Avg<float>>(Stored<uint8_t>{{10, 20, 30, 255}}, Pixel<float>{{5, 5, 5, 5}, 0}), 10.0f, 20.0f,
                30.0f, 255.0f, 1, "8-bit into float mean");
}

TEST(WriteRules, StoresKeepLowBitsAndRoundInTheGivenPrecision)
{
    using kxraster::Convert;
    using kxraster::Store;
    // An integer's own low bits, not its cast through int16.
    EXPECT_EQ(Store<uint8_t>::LowBits(65535u), 255);
    EXPECT_EQ(Store<uint8_t>::LowBits(300u), 44);
    EXPECT_EQ(Store<uint16_t>::LowBits(65536u + 7u), 7);
    EXPECT_EQ(Store<float>::LowBits(65535u), 65535.0f);
    // Just below one half in extended precision stays below it; in double it rounds onto it.
    const long double below = 0.5L - 0x1p-64L;
    // Adding the half gives 1 - 2^-64, which a 64-bit significand holds exactly, so it truncates
    // to 0. This needs a long double wider than double.
    EXPECT_EQ(Store<uint16_t>::Rounded(below), 0);
    EXPECT_EQ(Store<uint8_t>::Rounded(below), 0);
    EXPECT_EQ(Store<uint8_t>::Rounded((double)below), 1);
    // 32767.5 + 0.5 = 32768, one past the signed 16-bit range.
    EXPECT_EQ(Store<uint8_t>::Rounded(32767.5L), 0);
    EXPECT_EQ(Store<uint16_t>::Rounded(65535.5L), 0);

    // Conversion by number between the pixel types.
    EXPECT_EQ((Convert<uint16_t, uint8_t>(65535)), 255);
    EXPECT_EQ((Convert<uint16_t, uint8_t>(300)), 44);
    EXPECT_EQ((Convert<uint8_t, uint16_t>(255)), 255);
    EXPECT_EQ((Convert<uint16_t, float>(65535)), 65535.0f);
    EXPECT_EQ((Convert<float, uint8_t>(254.5f)), 255);
    // 255.5 + 0.5 = 256, whose low eight bits are 0; conversion wraps and does not clamp.
    EXPECT_EQ((Convert<float, uint8_t>(255.5f)), 0);
    // In float arithmetic this value plus 0.5 would round to 1, so the 0 shows that the sum is
    // taken in a wider type.
    EXPECT_EQ((Convert<float, uint8_t>(0.49999997f)), 0);
    // -1.5 + 0.5 = -1, whose low sixteen bits are all set.
    EXPECT_EQ((Convert<float, uint16_t>(-1.5f)), 65535);
    EXPECT_EQ((Convert<float, uint16_t>(std::numeric_limits<float>::quiet_NaN())), 0);
}

TEST(WriteRules, RunningMeanInExtendedPrecisionKeepsTheFloatWeight)
{
    // Seven hits of 255 into a float target: the float weight 1/7 shows in the last place.
    Pixel<float> p{{0, 0, 0, 0}, 0};
    for (int i = 0; i < 7; ++i) p = Write<Avg<float, 4, long double>>(Floats{{255, 255, 255, 255}}, p);
    // An exact mean of equal samples would stay at 255. The excess is 2^-16, one float step at
    // this size, so the check pins the precision of the weight as well as the formula.
    EXPECT_EQ(p.v[0], 255.0000152587890625f);
    EXPECT_EQ(p.counter, 7);
    // A saturated counter: weight 1/256, the counter stays.
    Pixel<uint8_t> q{{100, 100, 100, 100}, 255};
    // 100 + (228 - 100) / 256 = 100.5, which rounds to 101.
    q = Write<Avg<uint8_t, 4, long double>>(Floats{{228, 228, 228, 228}}, q);
    ExpectPixel(q, (uint8_t)101, (uint8_t)101, (uint8_t)101, (uint8_t)101, 255, "saturated counter");
}

}  // namespace writerules_test
