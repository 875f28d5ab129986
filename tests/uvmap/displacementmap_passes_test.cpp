// The passes of the displacement-map warp: validity, tears, the vector field with the division by
// the coverage, the nearest splat, and the typed gradients the tears are measured with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/uvmap/kxdisplacementmap.h"
#include "imagelib/uvmap/kxuvmap_gradient.h"
#include "tests/support/fixtures.h"
#include "tests/uvmap/uvmap_images.h"

namespace displacementmap_passes_test
{

namespace
{

// NaN compares false with everything, itself included, so the table rows that use it show which
// way round each test in the passes is written.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The code that stands for 1.0 in each pixel type; a type that is neither of the two integer ones
// counts as float. Tables keep thresholds as fractions and scale the codes by this.
float WhiteOf(int type) { return type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f; }

// A 4-channel map whose every pixel holds f(x, y, c).
ImagePtr Map(int w, int h, int type, const Fill& f) { return Image(w, h, 4, type, f); }

// A one-channel byte image of a single value, used for masks and coverage. Tests start it at a
// value the pass should replace, or should leave, so that a write and a missing write look
// different.
ImagePtr Bytes(int w, int h, float value)
{
    return Image(w, h, 1, kKXPixelU8, [=](int, int, int) { return value; });
}

// Runs the field pass over the whole map as a single band. Besides filling the field it changes
// the source, which is divided by the coverage in place, so a source can't be reused between
// cases.
void Field(KXImage* field, const KXImage* map, KXImage* source, const KXImage* dst)
{
    DisplacementMapFieldArgs args{field, map, source, dst};
    // The last row is inclusive, hence height - 1.
    DisplacementMapToField(0, true, 0, map->height - 1, &args);
}

}  // namespace

// The threshold is a fraction of white, brought to the nearest code for integer maps, and alpha
// has to be strictly above it. For 8 bits 0.5 gives 127.5, taken as 128: alpha 128 is not valid
// and 129 is.
TEST(DisplacementMapValidMask, AlphaAboveTheThresholdInTheMapsUnits)
{
    // The rows outside 0..1 are picked to catch wrapping: 2.0 * 255 = 510 would keep 254 in its
    // low byte and let alpha 255 pass, and -255 would become 1 and stop alpha 1. A NaN threshold
    // acts as 0. Float alpha itself is not clamped, so 2.0 passes a threshold of 7.0 that was cut
    // to 1.
    struct Case {
        int type;
        float threshold, alpha;
        bool valid;
    } cases[] = {
        {kKXPixelU8, 0.5f, 128, false},
        {kKXPixelU8, 0.5f, 129, true},
        {kKXPixelU16, 0.5f, 32768, false},
        {kKXPixelU16, 0.5f, 32769, true},
        {kKXPixelFloat, 0.5f, 0.5f, false},
        {kKXPixelFloat, 0.5f, 0.50001f, true},
        {kKXPixelU8, 0.0f, 1, true},
        {kKXPixelU16, 0.0f, 1, true},
        {kKXPixelFloat, 0.0f, 1e-30f, true},
        {kKXPixelU8, 0.0f, 0, false},
        {kKXPixelU8, 1.0f, 255, false},
        {kKXPixelU16, 1.0f, 65535, false},
        {kKXPixelFloat, 1.0f, 1.0f, false},
        {kKXPixelFloat, 0.0f, kNaN, false},
        // Out of 0..1 the fraction is clamped: no integer code wraps through its low bits.
        {kKXPixelU8, 2.0f, 255, false},
        {kKXPixelU16, 1.5f, 65535, false},
        {kKXPixelU8, -1.0f, 1, true},
        {kKXPixelU8, kNaN, 1, true},
        {kKXPixelFloat, kNaN, 0.001f, true},
        {kKXPixelFloat, -3.0f, 0.0f, false},
        {kKXPixelFloat, 7.0f, 2.0f, true},
    };
    for (const Case& k : cases) {
        // The pixel under test at (1, 0) between fully covered ones; other rows bottom-up.
        auto map = Image(
            3, 2, 4, k.type, [&](int x, int y, int c) { return c == 3 && x == 1 && y == 0 ? k.alpha : 0.0f; }, 1);
        // 77 is neither answer, so both 0 and 255 must have been written by the pass.
        auto mask = Bytes(3, 2, 77.0f);
        DisplacementMapValidMask(mask.get(), map.get(), k.threshold);
        EXPECT_EQ(GetComponent(*mask, 1, 0, 0), k.valid ? 255.0f : 0.0f)
            << "type " << k.type << " threshold " << k.threshold << " alpha " << k.alpha;
        // Alpha is 0 everywhere but at (1, 0), and 0 is above no clamped threshold, so these
        // neighbours are invalid in every case.
        EXPECT_EQ(GetComponent(*mask, 0, 0, 0), 0.0f);
        EXPECT_EQ(GetComponent(*mask, 2, 1, 0), 0.0f);
    }
    // A mask that does not fit the map is left alone.
    auto map = Map(3, 2, kKXPixelU8, [](int, int, int) { return 255.0f; });
    // One column wider than the map: the 77 must survive.
    auto wide = Bytes(4, 2, 77.0f);
    DisplacementMapValidMask(wide.get(), map.get(), 0.5f);
    EXPECT_EQ(GetComponent(*wide, 0, 0, 0), 77.0f);
}

// The 60-code step is measured across two columns, so columns 4 and 5 each see 60 / 2 = 30 codes,
// or 30 / 255 = 0.1176 of white. That lies between the thresholds 0.1 and 0.12, which is why one
// tears and the other does not.
TEST(DisplacementMapDetectTears, StepOfThePositionCodes)
{
    // Rows alike: channel 0 is 10 up to column 4 and 70 from column 5 on, channel 1 constant.
    struct Case {
        int type;
        float threshold;
        // Alpha below half of white keeps column 4 itself from being marked, while column 5 still
        // tears against it. NaN is not below half, so that row expects both tears.
        float alphaAt4;
        bool tear4, tear5;
    } cases[] = {
        {kKXPixelU8, 0.1f, 255, true, true},        {kKXPixelU8, 0.12f, 255, false, false},
        {kKXPixelU8, 0.1f, 100, false, true},       {kKXPixelU8, 0.1f, 128, true, true},
        {kKXPixelU16, 0.1f, 65535, true, true},     {kKXPixelU16, 0.12f, 65535, false, false},
        {kKXPixelU16, 0.1f, 32767, false, true},    {kKXPixelFloat, 0.1f, 1.0f, true, true},
        {kKXPixelFloat, 0.12f, 1.0f, false, false}, {kKXPixelFloat, 0.1f, 0.49f, false, true},
        {kKXPixelFloat, 0.1f, kNaN, true, true},
    };
    for (const Case& k : cases) {
        // Scales the 8-bit codes to the type, for example by 257 for 16 bits, so that the same
        // fractions hold for all three.
        const float white = WhiteOf(k.type), code = white / 255.0f;
        auto map = Map(10, 3, k.type, [&](int x, int, int c) {
            if (c == 3) return x == 4 ? k.alphaAt4 : white;
            if (c == 1) return 40.0f * code;
            return c == 0 ? (x <= 4 ? 10.0f : 70.0f) * code : 0.0f;
        });
        // The mask starts at the opposite of the value, which proves that only tear pixels are
        // written. With 0 the pass can thus clear tears out of an existing validity mask.
        for (uint8_t value : {255, 0}) {
            auto mask = Bytes(10, 3, 255.0f - value);
            DisplacementMapDetectTears(mask.get(), map.get(), k.threshold, value);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 10; ++x) {
                    const bool tear = (x == 4 && k.tear4) || (x == 5 && k.tear5);
                    EXPECT_EQ(GetComponent(*mask, x, y, 0), tear ? value : 255.0f - value)
                        << "type " << k.type << " threshold " << k.threshold << " alpha " << k.alphaAt4 << " at " << x
                        << "," << y;
                }
        }
    }
    // The row direction counts as well, through channel 1.
    auto map = Map(3, 4, kKXPixelU8, [](int, int y, int c) {
        return c == 3 ? 255.0f : c == 1 ? (y < 2 ? 0.0f : 60.0f) : 0.0f;
    });
    auto mask = Bytes(3, 4, 0.0f);
    DisplacementMapDetectTears(mask.get(), map.get(), 0.1f, 255);
    // Rows 1 and 2 lie on either side of the step and see 60 / 2 = 30 codes each; rows 0 and 3
    // have equal neighbours and stay 0.
    for (int y = 0; y < 4; ++y) EXPECT_EQ(GetComponent(*mask, 1, y, 0), y == 1 || y == 2 ? 255.0f : 0.0f) << y;
}

