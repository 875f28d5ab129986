/*
 * Checks the triangle kernels that take trilinear samples from a mipmap pyramid and average them
 * into a target, with a count image holding the hits of each pixel. Small hand-made triangles go
 * straight to single kernels to pin down coverage, interpolation, rounding and the saturating
 * counter. Larger warps then run through the dispatch entries and are compared with known averages
 * or with a mesh loop driven by hand. Target and count carry state from one kernel call to the
 * next, so what they hold before the first call is part of each case. The record at the end
 * exposes the kernel table and the identity check outside the unnamed namespace.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/mesh/kxmeshdispatch.h"
#include "imagelib/mesh/kxmeshloop.h"
#include "imagelib/mesh/kxmeshtri.h"
#include "imagelib/warp/kxmipmap.h"
#include "tests/mesh/meshtest.h"
#include "tests/support/fixtures.h"

namespace mip_accum_test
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

// ---------------------------------------------------------------------------------------------
// The frame with the level of detail as third attribute, through the float one-channel kernel on
// a two-level pyramid: level 0 is 5 pixels wide and holds 10 x, level 1 holds 1000, so that a
// sample tells its u (columns 0 to 4 at u 0 to 1) and its level of detail.

struct Pixel {
    int x, y;
    float value;
};

// Pixels that are missing from expected must keep a count of 0, so the list fixes the exact
// coverage and not just a minimum.
struct FrameCase {
    const char* name;
    int height;  // of the 10-wide target
    WarpVertex v[3];
    std::vector<Pixel> expected;  // every pixel drawn, with its sample
};

// The v coordinate is fixed at 0. Both pyramid levels hold the same values on each of their rows,
// so v has no say in the expected samples.
WarpVertex C(float x, float y, float u = 0.0f, float lod = 0.0f) { return {x, y, u, 0.0f, lod}; }

// A row is drawn from the first whole column at or right of its left edge to the last one at or
// left of its right edge. With corners (2, 2), (7, 2) and (4.5, 6), row 3 spans 2.625 to 6.375 and
// draws columns 3 to 6. A flat bottom is left out unless it lies on the target's last row: corners
// (4, 2), (2, 6) and (6, 6) end at row 5 in a target 10 high but also fill row 6 in one 7 high.
TEST(MeshWarpTriMipAccum, FrameInterpolatesPositionAndLevelOfDetail)
{
    KXImage l0(5, 2, 1, kKXPixelFloat, 0), l1(2, 2, 1, kKXPixelFloat, 1);
    FillImage(l0, [](int x, int, int) { return 10.0f * x; });
    FillImage(l1, [](int, int, int) { return 1000.0f; });
    KXImage* levels[2] = {&l0, &l1};
    KXMipMap pyramid(levels, 2);
    // The value can stay 0 because the coverage cases leave u and the level of detail at 0, which
    // samples column 0 of level 0.
    auto row = [](int y, int first, int last) {
        std::vector<Pixel> p;
        for (int x = first; x <= last; ++x) p.push_back({x, y, 0.0f});
        return p;
    };
    auto join = [](std::vector<std::vector<Pixel>> parts) {
        std::vector<Pixel> all;
        for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // In the span from column 2 to 5, pixel 3 has u 0.5 and level of detail 0.5: level 0 gives 10
    // * 2 = 20, level 1 gives 1000, and the blend is 510. Pixel 5 has 1.5, past the last level,
    // and gets 1000 alone. In the span cut at column 0, u is still measured from the corner at -2,
    // so pixel 0 has u 0.5 and holds 20; restarting u at the target's border would give 0.
    const FrameCase cases[] = {
        {"flat top on 2", 10, {C(2, 2), C(7, 2), C(4.5f, 6)}, join({row(2, 2, 7), row(3, 3, 6), row(4, 4, 5), row(5, 4, 5)})},
        {"flat bottom on 6", 10, {C(4, 2), C(2, 6), C(6, 6)}, join({row(3, 4, 4), row(4, 3, 5), row(5, 3, 5)})},
        {"flat bottom on the last row",
         7,
         {C(4, 2), C(2, 6), C(6, 6)},
         join({row(3, 4, 4), row(4, 3, 5), row(5, 3, 5), row(6, 2, 6)})},
        {"span 2 to 5 from u 0.25 to 1, levels 0 to 1.5",
         10,
         {C(2, 3, 0.25f, 0.0f), C(5, 3, 1.0f, 1.5f), C(3.5f, 3.5f, 0.625f, 0.75f)},
         {{2, 3, 10.0f}, {3, 3, 0.5f * 20.0f + 0.5f * 1000.0f}, {4, 3, 1000.0f}, {5, 3, 1000.0f}}},
        {"span cut at column 0", 10, {C(-2, 4, 0.0f), C(2, 4, 1.0f), C(0, 4.5f, 0.5f)},
         {{0, 4, 20.0f}, {1, 4, 30.0f}, {2, 4, 40.0f}}},
        {"all on the last row, second to third", 10, {C(1, 9, 0.0f), C(3, 9, 0.0f), C(6, 9, 1.0f)},
         {{3, 9, 0.0f}, {4, 9, 40.0f / 3.0f}, {5, 9, 80.0f / 3.0f}, {6, 9, 40.0f}}},
        {"c0 and c2 on one row above c1", 10, {C(2, 1), C(4, 4), C(6, 1)},
         join({row(1, 2, 6), row(2, 3, 5), row(3, 4, 4)})},
    };
    for (const FrameCase& fc : cases) {
        // The target is stored bottom-up and the count top-down, so a kernel that used one image's
        // row order for the other would mark the wrong row.
        KXImage target(10, fc.height, 1, kKXPixelFloat, 1), count(10, fc.height, 1, kKXPixelU8, 0);
        meshtest::Zero(target);
        meshtest::Zero(count);
        // The source image is null because these kernels read the pyramid. The last two arguments
        // are the highest column and row that may be drawn, not the size.
        MeshWarpTriMipAccum_F32toF32_1ch(fc.v, &pyramid, nullptr, &target, &count, 9, fc.height - 1);
        std::map<std::pair<int, int>, float> want;
        for (const Pixel& p : fc.expected) want[{p.x, p.y}] = p.value;
        for (int y = 0; y < fc.height; ++y)
            for (int x = 0; x < 10; ++x) {
                const auto it = want.find({x, y});
                // A count of exactly 1 also shows that no pixel of the triangle is visited twice.
                EXPECT_EQ(Raw(count, x, y, 0), it == want.end() ? 0 : 1) << fc.name << " at " << x << ", " << y;
                if (it != want.end()) {
                    EXPECT_NEAR(Raw(target, x, y, 0), it->second, 1e-3) << fc.name << " at " << x << ", " << y;
                }
            }
    }

    // A target of width 0 gets nothing.
    PaddedImage target(1, 5, 1, kKXPixelFloat, 0, 16), count(1, 5, 1, kKXPixelU8, 0, 16);
    const WarpVertex v[3] = {C(-1, -1), C(3, -1), C(-1, 6)};
    // A last column of -1 stands for the width of 0. The images really have one column, and the
    // triangle covers it, so a kernel that ignored the limit would leave a visible mark.
    MeshWarpTriMipAccum_F32toF32_1ch(v, &pyramid, nullptr, target.image, count.image, -1, 4);
    EXPECT_TRUE(meshtest::IsZero(*target.image));
    EXPECT_TRUE(meshtest::IsZero(*count.image));
}

TEST(MeshWarpTriMipAccum, LevelsOfDetailPassUnclamped)
{
    // Three levels holding 0, 10 and 20; corners at -1 and 4 across five columns: -1, 0.25, 1.5,
    // 2.75, 4.
    KXImage l0(5, 2, 1, kKXPixelU8, 0), l1(3, 2, 1, kKXPixelU8, 0), l2(2, 2, 1, kKXPixelU8, 0);
    FillImage(l0, [](int, int, int) { return 0.0f; });
    FillImage(l1, [](int, int, int) { return 10.0f; });
    FillImage(l2, [](int, int, int) { return 20.0f; });
    KXImage* levels[3] = {&l0, &l1, &l2};
    KXMipMap pyramid(levels, 3);
    KXImage target(5, 1, 1, kKXPixelFloat, 0), count(5, 1, 1, kKXPixelU8, 0);
    meshtest::Zero(target);
    meshtest::Zero(count);
    // Row 0 is the edge between the first two corners, so the levels of detail there run straight
    // from -1 to 4.
    const WarpVertex v[3] = {{0, 0, 0, 0, -1.0f}, {4, 0, 1, 0, 4.0f}, {2, 4, 0.5f, 1, 1.5f}};
    MeshWarpTriMipAccum_U8toF32_1ch(v, &pyramid, nullptr, &target, &count, 4, 0);
    // The corners' values are interpolated as they are and only the result is limited to the
    // levels present: 0.25 gives 2.5 and 1.5 gives 15. Limiting the corners to 0 and 2 first would
    // give 0, 5, 10, 15 and 20 instead.
    const float expected[5] = {0.0f, 2.5f, 15.0f, 20.0f, 20.0f};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(GetComponent(target, x, 0, 0), expected[x]) << x;
}

// ---------------------------------------------------------------------------------------------
// The running mean, through the one-channel kernels on a one-level pyramid of a 2 x 1 source
// sampled at u = fx: a sample s of an integer source is reached between floor(s) and floor(s) + 1.

struct Hits {
    const char* name;
    int sourceType, targetType;
    int counter;    // before the first sample
    double stored;  // the target's value before the first sample
    std::vector<double> samples;
    double expected;
    // The counter stops at 255, so it does not tell how many samples came after that.
    int counterAfter;
};

// Feeds the samples one by one into the single pixel of a target. The source is rewritten before
// each call while target and count are left alone, so each call continues the mean of the one
// before.
void RunHits(const Hits& h)
{
    KXImage source(2, 1, 1, h.sourceType, 0), target(1, 1, 1, h.targetType, 0), count(1, 1, 1, kKXPixelU8, 0);
    KXImage* levels[1] = {&source};
    KXMipMap pyramid(levels, 1);
    SetRaw(target, 0, 0, 0, h.stored);
    SetRaw(count, 0, 0, 0, h.counter);
    const MeshWarpTriKernel kernel = MeshWarpFindKernel(kMeshWarpMip, kMeshWarpAccum, h.sourceType, h.targetType, 1);
    ASSERT_NE(kernel, nullptr) << h.name;
    for (double s : h.samples) {
        // A float source can hold the sample itself. An integer source brackets it: 200.5 would
        // become pixels 200 and 201 with fx 0.5.
        const double whole = h.sourceType == kKXPixelFloat ? s : std::floor(s);
        SetRaw(source, 0, 0, 0, whole);
        SetRaw(source, 1, 0, 0, whole + 1.0);
        const float fx = (float)(s - whole);
        // The corners share one u, so the sample does not depend on where in the triangle the
        // pixel lies.
        const WarpVertex v[3] = {{-0.5f, -0.5f, fx, 0, 0}, {0.5f, -0.5f, fx, 0, 0}, {-0.5f, 0.5f, fx, 0, 0}};
        kernel(v, &pyramid, nullptr, &target, &count, 0, 0);
    }
    // A float target can only hold the nearest float, so the expected value is rounded the same
    // way before the exact comparison.
    const double expected = h.targetType == kKXPixelFloat ? (double)(float)h.expected : h.expected;
    EXPECT_TRUE(SameNumber(Raw(target, 0, 0, 0), expected))
        << h.name << " (" << TypeName(h.sourceType) << " to " << TypeName(h.targetType) << "): " << Raw(target, 0, 0, 0)
        << ", not " << expected;
    EXPECT_EQ(Raw(count, 0, 0, 0), h.counterAfter) << h.name;
}

TEST(MeshWarpTriMipAccum, RunningMeanOfTrilinearSamples)
{
    const int F = kKXPixelFloat, U16 = kKXPixelU16, U8 = kKXPixelU8;
    // With counter 0 the stored value is ignored, as the 7 and 9 show. Integer targets add 0.5,
    // truncate and keep the low bits: -1.5 becomes -1 and is stored as 65535. At counter 255 a new
    // sample weighs 1/256, so 200 and 0 give 199.2, stored as 199. For counter 254, 16000102 / 255
    // is 62745.498 and would round to 62745, but the float nearest 1/255 is slightly too large and
    // lifts the product just above 62745.5, hence 62746.
    const Hits cases[] = {
        {"1000.49 into 16 bits", F, U16, 0, 7, {1000.49}, 1000, 1},
        {"1000.5 into 16 bits", F, U16, 0, 7, {1000.5}, 1001, 1},
        {"a first float sample is kept", F, F, 0, 7, {1000.49}, 1000.49f, 1},
        {"100 then 201 in 8 bits", U8, U8, 1, 100, {201}, 151, 2},
        {"100 then 201 in float", U8, F, 1, 100, {201}, 150.5, 2},
        {"10, 20, 60", F, F, 0, 0, {10, 20, 60}, 30, 3},
        {"10 then 20 in 16 bits", U8, U16, 0, 0, {10, 20}, 15, 2},
        {"counter 255 holding 200, sample 0", U8, U8, 255, 200, {0}, 199, 255},
        {"float 0.7 in 8 bits", F, U8, 0, 9, {0.7}, 1, 1},
        {"float 0.4 in 8 bits", F, U8, 0, 9, {0.4}, 0, 1},
        {"float -0.7 in 8 bits", F, U8, 0, 9, {-0.7}, 0, 1},
        {"float -1.5 in 16 bits", F, U16, 0, 9, {-1.5}, 65535, 1},
        {"float -1.5 in 8 bits", F, U8, 0, 9, {-1.5}, 255, 1},
        {"10 then 13 in 16 bits", U16, U16, 1, 10, {13}, 12, 2},
        {"2^16 + 100.2 in 16 bits", F, U16, 0, 9, {65636.2}, 100, 1},
        {"counter 254 weighs by float(1/255)", F, U16, 254, 0, {16000102}, 62746, 255},
        {"16-bit 300 in 8 bits", U16, U8, 0, 9, {300}, 44, 1},
        {"16-bit 40000 in float", U16, F, 0, 9, {40000}, 40000, 1},
    };
    for (const Hits& h : cases) RunHits(h);
    RunHits({"300 visits", U8, U8, 0, 0, std::vector<double>(300, 9.0), 9, 255});
}

// ---------------------------------------------------------------------------------------------
// Dispatch.

const meshtest::NamedKernel kMipAccum[] = {KX_MESH_WARP_MIP_ACCUM(MESHTEST_NAMED)};

// One kernel of the family on the identity: what it draws, where its key routes it.
void DrawsTheIdentity(int s, int d, int n, std::size_t k, const std::string& name)
{
    // The last argument alternates with k, so neighbouring kernels in the table run with different
    // settings of it.
    Warp w(7, 6, n, s, d, 0, 0, true, k % 2);
    FillAccumValues(*w.source);
    w.Pyramid();
    // The types s and d reach the route only through the images that w was built with.
    MeshWarpRoute(&w.c, 0.0f, kMeshWarpMip, kMeshWarpAccum, kMeshWarpTypeOfImage, kMeshWarpTypeOfImage);
    ExpectAveragedIdentity(w, n, name, 1e-6);
}

TEST(MeshWarpDispatchMipAccum, NamedEntriesChooseByWhatTheirNamesLeaveOpen)
{
    // A type of -1 is one the entry's name leaves open; any other type must match the image, or
    // nothing may be drawn.
    meshtest::ForEachNamedEntry(
        {{MeshWarpDispatchMipAccum_U16, kKXPixelU16, -1},
         {MeshWarpDispatchMipAccum_U8, kKXPixelU8, -1},
         {MeshWarpDispatchMipAccum_F32toF32, kKXPixelFloat, kKXPixelFloat},
         {MeshWarpDispatchMipAccum_U16toF32, kKXPixelU16, kKXPixelFloat},
         {MeshWarpDispatchMipAccum_U8toF32, kKXPixelU8, kKXPixelFloat}},
        [](const meshtest::NamedEntry& e, int s, int d, bool drawn) {
            Warp w(4, 3, 3, s, d, 0, 0, true);
            FillAccumValues(*w.source);
            w.Pyramid();
            e.dispatch(&w.c, 0.0f);
            // Pixel (1, 1) is inside the mesh, where neighbouring triangles share edges, and is
            // hit twice. The second hit repeats the same sample, so the mean stays at that value.
            EXPECT_EQ(Raw(*w.count, 1, 1, 0), drawn ? 2 : 0) << TypeName(s) << " to " << TypeName(d);
            EXPECT_NEAR(Raw(*w.target, 2, 1, 2), drawn ? AccumValue(2, 1, 2) : 0.0, 1e-4);
        });
}

TEST(MeshWarpDispatchMipAccum, ThreeByTwoFourChannelsDrawFourTrianglesOfOneKernel)
{
    // The dispatch draws exactly what the mesh loop draws with MeshWarpTriMipAccum_U8toF32_4ch,
    // and that loop makes four kernel calls.
    Warp a(3, 2, 4, kKXPixelU8, kKXPixelFloat, 0, 0, true), b(3, 2, 4, kKXPixelU8, kKXPixelFloat, 0, 0, true);
    for (Warp* w : {&a, &b}) {
        // Both warps get the same seed, field and pyramid argument, so only the way of drawing
        // differs between them.
        FillNoise(*w->source, 4);
        FillImage(*w->field, [](int x, int y, int c) { return c ? 0.3f * x : -0.2f * y; });
        w->Pyramid(0.4f);
    }
    MeshWarpDispatchMipAccum_U8(&a.c, 1.0f);
    int calls = 0;
    MeshWarpMeshLoop<kxmesh::MipCorners>(&b.c, 1.0f,
                                         [&](const WarpVertex* v, const KXMipMap* m, const KXImage* s, KXImage* t,
                                             KXImage* count, int lastColumn, int lastRow) {
                                             ++calls;
                                             MeshWarpTriMipAccum_U8toF32_4ch(v, m, s, t, count, lastColumn, lastRow);
                                         });
    // A 3 x 2 target has 2 x 1 cells of two triangles each.
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(ImageBytes(*a.target), ImageBytes(*b.target));
    EXPECT_EQ(ImageBytes(*a.count), ImageBytes(*b.count));
    // Guards against the two results being equal only because neither run drew anything.
    EXPECT_FALSE(meshtest::IsZero(*a.count));
}

TEST(MeshWarpDispatchMipAccum, UnsupportedSourcesDrawNothing)
{
    // Five channels come with a supported pixel type and two channels with an unsupported one, so
    // each round has one reason on the source side to be refused.
    for (int channels : {5, 2}) {
        const int type = channels == 5 ? kKXPixelU8 : kKXPixelS8;
        Warp w(4, 3, channels, type, channels == 5 ? kKXPixelU8 : kKXPixelFloat, 0, 0, true);
        FillImage(*w.source, [](int, int, int) { return 9.0f; });
        w.Pyramid();
        MeshWarpDispatchMipAccum_U8(&w.c, 0.0f);
        MeshWarpDispatchMipAccum_U8toF32(&w.c, 0.0f);
        // The three calls share one warp, so a write by any of them is still there when the images
        // are checked.
        MeshWarpRoute(&w.c, 0.0f, kMeshWarpMip, kMeshWarpAccum, kMeshWarpTypeOfImage, kMeshWarpTypeOfImage);
        EXPECT_TRUE(meshtest::IsZero(*w.target)) << channels;
        EXPECT_TRUE(meshtest::IsZero(*w.count)) << channels;
    }
}

}  // namespace

// A const at namespace scope has internal linkage by default; this declaration makes the
// definition below visible to other translation units. The enclosing namespace keeps it apart from
// the records of the same name in the other test files.
extern const meshtest::KernelFamily kKernelFamily;
// The element count is computed from the table, so kernels added to the macro's list are included
// without a change here.
const meshtest::KernelFamily kKernelFamily = {"MipAccum", kMipAccum, sizeof kMipAccum / sizeof kMipAccum[0], kMeshWarpMip, kMeshWarpAccum,
                                              true, kMeshWarpMip, kMeshWarpNoAccum, DrawsTheIdentity};

}  // namespace mip_accum_test
