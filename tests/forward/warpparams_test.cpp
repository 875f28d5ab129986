/*
 * Pins the starting values of the parameter records and the unscaled fetch of source pixels into
 * float colours. A fetch copies one stretch of an image row or column, given as the fixed line
 * followed by an inclusive first and last index, into a buffer addressed by image coordinate. The
 * fetch tests mark pixels by value, so a read from the wrong place or a rescaled component gives a
 * different number.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/forward/kxwarpparams.h"
#include "imagelib/forward/kxwarpwalks.h"
#include "tests/support/fixtures.h"

namespace warpparams_test
{

TEST(WarpParams, Defaults)
{
    const WarpParams p;
    EXPECT_EQ(p.source, nullptr);
    EXPECT_EQ(p.target, nullptr);
    EXPECT_EQ(p.vectorField, nullptr);
    EXPECT_EQ(p.counter, nullptr);
    EXPECT_EQ(p.mipMap, nullptr);
    for (int v : {p.gridStep, p.yDirection, p.xDirection, p.traversal, p.supersample}) EXPECT_EQ(v, 1);
    for (float v : {p.lodBias, p.passOffsetX, p.passOffsetY}) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(p.amount, 1.0f);
    EXPECT_FALSE(p.renderEnlarged);
    for (int v : {p.fieldWidth, p.fieldHeight, p.outputHeight, p.outputWidth, p.sourceWidth, p.sourceHeight, p.writeRule,
                  p.bilinear})
        EXPECT_EQ(v, 0);
    const WarpBand b;
    for (int v : {b.scan.xStep, b.scan.yStep}) EXPECT_EQ(v, 1);
    for (int v : {b.first, b.end, b.scan.xStart, b.scan.xEnd, b.scan.yStart, b.scan.boxLeft, b.scan.boxTop,
                  b.scan.boxRight, b.scan.boxBottom})
        EXPECT_EQ(v, 0);
    EXPECT_TRUE(!b.progress && !b.positionsA && !b.positionsB && !b.coloursA && !b.coloursB && !b.lodsA && !b.lodsB &&
                !b.writes.rowMutexes && !b.writes.marks && !b.writes.crossed);
}

TEST(WarpFetch, ComponentsAsFloatsWithoutScaling)
{
    KXImage u8(3, 2, 4, kKXPixelU8, 0), u16(3, 2, 4, kKXPixelU16, 0), f32(3, 2, 4, kKXPixelFloat, 0);
    // The expected numbers are the stored ones: a fetch that normalised its input would return 1
    // for both 255 and 65535.
    const float p8[4] = {255, 128, 0, 255}, p16[4] = {65535, 1, 0, 32768}, pf[4] = {0.25f, -1.5f, 7.0f, 1.0f};
    FillImage(u8, [&](int x, int y, int c) { return x == 2 && y == 1 ? p8[c] : 9.0f; });
    FillImage(u16, [&](int x, int y, int c) { return x == 2 && y == 1 ? p16[c] : 9.0f; });
    FillImage(f32, [&](int x, int y, int c) { return x == 2 && y == 1 ? pf[c] : 9.0f; });
    float colours[3][4];
    // The range 2..2 holds one pixel, and it lands in colours[2], not colours[0]. The buffer is
    // indexed by x for rows and by y for columns, so it must reach up to the last index fetched.
    WarpFetchRowU8(colours, 1, 2, 2, &u8);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(colours[2][c], p8[c]);
    WarpFetchColumnU16(colours, 2, 1, 1, &u16);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(colours[1][c], p16[c]);
    WarpFetchRowF32(colours, 1, 0, 2, &f32);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(colours[2][c], pf[c]);
    EXPECT_EQ(colours[0][0], 9.0f);
}

TEST(WarpFetch, ColumnsFollowImageRowsAndEmptyRangesWriteNothing)
{
    for (int bottomUp = 0; bottomUp < 2; ++bottomUp) {
        KXImage u8(4, 5, 4, kKXPixelU8, bottomUp), u16(4, 5, 4, kKXPixelU16, bottomUp), f32(4, 5, 4, kKXPixelFloat, bottomUp);
        // The largest value is 150 + 40 + 3 = 193, so the pattern fits 8-bit components too. A
        // bottom-up image read in storage order would fail: at (3, 0), channel 1, the value 53
        // would become 93.
        for (KXImage* img : {&u8, &u16, &f32}) FillImage(*img, [](int x, int y, int c) { return (float)(50 * c + 10 * y + x); });
        float colours[5][4];
        WarpFetchColumnU8(colours, 3, 0, 4, &u8);
        for (int y = 0; y < 5; ++y) EXPECT_EQ(colours[y][1], (float)(50 + 10 * y + 3)) << bottomUp;
        WarpFetchColumnF32(colours, 1, 1, 3, &f32);
        for (int y = 1; y <= 3; ++y) EXPECT_EQ(colours[y][3], (float)(150 + 10 * y + 1)) << bottomUp;
        WarpFetchRowU16(colours, 4, 0, 3, &u16);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(colours[x][2], (float)(100 + 40 + x)) << bottomUp;

        float untouched[5][4];
        for (auto& e : untouched)
            for (float& v : e) v = -7.0f;
        // A last index below the first means an empty range. In the second call the start, 4,
        // already lies past the last column, 3, so not even the first pixel may be touched.
        WarpFetchColumnU16(untouched, 0, 3, 2, &u16);
        WarpFetchRowU8(untouched, 0, 4, 1, &u8);
        WarpFetchColumnF32(untouched, 0, 1, 0, &f32);
        WarpFetchRowF32(untouched, 2, 2, 1, &f32);
        for (auto& e : untouched)
            for (float v : e) EXPECT_EQ(v, -7.0f);
    }
}

}  // namespace warpparams_test
