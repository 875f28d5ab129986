#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/forward/kxwarpgrid.h"
#include "imagelib/forward/kxwarpparams.h"
#include "tests/support/fixtures.h"

namespace warpgrid_test
{

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A source of w x h, a 2-channel float field of fw x fh holding v(x, y), and the record that
// points at them, rendering at the destination size.
struct Grid {
    KXImage source;
    KXImage field;
    WarpParams p;
    Grid(int w, int h, int fw, int fh, const std::function<float(int x, int y, int c)>& v, int fieldBottomUp = 0)
        : source(w, h, 4, kKXPixelU8, 0), field(fw, fh, 2, kKXPixelFloat, fieldBottomUp)
    {
        FillImage(field, v);
        p.source = &source;
        p.vectorField = &field;
        p.sourceWidth = w;
        p.sourceHeight = h;
        p.fieldWidth = fw;
        p.fieldHeight = fh;
        p.renderEnlarged = true;
        p.destWidth = p.outputWidth = w;
        p.destHeight = p.outputHeight = h;
    }
    float FieldScaleX() const { return (float)(p.fieldWidth - 1) / (float)(p.sourceWidth - 1); }
    float FieldScaleY() const { return (float)(p.fieldHeight - 1) / (float)(p.sourceHeight - 1); }
    // the arguments the grid loops pass
    std::vector<WarpPosition> Column(int x, float outX = 1.0f, float outY = 1.0f, float offX = 0.0f, float offY = 0.0f)
    {
        std::vector<WarpPosition> pos(p.sourceHeight, WarpPosition{-1.0f, -1.0f});
        DisplaceGridColumn(&p, pos.data(), x, 0, p.sourceHeight - 1, &field, &source, outX, outY, FieldScaleX(),
                           FieldScaleY(), p.amount / FieldScaleX(), p.amount / FieldScaleY(), offX, offY);
        return pos;
    }
    std::vector<WarpPosition> Row(int y, float outX = 1.0f, float outY = 1.0f, float offX = 0.0f, float offY = 0.0f)
    {
        std::vector<WarpPosition> pos(p.sourceWidth, WarpPosition{-1.0f, -1.0f});
        DisplaceGridRow(&p, pos.data(), y, 0, p.sourceWidth - 1, &field, &source, outX, outY, FieldScaleX(),
                        FieldScaleY(), p.amount / FieldScaleX(), p.amount / FieldScaleY(), offX, offY);
        return pos;
    }
    std::vector<float> LodRow(int y)
    {
        std::vector<float> lods(p.sourceWidth, -99.0f);
        GridLodRow(&p, lods.data(), y, 0, p.sourceWidth - 1);
        return lods;
    }
    std::vector<float> LodColumn(int x)
    {
        std::vector<float> lods(p.sourceHeight, -99.0f);
        GridLodColumn(&p, lods.data(), x, 0, p.sourceHeight - 1);
        return lods;
    }
};

float Zero(int, int, int) { return 0.0f; }

}  // namespace

TEST(WarpGrid, ZeroFieldAtTheDestinationSize)
{
    Grid g(10, 9, 10, 9, Zero);
    const std::vector<WarpPosition> c0 = g.Column(0), c5 = g.Column(5), r7 = g.Row(7);
    EXPECT_EQ(c0[0].x, 0.0f);
    EXPECT_EQ(c0[0].y, 0.0f);
    EXPECT_EQ(c0[7].x, 0.0f);  // column 0 is never shifted
    EXPECT_EQ(c0[7].y, 7.0f);
    EXPECT_EQ(c5[0].x, 5.0f);  // nor row 0
    EXPECT_EQ(c5[0].y, 0.0f);
    EXPECT_FLOAT_EQ(c5[7].x, 5.0001f);
    EXPECT_FLOAT_EQ(c5[7].y, 7.0001f);
    EXPECT_EQ(r7[0].x, 0.0f);
    EXPECT_EQ(r7[0].y, 7.0f);
    EXPECT_EQ(r7[5].x, c5[7].x);
    EXPECT_EQ(r7[5].y, c5[7].y);
}

TEST(WarpGrid, EnlargedAndPassMappings)
{
    // a target of 200 x 100 for a destination of 100 x 50
    Grid g(100, 50, 100, 50, Zero);
    g.p.supersample = 2;
    const float outX = 199.0f / 99.0f, outY = 99.0f / 49.0f;
    const std::vector<WarpPosition> c99 = g.Column(99, outX, outY), c0 = g.Column(0, outX, outY);
    EXPECT_FLOAT_EQ(c99[49].x, 199.0001f);
    EXPECT_FLOAT_EQ(c99[49].y, 99.0001f);
    EXPECT_EQ(c0[10].x, 0.0f);
    EXPECT_FLOAT_EQ(c0[10].y, 20.2040816f);
    // passes: the grid stretched by 99.5 / 99, each pass shifted by its offset (row 0: no shift)
    g.p.renderEnlarged = false;
    EXPECT_FLOAT_EQ(g.Row(0, 1.0f, 1.0f, 0.0f, 0.0f)[99].x, 99.5f);
    EXPECT_FLOAT_EQ(g.Row(0, 1.0f, 1.0f, -0.5f, 0.0f)[99].x, 99.0f);
    EXPECT_FLOAT_EQ(g.Row(0, 1.0f, 1.0f, -0.5f, -0.5f)[99].y, -0.5f);
    // an enlarged render at scale 1 adds the offsets
    g.p.renderEnlarged = true;
    EXPECT_EQ(g.Row(0, 1.0f, 1.0f, 0.25f, 0.5f)[3].x, 3.25f);
}

