#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "imagelib/raster/kxrastersamplers.h"
#include "tests/support/fixtures.h"

namespace samplers_test
{

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

kxraster::SampleSource SourceOf(const KXImage& img)
{
    return {nullptr, &img, img.lastColumn, img.lastRow, img.rowStep};
}

float Bilinear0(const KXImage& img, float x, float y)
{
    float out[4];
    if (img.pixelType == kKXPixelFloat)
        kxraster::Bilinear<float>(SourceOf(img)).Sample(std::vector<float>{x, y}.data(), out);
    else if (img.pixelType == kKXPixelU16)
        kxraster::Bilinear<uint16_t>(SourceOf(img)).Sample(std::vector<float>{x, y}.data(), out);
    else
        kxraster::Bilinear<uint8_t>(SourceOf(img)).Sample(std::vector<float>{x, y}.data(), out);
    return out[0];
}

}  // namespace

TEST(Samplers, BilinearCellsAndEdges)
{
    for (int bottomUp = 0; bottomUp < 2; ++bottomUp) {
        KXImage s(2, 2, 4, kKXPixelFloat, bottomUp);
        FillImage(s, [](int x, int y, int c) { return c ? 9.0f : (float)(x + 2 * y); });
        EXPECT_EQ(Bilinear0(s, 0.5f, 0.5f), 1.5f);
        EXPECT_EQ(Bilinear0(s, 0.25f, 0.0f), 0.25f);
        EXPECT_EQ(Bilinear0(s, 1.0f, 0.0f), 1.0f);
        EXPECT_EQ(Bilinear0(s, 1.0f, 1.0f), 3.0f);
        EXPECT_EQ(Bilinear0(s, 1.0f, 0.5f), 2.0f);       // the last column, blended down
        EXPECT_EQ(Bilinear0(s, -0.25f, 0.0f), -0.25f);   // 1.25 p00 - 0.25 p10
    }
    KXImage u8(12, 22, 4, kKXPixelU8, 0);
    FillImage(u8, [](int x, int y, int) {
        return x == 10 && y == 20 ? 100.0f : x == 11 && y == 20 ? 200.0f : x == 11 && y == 21 ? 40.0f : 0.0f;
    });
    EXPECT_EQ(Bilinear0(u8, 10.25f, 20.5f), 67.5f);
    KXImage u16(2, 1 + 1, 4, kKXPixelU16, 0);
    FillImage(u16, [](int x, int, int) { return x ? 0.0f : 65535.0f; });
    EXPECT_EQ(Bilinear0(u16, 0.5f, 0.0f), 32767.5f);
    // a whole-number position inside returns the pixel's values exactly
    KXImage n(5, 4, 4, kKXPixelU16, 1);
    FillNoise(n, 7);
    float out[4];
    kxraster::Bilinear<uint16_t>(SourceOf(n)).Sample(std::vector<float>{3, 2}.data(), out);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], GetComponent(n, 3, 2, c));
}

TEST(Samplers, PositionsOutsideAndOnePixelSources)
{
    KXImage s(5, 4, 4, kKXPixelFloat, 0);
    FillImage(s, [](int x, int y, int) { return (float)(10 * y + x); });
    struct Case {
        float x, y;
        float bilinear, nearest;
    } cases[] = {
        {2.7f, 2.2f, 24.7f, 22.0f},  {2.999f, 2.0f, 22.999f, 22.0f}, {-0.000001f, 0.0f, -0.000001f, 0.0f},
        {-1.0f, -3.0f, 0.0f, 0.0f},  {kNaN, 1.0f, 10.0f, 10.0f},     {4.0f, 3.0f, 34.0f, 34.0f},
        {4.9f, 3.9f, 34.0f, 34.0f},  {5.0f, 1.0f, 14.0f, 14.0f},     {1e20f, INFINITY, 34.0f, 34.0f},
    };
    for (const Case& k : cases) {
        const float a[2] = {k.x, k.y};
        float b[4], n[4];
        kxraster::Bilinear<float>(SourceOf(s)).Sample(a, b);
        kxraster::Nearest<float>(SourceOf(s)).Sample(a, n);
        EXPECT_FLOAT_EQ(b[0], k.bilinear) << k.x << ", " << k.y;
        EXPECT_EQ(n[0], k.nearest) << k.x << ", " << k.y;
    }
    // a bottom-up source: the position (3, 0) reads the last stored row
    KXImage up(5, 4, 4, kKXPixelU8, 1);
    FillImage(up, [](int x, int y, int) { return (float)(10 * y + x); });
    uint8_t v[4];
    kxraster::Nearest<uint8_t>(SourceOf(up)).Fetch(std::vector<float>{3, 0}.data(), v);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(up.data[3 * up.rowBytes + 3 * 4], 3);

    // sources one pixel wide or high read their single column or row, nothing beside it
    std::vector<float> moat(9 * 9 * 4, kNaN);
    for (const auto& size : {std::make_pair(1, 5), std::make_pair(5, 1), std::make_pair(1, 1)}) {
        KXImage one(&moat[(2 * 9 + 2) * 4], size.first, size.second, 9 * 16, 4, kKXPixelFloat, 0);
        FillImage(one, [](int x, int y, int) { return (float)(10 * y + x); });
        for (float x : {-2.0f, 0.0f, 0.5f, 3.0f})
            for (float y : {-0.5f, 0.0f, 0.7f, 6.0f}) {
                const float a[2] = {x, y};
                float b[4], n[4];
                kxraster::Bilinear<float>(SourceOf(one)).Sample(a, b);
                kxraster::Nearest<float>(SourceOf(one)).Sample(a, n);
                EXPECT_TRUE(std::isfinite(b[0]) && std::isfinite(n[0])) << size.first << "x" << size.second;
            }
    }
}

