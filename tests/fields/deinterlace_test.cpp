// Rebuilding the other field: interpolated lines and the deinterlacer's methods.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "imagelib/core/kxcopy.h"
#include "imagelib/fields/kxfields.h"
#include "tests/support/fixtures.h"

namespace deinterlace_test
{

namespace
{

using Px = std::array<float, 4>;

void SetPixel(KXImage& img, int x, int y, Px v)
{
    for (int c = 0; c < img.channels; ++c) SetComponentValue(img, x, y, c, v[(size_t)c]);
}

Px PixelAt(const KXImage& img, int x, int y)
{
    Px v{};
    for (int c = 0; c < img.channels; ++c) v[(size_t)c] = GetComponent(img, x, y, c);
    return v;
}

// A 3-row image whose kept rows 0 and 2 hold the given pixels, row 1 rebuilt with selector 2.
Px DeinterlaceMiddle(int type, int method, const std::vector<Px>& upper, const std::vector<Px>& lower, int x)
{
    const int w = (int)upper.size();
    KXImage src(w, 3, 4, type, 0), dst(w, 3, 4, type, 1);
    for (int i = 0; i < w; ++i) {
        SetPixel(src, i, 0, upper[(size_t)i]);
        SetPixel(src, i, 1, {1, 2, 3, 4});
        SetPixel(src, i, 2, lower[(size_t)i]);
    }
    dst.Deinterlace(&src, method, 2);
    for (int i = 0; i < w; ++i) {
        EXPECT_EQ(PixelAt(dst, i, 0), upper[(size_t)i]);
        EXPECT_EQ(PixelAt(dst, i, 2), lower[(size_t)i]);
    }
    return PixelAt(dst, x, 1);
}

}  // namespace

TEST(InterpolateFieldLines, MeanOfTheNeighbours)
{
    KXImage img(1, 3, 1, kKXPixelU8, 0);
    const float column[] = {10, 40, 21};
    FillImage(img, [&](int, int y, int) { return column[y]; });
    KXInterpolateFieldLines(&img, 2);
    EXPECT_EQ(ImageBytes(img), (std::vector<uint8_t>{10, 16, 21}));
    FillImage(img, [&](int, int y, int) { return column[y]; });
    KXInterpolateFieldLines(&img, 3);
    EXPECT_EQ(ImageBytes(img), (std::vector<uint8_t>{40, 40, 40}));
    FillImage(img, [&](int, int y, int) { return column[y]; });
    KXInterpolateFieldLines(&img, 1);
    EXPECT_EQ(ImageBytes(img), (std::vector<uint8_t>{10, 40, 21}));

    // 1, 3 and 4 channels of every type; float means are exact, with no addend
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        for (int ch : {1, 3, 4}) {
            KXImage im(2, 4, ch, type, 1);
            const float a = type == kKXPixelFloat ? 0.2f : 3, b = type == kKXPixelFloat ? 0.3f : 6;
            const float junk = type == kKXPixelFloat ? 0.9f : 99;
            FillImage(im, [&](int, int y, int) { return y == 0 ? a : (y == 2 ? b : junk); });
            KXInterpolateFieldLines(&im, 4);  // rebuilds rows 3 and 1
            const float mean = type == kKXPixelFloat ? 0.25f : 5;
            for (int c = 0; c < ch; ++c) {
                EXPECT_EQ(GetComponent(im, 1, 1, c), mean) << type << " " << ch;
                EXPECT_EQ(GetComponent(im, 0, 3, c), b) << type << " " << ch;  // the last row: twice row 2
                EXPECT_EQ(GetComponent(im, 1, 2, c), b) << type << " " << ch;
                EXPECT_EQ(GetComponent(im, 1, 0, c), a) << type << " " << ch;
            }
        }
    // 2 channels, and fewer than two rows: unchanged
    KXImage two(2, 4, 2, kKXPixelU8, 0), oneRow(3, 1, 4, kKXPixelU8, 0);
    FillNoise(two, 1);
    FillNoise(oneRow, 2);
    const std::vector<uint8_t> b2 = ImageBytes(two), b1 = ImageBytes(oneRow);
    KXInterpolateFieldLines(&two, 2);
    KXInterpolateFieldLines(&oneRow, 2);
    KXInterpolateFieldLines(&oneRow, 3);
    KXInterpolateFieldLines(nullptr, 3);
    EXPECT_EQ(ImageBytes(two), b2);
    EXPECT_EQ(ImageBytes(oneRow), b1);
}

TEST(InterpolateFieldLines, HandleForm)
{
    KXImage img(1, 3, 1, kKXPixelU8, 0);
    QNImage h;
    h.Allocate();
    h.SetImage1Channel(img.data, 1, 3, img.rowBytes, 1, 0);
    const float column[] = {10, 40, 21};
    for (int s : {1, 2, 3, 7}) {
        FillImage(img, [&](int, int y, int) { return column[y]; });
        EXPECT_EQ(QNInterpolateFieldLines(&h, s), 0);
        const std::vector<uint8_t> expected =
            s == 1 ? std::vector<uint8_t>{10, 40, 21}
                   : (s == 2 ? std::vector<uint8_t>{10, 16, 21} : std::vector<uint8_t>{40, 40, 40});
        EXPECT_EQ(ImageBytes(img), expected) << s;
    }
    QNImage none;
    EXPECT_EQ(QNInterpolateFieldLines(&none, 2), 0);
    EXPECT_EQ(QNInterpolateFieldLines(nullptr, 3), 0);
}

TEST(Deinterlace, FlatImagesStayFlat)
{
    for (int type : {kKXPixelU8, kKXPixelU16})
        for (int method = 0; method <= 4; ++method)
            for (int s : {2, 3}) {
                KXImage src(9, 7, 4, type, 0), dst(9, 7, 4, type, 1);
                const float v = type == kKXPixelU8 ? 201 : 40001;
                FillImage(src, [&](int, int, int c) { return c == 3 ? v / 2 : v; });
                FillNoise(dst, 3);
                dst.Deinterlace(&src, method, s);
                EXPECT_EQ(ImageBytes(dst), ImageBytes(src)) << type << " " << method << " " << s;
            }
}

TEST(Deinterlace, MethodsAndWhatTheyLeaveAlone)
{
    KXImage src(6, 6, 4, kKXPixelU16, 1), dst(6, 6, 4, kKXPixelU16, 0), ref(6, 6, 4, kKXPixelU16, 0);
    FillNoise(src, 4);
    for (int s : {2, 3}) {
        // methods 1 and 2 are the line doublers on a copy
        dst.Deinterlace(&src, 1, s);
        KXCopyImage(&ref, &src);
        KXDuplicateFieldLines(&ref, s);
        EXPECT_EQ(ImageBytes(dst), ImageBytes(ref));
        dst.Deinterlace(&src, 2, s);
        KXCopyImage(&ref, &src);
        KXInterpolateFieldLines(&ref, s);
        EXPECT_EQ(ImageBytes(dst), ImageBytes(ref));
        // method 0, selector 1 and unknown methods copy
        for (int m : {0, 5, -1}) {
            FillNoise(dst, 9);
            dst.Deinterlace(&src, m, s);
            EXPECT_EQ(ImageBytes(dst), ImageBytes(src)) << m;
        }
        FillNoise(dst, 9);
        dst.Deinterlace(&src, 3, 1);
        EXPECT_EQ(ImageBytes(dst), ImageBytes(src));
    }
    // the kept rows are the source's, whatever the method
    for (int m = 1; m <= 4; ++m) {
        dst.Deinterlace(&src, m, 3);
        for (int y : {0, 2, 4}) EXPECT_EQ(PixelAt(dst, 3, y), PixelAt(src, 3, y)) << m;
    }
    // a 3-channel source, an incompatible destination, a missing image: nothing at all
    KXImage src3(6, 6, 3, kKXPixelU16, 0), dst3(6, 6, 3, kKXPixelU16, 0), small(5, 6, 4, kKXPixelU16, 0);
    FillNoise(src3, 1);
    FillNoise(dst3, 2);
    FillNoise(small, 3);
    const std::vector<uint8_t> d3 = ImageBytes(dst3), sm = ImageBytes(small);
    dst3.Deinterlace(&src3, 2, 2);
    small.Deinterlace(&src, 2, 2);
    small.Deinterlace(nullptr, 2, 2);
    EXPECT_EQ(ImageBytes(dst3), d3);
    EXPECT_EQ(ImageBytes(small), sm);
    // KXDeinterlace: methods 0 to 4 only
    FillNoise(dst, 5);
    const std::vector<uint8_t> before = ImageBytes(dst);
    KXDeinterlace(nullptr, &src, &dst, 2, 5);
    KXDeinterlace(nullptr, &src, nullptr, 2, 2);
    EXPECT_EQ(ImageBytes(dst), before);
    KXDeinterlace(nullptr, &src, &dst, 2, 3);
    ref.Deinterlace(&src, 3, 2);
    EXPECT_EQ(ImageBytes(dst), ImageBytes(ref));
}

TEST(Deinterlace, ThreeDirectionRules)
{
    // middle column x = 1 of three; the kept rows above (u) and below (l)
    const float A = 65535;
    struct Case {
        const char* what;
        std::vector<Px> u, l;
        Px expected;
    };
    const Case cases[] = {
        // U[1] matches L[0] only: rule 1, the mean of U[1], L[0], L[1] weighted 0.333
        {"rule 1",
         {{50000, 50000, 50000, 0}, {1000, 1000, 1000, A}, {60000, 60000, 60000, 0}},
         {{1000, 1000, 1000, A}, {0, 0, 0, A}, {30000, 30000, 30000, 0}},
         {666, 666, 666, 65469}},
        // U[1] matches L[2]: rule 2
        {"rule 2",
         {{50000, 50000, 50000, 0}, {1000, 1000, 1000, 3}, {60000, 60000, 60000, 0}},
         {{30000, 30000, 30000, 0}, {0, 0, 0, 3}, {1000, 1000, 1000, 3}},
         {666, 666, 666, 3}},
        // U[0] matches L[1]: rule 3, (U[0] + L[0] + L[1]) * 0.333
        {"rule 3",
         {{2000, 2000, 2000, 9}, {0, 0, 0, 0}, {60000, 60000, 60000, 0}},
         {{10000, 10000, 10000, 0}, {2000, 2000, 2000, 9}, {40000, 40000, 40000, 0}},
         {4662, 4662, 4662, 6}},
        // U[2] matches L[1]: rule 4, (U[2] + L[2] + L[1]) * 0.333
        {"rule 4",
         {{60000, 60000, 60000, 0}, {0, 0, 0, 0}, {2000, 2000, 2000, 9}},
         {{40000, 40000, 40000, 0}, {2000, 2000, 2000, 9}, {10000, 10000, 10000, 0}},
         {4662, 4662, 4662, 6}},
        // D1 and D2 tie below all others: neither rule 1 nor 2; E1 = E2: the vertical mean
        {"tie",
         {{100, 100, 100, 0}, {500, 500, 500, 0}, {100, 100, 100, 0}},
         {{500, 500, 500, 0}, {900, 900, 900, 10}, {500, 500, 500, 0}},
         {700, 700, 700, 5}},
        // nothing matches better than straight down; E2 nearer D0: the right-hand diagonal,
        // (300 + 410) * 0.166 + (100 + 200) * 0.334
        {"lean right",
         {{0, 0, 0, 0}, {100, 100, 100, 0}, {300, 300, 300, 0}},
         {{30000, 30000, 30000, 0}, {200, 200, 200, 0}, {410, 410, 410, 0}},
         {218, 218, 218, 0}},
        {"lean left",
         {{300, 300, 300, 0}, {100, 100, 100, 0}, {0, 0, 0, 0}},
         {{410, 410, 410, 0}, {200, 200, 200, 0}, {30000, 30000, 30000, 0}},
         {218, 218, 218, 0}},
    };
    for (const Case& k : cases) EXPECT_EQ(DeinterlaceMiddle(kKXPixelU16, 3, k.u, k.l, 1), k.expected) << k.what;

    // float: no addend
    const Px f =
        DeinterlaceMiddle(kKXPixelFloat, 3, {{0.9f, 0.9f, 0.9f, 1}, {0.2f, 0.2f, 0.2f, 1}, {0.9f, 0.9f, 0.9f, 1}},
                          {{0.9f, 0.9f, 0.9f, 1}, {0.3f, 0.3f, 0.3f, 1}, {0.9f, 0.9f, 0.9f, 1}}, 1);
    EXPECT_EQ(f[0], (float)((0.2f + 0.3f) * 0.5));
    EXPECT_EQ(f[0], 0.25f);
}

TEST(Deinterlace, FiveDirectionWinner)
{
    // five columns: only x = 2 is interpolated; equal colour candidates leave winner 4
    std::vector<Px> u, l;
    for (int x = 0; x < 5; ++x) {
        u.push_back({50, 50, 50, (float)(10 * x)});
        l.push_back({50, 50, 50, 0});
    }
    // (U[3] + L[2]) * 0.3 + (U[4] + L[1] + L[3] + U[2]) * 0.1 = 9 + 6; the vertical mean would give 10
    EXPECT_EQ(DeinterlaceMiddle(kKXPixelU8, 4, u, l, 2), (Px{50, 50, 50, 15}));
    // a clear vertical match wins with 0
    u[2] = {10, 10, 10, 100};
    l[2] = {10, 10, 10, 50};
    EXPECT_EQ(DeinterlaceMiddle(kKXPixelU8, 4, u, l, 2), (Px{10, 10, 10, 75}));
    // L[1] matches U[2]: winner 1
    l[2] = {90, 90, 90, 0};
    l[1] = {10, 10, 10, 40};
    // (U[2] + L[1]) * 0.3 + (U[3] + U[1] + L[0] + L[2]) * 0.1 per component
    EXPECT_EQ(DeinterlaceMiddle(kKXPixelU8, 4, u, l, 2), (Px{6 + 24, 6 + 24, 6 + 24, 42 + 4}));
}

TEST(Deinterlace, NarrowImagesAreLeftToTheBorderPass)
{
    const struct {
        int width, method;
    } cases[] = {{3, 4}, {4, 4}, {2, 3}, {1, 4}, {1, 3}};
    for (const auto& k : cases) {
        KXImage src(k.width, 5, 4, kKXPixelU8, 0), dst(k.width, 5, 4, kKXPixelU8, 0), ref(k.width, 5, 4, kKXPixelU8, 0);
        FillNoise(src, (uint32_t)k.width);
        dst.Deinterlace(&src, k.method, 3);
        ref.Deinterlace(&src, 2, 3);  // every rebuilt pixel the mean of its neighbours
        EXPECT_EQ(ImageBytes(dst), ImageBytes(ref)) << k.width << " " << k.method;
    }
    // a single row has no neighbours: a copy
    KXImage one(6, 1, 4, kKXPixelFloat, 0), out(6, 1, 4, kKXPixelFloat, 0);
    FillNoise(one, 1);
    for (int m = 1; m <= 4; ++m) {
        FillNoise(out, 2);
        out.Deinterlace(&one, m, 2);
        EXPECT_EQ(ImageBytes(out), ImageBytes(one)) << m;
    }
}

}  // namespace deinterlace_test