TEST(DisplacementMapGradient, TypedNamesReadTheirOwnCodes)
{
    // Left neighbour covered, right one not: the one-sided difference of the raw codes.
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        const float step = WhiteOf(type) / 255.0f;
        auto image = Map(3, 2, type, [&](int x, int y, int c) {
            if (c == 3) return x == 2 ? 0.0f : WhiteOf(type);
            // The factor c + 1 gives each channel its own slope, so reading the wrong channel
            // changes the result.
            return (float)(c + 1) * (float)(x * 10 + y * 30) * step;
        });
        float dx = -1.0f, dy = -1.0f;
        if (type == kKXPixelU8) UVMapGradientU8(&dx, &dy, 1, image.get(), 1, 0, 2, 1);
        if (type == kKXPixelU16) UVMapGradientU16(&dx, &dy, 1, image.get(), 1, 0, 2, 1);
        if (type == kKXPixelFloat) UVMapGradientF32(&dx, &dy, 1, image.get(), 1, 0, 2, 1);
        // Channel 1 holds 2 * 10 = 20 steps here and 0 to the left. Downwards it rises by 2 * 30 =
        // 60. The results stay in raw codes, not fractions of white.
        EXPECT_FLOAT_EQ(dx, 20.0f * step) << type;
        EXPECT_FLOAT_EQ(dy, 60.0f * step) << type;
    }
}

