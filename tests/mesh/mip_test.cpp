/*
 * Checks the triangle kernels and dispatch entries that sample a mipmap pyramid and write the
 * result straight into the target, without a count image. A table of one-pixel draws fixes how
 * each pair of types rounds, wraps and, with four channels, composites over the old pixel. Further
 * tests cover levels of detail outside the pyramid, the choice of kernel by type and channel
 * count, and agreement with a mesh loop driven by hand. The last test damages one part of a
 * working setup at a time and expects an untouched target. The record at the end exposes the
 * kernel table and the identity check outside the unnamed namespace.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/mesh/kxmeshdispatch.h"
#include "imagelib/mesh/kxmeshloop.h"
#include "imagelib/mesh/kxmeshtri.h"
#include "imagelib/warp/kxmipmap.h"
#include "tests/mesh/meshtest.h"
#include "tests/support/fixtures.h"

namespace mip_test
{

namespace {

using meshtest::Raw;
using meshtest::SameNumber;
using meshtest::SetRaw;
using meshtest::TypeName;
using meshtest::Warp;

// Serves both as a source alpha and as the expected result, so the comparison has to accept NaN as
// equal to NaN, which == does not.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------------------------
// The writes, through the kernel of each pair on a one-pixel triangle of a 1 x 1 target that
// samples a one-level pyramid of a 2 x 1 source at u = fx.

struct WriteCase {
    const char* name;
    int sourceType, targetType, channels;
    // One value for each channel; entries at or beyond the case's channel count are not read.
    double left[4];
    double right[4];  // ignored at fx 0
    float fx;
    double before[4];
    double after[4];
};

// Draws one pixel and compares each channel exactly. The old pixel is set first because
// four-channel kernels blend with it, while for fewer channels it shows that the pixel was
// replaced.
void RunWrite(const WriteCase& w)
{
    KXImage source(2, 1, w.channels, w.sourceType, 0);
    for (int c = 0; c < w.channels; ++c) {
        SetRaw(source, 0, 0, c, w.left[c]);
        // At fx 0 the right pixel repeats the left one, so cases may leave its values empty
        // without a stray 0 entering the sample.
        SetRaw(source, 1, 0, c, w.fx == 0.0f ? w.left[c] : w.right[c]);
    }
    KXImage* levels[1] = {&source};
    KXMipMap pyramid(levels, 1);
    // The padding shows writes past the pixel, such as four components stored for a three-channel
    // target.
    PaddedImage target(1, 1, w.channels, w.targetType, 0, 8);
    for (int c = 0; c < w.channels; ++c) SetRaw(*target.image, 0, 0, c, w.before[c]);
    const WarpVertex v[3] = {{-0.5f, -0.5f, w.fx, 0, 0}, {0.5f, -0.5f, w.fx, 0, 0}, {-0.5f, 0.5f, w.fx, 0, 0}};
    const MeshWarpTriKernel kernel =
        MeshWarpFindKernel(kMeshWarpMip, kMeshWarpNoAccum, w.sourceType, w.targetType, w.channels);
    ASSERT_NE(kernel, nullptr) << w.name;
    // Neither a source image nor a count image is passed: samples come from the pyramid, and this
    // family keeps no hit counts.
    kernel(v, &pyramid, nullptr, target.image, nullptr, 0, 0);
    for (int c = 0; c < w.channels; ++c) {
        // Decimal values such as 0.7 have no exact float, so for float targets the expected value
        // is rounded to float before the exact comparison.
        const double after = w.targetType == kKXPixelFloat ? (double)(float)w.after[c] : w.after[c];
        EXPECT_TRUE(SameNumber(Raw(*target.image, 0, 0, c), after))
            << w.name << ": channel " << c << " holds " << Raw(*target.image, 0, 0, c) << ", not " << after;
    }
    EXPECT_TRUE(target.PaddingIntact()) << w.name;
}

// Values keep their number between types and are not rescaled: 255 in 8 bits becomes 255 in 16
// bits, and 1.0 becomes 1. Integer targets round half up and keep the low bits, so 70000.2 is
// stored as 70000 - 65536 = 4464. For 8-bit targets this holds up to 32767; from 32768 on the
// result is 0, as with 32767.5. The float 0.49999997 must give 0, although adding 0.5 to it in
// float arithmetic already rounds to 1.
TEST(MeshWarpTriMipNoAccum, WritesStoreByNumberAndCompositeOverWithTheSourcesFullValue)
{
    const int F = kKXPixelFloat, U16 = kKXPixelU16, U8 = kKXPixelU8;
    // Over computes old * (1 - alpha) + source, with alpha as a fraction of the source type's full
    // value and the source colour not multiplied by alpha again. For 8 bits, alpha 102 is 0.4, so
    // 201 * 0.6 + 60 = 180.6 is stored as 181. Alpha is not limited to 1: with 1.25, 0.8 * -0.25 +
    // 0.5 = 0.3. An alpha of 0 or -0 skips the pixel even where the source colour is not 0, and a
    // full alpha copies the source, still with the target type's rounding and wrapping.
    const WriteCase cases[] = {
        // One to three channels: the sample replaces the pixel.
        {"127.5 rounds up", U8, U8, 2, {127, 0}, {128, 0}, 0.5f, {9, 9}, {128, 0}},
        {"127.49 rounds down", U8, U16, 1, {127}, {128}, 0.49f, {9}, {127}},
        {"65534.5 rounds up", U16, U16, 3, {65534, 0, 1}, {65535, 0, 1}, 0.5f, {9, 9, 9}, {65535, 0, 1}},
        {"16-bit 300 in 8 bits", U16, U8, 3, {300, 255, 0}, {}, 0, {9, 9, 9}, {44, 255, 0}},
        {"16-bit 32767.5 in 8 bits", U16, U8, 1, {32767}, {32768}, 0.5f, {9}, {0}},
        {"8-bit into 16 bits and float", U8, U16, 3, {255, 200, 0}, {}, 0, {9, 9, 9}, {255, 200, 0}},
        {"16-bit into float", U16, F, 2, {65535, 40000}, {65535, 40001}, 0.25f, {9, 9}, {65535, 40000.25}},
        {"float 0..1 in 16 bits", F, U16, 3, {0.2, 0.5, 1.0}, {}, 0, {9, 9, 9}, {0, 1, 1}},
        {"float into 16 bits", F, U16, 3, {300.7, -0.9, 70000.2}, {}, 0, {9, 9, 9}, {301, 0, 4464}},
        {"float into 8 bits", F, U8, 3, {255.6, 300.0, -2.0}, {}, 0, {9, 9, 9}, {0, 44, 255}},
        {"largest float below 0.5", F, U8, 1, {0.49999997}, {}, 0, {9}, {0}},
        {"float into float", F, F, 3, {0.25, -7.5, 1e30}, {}, 0, {9, 9, 9}, {0.25, -7.5, 1e30}},
        // Four channels: over.
        {"float half over 8 bits", F, U8, 4, {0.2, 0.2, 0.2, 0.5}, {}, 0, {100, 100, 100, 200}, {50, 50, 50, 101}},
        {"float half over 16 bits",
         F,
         U16,
         4,
         {0.25, 0.25, 0.25, 0.5},
         {},
         0,
         {1000, 1000, 1000, 60000},
         {500, 500, 500, 30001}},
        {"float quarter over float", F, F, 4, {0.1, 0.1, 0.1, 0.25}, {}, 0, {0.8, 0.8, 0.8, 1.0}, {0.7, 0.7, 0.7, 1.0}},
        {"float alpha 1.25", F, F, 4, {0.5, 0.5, 0.5, 1.25}, {}, 0, {0.8, 0.8, 0.8, 0.0}, {0.3, 0.3, 0.3, 1.25}},
        {"float alpha -0 leaves the pixel", F, F, 4, {0.5, 0.5, 0.5, -0.0}, {}, 0, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"float alpha NaN", F, F, 4, {0.5, 0.5, 0.5, kNaN}, {}, 0, {1, 2, 3, 4}, {kNaN, kNaN, kNaN, kNaN}},
        {"float alpha 1 copies into 8 bits", F, U8, 4, {0.2, 0.6, 3.0, 1.0}, {}, 0, {9, 9, 9, 9}, {0, 1, 3, 1}},
        {"float alpha 1 copies into float", F, F, 4, {0.2, 0.6, 3.0, 1.0}, {}, 0, {9, 9, 9, 9}, {0.2, 0.6, 3.0, 1.0}},
        {"8-bit over", U8, U8, 4, {60, 60, 60, 102}, {}, 0, {201, 201, 201, 51}, {181, 181, 181, 133}},
        {"8-bit alpha 0 leaves", U8, U8, 4, {60, 60, 60, 0}, {}, 0, {201, 201, 201, 51}, {201, 201, 201, 51}},
        {"8-bit opaque copies", U8, U8, 4, {60, 61, 62, 255}, {}, 0, {1, 2, 3, 4}, {60, 61, 62, 255}},
        {"8-bit blends toward 255 in 16 bits", U8, U16, 4, {0, 0, 0, 102}, {}, 0, {0, 0, 0, 51}, {0, 0, 0, 133}},
        {"8-bit over float", U8, F, 4, {60, 60, 60, 102}, {}, 0, {100, 100, 100, 255}, {120, 120, 120, 255}},
        {"16-bit half over 16 bits", U16, U16, 4, {0, 0, 0, 32768}, {}, 0, {65535, 65535, 65535, 65535},
         {32767, 32767, 32767, 65535}},
        {"16-bit opaque into 8 bits", U16, U8, 4, {10, 20, 300, 65535}, {}, 0, {9, 9, 9, 9}, {10, 20, 44, 0}},
    };
    for (const WriteCase& w : cases) RunWrite(w);
}

// A triangle over a 5 x 1 target whose corners carry u 0 to 1 across and the given levels of
// detail, on a three-level pyramid of one float channel holding 10 per level everywhere.
TEST(MeshWarpTriMipNoAccum, LevelsOfDetailPassUnclampedAndNaNSamplesLevel0)
{
    // Each level holds one constant, 10 times its index, so a result divided by 10 is the level of
    // detail that was really used.
    KXImage l0(5, 2, 1, kKXPixelFloat, 0), l1(3, 2, 1, kKXPixelFloat, 1), l2(2, 2, 1, kKXPixelFloat, 0);
    FillImage(l0, [](int, int, int) { return 0.0f; });
    FillImage(l1, [](int, int, int) { return 10.0f; });
    FillImage(l2, [](int, int, int) { return 20.0f; });
    KXImage* levels[3] = {&l0, &l1, &l2};
    KXMipMap pyramid(levels, 3);
    KXImage target(5, 1, 1, kKXPixelFloat, 0);
    auto draw = [&](float leftLod, float rightLod) {
        // The fill of -1 cannot come out of any level, so a pixel that was not drawn differs from
        // one that sampled level 0.
        FillImage(target, [](int, int, int) { return -1.0f; });
        // The third corner carries the mean of the other two, which makes the level of detail
        // depend on x alone.
        const WarpVertex v[3] = {
            {0, 0, 0, 0, leftLod}, {4, 0, 1, 0, rightLod}, {2, 4, 0.5f, 1, (leftLod + rightLod) / 2}};
        MeshWarpTriMipNoAccum_F32toF32_1ch(v, &pyramid, nullptr, &target, nullptr, 4, 0);
    };
    draw(4.0f, 4.0f);  // beyond the last level: the last level alone
    for (int x = 0; x < 5; ++x) EXPECT_EQ(GetComponent(target, x, 0, 0), 20.0f);
    draw(-1.0f, 3.0f);  // -1, 0, 1, 2, 3 across the row
    // The result is limited to the levels only after interpolation. Limiting the corners to 0 and
    // 2 first would give 0, 5, 10, 15 and 20.
    const float expected[5] = {0, 0, 10, 20, 20};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(GetComponent(target, x, 0, 0), expected[x]) << x;
    draw(-1.0f, 0.0f);
    // The middle pixel has level of detail -0.5. Extending the blend below level 0 would give -5;
    // level 0 alone gives 0.
    EXPECT_EQ(GetComponent(target, 2, 0, 0), 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN compares false with every number, so it passes through range checks that are not written
    // with it in mind; the expected outcome is level 0.
    draw(nan, nan);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(GetComponent(target, x, 0, 0), 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Dispatch.

const meshtest::NamedKernel kMipNoAccum[] = {KX_MESH_WARP_MIP_NOACCUM(MESHTEST_NAMED)};

// The identity's value: an opaque 16-bit alpha converts to 0 in an 8-bit target.
double IdentityExpected(int s, int d, int n, int x, int y, int c)
{
    // The alpha 65535 copies the pixel, and storing it in 8 bits then gives 0, as in the last
    // write case above.
    if (n == 4 && c == 3 && s == kKXPixelU16 && d == kKXPixelU8) return 0.0;
    return meshtest::IdentityExpected(s, d, n, x, y, c);
}

// One kernel of the family on the identity: what it draws, where its key routes it.
void DrawsTheIdentity(int s, int d, int n, std::size_t k, const std::string& name)
{
    // The last argument alternates with k, so neighbouring kernels in the table run with different
    // settings of it.
    Warp w(7, 6, n, s, d, 0, 0, false, k % 2);
    meshtest::FillIdentity(*w.source);
    w.Pyramid();
    MeshWarpDispatchMipNoAccum(&w.c, 0.0f);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x)
            for (int c = 0; c < n; ++c) {
                // Float targets are allowed an error that grows with the value, since 1e-4 alone
                // would be finer than float steps at large 16-bit values. Integer targets must
                // match exactly because rounding absorbs small errors.
                const double want = IdentityExpected(s, d, n, x, y, c);
                if (d == kKXPixelFloat)
                    ASSERT_NEAR(Raw(*w.target, x, y, c), want, 1e-4 * (1.0 + want)) << name;
                else
                    ASSERT_EQ(Raw(*w.target, x, y, c), want) << name << " at " << x << ", " << y;
            }
}

TEST(MeshWarpDispatchMipNoAccum, NamedEntriesChooseByWhatTheirNamesLeaveOpen)
{
    // A type of -1 is left open by the entry's name and taken from the image; a fixed type that
    // differs from the image must lead to nothing being drawn.
    meshtest::ForEachNamedEntry(
        {{MeshWarpDispatchMipNoAccum, -1, -1},
         {MeshWarpDispatchMipNoAccum_U16, kKXPixelU16, -1},
         {MeshWarpDispatchMipNoAccum_U8, kKXPixelU8, -1},
         {MeshWarpDispatchMipNoAccum_F32toF32, kKXPixelFloat, kKXPixelFloat},
         {MeshWarpDispatchMipNoAccum_U16toF32, kKXPixelU16, kKXPixelFloat},
         {MeshWarpDispatchMipNoAccum_U8toF32, kKXPixelU8, kKXPixelFloat}},
        [](const meshtest::NamedEntry& e, int s, int d, bool drawn) {
            Warp w(4, 3, 3, s, d);
            meshtest::FillIdentity(*w.source);
            w.Pyramid();
            e.dispatch(&w.c, 0.0f);
            // The check covers the whole target, so a refused call must not have written even part
            // of it.
            EXPECT_EQ(!meshtest::IsZero(*w.target), drawn) << TypeName(s) << " to " << TypeName(d);
            if (drawn) {
                EXPECT_NEAR(Raw(*w.target, 3, 2, 2), meshtest::IdentityExpected(s, d, 3, 3, 2, 2), 1e-4);
            }
        });
}

TEST(MeshWarpDispatchMipNoAccum, RunsTheMeshLoopOnceWithItsKernel)
{
    // The dispatch draws what the mesh loop draws with the keyed kernel: 2 (W - 1) (H - 1)
    // triangles of a field that moves and compresses the source.
    for (int n : {1, 3}) {
        Warp a(6, 5, n, kKXPixelFloat, kKXPixelFloat), b(6, 5, n, kKXPixelFloat, kKXPixelFloat);
        for (Warp* w : {&a, &b}) {
            // The same seed, field and pyramid argument make the two warps equal, so only the way
            // of drawing differs.
            FillNoise(*w->source, 9);
            FillImage(*w->field, [](int x, int y, int c) { return c ? 0.2f * y : -0.3f * x + 0.5f; });
            w->Pyramid(0.75f);
        }
        MeshWarpDispatchMipNoAccum_F32toF32(&a.c, 0.8f);
        int calls = 0;
        const MeshWarpTriKernel kernel = MeshWarpFindKernel(kMeshWarpMip, kMeshWarpNoAccum, kKXPixelFloat,
                                                            kKXPixelFloat, n);
        // The strength has to be the same 0.8 as in the dispatch call, or the two meshes would
        // have different corners.
        MeshWarpMeshLoop<kxmesh::MipCorners>(&b.c, 0.8f,
                                             [&](const WarpVertex* v, const KXMipMap* m, const KXImage* s, KXImage* t,
                                                 KXImage* count, int lastColumn, int lastRow) {
                                                 ++calls;
                                                 kernel(v, m, s, t, count, lastColumn, lastRow);
                                             });
        // A 6 x 5 target has 5 x 4 cells of two triangles each, which makes 40 calls.
        EXPECT_EQ(calls, 2 * 5 * 4);
        EXPECT_EQ(ImageBytes(*a.target), ImageBytes(*b.target));
        // Guards against the two results being equal only because neither run drew anything.
        EXPECT_FALSE(meshtest::IsZero(*a.target));
    }
}

TEST(MeshWarpDispatchMipNoAccum, UnsupportedTypesAndMissingPyramidsDrawNothing)
{
    struct Case {
        const char* name;
        // Changes one working warp so that it has to be refused. The lambdas capture nothing,
        // which lets them convert to this plain function pointer.
        void (*spoil)(Warp&);
    } cases[] = {
        {"source of pixel type 3",
         [](Warp& w) {
             w.source.reset(QN_NEW KXImage(4, 3, 2, kKXPixelS8, 0));
             FillImage(*w.source, [](int, int, int) { return 9.0f; });
             // The warp owns its images while w.c holds plain pointers to them, so after a reset
             // the pointer must be set again or it would refer to a deleted image.
             w.c.source = w.source.get();
         }},
        {"five channels",
         [](Warp& w) {
             w.source.reset(QN_NEW KXImage(4, 3, 5, kKXPixelU8, 0));
             w.target.reset(QN_NEW KXImage(4, 3, 5, kKXPixelU8, 0));
             FillImage(*w.source, [](int, int, int) { return 9.0f; });
             // The new target has to start at zero because the final check looks for any value
             // other than 0.
             meshtest::Zero(*w.target);
             w.c.source = w.source.get();
             w.c.target = w.target.get();
             // The pyramid is made again for the new source, so the channel count is the only
             // reason left to refuse.
             w.Pyramid();
         }},
        {"no pyramid", [](Warp& w) { w.c.mipMap = nullptr; }},
        {"no level-of-detail image", [](Warp& w) { w.c.lodImage = nullptr; }},
        {"level-of-detail image of another size",
         [](Warp& w) {
             // The height still matches the 4 x 3 target; only the width is one short.
             w.lod.reset(QN_NEW KXImage(3, 3, 1, kKXPixelFloat, 0));
             w.c.lodImage = w.lod.get();
         }},
        {"pyramid of another pixel type",
         [](Warp& w) {
             // The statics outlive this lambda, which they must because w.c keeps only a pointer
             // to the pyramid until the dispatch has run. Size and channel count match the source,
             // so only the pixel type differs.
             static KXImage other(4, 3, 2, kKXPixelU16, 0);
             static KXImage* levels[1] = {&other};
             static KXMipMap pyramid(levels, 1);
             w.c.mipMap = &pyramid;
         }},
    };
    for (const Case& cs : cases) {
        Warp w(4, 3, 2, kKXPixelU8, kKXPixelU8);
        FillImage(*w.source, [](int, int, int) { return 9.0f; });
        // The pyramid is made before the damage; without it each case would be refused for the
        // missing pyramid and its own reason would go untested.
        w.Pyramid();
        cs.spoil(w);
        MeshWarpDispatchMipNoAccum(&w.c, 0.0f);
        EXPECT_TRUE(meshtest::IsZero(*w.target)) << cs.name;
    }
}

}  // namespace

// Gives the constant external linkage, which a const at namespace scope lacks by default. The
// enclosing namespace prevents a clash with the equally named records of the other test files.
extern const meshtest::KernelFamily kKernelFamily;
// The first filter and accumulation pair is this family's own key; the second pair names a
// different family, bilinear without accumulation.
const meshtest::KernelFamily kKernelFamily = {"MipNoAccum", kMipNoAccum, sizeof kMipNoAccum / sizeof kMipNoAccum[0], kMeshWarpMip, kMeshWarpNoAccum,
                                              true, kMeshWarpBilinear, kMeshWarpNoAccum, DrawsTheIdentity};

}  // namespace mip_test
