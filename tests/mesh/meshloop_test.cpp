/*
 * Runs the mesh loop with a recording callable in place of a drawing kernel, so the triangles it
 * emits can be compared number by number without rasterizing. A block is built over a small vector
 * field, Record runs the loop over it, and the test checks the corners' target positions, source
 * coordinates and level of detail. The field sampler and the edge setup are then called directly
 * with hand-computed inputs. Most comparisons are exact, so the inputs are chosen to keep the
 * float results predictable.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/mesh/kxmeshedge.h"
#include "imagelib/mesh/kxmeshloop.h"
#include "tests/support/fixtures.h"

namespace meshloop_test
{

namespace {

using kxmesh::MipCorners;
using kxmesh::SourcePixelCorners;

// Every kernel call the loop makes: the three corners and the other arguments.
struct Call {
    // Held by value, so a recorded call does not depend on the storage behind the corner pointer
    // passed to the kernel.
    std::array<WarpVertex, 3> v;
    // These pointers are compared by address only; the record owns none of the images.
    const KXMipMap* mipMap;
    const KXImage* source;
    KXImage* target;
    KXImage* countImage;
    int lastColumn, lastRow;
};

// The template argument selects what a corner carries: whole source pixel coordinates by default,
// or with MipCorners fractions of the source size and a level of detail.
template <class Corners = SourcePixelCorners>
std::vector<Call> Record(const MeshWarpContext& c, float amount)
{
    std::vector<Call> calls;
    MeshWarpMeshLoop<Corners>(
        &c, amount,
        [&](const WarpVertex* v, const KXMipMap* m, const KXImage* s, KXImage* t, KXImage* n, int lc, int lr) {
            calls.push_back({{v[0], v[1], v[2]}, m, s, t, n, lc, lr});
        });
    return calls;
}

// A block over a zero field of the source's size, sizes as given (no images but the field).
struct Mesh {
    // The block keeps the address of this member, so a Mesh has to stay alive and in place while
    // its c is used.
    KXImage field;
    MeshWarpContext c;
    // A zero fw or fh means "as the source", so a field of zero size cannot be requested
    // explicitly.
    Mesh(int sw, int sh, int tw, int th, int fw = 0, int fh = 0, int fieldBottomUp = 0)
        : field(fw ? fw : sw, fh ? fh : sh, 2, kKXPixelFloat, fieldBottomUp)
    {
        FillImage(field, [](int, int, int) { return 0.0f; });
        c.vectorField = &field;
        // Read back from the image rather than from fw and fh, which may be the zero placeholders.
        c.fieldWidth = field.width;
        c.fieldHeight = field.height;
        c.sourceWidth = sw;
        c.sourceHeight = sh;
        c.targetWidth = tw;
        c.targetHeight = th;
    }
};

TEST(MeshWarpContext, DefaultsSamplingToBilinearAndEverythingElseToZero)
{
    // Built without an initializer, so the values checked below are the type's own defaults.
    const MeshWarpContext c;
    EXPECT_EQ(c.source, nullptr);
    EXPECT_EQ(c.target, nullptr);
    EXPECT_EQ(c.mipMap, nullptr);
    EXPECT_EQ(c.lodImage, nullptr);
    EXPECT_EQ(c.vectorField, nullptr);
    EXPECT_EQ(c.countImage, nullptr);
    // The OR of these integers is zero only when each one is, so a single check covers them
    // together.
    EXPECT_EQ(
        c.fieldWidth | c.fieldHeight | c.targetHeight | c.targetWidth | c.sourceWidth | c.sourceHeight | c.accumulate,
        0);
    EXPECT_EQ(c.sampling, 1);
    EXPECT_EQ(c.roundingBias, 0.0f);
}

TEST(MeshWarpMeshLoop, VisitsCellsRowByRowWithTwoTrianglesEach)
{
    Mesh m(3, 2, 3, 2);
    KXImage source(3, 2, 1, kKXPixelU8, 0), target(3, 2, 1, kKXPixelU8, 0), count(3, 2, 1, kKXPixelU8, 0);
    m.c.source = &source;
    m.c.target = &target;
    m.c.countImage = &count;
    const std::vector<Call> calls = Record(m.c, 1.0f);
    ASSERT_EQ(calls.size(), 4u);
    // A 3 x 2 source has two cells in one row. Each gives upper left, upper right, lower left,
    // then lower right, upper right, lower left, so both triangles share the diagonal in slots 1
    // and 2.
    const int expected[4][3][2] = {
        {{0, 0}, {1, 0}, {0, 1}}, {{1, 1}, {1, 0}, {0, 1}}, {{1, 0}, {2, 0}, {1, 1}}, {{2, 1}, {2, 0}, {1, 1}}};
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(calls[k].v[i].srcX, expected[k][i][0]) << "call " << k << " corner " << i;
            EXPECT_EQ(calls[k].v[i].srcY, expected[k][i][1]) << "call " << k << " corner " << i;
            EXPECT_EQ(calls[k].v[i].lod, 0.0f);
        }
        EXPECT_EQ(calls[k].source, &source);
        EXPECT_EQ(calls[k].target, &target);
        EXPECT_EQ(calls[k].countImage, &count);
        EXPECT_EQ(calls[k].mipMap, nullptr);
        EXPECT_EQ(calls[k].lastColumn, 2);
        EXPECT_EQ(calls[k].lastRow, 1);
    }

    // 7 x 5 pixels make 6 x 4 cells and 48 calls. The temporary Mesh lives until the end of the
    // full expression, so its field is still there during Record.
    EXPECT_EQ(Record(Mesh(7, 5, 7, 5).c, 1.0f).size(), 2u * 6u * 4u);
    // One pixel across leaves no neighbour to form a cell with.
    EXPECT_TRUE(Record(Mesh(1, 6, 1, 6).c, 1.0f).empty());
    EXPECT_TRUE(Record(Mesh(6, 1, 6, 1).c, 1.0f).empty());
    // The field size is given here because the default would make the field 0 x 0 as well.
    EXPECT_TRUE(Record(Mesh(0, 0, 4, 4, 2, 2).c, 1.0f).empty());
}

TEST(MeshWarpMeshLoop, StretchesTheGridOntoTheTargetWithSeparateScales)
{
    // Equal sizes, amount 0: every corner on its own pixel.
    {
        Mesh m(6, 4, 6, 4);
        // A nonzero field shows that amount 0 really cancels the displacement.
        FillImage(m.field, [](int x, int y, int c) { return c ? 0.25f * y : 0.5f * x; });
        for (const Call& k : Record(m.c, 0.0f))
            for (const WarpVertex& v : k.v) {
                EXPECT_EQ(v.x, v.srcX);
                EXPECT_EQ(v.y, v.srcY);
            }
    }
    // Rx = 199/99 and Ry = 99/49: the last source pixel lands exactly on the last target pixel.
    struct Case {
        int sw, sh, tw, th;
    } cases[] = {{100, 50, 200, 100}, {101, 51, 202, 102}};
    for (const Case& cs : cases) {
        Mesh m(cs.sw, cs.sh, cs.tw, cs.th);
        const std::vector<Call> calls = Record(m.c, 0.0f);
        // Scales are ratios of last indices, not of sizes: for 101 to 202 columns rx = 201 / 100 =
        // 2.01, so column 100 lands on 201, where a ratio of 2 would stop at 200.
        const float rx = (float)(cs.tw - 1) / (float)(cs.sw - 1), ry = (float)(cs.th - 1) / (float)(cs.sh - 1);
        for (const Call& k : calls)
            for (const WarpVertex& v : k.v) {
                EXPECT_EQ(v.x, v.srcX * rx);
                EXPECT_EQ(v.y, v.srcY * ry);
                if (v.srcX == 0.0f) {
                    EXPECT_EQ(v.x, 0.0f);
                }
                if (v.srcX == (float)(cs.sw - 1)) {
                    EXPECT_EQ(v.x, (float)(cs.tw - 1)) << cs.sw;
                }
                if (v.srcY == (float)(cs.sh - 1)) {
                    EXPECT_EQ(v.y, (float)(cs.th - 1)) << cs.sh;
                }
            }
    }
}

TEST(MeshWarpMeshLoop, FieldOfTheSourceSizeGivesEachCornerItsOwnVectorTimesTheAmount)
{
    Mesh m(9, 7, 9, 7);
    FillNoise(m.field, 17);
    for (const Call& k : Record(m.c, 1.5f))
        for (const WarpVertex& v : k.v) {
            // Source coordinates are whole numbers here, so the casts lose nothing and give the
            // field pixel to look up.
            const int i = (int)v.srcX, j = (int)v.srcY;
            const float vx = GetComponent(m.field, i, j, 0), vy = GetComponent(m.field, i, j, 1);
            EXPECT_EQ(v.x, (float)i + 1.5f * vx);
            EXPECT_EQ(v.y, (float)j + 1.5f * vy);
        }
}

TEST(MeshWarpMeshLoop, SmallerFieldIsInterpolatedAndItsVectorsScaledToSourcePixels)
{
    // A 3 x 3 field over a 5 x 5 source: sx = sy = 0.5, so a field vector (1, 0) moves 2 pixels.
    Mesh m(5, 5, 5, 5, 3, 3);
    // A constant field interpolates to itself, which leaves only the scaling of the vectors to be
    // seen.
    FillImage(m.field, [](int, int, int c) { return c ? 0.0f : 1.0f; });
    const std::vector<Call> calls = Record(m.c, 1.0f);
    ASSERT_EQ(calls.size(), 32u);
    for (const Call& k : calls)
        for (const WarpVertex& v : k.v) {
            EXPECT_EQ(v.x, v.srcX + 2.0f);
            EXPECT_EQ(v.y, v.srcY);
        }
}

TEST(MeshWarpMeshLoop, FieldOnePixelWideOrHighOfAnotherSizeDrawsNothing)
{
    // Over a 4-wide source a 1-wide field gives the scale (1 - 1) / (4 - 1) = 0, and no finite
    // factor turns its vectors into source pixels. Amount 0 is tried too, since the refusal must
    // not depend on the displacement.
    for (const std::array<int, 2>& f : {std::array<int, 2>{1, 4}, {4, 1}, {1, 1}}) {
        Mesh m(4, 4, 4, 4, f[0], f[1]);
        FillImage(m.field, [](int, int, int) { return 1.0f; });
        EXPECT_TRUE(Record(m.c, 1.0f).empty()) << f[0] << " x " << f[1];
        EXPECT_TRUE(Record(m.c, 0.0f).empty()) << f[0] << " x " << f[1];
    }
}

TEST(MeshWarpMeshLoop, MipCornersCarryFractionsAndTheLevelOfDetailOfTheirPixel)
{
    for (int bottomUp = 0; bottomUp < 2; ++bottomUp) {
        Mesh m(2, 2, 5, 5);
        FillImage(m.field, [](int x, int y, int c) { return c ? 0.3f * x : -0.7f * y; });
        // Only this image changes its row order; the expected levels stay the same, so lookups
        // must go by logical row.
        KXImage lod(2, 2, 1, kKXPixelFloat, bottomUp);
        // The four pixels hold 0.5, 1.5, 2.5 and 3.5, all different, so a swapped column or row
        // would show.
        FillImage(lod, [](int x, int y, int) { return 0.5f + (float)x + 2.0f * (float)y; });
        m.c.lodImage = &lod;
        const std::vector<Call> calls = Record<MipCorners>(m.c, 3.0f);
        ASSERT_EQ(calls.size(), 2u);
        const float expected[2][3][3] = {{{0, 0, 0.5f}, {1, 0, 1.5f}, {0, 1, 2.5f}},
                                         {{1, 1, 3.5f}, {1, 0, 1.5f}, {0, 1, 2.5f}}};
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(calls[k].v[i].srcX, expected[k][i][0]);
                EXPECT_EQ(calls[k].v[i].srcY, expected[k][i][1]);
                EXPECT_EQ(calls[k].v[i].lod, expected[k][i][2]) << "bottom-up " << bottomUp;
            }
        // P10 and P01 are the same in both triangles, bit for bit.
        EXPECT_EQ(std::memcmp(&calls[0].v[1], &calls[1].v[1], 2 * sizeof(WarpVertex)), 0);
    }
    // Fractions of the last column and row on a wider grid.
    Mesh m(5, 3, 5, 3);
    KXImage lod(5, 3, 1, kKXPixelFloat, 0);
    FillImage(lod, [](int, int, int) { return 0.0f; });
    m.c.lodImage = &lod;
    for (const Call& k : Record<MipCorners>(m.c, 1.0f))
        for (const WarpVertex& v : k.v) {
            // With a zero field and equal sizes v.x is the pixel column, and adding 0.5 before
            // truncating recovers it. Dividing by width - 1 turns column 3 into 0.75 and column 4
            // into 1; rows divide by 2.
            EXPECT_EQ(v.srcX, (float)(int)(v.x + 0.5f) / 4.0f);
            EXPECT_EQ(v.srcY, (float)(int)(v.y + 0.5f) / 2.0f);
        }
}

// The field sampler on its own.
TEST(MeshWarpSampleVector, CopiesThePixelAtUnitScaleAndInterpolatesOtherwise)
{
    for (int bottomUp = 0; bottomUp < 2; ++bottomUp) {
        KXImage field(3, 3, 2, kKXPixelFloat, bottomUp);
        // The two components weight x and y differently, so exchanged axes or components change
        // the result.
        FillImage(field, [](int x, int y, int c) { return c ? 100.0f * y + x : 10.0f * x + 0.5f * y; });
        float vx, vy;
        // Unit scales: the stored pixel, bit for bit.
        MeshWarpSampleVector(&field, 2.0f, 1.0f, 1.0f, 1.0f, &vx, &vy);
        EXPECT_EQ(vx, 20.5f);
        EXPECT_EQ(vy, 102.0f);
        // sx = 0.5 over a 5-wide source: x = 1 is the mean of columns 0 and 1, x = 4 column 2.
        MeshWarpSampleVector(&field, 1.0f, 0.0f, 0.5f, 0.5f, &vx, &vy);
        EXPECT_EQ(vx, 5.0f);
        EXPECT_EQ(vy, 0.5f);
        MeshWarpSampleVector(&field, 4.0f, 2.0f, 0.5f, 0.5f, &vx, &vy);
        EXPECT_EQ(vx, 20.5f);
        EXPECT_EQ(vy, 102.0f);
        // The last source column and row read the last field pixel.
        MeshWarpSampleVector(&field, 4.0f, 4.0f, 0.5f, 0.5f, &vx, &vy);
        // Position 4 * 0.5 = 2 is the last index in both directions, where a further neighbour
        // would lie outside the field.
        EXPECT_EQ(vx, 21.0f);
        EXPECT_EQ(vy, 202.0f);
        MeshWarpSampleVector(&field, 1.0f, 3.0f, 0.5f, 0.5f, &vx, &vy);
        // The sample is at (0.5, 1.5): 10 * 0.5 + 0.5 * 1.5 = 5.75, and below 100 * 1.5 + 0.5 =
        // 150.5.
        EXPECT_EQ(vx, 5.75f);
        EXPECT_EQ(vy, 150.5f) << "bottom-up " << bottomUp;
    }
    // Unit scales keep every bit, a NaN and a negative zero included.
    KXImage field(2, 1, 2, kKXPixelFloat, 0);
    const uint32_t bits[4] = {0x7FC01234u, 0x80000000u, 0x3F800001u, 0xFF800000u};
    std::memcpy(field.Row(0), bits, sizeof bits);
    float v[2];
    MeshWarpSampleVector(&field, 0.0f, 0.0f, 1.0f, 1.0f, &v[0], &v[1]);
    // Compared as bytes because a NaN is unequal to itself and the two zeros compare equal.
    EXPECT_EQ(std::memcmp(v, bits, sizeof v), 0);
    MeshWarpSampleVector(&field, 1.0f, 0.0f, 1.0f, 1.0f, &v[0], &v[1]);
    EXPECT_EQ(std::memcmp(v, bits + 2, sizeof v), 0);
}

TEST(MeshWarpSampleVector, FieldOfOnePixelAcrossReadsNothingBesideIt)
{
    // Padding of 0xA5 bytes beside the single column would show in any sample that read it.
    for (int bottomUp = 0; bottomUp < 2; ++bottomUp) {
        PaddedImage column(1, 3, 2, kKXPixelFloat, bottomUp, 16);
        FillImage(*column.image, [](int, int y, int c) { return c ? -1.0f : 4.0f * y; });
        float vx, vy;
        // Scaled by 0.25 these give columns 0, 0.75 and 1.75, yet column 0 is the only one, so the
        // result must not vary with x.
        for (float x : {0.0f, 3.0f, 7.0f}) {
            MeshWarpSampleVector(column.image, x, 3.0f, 0.25f, 0.5f, &vx, &vy);
            // Row 3 * 0.5 = 1.5 lies midway between 4 and 8.
            EXPECT_EQ(vx, 6.0f);
            EXPECT_EQ(vy, -1.0f);
        }
        PaddedImage row(3, 1, 2, kKXPixelFloat, bottomUp, 16);
        FillImage(*row.image, [](int x, int, int c) { return c ? 2.0f * x : 1.0f; });
        MeshWarpSampleVector(row.image, 1.0f, 5.0f, 1.5f, 0.5f, &vx, &vy);
        EXPECT_EQ(vx, 1.0f);
        // Column 1 * 1.5 = 1.5 gives 2 * 1.5 = 3, while the scaled row 2.5 has to fall back on the
        // single row.
        EXPECT_EQ(vy, 3.0f);
    }
}

TEST(EdgeSetupUV, EntersDownwardEdgesOnTheirRowsAndLeavesTheLevelOfDetail)
{
    ScanEdge table[2];
    std::memset(table, 0, sizeof table);
    // Marker values: the corners' levels of 99 and -99 would overwrite them if this setup touched
    // the third attribute.
    table[0].a[2] = 7.0f;
    table[0].da[2] = -3.0f;
    int count = 0;
    const WarpVertex P{0, 0, 0, 0, 99.0f}, Q{4, 4, 8, 8, -99.0f};
    EdgeSetupUV(&P, &Q, 0.0f, table, &count);
    ASSERT_EQ(count, 1);
    const ScanEdge& e = table[0];
    EXPECT_EQ(e.x0, 0.0f);
    EXPECT_EQ(e.x1, 4.0f);
    EXPECT_EQ(e.y0, 0.0f);
    EXPECT_EQ(e.y1, 4.0f);
    // The entry starts one step before its row: x is 0 at row 0 and dx is 1, so -1 is stored, and
    // the attributes likewise hold 0 - 2 = -2. Adding one step brings the edge onto the row.
    EXPECT_EQ(e.x, -1.0f);
    EXPECT_EQ(e.a[0], -2.0f);
    EXPECT_EQ(e.a[1], -2.0f);
    EXPECT_EQ(e.dx, 1.0f);
    EXPECT_EQ(e.da[0], 2.0f);
    EXPECT_EQ(e.da[1], 2.0f);
    EXPECT_EQ(e.a[2], 7.0f);
    EXPECT_EQ(e.da[2], -3.0f);

    // Count 1: entry 1 at row 3 (the lower end's row is excluded, the upper's included).
    const WarpVertex R{2, 3, 1, 1, 0}, S{2, 5, 1, 3, 0};
    EdgeSetupUV(&R, &S, 3.0f, table, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(table[1].y0, 3.0f);
    // The source y runs from 1 to 3 over two rows, a step of 1, so row 3 stores 1 - 1 = 0.
    EXPECT_EQ(table[1].a[1], 0.0f);

    // Never entered: a row through the lower end, a horizontal edge, an upward edge, NaN.
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    count = 0;
    const WarpVertex H1{0, 2, 0, 0, 0}, H2{5, 2, 0, 0, 0}, N{0, kNaN, 0, 0, 0};
    // Leaving out the lower end keeps a vertex that joins two downward edges from being entered
    // twice on its row.
    EdgeSetupUV(&R, &S, 5.0f, table, &count);
    EdgeSetupUV(&H1, &H2, 2.0f, table, &count);
    // Row 4 lies between both ends, so only the upward direction can reject this edge.
    EdgeSetupUV(&S, &R, 4.0f, table, &count);
    // Ordered comparisons with NaN are false, so the entry test must require the row to be inside
    // rather than reject rows found outside.
    EdgeSetupUV(&N, &S, 4.0f, table, &count);
    EXPECT_EQ(count, 0);
}

}  // namespace

}  // namespace meshloop_test
