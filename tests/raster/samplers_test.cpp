#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "imagelib/raster/kxrastersamplers.h"
#include "tests/support/fixtures.h"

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