namespace {

// Channel c of the bilinear sample of a source of N channels of type S at (x, y).
template <class S, int N, class Out = float>
Out BilinearChannel(const KXImage& img, float x, float y, int c)
{
    Out out[N];
    const float a[2] = {x, y};
    kxraster::Bilinear<S, N>(SourceOf(img)).Sample(a, out);
    return out[c];
}

template <class S, int N>
void ExpectChannelCountForms(int type)
{
    for (int bottomUp = 0; bottomUp < 2; ++bottomUp) {
        // Column 2 holds 0 and column 3 holds 4 in every row; row y adds 20 y; channel c adds c.
        KXImage s(5, 3, N, type, bottomUp);
        FillImage(s, [](int x, int y, int c) { return (float)((x == 3 ? 4 : x == 4 ? 10 : 0) + 20 * y + c); });
        for (int c = 0; c < N; ++c) {
            EXPECT_EQ((BilinearChannel<S, N>(s, 2.25f, 1.0f, c)), 21.0f + c) << N << " channels";
            // the last column alone, blended down; the mean of the last two columns
            EXPECT_EQ((BilinearChannel<S, N>(s, 4.0f, 0.5f, c)), 20.0f + c) << N << " channels";
            EXPECT_EQ((BilinearChannel<S, N>(s, 3.5f, 2.0f, c)), 47.0f + c) << N << " channels";
            // between -1 and 0 the cell 0 extrapolates; at or below -1 the index holds at 0
            EXPECT_EQ((BilinearChannel<S, N>(s, 0.0f, -0.5f, c)), -10.0f + c) << N << " channels";
            EXPECT_EQ((BilinearChannel<S, N>(s, -1.0f, -7.0f, c)), (float)c) << N << " channels";
        }
        // a grid point gives its pixel exactly, and the double form agrees
        KXImage n(6, 5, N, type, bottomUp);
        FillNoise(n, 11);
        for (int c = 0; c < N; ++c) {
            EXPECT_EQ((BilinearChannel<S, N>(n, 4.0f, 3.0f, c)), GetComponent(n, 4, 3, c));
            EXPECT_EQ((BilinearChannel<S, N, double>(n, 4.0f, 3.0f, c)), (double)GetComponent(n, 4, 3, c));
        }
    }
}

}  // namespace

TEST(Samplers, BilinearOverEveryChannelCount)
{
    ExpectChannelCountForms<float, 1>(kKXPixelFloat);
    ExpectChannelCountForms<float, 2>(kKXPixelFloat);
    ExpectChannelCountForms<uint16_t, 3>(kKXPixelU16);
    ExpectChannelCountForms<uint8_t, 3>(kKXPixelU8);
    ExpectChannelCountForms<uint8_t, 4>(kKXPixelU8);

    // The double form is the value before it is rounded to float: between 1 and 2 at the largest
    // float below 0.5 the float form rounds up to 1.5, the double form stays below it.
    KXImage s(2, 1, 1, kKXPixelFloat, 0);
    FillImage(s, [](int x, int, int) { return (float)(x + 1); });
    const float x = 0.49999997f;
    EXPECT_EQ((BilinearChannel<float, 1, double>(s, x, 0.0f, 0)), 1.0 + (double)x);
    EXPECT_EQ((BilinearChannel<float, 1>(s, x, 0.0f, 0)), 1.5f);

    // Far positions and a NaN read edge pixels of a source walled in by NaN, nothing beside it.
    std::vector<float> moat(8 * 8 * 3, kNaN);
    KXImage walled(&moat[(2 * 8 + 2) * 3], 3, 3, 8 * 12, 3, kKXPixelFloat, 0);
    FillImage(walled, [](int x, int y, int c) { return (float)(10 * y + x + 100 * c); });
    for (float px : {-1e30f, -1.0f, -0.5f, 0.0f, 2.0f, 2.5f, 1e30f, INFINITY, kNaN})
        for (float py : {-INFINITY, -2.0f, 0.0f, 2.0f, 3.0f, kNaN})
            for (int c = 0; c < 3; ++c)
                EXPECT_TRUE(std::isfinite((BilinearChannel<float, 3>(walled, px, py, c)))) << px << ", " << py;
}

}  // namespace samplers_test
