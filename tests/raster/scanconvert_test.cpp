#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "imagelib/raster/kxscanconvert.h"

namespace scanconvert_test
{

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

using kxraster::ScanTriangle;

// Records what a scan draws and how it locks: every pixel with its two attributes, and per row
// the locks taken; a pixel drawn without its row's lock held fails the test.
struct Recorder {
    struct Drawn {
        int x, y;
        float a0, a1;
    };
    std::vector<Drawn> pixels;
    std::map<int, int> locks;  // row -> locks taken
    int held = -1;
    int currentRow = -1;

    void Lock(int row)
    {
        EXPECT_EQ(held, -1) << "a second lock while one is held";
        held = row;
        ++locks[row];
    }
    void Unlock(int row)
    {
        EXPECT_EQ(held, row);
        held = -1;
    }
    void Row(int y)
    {
        EXPECT_EQ(held, y) << "drawing without the row's lock";
        currentRow = y;
    }
    void Pixel(int x, const float* a) { pixels.push_back({x, currentRow, a[0], a[1]}); }

    // Columns drawn on a row, as "first..last" runs.
    std::vector<std::pair<int, int>> Spans(int y) const
    {
        std::vector<std::pair<int, int>> out;
        for (const Drawn& p : pixels) {
            if (p.y != y) continue;
            if (!out.empty() && out.back().second + 1 == p.x)
                out.back().second = p.x;
            else
                out.push_back({p.x, p.x});
        }
        return out;
    }
    std::set<int> Rows() const
    {
        std::set<int> r;
        for (const Drawn& p : pixels) r.insert(p.y);
        return r;
    }
};

WarpVertex V(float x, float y, float a0 = 0.0f, float a1 = 0.0f) { return {x, y, a0, a1, 0.0f}; }

Recorder Scan(const WarpVertex (&c)[3], int lastColumn, int lastRow)
{
    Recorder r;
    ScanTriangle<2>(c, lastColumn, lastRow, r, r);
    EXPECT_EQ(r.held, -1) << "a lock left held";
    return r;
}

using Runs = std::vector<std::pair<int, int>>;

}  // namespace

TEST(ScanConvert, RowsAreHalfOpenAndColumnsClosed)
{
    const WarpVertex t[3] = {V(2, 1), V(6, 1), V(2, 5)};
    for (int lastRow : {9, 5}) {
        const Recorder r = Scan(t, 9, lastRow);
        EXPECT_EQ(r.Spans(1), (Runs{{2, 6}}));
        EXPECT_EQ(r.Spans(2), (Runs{{2, 5}}));
        EXPECT_EQ(r.Spans(3), (Runs{{2, 4}}));
        EXPECT_EQ(r.Spans(4), (Runs{{2, 3}}));
        EXPECT_EQ(r.Rows(), (std::set<int>{1, 2, 3, 4}));  // the lowest corner's row stays empty
        EXPECT_EQ(r.locks, (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}}));
    }
}

