// Comb removal: the filter, the blend and the driver.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "imagelib/core/kxcopy.h"
#include "imagelib/fields/kxfields.h"
#include "tests/support/bandfailure.h"
#include "tests/support/fixtures.h"

namespace comb_test
{

namespace
{

// A one-column image whose rows hold the given RGB(A) pixels.
KXImage* Column(int type, const std::vector<std::vector<float>>& rows)
{
    const int ch = (int)rows[0].size();
    KXImage* img = new KXImage(1, (int)rows.size(), ch, type, 1);
    FillImage(*img, [&](int, int y, int c) { return rows[(size_t)y][(size_t)c]; });
    return img;
}

std::vector<std::vector<float>> Rows(const KXImage& img)
{
    std::vector<std::vector<float>> v;
    for (int y = 0; y < img.height; ++y) {
        v.emplace_back();
        for (int c = 0; c < img.channels; ++c) v.back().push_back(GetComponent(img, 0, y, c));
    }
    return v;
}

using Table = std::vector<std::vector<float>>;

Table Filtered(int type, const Table& rows, float amount, int selector = 1)
{
    std::unique_ptr<KXImage> src(Column(type, rows)), dst(Column(type, rows));
    FillImage(*dst, [](int, int, int) { return 7.0f; });
    KXCombFilter(dst.get(), src.get(), amount, selector);
    return Rows(*dst);
}

Table Blended(int type, const Table& rows, float amount)
{
    std::unique_ptr<KXImage> src(Column(type, rows)), dst(Column(type, rows));
    KXCombBlend(dst.get(), src.get(), amount);
    return Rows(*dst);
}

}  // namespace

TEST(CombFilter, ThresholdByAmountAndType)
{
    // 8-bit at 0.5: A = 2 * 255 * 0.25 + 0.5 = 128. Sums 300 between 100 and 120 comb.
    EXPECT_EQ(Filtered(kKXPixelU8, {{33, 33, 34}, {100, 100, 100}, {40, 40, 40}}, 0.5f)[1],
              (std::vector<float>{58, 58, 58}));
    // sums 200 between 100 and 120 do not (100 and 80 are within A); nothing changes anywhere
    const Table calm = {{33, 33, 34}, {67, 67, 66}, {40, 40, 40}};
    EXPECT_EQ(Filtered(kKXPixelU8, calm, 0.5f), calm);
    // exactly A is no comb, one more is
    EXPECT_EQ(Filtered(kKXPixelU8, {{0, 0, 0}, {43, 43, 42}, {0, 0, 0}}, 0.5f)[1], (std::vector<float>{43, 43, 42}));
    EXPECT_EQ(Filtered(kKXPixelU8, {{0, 0, 0}, {43, 43, 43}, {0, 0, 0}}, 0.5f)[1], (std::vector<float>{14, 14, 14}));
    // 16-bit: A = 32768
    EXPECT_EQ(Filtered(kKXPixelU16, {{0, 0, 0}, {32768, 0, 0}, {0, 0, 0}}, 0.5f)[1], (std::vector<float>{32768, 0, 0}));
    EXPECT_EQ(Filtered(kKXPixelU16, {{0, 0, 0}, {32769, 0, 0}, {0, 0, 0}}, 0.5f)[1], (std::vector<float>{10922, 0, 0}));
    // float: A = 2 (1 - a)^2 whatever the image's maximum, and no addend
    for (float maxValue : {1.0f, 255.0f}) {
        std::unique_ptr<KXImage> src(Column(kKXPixelFloat, {{0, 0, 0}, {0.25f, 0.25f, 0}, {0, 0, 0}})),
            dst(Column(kKXPixelFloat, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
        src->maxValue = maxValue;
        KXCombFilter(dst.get(), src.get(), 0.5f, 1);
        EXPECT_EQ(GetComponent(*dst, 0, 1, 0), 0.25f) << maxValue;  // a difference of 0.5 is not above A
        SetComponentValue(*src, 0, 1, 2, 0.001f);
        KXCombFilter(dst.get(), src.get(), 0.5f, 1);
        EXPECT_EQ(GetComponent(*dst, 0, 1, 0), (float)(0.25f * 0.3333)) << maxValue;
    }
    // amount 0: only differences above 2M + R
    EXPECT_EQ(Filtered(kKXPixelU8, {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}}, 0.0f)[1], (std::vector<float>{85, 85, 85}));
    EXPECT_EQ(Filtered(kKXPixelU8, {{0, 0, 0}, {255, 255, 0}, {0, 0, 0}}, 0.0f)[1], (std::vector<float>{255, 255, 0}));
}

TEST(CombFilter, RowsReplacedAndTheirNeighbours)
{
    // one bright row in a flat image at 0.999: it and both neighbours, each the mean of its three
    Table rows(7, {50, 50, 50, 255});
    rows[3] = {60, 60, 60, 0};
    const Table out = Filtered(kKXPixelU8, rows, 0.999f);
    for (int y = 0; y < 7; ++y) {
        const bool near = y >= 2 && y <= 4;
        EXPECT_EQ(out[(size_t)y], near ? (std::vector<float>{53, 53, 53, 170}) : rows[(size_t)y]) << y;
    }
    // a top row compares with itself above: (2 top + below) * 0.3333
    EXPECT_EQ(Filtered(kKXPixelU8, {{90, 90, 90}, {30, 30, 30}, {30, 30, 30}, {30, 30, 30}}, 0.5f)[0],
              (std::vector<float>{70, 70, 70}));
}

TEST(CombFilter, SelectorPicksTheRows)
{
    Table rows;
    for (int y = 0; y < 6; ++y) rows.push_back({y % 2 ? 200.0f : 0.0f, 0, 0});
    const struct {
        int selector;
        std::vector<int> changed;
    } cases[] = {{3, {1, 0, 1, 0, 1, 0}}, {2, {0, 1, 0, 1, 0, 1}}, {0, {0, 1, 0, 1, 0, 1}}, {1, {1, 1, 1, 1, 1, 1}}};
    for (const auto& k : cases) {
        const Table out = Filtered(kKXPixelU8, rows, 0.5f, k.selector);
        for (int y = 0; y < 6; ++y)
            EXPECT_EQ(out[(size_t)y] != rows[(size_t)y], k.changed[(size_t)y] == 1) << k.selector << " row " << y;
    }
}

TEST(CombFilter, OnlyColourImagesOfOneLayout)
{
    for (int ch : {1, 2}) {
        KXImage src(4, 6, ch, kKXPixelU8, 0), dst(4, 6, ch, kKXPixelU8, 0);
        FillNoise(src, 1);
        FillNoise(dst, 2);
        const std::vector<uint8_t> before = ImageBytes(dst);
        KXCombFilter(&dst, &src, 0.9f, 1);
        KXCombBlend(&dst, &src, 0.5f);
        EXPECT_EQ(ImageBytes(dst), before) << ch;
    }
    KXImage src(4, 6, 4, kKXPixelU8, 0), other(4, 5, 4, kKXPixelU8, 0);
    FillNoise(src, 1);
    FillNoise(other, 2);
    const std::vector<uint8_t> before = ImageBytes(other);
    KXCombFilter(&other, &src, 0.9f, 1);
    KXCombBlend(&other, &src, 0.5f);
    KXCombFilter(nullptr, &src, 0.9f, 1);
    EXPECT_EQ(ImageBytes(other), before);
}

TEST(CombBlend, MixesTowardTheThreeRowMean)
{
    // k = 0.16665 as a float: 30.0 + 45 + 0.5 and so on
    EXPECT_EQ(Blended(kKXPixelU8, {{30, 30, 30}, {90, 90, 90}, {60, 60, 60}}, 0.5f),
              (Table{{40, 40, 40}, {75, 75, 75}, {65, 65, 65}}));
    const Table rows = {{30, 30, 30, 9}, {90, 90, 90, 9}, {60, 60, 60, 9}};
    EXPECT_EQ(Blended(kKXPixelU8, rows, 0.0f), rows);
    // beyond 1 the mix extrapolates: integers are kept within 0..M
    EXPECT_EQ(Blended(kKXPixelU8, {{200, 250, 0}, {0, 250, 200}, {200, 0, 0}}, 3.0f)[1],
              (std::vector<float>{255, 0, 0}));
    EXPECT_EQ(Blended(kKXPixelU16, {{60000, 0, 0}, {0, 0, 0}, {60000, 0, 0}}, 3.0f)[1],
              (std::vector<float>{65535, 0, 0}));
    const Table f = Blended(kKXPixelFloat, {{1, 0, 0}, {0, 0, 0}, {1, 0, 0}}, 3.0f);
    EXPECT_GT(f[1][0], 1.9f);  // floats are stored as computed
}

TEST(RemoveCombing, FilterBlendAndMask)
{
    const int w = 8, h = 6;
    KXImage original(w, h, 4, kKXPixelU8, 0), image(w, h, 4, kKXPixelU8, 0), work(w, h, 4, kKXPixelU8, 0),
        ref(w, h, 4, kKXPixelU8, 0), ref2(w, h, 4, kKXPixelU8, 0);
    FillImage(original, [](int x, int y, int c) { return (float)((y % 2 ? 180 : 40) + 3 * x + c); });
    auto reset = [&] { KXCopyImage(&image, &original); };

    // up to 1: the filter alone
    reset();
    EXPECT_EQ(KXRemoveCombing(&image, &original, &work, 0.7f, 0, nullptr), 0);
    KXCombFilter(&ref, &original, 0.7f, 1);
    EXPECT_EQ(ImageBytes(image), ImageBytes(ref));
    EXPECT_NE(ImageBytes(image), ImageBytes(original));
    // 1.5: the filter at 0.999, then half-way toward the three-row mean
    reset();
    EXPECT_EQ(KXRemoveCombing(&image, &original, &work, 1.5f, 0, nullptr), 0);
    KXCombFilter(&ref, &original, 0.999f, 1);
    KXCombBlend(&ref2, &ref, 0.5f);
    EXPECT_EQ(ImageBytes(image), ImageBytes(ref2));
    // at most 0.005 (and NaN): unchanged
    for (float a : {0.004f, 0.005f, -1.0f, NAN}) {
        reset();
        EXPECT_EQ(KXRemoveCombing(&image, &original, &work, a, 0, nullptr), 0);
        EXPECT_EQ(ImageBytes(image), ImageBytes(original)) << a;
    }
    // a mask of width 0 counts as none
    KXImage noMask(nullptr, 0, 0, 1, kKXPixelU8, 0);
    reset();
    EXPECT_EQ(KXRemoveCombing(&image, &original, &work, 0.7f, 0, &noMask), 0);
    KXCombFilter(&ref, &original, 0.7f, 1);
    EXPECT_EQ(ImageBytes(image), ImageBytes(ref));
    // a mask keeps the filtered pixels where it is 255 and the unfiltered ones where it is 0
    KXImage mask(w, h, 1, kKXPixelU8, 0);
    FillImage(mask, [](int x, int, int) { return x < 4 ? 255.0f : 0.0f; });
    reset();
    EXPECT_EQ(KXRemoveCombing(&image, &original, &work, 0.7f, 0, &mask), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(GetComponent(image, x, y, c), GetComponent(x < 4 ? ref : original, x, y, c));

    // the handle form
    reset();
    QNImage hi, ho, hw;
    hi.Allocate();
    ho.Allocate();
    hw.Allocate();
    hi.SetImageRGBA(image.data, w, h, image.rowBytes, 1, 0);
    ho.SetImageRGBA(original.data, w, h, original.rowBytes, 1, 0);
    hw.SetImageRGBA(work.data, w, h, work.rowBytes, 1, 0);
    QNRemoveCombing(&hi, &ho, &hw, 0.7f, 0, nullptr);
    EXPECT_EQ(ImageBytes(image), ImageBytes(ref));

    // KXCombFilterAll is the filter over every row
    EXPECT_EQ(KXCombFilterAll(&ref2, &original, 0.7f), 0);
    EXPECT_EQ(ImageBytes(ref2), ImageBytes(ref));
}

TEST(RemoveCombing, BandErrorsAreReturned)
{
    // wide enough for several column bands
    KXImage image(160, 8, 4, kKXPixelU16, 0), work(160, 8, 4, kKXPixelU16, 0), dst(160, 8, 4, kKXPixelU16, 0);
    FillNoise(image, 1);
    ScopedCPUs cpus(4);
    ScopedBandFailure failure(kKXErrAborted);
    EXPECT_EQ(KXRemoveCombing(&image, &image, &work, 0.5f, 0, nullptr), kKXErrAborted);
    EXPECT_EQ(KXCombFilterAll(&dst, &image, 0.5f), kKXErrAborted);
}

}  // namespace comb_test
