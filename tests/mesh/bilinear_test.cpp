/*
 * Checks the bilinear triangle kernels that write without counters, from coverage through
 * conversion to routing. Draw and the position tests call single kernels on hand-made triangles to
 * see which pixels are touched and where they sample. RunWrite then narrows the target to one
 * pixel to pin down rounding, wrapping and four-channel compositing for pairs of source and target
 * types. The dispatch tests run whole warps through a context that names the source and target.
 * Compositing reads the pixel already there, so targets need known contents before a draw.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/mesh/kxmeshdispatch.h"
#include "imagelib/mesh/kxmeshtri.h"
#include "tests/mesh/meshtest.h"
#include "tests/support/fixtures.h"

namespace bilinear_test
{

namespace {

using meshtest::Raw;
using meshtest::SameNumber;
using meshtest::SetRaw;
using meshtest::TypeName;
using meshtest::Warp;

// NaN compares unequal to itself, so cases that expect it go through SameNumber instead of ==.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Corners whose source position equals their target position.
WarpVertex At(float x, float y) { return {x, y, x, y, 0.0f}; }

// ---------------------------------------------------------------------------------------------
// The frame, through the float one-channel kernel: the source holds 100 y + x at (x, y), the
// target starts at -1, and an identity triangle samples every drawn pixel at its own position.

struct RowRun {
    // Both ends are inclusive: {3, 3, 6} stands for columns 3, 4, 5 and 6 of row 3.
    int row, first, last;
};

// Returns the touched pixels keyed by {x, y} with the value each received. The source holds no
// negative value, so -1 marks a pixel the kernel left alone. The kernel takes the last column and
// last row, not the width and height, and needs no counter image.
std::map<std::pair<int, int>, float> Draw(const WarpVertex* v, int w, int h, int bottomUp)
{
    KXImage source(w, h, 1, kKXPixelFloat, bottomUp), target(w, h, 1, kKXPixelFloat, bottomUp);
    FillImage(source, [](int x, int y, int) { return 100.0f * y + x; });
    FillImage(target, [](int, int, int) { return -1.0f; });
    MeshWarpTriBilinearNoAccum_F32toF32_1ch(v, nullptr, &source, &target, nullptr, w - 1, h - 1);
    std::map<std::pair<int, int>, float> drawn;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (GetComponent(target, x, y, 0) != -1.0f) drawn[{x, y}] = GetComponent(target, x, y, 0);
    return drawn;
}

// A row is drawn from the top corner down to, but not including, the bottom one, and a span takes
// every whole column between its edges, both ends included. For the flat top on 2 with its apex on
// 5, row 3 spans 2.83 to 6.17 and draws 3 to 6, row 4 spans 3.67 to 5.33 and draws 4 to 5, and row
// 5 is left out. Spans are clipped to the target's columns.
TEST(MeshWarpTriBilinear, FrameDrawsHalfOpenRowsClosedColumnsAndTheClosingRow)
{
    // The target's last row, 9, is the exception to the half-open rule: a flat bottom resting on
    // it is drawn, since no triangle below would do so. If all three corners lie on that row, the
    // run goes from the second corner given to the third, so argument order matters: 1, 3, 6 draws
    // columns 3 to 6, and 6, 1, 3 draws 1 to 3. A closing row only 5e-06 wide is skipped, although
    // an ordinary row that thin is drawn.
    struct Case {
        const char* name;
        WarpVertex v[3];
        std::vector<RowRun> expected;
    } cases[] = {
        {"all left", {At(-1, 1), At(-0.5f, 5), At(-3, 8)}, {}},
        {"all beyond the last row", {At(1, 9.5f), At(5, 10), At(8, 12)}, {}},
        {"two corners left, one on column 0", {At(0, 2), At(-3, 0), At(-3, 6)}, {{2, 0, 0}}},
        {"flat top on 2, apex on 5", {At(2, 2), At(7, 2), At(4.5f, 5)}, {{2, 2, 7}, {3, 3, 6}, {4, 4, 5}}},
        {"flat bottom on 5", {At(4, 1.5f), At(2, 5), At(7, 5)}, {{2, 4, 4}, {3, 4, 5}, {4, 3, 6}}},
        {"flat bottom on the last row",
         {At(4, 5.5f), At(2, 9), At(7, 9)},
         {{6, 4, 4}, {7, 4, 5}, {8, 3, 6}, {9, 2, 7}}},
        {"apex on 5.2", {At(-1, 2), At(9, 2), At(4, 5.2f)}, {{2, 0, 9}, {3, 1, 7}, {4, 3, 5}, {5, 4, 4}}},
        {"between rows 2.1 and 2.9", {At(1, 2.1f), At(8, 2.5f), At(4, 2.9f)}, {}},
        {"span 3.2 to 3.8", {At(3.2f, 5), At(3.8f, 5), At(3.5f, 8)}, {}},
        {"span 5e-06 wide around 3",
         {At(2.9999975f, 5), At(3.0000025f, 5), At(3, 50)},
         {{5, 3, 3}, {6, 3, 3}, {7, 3, 3}, {8, 3, 3}, {9, 3, 3}}},
        {"closing row 5e-06 wide", {At(3, 7), At(2.9999975f, 9), At(3.0000025f, 9)}, {{8, 3, 3}}},
        {"closing row 3.2 to 3.8", {At(3, 7), At(3.2f, 9), At(3.8f, 9)}, {}},
        {"closing row beyond the last column", {At(8, 7), At(9.5f, 9), At(12, 9)}, {{8, 9, 9}}},
        {"all on the last row, second to third", {At(1, 9), At(3, 9), At(6, 9)}, {{9, 3, 6}}},
        {"all on the last row, other order", {At(6, 9), At(1, 9), At(3, 9)}, {{9, 1, 3}}},
    };
    for (int bottomUp = 0; bottomUp < 2; ++bottomUp)
        for (const auto& fc : cases) {
            const auto drawn = Draw(fc.v, 10, 10, bottomUp);
            std::map<std::pair<int, int>, float> expected;
            for (const RowRun& r : fc.expected)
                for (int x = r.first; x <= r.last; ++x) expected[{x, r.row}] = 0.0f;
            // Equal sizes plus the membership check below make the two sets of pixels equal; the 0
            // values in the expected map are never compared.
            EXPECT_EQ(drawn.size(), expected.size()) << fc.name << ", bottom-up " << bottomUp;
            for (const auto& d : drawn) {
                EXPECT_EQ(expected.count(d.first), 1u)
                    << fc.name << ": (" << d.first.first << ", " << d.first.second << ") drawn";
                // The source grows by 100 per row, so this tolerance allows an error of about 2e-5
                // of a row in the sampled position.
                EXPECT_NEAR(d.second, 100.0f * d.first.second + d.first.first, 2e-3) << fc.name;
            }
        }
}

TEST(MeshWarpTriBilinear, SpanPositionsStartAtTheFirstColumn)
{
    // Source columns hold 10 x; a flat-top triangle on row 0 of a one-row target whose edges
    // carry the source positions of its upper corners there.
    KXImage source(9, 2, 1, kKXPixelFloat, 0);
    FillImage(source, [](int x, int, int) { return 10.0f * x; });
    KXImage target(6, 1, 1, kKXPixelFloat, 0);
    auto run = [&](float xl, float sl, float xr, float sr) {
        FillImage(target, [](int, int, int) { return -1.0f; });
        // The upper corners sit exactly on row 0, so the span there has the ends xl and xr with
        // source columns sl and sr. The third corner only gives the triangle height.
        const WarpVertex v[3] = {{xl, 0, sl, 0, 0}, {xr, 0, sr, 0, 0}, {(xl + xr) / 2, 8, (sl + sr) / 2, 1, 0}};
        MeshWarpTriBilinearNoAccum_F32toF32_1ch(v, nullptr, &source, &target, nullptr, 5, 0);
    };
    // The sample must be taken at the pixel's own column, not at the edge: (3 - 2.9) / (3.1 - 2.9)
    // is half of 6, source column 3, value 30. Starting from the left edge's position would give
    // 0.
    run(2.9f, 0.0f, 3.1f, 6.0f);  // pixel 3, halfway between the edges
    EXPECT_NEAR(GetComponent(target, 3, 0, 0), 30.0f, 1e-4);
    EXPECT_EQ(GetComponent(target, 2, 0, 0), -1.0f);
    EXPECT_EQ(GetComponent(target, 4, 0, 0), -1.0f);
    // Clipping at column 0 must also advance the source position: pixel 0 is 2.5 / 4 = 0.625 along
    // the span, source column 2.5, value 25, and the next pixel lies one source column further, at
    // 35.
    run(-2.5f, 0.0f, 1.5f, 4.0f);  // pixels 0 and 1; pixel 0 at 0.625 of the way
    EXPECT_EQ(GetComponent(target, 0, 0, 0), 25.0f);
    EXPECT_EQ(GetComponent(target, 1, 0, 0), 35.0f);
    EXPECT_EQ(GetComponent(target, 2, 0, 0), -1.0f);
}

// All six orders of the corners have to give identical bytes, so rounding may not depend on which
// corner comes first. One triangle has a flat top, the other has three different heights. A float
// target keeps small differences that rounding to integers would hide.
TEST(MeshWarpTriBilinear, CornerOrderDoesNotChangeTheResult)
{
    KXImage source(7, 6, 3, kKXPixelU16, 1);
    FillNoise(source, 3);
    const WarpVertex base[3] = {{0.5f, 1.0f, 0.0f, 0.0f, 0}, {8.25f, 1.0f, 6.0f, 1.0f, 0},
                                {3.7f, 7.6f, 2.5f, 5.0f, 0}};
    const WarpVertex sloped[3] = {{0.5f, 0.2f, 0.0f, 0.0f, 0}, {8.25f, 3.1f, 6.0f, 1.0f, 0},
                                  {3.7f, 7.6f, 2.5f, 5.0f, 0}};
    for (const WarpVertex* tri : {base, sloped}) {
        std::vector<uint8_t> first;
        // Has to start sorted, because next_permutation stops after the last order in sequence and
        // would skip the earlier ones.
        int order[3] = {0, 1, 2};
        do {
            const WarpVertex v[3] = {tri[order[0]], tri[order[1]], tri[order[2]]};
            KXImage target(9, 8, 3, kKXPixelFloat, 0);
            meshtest::Zero(target);
            MeshWarpTriBilinearNoAccum_U16toF32_3ch(v, nullptr, &source, &target, nullptr, 8, 7);
            if (first.empty())
                first = ImageBytes(target);
            else
                EXPECT_EQ(ImageBytes(target), first) << order[0] << order[1] << order[2];
        } while (std::next_permutation(order, order + 3));
        EXPECT_FALSE(first.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// The writes, through the kernel of each pair on a one-pixel triangle of a 1 x 1 target that
// samples a 2 x 1 source at (fx, 0).

struct WriteCase {
    const char* name;
    int sourceType, targetType, channels;
    double left[4];
    double right[4];  // ignored at fx 0
    // Weight of the right pixel: alpha 65534 and 65535 at 0.6 give 65534.6.
    float fx;
    double before[4];
    double after[4];
};

void RunWrite(const WriteCase& w)
{
    KXImage source(2, 1, w.channels, w.sourceType, 0);
    // The padding around the single pixel reveals a store wider than the pixel, for example four
    // channels written where there are three.
    PaddedImage target(1, 1, w.channels, w.targetType, 0, 8);
    for (int c = 0; c < w.channels; ++c) {
        SetRaw(source, 0, 0, c, w.left[c]);
        SetRaw(source, 1, 0, c, w.fx == 0.0f ? w.left[c] : w.right[c]);
        SetRaw(*target.image, 0, 0, c, w.before[c]);
    }
    // Equal source positions at all corners make the sample independent of where the pixel lies in
    // the triangle.
    const WarpVertex v[3] = {{-0.5f, -0.5f, w.fx, 0, 0}, {0.5f, -0.5f, w.fx, 0, 0}, {-0.5f, 0.5f, w.fx, 0, 0}};
    const MeshWarpTriKernel kernel =
        MeshWarpFindKernel(kMeshWarpBilinear, kMeshWarpNoAccum, w.sourceType, w.targetType, w.channels);
    ASSERT_NE(kernel, nullptr) << w.name;
    kernel(v, nullptr, &source, target.image, nullptr, 0, 0);
    for (int c = 0; c < w.channels; ++c) {
        const double after = w.targetType == kKXPixelFloat ? (double)(float)w.after[c] : w.after[c];
        EXPECT_TRUE(SameNumber(Raw(*target.image, 0, 0, c), after))
            << w.name << ": channel " << c << " holds " << Raw(*target.image, 0, 0, c) << ", not " << after;
    }
    EXPECT_TRUE(target.PaddingIntact()) << w.name;
}

TEST(MeshWarpTriBilinear, WritesConvertTheSampleAndCompositeOverWithTheSourcesFullValue)
{
    const int F = kKXPixelFloat, U16 = kKXPixelU16, U8 = kKXPixelU8;
    // Integer targets decide on the converted alpha: 65534.6 becomes 65535 and copies, 0.4 becomes
    // 0 and leaves the pixel. Results wrap instead of clamping: float alpha 2 gives 3 + 10 * (1 -
    // 2) = -7, which a half brings to -6.5, truncated to -6 and stored as 65530 or 250. The input
    // 0.49999997 must become 0, although adding 0.5 in float precision would round up to 1. For 8
    // bits, 32767 leaves 255 but 32767.5 and 65535 leave 0.
    const WriteCase cases[] = {
        // Four channels: the converted sample over the pixel.
        {"16-bit over", U16, U16, 4, {1000, 2000, 3000, 32768}, {}, 0, {10000, 20000, 30000, 40000},
         {6000, 12000, 18000, 52768}},
        {"8-bit over", U8, U8, 4, {60, 30, 0, 128}, {}, 0, {100, 50, 0, 128}, {110, 55, 0, 192}},
        {"16-bit into 8 bits blends by 200 / 65535", U16, U8, 4, {10, 20, 30, 200}, {}, 0, {0, 0, 0, 0},
         {10, 20, 30, 200}},
        {"16-bit opaque into 8 bits never copies", U16, U8, 4, {10, 20, 30, 65535}, {}, 0, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"alpha 65534.6 copies", U16, U16, 4, {1, 2, 3, 65534}, {1, 2, 3, 65535}, 0.6f, {9, 9, 9, 9},
         {1, 2, 3, 65535}},
        {"alpha 0.4 leaves the pixel", U16, U16, 4, {7, 7, 7, 0}, {7, 7, 7, 1}, 0.4f, {9, 9, 9, 9}, {9, 9, 9, 9}},
        {"8-bit over a 16-bit target takes F 255", U8, U16, 4, {50, 50, 50, 100}, {}, 0, {100, 100, 100, 200},
         {111, 111, 111, 222}},
        {"8-bit into float blends on floats", U8, F, 4, {100, 50, 0, 127}, {100, 50, 0, 128}, 0.5f,
         {10, 20, 0, 255}, {105, 60, 0, 255}},
        {"float alpha 0.3 leaves an integer pixel", F, U16, 4, {0.2, 0.6, 0.9, 0.3}, {}, 0, {9, 9, 9, 9},
         {9, 9, 9, 9}},
        {"float alpha 0.7 copies into 8 bits", F, U8, 4, {0.2, 0.6, 0.9, 0.7}, {}, 0, {9, 9, 9, 9}, {0, 1, 1, 1}},
        {"float alpha 2 onto nothing", F, U16, 4, {3, 3, 3, 2}, {}, 0, {0, 0, 0, 0}, {3, 3, 3, 2}},
        {"float alpha 2 wraps in 16 bits", F, U16, 4, {3, 3, 3, 2}, {}, 0, {10, 10, 10, 1}, {65530, 65530, 65530, 1}},
        {"float alpha 2 wraps in 8 bits", F, U8, 4, {3, 3, 3, 2}, {}, 0, {10, 10, 10, 1}, {250, 250, 250, 1}},
        {"NaN alpha leaves an integer pixel", F, U8, 4, {0.2, 0.2, 0.2, kNaN}, {}, 0, {9, 9, 9, 9}, {9, 9, 9, 9}},
        {"float half over half", F, F, 4, {0.25, 0.25, 0.25, 0.5}, {}, 0, {0.5, 0.5, 0.5, 0.5},
         {0.5, 0.5, 0.5, 0.75}},
        {"float NaN alpha composites", F, F, 4, {0.5, 0.5, 0.5, kNaN}, {}, 0, {0.1, 0.2, 0.3, 0.4},
         {kNaN, kNaN, kNaN, kNaN}},
        {"-0.0 is written as +0.0", F, F, 4, {-0.0, -0.0, -0.0, 1}, {}, 0, {5, 5, 5, 5}, {0, 0, 0, 1}},
        // One to three channels: the converted sample replaces the pixel.
        {"float into 16 bits", F, U16, 3, {0.49999997, 65535.5, 2.5}, {}, 0, {7, 7, 7}, {0, 0, 3}},
        {"float into 8 bits", F, U8, 3, {32767.0, 32767.5, kNaN}, {}, 0, {7, 7, 7}, {255, 0, 0}},
        {"float halves in 8 bits", F, U8, 2, {2.4999, 254.5}, {}, 0, {7, 7}, {2, 255}},
        {"float values in 0..1", F, U8, 3, {0.3, 0.5, 1.0}, {}, 0, {7, 7, 7}, {0, 1, 1}},
        {"16-bit into 8 bits", U16, U8, 3, {300, 255, 65535}, {}, 0, {7, 7, 7}, {44, 255, 0}},
        {"16-bit half rounds up", U16, U16, 1, {2}, {3}, 0.5f, {7}, {3}},
        {"8-bit into float is not scaled", U8, F, 3, {255, 12, 0}, {}, 0, {7, 7, 7}, {255, 12, 0}},
        {"8-bit quarter into float", U8, F, 1, {12}, {13}, 0.75f, {7}, {12.75}},
        {"8-bit into 16 bits is not scaled", U8, U16, 2, {255, 7}, {}, 0, {1, 1}, {255, 7}},
        {"float into float", F, F, 1, {12.75}, {}, 0, {7}, {12.75}},
    };
    for (const WriteCase& w : cases) RunWrite(w);
}

// ---------------------------------------------------------------------------------------------
// Dispatch.

const meshtest::NamedKernel kBilinearNoAccum[] = {KX_MESH_WARP_BILINEAR_NOACCUM(MESHTEST_NAMED)};

// The identity warp's value, except that a 16-bit opaque alpha converts to 0 in an 8-bit target
// and so leaves the (zero) pixel as it was.
double IdentityExpected(int s, int d, int n, int x, int y, int c)
{
    if (n == 4 && s == kKXPixelU16 && d == kKXPixelU8) return 0.0;
    return meshtest::IdentityExpected(s, d, n, x, y, c);
}

// One kernel of the family on the identity: what it draws, where its key routes it.
void DrawsTheIdentity(int s, int d, int n, std::size_t, const std::string& name)
{
    for (int bottomUp = 0; bottomUp < 2; ++bottomUp) {
        Warp w(5, 4, n, s, d, 0, 0, false, bottomUp);
        meshtest::FillIdentity(*w.source);
        MeshWarpDispatchBilinearNoAccum(&w.c, 0.0f);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < n; ++c)
                    ASSERT_EQ(Raw(*w.target, x, y, c), IdentityExpected(s, d, n, x, y, c))
                        << name << " at " << x << ", " << y << ", " << c;
    }
}

TEST(MeshWarpDispatchBilinearNoAccum, NamedEntriesChooseByWhatTheirNamesLeaveOpen)
{
    meshtest::ForEachNamedEntry(
        {{MeshWarpDispatchBilinearNoAccum, -1, -1},
         {MeshWarpDispatchBilinearNoAccum_U16, kKXPixelU16, -1},
         {MeshWarpDispatchBilinearNoAccum_U16toU8, kKXPixelU16, kKXPixelU8},
         {MeshWarpDispatchBilinearNoAccum_U8toU16, kKXPixelU8, kKXPixelU16},
         {MeshWarpDispatchBilinearNoAccum_F32, kKXPixelFloat, -1},
         {MeshWarpDispatchBilinearNoAccum_F32toU16, kKXPixelFloat, kKXPixelU16}},
        [](const meshtest::NamedEntry& e, int s, int d, bool drawn) {
            Warp w(4, 3, 3, s, d);
            meshtest::FillIdentity(*w.source);
            e.dispatch(&w.c, 0.0f);
            EXPECT_EQ(!meshtest::IsZero(*w.target), drawn) << TypeName(s) << " to " << TypeName(d);
            if (drawn) {
                // Pixel (3, 2) is the far corner of the 4 x 3 target, reached only if the last
                // column and the closing row are both drawn.
                EXPECT_EQ(Raw(*w.target, 3, 2, 2), meshtest::IdentityExpected(s, d, 3, 3, 2, 2));
            }
        });
}

TEST(MeshWarpDispatchBilinearNoAccum, FiveChannelsOrATargetOfAnotherTypeDrawNothing)
{
    Warp w(5, 4, 2, kKXPixelU8, kKXPixelU8);
    FillImage(*w.source, [](int, int, int) { return 9.0f; });
    KXImage doubles(5, 4, 2, kKXPixelDouble, 0);
    meshtest::Zero(doubles);
    // Source and channel count stay supported here, so the double target alone must stop the draw.
    w.c.target = &doubles;
    MeshWarpDispatchBilinearNoAccum(&w.c, 0.0f);
    EXPECT_TRUE(meshtest::IsZero(doubles));

    KXImage five(5, 4, 5, kKXPixelU8, 0), fiveTarget(5, 4, 5, kKXPixelU8, 0);
    FillImage(five, [](int, int, int) { return 9.0f; });
    meshtest::Zero(fiveTarget);
    w.c.source = &five;
    w.c.target = &fiveTarget;
    MeshWarpDispatchBilinearNoAccum(&w.c, 0.0f);
    EXPECT_TRUE(meshtest::IsZero(fiveTarget));
}

// Source rows are 101 / 50 = 2.02 target rows apart. If the last one landed slightly short of 101,
// the closing-row rule would not apply and the bottom row would stay empty.
TEST(MeshWarpDispatchBilinearNoAccum, SupersampledTargetIsCoveredToItsLastRow)
{
    // 101 x 51 into 202 x 102 at amount 0: the last source row lands on target row 101 exactly.
    Warp w(101, 51, 1, kKXPixelU8, kKXPixelU8, 202, 102);
    // Values run from 1 to 200, so a 0 in the target can only mean a pixel that was not drawn.
    FillImage(*w.source, [](int x, int y, int) { return (float)(1 + (x + y) % 200); });
    MeshWarpDispatchBilinearNoAccum_F32(&w.c, 0.0f);  // an 8-bit source: not this entry's
    EXPECT_TRUE(meshtest::IsZero(*w.target));
    MeshWarpDispatchBilinearNoAccum(&w.c, 0.0f);
    for (int y = 0; y < 102; ++y)
        for (int x = 0; x < 202; ++x) ASSERT_NE(Raw(*w.target, x, y, 0), 0.0) << x << ", " << y;
    // The corners must sample the source's own corners without drifting inwards: here 1 + 150 =
    // 151, and 51 on the left.
    EXPECT_EQ(Raw(*w.target, 201, 101, 0), Raw(*w.source, 100, 50, 0));
    EXPECT_EQ(Raw(*w.target, 0, 101, 0), Raw(*w.source, 0, 50, 0));
}

TEST(MeshWarpDispatchBilinearNoAccum, FourChannelsCompositeTwiceOnASharedEdge)
{
    // A 2 x 2 source into 3 x 3: the cell's diagonal runs from (2, 0) to (0, 2) through pixel
    // (1, 1), which both triangles draw.
    Warp w(2, 2, 4, kKXPixelU8, kKXPixelU8, 3, 3);
    FillImage(*w.source, [](int, int, int c) { return (float)(c == 0 ? 60 : c == 1 ? 30 : c == 2 ? 0 : 128); });
    FillImage(*w.target, [](int, int, int c) { return (float)(c == 0 ? 100 : c == 1 ? 50 : c == 2 ? 0 : 128); });
    // Drawing here would composite one extra time and show up in the values below.
    MeshWarpDispatchBilinearNoAccum_U16(&w.c, 0.0f);  // an 8-bit source: not this entry's
    MeshWarpDispatchBilinearNoAccum(&w.c, 0.0f);
    // The second pass composites over the result of the first: 60 + 110 * 127 / 255 = 114.8
    // becomes 115, 30 + 55 * 127 / 255 = 57.4 becomes 57, and alpha 128 + 192 * 127 / 255 = 223.6
    // becomes 224. Drawing a shared edge twice is therefore visible with translucent sources, and
    // only the centre pixel shows it here.
    const double once[4] = {110, 55, 0, 192}, twice[4] = {115, 57, 0, 224};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(Raw(*w.target, x, y, c), x == 1 && y == 1 ? twice[c] : once[c]) << x << ", " << y;
}

}  // namespace

// Without this extern declaration the const definition would stay private to its translation unit.
extern const meshtest::KernelFamily kKernelFamily;
const meshtest::KernelFamily kKernelFamily = {"BilinearNoAccum", kBilinearNoAccum, sizeof kBilinearNoAccum / sizeof kBilinearNoAccum[0], kMeshWarpBilinear, kMeshWarpNoAccum,
                                              true, kMeshWarpNearest, kMeshWarpNoAccum, DrawsTheIdentity};

}  // namespace bilinear_test
