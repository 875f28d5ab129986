#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imagelib/raster/kxscanedge.h"
#include "tests/raster/scanedge_outofline.h"

namespace scanedge_test
{

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

WarpVertex V(float x, float y, float sx = 0.0f, float sy = 0.0f, float lod = 0.0f) { return {x, y, sx, sy, lod}; }

// An edge whose end points are (x0, y0) and (x1, y1), for the retire cases.
ScanEdge EdgeFromTo(float y0, float y1)
{
    ScanEdge e{};
    e.y0 = y0;
    e.y1 = y1;
    return e;
}

}  // namespace

TEST(ScanEdge, SetupAcceptsOnlyDownwardEdgesActiveOnTheRow)
{
    struct Case {
        WarpVertex P, Q;
        float y;
        bool added;
    } cases[] = {
        {V(0, 2), V(5, 2), 2.0f, false},     // horizontal, on its row
        {V(0, 2), V(5, 2), 1.0f, false},     // horizontal, above
        {V(0, 6), V(5, 2), 4.0f, false},     // Q above P
        {V(0, 2), V(5, 6), 2.0f, true},      // row exactly at P
        {V(0, 2), V(5, 6), 5.0f, true},
        {V(0, 2), V(5, 6), 6.0f, false},     // row exactly at Q
        {V(0, 2), V(5, 6), 1.0f, false},     // above P
        {V(0, kNaN), V(5, 6), 3.0f, false},  // NaN corners give no edge
        {V(0, 2), V(5, kNaN), 3.0f, false},
    };
    for (const Case& k : cases) {
        ScanEdge table[2] = {};
        int count = 0;
        EdgeSetup(k.P, k.Q, k.y, table, &count);
        EXPECT_EQ(count, k.added ? 1 : 0) << k.P.y << " " << k.Q.y << " at " << k.y;
    }
}

TEST(ScanEdge, SetupWritesTheRowAboveAndTheSteps)
{
    ScanEdge table[2] = {};
    int count = 0;
    EdgeSetup(V(2.5f, 3.0f, 10.0f, 20.0f, 1.0f), V(6.5f, 7.0f, 2.0f, 28.0f, 3.0f), 3.0f, table, &count);
    ASSERT_EQ(count, 1);
    const ScanEdge& e = table[0];
    EXPECT_EQ(e.x0, 2.5f);
    EXPECT_EQ(e.x1, 6.5f);
    EXPECT_EQ(e.y0, 3.0f);
    EXPECT_EQ(e.y1, 7.0f);
    EXPECT_EQ(e.x, 1.5f);  // row 2
    EXPECT_EQ(e.dx, 1.0f);
    EXPECT_EQ(e.a[0], 12.0f);
    EXPECT_EQ(e.da[0], -2.0f);
    EXPECT_EQ(e.a[1], 18.0f);
    EXPECT_EQ(e.da[1], 2.0f);
    EXPECT_EQ(e.a[2], 0.5f);
    EXPECT_EQ(e.da[2], 0.5f);
    EdgeAdvance(table[0]);
    EXPECT_EQ(e.x, 2.5f);
    EXPECT_EQ(e.a[0], 10.0f);
    EXPECT_EQ(e.a[2], 1.0f);
}

TEST(ScanEdge, ReciprocalIsNotRoundedBeforeTheSlope)
{
    // 7 / 3 rounds to 2.33333325f; through a float reciprocal it would give 2.33333349f.
    ScanEdge table[2] = {};
    int count = 0;
    EdgeSetup(V(0.0f, 0.0f), V(7.0f, 3.0f), 1.0f, table, &count);
    EXPECT_EQ(table[0].dx, (float)(7.0 / 3.0));
    EXPECT_NE(table[0].dx, 7.0f * (float)(1.0 / 3.0));
}

