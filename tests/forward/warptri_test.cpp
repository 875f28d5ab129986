/*
 * Draws single triangles with the warp kernels and checks which pixels they cover, what they
 * sample and how they share a target with other bands. A table built by macros lists the kernels
 * by family, source type, target type and write rule, so that one test can run through them all.
 * Canvas owns a cleared target and counter and passes them to a kernel together with the source
 * and the write record. Coverage is read from the counter, and colours are read from the target
 * through image rows, so storage order does not affect a comparison.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/forward/kximage2.h"
#include "imagelib/forward/kxwarpbandwrites.h"
#include "imagelib/forward/kxwarptri.h"
#include "imagelib/warp/kxmipmap.h"
#include "tests/support/fixtures.h"

namespace warptri_test
{

namespace {

// The table macros paste k in front of the family name to get these enumerators, so their spelling
// must follow the kernel names.
enum Kind { kMip, kNearest, kBilinear };

struct Named {
    const char* name;
    WarpTriKernel kernel;
    Kind kind;
    int source, target;  // pixel types
    bool avg;
};

// Gives two entries, the _Last kernel and then the _Avg one. Tests pick entries by index, so the
// order of expansion matters: index = 18 x family + 6 x source + 2 x target + 1 for _Avg, with
// types ordered F32, U16, U8.
#define NAMED(K, S, SType, D, DType)                                                                  \
    {"WarpTri" #K "_" #S "to" #D "_Last", WarpTri##K##_##S##to##D##_Last, k##K, SType, DType, false}, \
        {"WarpTri" #K "_" #S "to" #D "_Avg", WarpTri##K##_##S##to##D##_Avg, k##K, SType, DType, true}
#define NAMED_SOURCE(K, S, SType)                                                                      \
    NAMED(K, S, SType, F32, kKXPixelFloat), NAMED(K, S, SType, U16, kKXPixelU16), NAMED(K, S, SType, U8, kKXPixelU8)
#define NAMED_FAMILY(K) \
    NAMED_SOURCE(K, F32, kKXPixelFloat), NAMED_SOURCE(K, U16, kKXPixelU16), NAMED_SOURCE(K, U8, kKXPixelU8)

const Named kAll[] = {NAMED_FAMILY(Mip), NAMED_FAMILY(Nearest), NAMED_FAMILY(Bilinear)};

// A cleared target and counter of w x h.
struct Canvas {
    std::unique_ptr<KXImage2> target, counter;
    Canvas(int w, int h, int type, int bottomUp = 0)
        : target(QN_NEW KXImage2(1, w, h, 4, type, bottomUp)), counter(QN_NEW KXImage2(1, w, h, 1, kKXPixelU8, 0))
    {
        // Tests read pixels outside the triangle as zero and take counter values as the number of
        // draws, so both images must start cleared.
        for (int y = 0; y < h; ++y) {
            std::memset(target->Row(y), 0, (size_t)w * target->bytesPerPixel);
            std::memset(counter->Row(y), 0, (size_t)w);
        }
    }
    std::vector<uint8_t> Covered() const
    {
        std::vector<uint8_t> out;
        for (int y = 0; y < counter->height; ++y)
            for (int x = 0; x < counter->width; ++x) out.push_back(counter->Row(y)[x] != 0);
        return out;
    }
    // Copies only the pixels of each row, from the top image row down. Row padding is left out,
    // and a bottom-up target yields the same bytes as a top-down one holding the same picture.
    std::vector<uint8_t> TargetBytes() const
    {
        std::vector<uint8_t> out;
        for (int y = 0; y < target->height; ++y)
            out.insert(out.end(), target->Row(y), target->Row(y) + (size_t)target->width * target->bytesPerPixel);
        return out;
    }
    float Component(int x, int y, int c) const
    {
        return KXReaderForType(target->pixelType)(target->Row(y) + x * target->bytesPerPixel +
                                                  c * target->bytesPerComponent);
    }
    void Draw(WarpTriKernel k, const WarpVertex* corners, const KXMipMap* mip, const KXImage& source,
              QNMP_Mutex** locks = nullptr)
    {
        // Only the row locks are set here. The test of band order fills in the other members
        // itself and calls its kernel directly.
        const WarpBandWrites writes{locks};
        k(corners, mip, &source, source.lastColumn, source.lastRow, (int)source.rowStep, target.get(), counter.get(),
          target->lastColumn, target->lastRow, &writes);
    }
};

// Opaque source pixels whose values every type holds exactly: (1 + x, 2 + y, 3, F).
std::unique_ptr<KXImage> OpaqueSource(int type, int w = 8, int h = 8, int bottomUp = 0)
{
    // At the default size colours reach 8 and 9 at most, so they fit 8 bits. Alpha is the full
    // value of the type: 1, 65535 or 255.
    std::unique_ptr<KXImage> s(new KXImage(w, h, 4, type, bottomUp));
    const float full = type == kKXPixelFloat ? 1.0f : type == kKXPixelU16 ? 65535.0f : 255.0f;
    FillImage(*s, [full](int x, int y, int c) { return c == 3 ? full : c == 0 ? 1.0f + x : c == 1 ? 2.0f + y : 3.0f; });
    return s;
}

// Corners of one triangle: target (1, 1), (7, 1), (1, 6) over source (0, 0), (7, 0), (0, 7),
// the source position normalised for the mip kernels.
void Triangle(Kind kind, WarpVertex* c, float lod = 0.0f)
{
    // The mip kernels take source positions from 0 to 1 across the image, the others take pixels.
    // The 7 is the last column and row of the 8 x 8 source, so another source size needs other
    // corners.
    const float n = kind == kMip ? 1.0f / 7.0f : 1.0f;
    c[0] = {1, 1, 0, 0, lod};
    c[1] = {7, 1, 7 * n, 0, lod};
    c[2] = {1, 6, 0, 7 * n, lod};
}

}  // namespace

TEST(WarpTri, EveryNamedKernelDrawsTheSameCoverage)
{
    ASSERT_EQ(sizeof(kAll) / sizeof(kAll[0]), 54u);
    std::vector<uint8_t> reference;
    for (const Named& k : kAll) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<KXImage> source = OpaqueSource(k.source);
        // A chain of one level leaves the mip kernels nothing to blend between, so they can be
        // held to the same colours as the bilinear ones.
        KXImage* levels[1] = {source.get()};
        KXMipMap mip(levels, 1);
        Canvas canvas(12, 10, k.target);
        WarpVertex c[3];
        Triangle(k.kind, c);
        canvas.Draw(k.kernel, c, k.kind == kMip ? &mip : nullptr, *source);
        const std::vector<uint8_t> covered = canvas.Covered();
        // The first kernel in the table sets the reference and the later ones must match it pixel
        // for pixel. The count below ties the reference itself to the geometry.
        if (reference.empty()) reference = covered;
        EXPECT_EQ(covered, reference);
        int n = 0;
        for (uint8_t v : covered) n += v;
        // The slanted side crosses row y at x = 7 - 1.2 x (y - 1): 7, 5.8, 4.6, 3.4 and 2.2 for
        // rows 1 to 5. Counting from x = 1 gives 7, 5, 4, 3 and 2 pixels. Row 6, where the
        // triangle ends in a point, is not drawn.
        EXPECT_EQ(n, 7 + 5 + 4 + 3 + 2);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x)
                if (!covered[(size_t)y * 12 + x]) {
                    for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(canvas.Component(x, y, ch), 0.0f) << x << "," << y;
                }
        if (k.source == k.target) {
            // the corner over source pixel (0, 0) copies it, under either rule
            for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(canvas.Component(1, 1, ch), GetComponent(*source, 0, 0, ch));
            // pixel (4, 2) lies over source (3.5, 1.4): channel 1 holds 2 + the source row
            const float blended = k.target == kKXPixelFloat ? 3.4f : 3.0f;
            EXPECT_NEAR(canvas.Component(4, 2, 1), k.kind == kNearest ? 3.0f : blended, 1e-4);
        }
    }
}

TEST(WarpTri, NearestTakesThePixelAtOrUpLeftOfThePosition)
{
    std::unique_ptr<KXImage> source = OpaqueSource(kKXPixelU8, 8, 8, 1);
    Canvas canvas(6, 6, kKXPixelU8);
    // The three corners share one source position, so the whole triangle samples the same point.
    // Rounding 2.7 to the closest column would give 4 in channel 0 instead of 3.
    const WarpVertex c[3] = {{0, 0, 2.7f, 5.2f, 0}, {5, 0, 2.7f, 5.2f, 0}, {0, 5, 2.7f, 5.2f, 0}};
    canvas.Draw(WarpTriNearest_U8toU8_Last, c, nullptr, *source);
    EXPECT_EQ(canvas.Component(2, 2, 0), 3.0f);  // 1 + x for x = 2
    EXPECT_EQ(canvas.Component(2, 2, 1), 7.0f);  // 2 + y for y = 5
}

TEST(WarpTri, PixelsOnASharedSideAreDrawnByBothTriangles)
{
    std::unique_ptr<KXImage> source = OpaqueSource(kKXPixelU8);
    Canvas canvas(8, 8, kKXPixelU8);
    // The two triangles are the halves of a 4 x 4 cell, split along x + y = 4. On row y the first
    // covers 0 to 4 - y and the second 4 - y to 4.
    const WarpVertex first[3] = {{0, 0, 0, 0, 0}, {4, 0, 4, 0, 0}, {0, 4, 0, 4, 0}};
    const WarpVertex second[3] = {{4, 4, 4, 4, 0}, {4, 0, 4, 0, 0}, {0, 4, 0, 4, 0}};
    canvas.Draw(WarpTriNearest_U8toU8_Avg, first, nullptr, *source);
    canvas.Draw(WarpTriNearest_U8toU8_Avg, second, nullptr, *source);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x <= 4; ++x) {
            // The _Avg kernels count their draws, so (3, 1) on the diagonal holds 2 and (1, 1)
            // holds 1. At (4, 0) the second triangle has only its tip, which adds nothing, so the
            // count there stays 1.
            const int expect = x + y == 4 && y > 0 ? 2 : 1;
            EXPECT_EQ(canvas.counter->Row(y)[x], expect) << x << "," << y;
        }
    EXPECT_EQ(canvas.counter->Row(4)[0], 0);  // the cell's lower side belongs to the cell below
}

TEST(WarpTri, MipKernelsChooseLevelsByTheCornersLevelOfDetail)
{
    KXImage l0(8, 8, 4, kKXPixelU16, 0), l1(4, 4, 4, kKXPixelU16, 0);
    // Each level has one flat colour, so the result depends on the level of detail alone and not
    // on the sampled position.
    FillImage(l0, [](int, int, int c) { return c == 3 ? 65535.0f : 1000.0f; });
    FillImage(l1, [](int, int, int c) { return c == 3 ? 65535.0f : 3000.0f; });
    KXImage* levels[2] = {&l0, &l1};
    KXMipMap mip(levels, 2);
    struct Case {
        // Values below 0 take the first level and values past the end take the last. In between
        // the two levels are blended: 0.5 gives 1000 + 0.5 x 2000 = 2000.
        float lod, expect;
    } cases[] = {{-1.0f, 1000.0f}, {0.0f, 1000.0f}, {0.5f, 2000.0f}, {1.0f, 3000.0f}, {4.0f, 3000.0f}};
    for (const Case& k : cases) {
        Canvas canvas(12, 10, kKXPixelU16);
        WarpVertex c[3];
        Triangle(kMip, c, k.lod);
        canvas.Draw(WarpTriMip_U16toU16_Avg, c, &mip, l0);
        for (int y = 1; y <= 5; ++y) EXPECT_EQ(canvas.Component(1, y, 0), k.expect) << k.lod;
    }
}

TEST(WarpTri, RowLocksChangeNothingAndAreReleased)
{
    std::unique_ptr<KXImage> source(new KXImage(9, 9, 4, kKXPixelFloat, 0));
    FillNoise(*source, 3);
    Canvas with(16, 12, kKXPixelFloat), without(16, 12, kKXPixelFloat);
    // One lock for each of the 12 target rows, indexed by row.
    QNMP_Mutex** locks = QNMP_CreateMutexArray(12);
    // The first triangle starts above the target, at y = -1, so the clipped rows are covered too.
    // It shares a side with the second, and the third overlaps both, so later draws meet pixels
    // already written.
    const WarpVertex tris[][3] = {{{0.5f, -1, 0, 0, 0}, {15.2f, 3.3f, 8, 0, 0}, {2, 11.9f, 0, 8, 0}},
                                  {{15.2f, 3.3f, 8, 0, 0}, {2, 11.9f, 0, 8, 0}, {14, 11, 8, 8, 0}},
                                  {{3, 2, 1, 1, 0}, {12, 4, 7, 2, 0}, {6, 11, 3, 7, 0}}};
    // Both canvases get the same draws in the same order, because an averaged pixel depends on
    // what was drawn there before.
    for (const auto& t : tris) {
        with.Draw(WarpTriBilinear_F32toF32_Avg, t, nullptr, *source, locks);
        without.Draw(WarpTriBilinear_F32toF32_Avg, t, nullptr, *source, nullptr);
        with.Draw(WarpTriBilinear_F32toF32_Last, t, nullptr, *source, locks);
        without.Draw(WarpTriBilinear_F32toF32_Last, t, nullptr, *source, nullptr);
    }
    EXPECT_EQ(with.TargetBytes(), without.TargetBytes());
    EXPECT_EQ(with.Covered(), without.Covered());
    for (int y = 0; y < 12; ++y) {
        // A lock that can be taken here was released by the kernels. It is given back at once, so
        // none is held when the array is destroyed.
        ASSERT_TRUE(locks[y]->mutex.try_lock()) << "row " << y << " left locked";
        locks[y]->mutex.unlock();
    }
    QNMP_DestroyMutexArray(locks);
}

// Two bands drawing the same triangle in turn: the second may follow on the walk by grid rows only
// when it is the same band or a later one, and on the walk by grid columns only when it is the
// same band. Reached out of that order, a pixel is left as it was and the crossing is recorded,
// after which nothing more is drawn.
TEST(WarpTri, BandMarksRecordAPixelReachedOutOfTheOneBandOrder)
{
    std::unique_ptr<KXImage> source = OpaqueSource(kKXPixelFloat);
    WarpVertex c[3];
    Triangle(kNearest, c);
    // Walking by rows, 1 then 2 is allowed but 2 then 1 crosses. Walking by columns, either change
    // of band crosses and only 1 then 1 passes.
    const struct {
        uint8_t first, second;
        bool byRows, crosses;
    } cases[] = {{1, 2, true, false}, {2, 2, true, false}, {2, 1, true, true},
                 {1, 1, false, false}, {1, 2, false, true}, {2, 1, false, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.first) + " then " + std::to_string(k.second) + (k.byRows ? " by rows" : ""));
        Canvas canvas(12, 10, kKXPixelFloat);
        // One mark per target pixel, 12 to a row, holding the band that drew there last. Zero
        // means not yet reached, so bands are numbered from 1.
        std::vector<uint8_t> marks(12 * 10, 0);
        std::atomic<int> crossed{0};
        WarpBandWrites writes{nullptr, marks.data(), 12, k.first, k.byRows, &crossed};
        auto draw = [&](uint8_t band) {
            // The kernel reads the band from the shared record, so it has to be set before each
            // call.
            writes.band = band;
            WarpTriNearest_F32toF32_Avg(c, nullptr, source.get(), source->lastColumn, source->lastRow,
                                        source->rowStep, canvas.target.get(), canvas.counter.get(), 11, 9, &writes);
        };
        draw(k.first);
        draw(k.second);
        if (k.crosses) draw(k.second);  // once crossed, nothing more
        EXPECT_EQ(crossed.load(), k.crosses ? 1 : 0);
        int covered = 0, twice = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                const uint8_t n = canvas.counter->Row(y)[x];
                covered += n != 0;
                twice += n == 2;
                if (n) {
                    // An allowed second draw takes over the mark. After a crossing the mark of the
                    // first band stays, since the pixel was left alone.
                    EXPECT_EQ(marks[(size_t)(y * 12 + x)], k.crosses ? k.first : k.second);
                }
            }
        EXPECT_GT(covered, 10);
        // Draws that pass bring each covered pixel to a count of 2. After a crossing the count
        // stays 1 throughout, so the second band added nothing, even to pixels past the first one
        // it reached.
        EXPECT_EQ(twice, k.crosses ? 0 : covered);
    }
}

TEST(WarpTri, BottomUpTargetsAndSourcesGiveTheSamePicture)
{
    // One kernel per family: mip F32 to U16 with _Last, nearest U16 to F32 with _Avg, and bilinear
    // U8 to U16 with _Avg.
    for (const Named& k : {kAll[2], kAll[25], kAll[51]}) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<KXImage> down = OpaqueSource(k.source, 8, 8, 0), up = OpaqueSource(k.source, 8, 8, 1);
        KXImage* l0[1] = {down.get()};
        KXImage* l1[1] = {up.get()};
        KXMipMap mDown(l0, 1), mUp(l1, 1);
        Canvas a(12, 10, k.target, 0), b(12, 10, k.target, 1);
        WarpVertex c[3];
        Triangle(k.kind, c);
        a.Draw(k.kernel, c, &mDown, *down);
        b.Draw(k.kernel, c, &mUp, *up);
        EXPECT_EQ(a.TargetBytes(), b.TargetBytes());
        // Confirms that the second target really is stored upside down, or the comparison above
        // would prove little: image row 1 of 10 is entry 9 - 1 = 8 in storage.
        EXPECT_EQ(b.target->rows[9 - 1], b.target->Row(1));
    }
}

TEST(WarpTri, SourcesOnePixelWideReadOnlyThatPixel)
{
    // The single source pixel sits at (2, 2) of a 6 x 6 block of NaN, with a row stride of 6 x 16
    // bytes. NaN times zero is still NaN, so a neighbour read even with weight 0 spoils the
    // result.
    std::vector<float> moat(6 * 6 * 4, std::numeric_limits<float>::quiet_NaN());
    KXImage one(&moat[(2 * 6 + 2) * 4], 1, 1, 6 * 16, 4, kKXPixelFloat, 0);
    FillImage(one, [](int, int, int c) { return c == 3 ? 1.0f : 0.5f; });
    for (WarpTriKernel k : {WarpTriNearest_F32toF32_Last, WarpTriBilinear_F32toF32_Avg, WarpTriBilinear_F32toF32_Last}) {
        Canvas canvas(8, 8, kKXPixelFloat);
        // The source positions run from -3 to 4 across and from -1 to 9 down, far outside the one
        // pixel, so they must be clamped to it on each side.
        const WarpVertex c[3] = {{0, 0, -3, 0, 0}, {7, 0, 4, -1, 0}, {0, 7, 0.5f, 9, 0}};
        canvas.Draw(k, c, nullptr, one);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x + y < 7; ++x) EXPECT_EQ(canvas.Component(x, y, 0), 0.5f) << x << "," << y;
    }
}

}  // namespace warptri_test
#undef NAMED
#undef NAMED_SOURCE
#undef NAMED_FAMILY
