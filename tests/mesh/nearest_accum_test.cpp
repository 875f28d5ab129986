/*
 * Checks the triangle kernels and dispatch entries that take the nearest source pixel and keep a
 * running mean in the target, with the number of hits in a count image. A long table of one-pixel
 * draws fixes the rounding, wrapping and counter limit for the type pairs. Other tests check how
 * the count image is addressed, which entry accepts which types, and which setups are refused. A
 * folded mesh compares 16-bit with 8-bit sources under many overlapping hits. Target and count
 * together form the state of the mean, so the tests set or check both. The record at the end
 * exposes the kernel table and the identity check outside the unnamed namespace.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/mesh/kxmeshdispatch.h"
#include "imagelib/mesh/kxmeshtri.h"
#include "tests/mesh/meshtest.h"
#include "tests/support/fixtures.h"

namespace nearest_accum_test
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

// Used as a sample only; integer targets are expected to store 0 for it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A triangle that covers pixel (0, 0) of a 1 x 1 target only, sampling source pixel (0, 0).
const WarpVertex kOnePixel[3] = {{-0.5f, -0.5f, 0, 0, 0}, {0.5f, -0.5f, 0, 0, 0}, {-0.5f, 0.5f, 0, 0, 0}};

struct Hits {
    const char* name;
    int sourceType, targetType;
    int counter;    // before the first sample
    double stored;  // the target's value before the first sample
    std::vector<double> samples;
    double expected;
    int counterAfter;
};

// Runs the kernel once for each sample on the same target and count, so the mean and its counter
// build up across the calls. The kernel is looked up by key, which lets one table cover the type
// pairs.
void RunHits(const Hits& h)
{
    KXImage source(1, 1, 1, h.sourceType, 0), target(1, 1, 1, h.targetType, 0), count(1, 1, 1, kKXPixelU8, 0);
    SetRaw(target, 0, 0, 0, h.stored);
    // A counter above 0 makes the stored value count as the mean of that many earlier samples,
    // which reaches the high counters without hundreds of calls.
    SetRaw(count, 0, 0, 0, h.counter);
    const MeshWarpTriKernel kernel =
        MeshWarpFindKernel(kMeshWarpNearest, kMeshWarpAccum, h.sourceType, h.targetType, 1);
    ASSERT_NE(kernel, nullptr) << h.name;
    for (double s : h.samples) {
        SetRaw(source, 0, 0, 0, s);
        // The pyramid is null because nearest sampling reads the source image directly.
        kernel(kOnePixel, nullptr, &source, &target, &count, 0, 0);
    }
    // Float targets hold the nearest float, so the expected value is rounded likewise before the
    // exact comparison.
    const double expected = h.targetType == kKXPixelFloat ? (double)(float)h.expected : h.expected;
    EXPECT_TRUE(SameNumber(Raw(target, 0, 0, 0), expected))
        << h.name << " (" << TypeName(h.sourceType) << " to " << TypeName(h.targetType) << "): " << Raw(target, 0, 0, 0)
        << ", not " << expected;
    EXPECT_EQ(Raw(count, 0, 0, 0), h.counterAfter) << h.name;
}

// A new sample weighs 1 / (counter + 1), and integer targets round after each hit, not once at the
// end. For 0, 1, 0 the stored values are 0, then 0.5 rounded to 1, then 2/3 rounded to 1, although
// the true mean of 1/3 would round to 0.
TEST(MeshWarpTriNearestAccum, RunningMeanRoundsAndStoresAsEachTypeSays)
{
    const int F = kKXPixelFloat, U16 = kKXPixelU16, U8 = kKXPixelU8;
    // The weight is a float, which decides ties. With counter 5, 3 / 6 rounds up to 1, but with
    // counter 49, 25 times the float nearest 1/50 falls just under 0.5 and gives 0; 37.5 at
    // counter 24 likewise falls just under 1.5 and gives 1. At counter 255 the weight stays 1/256:
    // 128 reaches 0.5 and stores 1, 127 does not. Float targets keep the rounding error of
    // repeated steps, so seven hits of 255 end one float step above 255.
    const Hits cases[] = {
        // Float samples into integer targets: v + 0.5 truncated, low bits, NaN and overflow 0.
        {"largest float below 0.5", F, U16, 0, 7, {0.49999997}, 0, 1},
        {"0.5", F, U16, 0, 7, {0.5}, 1, 1},
        {"1.5", F, U16, 0, 7, {1.5}, 2, 1},
        {"-1.4", F, U16, 0, 7, {-1.4}, 0, 1},
        {"-1.5", F, U16, 0, 7, {-1.5}, 65535, 1},
        {"-1.5 in 8 bits", F, U8, 0, 7, {-1.5}, 255, 1},
        {"-2.0", F, U16, 0, 7, {-2.0}, 65535, 1},
        {"65535.4", F, U16, 0, 7, {65535.4}, 65535, 1},
        {"65535.5", F, U16, 0, 7, {65535.5}, 0, 1},
        {"2^16 + 100", F, U16, 0, 7, {65636}, 100, 1},
        {"255.4 in 8 bits", F, U8, 0, 7, {255.4}, 255, 1},
        {"255.5 in 8 bits", F, U8, 0, 7, {255.5}, 0, 1},
        {"300 in 8 bits", F, U8, 0, 7, {300}, 44, 1},
        {"32767 in 8 bits", F, U8, 0, 7, {32767}, 255, 1},
        {"32767.5 in 8 bits", F, U8, 0, 7, {32767.5}, 0, 1},
        {"40000 in 8 bits", F, U8, 0, 7, {40000}, 0, 1},
        {"3e9", F, U16, 0, 7, {3.0e9}, 0, 1},
        {"NaN", F, U16, 0, 7, {kNaN}, 0, 1},
        {"NaN in 8 bits", F, U8, 0, 7, {kNaN}, 0, 1},
        {"counter 1 holding 3, sample 4", F, U16, 1, 3, {4.0}, 4, 2},
        {"counter 24, float q rounds 37.5 down", F, U16, 24, 0, {37.5}, 1, 25},
        {"counter 255 holding 100", F, U16, 255, 100, {100.0}, 100, 255},
        {"counter 255 holding 0, sample 128", F, U16, 255, 0, {128.0}, 1, 255},
        {"counter 255 holding 0, sample 127", F, U16, 255, 0, {127.0}, 0, 255},
        // Integer samples into float targets: the integer values, means unrounded.
        {"16-bit 65535", U16, F, 0, 7, {65535}, 65535, 1},
        {"8-bit 255", U8, F, 0, 7, {255}, 255, 1},
        {"10 then 11", U8, F, 0, 0, {10, 11}, 10.5, 2},
        {"65535 then 0", U16, F, 0, 0, {65535, 0}, 32767.5, 2},
        {"0, 0, 3", U8, F, 0, 0, {0, 0, 3}, 1.0, 3},
        {"seven hits of 255", U8, F, 0, 0, {255, 255, 255, 255, 255, 255, 255}, 255.0000152587890625, 7},
        {"seven float hits of 255", F, F, 0, 0, {255, 255, 255, 255, 255, 255, 255}, 255.0000152587890625, 7},
        {"counter 255 mean 100, sample 255", U8, F, 255, 100, {255}, 100.60546875, 255},
        {"float 1 then 2", F, F, 0, 0, {1.0, 2.0}, 1.5, 2},
        // Integer samples into 16-bit targets.
        {"8-bit 200 into 16 bits", U8, U16, 0, 7, {200}, 200, 1},
        {"counter 1 holding 10, sample 11", U16, U16, 1, 10, {11}, 11, 2},
        {"counter 1 holding 65535, sample 0", U16, U16, 1, 65535, {0}, 32768, 2},
        {"counter 2 holding 11, sample 0", U16, U16, 2, 11, {0}, 7, 3},
        {"0, 1, 0", U16, U16, 0, 0, {0, 1, 0}, 1, 3},
        {"counter 5 tie rounds up", U8, U16, 5, 0, {3}, 1, 6},
        {"counter 49 tie rounds down", U16, U16, 49, 0, {25}, 0, 50},
        {"counter 254 holding 33286, sample 263", U16, U16, 254, 33286, {263}, 33157, 255},
        {"counter 255 holding 100, sample 228", U16, U16, 255, 100, {228}, 101, 255},
        {"counter 255 holding 65535, sample 0", U16, U16, 255, 65535, {0}, 65279, 255},
        {"counter 255 holding 65535, sample 65535", U16, U16, 255, 65535, {65535}, 65535, 255},
        {"counter 255 holding 0, sample 128 in 16 bits", U8, U16, 255, 0, {128}, 1, 255},
        // Integer samples into 8-bit targets.
        {"8-bit 200", U8, U8, 0, 7, {200}, 200, 1},
        {"counter 1 holding 10, sample 11 in 8 bits", U8, U8, 1, 10, {11}, 11, 2},
        {"counter 2 holding 11, sample 0 in 8 bits", U8, U8, 2, 11, {0}, 7, 3},
        {"0, 1, 0 in 8 bits", U8, U8, 0, 0, {0, 1, 0}, 1, 3},
        {"counter 5 tie in 8 bits", U8, U8, 5, 0, {3}, 1, 6},
        {"counter 49 tie in 8 bits", U8, U8, 49, 0, {25}, 0, 50},
        {"counter 255 holding 100, sample 228 in 8 bits", U8, U8, 255, 100, {228}, 101, 255},
        {"counter 255 holding 255, sample 255", U8, U8, 255, 255, {255}, 255, 255},
        {"16-bit 300 into 8 bits", U16, U8, 0, 7, {300}, 44, 1},
        {"16-bit 32767 into 8 bits", U16, U8, 0, 7, {32767}, 255, 1},
        {"16-bit 32768 into 8 bits", U16, U8, 0, 7, {32768}, 0, 1},
        {"16-bit 65535 into 8 bits", U16, U8, 0, 7, {65535}, 0, 1},
    };
    for (const Hits& h : cases) RunHits(h);

    // A pixel hit 300 times keeps its counter at 255.
    Hits many{"300 hits", kKXPixelU8, kKXPixelU8, 0, 0, std::vector<double>(300, 9.0), 9, 255};
    RunHits(many);
}

TEST(MeshWarpTriNearestAccum, CountImageIsAddressedThroughItsOwnGeometryAndFirstByte)
{
    // A one-pixel triangle on pixel (1, 0) of a 3 x 2 target.
    const WarpVertex v[3] = {{0.5f, -0.5f, 0, 0, 0}, {1.5f, -0.5f, 0, 0, 0}, {0.5f, 0.5f, 0, 0, 0}};
    KXImage source(1, 1, 2, kKXPixelU8, 0);
    SetRaw(source, 0, 0, 0, 40);
    SetRaw(source, 0, 0, 1, 50);
    for (int bottomUp = 0; bottomUp < 2; ++bottomUp) {
        // Only the count changes its row order and it has four channels against the target's two,
        // so reusing the target's row order or pixel size for it would hit a wrong byte.
        KXImage target(3, 2, 2, kKXPixelU8, 0), count(3, 2, 4, kKXPixelU8, bottomUp);
        meshtest::Zero(target);
        // The hit counter starts at 0, while 171 in the other three channels reveals any write
        // beyond the first byte.
        FillImage(count, [](int, int, int c) { return c ? 171.0f : 0.0f; });
        MeshWarpTriNearestAccum_U8toU8_2ch(v, nullptr, &source, &target, &count, 2, 1);
        // The second identical call raises the counter to 2 and leaves the mean at 40 and 50.
        MeshWarpTriNearestAccum_U8toU8_2ch(v, nullptr, &source, &target, &count, 2, 1);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const bool hit = x == 1 && y == 0;
                // With a bottom-up count the hit must still be found at y = 0; a mix-up of row
                // orders would put it at y = 1.
                EXPECT_EQ(Raw(count, x, y, 0), hit ? 2 : 0) << x << ", " << y << ", bottom-up " << bottomUp;
                for (int c = 1; c < 4; ++c) EXPECT_EQ(Raw(count, x, y, c), 171);
                EXPECT_EQ(Raw(target, x, y, 0), hit ? 40 : 0);
                EXPECT_EQ(Raw(target, x, y, 1), hit ? 50 : 0);
            }
    }
}

// ---------------------------------------------------------------------------------------------
// Dispatch.

const meshtest::NamedKernel kNearestAccum[] = {KX_MESH_WARP_NEAREST_ACCUM(MESHTEST_NAMED)};

// One kernel of the family on the identity: what it draws, where its key routes it.
void DrawsTheIdentity(int s, int d, int n, std::size_t k, const std::string& name)
{
    // The last argument alternates with k, so neighbouring kernels in the table run with different
    // settings of it.
    Warp w(5, 4, n, s, d, 0, 0, true, k % 2);
    FillAccumValues(*w.source);
    // A failed route stops the check here, before the comparison could report a series of wrong
    // pixels for the same cause.
    ASSERT_TRUE(MeshWarpRoute(&w.c, 0.0f, kMeshWarpNearest, kMeshWarpAccum, s, d)) << name;
    // The tolerance is 0 because nearest sampling on the identity returns source values unchanged
    // and averaging equal values twice adds no error.
    ExpectAveragedIdentity(w, n, name, 0.0);
}

TEST(MeshWarpDispatchNearestAccum, NamedEntriesChooseByWhatTheirNamesLeaveOpen)
{
    // A type of -1 is left open by the entry's name; a fixed type that differs from the image must
    // lead to nothing being drawn.
    meshtest::ForEachNamedEntry(
        {{MeshWarpDispatchNearestAccum, -1, -1},
         {MeshWarpDispatchNearestAccum_U16, kKXPixelU16, -1},
         {MeshWarpDispatchNearestAccum_U8, kKXPixelU8, -1},
         {MeshWarpDispatchNearestAccum_F32toF32, kKXPixelFloat, kKXPixelFloat},
         {MeshWarpDispatchNearestAccum_U16toF32, kKXPixelU16, kKXPixelFloat},
         {MeshWarpDispatchNearestAccum_U8toF32, kKXPixelU8, kKXPixelFloat}},
        [](const meshtest::NamedEntry& e, int s, int d, bool drawn) {
            Warp w(4, 3, 3, s, d, 0, 0, true);
            FillAccumValues(*w.source);
            e.dispatch(&w.c, 0.0f);
            // Pixel (1, 1) lies inside the mesh, where triangles share edges, and is therefore hit
            // twice. A count of 0 shows that a refused call did not touch the count image either.
            EXPECT_EQ(Raw(*w.count, 1, 1, 0), drawn ? 2 : 0) << TypeName(s) << " to " << TypeName(d);
            EXPECT_EQ(Raw(*w.target, 2, 1, 2), drawn ? AccumValue(2, 1, 2) : 0.0);
        });
}

TEST(MeshWarpDispatchNearestAccum, MissingOrSmallCountImageAndOtherMismatchesDrawNothing)
{
    // Each case breaks one condition of a warp that would otherwise be drawn. The functions
    // replace the owned image and then the plain pointer in w.c, which would otherwise refer to a
    // deleted image.
    struct Case {
        const char* name;
        void (*spoil)(Warp&);
    } cases[] = {
        {"no count image", [](Warp& w) { w.c.countImage = nullptr; }},
        {"count image narrower than the target",
         [](Warp& w) {
             w.count.reset(QN_NEW KXImage(3, 3, 1, kKXPixelU8, 0));
             // The new image must start at zero for the check below to recognise a write.
             meshtest::Zero(*w.count);
             w.c.countImage = w.count.get();
         }},
        {"five channels",
         [](Warp& w) {
             w.source.reset(QN_NEW KXImage(4, 3, 5, kKXPixelU8, 0));
             // The target gets five channels too, so the channel count is refused and not a
             // difference between the images.
             w.target.reset(QN_NEW KXImage(4, 3, 5, kKXPixelU8, 0));
             FillImage(*w.source, [](int, int, int) { return 9.0f; });
             meshtest::Zero(*w.target);
             w.c.source = w.source.get();
             w.c.target = w.target.get();
         }},
        {"source of pixel type 3",
         [](Warp& w) {
             w.source.reset(QN_NEW KXImage(4, 3, 1, kKXPixelS8, 0));
             FillImage(*w.source, [](int, int, int) { return 9.0f; });
             w.c.source = w.source.get();
         }},
    };
    for (const Case& cs : cases) {
        Warp w(4, 3, 1, kKXPixelU8, kKXPixelU8, 0, 0, true);
        // Source values other than 0 make sure that a kernel which ran by mistake would show in
        // the target.
        FillImage(*w.source, [](int, int, int) { return 9.0f; });
        cs.spoil(w);
        MeshWarpDispatchNearestAccum(&w.c, 0.0f);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                for (int c = 0; c < w.target->channels; ++c) EXPECT_EQ(Raw(*w.target, x, y, c), 0.0) << cs.name;
        // The bounds come from the count image itself because one case makes it narrower than the
        // target. In the case without a count image, w.count still exists and must stay at zero.
        for (int y = 0; y < w.count->height; ++y)
            for (int x = 0; x < w.count->width; ++x) EXPECT_EQ(Raw(*w.count, x, y, 0), 0.0) << cs.name;
    }
}

TEST(MeshWarpDispatchNearestAccum, SixteenBitSamplesUpTo255MatchTheEightBitSource)
{
    // A field that folds every third column and row back over its neighbours, so that pixels see
    // more hits than the two of shared edges.
    for (int d : meshtest::kTypes)
        for (int n = 1; n <= 4; ++n) {
            // The pairs differ only in the source type, so for values up to 255 the samples and
            // thus each step of the mean must agree.
            Warp w16(12, 10, n, kKXPixelU16, d, 0, 0, true), w8(12, 10, n, kKXPixelU8, d, 0, 0, true);
            FillNoise(*w8.source, 5);
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 12; ++x)
                    for (int c = 0; c < n; ++c) SetRaw(*w16.source, x, y, c, Raw(*w8.source, x, y, c));
            // Indices 1, 4, 7 and so on get -1.6 and the others 0.3. The difference of 1.9 is
            // larger than the spacing of one pixel, so neighbouring mesh lines swap places and
            // triangles overlap.
            for (Warp* w : {&w16, &w8})
                FillImage(*w->field, [](int x, int y, int c) { return (c ? y : x) % 3 == 1 ? -1.6f : 0.3f; });
            MeshWarpDispatchNearestAccum(&w16.c, 1.0f);
            MeshWarpDispatchNearestAccum(&w8.c, 1.0f);
            // Whole images are compared byte by byte, so float targets must agree in their last
            // bit as well.
            EXPECT_EQ(ImageBytes(*w16.target), ImageBytes(*w8.target)) << TypeName(d) << " " << n;
            EXPECT_EQ(ImageBytes(*w16.count), ImageBytes(*w8.count)) << TypeName(d) << " " << n;
            int multiple = 0;
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 12; ++x) multiple += Raw(*w8.count, x, y, 0) > 2;
            // Makes sure that the field really folds the mesh; without pixels hit more than twice,
            // the comparison would test no more than shared edges do. Looking at the 8-bit count
            // is enough because the counts were compared above.
            EXPECT_GT(multiple, 0);
        }
}

}  // namespace

// Without this declaration the constant would have internal linkage and could not be used from
// another translation unit. The enclosing namespace keeps it distinct from the records of the same
// name in the other test files.
extern const meshtest::KernelFamily kKernelFamily;
// The first filter and accumulation pair is this family's own key; the second pair names nearest
// sampling without accumulation.
const meshtest::KernelFamily kKernelFamily = {"NearestAccum", kNearestAccum, sizeof kNearestAccum / sizeof kNearestAccum[0], kMeshWarpNearest, kMeshWarpAccum,
                                              true, kMeshWarpNearest, kMeshWarpNoAccum, DrawsTheIdentity};

}  // namespace nearest_accum_test
