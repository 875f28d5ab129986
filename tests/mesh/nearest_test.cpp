/*
 * Draws single triangles and whole warps with nearest sampling, then compares the target pixels
 * with values worked out by hand. The first tests call kernels directly and settle which pixels a
 * triangle covers, which source pixel each one reads and how the number is converted or blended on
 * writing. The later tests go through the dispatch functions, which take a Warp's context block
 * and turn its vector field into triangles. Sources are filled with values that name their
 * position, so a wrong pixel shows which one was read. The family table at the end hands the
 * kernel list and the identity check to code outside this namespace.
 */
#include <gtest/gtest.h>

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

namespace nearest_test
{

namespace {

using meshtest::FullOf;
using meshtest::Raw;
using meshtest::SameNumber;
using meshtest::SetRaw;
using meshtest::TypeName;
using meshtest::Warp;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// ---------------------------------------------------------------------------------------------
// The frame, through the float one-channel kernel: the source holds 100 y + x at (x, y), the
// target starts at -1, so every written pixel tells which source pixel it took.

struct RowRun {
    // Both ends are included: {5, 3, 7} stands for the five pixels of columns 3 to 7 on row 5.
    int row, first, last;
};

struct FrameCase {
    const char* name;
    WarpVertex v[3];
    // An empty list means that the triangle must leave the target untouched.
    std::vector<RowRun> expected;
    bool identity;  // every written pixel holds its own source pixel
};

// Corners whose source position equals their target position.
WarpVertex At(float x, float y) { return {x, y, x, y, 0.0f}; }

// Returns the pixels the kernel wrote, keyed by (x, y). A failed check in here has to be an
// EXPECT, because the ASSERT macros return without a value and so need a void function.
std::map<std::pair<int, int>, float> Draw(const WarpVertex (&v)[3], int w, int h, int bottomUp)
{
    KXImage source(w, h, 1, kKXPixelFloat, bottomUp), target(w, h, 1, kKXPixelFloat, bottomUp);
    // Values are unique for widths up to 100 and never negative, so a sampled pixel can't be
    // mistaken for the -1 that marks an unwritten one.
    FillImage(source, [](int x, int y, int) { return 100.0f * y + x; });
    FillImage(target, [](int, int, int) { return -1.0f; });
    WarpVertex copy[3];
    std::memcpy(copy, v, sizeof copy);
    // The last two arguments are the last column and last row, not the width and height; the scan
    // clips to them.
    MeshWarpTriNearestNoAccum_F32toF32_1ch(copy, nullptr, &source, &target, nullptr, w - 1, h - 1);
    EXPECT_EQ(std::memcmp(copy, v, sizeof copy), 0) << "the caller's corners changed";
    std::map<std::pair<int, int>, float> drawn;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (GetComponent(target, x, y, 0) != -1.0f) drawn[{x, y}] = GetComponent(target, x, y, 0);
    return drawn;
}

TEST(MeshWarpTriNearest, FrameCoversWhatTheScanRulesSelect)
{
    // A row is drawn from its first whole column at or after the left edge to the last one at or
    // before the right edge. In the triangle (3, 5), (7, 5), (5, 8), row 6 spans 3.67 to 6.33 and
    // gives columns 4 to 6, while row 8 has no width and gives none. A horizontal lower edge is
    // left to the triangle below it, except on the last row of the target, where no such triangle
    // can follow: the edge 2.5 to 6.5 is drawn on row 9 but not on row 8. A last row 5e-06 wide
    // draws nothing although it touches column 5.
    const FrameCase cases[] = {
        {"all left", {At(-1, 1), At(-0.5f, 5), At(-3, 8)}, {}, true},
        {"all above", {At(1, -1), At(5, -0.5f), At(8, -3)}, {}, true},
        {"all right", {At(9.5f, 1), At(10, 5), At(12, 8)}, {}, true},
        {"all below", {At(1, 9.5f), At(5, 10), At(8, 12)}, {}, true},
        {"one corner exactly on column 0", {At(0, 2), At(-3, 0), At(-3, 6)}, {{2, 0, 0}}, true},
        {"between rows 3.1 and 3.9", {At(1, 3.1f), At(8, 3.5f), At(4, 3.9f)}, {}, true},
        {"span 3 to 7 on a horizontal top", {At(3, 5), At(7, 5), At(5, 8)}, {{5, 3, 7}, {6, 4, 6}, {7, 5, 5}}, false},
        {"span 3.2 to 3.8", {At(3.2f, 5), At(3.8f, 5), At(3.5f, 8)}, {}, false},
        {"lower edge 2.5 to 6.5 on the last row", {At(4, 7), At(2.5f, 9), At(6.5f, 9)}, {{8, 4, 5}, {9, 3, 6}}, false},
        {"the same edge one row higher", {At(4, 6), At(2.5f, 8), At(6.5f, 8)}, {{7, 4, 5}}, false},
        {"last row 5e-06 wide", {At(4, 7), At(5, 9), At(5.000005f, 9)}, {}, false},
        {"last row wholly right of the last column", {At(8, 7), At(9.5f, 9), At(12, 9)}, {{8, 9, 9}}, false},
        {"starting above row 0", {At(0, -4), At(8, 4), At(0, 4)}, {{0, 0, 4}, {1, 0, 5}, {2, 0, 6}, {3, 0, 7}}, true},
    };
    // The expectations are in image coordinates, so they must hold for both row orders in memory.
    for (int bottomUp = 0; bottomUp < 2; ++bottomUp)
        for (const FrameCase& fc : cases) {
            const auto drawn = Draw(fc.v, 10, 10, bottomUp);
            std::map<std::pair<int, int>, float> expected;
            // The stored 0.0f is a filler, since only the keys of this map are compared.
            for (const RowRun& r : fc.expected)
                for (int x = r.first; x <= r.last; ++x) expected[{x, r.row}] = 0.0f;
            // Equal sizes, together with the check below that each drawn pixel is expected, make
            // the two sets equal. Without the size check a missing pixel would pass unnoticed.
            ASSERT_EQ(drawn.size(), expected.size()) << fc.name << ", bottom-up " << bottomUp;
            for (const auto& d : drawn) {
                EXPECT_EQ(expected.count(d.first), 1u)
                    << fc.name << ": (" << d.first.first << ", " << d.first.second << ") drawn";
                // Cases without this flag check coverage alone and say nothing about the sampled
                // values.
                if (fc.identity) {
                    EXPECT_EQ(d.second, 100.0f * d.first.second + d.first.first) << fc.name;
                }
            }
        }
}

TEST(MeshWarpTriNearest, TwoTrianglesOfACellReproduceTheSource)
{
    for (int bottomUp = 0; bottomUp < 2; ++bottomUp) {
        // The two triangles share the diagonal from (1, 0) to (0, 1), yet no pixel may be drawn
        // twice or left out. Triangle a takes row 0, where it is one column wide, and has no width
        // on row 1. Triangle b has no width on row 0 and takes row 1, because its lower edge lies
        // on the last row.
        const WarpVertex a[3] = {At(0, 0), At(1, 0), At(0, 1)};
        const WarpVertex b[3] = {At(1, 1), At(1, 0), At(0, 1)};
        const auto first = Draw(a, 2, 2, bottomUp);
        const auto second = Draw(b, 2, 2, bottomUp);
        const std::map<std::pair<int, int>, float> wantA = {{{0, 0}, 0.0f}, {{1, 0}, 1.0f}};
        const std::map<std::pair<int, int>, float> wantB = {{{0, 1}, 100.0f}, {{1, 1}, 101.0f}};
        EXPECT_EQ(first, wantA);
        EXPECT_EQ(second, wantB);
    }
}

TEST(MeshWarpTriNearest, SamplesByTruncationAndStaysInsideTheSource)
{
    // Every pixel takes the source position (2.9, 4.999): pixel (2, 4).
    const WarpVertex v[3] = {{3, 3, 2.9f, 4.999f, 0}, {7, 3, 2.9f, 4.999f, 0}, {5, 6, 2.9f, 4.999f, 0}};
    // Rounding to the nearest pixel would read (3, 5) and give 503; cutting off the fractions
    // gives 100 x 4 + 2 = 402.
    const auto drawn = Draw(v, 10, 10, 0);
    ASSERT_FALSE(drawn.empty());
    for (const auto& d : drawn) EXPECT_EQ(d.second, 402.0f);

    // Source positions far outside a 3 x 2 source read its nearest edge pixels, nothing beyond.
    PaddedImage source(3, 2, 1, kKXPixelU8, 0, 8, 0xEE);
    FillImage(*source.image, [](int x, int y, int) { return 10.0f * y + x; });
    KXImage target(8, 8, 1, kKXPixelU8, 0);
    FillImage(target, [](int, int, int) { return 99.0f; });
    // The interpolated positions run from -40 to 40 across and from -3 to 30 down, and must be
    // limited to columns 0 to 2 and rows 0 to 1. That leaves 0, 1, 2, 10, 11 and 12 as the values
    // that can be read, with 99 for pixels outside the triangle.
    const WarpVertex far[3] = {{0, 0, -40, -3, 0}, {7, 0, 40, -3, 0}, {0, 7, -40, 30, 0}};
    MeshWarpTriNearestNoAccum_U8toU8_1ch(far, nullptr, source.image, &target, nullptr, 7, 7);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const float t = GetComponent(target, x, y, 0);
            EXPECT_TRUE(t == 99.0f || t == 0.0f || t == 1.0f || t == 2.0f || t == 10.0f || t == 11.0f || t == 12.0f)
                << x << ", " << y << ": " << t;
        }
}

TEST(MeshWarpTriNearest, CornersThatAreNotFiniteDrawNothingAndFarOnesOnlyInside)
{
    KXImage source(4, 4, 4, kKXPixelFloat, 0);
    FillImage(source, [](int, int, int) { return 1.0f; });
    PaddedImage target(6, 5, 4, kKXPixelFloat, 0, 16);
    const float bad[] = {kNaN, kInf, -kInf};
    // The six target coordinates are spoiled one at a time: k / 2 picks the corner and k % 2 picks
    // x or y, so k = 3 spoils y of corner 1. One bad coordinate must be enough to drop the whole
    // triangle.
    for (float b : bad)
        for (int k = 0; k < 6; ++k) {
            WarpVertex v[3] = {At(0, 0), At(5, 0), At(0, 4)};
            (&v[k / 2].x)[k % 2] = b;
            MeshWarpTriNearestNoAccum_F32toF32_4ch(v, nullptr, &source, target.image, nullptr, 5, 4);
        }
    // The source has alpha 1 throughout, so a single pixel drawn by any of the 18 triangles would
    // leave a nonzero alpha here. The check counts on the target starting at zero.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(GetComponent(*target.image, x, y, 3), 0.0f);

    // Far corners draw their clipped part, inside the target only.
    const WarpVertex far[3] = {{-1e30f, -1e30f, 0, 0, 0}, {1e30f, -1e30f, 3, 0, 0}, {-1e30f, 1e30f, 0, 3, 0}};
    MeshWarpTriNearestNoAccum_F32toF32_4ch(far, nullptr, &source, target.image, nullptr, 5, 4);
    // 3e38 is close to the largest float, about 3.4e38, so a product of such coordinates overflows
    // although each corner is finite. What gets drawn is left open; the test asks that the bytes
    // around the target stay as they were.
    const WarpVertex big[3] = {{2, 1, 0, 0, 0}, {3e38f, 2, 3, 0, 0}, {2, 3e38f, 0, 3, 0}};
    MeshWarpTriNearestNoAccum_F32toF32_4ch(big, nullptr, &source, target.image, nullptr, 5, 4);
    EXPECT_TRUE(target.PaddingIntact());
}

// ---------------------------------------------------------------------------------------------
// The writes, through the kernel of each pair on a one-pixel triangle of a 1 x 1 target.

struct WriteCase {
    const char* name;
    int sourceType, targetType, channels;
    // Values are in the units of the image's own pixel type, and double holds 8-bit, 16-bit and
    // float numbers exactly. Entries past the channel count are not read.
    double source[4];
    double before[4];
    double after[4];
};

// NaN is unequal to itself, so the rows that expect it need SameNumber in place of a plain
// comparison.
const double kN = std::numeric_limits<double>::quiet_NaN();

// Runs one row of the table below. The kernel is looked up by its types and channel count, so the
// lookup is tested along with the write. A failed ASSERT leaves this function alone, and the
// remaining rows still run.
void RunWrite(const WriteCase& w)
{
    KXImage source(1, 1, w.channels, w.sourceType, 0);
    PaddedImage target(1, 1, w.channels, w.targetType, 0, 8);
    for (int c = 0; c < w.channels; ++c) {
        SetRaw(source, 0, 0, c, w.source[c]);
        SetRaw(*target.image, 0, 0, c, w.before[c]);
    }
    // Covers pixel (0, 0) only, sampling source pixel (0, 0).
    const WarpVertex v[3] = {{-0.5f, -0.5f, 0, 0, 0}, {0.5f, -0.5f, 0, 0, 0}, {-0.5f, 0.5f, 0, 0, 0}};
    const MeshWarpTriKernel kernel =
        MeshWarpFindKernel(kMeshWarpNearest, kMeshWarpNoAccum, w.sourceType, w.targetType, w.channels);
    ASSERT_NE(kernel, nullptr) << w.name;
    // At row 0 the slanted edge stands exactly at x = 0, and the right end of a span counts, so
    // the one pixel is drawn.
    kernel(v, nullptr, &source, target.image, nullptr, 0, 0);
    for (int c = 0; c < w.channels; ++c) {
        // Expected numbers as the target type holds them.
        const double after = w.targetType == kKXPixelFloat ? (double)(float)w.after[c] : w.after[c];
        EXPECT_TRUE(SameNumber(Raw(*target.image, 0, 0, c), after))
            << w.name << ": channel " << c << " holds " << Raw(*target.image, 0, 0, c) << ", not " << after;
    }
    EXPECT_TRUE(target.PaddingIntact()) << w.name;
}

TEST(MeshWarpTriNearest, WritesConvertByNumberAndCompositeOverWithTheSourcesFullValue)
{
    const int F = kKXPixelFloat, U16 = kKXPixelU16, U8 = kKXPixelU8;
    // Over adds the source to the target times 1 - alpha, with alpha divided by the source type's
    // full value: 8-bit 128 over 16-bit 65535 gives 128 + 65535 x 127 / 255 = 32767. Alpha 0, also
    // as -0, skips the pixel; otherwise its colour would still be added. Float to integer adds one
    // half, cuts towards zero and keeps the low bits: -0.7 gives 0, -1.5 gives -1 and so 255, and
    // 255.5 gives 256 and so 0. For 0.49999997 the sum must be wider than float, which would round
    // it up to 1.
    const WriteCase cases[] = {
        // Four channels: over.
        {"8-bit half over opaque", U8, U8, 4, {100, 50, 0, 128}, {200, 100, 50, 255}, {200, 100, 25, 255}},
        {"8-bit half over nothing", U8, U8, 4, {100, 50, 0, 128}, {0, 0, 0, 0}, {100, 50, 0, 128}},
        {"alpha 0 leaves the pixel", U8, U8, 4, {10, 20, 30, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"full alpha copies", U8, U8, 4, {10, 20, 30, 255}, {1, 2, 3, 4}, {10, 20, 30, 255}},
        {"float over white", F, F, 4, {0.25, 0.5, 0, 0.5}, {1, 1, 1, 1}, {0.75, 1, 0.5, 1}},
        {"16-bit black at half over white",
         U16,
         U16,
         4,
         {0, 0, 0, 32768},
         {65535, 65535, 65535, 65535},
         {32767, 32767, 32767, 65535}},
        {"8-bit half over 16-bit white",
         U8,
         U16,
         4,
         {128, 128, 128, 128},
         {65535, 65535, 65535, 65535},
         {32767, 32767, 32767, 32767}},
        {"16-bit opaque into 8 bits keeps low bits",
         U16,
         U8,
         4,
         {300, 256, 255, 65535},
         {9, 9, 9, 9},
         {44, 0, 255, 255}},
        {"8-bit opaque into 16 bits is not scaled", U8, U16, 4, {200, 100, 50, 255}, {0, 0, 0, 0}, {200, 100, 50, 255}},
        {"float opaque into 16 bits rounds", F, U16, 4, {0.7, 0.2, 0, 1}, {5, 5, 5, 5}, {1, 0, 0, 1}},
        {"float half into 16 bits", F, U16, 4, {0.7, 0.2, 0, 0.5}, {0, 0, 0, 0}, {1, 0, 0, 1}},
        {"float opaque into 8 bits", F, U8, 4, {254.5, 0.49999997, -1.5, 1}, {5, 5, 5, 5}, {255, 0, 255, 1}},
        {"16-bit opaque into float", U16, F, 4, {1, 2, 65535, 65535}, {0, 0, 0, 0}, {1, 2, 65535, 65535}},
        {"float alpha 2 is not clamped", F, F, 4, {0.5, 0.25, 0, 2}, {0.25, 0.5, 1, 0.5}, {0.25, -0.25, -1, 1.5}},
        {"float alpha -0 leaves the pixel", F, F, 4, {0.5, 0.5, 0.5, -0.0}, {0.1, 0.2, 0.3, 0.4}, {0.1, 0.2, 0.3, 0.4}},
        {"float alpha NaN blends to NaN", F, F, 4, {0.5, 0.5, 0.5, kN}, {0.1, 0.2, 0.3, 0.4}, {kN, kN, kN, kN}},
        // One to three channels: replace.
        {"float into 8 bits", F, U8, 3, {-1.5, 254.5, 255.5}, {7, 7, 7}, {255, 255, 0}},
        {"float into 16 bits", F, U16, 3, {-1.5, 65535.49, 65535.5}, {7, 7, 7}, {65535, 65535, 0}},
        {"float halves round up", F, U16, 2, {0.49999997, 2.5}, {7, 7}, {0, 3}},
        {"float small negatives", F, U8, 3, {-0.7, -1.2, 1.0}, {7, 7, 7}, {0, 0, 1}},
        {"16-bit into 8 bits keeps low bits", U16, U8, 3, {200, 256, 300}, {7, 7, 7}, {200, 0, 44}},
        {"16-bit 65535 into 8 bits", U16, U8, 1, {65535}, {7}, {255}},
        {"8-bit into float", U8, F, 2, {255, 3}, {7, 7}, {255, 3}},
        {"16-bit into float", U16, F, 1, {65535}, {7}, {65535}},
        {"8-bit into 16 bits", U8, U16, 2, {255, 7}, {1, 1}, {255, 7}},
        {"float into float", F, F, 3, {0.25, -0.0, kN}, {7, 7, 7}, {0.25, -0.0, kN}},
        {"same 16-bit", U16, U16, 3, {0, 65535, 4097}, {7, 7, 7}, {0, 65535, 4097}},
        {"same 8-bit", U8, U8, 1, {255}, {7}, {255}},
    };
    for (const WriteCase& w : cases) RunWrite(w);

    // A float NaN copied between float images keeps its bits.
    KXImage source(1, 1, 1, kKXPixelFloat, 0), target(1, 1, 1, kKXPixelFloat, 0);
    // A quiet NaN with extra bits set shows whether the value is carried over unchanged or
    // replaced by another NaN. The comparison is by bytes because no NaN equals another.
    const uint32_t payload = 0x7FC12345u;
    std::memcpy(source.Row(0), &payload, 4);
    const WarpVertex v[3] = {{-0.5f, -0.5f, 0, 0, 0}, {0.5f, -0.5f, 0, 0, 0}, {-0.5f, 0.5f, 0, 0, 0}};
    MeshWarpTriNearestNoAccum_F32toF32_1ch(v, nullptr, &source, &target, nullptr, 0, 0);
    EXPECT_EQ(std::memcmp(target.Row(0), &payload, 4), 0);
}

// ---------------------------------------------------------------------------------------------
// Dispatch.

const meshtest::NamedKernel kNearestNoAccum[] = {KX_MESH_WARP_NEAREST_NOACCUM(MESHTEST_NAMED)};

void FillIdentitySource(Warp& w, int sourceType, int channels)
{
    for (int y = 0; y < w.source->height; ++y)
        for (int x = 0; x < w.source->width; ++x)
            for (int c = 0; c < channels; ++c)
                SetRaw(*w.source, x, y, c, meshtest::IdentityValue(sourceType, channels, x, y, c));
}

// Stands for "nothing was drawn", which is true only when the target started at zero and the
// source values in use are not all zero.
bool TargetIsZero(const KXImage& t)
{
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            for (int c = 0; c < t.channels; ++c)
                if (Raw(t, x, y, c) != 0.0) return false;
    return true;
}

// One kernel of the family on the identity: what it draws, where its key routes it.
void DrawsTheIdentity(int s, int d, int n, std::size_t, const std::string& name)
{
    for (int bottomUp = 0; bottomUp < 2; ++bottomUp) {
        Warp w(5, 4, n, s, d, 0, 0, false, bottomUp);
        FillIdentitySource(w, s, n);
        // Amount 0 leaves the corners where they are, so the warp must reproduce the source on all
        // 5 x 4 pixels, the last row and column included. Going through the route rather than
        // calling the kernel also proves that the key leads to a kernel that converts s to d.
        ASSERT_TRUE(MeshWarpRoute(&w.c, 0.0f, kMeshWarpNearest, kMeshWarpNoAccum, s, d)) << name;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < n; ++c)
                    ASSERT_EQ(Raw(*w.target, x, y, c), meshtest::IdentityExpected(s, d, n, x, y, c))
                        << name << " at " << x << ", " << y << ", " << c;
    }
}

TEST(MeshWarpDispatchNearestNoAccum, NoKernelForOtherChannelCountsOrSourceTypes)
{
    // Five channels and a signed 8-bit source must give null, not the nearest match, since callers
    // rely on null to mean that nothing can be drawn.
    EXPECT_EQ(MeshWarpFindKernel(kMeshWarpNearest, kMeshWarpNoAccum, kKXPixelU8, kKXPixelU8, 5), nullptr);
    EXPECT_EQ(MeshWarpFindKernel(kMeshWarpNearest, kMeshWarpNoAccum, kKXPixelS8, kKXPixelU8, 1), nullptr);
}

TEST(MeshWarpDispatchNearestNoAccum, NamedEntriesChooseByWhatTheirNamesLeaveOpen)
{
    // A target type of -1 marks an entry whose name leaves that type open. The callback runs with
    // differing type pairs, and drawn tells whether the entry covers the pair; for the others the
    // target has to stay zero.
    meshtest::ForEachNamedEntry(
        {{MeshWarpDispatchNearestNoAccum_U16, kKXPixelU16, -1},
         {MeshWarpDispatchNearestNoAccum_U8, kKXPixelU8, -1},
         {MeshWarpDispatchNearestNoAccum_F32toF32, kKXPixelFloat, kKXPixelFloat},
         {MeshWarpDispatchNearestNoAccum_U16toF32, kKXPixelU16, kKXPixelFloat},
         {MeshWarpDispatchNearestNoAccum_U8toF32, kKXPixelU8, kKXPixelFloat}},
        [](const meshtest::NamedEntry& e, int s, int d, bool drawn) {
            Warp w(4, 3, 3, s, d);
            FillIdentitySource(w, s, 3);
            e.dispatch(&w.c, 0.0f);
            EXPECT_EQ(!TargetIsZero(*w.target), drawn) << TypeName(s) << " to " << TypeName(d);
            if (drawn) {
                // The last channel of the last pixel is compared, which a warp that stopped one
                // row or column short would miss.
                EXPECT_EQ(Raw(*w.target, 3, 2, 2), meshtest::IdentityExpected(s, d, 3, 3, 2, 2));
            }
        });
}

TEST(MeshWarpDispatchNearestNoAccum, BlockThatDisagreesWithItsImagesDrawsNothing)
{
    struct Case {
        const char* name;
        // Spoils one thing in an otherwise valid block. The lambdas capture nothing, so they
        // convert to a plain function pointer.
        void (*spoil)(Warp&);
    } cases[] = {
        {"five channels",
         [](Warp& w) {
             // Resetting the owner frees the old image, so the block's pointer has to be set again
             // afterwards. A new target is also zeroed, since the check reads it for traces of
             // drawing.
             w.source.reset(QN_NEW KXImage(5, 4, 5, kKXPixelU8, 0));
             w.target.reset(QN_NEW KXImage(5, 4, 5, kKXPixelU8, 0));
             meshtest::Zero(*w.target);
             FillImage(*w.source, [](int, int, int) { return 9.0f; });
             w.c.source = w.source.get();
             w.c.target = w.target.get();
         }},
        {"pixel type 3 target",
         [](Warp& w) {
             w.target.reset(QN_NEW KXImage(5, 4, 2, kKXPixelS8, 0));
             meshtest::Zero(*w.target);
             w.c.target = w.target.get();
         }},
        {"target with other channels",
         [](Warp& w) {
             w.target.reset(QN_NEW KXImage(5, 4, 3, kKXPixelU8, 0));
             meshtest::Zero(*w.target);
             w.c.target = w.target.get();
         }},
        {"target larger than recorded", [](Warp& w) { w.c.targetWidth = 4; }},
        {"source smaller than recorded", [](Warp& w) { w.c.sourceHeight = 5; }},
        {"field size other than recorded", [](Warp& w) { w.c.fieldWidth = 9; }},
        {"field of three channels",
         [](Warp& w) {
             w.field.reset(QN_NEW KXImage(5, 4, 3, kKXPixelFloat, 0));
             meshtest::Zero(*w.field);
             w.c.vectorField = w.field.get();
         }},
        {"8-bit field",
         [](Warp& w) {
             w.field.reset(QN_NEW KXImage(5, 4, 2, kKXPixelU8, 0));
             meshtest::Zero(*w.field);
             w.c.vectorField = w.field.get();
         }},
        {"no field", [](Warp& w) { w.c.vectorField = nullptr; }},
        {"no source", [](Warp& w) { w.c.source = nullptr; }},
    };
    for (const Case& cs : cases) {
        Warp w(5, 4, 2, kKXPixelU8, kKXPixelU8);
        FillImage(*w.source, [](int, int, int) { return 9.0f; });
        cs.spoil(w);
        // Copied after the spoiling, so the comparison below catches changes made by the dispatch
        // itself.
        const MeshWarpContext before = w.c;
        MeshWarpDispatchNearestNoAccum_U8(&w.c, 0.0f);
        EXPECT_TRUE(TargetIsZero(*w.target)) << cs.name;
        EXPECT_EQ(std::memcmp(&before, &w.c, sizeof before), 0) << cs.name;
    }
    // A null block must return quietly; reaching the next statement is the whole test.
    MeshWarpDispatchNearestNoAccum_U8(nullptr, 0.0f);

    // Fields that are not a number give corners that draw nothing.
    Warp w(5, 4, 1, kKXPixelFloat, kKXPixelFloat);
    FillImage(*w.source, [](int, int, int) { return 1.0f; });
    FillImage(*w.field, [](int, int, int) { return kNaN; });
    MeshWarpDispatchNearestNoAccum_F32toF32(&w.c, 1.0f);
    // Odd columns move to infinity and even ones to 1e30. A triangle of a cell has corners in two
    // neighbouring columns, so each one has an infinite corner and must be dropped.
    FillImage(*w.field, [](int x, int, int c) { return c ? 0.0f : (x % 2 ? kInf : 1e30f); });
    MeshWarpDispatchNearestNoAccum_F32toF32(&w.c, 1.0f);
    EXPECT_TRUE(TargetIsZero(*w.target));
}

TEST(MeshWarpDispatchNearestNoAccum, LaterTrianglesOfAFoldedFieldDrawOverEarlierOnes)
{
    // Column 2 of a 3 x 2 source is moved onto column 0: cell (1, 0) folds back over cell (0, 0).
    Warp w(3, 2, 1, kKXPixelU8, kKXPixelU8);
    const double values[2][3] = {{10, 20, 30}, {40, 50, 60}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) SetRaw(*w.source, x, y, 0, values[y][x]);
    // Field values are offsets in pixels, with channel 0 across, and are scaled by the amount,
    // here 1: 2 + 1 x -2 = 0.
    FillImage(*w.field, [](int x, int, int c) { return c == 0 && x == 2 ? -2.0f : 0.0f; });
    MeshWarpDispatchNearestNoAccum_U8(&w.c, 1.0f);
    // Cell (0, 0) first writes 10 and 20 on row 0; cell (1, 0) then runs from column 1 back to
    // column 0 and replaces the 10 with 30. Drawing the cells in the opposite order would leave
    // 10. No triangle reaches column 2 any more, so it keeps its zero.
    const double expected[2][3] = {{30, 20, 0}, {60, 50, 0}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(Raw(*w.target, x, y, 0), expected[y][x]) << x << ", " << y;
}

TEST(MeshWarpDispatchNearestNoAccum, SupersampledTargetTakesTheStretchedGrid)
{
    // 3 x 2 into 5 x 3 at amount 0: every corner lands on a whole target pixel.
    Warp w(3, 2, 1, kKXPixelU16, kKXPixelU16, 5, 3);
    // The added 1 keeps the source free of zeros, so a zero in the target can only be a gap. The
    // grid doubles both ways, (5 - 1) / (3 - 1) and (3 - 1) / (2 - 1), which puts source pixel (2,
    // 1), holding 1003, on target pixel (4, 2).
    FillImage(*w.source, [](int x, int y, int) { return 1000.0f * y + x + 1; });
    MeshWarpDispatchNearestNoAccum_U16(&w.c, 0.0f);
    EXPECT_EQ(Raw(*w.target, 0, 0, 0), 1.0);
    EXPECT_EQ(Raw(*w.target, 4, 0, 0), 3.0);
    EXPECT_EQ(Raw(*w.target, 0, 2, 0), 1001.0);
    EXPECT_EQ(Raw(*w.target, 4, 2, 0), 1003.0);
    EXPECT_TRUE(!TargetIsZero(*w.target));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_NE(Raw(*w.target, x, y, 0), 0.0) << x << ", " << y;
}

}  // namespace

// A const at namespace scope is private to its source file unless it was first declared extern;
// without this line other files could not link to the table. The named namespace keeps
// kKernelFamily apart from tables of the same name elsewhere.
extern const meshtest::KernelFamily kKernelFamily;
const meshtest::KernelFamily kKernelFamily = {"NearestNoAccum", kNearestNoAccum, sizeof kNearestNoAccum / sizeof kNearestNoAccum[0], kMeshWarpNearest, kMeshWarpNoAccum,
                                              false, kMeshWarpNearest, kMeshWarpNoAccum, DrawsTheIdentity};

}  // namespace nearest_test