// A code becomes code * ((size - 1) / white), and the field keeps that position minus the pixel's
// own. Float codes are capped at 1 from above but not from below: 1.5 over 101 pixels gives 100,
// while -0.25 gives -25.
TEST(DisplacementMapToField, PositionsFromTheCodes)
{
    struct Case {
        int type;
        float code;
        int dstSize;
        float position;
    } cases[] = {
        {kKXPixelU8, 255, 512, 511.0f},
        {kKXPixelU8, 128, 256, 128.0f},
        {kKXPixelU16, 32768, 101, 32768.0f * (100.0f / 65535.0f)},
        {kKXPixelFloat, 1.5f, 101, 100.0f},
        {kKXPixelFloat, -0.25f, 101, -25.0f},
        {kKXPixelFloat, 0.5f, 1, 0.0f},
    };
    // The only pixel is (0, 0), so the vector equals the position. The comparison is exact, so the
    // scale has to be worked out before the multiplication, as in the 16-bit row.
    for (const Case& k : cases)
        for (int axis : {0, 1}) {
            // The pixel at (0, 0); the other axis's code 0.
            auto map = Map(1, 1, k.type, [&](int, int, int c) { return c == axis ? k.code : c == 3 ? 1.0f : 0.0f; });
            KXImage source(1, 1, 4, kKXPixelFloat, 0), field(1, 1, 2, kKXPixelFloat, 0);
            FillImage(source, [](int, int, int) { return 0.5f; });
            KXImage dst(axis == 0 ? k.dstSize : 2, axis == 1 ? k.dstSize : 2, 4, kKXPixelFloat, 0);
            Field(&field, map.get(), &source, &dst);
            EXPECT_EQ(GetComponent(field, 0, 0, axis), k.position) << k.type << " " << k.code << " axis " << axis;
            EXPECT_EQ(GetComponent(field, 0, 0, 1 - axis), 0.0f);
        }
    EXPECT_NEAR(32768.0f * (100.0f / 65535.0f), 50.000763f, 1e-5f);
    // An 8-bit map over a 256-wide destination sends every code to its own column.
    auto map = Map(256, 2, kKXPixelU8, [](int x, int y, int c) {
        return c == 0 ? (float)(255 - x) : c == 1 ? 9.0f * (float)y : 255.0f;
    });
    KXImage source(256, 2, 4, kKXPixelU8, 0), field(256, 2, 2, kKXPixelFloat, 0), dst(256, 256, 4, kKXPixelU8, 0);
    Field(&field, map.get(), &source, &dst);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 256; ++x) {
            // Column x aims at 255 - x, so the vector is 255 - x - x; row y aims at 9y, which
            // leaves 8y.
            ASSERT_EQ(GetComponent(field, x, y, 0), (float)(255 - 2 * x)) << x;
            ASSERT_EQ(GetComponent(field, x, y, 1), (float)(8 * y)) << y;
        }
}

