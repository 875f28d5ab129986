/*
 * Runs the forward warp's grid walks with recorders in place of the triangle kernels and checks
 * which triangles come out, in which order and with what corner data. Walk sets up a source, a
 * zero displacement field, the scan box and scratch buffers; its Textured and Vertex methods run
 * one band and return what RecordTri or RecordColorTri stored. The recorders append to globals
 * that are cleared before a run, so runs must not overlap. Points turns corners into integers for
 * comparison with the expected lists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/forward/kxwarpwalk_loop.h"
#include "tests/support/fixtures.h"

namespace warpwalk_test
{

namespace {

using Tri = std::array<WarpVertex, 3>;
using ColorTri = std::array<WarpColorVertex, 3>;
// The recorders are passed as template arguments and carry no state of their own, so they write to
// globals. These keep the triangles of the latest run, even of one that ended in a throw.
std::vector<Tri> gTris;
std::vector<ColorTri> gColorTris;

void RecordTri(const WarpVertex* c, const KXMipMap*, const KXImage*, int, int, ptrdiff_t, KXImage2*, KXImage2*, int,
               int, const WarpBandWrites*)
{
    gTris.push_back({c[0], c[1], c[2]});
}
void RecordColorTri(const WarpColorVertex* c, KXImage2*, KXImage2*, int, int, const WarpBandWrites*)
{
    gColorTris.push_back({c[0], c[1], c[2]});
}

class RecordingProgress : public QNIdleAndProgressClass {
public:
    // The argument is the zero-based index of the report that throws instead of being recorded;
    // the default -1 matches no count, so nothing is thrown.
    explicit RecordingProgress(int throwAtReport = -1) : throwAt(throwAtReport) {}
    void ProgressIdle(float f) override
    {
        if ((int)reports.size() == throwAt) throw kKXErrAborted;
        reports.push_back(f);
    }
    std::vector<float> reports;
    int throwAt;
};

// A source of w x h under a zero field, drawn at its own size, the grid covering box columns
// x0..x1 and rows y0..y1 with grid step s (negative: walked right to left).
struct Walk {
    KXImage source, field;
    WarpParams p;
    WarpScan scan;
    // Scratch buffers in pairs, filled by the walk. The tests also read them back to see what was
    // fetched or displaced.
    std::vector<WarpPosition> positionsA, positionsB;
    std::vector<std::array<float, 4>> coloursA, coloursB;
    std::vector<float> lodsA, lodsB;

    Walk(int w, int h, int type = kKXPixelU8, int bottomUp = 0)
        : source(w, h, 4, type, bottomUp), field(w, h, 2, kKXPixelFloat, 0)
    {
        FillImage(field, [](int, int, int) { return 0.0f; });
        // Channel 0 of pixel (x, y) is x + 16 * y, so a fetched row can be told by its values: row
        // 2 starts at 32.
        FillImage(source, [](int x, int y, int c) { return (float)(c == 3 ? 255 : x + 16 * y + c); });
        p.source = &source;
        p.vectorField = &field;
        p.sourceWidth = p.fieldWidth = p.destWidth = p.outputWidth = w;
        p.sourceHeight = p.fieldHeight = p.destHeight = p.outputHeight = h;
        p.renderEnlarged = true;
        Box(0, w - 1, 0, h - 1);
        // A scratch buffer must hold a whole row or a whole column, so it takes the longer side.
        // The fill of -7 marks entries the walk has not written.
        const size_t n = (size_t)std::max(w, h);
        positionsA.assign(n, WarpPosition{-7.0f, -7.0f});
        positionsB = positionsA;
        coloursA.assign(n, {-7.0f, -7.0f, -7.0f, -7.0f});
        coloursB = coloursA;
        lodsA.assign(n, -7.0f);
        lodsB = lodsA;
    }
    // Both box edges are inclusive. A negative step only swaps the start and end columns: Box(0,
    // 10, 0, 4, -4) walks from column 10 to 0, while rows still go down by 4 and the grid step
    // stays 4.
    void Box(int x0, int x1, int y0, int y1, int step = 1)
    {
        scan.boxLeft = x0, scan.boxRight = x1, scan.boxTop = y0, scan.boxBottom = y1;
        scan.xStart = step > 0 ? x0 : x1;
        scan.xEnd = step > 0 ? x1 : x0;
        scan.xStep = step;
        scan.yStep = std::abs(step);
        p.gridStep = std::abs(step);
    }
    float (*Colours(std::vector<std::array<float, 4>>& c))[4] { return reinterpret_cast<float(*)[4]>(c.data()); }
    // Cells start at rows from first up to but not including end, though their lower corners may
    // lie on end. The band points into this Walk's own vectors, so it must not outlive the Walk.
    WarpBand Band(int first, int end, QNIdleAndProgressClass* progress)
    {
        WarpBand b;
        b.first = first;
        b.end = end;
        b.scan = scan;
        b.progress = progress;
        b.positionsA = positionsA.data();
        b.positionsB = positionsB.data();
        b.coloursA = Colours(coloursA);
        b.coloursB = Colours(coloursB);
        b.lodsA = lodsA.data();
        b.lodsB = lodsB.data();
        return b;
    }

    template <bool kMip>
    std::vector<Tri> Textured(int first, int end, QNIdleAndProgressClass* progress = nullptr)
    {
        gTris.clear();
        const WarpBand band = Band(first, end, progress);
        kxforward::WarpGridTextured<&RecordTri, kMip>(&p, &band);
        return gTris;
    }
    // S is the component type the source is read as, so it has to fit the type given to the
    // constructor: uint8_t for the default, uint16_t for kKXPixelU16.
    template <class S>
    std::vector<ColorTri> Vertex(int first, int end, QNIdleAndProgressClass* progress = nullptr)
    {
        gColorTris.clear();
        const WarpBand band = Band(first, end, progress);
        kxforward::WarpGridVertex<S, &RecordColorTri>(&p, &band);
        return gColorTris;
    }
};

// The source grid point a corner of a textured walk stands for.
std::array<int, 2> PointOf(const WarpVertex& v) { return {(int)std::lround(v.srcX), (int)std::lround(v.srcY)}; }
// A colour corner has no source coordinates, so its target position is used. That gives the grid
// point because the field is zero and the target has the source's size; rounding absorbs small
// offsets.
std::array<int, 2> PointOf(const WarpColorVertex& v) { return {(int)std::lround(v.x), (int)std::lround(v.y)}; }

// Flattens a triangle to x, y pairs in corner order, so the expected lists pin the order of
// corners as well as their places.
template <class T>
std::vector<std::array<int, 6>> Points(const std::vector<T>& tris)
{
    std::vector<std::array<int, 6>> out;
    for (const T& t : tris) {
        std::array<int, 6> a;
        for (int k = 0; k < 3; ++k) {
            const std::array<int, 2> q = PointOf(t[k]);
            a[2 * k] = q[0];
            a[2 * k + 1] = q[1];
        }
        out.push_back(a);
    }
    return out;
}

using P6 = std::array<int, 6>;

}  // namespace

// The grid columns are 0, 4, 8 and 9 and the rows 0, 4 and 6, as the last step is cut at the box
// edge: 3 x 2 cells of two triangles. A cell gives its top-left half first and then its
// bottom-right half, split from top right to bottom left.
TEST(WarpWalk, TexturedCellsOfAStepFourGrid)
{
    Walk w(10, 7);
    w.Box(0, 9, 0, 6, 4);
    w.p.lodBias = 0.25f;
    RecordingProgress progress;
    const std::vector<Tri> nearest = w.Textured<false>(0, 6, &progress);
    const std::vector<P6> expect = {
        {0, 0, 4, 0, 0, 4}, {4, 4, 4, 0, 0, 4}, {4, 0, 8, 0, 4, 4}, {8, 4, 8, 0, 4, 4},
        {8, 0, 9, 0, 8, 4}, {9, 4, 9, 0, 8, 4}, {0, 4, 4, 4, 0, 6}, {4, 6, 4, 4, 0, 6},
        {4, 4, 8, 4, 4, 6}, {8, 6, 8, 4, 4, 6}, {8, 4, 9, 4, 8, 6}, {9, 6, 9, 4, 8, 6},
    };
    EXPECT_EQ(Points(nearest), expect);
    // Cells start at rows 0 and 4, and just row 0 is a multiple of ten.
    EXPECT_EQ(progress.reports, std::vector<float>{0.0f});
    // corner (8, 4): source pixels and 0 off the mip-map path, normalised with its level of
    // detail on it; the target position is the displaced point
    const WarpVertex& n = nearest[3][0];
    EXPECT_EQ(n.srcX, 8.0f);
    EXPECT_EQ(n.srcY, 4.0f);
    EXPECT_EQ(n.lod, 0.0f);
    // The field is zero, so the extra 0.0001 is added by the walk itself.
    EXPECT_FLOAT_EQ(n.x, 8.0001f);
    EXPECT_FLOAT_EQ(n.y, 4.0001f);
    const std::vector<Tri> mip = w.Textured<true>(0, 6);
    ASSERT_EQ(mip.size(), 12u);
    const WarpVertex& m = mip[3][0];
    // Normalised by size - 1, so the last column, 9, would map to 1.
    EXPECT_EQ(m.srcX, 8.0f / 9.0f);
    EXPECT_EQ(m.srcY, 4.0f / 6.0f);
    EXPECT_EQ(m.lod, 0.25f);  // an undisplaced grid: the bias
    EXPECT_EQ(m.x, n.x);
}

// Eleven columns at step 4 leave a cell 2 wide at the end of the walk: columns 8 to 10 going
// right, 2 to 0 going left. Going left also mirrors the cells, so the first diagonal runs from (6,
// 0) to (10, 4), top left to bottom right.
TEST(WarpWalk, LastCellsAreNarrowerAndADescendingWalkTurnsTheDiagonal)
{
    Walk w(11, 5);
    w.Box(0, 10, 0, 4, 4);
    std::vector<Tri> tris = w.Textured<false>(0, 4);
    ASSERT_EQ(tris.size(), 6u);
    EXPECT_EQ(Points(tris)[0], (P6{0, 0, 4, 0, 0, 4}));
    EXPECT_EQ(Points(tris)[2], (P6{4, 0, 8, 0, 4, 4}));
    EXPECT_EQ(Points(tris)[4], (P6{8, 0, 10, 0, 8, 4}));
    w.Box(0, 10, 0, 4, -4);
    tris = w.Textured<false>(0, 4);
    const std::vector<P6> descending = {
        {10, 0, 6, 0, 10, 4}, {6, 4, 6, 0, 10, 4}, {6, 0, 2, 0, 6, 4},
        {2, 4, 2, 0, 6, 4},   {2, 0, 0, 0, 2, 4},  {0, 4, 0, 0, 2, 4},
    };
    EXPECT_EQ(Points(tris), descending);
    // the vertex-colour walk does not clamp: with unit steps it ends on the box edge all the same
    w.Box(2, 5, 1, 3, -1);
    // Columns 5 down to 2 and rows 1 to 3 make 3 x 2 cells, hence 12 triangles.
    const std::vector<ColorTri> vertex = w.Vertex<uint8_t>(1, 3);
    ASSERT_EQ(vertex.size(), 12u);
    EXPECT_EQ(Points(vertex)[0], (P6{5, 1, 4, 1, 5, 2}));
    EXPECT_EQ(Points(vertex).back(), (P6{2, 3, 2, 2, 3, 3}));
}

TEST(WarpWalk, RowsAndColumnsDrawTheSameCells)
{
    for (int step : {4, -3, 1}) {
        Walk w(13, 9);
        w.Box(1, 12, 0, 8, step);
        w.p.traversal = 1;
        std::vector<P6> rows = Points(w.Textured<true>(0, 8));
        w.p.traversal = 0;
        std::vector<P6> columns = Points(w.Textured<true>(0, 8));
        EXPECT_NE(rows, columns);  // another order...
        std::sort(rows.begin(), rows.end());
        std::sort(columns.begin(), columns.end());
        EXPECT_EQ(rows, columns) << step;  // ...of the same triangles
    }
    Walk w(12, 12);
    w.Box(0, 11, 0, 11);
    // Traversal 0 walks column by column, 1 row by row.
    w.p.traversal = 0;
    std::vector<P6> columns = Points(w.Vertex<uint8_t>(0, 11));
    w.p.traversal = 1;
    std::vector<P6> rows = Points(w.Vertex<uint8_t>(0, 11));
    // Sorting removes the order of the triangles but not that of the corners within one, so both
    // walks must also list a triangle's corners alike.
    std::sort(rows.begin(), rows.end());
    std::sort(columns.begin(), columns.end());
    EXPECT_EQ(rows, columns);
}

// A report is due when the row coordinate itself, not the number of steps taken, is a multiple of
// ten, and its value is the share of the band already passed. From 3 to 25 that happens at rows 10
// and 20, giving (10 - 3) / 22 and (20 - 3) / 22.
TEST(WarpWalk, ProgressAtCoordinatesThatAreMultiplesOfTen)
{
    Walk w(8, 101);
    RecordingProgress a;
    w.Box(0, 7, 0, 100, 1);
    w.Textured<false>(3, 25, &a);
    EXPECT_EQ(a.reports, (std::vector<float>{7.0f / 22.0f, 17.0f / 22.0f}));
    RecordingProgress b;
    w.Box(0, 7, 0, 100, 2);
    w.Textured<false>(0, 100, &b);
    ASSERT_EQ(b.reports.size(), 10u);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(b.reports[k], (float)(10 * k) / 100.0f);
    // an odd start with an even step never reports
    RecordingProgress c;
    w.Textured<false>(1, 99, &c);
    EXPECT_TRUE(c.reports.empty());
    // a parent that throws ends the band with the same value; the cells before stay drawn
    RecordingProgress thrower(0);
    w.Box(0, 7, 0, 100, 1);
    try {
        w.Textured<false>(3, 25, &thrower);
        ADD_FAILURE() << "no abort";
    } catch (KXErr e) {
        EXPECT_EQ(e, kKXErrAborted);
    }
    // The throw leaves Textured without a return value, so the global is read directly. The report
    // for row 10 comes before its cells are drawn, which leaves seven rows of seven cells with two
    // triangles each.
    EXPECT_EQ(gTris.size(), 7u * 7u * 2u);  // rows 3 to 9
}

TEST(WarpWalk, EmptyBands)
{
    Walk w(24, 6);
    w.Box(0, 23, 0, 5, 1);
    RecordingProgress rows;
    EXPECT_TRUE(w.Vertex<uint8_t>(2, 2, &rows).empty());
    EXPECT_TRUE(rows.reports.empty());
    // The first row is fetched before the walk finds the band empty; channel 0 there is x + 16 *
    // 2.
    for (int x = 0; x <= 23; ++x) EXPECT_EQ(w.coloursA[x][0], (float)(x + 32)) << x;  // row 2 fetched
    w.p.traversal = 0;
    RecordingProgress columns;
    EXPECT_TRUE(w.Textured<false>(2, 2, &columns).empty());
    // The column walk measures progress across the box's columns, not the band's rows, so it
    // reports at columns 0, 10 and 20 of 23 although it draws nothing.
    EXPECT_EQ(columns.reports, (std::vector<float>{0.0f, 10.0f / 23.0f, 20.0f / 23.0f}));
    // every column is displaced over the whole box height, whatever the band
    for (int y = 0; y <= 5; ++y) {
        EXPECT_NE(w.positionsA[y].x, -7.0f);
        EXPECT_NE(w.positionsB[y].x, -7.0f);
    }
}

// An all-zero mask empties the vertex walk by rows, while the vertex walk by columns and the
// textured walk still draw all 5 x 4 cells.
TEST(WarpWalk, MaskOnTheVertexRowWalkOnly)
{
    Walk w(6, 5);
    w.Box(0, 5, 0, 4);
    KXImage mask(6, 5, 1, kKXPixelU8, 1);
    FillImage(mask, [](int, int, int) { return 0.0f; });
    w.p.mask = &mask;
    EXPECT_TRUE(w.Vertex<uint8_t>(0, 4).empty());
    w.p.traversal = 0;
    EXPECT_EQ(w.Vertex<uint8_t>(0, 4).size(), 5u * 4u * 2u);
    w.p.traversal = 1;
    EXPECT_EQ(w.Textured<false>(0, 4).size(), 5u * 4u * 2u);
    // A triangle passes only when the mask is non-zero at all three corners. These points are the
    // corners of one triangle, and the neighbours sharing one or two of them stay out.
    for (const auto& pt : {std::array<int, 2>{2, 1}, {3, 1}, {2, 2}}) SetComponentValue(mask, pt[0], pt[1], 0, 9);
    const std::vector<ColorTri> one = w.Vertex<uint8_t>(0, 4);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(Points(one)[0], (P6{2, 1, 3, 1, 2, 2}));
}

// Pixel (2, 1) differs from the 5s around it, so reading a bottom-up source in the wrong row order
// would miss it. The value 65535 must arrive as it is, not as 1.
TEST(WarpWalk, VertexCornersCarryTheSourceColoursUnscaled)
{
    for (int bottomUp : {0, 1}) {
        Walk w(4, 3, kKXPixelU16, bottomUp);
        const float pixel[4] = {0, 1000, 65535, 65535};
        FillImage(w.source, [&](int x, int y, int c) { return x == 2 && y == 1 ? pixel[c] : 5.0f; });
        const std::vector<ColorTri> tris = w.Vertex<uint16_t>(0, 2);
        int found = 0;
        for (const ColorTri& t : tris)
            for (const WarpColorVertex& v : t) {
                if (PointOf(v) != std::array<int, 2>{2, 1}) continue;
                ++found;
                for (int c = 0; c < 4; ++c) EXPECT_EQ(v.color[c], pixel[c]) << bottomUp;
            }
        // Of the four cells around the point, the upper-left and lower-right ones add one triangle
        // each, and the other two, whose diagonals end on it, add two each.
        EXPECT_EQ(found, 6) << bottomUp;  // an inner grid point is a corner of six triangles
    }
    EXPECT_EQ(&WarpGridVertexN_U16toU8_Avg, &WarpGridVertexB_U16toU8_Avg);
    EXPECT_EQ(&WarpGridVertexN_F32toF32_Last, &WarpGridVertexB_F32toF32_Last);
    // Here the source type separates the functions even for Avg, since the walk is what reads the
    // source colours.
    EXPECT_NE(&WarpGridVertexN_U16toU8_Avg, &WarpGridVertexN_U8toU8_Avg);
}

}  // namespace warpwalk_test