TEST(ScanConvert, ClosingRowOnTheLastTargetRow)
{
    struct Case {
        WarpVertex c[3];
        int lastRow;
        std::map<int, Runs> spans;
        std::map<int, int> locks;
    } cases[] = {
        // apex row 7: both edges at x = 1, locked but nothing drawn
        {{V(1, 7), V(4, 9, 10, 0), V(8, 9, 30, 0)}, 9, {{8, {{3, 4}}}, {9, {{4, 8}}}}, {{7, 1}, {8, 1}, {9, 1}}},
        {{V(1, 7), V(4, 9), V(8, 9)}, 20, {{8, {{3, 4}}}}, {{7, 1}, {8, 1}}},
        {{V(4, 5), V(2, 9), V(7, 9)}, 9, {{6, {{4, 4}}}, {7, {{3, 5}}}, {8, {{3, 6}}}, {9, {{2, 7}}}},
         {{5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}},
        {{V(4, 5), V(2, 9), V(7, 9)}, 10, {{6, {{4, 4}}}, {7, {{3, 5}}}, {8, {{3, 6}}}}, {{5, 1}, {6, 1}, {7, 1}, {8, 1}}},
        {{V(0, 6), V(4, 10), V(8, 10)}, 10, {{7, {{1, 2}}}, {8, {{2, 4}}}, {9, {{3, 6}}}, {10, {{4, 8}}}},
         {{6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}}},
        // all corners on the last row: between the second and third given corner only
        {{V(0, 9), V(3, 9), V(6, 9)}, 9, {{9, {{3, 6}}}}, {{9, 1}}},
        {{V(0, 4), V(3, 4), V(6, 4)}, 9, {}, {}},
        // a closing row 3.0 to 3.9 draws its single column; 3.2 to 3.9 nothing and no lock
        {{V(5, 8.5f), V(3.0f, 9), V(3.9f, 9)}, 9, {{9, {{3, 3}}}}, {{9, 1}}},
        {{V(5, 8.5f), V(3.2f, 9), V(3.9f, 9)}, 9, {}, {}},
        // a closing row 1e-6 wide: locked, nothing drawn
        {{V(5, 8.5f), V(3.0f, 9), V(3.000001f, 9)}, 9, {}, {{9, 1}}},
    };
    for (const Case& k : cases) {
        const Recorder r = Scan(k.c, 20, k.lastRow);
        std::map<int, Runs> spans;
        for (int y : r.Rows()) spans[y] = r.Spans(y);
        EXPECT_EQ(spans, k.spans) << k.c[0].x << "," << k.c[0].y << " last row " << k.lastRow;
        EXPECT_EQ(r.locks, k.locks) << k.c[0].x << "," << k.c[0].y << " last row " << k.lastRow;
    }
    // the closing row interpolates between the two lower corners
    const WarpVertex t[3] = {V(1, 7), V(4, 9, 10, 0), V(8, 9, 30, 0)};
    const Recorder r = Scan(t, 20, 9);
    for (const Recorder::Drawn& p : r.pixels) {
        if (p.y == 9) {
            EXPECT_FLOAT_EQ(p.a0, 10.0f + 5.0f * (float)(p.x - 4));
        }
    }
}

TEST(ScanConvert, SpansClipRoundAndInterpolate)
{
    // 3.2 to 3.8: nothing, no lock
    const WarpVertex narrow[3] = {V(3.2f, 0), V(3.8f, 0), V(3.5f, 10)};
    Recorder r = Scan(narrow, 20, 20);
    EXPECT_TRUE(r.pixels.empty());
    EXPECT_TRUE(r.locks.empty());
    // -2.5 to 1.5: columns 0 and 1, attributes from t = 0.625
    const WarpVertex left[3] = {V(-2.5f, 0, 0, 4), V(1.5f, 0, 8, 0), V(-0.5f, 8, 4, 4)};
    r = Scan(left, 20, 20);
    ASSERT_EQ(r.Spans(0), (Runs{{0, 1}}));
    EXPECT_EQ(r.pixels[0].a0, 5.0f);
    EXPECT_EQ(r.pixels[0].a1, 1.5f);
    EXPECT_EQ(r.pixels[1].a0, 7.0f);
    // edges meeting on a whole column: locked, nothing drawn on that row
    const WarpVertex apex[3] = {V(5, 0), V(3, 4), V(7, 4)};
    r = Scan(apex, 20, 20);
    EXPECT_TRUE(r.Spans(0).empty());
    EXPECT_EQ(r.locks[0], 1);
    EXPECT_EQ(r.Spans(1), (Runs{{5, 5}}));
    // a span beyond the last column ends there; one wholly right of it takes no lock
    const WarpVertex wide[3] = {V(15, 2), V(30, 2), V(15, 6)};
    r = Scan(wide, 19, 20);
    EXPECT_EQ(r.Spans(2), (Runs{{15, 19}}));
    const WarpVertex right[3] = {V(21, 2), V(30, 2), V(10, 6)};
    r = Scan(right, 19, 20);
    EXPECT_TRUE(r.Spans(2).empty());
    EXPECT_EQ(r.locks.count(2), 0u);
    // a triangle starting above the target enters at row 0
    const WarpVertex above[3] = {V(1, -2.5f), V(5, 1.5f), V(1, 4)};
    r = Scan(above, 20, 20);
    EXPECT_EQ(r.Spans(0), (Runs{{1, 3}}));
    EXPECT_EQ(r.Spans(1), (Runs{{1, 4}}));
    EXPECT_EQ(r.Spans(2), (Runs{{1, 4}}));
    EXPECT_EQ(r.Spans(3), (Runs{{1, 2}}));
}

TEST(ScanConvert, RejectionsAndCornersThatAreNotNumbers)
{
    const WarpVertex cases[][3] = {
        {V(-3, 5), V(-1, 9), V(-0.5f, 20)},   // all left
        {V(3, -5), V(1, -9), V(7, -0.5f)},    // all above
        {V(21, 5), V(25, 9), V(20.5f, 2)},    // all right of column 20
        {V(3, 10.5f), V(1, 19), V(7, 11)},    // all below row 10
        {V(kNaN, 2), V(5, 8), V(9, 3)},       // not numbers: nothing drawn
        {V(2, kNaN), V(5, 8), V(9, 3)},
        {V(2, 2), V(kNaN, kNaN), V(9, 3)},
    };
    for (const auto& c : cases) {
        const Recorder r = Scan(c, 20, 10);
        EXPECT_TRUE(r.pixels.empty()) << c[0].x << "," << c[0].y;
    }
    const Recorder touching = Scan({V(-3, 2), V(0, 2), V(-3, 6)}, 20, 10);
    EXPECT_EQ(touching.Spans(2), (Runs{{0, 0}}));
}

TEST(ScanConvert, FarCornersDrawTheirClippedSpans)
{
    const Recorder r = Scan({V(-1e30f, -1e30f), V(1e30f, -1e30f), V(0.5f, 1e30f)}, 7, 5);
    EXPECT_EQ(r.Rows(), (std::set<int>{0, 1, 2, 3, 4, 5}));
    for (int y = 0; y <= 5; ++y) EXPECT_EQ(r.Spans(y), (Runs{{0, 7}})) << y;
    // infinite corners give edges that are not numbers: whatever is drawn stays in the target
    const Recorder inf = Scan({V(-INFINITY, 1), V(INFINITY, 1), V(3, INFINITY)}, 7, 5);
    for (const Recorder::Drawn& p : inf.pixels) {
        EXPECT_TRUE(p.x >= 0 && p.x <= 7 && p.y >= 0 && p.y <= 5);
    }
}

TEST(ScanConvert, SortByY)
{
    struct Case {
        float y0, y1, y2;
        int order[3];
    } cases[] = {
        {3, 5, 3, {2, 0, 1}}, {5, 3, 1, {2, 1, 0}}, {5, 1, 3, {1, 2, 0}}, {5, 1, 7, {1, 0, 2}}, {1, 7, 3, {0, 2, 1}},
        {4, 7, 1, {2, 0, 1}}, {1, 3, 5, {0, 1, 2}}, {2, 2, 2, {0, 1, 2}}, {2, 2, 5, {0, 1, 2}}, {5, 2, 2, {1, 2, 0}},
    };
    for (const Case& k : cases) {
        const WarpVertex c[3] = {V(0, k.y0), V(1, k.y1), V(2, k.y2)};
        const WarpVertex* v[3];
        kxraster::SortByY(c, v);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i], &c[k.order[i]]) << k.y0 << " " << k.y1 << " " << k.y2;
    }
}