// All four channels, alpha included, are divided by the map's alpha as a fraction, rounded for
// integer types and capped at white. With alpha 204 the fraction is 0.8: 100 becomes 125, and 51
// becomes 63.75, stored as 64. NaN passes through the cap.
TEST(DisplacementMapToField, SourceDividedByTheCoverage)
{
    struct Case {
        const char* what;
        int mapType, sourceType;
        float alpha;
        float in[4], out[4];
    } cases[] = {
        {"8-bit over 8-bit", kKXPixelU8, kKXPixelU8, 204, {100, 51, 12, 204}, {125, 64, 15, 255}},
        {"float over 16-bit, capped",
         kKXPixelFloat,
         kKXPixelU16,
         0.25f,
         {1000, 20000, 65535, 16384},
         {4000, 65535, 65535, 65535}},
        {"8-bit over float", kKXPixelU8, kKXPixelFloat, 51, {0.1f, 0.3f, 0.05f, 0.2f}, {0.5f, 1.0f, 0.25f, 1.0f}},
        {"16-bit over 8-bit, full", kKXPixelU16, kKXPixelU8, 65535, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"16-bit over 16-bit, half", kKXPixelU16, kKXPixelU16, 32768, {100, 0, 32767, 40000}, {200, 0, 65533, 65535}},
        {"float over float, NaN kept",
         kKXPixelFloat,
         kKXPixelFloat,
         0.5f,
         {kNaN, 0.125f, 2.0f, 0.5f},
         {kNaN, 0.25f, 1.0f, 1.0f}},
    };
    for (const Case& k : cases) {
        // The pixel under test at (0, 0); at (1, 0) a map pixel without coverage (NaN for a float map).
        const float none = k.mapType == kKXPixelFloat ? kNaN : 0.0f;
        auto map = Map(2, 1, k.mapType, [&](int x, int, int c) { return c == 3 ? (x == 0 ? k.alpha : none) : 0.0f; });
        auto source = Image(2, 1, 4, k.sourceType, [&](int, int, int c) { return k.in[c]; });
        // 7 marks vectors that were never written: the uncovered pixel must keep it, just as its
        // source colours stay undivided.
        auto field = Image(2, 1, 2, kKXPixelFloat, [](int, int, int) { return 7.0f; });
        KXImage dst(8, 8, 4, k.sourceType, 0);
        Field(field.get(), map.get(), source.get(), &dst);
        for (int c = 0; c < 4; ++c) {
            if (std::isnan(k.out[c]))
                EXPECT_TRUE(std::isnan(GetComponent(*source, 0, 0, c))) << k.what;
            else
                EXPECT_FLOAT_EQ(GetComponent(*source, 0, 0, c), k.out[c]) << k.what << " channel " << c;
            const float kept = GetComponent(*source, 1, 0, c);
            EXPECT_TRUE(kept == k.in[c] || (std::isnan(kept) && std::isnan(k.in[c]))) << k.what;
        }
        EXPECT_EQ(GetComponent(*field, 0, 0, 0), 0.0f) << k.what;
        EXPECT_EQ(GetComponent(*field, 1, 0, 0), 7.0f) << k.what;
        EXPECT_EQ(GetComponent(*field, 1, 0, 1), 7.0f) << k.what;
    }
}

