/*
 * Checks KXImage operations on one-channel images: thresholds, combining two masks, conversion
 * between byte masks and float images, inversion and grid drawing. The usual pattern is a one-row
 * image built from a literal list, one method call that changes it in place, and a comparison of
 * the whole row, so an expected value sits at the index of its input. The table tests keep the
 * call as a captureless lambda beside the wanted row. Images made with Row1 are on the heap, and
 * the test that made them deletes them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"

namespace mask_ops_test
{

namespace {

// A 1-row image holding `values` in order.
template <class T>
KXImage* Row1(const std::vector<T>& values, int type)
{
    // The caller owns the result. T has to match `type`, because RowAs<T> views the row's memory
    // as T: uint8_t for kKXPixelU8, uint16_t for kKXPixelU16, float for kKXPixelFloat.
    KXImage* img = new KXImage((int)values.size(), 1, 1, type, 0);
    for (size_t i = 0; i < values.size(); ++i) img->RowAs<T>(0)[i] = values[i];
    return img;
}

std::vector<uint8_t> Bytes(const KXImage* m) { return ImageBytes(*m); }

// Reads `width` values of row 0 only, so it suits one-channel images; further rows need a check of
// their own.
std::vector<float> Floats(const KXImage* f)
{
    return std::vector<float>(f->RowAs<float>(0), f->RowAs<float>(0) + f->width);
}

}  // namespace

TEST(MaskThresholds, Table)
{
    const std::vector<uint8_t> in = {0, 1, 127, 128, 199, 200, 254, 255};
    // ThresholdMask sets a pixel that reaches the level: at 200, 199 gives 0 and 200 gives 255.
    // Its ends differ: level 0 still leaves 0 at 0, a negative level fills the mask, and 300 acts
    // like 255. ThresholdMaskAtLeast has no such exceptions, so 0 fills the mask and 256 clears
    // it.
    struct Case {
        const char* name;
        void (*op)(KXImage*);
        std::vector<uint8_t> want;
    } cases[] = {
        {"t0", [](KXImage* m) { m->ThresholdMask(0); }, {0, 255, 255, 255, 255, 255, 255, 255}},
        {"t200", [](KXImage* m) { m->ThresholdMask(200); }, {0, 0, 0, 0, 0, 255, 255, 255}},
        {"t300", [](KXImage* m) { m->ThresholdMask(300); }, {0, 0, 0, 0, 0, 0, 0, 255}},
        {"tneg", [](KXImage* m) { m->ThresholdMask(-4); }, {255, 255, 255, 255, 255, 255, 255, 255}},
        {"half", [](KXImage* m) { m->ThresholdMaskHalf(); }, {0, 0, 0, 255, 255, 255, 255, 255}},
        {"atleast0", [](KXImage* m) { m->ThresholdMaskAtLeast(0); }, {255, 255, 255, 255, 255, 255, 255, 255}},
        {"atleast-9", [](KXImage* m) { m->ThresholdMaskAtLeast(-9); }, {255, 255, 255, 255, 255, 255, 255, 255}},
        {"atleast256", [](KXImage* m) { m->ThresholdMaskAtLeast(256); }, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"invert", [](KXImage* m) { m->InvertMask(); }, {255, 254, 128, 127, 56, 55, 1, 0}},
        {"clear", [](KXImage* m) { m->ClearMask(); }, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (auto& c : cases) {
        KXImage* m = Row1<uint8_t>(in, kKXPixelU8);
        c.op(m);
        EXPECT_EQ(Bytes(m), c.want) << c.name;
        delete m;
    }
}

TEST(MaskThresholds, InvertTwiceRestoresAndTestsOfEmptyAndFull)
{
    KXImage m(9, 5, 1, kKXPixelU8, 1);
    FillNoise(m, 3);
    auto before = ImageBytes(m);
    m.InvertMask();
    m.InvertMask();
    EXPECT_EQ(ImageBytes(m), before);

    m.ClearMask();
    EXPECT_EQ(m.IsMaskEmpty(), 1);
    // The last pixel of the last row, at the lowest nonzero value, so the scan has to reach the
    // end and count 1 as not empty.
    m.Row(4)[8] = 1;
    EXPECT_EQ(m.IsMaskEmpty(), 0);
    FillImage(m, [](int, int, int) { return 255.0f; });
    EXPECT_EQ(m.IsMaskFull(), 1);
    m.Row(2)[3] = 254;
    EXPECT_EQ(m.IsMaskFull(), 0);
    // With no pixels, neither check meets a value that contradicts it, so both answer 1. Empty and
    // full are therefore not opposites.
    KXImage none(nullptr, 4, 4, 1, kKXPixelU8, 0);  // no rows
    EXPECT_EQ(none.IsMaskEmpty(), 1);
    EXPECT_EQ(none.IsMaskFull(), 1);
}

TEST(MaskCombine, Table)
{
    // Read `a` and `b` as pairs. For {200, 100} AndMask keeps 200, AndMaskTakeOther takes 100 and
    // SubtractMask gives 0, since the other mask is set there. {0, 90} is the one pair
    // MaskAddedPixels marks: zero here, nonzero in the other. MultiplyMask gives 200 x 100 / 255 +
    // 0.5 = 78.9, truncated to 78.
    const std::vector<uint8_t> a = {0, 0, 200, 200, 255, 1, 255, 128};
    const std::vector<uint8_t> b = {0, 90, 0, 100, 255, 1, 128, 255};
    struct Case {
        const char* name;
        void (*op)(KXImage*, const KXImage*);
        std::vector<uint8_t> want;
    } cases[] = {
        {"and", [](KXImage* t, const KXImage* o) { t->AndMask(o); }, {0, 0, 0, 200, 255, 1, 255, 128}},
        {"andOther", [](KXImage* t, const KXImage* o) { t->AndMaskTakeOther(o); }, {0, 0, 0, 100, 255, 1, 128, 255}},
        {"subtract", [](KXImage* t, const KXImage* o) { t->SubtractMask(o); }, {0, 0, 200, 0, 0, 0, 0, 0}},
        {"added", [](KXImage* t, const KXImage* o) { t->MaskAddedPixels(o); }, {0, 255, 0, 0, 0, 0, 0, 0}},
        {"max", [](KXImage* t, const KXImage* o) { t->MaxMask(o); }, {0, 90, 200, 200, 255, 1, 255, 255}},
        {"bothFull", [](KXImage* t, const KXImage* o) { t->ClearWhereBothFull(o); }, {0, 0, 200, 200, 0, 1, 255, 128}},
        {"absdiff", [](KXImage* t, const KXImage* o) { t->AbsDiffMask(o); }, {0, 90, 200, 100, 0, 0, 127, 127}},
        // 255 x 128 gives 128, 1 x 1 gives 0 (0.0039 + 0.5 truncated)
        {"multiply", [](KXImage* t, const KXImage* o) { t->MultiplyMask(o); }, {0, 0, 0, 78, 255, 0, 128, 128}},
        // 200 + 100 is limited to 255 and 255.49 truncates to 255
        {"addScaled", [](KXImage* t, const KXImage* o) { t->AddScaledMask(o, 1.0f); }, {0, 90, 200, 255, 255, 2, 255, 255}},
    };
    for (auto& c : cases) {
        KXImage* t = Row1<uint8_t>(a, kKXPixelU8);
        KXImage* o = Row1<uint8_t>(b, kKXPixelU8);
        c.op(t, o);
        EXPECT_EQ(Bytes(t), c.want) << c.name;
        c.op(t, nullptr);  // a missing second mask changes nothing
        EXPECT_EQ(Bytes(t), c.want) << c.name;
        delete t;
        delete o;
    }
}

TEST(MaskCombine, SmallerOtherImageIsReadOnlyWithinItsOwnSize)
{
    // A 2 x 2 other mask combined into a 6 x 4 mask touches only the common 2 x 2 corner.
    KXImage t(6, 4, 1, kKXPixelU8, 0), o(2, 2, 1, kKXPixelU8, 1);
    FillImage(t, [](int, int, int) { return 200.0f; });
    FillImage(o, [](int, int, int) { return 0.0f; });
    // Pixels beyond the edge of `o` do not count as mask value 0; if they did, the AND would clear
    // them.
    t.AndMask(&o);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(t.Row(y)[x], (x < 2 && y < 2) ? 0 : 200) << x << "," << y;
}

TEST(MaskFloat, MaskFromFloatRoundsOrClamps)
{
    KXImage* src = Row1<float>({127.5f, 254.6f, 0.5f, 2.0f, -3.0f, 300.0f}, kKXPixelFloat);
    KXImage* m = Row1<uint8_t>({9, 9, 9, 9, 9, 9}, kKXPixelU8);
    // 0.5 is added before truncating: -3 becomes -2.5, then -2, stored as 254; 300 becomes 300.5,
    // then 300, whose low 8 bits are 44.
    m->MaskFromFloat(src, 1.0f);  // no clamp: low 8 bits of the 16-bit truncation
    EXPECT_EQ(Bytes(m), (std::vector<uint8_t>{128, 255, 1, 2, (uint8_t)-2, 44}));
    // With this scale the result is clamped: 0.5 x 255 + 0.5 = 128, while 2 gives 510.5 and ends
    // at 255, and -3 ends at 0.
    m->MaskFromFloat(src, 255.0f);
    EXPECT_EQ(Bytes(m), (std::vector<uint8_t>{255, 255, 128, 255, 0, 255}));
    KXImage other(5, 1, 1, kKXPixelFloat, 0);  // another size: nothing is written
    m->ClearMask();
    m->MaskFromFloat(&other, 1.0f);
    EXPECT_EQ(m->IsMaskEmpty(), 1);
    delete src;
    delete m;
}

TEST(MaskFloat, FloatFromMaskAndMultipliesWorkOverTheCommonSize)
{
    KXImage* m = Row1<uint8_t>({0, 128, 255}, kKXPixelU8);
    KXImage f(4, 2, 1, kKXPixelFloat, 0);
    FillImage(f, [](int, int, int) { return -1.0f; });
    f.FloatFromMask(m, 1.0f);
    EXPECT_EQ(Floats(&f), (std::vector<float>{0, 128, 255, -1}));
    EXPECT_EQ(f.RowAs<float>(1)[0], -1.0f);  // rows the mask lacks keep their values
    f.FloatFromMask(m, 0.5f);
    EXPECT_EQ(Floats(&f), (std::vector<float>{0, 64, 127.5f, -1}));

    KXImage* o = Row1<float>({2.0f, 255.0f}, kKXPixelFloat);
    // A plain product, not divided by 255: 64 x 255 = 16320. `o` has two columns, so 127.5 and -1
    // stay.
    f.MultiplyFloat(o);
    EXPECT_EQ(Floats(&f), (std::vector<float>{0, 16320, 127.5f, -1}));
    KXImage* a = Row1<float>({100.0f, 600.0f, -50.0f, 7.0f}, kKXPixelFloat);
    KXImage* b = Row1<float>({127.5f, 255.0f, 255.0f}, kKXPixelFloat);
    // 100 x 127.5 / 255 + 0.5 = 50.5, 600.5 is cut to 255 and -49.5 to 0. The 7 has no partner in
    // `b` and stays.
    a->MultiplyFloatScaled(b);  // keeps the 0.5 it adds, clamps to 0..255
    EXPECT_EQ(Floats(a), (std::vector<float>{50.5f, 255.0f, 0.0f, 7.0f}));
    delete m;
    delete o;
    delete a;
    delete b;
}

TEST(MaskFloat, ThresholdsOfFloatAndOfEveryPixelType)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    KXImage* f = Row1<float>({0.2f, 0.5f, nan, 0.9f}, kKXPixelFloat);
    f->maxValue = 4.0f;
    // Pixels at or above the level become maxValue, the others 0. NaN has to land with the zeros,
    // so the test must be one that fails for NaN, such as v >= t, and not a negated v < t.
    f->ThresholdFloat(0.5f);
    EXPECT_EQ(Floats(f), (std::vector<float>{0, 4, 0, 4}));
    delete f;

    KXImage* u8 = Row1<uint8_t>({127, 128, 255}, kKXPixelU8);
    KXImage* u16 = Row1<uint16_t>({32767, 32768, 65535}, kKXPixelU16);
    KXImage* fl = Row1<float>({0.49f, 0.5f, 1.0f}, kKXPixelFloat);
    // The level is a fraction of an integer type's range: 0.5 means 127.5 for 8 bits and 32767.5
    // for 16 bits, so 127 and 32767 fail while 128 and 32768 pass. Float pixels are compared with
    // 0.5 itself.
    for (KXImage* src : {u8, u16, fl}) {
        KXImage* m = Row1<uint8_t>({7, 7, 7}, kKXPixelU8);
        m->MaskFromThreshold(src, 0.5f);
        EXPECT_EQ(Bytes(m), (std::vector<uint8_t>{0, 255, 255})) << src->pixelType;
        delete m;
        delete src;
    }
}

TEST(OneChannel, InvertAndWhiteByPixelType)
{
    KXImage* u8 = Row1<uint8_t>({0, 55}, kKXPixelU8);
    KXImage* u16 = Row1<uint16_t>({0, 40000}, kKXPixelU16);
    KXImage* fl = Row1<float>({0.0f, 0.25f}, kKXPixelFloat);
    fl->maxValue = 2.0f;
    // Integers invert about the type's maximum (255 - 55 = 200), floats about the image's maxValue
    // (2 - 0.25 = 1.75).
    for (KXImage* img : {u8, u16, fl}) img->InvertOneChannel();
    EXPECT_EQ(u8->RowAs<uint8_t>(0)[1], 200);
    EXPECT_EQ(u16->RowAs<uint16_t>(0)[0], 65535);
    EXPECT_EQ(u16->RowAs<uint16_t>(0)[1], 25535);
    EXPECT_EQ(Floats(fl), (std::vector<float>{2.0f, 1.75f}));
    for (KXImage* img : {u8, u16, fl}) img->FillOneChannelWhite();
    EXPECT_EQ(u8->RowAs<uint8_t>(0)[0], 255);
    EXPECT_EQ(u16->RowAs<uint16_t>(0)[1], 65535);
    EXPECT_EQ(Floats(fl), (std::vector<float>{1.0f, 1.0f}));  // 1.0, not the white point
    for (KXImage* img : {u8, u16, fl}) delete img;

    ExpectSameWith1And8CPUs([] {
        KXImage img(7, 160, 1, kKXPixelU16, 1);
        FillNoise(img, 11);
        img.InvertOneChannel();
        return ImageBytes(img);
    });
}

// DrawGridLinesWide widens the vertical lines only: the line at column 4 also sets column 3, while
// the horizontal line on row 4 leaves row 3 alone.
TEST(MaskGrid, LinesDotsAndWideLines)
{
    auto draw = [](void (KXImage::*op)(float, float, float, float), float sx, float sy, float ox, float oy) {
        KXImage m(8, 8, 1, kKXPixelU8, 0);
        // The 7 is neither 0 nor 255, so a pixel the operation never writes shows up as '7' in the
        // picture.
        FillImage(m, [](int, int, int) { return 7.0f; });
        (m.*op)(sx, sy, ox, oy);
        std::vector<std::string> rows;
        for (int y = 0; y < 8; ++y) {
            std::string r;
            for (int x = 0; x < 8; ++x) r += m.Row(y)[x] == 255 ? '#' : m.Row(y)[x] == 0 ? '.' : '7';
            rows.push_back(r);
        }
        return rows;
    };
    using R = std::vector<std::string>;
    EXPECT_EQ(draw(&KXImage::DrawGridLines, 4, 4, 0, 0),
              (R{"########", "#...#...", "#...#...", "#...#...", "########", "#...#...", "#...#...", "#...#..."}));
    EXPECT_EQ(draw(&KXImage::DrawGridDots, 4, 4, 0, 0),
              (R{"#...#...", "........", "........", "........", "#...#...", "........", "........", "........"}));
    // Offsets shift the grid; spacings are truncated (4.9 is 4).
    R dots = draw(&KXImage::DrawGridDots, 4.9f, 4, 1, 3);
    // A pixel is hit where position plus offset is a multiple of the spacing: x + 1 gives columns
    // 3 and 7, y + 3 gives rows 1 and 5. A positive offset thus moves the grid left and up.
    EXPECT_EQ(dots[1], "...#...#");
    EXPECT_EQ(dots[5], "...#...#");
    EXPECT_EQ(dots[0], "........");
    // Wide lines: the column left of each line is set too, the last column keeps its value.
    EXPECT_EQ(draw(&KXImage::DrawGridLinesWide, 4, 4, 0, 0),
              (R{"#######7", "#..##..7", "#..##..7", "#..##..7", "#######7", "#..##..7", "#..##..7", "#..##..7"}));
    // A spacing that truncates to 0 draws no lines on that axis instead of dividing by zero.
    EXPECT_EQ(draw(&KXImage::DrawGridLines, 0.5f, 4, 0, 0)[1], "........");
    EXPECT_EQ(draw(&KXImage::DrawGridLines, 4, 0.0f, 0, 0)[0], "#...#...");
    // A dot needs a hit on both axes, so an unusable spacing on one axis removes all dots, where
    // the line grid loses only that axis.
    EXPECT_EQ(draw(&KXImage::DrawGridDots, std::nanf(""), 4, 0, 0)[0], "........");
}

}  // namespace mask_ops_test
