/*
 * Checks how a band of a warp is matched to its drawing code and what that code then draws. The
 * key is the pixel type of dst, the write rule and the target's pixel type; grid step, mip-map and
 * bilinear flag then pick a vertex walk or a textured walk with a triangle kernel. The key table
 * drives the choice and abort tests, while the drawing tests build a Band, fill its source, adjust
 * its parameters and only then run it. A recording kernel stands in where the corners handed over
 * matter more than the pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/forward/kximage2.h"
#include "imagelib/forward/kxwarpdispatch.h"
#include "imagelib/forward/kxwarpwalk_loop.h"
#include "tests/support/fixtures.h"

namespace warpdispatch_test
{

namespace {

struct Key {
    const char* name;
    int source, avg, target;
    // Called directly through Band::Run; a key with null here has to go through RunAll and
    // WarpDispatch instead.
    WarpGridFunction* variant;  // null for the key WarpDispatch handles itself
    WarpGridVertexFunction *vertexN, *vertexB;
    WarpTriFunction *mip, *bilinear, *nearest;
};

// clang-format off
#define KEY(S, SType, D, DType, R, Variant)                                                               \
    {#S "to" #D "_" #R, SType, std::string(#R) == "Avg", DType, Variant,                                  \
     &WarpGridVertexN_##S##to##D##_##R, &WarpGridVertexB_##S##to##D##_##R, &WarpTriMip_##S##to##D##_##R, \
     &WarpTriBilinear_##S##to##D##_##R, &WarpTriNearest_##S##to##D##_##R}
// clang-format on
#define KEYS(R, Last8)                                                            \
    KEY(F32, kKXPixelFloat, F32, kKXPixelFloat, R, &WarpDispatch_F32toF32_##R),   \
        KEY(F32, kKXPixelFloat, U16, kKXPixelU16, R, &WarpDispatch_F32toU16_##R), \
        KEY(F32, kKXPixelFloat, U8, kKXPixelU8, R, &WarpDispatch_F32toU8_##R),    \
        KEY(U16, kKXPixelU16, F32, kKXPixelFloat, R, &WarpDispatch_U16toF32_##R), \
        KEY(U16, kKXPixelU16, U16, kKXPixelU16, R, &WarpDispatch_U16toU16_##R),   \
        KEY(U16, kKXPixelU16, U8, kKXPixelU8, R, &WarpDispatch_U16toU8_##R),      \
        KEY(U8, kKXPixelU8, F32, kKXPixelFloat, R, &WarpDispatch_U8toF32_##R),    \
        KEY(U8, kKXPixelU8, U16, kKXPixelU16, R, &WarpDispatch_U8toU16_##R),      \
        KEY(U8, kKXPixelU8, U8, kKXPixelU8, R, Last8)

// Nine type pairs under each of the two rules give 18 keys. Only 8-bit to 8-bit under Avg has no
// variant.
const Key kKeys[] = {KEYS(Last, &WarpDispatch_U8toU8_Last), KEYS(Avg, nullptr)};

class RecordingProgress : public QNIdleAndProgressClass {
public:
    explicit RecordingProgress(bool abort = false) : abort(abort) {}
    void ProgressIdle(float f) override
    {
        // Thrown before anything is recorded, so an aborting run leaves reports empty.
        if (abort) throw kKXErrAborted;
        reports.push_back(f);
    }
    bool abort;
    std::vector<float> reports;
};

using Field = std::function<float(int x, int y, int c)>;
float Zero(int, int, int) { return 0.0f; }

// A w x h source of one type drawn into a cleared target of another, at the source's size, over
// the whole source with grid step s.
struct Band {
    // The 1 x 1 dst only supplies a pixel type for the choice of key; drawing goes to target, and
    // counter marks the pixels that were covered.
    std::unique_ptr<KXImage> source, field, dst;
    std::unique_ptr<KXImage2> target, counter;
    WarpParams p;
    WarpScan scan;
    std::vector<WarpPosition> positionsA, positionsB;
    std::vector<float> coloursA, coloursB, lodsA, lodsB;

    Band(int w, int h, int sourceType, int targetType, int s, const Field& v = Zero)
        : source(new KXImage(w, h, 4, sourceType, 0)),
          field(new KXImage(w, h, 2, kKXPixelFloat, 0)),
          dst(new KXImage(1, 1, 4, sourceType, 0)),
          target(QN_NEW KXImage2(1, w, h, 4, targetType, 0)),
          counter(QN_NEW KXImage2(1, w, h, 1, kKXPixelU8, 0))
    {
        FillImage(*field, v);
        // Cleared row by row, because an image that owns its data may keep its rows in several
        // blocks and in descending order.
        for (int y = 0; y < h; ++y) {
            std::memset(target->Row(y), 0, (size_t)w * target->bytesPerPixel);
            std::memset(counter->Row(y), 0, (size_t)w);
        }
        p.source = source.get();
        p.vectorField = field.get();
        p.target = target.get();
        p.counter = counter.get();
        p.sourceWidth = p.fieldWidth = p.destWidth = p.outputWidth = w;
        p.sourceHeight = p.fieldHeight = p.destHeight = p.outputHeight = h;
        p.renderEnlarged = true;
        // The grid step and both scan steps have to agree. The ends set below are the last pixel
        // indices, w - 1 and h - 1, not counts.
        p.gridStep = scan.xStep = scan.yStep = s;
        scan.boxRight = scan.xEnd = w - 1;
        scan.boxBottom = h - 1;
        // The longer side gives enough entries for a line of grid points along either axis,
        // whatever the step.
        const size_t n = (size_t)std::max(w, h);
        positionsA.assign(n, WarpPosition{0, 0});
        positionsB = positionsA;
        coloursA.assign(4 * n, 0.0f);
        coloursB = coloursA;
        // A marker value: a walk that leaves the level-of-detail lines alone leaves -7 in them,
        // which the step 1 test looks for.
        lodsA.assign(n, -7.0f);
        lodsB = lodsA;
    }
    // The result only points into this Band's vectors, so the Band must outlive it and the vectors
    // must not be resized meanwhile. Two bands made from one Band share the same line buffers and
    // cannot be drawn at the same time.
    WarpBand Of(int first, int end, QNIdleAndProgressClass* progress)
    {
        WarpBand b;
        b.first = first;
        b.end = end;
        b.scan = scan;
        b.progress = progress;
        b.positionsA = positionsA.data();
        b.positionsB = positionsB.data();
        b.coloursA = reinterpret_cast<float(*)[4]>(coloursA.data());
        b.coloursB = reinterpret_cast<float(*)[4]>(coloursB.data());
        b.lodsA = lodsA.data();
        b.lodsB = lodsB.data();
        return b;
    }
    void Run(WarpGridFunction& f, QNIdleAndProgressClass* progress = nullptr, int first = 0, int end = -1)
    {
        // A negative end stands for the bottom of the box, so the default call draws the whole
        // source.
        const WarpBand band = Of(first, end < 0 ? scan.boxBottom : end, progress);
        f(&p, &band);
    }
    void RunAll(QNIdleAndProgressClass* progress = nullptr)
    {
        const WarpBand band = Of(0, scan.boxBottom, progress);
        WarpDispatch(dst.get(), &p, &band);
    }
    float Get(int x, int y, int c) const
    {
        // Reads the component in the target's own type and returns it as a float without scaling,
        // so 65535 in a 16-bit target comes back as 65535.
        return KXReaderForType(target->pixelType)(target->Row(y) + x * target->bytesPerPixel +
                                                  c * target->bytesPerComponent);
    }
    int Covered() const
    {
        int n = 0;
        for (int y = 0; y < counter->height; ++y)
            for (int x = 0; x < counter->width; ++x) n += counter->Row(y)[x] != 0;
        return n;
    }
};

// Global because RecordTri is passed as a template argument and has no object to keep state in. It
// has to be cleared before each recorded walk.
std::vector<WarpVertex> gCorners;
void RecordTri(const WarpVertex* c, const KXMipMap*, const KXImage*, int, int, ptrdiff_t, KXImage2*, KXImage2*, int,
               int, const WarpBandWrites*)
{
    gCorners.insert(gCorners.end(), c, c + 3);
}

}  // namespace

TEST(WarpDispatch, ChoosesThePathAndTheNamedCallees)
{
    ASSERT_EQ(sizeof(kKeys) / sizeof(kKeys[0]), 18u);
    KXMipMap* someMipMap = reinterpret_cast<KXMipMap*>(&gCorners);  // only tested for null
    for (const Key& k : kKeys) {
        SCOPED_TRACE(k.name);
        KXImage dst(1, 1, 4, k.source, 0);
        KXImage2 target(1, 1, 1, 4, k.target, 0);
        WarpParams p;
        p.target = &target;
        // Rule 1 selects the Avg keys; 0 and 2 must both lead to the same Last callees.
        for (int rule : k.avg ? std::vector<int>{1} : std::vector<int>{0, 2}) {
            p.writeRule = rule;
            // Each row expects either a vertex walk or a kernel, with null for the other. Only
            // bilinear value 1 means bilinear: 0 and 2 both lead to the nearest-pixel callees.
            struct Path {
                int step, bilinear;
                bool mip;
                WarpGridVertexFunction* vertex;
                WarpTriFunction* kernel;
                WarpGridFunction* u8Walk;  // the named walk of 8-bit, Avg, 8-bit
            } paths[] = {
                {1, 0, false, k.vertexN, nullptr, nullptr},
                {1, 2, false, k.vertexN, nullptr, nullptr},
                {1, 1, false, k.vertexB, nullptr, nullptr},
                {1, 1, true, nullptr, k.mip, &WarpGridMip_U8toU8_Avg},  // a mip-map wins over step 1
                {3, 1, true, nullptr, k.mip, &WarpGridMip_U8toU8_Avg},
                {3, 1, false, nullptr, k.bilinear, &WarpGridBilinear_U8toU8_Avg},
                {3, 0, false, nullptr, k.nearest, &WarpGridNearest_U8toU8_Avg},
                {2, 2, false, nullptr, k.nearest, &WarpGridNearest_U8toU8_Avg},
            };
            for (const Path& path : paths) {
                p.gridStep = path.step;
                p.bilinear = path.bilinear;
                p.mipMap = path.mip ? someMipMap : nullptr;
                const WarpBandChoice c = WarpChooseBand(&dst, &p);
                EXPECT_EQ(c.vertexWalk, path.vertex) << path.step << " " << path.bilinear << " " << path.mip;
                EXPECT_EQ(c.kernel, path.kernel) << path.step << " " << path.bilinear << " " << path.mip;
                EXPECT_EQ(c.texturedWalk != nullptr, path.kernel != nullptr);
                // The textured walk is compared by name only for the key without a variant; for
                // the others it is enough that one is set whenever a kernel is.
                if (!k.variant && path.u8Walk) {
                    EXPECT_EQ(c.texturedWalk, path.u8Walk);
                }
            }
        }
    }
    // no kernel set for other pixel types
    KXImage s8(1, 1, 4, kKXPixelS8, 0), u8(1, 1, 4, kKXPixelU8, 0);
    // One unsupported type on either side is enough: first the dst type is outside the set, then
    // the target type.
    KXImage2 t8(1, 1, 1, 4, kKXPixelU8, 0), tS16(1, 1, 1, 4, kKXPixelS16, 0);
    WarpParams p;
    p.target = &t8;
    EXPECT_EQ(WarpChooseBand(&s8, &p).vertexWalk, nullptr);
    p.target = &tS16;
    const WarpBandChoice none = WarpChooseBand(&u8, &p);
    EXPECT_TRUE(!none.vertexWalk && !none.texturedWalk && !none.kernel);
}

TEST(WarpDispatch, CornersOfTheWalkedPaths)
{
    // With step 4 the columns end exactly on 100, but 50 is no multiple of 4, so the last row of
    // cells runs from 48 to 50 and must stop at the box edge instead of 52.
    Band b(101, 51, kKXPixelU16, kKXPixelU16, 4);
    for (bool mip : {true, false}) {
        gCorners.clear();
        WarpBand band = b.Of(0, 50, nullptr);
        // The textured walks have to manage without colour lines; one that touched them would
        // dereference null here.
        band.coloursA = band.coloursB = nullptr;
        if (mip)
            kxforward::WarpGridTextured<&RecordTri, true>(&b.p, &band);
        else
            kxforward::WarpGridTextured<&RecordTri, false>(&b.p, &band);
        int found = 0;
        for (const WarpVertex& v : gCorners) {
            if (std::lround(v.x) != 100 || std::lround(v.y) != 50) continue;
            ++found;
            // With a mip-map, source positions are fractions of the last pixel index: 100 / 100
            // and 50 / 50 both give 1. Without one they stay in pixels.
            EXPECT_EQ(v.srcX, mip ? 1.0f : 100.0f);
            EXPECT_EQ(v.srcY, mip ? 1.0f : 50.0f);
            if (!mip) {
                EXPECT_EQ(v.lod, 0.0f);
            }
        }
        EXPECT_EQ(found, 1);  // the last grid point is a corner of the last cell's second triangle
    }
}

TEST(WarpDispatch, TheLastVariantsOfOneSourceDrawTheSameTrianglesInTheSameOrder)
{
    // a folding field: displaced cells overlap, so the order decides what shows
    const Field fold = [](int x, int y, int c) {
        // The displacement changes by up to 4 * 0.7 = 2.8 pixels per pixel in x and 3 * 0.5 = 1.5
        // in y. Beyond 1 it can outrun the grid and turn cells over.
        return c == 0 ? 4.0f * std::sin(0.7f * (float)x) : 3.0f * std::cos(0.5f * (float)y);
    };
    WarpGridFunction* const variants[] = {&WarpDispatch_U16toF32_Last, &WarpDispatch_U16toU16_Last,
                                          &WarpDispatch_U16toU8_Last};
    const int types[] = {kKXPixelFloat, kKXPixelU16, kKXPixelU8};
    std::vector<float> reference;
    for (int bilinearFlag : {0, 1}) {
        // The float target of the first variant sets the reference for each flag, and the two
        // integer targets are compared with it.
        reference.clear();
        for (int i = 0; i < 3; ++i) {
            // Flag 1 goes with step 1 and so tests the bilinear vertex walk; flag 0 goes with step
            // 2 and tests the nearest-pixel kernel.
            Band b(24, 20, kKXPixelU16, types[i], bilinearFlag ? 1 : 2, fold);
            b.p.bilinear = bilinearFlag;
            FillImage(*b.source,
                      [](int x, int y, int c) { return c == 3 ? 65535.0f : (float)((7 * x + 3 * y + c) % 200); });
            b.Run(*variants[i]);
            // a float target holds what integer targets round
            std::vector<float> values;
            // Only the three colours are compared. They stay below 200 and fit all three target
            // types, while the alpha of 65535 does not fit 8 bits. The float result is rounded
            // half up, so 12.5 counts as 13.
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 24; ++x)
                    for (int c = 0; c < 3; ++c) values.push_back(std::floor((double)b.Get(x, y, c) + 0.5));
            if (reference.empty())
                reference = values;
            else
                EXPECT_EQ(values, reference) << i << " " << bilinearFlag;
            if (i == 1) {
                // drawn the other way round the target differs: the order matters here
                Band r(24, 20, kKXPixelU16, types[i], bilinearFlag ? 1 : 2, fold);
                r.p.bilinear = bilinearFlag;
                FillImage(*r.source,
                          [](int x, int y, int c) { return c == 3 ? 65535.0f : (float)((7 * x + 3 * y + c) % 200); });
                // Start, end and the sign of the step have to be turned together: x now runs from
                // 23 down to 0.
                r.scan.xStart = r.scan.boxRight;
                r.scan.xEnd = 0;
                r.scan.xStep = -r.scan.xStep;
                r.Run(*variants[i]);
                std::vector<float> reversed;
                for (int y = 0; y < 20; ++y)
                    for (int x = 0; x < 24; ++x)
                        for (int c = 0; c < 3; ++c) reversed.push_back(std::floor((double)r.Get(x, y, c) + 0.5));
                EXPECT_NE(reversed, values);
            }
        }
    }
}

TEST(WarpDispatch, StepOneHandsTheBandToTheVertexWalk)
{
    Band b(12, 12, kKXPixelU8, kKXPixelU8, 1);
    FillImage(*b.source, [](int, int, int c) { return c == 3 ? 255.0f : 9.0f; });
    RecordingProgress progress;
    b.Run(WarpDispatch_U8toU8_Last, &progress, 1, 9);
    EXPECT_TRUE(progress.reports.empty());
    EXPECT_EQ(b.lodsA, std::vector<float>(12, -7.0f));
    EXPECT_EQ(b.lodsB, std::vector<float>(12, -7.0f));
    EXPECT_GT(b.Covered(), 0);
    EXPECT_EQ(b.Get(5, 5, 0), 9.0f);
    // a 16-bit source reaches a float target unscaled
    Band f(8, 8, kKXPixelU16, kKXPixelFloat, 2);
    FillImage(*f.source, [](int, int, int) { return 65535.0f; });
    f.Run(WarpDispatch_U16toF32_Avg);
    EXPECT_EQ(f.Get(3, 3, 0), 65535.0f);
    EXPECT_EQ(f.Get(3, 3, 3), 65535.0f);
    // the 8-bit key without a variant goes through WarpDispatch
    Band u(12, 12, kKXPixelU8, kKXPixelU8, 3);
    FillImage(*u.source, [](int, int, int c) { return c == 3 ? 255.0f : 40.0f; });
    u.p.writeRule = 1;
    u.p.bilinear = 1;
    u.RunAll();
    EXPECT_EQ(u.Get(4, 4, 0), 40.0f);
}

TEST(WarpDispatch, OtherPixelTypesDrawNothingAndAbortsPassThrough)
{
    Band b(12, 12, kKXPixelU8, kKXPixelU8, 2);
    // Only dst changes type; the source stays 8-bit. That nothing is drawn shows the key is taken
    // from dst.
    b.dst.reset(new KXImage(1, 1, 4, kKXPixelS8, 0));
    RecordingProgress quiet;
    EXPECT_NO_THROW(b.RunAll(&quiet));
    EXPECT_EQ(b.Covered(), 0);
    EXPECT_TRUE(quiet.reports.empty());
    for (const Key& k : kKeys) {
        for (int step : {1, 2}) {
            SCOPED_TRACE(std::string(k.name) + (step == 1 ? " vertex" : " nearest"));
            Band a(12, 12, k.source, k.target, step);
            // The rule is set to match the key, because RunAll chooses by it.
            a.p.writeRule = k.avg ? 1 : 0;
            RecordingProgress abort(true);
            try {
                // Each key is tried on both paths, so an exception has to pass through every
                // variant, and through WarpDispatch for the key without one, with its code
                // unchanged.
                if (k.variant)
                    a.Run(*k.variant, &abort);
                else
                    a.RunAll(&abort);
                ADD_FAILURE() << "no abort";
            } catch (KXErr e) {
                EXPECT_EQ(e, kKXErrAborted);
            }
        }
    }
}

}  // namespace warpdispatch_test
#undef KEY
#undef KEYS
