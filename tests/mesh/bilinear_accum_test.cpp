/*
 * Checks the bilinear triangle kernels that average repeated hits on a pixel: the target holds the
 * running mean and a counter image holds how many samples went into it. The first tests call
 * kernels directly on a one-pixel target, feeding samples one after another into the same target
 * and counter. The later ones send whole warps through the dispatch entries and read both images
 * afterwards. Counters carry over between draws, so a mean starts afresh only where the counter is
 * 0. The record at the end exposes the kernel table together with its identity check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/mesh/kxmeshdispatch.h"
#include "imagelib/mesh/kxmeshtri.h"
#include "tests/mesh/meshtest.h"
#include "tests/support/fixtures.h"

namespace bilinear_accum_test
{

namespace {

using meshtest::Raw;
using meshtest::SameNumber;
using meshtest::SetRaw;
using meshtest::TypeName;
using meshtest::Warp;
using meshtest::AccumValue;
using meshtest::ExpectAveragedIdentity;
using meshtest::FillAccumValues;

// A triangle that covers pixel (0, 0) of a 1 x 1 target only, sampling the source at (fx, 0).
void DrawOnePixel(MeshWarpTriKernel kernel, const KXImage& source, KXImage& target, KXImage& count, float fx)
{
    // All three corners carry the same source position, so interpolation yields fx wherever the
    // pixel lies in the triangle. On row 0 the span runs from -0.5 to 0, which takes in column 0
    // and nothing else.
    const WarpVertex v[3] = {{-0.5f, -0.5f, fx, 0, 0}, {0.5f, -0.5f, fx, 0, 0}, {-0.5f, 0.5f, fx, 0, 0}};
    kernel(v, nullptr, &source, &target, &count, 0, 0);
}

struct Hits {
    const char* name;
    int sourceType, targetType;
    int counter;    // before the first sample
    double stored;  // the target's value before the first sample
    std::vector<double> samples;
    double expected;
    int counterAfter;
};

void RunHits(const Hits& h)
{
    KXImage source(2, 1, 1, h.sourceType, 0), target(1, 1, 1, h.targetType, 0), count(1, 1, 1, kKXPixelU8, 0);
    SetRaw(target, 0, 0, 0, h.stored);
    SetRaw(count, 0, 0, 0, h.counter);
    const MeshWarpTriKernel kernel =
        MeshWarpFindKernel(kMeshWarpBilinear, kMeshWarpAccum, h.sourceType, h.targetType, 1);
    ASSERT_NE(kernel, nullptr) << h.name;
    for (double s : h.samples) {
        // An integer source reaches a fraction between two neighbours.
        const double whole = h.sourceType == kKXPixelFloat ? s : std::floor(s);
        // With fx 0.4 the neighbours 100 and 101 give 100.4. Whole samples use fx 0, where the
        // right neighbour has no weight and its value does not matter.
        SetRaw(source, 0, 0, 0, whole);
        SetRaw(source, 1, 0, 0, whole + 1.0);
        DrawOnePixel(kernel, source, target, count, (float)(s - whole));
    }
    // A float target can only hold the nearest float, so the expected value is rounded the same
    // way before the comparison.
    const double expected = h.targetType == kKXPixelFloat ? (double)(float)h.expected : h.expected;
    EXPECT_TRUE(SameNumber(Raw(target, 0, 0, 0), expected))
        << h.name << " (" << TypeName(h.sourceType) << " to " << TypeName(h.targetType) << "): " << Raw(target, 0, 0, 0)
        << ", not " << expected;
    EXPECT_EQ(Raw(count, 0, 0, 0), h.counterAfter) << h.name;
}

TEST(MeshWarpTriBilinearAccum, RunningMeanOfBilinearSamples)
{
    const int F = kKXPixelFloat, U16 = kKXPixelU16, U8 = kKXPixelU8;
    // The counter stops at 255 and the weight stops with it: after 255 zeros the next sample adds
    // 256 / (255 + 1) = 1, and the counter stays at 255. From there on each sample has weight 1 /
    // 256, as in 200 * 255 / 256 = 199.2, stored as 199.
    std::vector<double> zeros(255, 0.0);
    zeros.push_back(256.0);
    const Hits cases[] = {
        {"1 then 2", F, F, 0, 0, {1.0, 2.0}, 1.5, 2},
        {"first sample replaces", F, F, 0, -7.5, {3.25}, 3.25, 1},
        {"200 then 201 in 8 bits", U8, U8, 0, 0, {200, 201}, 201, 2},
        {"10 then 11 in 16 bits", U16, U16, 0, 0, {10, 11}, 11, 2},
        {"counter 3 holding 10, sample 20", F, F, 3, 10, {20.0}, 12.5, 4},
        {"255 zeros, then 256", F, F, 0, 0, zeros, 1.0, 255},
        {"float 0.3 in 8 bits", F, U8, 0, 7, {0.3}, 0, 1},
        {"float 0.6 in 8 bits", F, U8, 0, 7, {0.6}, 1, 1},
        {"100.4, then 101", U8, U8, 0, 0, {100.4, 101}, 101, 2},
        {"100.4 alone", U8, U8, 0, 0, {100.4}, 100, 1},
        {"float keeps 100.4", U8, F, 0, 0, {100.4}, (double)100.4f, 1},
        {"counter 255 holding 200, sample 0", U8, U8, 255, 200, {0}, 199, 255},
        {"full 8-bit sample in 16 bits", U8, U16, 0, 0, {255}, 255, 1},
        {"16-bit 300 into 8 bits", U16, U8, 0, 0, {300}, 44, 1},
        {"16-bit 32767.5 into 8 bits", U16, U8, 0, 0, {32767.5}, 0, 1},
        {"16-bit 65535 into float", U16, F, 0, 0, {65535}, 65535, 1},
    };
    for (const Hits& h : cases) RunHits(h);
}

TEST(MeshWarpTriBilinearAccum, FourChannelsAverageAlphaLikeColourAndOnlyTheCountersFirstByteChanges)
{
    KXImage source(2, 1, 4, kKXPixelU8, 0);
    FillImage(source, [](int x, int, int c) { return (float)(10 * c + 20 * x); });
    for (int bottomUp = 0; bottomUp < 2; ++bottomUp) {
        KXImage target(1, 1, 4, kKXPixelU8, 0), count(1, 1, 4, kKXPixelU8, bottomUp);
        FillImage(target, [](int, int, int) { return 200.0f; });
        // Marks the counter's other three channels with 171, so a kernel that writes a whole
        // counter pixel instead of its first byte is caught.
        FillImage(count, [](int, int, int c) { return c ? 171.0f : 0.0f; });
        const MeshWarpTriKernel kernel = MeshWarpTriBilinearAccum_U8toU8_4ch;
        DrawOnePixel(kernel, source, target, count, 0.0f);  // 0, 10, 20, 30
        DrawOnePixel(kernel, source, target, count, 1.0f);  // 20, 30, 40, 50
        // Channel 3 goes 30, 50, mean 40 like the rest, with no compositing by alpha. The 200
        // already in the target drops out because the counter was 0.
        for (int c = 0; c < 4; ++c) EXPECT_EQ(Raw(target, 0, 0, c), 10.0 * c + 10.0);
        EXPECT_EQ(count.Row(0)[0], 2);
        for (int c = 1; c < 4; ++c) EXPECT_EQ(count.Row(0)[c], 171);
    }
}

// ---------------------------------------------------------------------------------------------
// Dispatch.

const meshtest::NamedKernel kBilinearAccum[] = {KX_MESH_WARP_BILINEAR_ACCUM(MESHTEST_NAMED)};

// One kernel of the family on the identity: what it draws, where its key routes it.
void DrawsTheIdentity(int s, int d, int n, std::size_t k, const std::string& name)
{
    Warp w(5, 4, n, s, d, 0, 0, true, k % 2);
    FillAccumValues(*w.source);
    MeshWarpDispatchBilinear(&w.c, 0.0f);
    ExpectAveragedIdentity(w, n, name, 0.0);
}

TEST(MeshWarpDispatchBilinearAccum, NamedEntriesChooseByWhatTheirNamesLeaveOpen)
{
    meshtest::ForEachNamedEntry(
        {{MeshWarpDispatchBilinear, -1, -1},
         {MeshWarpDispatchBilinearAccum_U16, kKXPixelU16, -1},
         {MeshWarpDispatchBilinearAccum_U8, kKXPixelU8, -1},
         {MeshWarpDispatchBilinearAccum_U8toF32, kKXPixelU8, kKXPixelFloat},
         {MeshWarpDispatchBilinearAccum_F32toF32, kKXPixelFloat, kKXPixelFloat},
         {MeshWarpDispatchBilinearAccum_U16toF32, kKXPixelU16, kKXPixelFloat}},
        [](const meshtest::NamedEntry& e, int s, int d, bool drawn) {
            Warp w(4, 3, 3, s, d, 0, 0, true);
            FillAccumValues(*w.source);
            e.dispatch(&w.c, 0.0f);
            // Inner columns belong to two cells and a span includes both its end columns, so one
            // warp hits pixel (1, 1) twice. A type pair the entry does not take must leave counter
            // and target at zero.
            EXPECT_EQ(Raw(*w.count, 1, 1, 0), drawn ? 2 : 0) << TypeName(s) << " to " << TypeName(d);
            EXPECT_EQ(Raw(*w.target, 2, 1, 2), drawn ? AccumValue(2, 1, 2) : 0.0);
        });
}

TEST(MeshWarpDispatchBilinear, AccumulateFlagChoosesTheRuleAndAnyNonZeroFlagAverages)
{
    for (int flag : {0, 1, 2, -3}) {
        Warp w(4, 3, 2, kKXPixelU8, kKXPixelU8, 0, 0, true);
        FillAccumValues(*w.source);
        w.c.accumulate = flag;
        MeshWarpDispatchBilinear(&w.c, 0.0f);
        // The target alone cannot tell the two rules apart here, since averaging equal samples and
        // overwriting give the same value without an alpha channel; the counter shows which one
        // ran.
        EXPECT_EQ(Raw(*w.count, 1, 1, 0), flag ? 2 : 0) << flag;
        EXPECT_EQ(Raw(*w.target, 2, 1, 1), AccumValue(2, 1, 1)) << flag;
    }
}

TEST(MeshWarpDispatchBilinear, TwoWarpsIntoOneTargetAverageBoth)
{
    // Without clearing the counters, 10 then 20 everywhere gives 15: (10 + 20) / 2 where the
    // first warp hit once, ((2 10 + 20) / 3 = 13, then (3 13 + 20) / 4) where it hit twice.
    Warp w(5, 4, 1, kKXPixelU8, kKXPixelU8, 0, 0, true);
    FillImage(*w.source, [](int, int, int) { return 10.0f; });
    MeshWarpDispatchBilinear(&w.c, 0.0f);
    FillImage(*w.source, [](int, int, int) { return 20.0f; });
    MeshWarpDispatchBilinear(&w.c, 0.0f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(Raw(*w.target, x, y, 0), 15.0) << x << ", " << y;
            // Outer columns lie in one cell and gain one hit per warp, inner columns gain two, and
            // the counts of both warps add up.
            EXPECT_EQ(Raw(*w.count, x, y, 0), x == 0 || x == 4 ? 2 : 4) << x << ", " << y;
        }
}

TEST(MeshWarpDispatchBilinear, UnsupportedSourcesDrawNothingAndLeaveTheBlock)
{
    struct Case {
        const char* name;
        int width, height, channels, type;
    } cases[] = {
        {"pixel type 3", 4, 3, 1, kKXPixelS8},
        {"five channels", 4, 3, 5, kKXPixelU8},
        {"one pixel wide", 1, 3, 1, kKXPixelU8},
        {"one pixel high", 4, 1, 1, kKXPixelU8},
    };
    for (const Case& cs : cases) {
        Warp w(cs.width, cs.height, cs.channels, cs.type, cs.type == kKXPixelS8 ? kKXPixelU8 : cs.type, 0, 0, true);
        // The source is nonzero, so a stray write would show in the target. An image one pixel
        // wide or high has no cell to split into triangles.
        FillImage(*w.source, [](int, int, int) { return 9.0f; });
        const MeshWarpContext before = w.c;
        MeshWarpDispatchBilinear(&w.c, 0.0f);
        EXPECT_TRUE(meshtest::IsZero(*w.target)) << cs.name;
        EXPECT_TRUE(meshtest::IsZero(*w.count)) << cs.name;
        EXPECT_EQ(w.c.source, before.source);
        EXPECT_EQ(w.c.target, before.target);
        EXPECT_EQ(w.c.countImage, before.countImage);
        EXPECT_EQ(w.c.mipMap, before.mipMap);
    }
    MeshWarpDispatchBilinear(nullptr, 0.0f);
}

}  // namespace

// A const object at namespace scope has internal linkage by default; declaring it extern first
// lets other translation units refer to the definition below.
extern const meshtest::KernelFamily kKernelFamily;
const meshtest::KernelFamily kKernelFamily = {"BilinearAccum", kBilinearAccum, sizeof kBilinearAccum / sizeof kBilinearAccum[0], kMeshWarpBilinear, kMeshWarpAccum,
                                              true, kMeshWarpBilinear, kMeshWarpNoAccum, DrawsTheIdentity};

}  // namespace bilinear_accum_test