// A closing-row rule that locks first and skips single columns, as another kernel family may need.
struct LockFirstNoSingle {
    template <class S, class C>
    static void Draw(S& scan, const C& middle, const C& bottom)
    {
        scan.Lock(scan.LastRow());
        int xl, xr;
        const float la[2] = {0, 0}, ra[2] = {0, 0};
        if (std::ceil(middle.x) < std::floor(bottom.x) && scan.ClipColumns(middle.x, bottom.x, &xl, &xr))
            scan.DrawColumns(scan.LastRow(), xl, xr, middle.x, bottom.x, la, ra, kxraster::kClosingMinWidth);
        scan.Unlock(scan.LastRow());
    }
};

TEST(ScanConvert, OtherClosingRowRules)
{
    Recorder r;
    const WarpVertex c[3] = {V(0, 0), V(3.0f, 9), V(3.9f, 9)};
    ScanTriangle<2, LockFirstNoSingle>(c, 20, 9, r, r);
    EXPECT_TRUE(r.Spans(9).empty());
    EXPECT_EQ(r.locks[9], 1);
}

TEST(ScanConvert, VertexClosingRowLocksFirstAndSkipsASingleColumn)
{
    struct Case {
        WarpVertex c[3];
        Runs lastRow;
    } cases[] = {
        {{V(5, 8.5f), V(3.0f, 9), V(3.9f, 9)}, {}},         // one column: nothing
        {{V(5, 8.5f), V(3.0f, 9), V(4.0f, 9)}, {{3, 4}}},   // 3 and 4
        {{V(5, 8.5f), V(4.0f, 9), V(3.0f, 9)}, {{3, 4}}},   // either order of the lower corners
        {{V(5, 8.5f), V(3.0f, 9), V(3.000001f, 9)}, {}},    // ceil 3 is not below floor 3
        {{V(5, 8.5f), V(-9.0f, 9), V(-2.0f, 9)}, {}},       // wholly left of column 0
        {{V(5, 8.5f), V(25.0f, 9), V(30.0f, 9)}, {}},       // wholly right of column 20
        {{V(5, 8.5f), V(-3.5f, 9), V(1.0f, 9)}, {{0, 1}}},  // clipped after the width test
        {{V(0, 9), V(3, 9), V(6, 9)}, {{3, 6}}},            // all on the last row
        {{V(kNaN, 8.5f), V(kNaN, 9), V(4.0f, 9)}, {}},
    };
    for (const Case& k : cases) {
        Recorder r;
        ScanTriangle<2, kxraster::VertexClosingRow>(k.c, 20, 9, r, r);
        EXPECT_EQ(r.held, -1);
        EXPECT_EQ(r.Spans(9), k.lastRow) << k.c[1].x << " to " << k.c[2].x;
        EXPECT_EQ(r.locks[9], 1) << "the closing row's lock is taken before any test";
    }
    // the same spans as the textured rule elsewhere, closing rows interpolated alike
    const WarpVertex t[3] = {V(1, 7), V(4, 9, 10, 0), V(8, 9, 30, 0)};
    Recorder r;
    ScanTriangle<2, kxraster::VertexClosingRow>(t, 20, 9, r, r);
    EXPECT_EQ(r.Spans(8), (Runs{{3, 4}}));
    EXPECT_EQ(r.Spans(9), (Runs{{4, 8}}));
    for (const Recorder::Drawn& p : r.pixels) {
        if (p.y == 9) {
            EXPECT_FLOAT_EQ(p.a0, 10.0f + 5.0f * (float)(p.x - 4));
        }
    }
}

}  // namespace scanconvert_test