TEST(ScanEdge, SetupFillsEntryZeroThenOneAndAFullTableOverwritesOne)
{
    ScanEdge table[2] = {};
    int count = 0;
    EdgeSetup(V(0, 0), V(1, 4), 0.0f, table, &count);
    EdgeSetup(V(0, 0), V(9, 4), 0.0f, table, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(table[0].x1, 1.0f);
    EXPECT_EQ(table[1].x1, 9.0f);
    EdgeSetup(V(0, 0), V(5, 4), 0.0f, table, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(table[0].x1, 1.0f);
    EXPECT_EQ(table[1].x1, 5.0f);
    EdgeRetire(10.0f, table, &count);  // a count other than 1 or 2 is left alone
    EXPECT_EQ(count, 3);
}

TEST(ScanEdge, RetireDropsFinishedEdgesAndKeepsTheSurvivorFirst)
{
    const float y = 5.0f;
    const ScanEdge done = EdgeFromTo(1.0f, 5.0f), live = EdgeFromTo(1.0f, 8.0f), nan = EdgeFromTo(kNaN, 4.0f);
    struct Case {
        int count;
        ScanEdge e0, e1;
        int countAfter;
        float firstY1After;
    } cases[] = {
        {0, done, done, 0, 5.0f}, {1, done, live, 0, 5.0f},  {1, live, done, 1, 8.0f},
        {2, done, done, 0, 5.0f}, {2, live, done, 1, 8.0f},  {2, done, live, 1, 8.0f},
        {2, live, live, 2, 8.0f}, {1, nan, done, 1, 4.0f},   {-1, done, done, -1, 5.0f},
    };
    for (const Case& k : cases) {
        ScanEdge table[2] = {k.e0, k.e1};
        int count = k.count;
        EdgeRetire(y, table, &count);
        EXPECT_EQ(count, k.countAfter) << k.count;
        EXPECT_EQ(table[0].y1, k.firstY1After) << k.count;
    }
}

// The same step behind a call the compiler may not inline: what the caller reads back must be
// what the call wrote, for every record size. A compiler whose summary of the call forgets the
// survivor's copy into entry 0 leaves the caller reading the finished edge.
TEST(ScanEdge, RetireThroughAnOpaqueCallIsSeenByTheCaller)
{
    using scanedge_outofline::RetiredTable;
    using scanedge_outofline::RetireTwoOutOfLine;
    struct Case {
        const char* what;
        RetiredTable (*retire)(float, float, float, float, float);
    } cases[] = {
        {"two attributes", &RetireTwoOutOfLine<2>},
        {"three attributes", &RetireTwoOutOfLine<3>},
        {"four attributes", &RetireTwoOutOfLine<4>},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const RetiredTable first = k.retire(4.0f, 4.0f, 1.0f, 9.0f, 2.0f);  // entry 0 finished
        EXPECT_EQ(first.count, 1);
        EXPECT_EQ(first.x, 2.0f);
        EXPECT_EQ(first.y1, 9.0f);
        const RetiredTable second = k.retire(4.0f, 9.0f, 1.0f, 4.0f, 2.0f);  // entry 1 finished
        EXPECT_EQ(second.count, 1);
        EXPECT_EQ(second.x, 1.0f);
        EXPECT_EQ(second.y1, 9.0f);
    }
}

// GCC 12's inter-procedural mod/ref analysis drops the store of such a copy from its summary of
// the call; the build turns that analysis off. This fails when a build lacks the guard.
TEST(ScanEdge, BuildKeepsAWholeRecordCopyWithinOneTableVisibleToTheCaller)
{
    EXPECT_EQ(scanedge_outofline::CopySecondOverFirstOutOfLine(1.0f, 2.0f), 2.0f);
}

TEST(ScanEdge, CornerOrderOfOneTriangle)
{
    // Sorted corners V0 (3, 0), V1 (0, 4), V2 (6, 8), scanned in the per-row order.
    const WarpVertex v[3] = {V(3, 0), V(0, 4), V(6, 8)};
    ScanEdge table[2] = {};
    int count = 0, n = 0;
    auto corners = [&](float y) {
        while (n < 3 && v[n].y <= y) {
            EdgeRetire(y, table, &count);
            EdgeSetup(v[n], v[(n + 1) % 3], y, table, &count);
            EdgeSetup(v[n], v[(n + 2) % 3], y, table, &count);
            ++n;
        }
    };
    corners(0.0f);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(table[0].y1, 4.0f);  // V0 to V1 first
    EXPECT_EQ(table[1].y1, 8.0f);
    corners(4.0f);  // V0 to V1 retired, V0 to V2 moved to entry 0, V1 to V2 added
    EXPECT_EQ(count, 2);
    EXPECT_EQ(table[0].y0, 0.0f);
    EXPECT_EQ(table[1].y0, 4.0f);
    corners(8.0f);  // the lowest corner: both edges end, nothing enters
    EXPECT_EQ(count, 0);

    // V0 and V1 on one row: V0 to V2 then V1 to V2.
    const WarpVertex flat[3] = {V(0, 2), V(6, 2), V(3, 7)};
    ScanEdge t2[2] = {};
    int c2 = 0;
    for (int i = 0; i < 3 && flat[i].y <= 2.0f; ++i) {
        EdgeRetire(2.0f, t2, &c2);
        EdgeSetup(flat[i], flat[(i + 1) % 3], 2.0f, t2, &c2);
        EdgeSetup(flat[i], flat[(i + 2) % 3], 2.0f, t2, &c2);
    }
    EXPECT_EQ(c2, 2);
    EXPECT_EQ(t2[0].x0, 0.0f);
    EXPECT_EQ(t2[1].x0, 6.0f);
}

TEST(ScanEdge, OtherAttributeCounts)
{
    // Two attributes: the level of detail is not carried.
    ScanEdgeT<2> uv[2];
    int count = 0;
    EdgeSetup(V(0, 0, 0, 0, 99.0f), V(4, 4, 8, 8, -99.0f), 0.0f, uv, &count);
    EdgeAdvance(uv[0]);
    EXPECT_EQ(uv[0].x, 0.0f);
    EXPECT_EQ(uv[0].da[0], 2.0f);
    EXPECT_EQ(uv[0].da[1], 2.0f);
    static_assert(sizeof(ColorScanEdge) == 14 * sizeof(float), "ColorScanEdge is fourteen floats");
}

TEST(ScanEdge, SetupAtTheRowRoundsOnce)
{
    // an edge a ten-thousandth of a row high starting on the row: from the row above its values
    // run ten thousand steps along its extension
    const WarpVertex P = V(3.0f, 9.0f, 40001.5f), Q = V(4.0001f, 9.0001f, 10000.25f);
    ScanEdge atRow[2], above[2];
    int n = 0, m = 0;
    EdgeSetupAtRow(P, Q, 9.0f, atRow, &n);
    EdgeSetup(P, Q, 9.0f, above, &m);
    ASSERT_EQ(n, 1);
    ASSERT_EQ(m, 1);
    EXPECT_EQ(atRow[0].x, 3.0f);
    EXPECT_EQ(atRow[0].a[0], 40001.5f);
    EXPECT_EQ(atRow[0].dx, above[0].dx);
    EXPECT_EQ(atRow[0].da[0], above[0].da[0]);
    EdgeAdvance(above[0]);
    EXPECT_GT(std::fabs(above[0].a[0] - 40001.5f), 1.0f);  // what the row above's float value loses
    // elsewhere both give the row's values, and the same tests apply
    const WarpVertex R = V(0, 2, 0, 8), S = V(5, 6, 4, 0);
    n = m = 0;
    EdgeSetupAtRow(R, S, 4.0f, atRow, &n);
    EdgeSetup(R, S, 4.0f, above, &m);
    EdgeAdvance(above[0]);
    EXPECT_FLOAT_EQ(atRow[0].x, above[0].x);
    EXPECT_FLOAT_EQ(atRow[0].a[1], above[0].a[1]);
    EdgeSetupAtRow(R, S, 6.0f, atRow, &n);
    EdgeSetupAtRow(V(0, kNaN), S, 3.0f, atRow, &n);
    EXPECT_EQ(n, 1);
}

}  // namespace scanedge_test