TEST(WarpGrid, FieldDisplacesAndLevelsOfDetailFollowTheStretch)
{
    struct Case {
        std::function<float(int, int, int)> v;
        float shiftX, shiftY;  // displacement of point (4, 0) along row 0
        float lod;             // expected level of detail with bias 0.5 everywhere
    } cases[] = {
        {[](int, int, int c) { return c ? 2.0f : 1.0f; }, 1.0f, 2.0f, 0.5f},               // constant
        {[](int x, int y, int c) { return (float)(c ? y : x); }, 4.0f, 0.0f, -0.5f},         // doubled
        {[](int x, int y, int c) { return -0.5f * (float)(c ? y : x); }, -2.0f, 0.0f, 1.5f},  // halved
    };
    for (const Case& k : cases) {
        Grid g(9, 7, 9, 7, k.v);
        g.p.lodBias = 0.5f;
        const std::vector<WarpPosition> r0 = g.Row(0);
        EXPECT_EQ(r0[4].x, 4.0f + k.shiftX);
        EXPECT_EQ(r0[4].y, 0.0f + k.shiftY);
        for (int y : {0, 3, 6})
            for (float lod : g.LodRow(y)) EXPECT_FLOAT_EQ(lod, k.lod) << y;
        for (int x : {0, 4, 8})
            for (float lod : g.LodColumn(x)) EXPECT_FLOAT_EQ(lod, k.lod) << x;
    }
    // the constant field gives the bias exactly
    Grid c(9, 7, 5, 4, [](int, int, int c) { return c ? -3.0f : 1.0f; });
    c.p.lodBias = 0.3f;
    for (float lod : c.LodRow(2)) EXPECT_EQ(lod, 0.3f);
}

TEST(WarpGrid, FieldsOfAnotherSize)
{
    // a field a quarter of the source's size: vectors are divided by the field scale
    Grid g(17, 9, 5, 3, [](int x, int, int c) { return c ? 0.0f : (x == 4 ? 1.0f : 0.0f); });
    const std::vector<WarpPosition> r0 = g.Row(0);
    EXPECT_EQ(r0[16].x, 16.0f + 4.0f);  // field column 4 exactly, weight 1
    EXPECT_EQ(r0[12].x, 12.0f);         // field column 3
    EXPECT_FLOAT_EQ(r0[14].x, 14.0f + 0.5f * 4.0f);
    // a bottom-up field gives the same positions
    Grid up(17, 9, 5, 3, [](int x, int y, int c) { return (float)(c ? x : y); }, 1);
    Grid down(17, 9, 5, 3, [](int x, int y, int c) { return (float)(c ? x : y); }, 0);
    const std::vector<WarpPosition> a = up.Column(8), b = down.Column(8);
    for (int y = 0; y < 9; ++y) {
        EXPECT_EQ(a[y].x, b[y].x);
        EXPECT_EQ(a[y].y, b[y].y);
    }
}

TEST(WarpGrid, NeighbourhoodAcrossABorderIsTheInnerPixel)
{
    Grid g(6, 5, 6, 5, [](int x, int y, int c) { return (float)((x * x + 3 * y) % 7) * (c ? 0.3f : -0.2f); });
    g.p.lodBias = 1.0f;
    const KXImage& f = g.field;
    const std::vector<float> row = g.LodRow(2), column = g.LodColumn(5);
    // column 0 takes column 1 on both sides, the last column the one before it
    EXPECT_EQ(row[0], GridPointLodRow(&f, 5, 4, 1.0f, f.rowStep, 1.0f, 1.0f, 1.0f, 1.0f, 1, 0, 1, 1, 2, 3, 1.0f, 2.0f,
                                      3.0f));
    EXPECT_EQ(row[5], GridPointLodRow(&f, 5, 4, 1.0f, f.rowStep, 1.0f, 1.0f, 1.0f, 1.0f, 4, 5, 4, 1, 2, 3, 1.0f, 2.0f,
                                      3.0f));
    EXPECT_EQ(column[4], GridPointLodColumn(&f, 5, 4, 1.0f, f.rowStep, 1.0f, 1.0f, 1.0f, 1.0f, 4, 5, 4, 3, 4, 3, 4.0f,
                                            5.0f, 4.0f));
    EXPECT_EQ(column[0], GridPointLodColumn(&f, 5, 4, 1.0f, f.rowStep, 1.0f, 1.0f, 1.0f, 1.0f, 4, 5, 4, 1, 0, 1, 4.0f,
                                            5.0f, 4.0f));
    EXPECT_NE(row[0], row[1]);
}

TEST(WarpGrid, LevelOfDetailStaysWithinReach)
{
    struct Case {
        std::function<float(int, int, int)> v;
        float lod;
    } cases[] = {
        {[](int x, int y, int c) { return -(float)(c ? y : x); }, 32.0f},     // collapsed to a point
        {[](int, int, int) { return kNaN; }, 32.0f},                           // not a number
        {[](int x, int y, int c) { return 1e30f * (float)(c ? y : x); }, -32.0f},  // stretched beyond reach
    };
    for (const Case& k : cases) {
        Grid g(5, 5, 5, 5, k.v);
        for (float lod : g.LodRow(2)) EXPECT_EQ(lod, k.lod);
    }
}

}  // namespace warpgrid_test
