/*
 * Checks the mesh warp from refused arguments to failed allocations, and beneath it the
 * level-of-detail measure and the two dispatchers that pick a drawing routine from flags and pixel
 * types. Tests of the whole warp mostly fill a Call, change the few settings they are about and
 * compare the destination's bytes or numbers. Tests below that entry point build a context
 * themselves, through LodBlock or Warp. Expected results are worked out by hand, drawn by a second
 * route, or taken from the same call under other settings. Memory hooks are created after the
 * images a test needs, so that only the warp's own allocations are counted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/mesh/kxmeshdispatch.h"
#include "imagelib/mesh/kxmeshloop.h"
#include "imagelib/mesh/kxmeshwarp.h"
#include "imagelib/warp/kxmipmap.h"
#include "imagelib/warp/kxzoom.h"
#include "tests/mesh/meshtest.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace meshwarp_test
{

namespace {

using meshtest::Raw;
using meshtest::SetRaw;
using meshtest::TypeName;
using meshtest::Warp;

// Compared with the whole of the captured error output, newline included, so a second message or a
// changed word fails the refusal test.
const char kRefusal[] = "can't warp image, input files not of correct types and sizes\n";

KXImagePtr Image(int w, int h, int channels, int type, int bottomUp = 0)
{
    KXImagePtr im(QN_NEW KXImage(w, h, channels, type, bottomUp));
    meshtest::Zero(*im);
    return im;
}

// The arguments of one call, over images it owns; Run calls the warp.
struct Call {
    // `other` stays null unless a test sets it, and then the warp runs without a merge.
    KXImagePtr destination, source, field, other;
    // The defaults describe the plainest call: nearest sampling, drawing over, factor 1 and amount
    // 0, which leaves the mesh where it is whatever the field holds.
    int sampling = 0, mip = 0, accumulate = 0, supersampling = 1, mergeMode = 0;
    float mix = 0.0f, amount = 0.0f;

    // Destination, source and field share one size and one row order; the field has two float
    // channels whatever the image type is.
    Call(int w, int h, int channels, int type, int bottomUp = 0)
        : destination(Image(w, h, channels, type, bottomUp)),
          source(Image(w, h, channels, type, bottomUp)),
          field(Image(w, h, 2, kKXPixelFloat, bottomUp))
    {
    }
    // A given `dst` replaces the owned destination for this call only; passing the call's own
    // source makes the warp run in place.
    int Run(KXImage* dst = nullptr)
    {
        return KXMeshWarp(dst ? dst : destination.get(), source.get(), field.get(), sampling, mip, accumulate,
                          other.get(), mix, supersampling, mergeMode, 0, amount);
    }
};

// ---------------------------------------------------------------------------------------------
// Refusals.

struct Shape {
    int w, h, channels, type;  // channels 0: no image
};

// One call to be refused. The cases start from a valid 4 x 3 set of images and spoil one property,
// changing several images together where a mismatch in size or type would otherwise be the reason
// for the refusal.
struct Refusal {
    const char* name;
    Shape destination, source, field, other;
};

TEST(KXMeshWarp, RefusesImagesItCannotWarpWithoutAllocatingOrTouchingAnything)
{
    const int U8 = kKXPixelU8, U16 = kKXPixelU16, F = kKXPixelFloat;
    const Shape d{4, 3, 4, U8}, f{4, 3, 2, F}, none{0, 0, 0, 0};
    const Refusal cases[] = {
        {"no destination", {4, 3, 0, U8}, d, f, none},
        {"no source", d, {4, 3, 0, U8}, f, none},
        {"no field", d, d, {4, 3, 0, F}, none},
        {"destination one pixel narrower", {3, 3, 4, U8}, d, f, none},
        {"destination one pixel lower", {4, 2, 4, U8}, d, f, none},
        {"16-bit destination for an 8-bit source", {4, 3, 4, U16}, d, f, none},
        {"3-channel destination for a 4-channel source", {4, 3, 3, U8}, d, f, none},
        {"16-bit field", d, d, {4, 3, 2, U16}, none},
        {"pixel type 3", {4, 3, 4, kKXPixelS8}, {4, 3, 4, kKXPixelS8}, f, none},
        {"pixel type 7", {4, 3, 1, kKXPixelDouble}, {4, 3, 1, kKXPixelDouble}, f, none},
        {"5 channels", {4, 3, 5, U8}, {4, 3, 5, U8}, f, none},
        {"source one pixel wide", {1, 3, 4, U8}, {1, 3, 4, U8}, {1, 3, 2, F}, none},
        {"source one pixel high", {4, 1, 4, U8}, {4, 1, 4, U8}, {4, 1, 2, F}, none},
        {"field one pixel wide", d, d, {1, 3, 2, F}, none},
        {"field one pixel high", d, d, {4, 1, 2, F}, none},
        {"field of 3 channels", d, d, {4, 3, 3, F}, none},
        {"field of 1 channel", d, d, {4, 3, 1, F}, none},
        {"other narrower", d, d, f, {3, 3, 4, U8}},
        {"other lower", d, d, f, {4, 2, 4, U8}},
        {"other of 3 channels", d, d, f, {4, 3, 3, U8}},
        {"other of pixel type 3", d, d, f, {4, 3, 4, kKXPixelS8}},
    };
    // A shape with 0 channels becomes a null pointer, which is how the missing images and the
    // absent `other` reach the warp.
    auto make = [](const Shape& s) { return s.channels ? Image(s.w, s.h, s.channels, s.type) : KXImagePtr(); };
    for (const Refusal& r : cases) {
        KXImagePtr dst = make(r.destination), src = make(r.source), field = make(r.field), other = make(r.other);
        if (src) FillNoise(*src, 3);
        if (field) FillImage(*field, [](int, int, int) { return 0.5f; });
        // The destination gets a pattern that changes along the row and with the channel, so that
        // clearing it or writing into it shows in the byte comparison.
        if (dst) FillImage(*dst, [](int x, int, int c) { return (float)(x + c + 1); });
        const std::vector<uint8_t> before = dst ? ImageBytes(*dst) : std::vector<uint8_t>();
        for (int accumulate : {0, 1}) {
            // Created anew for each call and after the images, so the count and the captured text
            // belong to this one warp.
            CountingMemHooks hooks;
            StderrCapture err;
            // Mip-mapping, supersampling by 2 and a merge are all asked for, features that need
            // storage; a count of 0 therefore shows that the checks come before any of that work.
            const int result = KXMeshWarp(dst.get(), src.get(), field.get(), 1, 1, accumulate, other.get(), 0.5f, 2, 1,
                                          0, 1.0f);
            EXPECT_EQ(result, 0) << r.name;
            EXPECT_EQ(err.Text(), kRefusal) << r.name;
            EXPECT_EQ(hooks.Allocations(), 0) << r.name;
            if (dst) {
                EXPECT_EQ(ImageBytes(*dst), before) << r.name;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Amount 0 without averaging or supersampling.

// A source value every type holds; four channels are opaque or, with every component 0,
// transparent.
double Value(int type, int channels, int x, int y, int c)
{
    // Every component must be 0, not just alpha: inner pixels are composited more than once, and
    // only an all-zero pixel adds nothing to the zeroed destination each time.
    if (channels == 4 && (x + 2 * y) % 3 == 0) return 0.0;
    if (channels == 4 && c == 3) return meshtest::FullOf(type);
    // The remainder stays below 200, so it fits 8 bits and is a whole number in every type. Pixel
    // (1, 0), channel 2 gives 7 + 6 = 13.
    return (double)((x * 7 + y * 13 + c * 3) % 200);
}

// Opaque pixels replace what lies under them and fully transparent ones add nothing, so drawing a
// shared cell border twice leaves the source's bytes unchanged. Semi-transparent pixels would not
// survive this and have their own test.
TEST(KXMeshWarp, AmountZeroReproducesTheSourceOnEveryPath)
{
    struct Path {
        const char* name;
        int sampling, mip;
    } paths[] = {{"nearest", 0, 0}, {"bilinear", 1, 0}, {"mip-mapped", 0, 1}};
    for (const Path& p : paths)
        for (int type : meshtest::kTypes)
            for (int n = 1; n <= 4; ++n) {
                if (p.mip && type == kKXPixelFloat) continue;  // trilinear floats are near, not exact
                // Odd channel counts run bottom-up and even ones top-down, which covers both row
                // orders without doubling the loops.
                const int bottomUp = n % 2;
                Call call(9, 7, n, type, bottomUp);
                for (int y = 0; y < 7; ++y)
                    for (int x = 0; x < 9; ++x)
                        for (int c = 0; c < n; ++c) SetRaw(*call.source, x, y, c, Value(type, n, x, y, c));
                // The vectors are deliberately not zero: amount 0 has to cancel them.
                FillImage(*call.field, [](int x, int y, int c) { return c ? 0.25f * x : -0.5f * y; });
                call.sampling = p.sampling;
                call.mip = p.mip;
                ASSERT_EQ(call.Run(), 1);
                EXPECT_EQ(ImageBytes(*call.destination), ImageBytes(*call.source))
                    << p.name << " " << TypeName(type) << " " << n << " channels";
            }
}

// Pins the visible effect of cells sharing their border pixels, so a change to the coverage rule
// at cell edges shows up here.
TEST(KXMeshWarp, SemiTransparentPixelsInsideAreCompositedTwice)
{
    // Every inner column is drawn by the cells on both sides of it; the outer columns once.
    for (int sampling : {0, 1}) {
        Call call(3, 3, 4, kKXPixelU8);
        FillImage(*call.source, [](int, int, int c) { return (float)(c == 0 ? 60 : c == 1 ? 30 : c == 2 ? 0 : 128); });
        FillImage(*call.destination,
                  [](int, int, int c) { return (float)(c == 0 ? 100 : c == 1 ? 50 : c == 2 ? 0 : 128); });
        call.sampling = sampling;
        ASSERT_EQ(call.Run(), 1);
        // Each pass gives source + destination * (255 - 128) / 255, rounded. Channel 0: 60 + 100 *
        // 0.498 = 109.8, so 110; again, 60 + 110 * 0.498 = 114.8, so 115. Alpha goes from 128 to
        // 192 and then 224.
        const double once[4] = {110, 55, 0, 192}, twice[4] = {115, 57, 0, 224};
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(Raw(*call.destination, x, y, c), x == 1 ? twice[c] : once[c])
                        << sampling << " at " << x << ", " << y;
    }
}

// The out-of-place result is the reference. It must be drawn first, because the in-place call
// overwrites the source that both of them read.
TEST(KXMeshWarp, DestinationThatIsTheSourceIsWarpedFromACopy)
{
    for (int mip : {0, 1}) {
        Call call(16, 12, 3, kKXPixelU16);
        FillNoise(*call.source, 5);
        const std::vector<uint8_t> original = ImageBytes(*call.source);
        FillImage(*call.field, [](int x, int y, int c) { return c ? 0.3f * y - 1.0f : 1.5f + 0.1f * x; });
        call.amount = 1.0f;
        call.mip = mip;
        call.sampling = 1;
        // Both destinations must start with the same pixels: the vectors push the mesh at least
        // 1.5 pixels to the right, so the leftmost columns are not drawn and keep what was there.
        KXImage::CopyRegion(call.destination.get(), 0, 0, call.source.get(), 0, 0, 16, 12);
        ASSERT_EQ(call.Run(), 1);
        ASSERT_EQ(KXMeshWarp(call.source.get(), call.source.get(), call.field.get(), 1, mip, 0, nullptr, 0.0f, 1, 0, 0,
                             1.0f),
                  1);
        EXPECT_EQ(ImageBytes(*call.source), ImageBytes(*call.destination)) << mip;
        // Guards against a warp that draws nothing, which would satisfy the comparison above
        // because the destination began as a copy of the source.
        EXPECT_NE(ImageBytes(*call.source), original) << mip;
    }
}

// ---------------------------------------------------------------------------------------------
// Averaging.

TEST(KXMeshWarp, AveragingRoundsTheMeanAndClearsOrKeepsWhatNothingReaches)
{
    // Column 2 of a 3 x 2 source moves onto column 0: the folded cell samples 21 at column 0,
    // where the first cell sampled 10; nothing reaches column 2.
    for (int accumulate : {1, 2}) {
        Call call(3, 2, 1, kKXPixelU8);
        FillImage(*call.source, [](int x, int, int) { return x == 0 ? 10.0f : 21.0f; });
        // With amount 1, column 2 lands at 2 - 2 = 0 and column 1 stays, so the second cell is
        // folded back over the first.
        FillImage(*call.field, [](int x, int, int c) { return c == 0 && x == 2 ? -2.0f : 0.0f; });
        FillImage(*call.destination, [](int, int, int) { return 7.0f; });
        call.amount = 1.0f;
        call.accumulate = accumulate;
        ASSERT_EQ(call.Run(), 1);
        const double uncovered = accumulate == 1 ? 0.0 : 7.0;  // 2 draws into the destination itself
        for (int y = 0; y < 2; ++y) {
            // Samples 10 and 21 average to 15.5, which rounds up to 16. The destination's earlier
            // 7 takes no part in the mean under either rule; with it the result would be near 13.
            EXPECT_EQ(Raw(*call.destination, 0, y, 0), 16.0) << accumulate;
            // Both cells sample source column 1 here, so the mean of 21 and 21 stays 21.
            EXPECT_EQ(Raw(*call.destination, 1, y, 0), 21.0) << accumulate;
            EXPECT_EQ(Raw(*call.destination, 2, y, 0), uncovered) << accumulate;
        }
    }
}

// The same fold as in the 8-bit test, with values whose means are exact in binary, so any rounding
// term added to a float mean would show.
TEST(KXMeshWarp, FloatAveragingAddsNoBias)
{
    Call call(3, 2, 2, kKXPixelFloat);
    FillImage(*call.source, [](int x, int, int c) { return x == 0 ? 0.25f + c : 0.5f; });
    FillImage(*call.field, [](int x, int, int c) { return c == 0 && x == 2 ? -2.0f : 0.0f; });
    call.amount = 1.0f;
    call.accumulate = 1;
    ASSERT_EQ(call.Run(), 1);
    // Channel 0 averages 0.25 and 0.5; channel 1 averages 1.25 and 0.5, giving 0.875.
    EXPECT_EQ(Raw(*call.destination, 0, 1, 0), 0.375);
    EXPECT_EQ(Raw(*call.destination, 0, 1, 1), 0.875);
    EXPECT_EQ(Raw(*call.destination, 2, 1, 0), 0.0);
}

// ---------------------------------------------------------------------------------------------
// The level of detail.

struct LodBlock {
    // Owns the images that the context `c` refers to by plain pointer, so replacing either image
    // means setting the pointer in `c` again. The field is bottom-up and the level image top-down.
    KXImagePtr field, lod;
    MeshWarpContext c;
    LodBlock(int w, int h, const std::function<float(int, int, int)>& vector)
        : field(Image(w, h, 2, kKXPixelFloat, 1)), lod(Image(w, h, 1, kKXPixelFloat))
    {
        FillImage(*field, vector);
        c.vectorField = field.get();
        c.lodImage = lod.get();
        c.fieldWidth = c.sourceWidth = w;
        c.fieldHeight = c.sourceHeight = h;
    }
    // Measures with an upper limit of 4 and expects one level at every pixel, borders included.
    // The first mismatch ends this method but not the calling test.
    void ExpectEverywhere(float amount, float want, const char* name)
    {
        MeshWarpLevelOfDetail(&c, amount, 4.0f);
        for (int y = 0; y < lod->height; ++y)
            for (int x = 0; x < lod->width; ++x)
                ASSERT_TRUE(meshtest::SameNumber(Raw(*lod, x, y, 0), want))
                    << name << " at " << x << ", " << y << ": " << Raw(*lod, x, y, 0);
    }
};

TEST(MeshWarpLevelOfDetail, MeasuresHowTheFieldShrinksEachNeighbourhood)
{
    // At amount 1 pixel x lands at 0.5 * x, and y likewise, so every distance halves and the level
    // is log2(2) = 1.
    LodBlock halve(7, 5, [](int x, int y, int c) { return c ? -0.5f * y : -0.5f * x; });
    halve.ExpectEverywhere(0.0f, 0.0f, "amount 0");
    halve.ExpectEverywhere(1.0f, 1.0f, "halved");
    // Pixel x lands at 1.5 * x, so the level is log2(1 / 1.5), about -0.585. Negative levels are
    // kept, not raised to 0.
    MeshWarpLevelOfDetail(&halve.c, -1.0f, 4.0f);  // stretched by 1.5
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_NEAR(Raw(*halve.lod, x, y, 0), std::log2(2.0 / 3.0), 1e-6);
    // All pixels land on (0, 0), so the distances after the warp are 0 and the ratio has no finite
    // value; the limit of 4 takes its place.
    LodBlock collapse(6, 4, [](int x, int y, int c) { return c ? -(float)y : -(float)x; });
    collapse.ExpectEverywhere(1.0f, 4.0f, "onto one point");
    LodBlock nan(5, 4, [](int x, int, int) { return x == 2 ? NAN : 0.0f; });
    MeshWarpLevelOfDetail(&nan.c, 1.0f, 4.0f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_FALSE(std::isnan(Raw(*nan.lod, x, y, 0)));
            // Columns 1 to 3 either hold the NaN or have it as a neighbour, and their level falls
            // back to 0. The other columns need only be free of NaN.
            if (x >= 1 && x <= 3) {
                EXPECT_EQ(Raw(*nan.lod, x, y, 0), 0.0);
            }
        }
    // Only the field at the source's pixels counts: a field of twice the size, halving too.
    LodBlock big(13, 9, [](int x, int y, int c) { return c ? -0.5f * y : -0.5f * x; });
    // The field is read at the source's own pixel coordinates, not stretched to the source's size.
    // Source pixel 1 reads -0.5 and lands at 0.5, giving level 1; stretched, it would read -1 at
    // field pixel 2, everything would collapse and the level would be 4.
    big.c.sourceWidth = 7;
    big.c.sourceHeight = 5;
    big.lod = Image(7, 5, 1, kKXPixelFloat);
    // The assignment above gave up the first level image, so the context has to be pointed at the
    // new one before the next measurement.
    big.c.lodImage = big.lod.get();
    big.ExpectEverywhere(1.0f, 1.0f, "field of twice the size");
}

TEST(MeshWarpLevelOfDetail, EdgeAndCornerPixelsCountOnlyTheirNeighboursInside)
{
    // Column 0 moved left by 1: the distances from pixel (1, y) to its left neighbours grow.
    LodBlock b(3, 3, [](int x, int, int c) { return c == 0 && x == 0 ? -1.0f : 0.0f; });
    MeshWarpLevelOfDetail(&b.c, 1.0f, 4.0f);
    const float r2 = (float)std::sqrt(2.0), r5 = (float)std::sqrt(5.0);
    const float k = (float)(1.0 / std::log(2.0));
    // The base 2 logarithm of the summed neighbour distances before the warp, `u`, over those
    // after it, `d`. The mix of float and double steps matters, because the results are compared
    // exactly.
    auto level = [&](float u, float d) { return (float)(std::log((double)u / (double)d) * (double)k); };
    // Corner (0, 0): neighbours (0, 1) at 1, (1, 0) at 2, (1, 1) at sqrt 5.
    EXPECT_EQ(Raw(*b.lod, 0, 0, 0), level((1.0f + 1.0f) + r2, (1.0f + 2.0f) + r5));
    // Edge (1, 0): (0, 0) at 2, (0, 1) at sqrt 5, (1, 1), (2, 0) at 1, (2, 1) at sqrt 2.
    EXPECT_EQ(Raw(*b.lod, 1, 0, 0), level((((1.0f + r2) + 1.0f) + 1.0f) + r2, (((2.0f + r5) + 1.0f) + 1.0f) + r2));
    // The neighbours of this corner lie in columns 1 and 2, which do not move, so the ratio is 1
    // and its logarithm 0.
    EXPECT_EQ(Raw(*b.lod, 2, 2, 0), 0.0);
}

// ---------------------------------------------------------------------------------------------
// Supersampling and the merge.

TEST(KXMeshWarp, SupersamplingDrawsAtTheFactorAndZoomsDown)
{
    Call call(100, 50, 3, kKXPixelU8);
    FillNoise(*call.source, 9);
    FillImage(*call.field, [](int x, int y, int c) { return c ? 0.02f * x : 0.5f * std::sin(0.2f * y); });
    call.amount = 2.0f;
    call.sampling = 1;
    call.supersampling = 2;
    ASSERT_EQ(call.Run(), 1);

    // The same by hand: the mesh drawn into a cleared 200 x 100 target, then the B-spline zoom.
    Warp w(100, 50, 3, kKXPixelU8, kKXPixelU8, 200, 100);
    KXImage::CopyRegion(w.source.get(), 0, 0, call.source.get(), 0, 0, 100, 50);
    KXImage::CopyRegion(w.field.get(), 0, 0, call.field.get(), 0, 0, 100, 50);
    w.c.sampling = 1;
    // The amount goes in as the caller gave it, not multiplied by the factor, although the target
    // is twice as large. With sampling 1 this dispatcher goes on to the bilinear routine.
    MeshWarpDispatchNearest(&w.c, 2.0f);
    KXImagePtr reduced = Image(100, 50, 3, kKXPixelU8);
    KXZoom(reduced.get(), w.target.get(), KXZoomFilterBSplineTable, 2.0f, nullptr);
    EXPECT_EQ(ImageBytes(*call.destination), ImageBytes(*reduced));

    // Factors below 1 count as 1.
    Call one(20, 10, 2, kKXPixelU16), zero(20, 10, 2, kKXPixelU16);
    for (Call* c : {&one, &zero}) {
        FillNoise(*c->source, 2);
        FillImage(*c->field, [](int x, int, int k) { return k ? 0.0f : 0.1f * x; });
        c->amount = 1.0f;
        // Averaging with rule 1 makes each result independent of the destination's earlier
        // content, so `zero` can be run twice into the same image below.
        c->accumulate = 1;
    }
    zero.supersampling = 0;
    ASSERT_EQ(one.Run(), 1);
    ASSERT_EQ(zero.Run(), 1);
    EXPECT_EQ(ImageBytes(*one.destination), ImageBytes(*zero.destination));
    zero.supersampling = -3;
    ASSERT_EQ(zero.Run(), 1);
    EXPECT_EQ(ImageBytes(*one.destination), ImageBytes(*zero.destination));
}

TEST(KXMeshWarp, SupersampledSixteenBitMeanKeepsTheSixteenBitRange)
{
    // An identity warp averages one sample per target pixel: the mean, reduced, is the drawing
    // reduced, in the 16-bit range (not clamped to 255).
    auto run = [](int factor, int accumulate) {
        Call call(16, 16, 3, kKXPixelU16);
        // Values run from 20000 to 21500, far above 255, so a clamp to the 8-bit range anywhere on
        // the way would be obvious.
        FillImage(*call.source, [](int x, int, int) { return 20000.0f + 100.0f * x; });
        call.supersampling = factor;
        call.accumulate = accumulate;
        EXPECT_EQ(call.Run(), 1);
        // Hands the image out of the local Call, which is destroyed when the lambda returns.
        return std::move(call.destination);
    };
    for (int factor : {2, 3}) {
        const KXImagePtr drawn = run(factor, 0), averaged = run(factor, 1);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double d = Raw(*drawn, x, y, c), a = Raw(*averaged, x, y, c);
                    // Without this bound two images that were both black or both clamped would
                    // agree and pass the comparison below.
                    ASSERT_GT(d, 19000.0);
                    ASSERT_NEAR(a, d, 0.01 * d) << "supersampling " << factor << " at " << x << ", " << y;
                }
    }
}

TEST(KXMeshWarp, SupersampledSizeBeyondTheImageTypeFailsAsMemory)
{
    Call call(100, 50, 1, kKXPixelU8);
    // 2 to the 26th times the width of 100 is about 6.7 billion, beyond a 32-bit int; the height
    // of 50 overflows as well.
    call.supersampling = 1 << 26;
    CountingMemHooks hooks;
    try {
        call.Run();
        ADD_FAILURE() << "no failure";
    } catch (KXErr e) {
        EXPECT_EQ(e, kKXErrMemory);
    }
    // Whatever the warp had allocated before it threw must have been released again.
    EXPECT_EQ(hooks.Outstanding(), 0);
}

TEST(KXMeshWarp, MergeTakesTheMaximumOrMinimumThenMixesWithTheBias)
{
    // `mix` is the share of the other image. First the mode may replace the warped value by the
    // larger or smaller of the two, then the mix is taken; integer types add 0.5 and truncate,
    // floats add nothing: 0.25 * 0.75 + 0.75 * 0.5 = 0.5625.
    struct Case {
        int type, mode;
        float mix, warped, other, expected;
    } cases[] = {
        {kKXPixelU8, 0, 0.25f, 100, 200, 125},      // 50 + 75 + 0.5, truncated
        {kKXPixelU8, 1, 0.0f, 100, 200, 200},       // the maximum, + 0.5 truncated
        {kKXPixelU8, 1, 0.0f, 200, 100, 200},
        {kKXPixelU8, 2, 0.0f, 100, 200, 100},       // the minimum
        {kKXPixelU8, 2, 0.0f, 200, 100, 100},
        {kKXPixelU16, 0, 0.5f, 1001, 2000, 1501},  // 500 + 1000.5 + 0.5
        {kKXPixelU8, 7, 0.0f, 100, 200, 100},       // any other mode neither
        {kKXPixelFloat, 0, 0.25f, 0.5f, 0.75f, 0.5625f},
        {kKXPixelFloat, 1, 0.0f, 0.5f, 0.75f, 0.75f},
    };
    for (const Case& k : cases) {
        Call call(4, 3, 2, k.type);
        FillImage(*call.source, [&](int, int, int) { return k.warped; });
        call.other = Image(4, 3, 2, k.type, 1);
        FillImage(*call.other, [&](int, int, int) { return k.other; });
        call.mix = k.mix;
        call.mergeMode = k.mode;
        ASSERT_EQ(call.Run(), 1);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                for (int c = 0; c < 2; ++c)
                    EXPECT_EQ(Raw(*call.destination, x, y, c), k.expected)
                        << TypeName(k.type) << " mode " << k.mode << " at " << x << ", " << y;
        // The merge only reads the other image.
        EXPECT_EQ(Raw(*call.other, 1, 1, 0), (double)k.other);
    }
    // The other image may be of another type: its numbers enter unchanged.
    Call call(4, 3, 1, kKXPixelU8);
    FillImage(*call.source, [](int, int, int) { return 100.0f; });
    call.other = Image(4, 3, 1, kKXPixelFloat);
    FillImage(*call.other, [](int, int, int) { return 0.75f; });
    call.mix = 1.0f;
    ASSERT_EQ(call.Run(), 1);
    // A float rescaled to the 8-bit range would have given 191 instead.
    EXPECT_EQ(Raw(*call.destination, 2, 1, 0), 1.0);  // 0.75 + 0.5
}

// ---------------------------------------------------------------------------------------------
// The top dispatchers.

TEST(KXMeshWarp, SamplingFlag2ActsAs1)
{
    auto run = [](int sampling, int accumulate) {
        Call call(12, 9, 4, kKXPixelU8);
        FillNoise(*call.source, 4);
        FillImage(*call.field, [](int x, int y, int c) { return c ? 0.37f * x - 0.2f * y : 0.61f * y; });
        call.amount = 1.0f;
        call.sampling = sampling;
        call.accumulate = accumulate;
        EXPECT_EQ(call.Run(), 1);
        return ImageBytes(*call.destination);
    };
    for (int accumulate : {0, 1}) {
        EXPECT_EQ(run(2, accumulate), run(1, accumulate)) << accumulate;
        // Shows that the vectors do tell nearest from bilinear sampling, without which the
        // equality above would prove little.
        EXPECT_NE(run(0, accumulate), run(1, accumulate)) << accumulate;
    }
}

// What a top dispatcher draws into a block, against what the entry its routing names draws into
// a block of the same images.
struct RouteCase {
    const char* name;
    int sampling, accumulate, sourceType, targetType;
    std::function<void(const MeshWarpContext*, float)> expected;  // null: nothing drawn
};

// Builds a fresh block on every call, so two runs over the same case start from equal images and
// differ only in what `run` draws.
std::vector<uint8_t> Drawn(const RouteCase& r, bool mip, const std::function<void(const MeshWarpContext*, float)>& run)
{
    const bool counting = r.accumulate != 0;
    Warp w(6, 5, 3, r.sourceType, r.targetType, 0, 0, counting);
    // Samples lie between 1 and 97 and are never 0, so a drawn pixel stands out from a cleared
    // one.
    FillImage(*w.source, [](int x, int y, int c) { return (float)((x * 37 + y * 11 + c * 5) % 97 + 1); });
    FillImage(*w.field, [](int x, int y, int c) { return c ? 0.3f * x : -0.25f * y; });
    // A source of pixel type 3 gets no pyramid; its case expects the dispatcher to draw nothing.
    if (mip && r.sourceType <= kKXPixelFloat) w.Pyramid(0.5f);
    w.c.sampling = r.sampling;
    w.c.accumulate = r.accumulate;
    run(&w.c, 1.0f);
    std::vector<uint8_t> bytes = ImageBytes(*w.target);
    if (counting) {
        // The sample counts are appended to the pixels, so a route that draws the right colours
        // but counts wrongly still fails.
        const std::vector<uint8_t> counts = ImageBytes(*w.count);
        bytes.insert(bytes.end(), counts.begin(), counts.end());
    }
    return bytes;
}

// Gives a bare triangle kernel the signature of a dispatcher, so it can stand as the expected
// route. The kernels named in the tables are the 3-channel ones because Drawn works with 3
// channels; mip-mapped kernels also need their own corner type.
template <MeshWarpTriKernel K, class Corners = kxmesh::SourcePixelCorners>
void Loop(const MeshWarpContext* c, float amount)
{
    MeshWarpMeshLoop<Corners>(c, amount, K);
}

// A route has to match the expected entry and also differ from a block nobody drew into; otherwise
// two routines that both did nothing would pass. A null entry demands the untouched block.
void RunRoutes(const RouteCase* cases, size_t n, bool mip, void (*top)(const MeshWarpContext*, float))
{
    for (size_t i = 0; i < n; ++i) {
        const RouteCase& r = cases[i];
        const std::vector<uint8_t> got = Drawn(r, mip, top);
        const std::vector<uint8_t> untouched = Drawn(r, mip, [](const MeshWarpContext*, float) {});
        if (r.expected) {
            EXPECT_EQ(got, Drawn(r, mip, r.expected)) << r.name;
            EXPECT_NE(got, untouched) << r.name;
        } else {
            EXPECT_EQ(got, untouched) << r.name;
        }
    }
}

TEST(MeshWarpDispatchNearest, RoutesByTheFlagsThenThePixelTypes)
{
    // The order of the cases follows the order of the decisions: a set sampling flag wins over
    // averaging, averaging over the pixel types, and the target type decides only for a float
    // source.
    const int F = kKXPixelFloat, U16 = kKXPixelU16, U8 = kKXPixelU8;
    const RouteCase cases[] = {
        {"sampling 1", 1, 0, U8, U8, MeshWarpDispatchBilinear},
        {"sampling 2 with averaging", 2, 1, U16, F, MeshWarpDispatchBilinear},
        {"averaging", 0, 1, U8, F, MeshWarpDispatchNearestAccum},
        {"16-bit source", 0, 0, U16, U8, MeshWarpDispatchNearestNoAccum_U16},
        {"8-bit source", 0, 0, U8, F, MeshWarpDispatchNearestNoAccum_U8},
        {"float to float", 0, 0, F, F, MeshWarpDispatchNearestNoAccum_F32toF32},
        {"float to 16 bits", 0, 0, F, U16, Loop<MeshWarpTriNearestNoAccum_F32toU16_3ch>},
        {"float to 8 bits", 0, 0, F, U8, Loop<MeshWarpTriNearestNoAccum_F32toU8_3ch>},
        {"pixel type 3", 0, 0, kKXPixelS8, kKXPixelS8, nullptr},
        {"float to pixel type 3", 0, 0, F, kKXPixelS8, nullptr},
    };
    RunRoutes(cases, sizeof cases / sizeof cases[0], false, MeshWarpDispatchNearest);
}

TEST(MeshWarpDispatchMip, RoutesByTheAccumulateFlagThenThePixelTypes)
{
    // The sampling flag varies between the cases without changing the route, and accumulate 2 goes
    // the same way as 1.
    const int F = kKXPixelFloat, U16 = kKXPixelU16, U8 = kKXPixelU8;
    const RouteCase cases[] = {
        {"no averaging", 1, 0, U8, U16, MeshWarpDispatchMipNoAccum},
        {"16-bit source", 1, 1, U16, F, MeshWarpDispatchMipAccum_U16},
        {"8-bit source", 0, 2, U8, U8, MeshWarpDispatchMipAccum_U8},
        {"float to float", 0, 1, F, F, MeshWarpDispatchMipAccum_F32toF32},
        {"float to 16 bits", 0, 1, F, U16, Loop<MeshWarpTriMipAccum_F32toU16_3ch, kxmesh::MipCorners>},
        {"float to 8 bits", 0, 1, F, U8, Loop<MeshWarpTriMipAccum_F32toU8_3ch, kxmesh::MipCorners>},
        {"pixel type 3", 0, 1, kKXPixelS8, F, nullptr},
        {"float to pixel type 3", 0, 1, F, kKXPixelS8, nullptr},
    };
    RunRoutes(cases, sizeof cases / sizeof cases[0], true, MeshWarpDispatchMip);
}

// ---------------------------------------------------------------------------------------------
// Threads and memory.

TEST(KXMeshWarp, SameBytesWithOneAndEightCPUs)
{
    // Turns on mip-mapping, averaging, supersampling and a merge with an image of another type at
    // once, so that the work of every stage is compared under both CPU counts.
    ExpectSameWith1And8CPUs([] {
        Call call(70, 130, 4, kKXPixelU8);
        FillNoise(*call.source, 8);
        FillImage(*call.field, [](int x, int y, int c) { return c ? 2.0f * std::sin(0.1f * x) : 1.5f * std::cos(0.07f * y); });
        call.other = Image(70, 130, 4, kKXPixelU16);
        FillNoise(*call.other, 1);
        call.amount = 1.0f;
        call.mip = 1;
        call.accumulate = 1;
        call.supersampling = 2;
        call.mix = 0.3f;
        call.mergeMode = 1;
        EXPECT_EQ(call.Run(), 1);
        return ImageBytes(*call.destination);
    });
}

TEST(KXMeshWarp, EveryFailedAllocationIsFreedAndThrownAsMemory)
{
    // Averaging with a pyramid and supersampling: target, count image, levels, level of detail
    // and the zoom's storage; in place at factor 1: the copy of the source.
    for (int inPlace : {0, 1}) {
        // Built outside the failure loop, so the allocations made to fail are those of the warp
        // and not of the setup.
        Call call(24, 18, 3, kKXPixelU16);
        FillNoise(*call.source, 2);
        FillImage(*call.field, [](int x, int, int c) { return c ? 0.2f * x : 0.5f; });
        call.amount = 1.0f;
        call.mip = 1;
        call.accumulate = inPlace ? 0 : 1;
        call.supersampling = inPlace ? 1 : 2;
        const int runs = ForEachAllocationFailure([&] {
            try {
                call.Run(inPlace ? call.source.get() : nullptr);
            } catch (KXErr e) {
                EXPECT_EQ(e, kKXErrMemory);
                // Thrown on so that the loop around it sees the failure too; the catch is here
                // only to check the error's value.
                throw;
            }
        });
        // A lower bound on the number of runs shows that failures reached deep into the sequence
        // of allocations instead of stopping at the first one.
        EXPECT_GT(runs, inPlace ? 3 : 6) << inPlace;
    }
}

}  // namespace

}  // namespace meshwarp_test