// The target is position plus vector plus a half, with the fraction cut towards zero. So 3.5 goes
// to column 4, and -0.9 becomes -0.4 and still lands on column 0, where rounding down would drop
// it; -1.6 becomes -1.1 and is dropped.
TEST(DisplacementMapSplatNearest, NearestDestinationPixel)
{
    // Source row 0: vectors per column; the destination is 6 x 3.
    struct Case {
        int column;
        // NaN, the infinities and 3e9 don't fit a 32-bit int, and C++ leaves such a conversion
        // undefined, so they have to be dropped while still floats.
        float vx, vy;
        int toX, toY;  // -1: dropped
    } cases[] = {
        {3, 0.4f, 0.0f, 3, 0},   {3, 0.5f, 0.0f, 4, 0},   {0, -0.9f, 0.0f, 0, 0},   {0, -1.6f, 0.0f, -1, -1},
        {1, 0.0f, 1.49f, 1, 1},  {5, 0.4f, 0.0f, 5, 0},   {5, 0.5f, 0.0f, -1, -1},  {2, 0.0f, 2.6f, -1, -1},
        {2, kNaN, 0.0f, -1, -1}, {2, kInf, 0.0f, -1, -1}, {2, -kInf, 0.0f, -1, -1}, {2, 3e9f, 0.0f, -1, -1},
    };
    for (const Case& k : cases) {
        // No value is 0, so a written pixel differs from the empty destination and tells its
        // column and channel.
        auto source = Image(6, 1, 4, kKXPixelU16, [](int x, int, int c) { return (float)(1000 * x + c + 1); });
        // -100 sends the other five pixels outside the destination, leaving one that can land.
        auto field = Image(6, 1, 2, kKXPixelFloat,
                           [&](int x, int, int c) { return x == k.column ? (c == 0 ? k.vx : k.vy) : -100.0f; });
        auto valid = Bytes(6, 1, 255.0f);
        auto dst = Image(6, 3, 4, kKXPixelU16, [](int, int, int) { return 0.0f; });
        auto coverage = Bytes(6, 3, 0.0f);
        DisplacementMapSplatArgs args{dst.get(), source.get(), field.get(), coverage.get(), valid.get()};
        DisplacementMapSplatNearest(0, true, 0, 0, &args);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x) {
                // A dropped case has -1 here, which matches no pixel, so the whole destination
                // must stay empty.
                const bool hit = x == k.toX && y == k.toY;
                EXPECT_EQ(GetComponent(*coverage, x, y, 0), hit ? 255.0f : 0.0f) << k.column << " " << k.vx;
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(GetComponent(*dst, x, y, c), hit ? (float)(1000 * k.column + c + 1) : 0.0f);
            }
    }
}

TEST(DisplacementMapSplatNearest, LaterPixelsWinAndInvalidOnesStay)
{
    // Every source pixel lands on (1, 0); the last one in raster order, (2, 1), is not valid.
    auto source =
        Image(3, 2, 4, kKXPixelFloat, [](int x, int y, int c) { return (float)(10 * y + x) + 0.25f * (float)c; });
    auto field = Image(3, 2, 2, kKXPixelFloat, [](int x, int y, int c) { return c == 0 ? (float)(1 - x) : (float)-y; });
    // Valid pixels hold 1, not 255: any mask value but 0 has to count.
    auto valid = Image(3, 2, 1, kKXPixelU8, [](int x, int y, int) { return x == 2 && y == 1 ? 0.0f : 1.0f; });
    auto dst = Image(3, 1, 4, kKXPixelFloat, [](int, int, int) { return -1.0f; });
    auto coverage = Bytes(3, 1, 0.0f);
    DisplacementMapSplatArgs args{dst.get(), source.get(), field.get(), coverage.get(), valid.get()};
    // Both rows go through one call, so raster order decides who wins.
    DisplacementMapSplatNearest(0, true, 0, 1, &args);
    for (int c = 0; c < 4; ++c) {
        // The winner is (1, 1) with 10 + 1 = 11; had the invalid (2, 1) been splatted, this would
        // read 12.
        EXPECT_EQ(GetComponent(*dst, 1, 0, c), 11.0f + 0.25f * (float)c);
        EXPECT_EQ(GetComponent(*dst, 0, 0, c), -1.0f);
    }
    EXPECT_EQ(GetComponent(*coverage, 1, 0, 0), 255.0f);
    EXPECT_EQ(GetComponent(*coverage, 2, 0, 0), 0.0f);
}

}  // namespace displacementmap_passes_test
