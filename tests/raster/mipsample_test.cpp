/*
 * Samples small hand-filled mip pyramids and compares the result with values worked out by hand.
 * The fill functions mostly derive a pixel's value from its place, so a wrong level, column, row
 * or channel shows up as a wrong number. Positions u and v run from 0 at the first pixel to 1 at
 * the last, so a level w wide is read at column u * (w - 1). The level of detail picks a level,
 * and its fraction blends in the next one. Levels must be added and filled before the pyramid over
 * them is sampled.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "imagelib/raster/kxmipsample.h"
#include "tests/support/fixtures.h"

namespace mipsample_test
{

namespace {

// Serves as a bad argument and as a wall around levels: NaN survives any blend, even with weight
// 0, so one stray read spoils the sample.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Levels owned by the test, handed to a pyramid over the test's array.
struct Levels {
    // Held by pointer so that growing the vector does not move the images that `array` points to.
    std::vector<std::unique_ptr<KXImage>> owned;
    std::vector<KXImage*> array;
    // Appends the next level and returns it, still owned here, so that the caller can fill it in
    // the same expression.
    KXImage* Add(int w, int h, int type, int bottomUp = 0, int channels = 4)
    {
        owned.emplace_back(new KXImage(w, h, channels, type, bottomUp));
        array.push_back(owned.back().get());
        return array.back();
    }
    // Passes the array's present address and count, so add every level first: a later Add can move
    // the array and would not be counted.
    KXMipMap Pyramid() { return KXMipMap(array.data(), (int)array.size()); }
};

// Channel c of pixel (x, y) of level `level`: distinct everywhere.
float Value(int level, int x, int y, int c) { return (float)(1000 * level + 100 * c + 10 * y + x); }

// Value stays distinct here because 10 * y + x reaches at most 68, below the channel step of 100.
// Only level 0 can be stored bottom-up.
Levels ThreeFloatLevels(int bottomUp0 = 0)
{
    Levels s;
    const int sizes[3][2] = {{9, 7}, {4, 3}, {2, 2}};
    for (int i = 0; i < 3; ++i)
        FillImage(*s.Add(sizes[i][0], sizes[i][1], kKXPixelFloat, i == 0 ? bottomUp0 : 0),
                  [i](int x, int y, int c) { return Value(i, x, y, c); });
    return s;
}

void ExpectSample(const KXMipMap& m, float lod, float u, float v, const float expect[4], const char* what)
{
    // No level holds -1, so a channel left unwritten fails the comparison.
    float out[4] = {-1, -1, -1, -1};
    MipSampleF32(out, &m, lod, u, v);
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(out[c], expect[c]) << what << " channel " << c;
}

}  // namespace

// A level of detail at or below 0, or NaN, reads level 0 alone; one at or past the last index
// reads the last level alone.
TEST(MipSample, LevelChoice)
{
    Levels s = ThreeFloatLevels();
    KXMipMap m = s.Pyramid();
    const float l0[4] = {Value(0, 0, 0, 0), Value(0, 0, 0, 1), Value(0, 0, 0, 2), Value(0, 0, 0, 3)};
    const float l2[4] = {Value(2, 0, 0, 0), Value(2, 0, 0, 1), Value(2, 0, 0, 2), Value(2, 0, 0, 3)};
    for (float lod : {0.0f, -0.5f, -100.0f, kNaN}) ExpectSample(m, lod, 0.0f, 0.0f, l0, "level 0 alone");
    for (float lod : {2.0f, 2.5f, 1e9f, kInf}) ExpectSample(m, lod, 0.0f, 0.0f, l2, "last level alone");
    // 1.25: s1 + 0.25 (s2 - s1) from levels 1 and 2, at the bottom-right corner
    float expect[4];
    // For channel 0: 1023 + 0.25 * (2011 - 1023) = 1270.
    for (int c = 0; c < 4; ++c) expect[c] = Value(1, 3, 2, c) + 0.25f * (Value(2, 1, 1, c) - Value(1, 3, 2, c));
    ExpectSample(m, 1.25f, 1.0f, 1.0f, expect, "lod 1.25");
    // a one-level pyramid reads level 0 for every level of detail
    KXMipMap one(s.array.data(), 1);
    const float bottomRight[4] = {Value(0, 8, 6, 0), Value(0, 8, 6, 1), Value(0, 8, 6, 2), Value(0, 8, 6, 3)};
    ExpectSample(one, 3.0f, 1.0f, 1.0f, bottomRight, "one level");
}

TEST(MipSample, PositionsInALevel)
{
    Levels s = ThreeFloatLevels();
    KXMipMap m = s.Pyramid();
    float out[4];
    // u = 0.5 reads column 4 of the nine-pixel level exactly, columns 1 and 2 of the four-pixel one
    MipSampleF32(out, &m, 0.0f, 0.5f, 0.0f);
    EXPECT_EQ(out[0], Value(0, 4, 0, 0));
    MipSampleF32(out, &m, 1.0f, 0.5f, 0.0f);
    // 0.5 * 3 = 1.5, the mean of 1001 and 1002. The whole-number level of detail gives level 2 no
    // share, so the result is exact.
    EXPECT_EQ(out[0], 0.5f * (Value(1, 1, 0, 0) + Value(1, 2, 0, 0)));
    // corners exactly, all four channels
    MipSampleF32(out, &m, 0.0f, 1.0f, 1.0f);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], Value(0, 8, 6, c));
    // slightly below 0 extrapolates from columns 0 and 1: X = -0.25
    MipSampleF32(out, &m, 0.0f, -0.25f / 8.0f, 0.0f);
    // Pixels 0 and 1 give 1.25 * 0 - 0.25 * 1 = -0.25, a value below both of them.
    EXPECT_FLOAT_EQ(out[0], 1.25f * Value(0, 0, 0, 0) - 0.25f * Value(0, 1, 0, 0));
    // between pixels: the weighted form
    MipSampleF32(out, &m, 0.0f, 2.5f / 8.0f, 1.5f / 6.0f);
    // X = 2.5 and Y = 1.5 weigh four pixels equally: 112, 113, 122 and 123 give 117.5.
    EXPECT_FLOAT_EQ(out[1], 0.25f * (Value(0, 2, 1, 1) + Value(0, 3, 1, 1) + Value(0, 2, 2, 1) + Value(0, 3, 2, 1)));
}

// From one whole pixel outside, the position is held at the edge instead of extrapolated. Each
// axis is held on its own: NaN goes to the first pixel, so (NaN, infinity) reads column 0 of the
// last row.
TEST(MipSample, PositionsOutsideAreHeldInsideTheLevel)
{
    Levels s = ThreeFloatLevels();
    KXMipMap m = s.Pyramid();
    struct Case {
        float u, v;
        int x, y;  // pixel of level 0 read
    } cases[] = {{-1.0f / 8.0f, 0.0f, 0, 0}, {-5.0f, -5.0f, 0, 0}, {kNaN, kNaN, 0, 0},  {-kInf, 0.5f, 0, 3},
                 {3.0f, 0.5f, 8, 3},         {kInf, kInf, 8, 6},  {1e30f, 1e30f, 8, 6}, {kNaN, kInf, 0, 6}};
    for (const Case& k : cases) {
        float out[4];
        MipSampleF32(out, &m, 0.0f, k.u, k.v);
        EXPECT_EQ(out[2], Value(0, k.x, k.y, 2)) << k.u << ", " << k.v;
    }
}

TEST(MipSample, BottomUpLevelZeroAndIntegerLevels)
{
    Levels s = ThreeFloatLevels(1);
    KXMipMap m = s.Pyramid();
    float out[4];
    MipSampleF32(out, &m, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(out[0], Value(0, 0, 0, 0));  // logical top row, stored last
    // Ties logical rows to storage. Filling and sampling that both ignored the bottom-up flag
    // would still agree with each other, but would fail here.
    EXPECT_EQ(s.array[0]->RowAs<float>(0), (float*)(s.array[0]->data + 6 * s.array[0]->rowBytes));
    MipSampleF32(out, &m, 0.0f, 0.0f, 0.5f);
    EXPECT_EQ(out[3], Value(0, 0, 3, 3));
    // A hair past row 1, so a trace of row 2 is mixed in and the check needs a tolerance.
    MipSampleF32(out, &m, 0.0f, 0.0f, 1.0f / 6.0f + 1e-7f);
    EXPECT_NEAR(out[0], Value(0, 0, 1, 0), 1e-3);

    Levels i16, i8;
    FillImage(*i16.Add(5, 5, kKXPixelU16), [](int, int, int) { return 65535.0f; });
    FillImage(*i16.Add(2, 2, kKXPixelU16), [](int, int, int) { return 65535.0f; });
    FillImage(*i8.Add(5, 5, kKXPixelU8), [](int, int, int) { return 255.0f; });
    FillImage(*i8.Add(2, 2, kKXPixelU8), [](int x, int, int) { return (float)(x * 100); });
    KXMipMap m16 = i16.Pyramid(), m8 = i8.Pyramid();
    // Blending full-scale pixels within and between two levels must give exactly 65535, with no
    // rounding loss from the weights.
    MipSampleU16(out, &m16, 0.3f, 0.37f, 0.81f);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], 65535.0f);
    MipSampleU8(out, &m8, -1.0f, 0.37f, 0.81f);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], 255.0f);
    MipSampleU8(out, &m8, 0.5f, 0.75f, 0.0f);  // 0.5 (255 + 75)
    EXPECT_EQ(out[0], 165.0f);
}

TEST(MipSample, OnePixelLevelsReadOnlyTheirPixels)
{
    // Levels wrapped in a field of NaNs: a read outside the level turns the sample into NaN.
    struct Moat {
        std::vector<float> field;
        std::unique_ptr<KXImage> level;
        Moat(int w, int h)
        {
            const int fw = w + 4, fh = h + 4;
            field.assign((size_t)fw * fh * 4, kNaN);
            // The level starts at the third pixel of the third row, leaving two NaN pixels on each
            // side. It points into `field`, which must not be resized afterwards.
            level.reset(new KXImage(&field[((size_t)2 * fw + 2) * 4], w, h, (ptrdiff_t)fw * 16, 4, kKXPixelFloat, 0));
            FillImage(*level, [](int x, int y, int c) { return Value(0, x, y, c); });
        }
    };
    for (const auto& size : {std::make_pair(1, 5), std::make_pair(5, 1), std::make_pair(1, 1)}) {
        Moat moat(size.first, size.second);
        KXImage* array[1] = {moat.level.get()};
        KXMipMap m(array, 1);
        for (float u : {-3.0f, -0.5f, 0.0f, 0.4f, 1.0f, 7.0f, kNaN, kInf})
            for (float v : {-0.5f, 0.0f, 0.5f, 1.0f, 9.0f}) {
                float out[4];
                MipSampleF32(out, &m, 0.0f, u, v);
                for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(out[c])) << size.first << "x" << size.second;
            }
        float out[4];
        MipSampleF32(out, &m, 0.0f, 1.0f, 1.0f);
        // The far corner is the last real pixel: 140 for 1x5, 104 for 5x1 and 100 for 1x1.
        EXPECT_EQ(out[1], Value(0, size.first - 1, size.second - 1, 1));
    }
}

TEST(MipSample, OtherChannelCounts)
{
    Levels s;
    FillImage(*s.Add(3, 3, kKXPixelU16, 0, 3), [](int x, int y, int c) { return (float)(100 * c + 10 * y + x); });
    FillImage(*s.Add(2, 2, kKXPixelU16, 0, 3), [](int, int, int c) { return (float)(1000 * c); });
    KXMipMap m = s.Pyramid();
    float out[3];
    // Column 1 of row 2 holds 21 in channel 0 and 221 in channel 2.
    kxraster::MipSample<uint16_t, 3>(out, &m, 0.0f, 0.5f, 1.0f);
    EXPECT_EQ(out[0], 21.0f);
    EXPECT_EQ(out[2], 221.0f);
    kxraster::MipSample<uint16_t, 3>(out, &m, 0.5f, 0.5f, 1.0f);
    // Level 1 is flat at 2000 in this channel, so the blend is 1110.5.
    EXPECT_EQ(out[2], 0.5f * (221.0f + 2000.0f));
}

TEST(MipSample, NamedMembersOfTwoAndThreeChannels)
{
    // Two 16-bit levels, 7 and 3 wide: u = 0.5 reads column 3 and column 1 exactly.
    for (int channels : {2, 3}) {
        Levels s;
        FillImage(*s.Add(7, 2, kKXPixelU16, 0, channels), [](int x, int, int c) { return (float)(100 * x + c); });
        // Stored bottom-up, unlike level 0; the values do not depend on the row, so the storage
        // order must not change the result.
        FillImage(*s.Add(3, 2, kKXPixelU16, 1, channels), [](int x, int, int c) { return (float)(1000 * x + c); });
        KXMipMap m = s.Pyramid();
        float out[3];
        (channels == 2 ? MipSampleU16_2ch : MipSampleU16_3ch)(out, &m, 0.25f, 0.5f, 0.0f);
        // Channel 0 gives 0.75 * 300 + 0.25 * 1000 = 475.
        for (int c = 0; c < channels; ++c) EXPECT_EQ(out[c], 0.75f * (300.0f + c) + 0.25f * (1000.0f + c));
        for (float lod : {0.0f, -2.0f, kNaN}) {
            (channels == 2 ? MipSampleU16_2ch : MipSampleU16_3ch)(out, &m, lod, 1.0f, 1.0f);
            EXPECT_EQ(out[channels - 1], 600.0f + channels - 1) << lod;
        }
        for (float lod : {1.0f, 7.0f, kInf}) {
            (channels == 2 ? MipSampleU16_2ch : MipSampleU16_3ch)(out, &m, lod, 1.0f, 0.0f);
            EXPECT_EQ(out[0], 2000.0f) << lod;
        }
    }
    // Three float levels: 1.5 is the mean of levels 1 and 2.
    Levels f;
    for (int i = 0; i < 3; ++i)
        FillImage(*f.Add(i ? 2 : 5, 3, kKXPixelFloat, 0, 3), [i](int, int, int c) { return (float)(10 * i + c); });
    KXMipMap mf = f.Pyramid();
    float out[3];
    MipSampleF32_3ch(out, &mf, 1.5f, 0.3f, 0.6f);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[c], 15.0f + c);
    // u = 0.5 on a level 5 wide reads column 2 exactly; full 8-bit values come back as 255.0.
    Levels b;
    // Only column 2 is full, so any weight left on a neighbour would pull the result below 255.
    FillImage(*b.Add(5, 2, kKXPixelU8, 0, 3), [](int x, int, int c) { return x == 2 ? 255.0f : (float)(x + c); });
    // Not a second level of the image above: the channel counts differ, so each image gets its own
    // one-level pyramid, this one through `array.data() + 1`.
    FillImage(*b.Add(2, 2, kKXPixelU8, 0, 2), [](int, int, int) { return 255.0f; });
    KXMipMap m3(b.array.data(), 1);
    MipSampleU8_3ch(out, &m3, 0.0f, 0.5f, 0.5f);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[c], 255.0f);
    KXMipMap m2(b.array.data() + 1, 1);
    MipSampleU8_2ch(out, &m2, 0.0f, 0.37f, 0.81f);
    EXPECT_EQ(out[0], 255.0f);
    EXPECT_EQ(out[1], 255.0f);
}

// These calls take positions in pixels, not in 0 to 1, and read a single image without a pyramid.
TEST(MipSample, OneFloatLevelOfTwoChannels)
{
    for (int bottomUp = 0; bottomUp < 2; ++bottomUp) {
        KXImage level(4, 3, 2, kKXPixelFloat, bottomUp);
        FillImage(level, [](int x, int y, int c) { return Value(0, x, y, c); });
        float out[2];
        BilinearSampleF32_2ch(&level, 3.0f, 2.0f, out);  // the last pixel with weight 1
        EXPECT_EQ(out[1], Value(0, 3, 2, 1));
        BilinearSampleF32_2ch(&level, -0.25f, 1.0f, out);  // extrapolated from columns 0 and 1
        // Row 1 holds 10 and 11 here: 12.5 - 2.75 = 9.75.
        EXPECT_EQ(out[0], 1.25f * Value(0, 0, 1, 0) - 0.25f * Value(0, 1, 1, 0));
        BilinearSampleF32_2ch(&level, 1.5f, 0.5f, out);
        EXPECT_EQ(out[0], 0.25f * (Value(0, 1, 0, 0) + Value(0, 2, 0, 0) + Value(0, 1, 1, 0) + Value(0, 2, 1, 0)));
        BilinearSampleF32_2ch(&level, -4.0f, -1.0f, out);  // at or below -1 the index holds at 0
        EXPECT_EQ(out[1], Value(0, 0, 0, 1));
    }
    // A level one pixel wide, walled in by NaN, reads its own column only.
    std::vector<float> moat(5 * 7 * 2, kNaN);
    // The 1x3 column sits in the middle of 5x7 pixels of two floats, with two NaN pixels on each
    // side; a row is 5 * 8 bytes.
    KXImage column(&moat[(2 * 5 + 2) * 2], 1, 3, 5 * 8, 2, kKXPixelFloat, 0);
    FillImage(column, [](int, int y, int c) { return (float)(10 * y + c); });
    float out[2];
    for (float x : {-2.0f, -0.5f, 0.0f, 0.5f, 4.0f, kNaN}) {
        BilinearSampleF32_2ch(&column, x, 1.5f, out);
        // Halfway between rows 1 and 2, channel 1 is the mean of 11 and 21, whatever x is.
        EXPECT_EQ(out[1], 16.0f) << x;
    }
}

TEST(MipSample, OneChannelMembersGiveTheSample)
{
    Levels s;
    FillImage(*s.Add(5, 3, kKXPixelU8, 0, 1), [](int x, int, int) { return x == 3 ? 100.0f : 0.0f; });
    // Bottom-up with different rows, so reading the rows in stored order would swap 20 and 40 in
    // the checks below.
    FillImage(*s.Add(2, 2, kKXPixelU8, 1, 1), [](int, int y, int) { return y ? 40.0f : 20.0f; });
    FillImage(*s.Add(2, 2, kKXPixelU8, 0, 1), [](int, int, int) { return 60.0f; });
    KXMipMap m = s.Pyramid();
    EXPECT_EQ(MipSampleU8_1ch(&m, 0.0f, 0.625f, 0.5f), 50.0f);  // halfway between 0 and 100
    // 15 + 15 = 30, with v = 0 taking the logical top row of level 1.
    EXPECT_EQ(MipSampleU8_1ch(&m, 1.25f, 0.5f, 0.0f), 0.75f * 20.0f + 0.25f * 60.0f);
    EXPECT_EQ(MipSampleU8_1ch(&m, 1.0f, 1.0f, 1.0f), 40.0f);  // the last texel
    EXPECT_EQ(MipSampleU8_1ch(&m, 9.0f, 3.0f, 0.2f), 60.0f);
    KXMipMap first(s.array.data(), 1);
    EXPECT_EQ(MipSampleU8_1ch(&first, 5.0f, 0.75f, 1.0f), 100.0f);

    Levels w, f;
    // 40000 does not fit a signed 16-bit value, so the pixels must be read as unsigned.
    FillImage(*w.Add(3, 2, kKXPixelU16, 0, 1), [](int, int, int) { return 40000.0f; });
    FillImage(*f.Add(3, 2, kKXPixelFloat, 0, 1), [](int x, int, int) { return 0.5f * x; });
    KXMipMap mw = w.Pyramid(), mf = f.Pyramid();
    EXPECT_EQ(MipSampleU16_1ch(&mw, 0.0f, 0.3f, 0.9f), 40000.0f);
    // 0.75 * 2 = 1.5 lies between 0.5 and 1.0, which gives 0.75; the negative level of detail
    // reads level 0.
    EXPECT_EQ(MipSampleF32_1ch(&mf, -1.0f, 0.75f, 0.0f), 0.75f);
}

}  // namespace mipsample_test
